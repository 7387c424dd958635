#include "comm/vo2hex_protocol.hpp"

#include "vekta/utils/log.hpp"

#include <algorithm>
#include <cstring>

namespace vekta {

void Vo2HexProtocol::put(ByteView data) { put(data, 0); }

void Vo2HexProtocol::put(ByteView data, std::size_t length) {
    if (length > data.size()) {
        VLOG_ERROR("len(rxstr) < length");
        length = data.size();
    }
    if (length == 0) length = data.size();
    std::lock_guard lock(m_);
    const std::uint8_t* p = data.data();
    const std::uint8_t* const end = p + length;
    while (p < end) {
        // Fast paths for whole pieces of a frame found in one read: skipping
        // to a frame start, a complete header, a frame's data bytes, and both
        // CRC bytes. Each does what step() would do byte by byte; anything
        // else (a piece split across reads, a mismatch) goes through step().
        const auto left = static_cast<std::size_t>(end - p);
        switch (state_) {
            case VO2HEX_RXSTART_FROMID:
                if (toid_ != ANY_ID) {
                    if (toid_ < 0 || toid_ > 0xFF) return;  // no byte starts a frame
                    const void* at = std::memchr(p, toid_, left);
                    if (!at) return;
                    p = static_cast<const std::uint8_t*>(at);
                    if (static_cast<std::size_t>(end - p) < 3) break;
                } else if (left < 3) {
                    break;
                }
                if ((p[1] == fromid_ || fromid_ == ANY_ID) && p[2] < VO2HEX_RXLEN_MAX) {
                    buffer_[0] = p[0];
                    buffer_[1] = p[1];
                    buffer_[2] = p[2];
                    used_ = 3;
                    length_ = p[2];
                    data_index_ = 0;
                    state_ = VO2HEX_RXSTATE_DATA;
                    p += 3;
                    continue;
                }
                break;
            case VO2HEX_RXSTATE_DATA:
                if (data_index_ < length_) {
                    const auto n = std::min(static_cast<std::size_t>(length_ - data_index_), left);
                    std::memcpy(buffer_.data() + used_, p, n);
                    used_ += n;
                    data_index_ += static_cast<int>(n);
                    p += n;
                    if (data_index_ == length_) state_ = VO2HEX_RXSTATE_CRC1;
                    continue;
                }
                break;
            case VO2HEX_RXSTATE_CRC1:
                if (left >= 2) {
                    buffer_[used_++] = p[0];
                    buffer_[used_++] = p[1];
                    p += 2;
                    finish_frame();
                    continue;
                }
                break;
            default:
                break;
        }
        step(*p++);
    }
}

void Vo2HexProtocol::finish_frame() {
    const std::size_t body = static_cast<std::size_t>(length_) + 3;
    const auto crc = crc_modbus(ByteView(buffer_.data(), body));
    if (crc[0] == buffer_[body] && crc[1] == buffer_[body + 1])
        que_.put_copy_drop_oldest(ByteView(buffer_.data(), used_));
    state_ = VO2HEX_RXSTART_FROMID;
}

void Vo2HexProtocol::step(std::uint8_t b) {
    switch (state_) {
        case VO2HEX_RXSTART_FROMID:
            if (b == toid_ || toid_ == ANY_ID) {
                buffer_[0] = b;
                used_ = 1;
                state_ = VO2HEX_RXSTART_TOID;
            }
            break;
        case VO2HEX_RXSTART_TOID:
            // A mismatch is dropped, not looked at again as a frame start.
            if (b == fromid_ || fromid_ == ANY_ID) {
                buffer_[used_++] = b;
                state_ = VO2HEX_RXSTATE_LEN;
            } else {
                state_ = VO2HEX_RXSTART_FROMID;
            }
            break;
        case VO2HEX_RXSTATE_LEN:
            if (b < VO2HEX_RXLEN_MAX) {
                buffer_[used_++] = b;
                length_ = b;
                data_index_ = 0;
                state_ = VO2HEX_RXSTATE_DATA;
            } else {
                state_ = VO2HEX_RXSTART_FROMID;
            }
            break;
        case VO2HEX_RXSTATE_DATA:
            if (data_index_ < length_) {
                buffer_[used_++] = b;
                if (++data_index_ == length_) state_ = VO2HEX_RXSTATE_CRC1;
            } else {
                // Only a length of 0 gets here: such a frame is never taken.
                state_ = VO2HEX_RXSTART_FROMID;
            }
            break;
        case VO2HEX_RXSTATE_CRC1:
            buffer_[used_++] = b;
            state_ = VO2HEX_RXSTATE_CRC2;
            break;
        case VO2HEX_RXSTATE_CRC2:
            buffer_[used_++] = b;
            finish_frame();
            break;
    }
}

void Vo2HexProtocol::flush(int fromid, int toid) {
    std::lock_guard lock(m_);
    state_ = VO2HEX_RXSTART_FROMID;
    length_ = 0;
    data_index_ = 0;
    used_ = 0;
    if (fromid != -1) fromid_ = fromid;
    if (toid != -1) toid_ = toid;
    // Under the same lock as parsing: a frame finished before this point is
    // gone with the queue, one started after it is parsed from scratch.
    que_.clear();
}

Vo2HexProtocol::State Vo2HexProtocol::state() const {
    std::lock_guard lock(m_);
    return state_;
}
int Vo2HexProtocol::fromid() const {
    std::lock_guard lock(m_);
    return fromid_;
}
int Vo2HexProtocol::toid() const {
    std::lock_guard lock(m_);
    return toid_;
}

}  // namespace vekta
