/*
 * Frames requests for the serial line and picks the reply out of what the port delivers.
 * send_vobus flushes the port and writes one frame; send_pend then takes the first item long
 * enough to be a reply. With no number to match, the two must run as a pair under the channel
 * lock.
 */
#include "protocol/vobus_cmd_ser.hpp"

#include "reply_wait.hpp"

#include <algorithm>
#include <stdexcept>

namespace vekta {

namespace S = VCONF::VobusState;

VobusCmdSer::VobusCmdSer(std::shared_ptr<Port> port, int fromid, int toid)
    : port_(std::move(port)), fromid_(fromid), toid_(toid) {
    touch_comm_time();
    port_->flush(fromid_, toid_);
}

Bytes VobusCmdSer::frame(int fromid, int toid, std::uint8_t reg, ByteView payload) {
    // The length byte also counts the register, so the longest payload is 254 bytes.
    if (payload.size() + 1 > 0xFF) throw std::invalid_argument("payload too long for one serial frame");
    Bytes f;
    f.reserve(payload.size() + 6);
    f.push_back(static_cast<std::uint8_t>(fromid));
    f.push_back(static_cast<std::uint8_t>(toid));
    f.push_back(static_cast<std::uint8_t>(payload.size() + 1));
    f.push_back(reg);
    f.insert(f.end(), payload.begin(), payload.end());
    // Computed after the payload is in place, since it covers the ids and length too.
    const auto crc = crc_modbus(f);
    f.insert(f.end(), crc.begin(), crc.end());
    return f;
}

int VobusCmdSer::send_vobus(std::uint8_t reg, ByteView payload) {
    const Bytes f = frame(fromid_, toid_, reg, payload);
    port_->flush();  // also restarts the frame parser: a half-received frame is dropped
    if (debug()) debug_print("send", f);
    return port_->write(f);
}

int VobusCmdSer::check_vobus_prot(ByteView item, std::uint8_t) { return check_state_bits(item[3]); }

RawReply VobusCmdSer::send_pend(std::uint8_t, int n, double timeout) {
    RawReply reply{S::ERR_TOUT, Bytes(n > 0 ? std::size_t(n) : 0, 0)};
    ReplyWait wait(*port_, timeout);
    while (auto item = wait.next()) {
        // Head and CRC alone make six bytes, so anything shorter is skipped and the wait goes on.
        if (item->size() <= 5) continue;
        if (debug()) debug_print("recv", *item);
        reply.code = check_vobus_prot(*item, 0);
        // The payload is what the length byte announces after the state byte;
        // the CRC behind it is never taken for data.
        const std::size_t have =
            std::min<std::size_t>(item->size() - kReplyHead, (*item)[2] > 0 ? (*item)[2] - 1u : 0u);
        const auto first = item->begin() + static_cast<std::ptrdiff_t>(kReplyHead);
        // An open-ended read takes its size from the frame.
        if (n < 0) {
            reply.values.assign(first, first + static_cast<std::ptrdiff_t>(have));
        } else {
            // Copies at most n bytes; a shorter payload leaves zeros at the end.
            std::copy_n(first, std::min<std::size_t>(have, std::size_t(n)), reply.values.begin());
        }
        return reply;
    }
    return reply;
}

}  // namespace vekta
