// Decimal rounding without formatting in the common case: scale, round to
// the nearest integer (ties to even) and scale back. Scaling can move a value
// across a tie only when it lands within a few units in the last place of
// one; those values take the exact (formatted) path.

#include "robot/convert.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>

namespace vekta {

namespace {

constexpr std::array<double, 16> kPow10 = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

double round_exact(double value, int digits) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", digits, value);
    return std::strtod(buf, nullptr);
}

}  // namespace

double round_digits(double value, int digits) {
    if (!std::isfinite(value)) return value;
    if (digits < 0) digits = 0;
    if (digits >= static_cast<int>(kPow10.size())) return round_exact(value, digits);
    const double scale = kPow10[static_cast<std::size_t>(digits)];
    const double scaled = value * scale;
    // Beyond 2^52 every double is a whole number at this scale already.
    if (std::fabs(scaled) >= 4503599627370496.0) return value;
    const double frac = std::fabs(scaled - std::trunc(scaled));
    if (std::fabs(frac - 0.5) <= 8 * std::numeric_limits<double>::epsilon() * std::fabs(scaled) + 1e-300)
        return round_exact(value, digits);
    // rint rounds half to even in the default rounding mode; the division of
    // two exact values is the nearest double to the decimal result.
    const double rounded = std::rint(scaled) / scale;
    return rounded == 0 ? std::copysign(0.0, value) : rounded;
}

double filter_invaild_number(double number, int digits, double default_value) {
    if (!std::isfinite(number)) return default_value;
    return round_digits(number, digits);
}

double to_radian(std::optional<double> value, bool is_radian, double default_value) {
    if (!value) return default_value;
    if (is_radian) return *value;
    constexpr double kDegToRad = std::numbers::pi / 180.0;
    return *value * kDegToRad;
}

}  // namespace vekta
