#pragma once
// Serial framing of the command channel as the controller sees it:
//   request: host id (0xAA), controller id (0x55), length = 1 + payload,
//            register, payload, CRC-16/MODBUS low byte first
//   reply:   controller id, host id, length = 1 + payload, state byte,
//            payload, CRC
// No transaction numbers: a request is answered by the next reply frame.

#include "vekta/utils/bytes.hpp"

#include <chrono>
#include <cstdint>
#include <optional>

namespace vekta::sim {

inline constexpr std::uint8_t kSerialHostId = 0xAA;
inline constexpr std::uint8_t kSerialControllerId = 0x55;
/// The client takes reply lengths below this only.
inline constexpr std::size_t kSerialMaxReplyLength = 50;
/// The longest payload one frame carries (the length byte counts it plus one).
inline constexpr std::size_t kSerialMaxPayload = 0xFF - 1;

/// CRC-16/MODBUS (poly 0xA001 reflected, init 0xFFFF), the simulator's own.
std::uint16_t serial_crc(ByteView data);

struct SerialRequest {
    std::uint8_t reg = 0;
    Bytes payload;
};

/// Encodes one request as a client writes it (tests use it). Throws
/// std::invalid_argument for a payload longer than kSerialMaxPayload.
Bytes encode_serial_request(std::uint8_t reg, ByteView payload);
/// Encodes one reply. Throws std::invalid_argument for a payload longer
/// than kSerialMaxPayload.
Bytes encode_serial_reply(std::uint8_t state, ByteView payload);

/// Cuts requests out of the byte stream. Bytes that do not start a request
/// addressed to the controller are skipped; a request with a bad CRC is
/// dropped and scanning resumes after its first byte. Unfinished bytes that
/// see no next byte for longer than the gap limit (a client cut off in the
/// middle of a request) are dropped when the next bytes arrive, so they
/// cannot swallow the requests after them.
class SerialRequestAssembler {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kDefaultGap{150};

    explicit SerialRequestAssembler(std::chrono::milliseconds gap = kDefaultGap) : gap_(gap) {}

    /// Adds bytes that arrived at `now`.
    void feed(ByteView data, Clock::time_point now = Clock::now());
    std::optional<SerialRequest> next();
    /// Requests dropped for a bad CRC so far.
    std::uint64_t crc_errors() const { return crc_errors_; }
    /// Unfinished requests dropped after a gap so far.
    std::uint64_t timed_out() const { return timed_out_; }

private:
    std::chrono::milliseconds gap_;
    Bytes buffer_;
    Clock::time_point last_byte_{};
    std::uint64_t crc_errors_ = 0;
    std::uint64_t timed_out_ = 0;
};

}  // namespace vekta::sim
