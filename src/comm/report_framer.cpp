/*
 * Gathers a byte stream into frames of one fixed size, learned from the first length header. The
 * reader repeats next_read(), a read and commit(), whose Step says how to go on. A finished frame
 * stays in the buffer until the next round writes over it, so the caller must be done with frame()
 * by then.
 */
#include "comm/report_framer.hpp"

#include <algorithm>

namespace vekta {

std::size_t ReportFramer::want() const {
    if (restart_) return size_;
    return size_ == 0 ? 4 - got_ : size_ - got_;
}

std::uint8_t* ReportFramer::next_read() {
    if (restart_) {
        restart_ = false;
        got_ = 0;
    }
    // The buffer grows to cover what is gathered plus what is wanted, so with 4 of 300 bytes in,
    // it grows to 300. Growing may move the storage, which makes earlier pointers and views stale.
    const std::size_t need = got_ + want();
    if (buffer_.size() < need) buffer_.resize(need);
    return buffer_.data() + got_;
}

ReportFramer::Step ReportFramer::commit(std::size_t n) {
    got_ += n;
    if (size_ == 0) {
        if (got_ < 4) return Step::NeedMore;
        size_ = bytes_to_u32(buffer_.data());
        if (size_ == 233) {
            size_ = 245;
            size_is_not_confirm_ = true;
        }
        if (size_ <= 4 || size_ > kMaxFrame) {  // a frame carries more than its header
            error_length_ = static_cast<std::uint32_t>(size_);
            return Step::Error;
        }
        return Step::SizeKnown;
    }
    if (got_ < size_) return Step::NeedMore;

    if (size_is_not_confirm_) {
        size_is_not_confirm_ = false;
        if (bytes_to_u32(buffer_.data() + 233) == 233) {
            // 233-byte frames: the first is dropped, its 12 trailing bytes start the next.
            size_ = 233;
            std::copy(buffer_.begin() + 233, buffer_.begin() + 245, buffer_.begin());
            // With 12 of 233 bytes already in place, want() asks for the remaining 221.
            got_ = 12;
            return Step::NeedMore;
        }
    }
    const std::uint32_t length = bytes_to_u32(buffer_.data());
    if (length != size_) {
        error_length_ = length;
        return Step::Error;
    }
    restart_ = true;
    return Step::Frame;
}

}  // namespace vekta
