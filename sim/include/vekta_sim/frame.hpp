#pragma once
// TCP framing of the command port as the controller sees it:
//   request: transaction (u16 BE), protocol id (u16 BE), length = 1 + payload
//            (u16 BE), register, payload
//   reply:   transaction, protocol id, length = 2 + payload, register,
//            state byte, payload
// Requests may arrive split over reads or several in one; the assembler
// cuts them by the length field.

#include "vekta/utils/bytes.hpp"

#include <cstdint>
#include <optional>

namespace vekta::sim {

inline constexpr std::uint16_t kHeartbeatProtocol = 1;
/// Clients number their requests 1, 2, ..., 5000, then 1 again.
inline constexpr std::uint16_t kFirstTransaction = 1;
inline constexpr std::uint16_t kLastTransaction = 5000;
inline constexpr std::size_t kHeaderSize = 6;
/// Longest length field taken as a request; anything longer means the stream
/// lost its framing.
inline constexpr std::size_t kMaxRequestLength = 4096;

/// Bits of the reply state byte.
namespace StateBit {
inline constexpr std::uint8_t REFUSED = 0x08;
inline constexpr std::uint8_t NOT_READY = 0x10;
inline constexpr std::uint8_t WARNING = 0x20;
inline constexpr std::uint8_t ERROR = 0x40;
inline constexpr std::uint8_t ALL = REFUSED | NOT_READY | WARNING | ERROR;
}  // namespace StateBit

struct Request {
    std::uint16_t transaction = 0;
    std::uint16_t protocol = 0;
    std::uint8_t reg = 0;
    Bytes payload;

    bool is_heartbeat() const { return protocol == kHeartbeatProtocol; }
};

Bytes encode_request(const Request& request);
Bytes encode_reply(std::uint16_t transaction, std::uint16_t protocol, std::uint8_t reg, std::uint8_t state,
                   ByteView payload);
/// The answer to a heartbeat: transaction 0, so a client waiting for a real
/// reply skips it as stale.
Bytes encode_heartbeat_answer(const Request& heartbeat, std::uint8_t state);

class FrameAssembler {
public:
    enum class Status { Frame, NeedMore, Malformed };

    void feed(ByteView data);
    /// Takes the next complete request out of the buffer. Malformed (length
    /// 0 or beyond kMaxRequestLength) is final: the stream cannot be resynced.
    Status next(Request& out);
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    Bytes buffer_;
    std::size_t start_ = 0;
};

}  // namespace vekta::sim
