#pragma once
// Small conversions shared by every operation: rounding to a number of
// decimal places (ties to even, on the exact binary value), filtering
// non-finite values, and degrees to radians.
//
// Rounding is inline: the report handler rounds some thirty values a frame,
// with the digit count known at each call.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace vekta {

namespace convert_detail {

inline constexpr std::array<double, 16> kPow10 = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

/// The exact (formatted) rounding, for ties and digit counts beyond the table.
double round_exact(double value, int digits);

}  // namespace convert_detail

/// `value` rounded to `digits` decimal places, ties to even, as decimal
/// rounding of the exact binary value gives it; a negative digit count
/// rounds to a whole number. Non-finite values are returned unchanged.
inline double round_digits(double value, int digits) {
    using convert_detail::kPow10;
    if (!std::isfinite(value)) return value;
    if (digits < 0) digits = 0;
    if (digits >= static_cast<int>(kPow10.size())) return convert_detail::round_exact(value, digits);
    const double scale = kPow10[static_cast<std::size_t>(digits)];
    const double scaled = value * scale;
    // Beyond 2^52 every double is a whole number at this scale already.
    if (std::fabs(scaled) >= 4503599627370496.0) return value;
    // Below 2^52 the integer conversion truncates exactly and, unlike trunc
    // and rint, needs no library call on the baseline instruction set.
    const double whole = static_cast<double>(static_cast<std::int64_t>(scaled));
    const double frac = std::fabs(scaled - whole);
    // Scaling can move a value across a tie only when it lands within a few
    // units in the last place of one; those take the exact path.
    if (std::fabs(frac - 0.5) <= 8 * std::numeric_limits<double>::epsilon() * std::fabs(scaled) + 1e-300)
        return convert_detail::round_exact(value, digits);
    // Not a tie: the nearest integer is the truncated one or the next away
    // from zero; the division of two exact values is the nearest double to
    // the decimal result.
    const double nearest = frac > 0.5 ? whole + std::copysign(1.0, scaled) : whole;
    const double rounded = nearest / scale;
    return rounded == 0 ? std::copysign(0.0, value) : rounded;
}

/// `default_value` when `number` is NaN or infinite, else `number` rounded
/// to `digits` places.
inline double filter_invaild_number(double number, int digits = 3, double default_value = 0.0) {
    if (!std::isfinite(number)) return default_value;
    return round_digits(number, digits);
}

/// `default_value` when `value` is absent; the value itself when `is_radian`;
/// otherwise the value converted from degrees to radians.
double to_radian(std::optional<double> value, bool is_radian = false, double default_value = 0);

}  // namespace vekta
