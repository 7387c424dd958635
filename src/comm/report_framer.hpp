#pragma once
// Outer framing of the report stream. A frame starts with a 4-byte big-endian
// length that counts the whole frame; the first frame's length fixes the size
// for the rest of the connection. A first length of 233 is provisionally 245
// until the bytes at offset 233 tell whether frames are really 233 long.
//
// The reader asks `want()` bytes into `next_read()` and reports what came with
// `commit()`, so a read never takes bytes of the next frame.

#include "vekta/utils/bytes.hpp"

namespace vekta {

class ReportFramer {
public:
    /// Report frames are a few hundred bytes; a larger header is garbage, not
    /// a reason to allocate gigabytes.
    static constexpr std::size_t kMaxFrame = 64 * 1024;

    enum class Step {
        NeedMore,   ///< keep reading
        SizeKnown,  ///< the first length header is complete
        Frame,      ///< frame() holds a whole frame, length header included
        Error,      ///< the stream is broken: see error_length() / size()
    };

    std::uint8_t* next_read();
    std::size_t want() const;
    Step commit(std::size_t n);

    std::size_t size() const { return size_; }
    bool size_is_not_confirm() const { return size_is_not_confirm_; }
    ByteView frame() const { return {buffer_.data(), size_}; }
    /// The length the broken frame announced.
    std::uint32_t error_length() const { return error_length_; }

private:
    Bytes buffer_ = Bytes(4);
    std::size_t got_ = 0;
    std::size_t size_ = 0;
    bool size_is_not_confirm_ = false;
    bool restart_ = false;  // a frame was handed out; gathering starts afresh
    std::uint32_t error_length_ = 0;
};

}  // namespace vekta
