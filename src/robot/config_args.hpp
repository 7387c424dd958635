#pragma once
// Argument checks and unit helpers shared by the configuration operations.

#include "motion_args.hpp"
#include "units.hpp"

#include "robot/convert.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vekta::config_args {

using motion_args::require_finite;
using motion_args::require_size;

/// The first `n` values, checked to be there and finite.
inline std::vector<double> leading(std::string_view op, std::string_view what, const std::vector<double>& values,
                                   std::size_t n) {
    require_size(op, what, values.size(), n);
    std::vector<double> out(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
    require_finite(op, what, out);
    return out;
}

/// A pose's first six values with the orientation (elements 3-5) in radians.
inline std::vector<double> pose_to_radian(std::string_view op, std::string_view what, const std::vector<double>& pose,
                                          bool is_radian) {
    auto out = leading(op, what, pose, 6);
    for (std::size_t i = 3; i < 6; ++i) out[i] = to_radian(out[i], is_radian);
    return out;
}

/// Up to 7 angles in radians; missing places are 0.
inline std::vector<double> joints_to_radian(std::string_view op, std::string_view what,
                                            const std::vector<double>& angles, bool is_radian) {
    require_finite(op, what, angles);
    std::vector<double> out(7, 0.0);
    for (std::size_t i = 0; i < angles.size() && i < 7; ++i) out[i] = to_radian(angles[i], is_radian);
    return out;
}

inline void require_int_range(std::string_view op, std::string_view what, int v, int lo, int hi) {
    if (v < lo || v > hi)
        throw std::invalid_argument(fmt::format("{}: {} must be an integer {}-{}, got {}", op, what, lo, hi, v));
}

}  // namespace vekta::config_args
