#pragma once
// Arm models and their range tables: joint count per model, device types as
// the controller reports them, and per (joint count, device type) the joint
// ranges and the Cartesian ranges the client checks targets against before
// sending them.

#include <array>
#include <numbers>
#include <optional>
#include <span>
#include <utility>

namespace vekta::VCONF::Robot {

namespace Axis {
inline constexpr int VEKTA5 = 5;
inline constexpr int VEKTA6 = 6;
inline constexpr int VEKTA7 = 7;
}  // namespace Axis

namespace Type {
inline constexpr int VEKTA6_X1 = 1;
inline constexpr int VEKTA7_X2 = 2;
inline constexpr int VEKTA7_X3 = 3;
inline constexpr int VEKTA7_X3MIR = 4;
inline constexpr int VEKTA5_X4 = 5;
inline constexpr int VEKTA6_X4 = 6;
inline constexpr int VEKTA7_X4 = 7;
inline constexpr int VEKTA6_X8 = 8;
inline constexpr int VEKTA6_X9 = 9;  ///< with 6 joints: the Slen6 arm
inline constexpr int VEKTA6_X11 = 11;
}  // namespace Type

/// (minimum, maximum), radians for angles and millimetres for lengths.
using Range = std::pair<double, double>;

/// One model's joint ranges, one pair per joint.
struct JointLimitRow {
    int axis;
    int type;
    std::span<const Range> joints;
};

/// One model's Cartesian ranges: x, y, z (mm), roll, pitch, yaw (rad).
struct TcpLimitRow {
    int axis;
    int type;
    std::array<Range, 6> pose;
};

/// The joint ranges of a model; none for models without a row (no local check).
std::optional<std::span<const Range>> joint_limits(int axis, int type);
/// The Cartesian ranges of a model; none for models without a row.
std::optional<std::array<Range, 6>> tcp_limits(int axis, int type);

/// Every row, for tests and tools.
std::span<const JointLimitRow> joint_limit_rows();
std::span<const TcpLimitRow> tcp_limit_rows();

}  // namespace vekta::VCONF::Robot
