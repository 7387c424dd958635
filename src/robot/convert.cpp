// The out-of-line parts of the conversions: exact decimal rounding through
// formatting, and degrees to radians.

#include "robot/convert.hpp"

#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace vekta {

double convert_detail::round_exact(double value, int digits) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", digits, value);
    return std::strtod(buf, nullptr);
}

double to_radian(std::optional<double> value, bool is_radian, double default_value) {
    if (!value) return default_value;
    if (is_radian) return *value;
    constexpr double kDegToRad = std::numbers::pi / 180.0;
    return *value * kDegToRad;
}

}  // namespace vekta
