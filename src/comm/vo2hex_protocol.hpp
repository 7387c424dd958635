#pragma once
// Finds reply frames in the serial byte stream, byte by byte:
//   controller id (0x55), host id (0xAA), length L (< 50), L data bytes,
//   CRC-16/MODBUS of the L + 3 bytes before it (low byte first).
// Whole frames, CRC included, go to the port's queue; when the queue is full
// the oldest frame makes room. Garbage, oversize lengths, wrong ids and bad
// CRCs are dropped without a word.

#include "vekta/comm/port.hpp"
#include "vekta/comm/rx_queue.hpp"

#include <array>
#include <cstdint>
#include <mutex>

namespace vekta {

class Vo2HexProtocol final : public RxParser {
public:
    enum State : int {
        VO2HEX_RXSTART_FROMID = 0,
        VO2HEX_RXSTART_TOID = 1,
        VO2HEX_RXSTATE_LEN = 2,
        VO2HEX_RXSTATE_DATA = 3,
        VO2HEX_RXSTATE_CRC1 = 4,
        VO2HEX_RXSTATE_CRC2 = 5,
    };
    /// Lengths from this on are not a frame.
    static constexpr int VO2HEX_RXLEN_MAX = 50;
    /// An id of 255 accepts any byte in its place.
    static constexpr int ANY_ID = 255;

    /// `fromid`: this host (the second byte of a frame); `toid`: the
    /// controller (the first byte).
    Vo2HexProtocol(RxQueue& que, int fromid, int toid) : que_(que), fromid_(fromid), toid_(toid) {}

    /// Feeds bytes; a frame may arrive in any number of pieces. Called by the
    /// port's receive thread.
    void put(ByteView data) override;
    /// Feeds the first `length` bytes (0: all). A length beyond the bytes
    /// given logs "len(rxstr) < length" and parses what is there.
    void put(ByteView data, std::size_t length);
    /// Back to the start state (a half-received frame is dropped) and empties
    /// the queue, in one step with respect to put; ids of -1 stay as they are.
    /// Called by the command channel between transactions.
    void flush(int fromid = -1, int toid = -1) override;

    State state() const;
    int fromid() const;
    int toid() const;

private:
    void step(std::uint8_t b);
    /// Both CRC bytes are in: queue the frame when they match, then start over.
    void finish_frame();

    RxQueue& que_;
    mutable std::mutex m_;  // the receive thread parses, the channel's thread flushes
    int fromid_;
    int toid_;
    State state_ = VO2HEX_RXSTART_FROMID;
    int length_ = 0;
    int data_index_ = 0;
    std::size_t used_ = 0;
    std::array<std::uint8_t, 3 + VO2HEX_RXLEN_MAX + 2> buffer_{};
};

}  // namespace vekta
