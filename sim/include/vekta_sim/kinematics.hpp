#pragma once
// The simulated arm's kinematics: a toy chain of its own, simple enough to
// invert exactly, and the orientation arithmetic the motion commands need
// (roll/pitch/yaw and axis-angle forms, moves in the tool frame, pose offsets).
//
// The chain. Position comes from three joints: the base turn J1 and a
// two-link arm in the vertical plane (shoulder J2, elbow J3; on the 7-joint
// arm J4 is the elbow and J3 an extra turn). The shoulder sits
// kBaseHeight above the base; the upper arm (kUpperArm) stands upright at
// J2 = 0 and leans forward for positive J2; the forearm (kForearm) is
// horizontal at J3 = 0 and turns up for negative J3 (the elbow folds for
// positive J3; mirrored on models whose elbow range lies on the positive
// side); the tool hangs kToolDrop below the wrist. Orientation comes
// straight from the wrist joints, without coupling to the arm joints:
//   6 joints: roll = π + J4, pitch = J5, yaw = J1 + J6
//   5 joints: roll = π (fixed), pitch = J4, yaw = J1 + J5
//   7 joints: roll = π + J5, pitch = J6, yaw = J1 + J3 + J7
// All joints at 0 give the controller's home pose [201.5, 0, 140.5, π, 0, 0].
// The inverse picks the elbow-up solution facing the target (J1 towards it)
// and keeps the turn of J1 when the target lies on the base axis.

#include <array>
#include <optional>
#include <utility>

namespace vekta::sim {

using Joints = std::array<double, 7>;  ///< radians; unused joints 0
using Pose6 = std::array<double, 6>;   ///< x, y, z (mm), then three angles (rad)
using Matrix3 = std::array<std::array<double, 3>, 3>;

namespace ToyChain {
inline constexpr double kBaseHeight = 140.5;
inline constexpr double kUpperArm = 250.0;
inline constexpr double kForearm = 201.5;
inline constexpr double kToolDrop = 250.0;
}  // namespace ToyChain

/// Orientation forms of the pose-offset command.
enum class OrientForm { Rpy = 0, AxisAngle = 1 };

class Kinematics {
public:
    /// `axis` 5, 6 or 7; `arm_type` selects the joint ranges (±2π for
    /// models without ranges of their own).
    Kinematics(int axis, int arm_type);

    int axis() const { return axis_; }
    Pose6 forward(const Joints& q) const;
    /// The joint angles for `pose` (roll/pitch/yaw); none when the position
    /// is out of reach or, on the 5-joint arm, roll is not π. `seed` keeps
    /// J1 on the base axis and the redundant J3 of the 7-joint arm.
    std::optional<Joints> inverse(const Pose6& pose, const Joints& seed) const;
    /// Every joint of the arm within its range.
    bool within_limits(const Joints& q) const;
    const std::array<std::pair<double, double>, 7>& limits() const { return limits_; }

private:
    int axis_;
    std::array<std::pair<double, double>, 7> limits_{};
    double elbow_sign_ = 1;
};

/// Angle wrapped into (-π, π].
double wrap_angle(double a);

Matrix3 rpy_to_matrix(double roll, double pitch, double yaw);
std::array<double, 3> matrix_to_rpy(const Matrix3& m);
Matrix3 axis_angle_to_matrix(double rx, double ry, double rz);
std::array<double, 3> matrix_to_axis_angle(const Matrix3& m);
Matrix3 multiply(const Matrix3& a, const Matrix3& b);
Matrix3 transpose(const Matrix3& m);

/// A pose with its orientation converted between the two forms.
Pose6 rpy_pose_to_axis_angle(const Pose6& pose);
Pose6 axis_angle_pose_to_rpy(const Pose6& pose);

/// `pose` moved by `delta` expressed in its own (tool) frame.
Pose6 move_in_tool_frame(const Pose6& pose, const Pose6& delta_rpy);
/// The offset of pose2 seen from pose1 (pose1⁻¹·pose2), orientation forms as given.
Pose6 pose_offset(const Pose6& pose1, const Pose6& pose2, OrientForm in, OrientForm out);

}  // namespace vekta::sim
