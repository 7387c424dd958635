/*
 * Builds checksummed serial frames and recovers requests from a byte stream that may arrive in
 * pieces or with noise. Received bytes collect in a buffer through feed(); next() then takes out
 * one request per call, so it is called until it returns nothing. Unusable bytes are skipped one
 * at a time, while an incomplete request stays buffered for later data.
 */
#include "vekta_sim/serial_frame.hpp"

#include <stdexcept>

namespace vekta::sim {

// Bitwise CRC-16 as used by Modbus RTU, with the low bit processed first. Empty input returns the
// starting value 0xFFFF.
std::uint16_t serial_crc(ByteView data) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

namespace {
Bytes with_crc(Bytes frame) {
    const std::uint16_t crc = serial_crc(frame);
    // The low byte goes first; next() compares the two bytes in the same order.
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}
}  // namespace

Bytes encode_serial_request(std::uint8_t reg, ByteView payload) {
    if (payload.size() > kSerialMaxPayload) throw std::invalid_argument("serial request too long");
    // The length byte counts the register as well as the payload: three payload bytes give length
    // 4 and a frame of 3 + 4 + 2 = 9 bytes.
    Bytes f{kSerialHostId, kSerialControllerId, static_cast<std::uint8_t>(payload.size() + 1), reg};
    f.insert(f.end(), payload.begin(), payload.end());
    return with_crc(std::move(f));
}

Bytes encode_serial_reply(std::uint8_t state, ByteView payload) {
    if (payload.size() > kSerialMaxPayload) throw std::invalid_argument("serial reply too long");
    Bytes f{kSerialControllerId, kSerialHostId, static_cast<std::uint8_t>(payload.size() + 1), state};
    f.insert(f.end(), payload.begin(), payload.end());
    return with_crc(std::move(f));
}

void SerialRequestAssembler::feed(ByteView data, Clock::time_point now) {
    if (data.empty()) return;
    // next() leaves only the start of an unfinished request behind.
    if (!buffer_.empty() && now - last_byte_ > gap_) {
        ++timed_out_;
        buffer_.clear();
    }
    buffer_.insert(buffer_.end(), data.begin(), data.end());
    last_byte_ = now;
}

std::optional<SerialRequest> SerialRequestAssembler::next() {
    std::size_t start = 0;
    std::optional<SerialRequest> out;
    while (start < buffer_.size()) {
        const std::size_t left = buffer_.size() - start;
        if (buffer_[start] != kSerialHostId) {
            ++start;
            continue;
        }
        if (left >= 2 && buffer_[start + 1] != kSerialControllerId) {
            ++start;
            continue;
        }
        if (left < 3) break;
        const std::size_t len = buffer_[start + 2];
        // The length has to cover at least the register byte, so zero cannot begin a request.
        if (len == 0) {
            ++start;
            continue;
        }
        if (left < 3 + len + 2) break;
        const ByteView body(buffer_.data() + start, 3 + len);
        const std::uint16_t crc = serial_crc(body);
        if (buffer_[start + 3 + len] != (crc & 0xFF) || buffer_[start + 4 + len] != (crc >> 8)) {
            ++crc_errors_;
            // Skips a single byte, not the whole supposed frame, because a false start or damaged
            // length may have covered the beginning of a real request.
            ++start;
            continue;
        }
        out = SerialRequest{buffer_[start + 3], Bytes(body.begin() + 4, body.end())};
        start += 3 + len + 2;
        break;
    }
    // Removes skipped bytes and the returned request, but keeps an incomplete request and anything
    // that follows a complete one.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
    return out;
}

}  // namespace vekta::sim
