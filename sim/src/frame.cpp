/*
 * Writes requests and replies as big-endian frames and cuts an incoming byte stream back into
 * requests. The encoders share put_u16 and one header order: transaction, protocol, length. On the
 * receiving side feed appends raw bytes and next takes out one frame per call, so a caller repeats
 * next until it stops returning Frame. Consumed bytes are only skipped through start_ until the
 * following feed erases them.
 */
#include "vekta_sim/frame.hpp"

namespace vekta::sim {

namespace {
void put_u16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
}  // namespace

Bytes encode_request(const Request& request) {
    Bytes out;
    out.reserve(kHeaderSize + 1 + request.payload.size());
    put_u16(out, request.transaction);
    put_u16(out, request.protocol);
    // The length covers the register byte and the payload but not the header, so a 4-byte payload
    // is sent as 5.
    put_u16(out, static_cast<std::uint16_t>(1 + request.payload.size()));
    out.push_back(request.reg);
    out.insert(out.end(), request.payload.begin(), request.payload.end());
    return out;
}

Bytes encode_reply(std::uint16_t transaction, std::uint16_t protocol, std::uint8_t reg, std::uint8_t state,
                   ByteView payload) {
    Bytes out;
    out.reserve(kHeaderSize + 2 + payload.size());
    put_u16(out, transaction);
    put_u16(out, protocol);
    put_u16(out, static_cast<std::uint16_t>(2 + payload.size()));
    out.push_back(reg);
    out.push_back(state);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes encode_heartbeat_answer(const Request& heartbeat, std::uint8_t state) {
    return encode_reply(0, kHeartbeatProtocol, heartbeat.reg, state, heartbeat.payload);
}

void FrameAssembler::feed(ByteView data) {
    // Drop what was consumed before growing, so the buffer stays small.
    if (start_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), data.begin(), data.end());
}

FrameAssembler::Status FrameAssembler::next(Request& out) {
    const std::size_t avail = buffered();
    if (avail < kHeaderSize) return Status::NeedMore;
    const std::uint8_t* p = buffer_.data() + start_;
    const std::size_t length = bytes_to_u16(p + 4);
    // A zero length would leave no register byte to read. Checking before waiting for the body
    // keeps an oversized length from making the caller buffer it, and start_ does not move.
    if (length == 0 || length > kMaxRequestLength) return Status::Malformed;
    if (avail < kHeaderSize + length) return Status::NeedMore;
    out.transaction = bytes_to_u16(p);
    out.protocol = bytes_to_u16(p + 2);
    out.reg = p[kHeaderSize];
    out.payload.assign(p + kHeaderSize + 1, p + kHeaderSize + length);
    start_ += kHeaderSize + length;
    return Status::Frame;
}

}  // namespace vekta::sim
