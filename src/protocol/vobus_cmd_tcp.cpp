/*
 * Numbers each TCP request and accepts only the reply that carries the same number. send_vobus
 * writes the frame and moves bus_flag_ on; send_pend then compares replies with the number before
 * it, so the two must run in that order under the channel lock. Replies with another number are
 * passed over until the deadline.
 */
#include "protocol/vobus_cmd_tcp.hpp"

#include "reply_wait.hpp"
#include "tcp_reply.hpp"

#include "utils/console.hpp"

#include <algorithm>
#include <utility>
#include <stdexcept>

namespace vekta {

using namespace VCONF::VobusConf;
namespace S = VCONF::VobusState;

int VobusCmdTcp::expected_bus_flag() const {
    const int flag = bus_flag_;
    // Steps back over the wrap: when the counter has returned to the minimum, the request just
    // sent had the maximum.
    return flag == TX2_BUS_FLAG_MIN ? TX2_BUS_FLAG_MAX : flag - 1;
}

void VobusCmdTcp::set_bus_flag(int flag) {
    if (flag < TX2_BUS_FLAG_MIN || flag > TX2_BUS_FLAG_MAX) throw std::invalid_argument("bus flag must be 1..5000");
    bus_flag_ = flag;
}

int VobusCmdTcp::send_vobus(std::uint8_t reg, ByteView payload) {
    if (payload.size() > 0xFFFE) throw std::invalid_argument("payload too long for one frame");
    Bytes frame;
    frame.reserve(kHeaderSize + 1 + payload.size());
    const auto put16 = [&](unsigned v) {
        frame.push_back(std::uint8_t(v >> 8));
        frame.push_back(std::uint8_t(v));
    };
    const int flag = bus_flag_;
    put16(static_cast<unsigned>(flag));
    put16(static_cast<unsigned>(prot_flag_.load()));
    put16(static_cast<unsigned>(payload.size() + 1));
    frame.push_back(reg);
    frame.insert(frame.end(), payload.begin(), payload.end());

    port_->flush();  // older items must not be taken as this reply
    if (debug()) debug_print(fmt::format("send({})", reg), frame);
    // A failed write leaves bus_flag_ alone, so the next request uses the same number.
    if (port_->write(frame) != 0) return -1;
    bus_flag_ = flag >= TX2_BUS_FLAG_MAX ? TX2_BUS_FLAG_MIN : flag + 1;
    return 0;
}

int VobusCmdTcp::check_vobus_prot(ByteView item, std::uint8_t reg) {
    // Comes first, so a stale reply is recognised before its state bits can change the error flag.
    if (bytes_to_u16(item.data()) != expected_bus_flag()) return S::ERR_NUM;
    if (bytes_to_u16(item.data() + 2) != prot_flag_) return S::ERR_PROT;
    if (item[6] != reg) return S::ERR_FUN;
    if (const int code = check_state_bits(item[7]); code != 0) return code;
    // Only replies without error or warning bits have their size checked.
    if (item.size() != std::size_t(bytes_to_u16(item.data() + 4)) + kHeaderSize) return S::ERR_LENG;
    return 0;
}

RawReply VobusCmdTcp::send_pend(std::uint8_t reg, int n, double timeout) {
    RawReply reply{S::ERR_TOUT, Bytes(n < 0 ? kUnknownPayload : std::size_t(n), 0)};
    ReplyWait wait(*port_, timeout);
    std::optional<Bytes> carried;
    for (;;) {
        // A frame cut from the last item is handled before the port is read again, even if the
        // deadline has passed.
        std::optional<Bytes> item = carried ? std::exchange(carried, std::nullopt) : wait.next();
        if (!item) return reply;
        if (item->size() < 8) continue;
        carried = tcp_reply::split_coalesced(*item);
        touch_reply_time();
        if (debug()) debug_print(fmt::format("recv({})", reg), *item);
        const int code = check_vobus_prot(*item, reg);
        if (code == S::ERR_NUM) continue;  // stale: an earlier request's or a heartbeat's answer
        reply.code = code;
        // Codes outside this list return with the zero-filled values, as their payload cannot be
        // relied on.
        if (code != 0 && code != S::ERR_CODE && code != S::WAR_CODE && code != S::STATE_NOT_READY) return reply;
        tcp_reply::copy_payload(*item, n, reply);
        return reply;
    }
}

int VobusCmdTcp::set_prot_flag(int prot_flag) {
    // The lock keeps the protocol id from changing between a request and the check of its reply.
    auto guard = lock();
    if (prot_flag_ != prot_flag) {
        prot_flag_ = prot_flag;
        console::print(fmt::format("change prot_flag to {}", prot_flag));
    }
    return 0;
}

}  // namespace vekta
