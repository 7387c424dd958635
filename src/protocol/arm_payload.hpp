#pragma once
// Building blocks of the arm command payloads: list arguments cut to the
// count a command sends, float lists joined from numbers and lists, text as
// one byte per character.

#include "vekta/protocol/arm_commands.hpp"
#include "vekta/protocol/vobus_cmd.hpp"

#include <fmt/format.h>

#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vekta::arm {

namespace R = VCONF::VobusReg;

/// The first n values of a list argument; surplus values are ignored, a
/// shorter list is a caller error.
template <class T>
std::span<const T> first(std::span<const T> values, std::size_t n, std::string_view what) {
    if (values.size() < n)
        throw std::invalid_argument(fmt::format("{} needs {} values, got {}", what, n, values.size()));
    return values.first(n);
}

inline void append(std::vector<double>& out, double v) { out.push_back(v); }
inline void append(std::vector<double>& out, Floats v) { out.insert(out.end(), v.begin(), v.end()); }

/// Numbers and lists joined in order into one float list.
template <class... Parts>
std::vector<double> floats(const Parts&... parts) {
    std::vector<double> out;
    (append(out, parts), ...);
    return out;
}

/// Lists of points of `width` values each, flattened; fewer points, or a
/// shorter point, is a caller error.
inline std::vector<double> points(std::span<const std::vector<double>> pts, std::size_t count, std::size_t width,
                                  std::string_view what) {
    if (pts.size() < count)
        throw std::invalid_argument(fmt::format("{} needs {} points, got {}", what, count, pts.size()));
    std::vector<double> out;
    for (std::size_t i = 0; i < count; ++i) append(out, first<double>(pts[i], width, what));
    return out;
}

/// Text as one byte per character, zero-padded to `width` bytes.
inline Bytes text_bytes(std::string_view text, std::size_t width) {
    Bytes out(text.begin(), text.end());
    if (out.size() < width) out.resize(width, 0);
    return out;
}

inline Bytes bytes_of(std::initializer_list<int> values) { return to_bytes_checked(values); }
inline int flag(bool on) { return on ? 1 : 0; }
inline Floats one(const double& v) { return {&v, 1}; }

/// Single-precision values decoded from a raw reply; zeros when the request
/// could not be written (no payload came back).
inline ReplyList<float> floats_from(const RawReply& raw, std::size_t n) {
    if (raw.values.size() < n * 4) return {raw.code, std::vector<float>(n, 0.0f)};
    return {raw.code, bytes_to_fp32s(raw.values.data(), n)};
}

}  // namespace vekta::arm
