#pragma once
// Result shapes of the pose and joint queries.

#include "vekta/robot/robot_state.hpp"

#include <variant>
#include <vector>

namespace vekta {

/// get_servo_angle: one joint's angle, or all seven.
using ServoAngles = std::variant<double, JointArray>;

/// get_joint_states: positions, then velocities, then efforts, as far as asked.
using JointStates = std::vector<JointArray>;

/// Dry-run types of the motion commands: the controller only plans and checks
/// the path. 1 from the arm's actual state; 2 from the previous planned end
/// state, restored to the actual one afterwards; 3 from the previous planned
/// end state, kept.
namespace OnlyCheckType {
inline constexpr int OFF = 0;          ///< Move for real (no dry run).
inline constexpr int FROM_ACTUAL = 1;  ///< Check from the arm's actual state.
/// Check from the previous planned end state, then restore the actual one.
inline constexpr int FROM_PLANNED_RESTORE = 2;
inline constexpr int FROM_PLANNED_KEEP = 3;  ///< Check from the previous planned end state and keep it.
}  // namespace OnlyCheckType

}  // namespace vekta
