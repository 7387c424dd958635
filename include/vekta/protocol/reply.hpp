#pragma once
// Reply lists of the command channel: the transaction code, then the decoded
// reply values. Their length is fixed per helper, so callers may index them.

#include <cstdint>
#include <vector>

namespace vekta {

template <class T>
struct ReplyList {
    int code = 0;
    std::vector<T> values;

    /// Element i of the list: 0 is the code, i > 0 the value i - 1.
    double operator[](std::size_t i) const {
        return i == 0 ? static_cast<double>(code) : static_cast<double>(values.at(i - 1));
    }
    std::size_t size() const { return values.size() + 1; }
    bool operator==(const ReplyList&) const = default;
};

/// The raw result of one exchange: the code and the reply payload bytes
/// (zero-padded to the expected size).
using RawReply = ReplyList<std::uint8_t>;

/// The pair of channel timeouts in seconds.
struct ChannelTimeouts {
    double set = 2.0;
    double get = 2.0;
    bool equal() const { return set == get; }
    bool operator==(const ChannelTimeouts&) const = default;
};

}  // namespace vekta
