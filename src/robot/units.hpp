#pragma once
// Angle units at the interface: the session stores radians; callers see
// degrees unless they (or the session) work in radians.

#include "robot/convert.hpp"
#include "vekta/robot/robot_state.hpp"

#include <cstddef>
#include <numbers>

namespace vekta::units {

inline constexpr double kRadToDeg = 180.0 / std::numbers::pi;
inline constexpr double kDegToRad = std::numbers::pi / 180.0;

/// `value` in the caller's unit.
inline double angle_out(double radians, bool is_radian) { return is_radian ? radians : radians * kRadToDeg; }

/// A pose with its orientation (elements 3-5) in the caller's unit.
inline Pose pose_out(Pose pose, bool is_radian) {
    for (std::size_t i = 3; i < 6; ++i) pose[i] = angle_out(pose[i], is_radian);
    return pose;
}

template <std::size_t N>
std::array<double, N> angles_out(std::array<double, N> values, bool is_radian) {
    for (auto& v : values) v = angle_out(v, is_radian);
    return values;
}

template <std::size_t N>
std::array<double, 2> range_out(const std::array<double, N>& range, bool is_radian) {
    return {angle_out(range[0], is_radian), angle_out(range[1], is_radian)};
}

/// Every value rounded to `digits` decimal places.
template <class Array>
Array rounded(Array values, int digits) {
    for (auto& v : values) v = round_digits(v, digits);
    return values;
}

}  // namespace vekta::units
