#pragma once
// Tool models of the controller's self-collision detection. Types from
// USE_PRIMITIVES up describe the tool by parameters (millimetres); the
// others are known tools without parameters.

namespace vekta::VCONF::CollisionToolType {

inline constexpr int NONE = 0;                  ///< no tool
inline constexpr int VEKTA_GRIPPER = 1;         ///< the standard gripper
inline constexpr int VEKTA_VACUUM_GRIPPER = 2;  ///< the vacuum gripper
inline constexpr int VEKTA_GLIM_GRIPPER = 3;    ///< the Glim gripper
inline constexpr int ROBOTIQ_2F85 = 4;          ///< the Robotiq 2F-85
inline constexpr int ROBOTIQ_2F140 = 5;         ///< the Robotiq 2F-140
/// Threshold: types from here up take parameters.
inline constexpr int USE_PRIMITIVES = 20;
/// A cylinder: radius, height.
inline constexpr int CYLINDER = 21;
/// A box: x, y, z edge lengths.
inline constexpr int BOX = 22;

}  // namespace vekta::VCONF::CollisionToolType
