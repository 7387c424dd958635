#pragma once
// Reply lists of the command channel: the transaction code, then the decoded
// reply values. Their length is fixed per helper, so callers may index them.

#include <cstdint>
#include <vector>

namespace vekta {

/// A command's result: the transaction code and the decoded reply values.
/// The values are meaningful when the code is 0, 1 or 2 (1 and 2 say the
/// controller holds an error or a warning, the reply was still decoded).
template <class T>
struct ReplyList {
    int code = 0;           ///< Transaction code: 0 success, else a `VCONF::VobusState` code.
    std::vector<T> values;  ///< Decoded reply values (count fixed per command).

    /// Element i of the list: 0 is the code, i > 0 the value i - 1.
    /// @throws std::out_of_range i >= size().
    double operator[](std::size_t i) const {
        return i == 0 ? static_cast<double>(code) : static_cast<double>(values.at(i - 1));
    }
    /// Elements counting the code: values.size() + 1.
    std::size_t size() const { return values.size() + 1; }
    /// Code and values equal.
    bool operator==(const ReplyList&) const = default;
};

/// The raw result of one exchange: the code and the reply payload bytes
/// (zero-padded to the expected size).
using RawReply = ReplyList<std::uint8_t>;

/// The pair of channel timeouts in seconds.
struct ChannelTimeouts {
    double set = 2.0;  ///< Reply timeout of setting (write) commands, s.
    double get = 2.0;  ///< Reply timeout of reading commands, s.
    /// Whether both timeouts are the same.
    bool equal() const { return set == get; }
    /// Both timeouts equal.
    bool operator==(const ChannelTimeouts&) const = default;
};

}  // namespace vekta
