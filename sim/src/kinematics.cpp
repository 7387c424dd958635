/*
 * Computes tool poses from joint angles and back for a simplified arm, and converts between
 * orientation forms. The position comes from two links in a vertical plane turned by the base
 * joint, while the remaining joints feed roll, pitch and yaw directly. Forward and inverse must
 * therefore mirror each other term by term. The inverse uses a seed to choose among equivalent
 * turns and does not check joint limits; within_limits does that separately. The free functions at
 * the end go through rotation matrices to convert, chain and compare poses.
 */
#include "vekta_sim/kinematics.hpp"

#include "joint_ranges.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vekta::sim {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kEps = 1e-9;
// The 5-joint arm cannot roll: a roll this far from π is out of reach.
constexpr double kFixedRollTolerance = 1e-3;

/// The candidate angle turned by whole turns to lie nearest the guess.
double near(double seed, double candidate) { return seed + wrap_angle(candidate - seed); }

/// Indices of the base, shoulder and elbow joints.
struct ArmJoints {
    std::size_t base = 0, shoulder = 1, elbow = 2;
};
// The 7-joint arm has an extra joint at index 2, so its elbow sits at index 3.
ArmJoints arm_joints(int axis) { return axis == 7 ? ArmJoints{0, 1, 3} : ArmJoints{0, 1, 2}; }

using Vec3 = std::array<double, 3>;
Vec3 apply(const Matrix3& m, const Vec3& v) {
    Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return out;
}

Matrix3 orientation(const Pose6& p, OrientForm form) {
    return form == OrientForm::AxisAngle ? axis_angle_to_matrix(p[3], p[4], p[5]) : rpy_to_matrix(p[3], p[4], p[5]);
}

Pose6 with_orientation(const Vec3& position, const Matrix3& m, OrientForm form) {
    const auto o = form == OrientForm::AxisAngle ? matrix_to_axis_angle(m) : matrix_to_rpy(m);
    return {position[0], position[1], position[2], o[0], o[1], o[2]};
}

}  // namespace

double wrap_angle(double a) {
    a = std::remainder(a, 2 * kPi);  // [-π, π]
    // The remainder can be exactly -π, which is moved to π so that half a turn has one value. An
    // angle of 3π/2 becomes -π/2.
    return a <= -kPi ? a + 2 * kPi : a;
}

// --- the chain -----------------------------------------------------------------------------------

Kinematics::Kinematics(int axis, int arm_type) : axis_(axis) {
    // Filling first covers models without a table row and the array entries beyond the model's
    // joints.
    limits_.fill({-2 * kPi, 2 * kPi});
    if (const auto table = joint_ranges(axis, arm_type))
        for (std::size_t i = 0; i < table->size() && i < limits_.size(); ++i) limits_[i] = (*table)[i];
    // Models whose elbow range lies on the positive side stretch with positive angles.
    const auto [lo, hi] = limits_[arm_joints(axis).elbow];
    // For a range of -3.93 to 0.19 the sign is 1, for -0.19 to 3.93 it is -1. A symmetric range
    // gives 1, because the comparison is strict.
    elbow_sign_ = hi > -lo ? -1 : 1;
}

Pose6 Kinematics::forward(const Joints& q) const {
    using namespace ToyChain;
    const ArmJoints j = arm_joints(axis_);
    const double a = q[j.base], s = q[j.shoulder], e = elbow_sign_ * q[j.elbow];
    // With shoulder and elbow at 0 the upper arm stands upright and the forearm lies level, so the
    // reach equals kForearm. An inner elbow angle of -π/2 lines both links up.
    const double reach = kUpperArm * std::sin(s) + kForearm * std::cos(s + e);
    const double z = kBaseHeight + kUpperArm * std::cos(s) - kForearm * std::sin(s + e) - kToolDrop;
    Pose6 p = {reach * std::cos(a), reach * std::sin(a), z, 0, 0, 0};
    switch (axis_) {
        case 5:
            p[3] = kPi;
            p[4] = q[3];
            p[5] = a + q[4];
            break;
        case 7:
            p[3] = kPi + q[4];
            p[4] = q[5];
            // The extra joint at index 2 only adds to yaw in this model and does not move the
            // position. The inverse depends on this when it takes that joint from the seed.
            p[5] = a + q[2] + q[6];
            break;
        default:
            p[3] = kPi + q[3];
            p[4] = q[4];
            p[5] = a + q[5];
            break;
    }
    // Sums such as π + q[3] can leave the principal range; wrapping makes joint angles a whole
    // turn apart give the same pose up to rounding.
    for (std::size_t i = 3; i < 6; ++i) p[i] = wrap_angle(p[i]);
    return p;
}

std::optional<Joints> Kinematics::inverse(const Pose6& pose, const Joints& seed) const {
    using namespace ToyChain;
    const ArmJoints j = arm_joints(axis_);
    Joints q{};
    const double reach = std::hypot(pose[0], pose[1]);
    // On the vertical axis the direction of the tool is undefined, so the base keeps its seed
    // angle instead of jumping to whatever atan2 returns.
    const double a = reach > kEps ? near(seed[j.base], std::atan2(pose[1], pose[0])) : seed[j.base];
    const double dx = reach;
    // Undoes the height offsets of forward, leaving the target height relative to the shoulder.
    const double dz = pose[2] + kToolDrop - kBaseHeight;
    // The law of cosines gives the cosine of the bend between the links: 1 is fully stretched, -1
    // folded back, and anything beyond has no solution.
    const double d = (dx * dx + dz * dz - kUpperArm * kUpperArm - kForearm * kForearm) / (2 * kUpperArm * kForearm);
    // The small margin accepts targets on the edge of reach that rounding pushed just past it; the
    // clamp below then keeps acos within its domain.
    if (d > 1 + kEps || d < -1 - kEps) return std::nullopt;
    const double t2 = -std::acos(std::clamp(d, -1.0, 1.0));  // elbow up
    const double t1 = std::atan2(dz, dx) - std::atan2(kForearm * std::sin(t2), kUpperArm + kForearm * std::cos(t2));
    q[j.base] = a;
    // t1 is measured up from the horizontal but the shoulder angle from the vertical, so an
    // upright upper arm (t1 = π/2) gives 0.
    q[j.shoulder] = wrap_angle(kPi / 2 - t1);
    // A right-angle bend, t2 = -π/2, gives elbow 0 and a stretched arm gives -π/2 before the sign,
    // matching forward. Shoulder and elbow do not follow the seed.
    q[j.elbow] = elbow_sign_ * wrap_angle(-t2 - kPi / 2);
    const double roll = pose[3], pitch = pose[4], yaw = pose[5];
    switch (axis_) {
        case 5:
            // Comparing the wrapped difference lets a roll of -π count as π.
            if (std::fabs(wrap_angle(roll - kPi)) > kFixedRollTolerance) return std::nullopt;
            // Picks the equivalent angle closest to the seed: seed 3.0 and pitch -3.1 give about
            // 3.183, a small move instead of nearly a full turn back.
            q[3] = near(seed[3], pitch);
            q[4] = near(seed[4], yaw - a);
            break;
        case 7:
            // Six pose values cannot fix seven joints, so this one stays at its seed. It must be
            // set before the yaw line below, which subtracts it.
            q[2] = seed[2];
            q[4] = near(seed[4], roll - kPi);
            q[5] = near(seed[5], pitch);
            q[6] = near(seed[6], yaw - a - q[2]);
            break;
        default:
            q[3] = near(seed[3], roll - kPi);
            q[4] = near(seed[4], pitch);
            q[5] = near(seed[5], yaw - a);
            break;
    }
    return q;
}

bool Kinematics::within_limits(const Joints& q) const {
    // Only the model's own joints are tested; spare array entries may hold anything. The finite
    // test is needed because NaN would pass both comparisons.
    for (std::size_t i = 0; i < static_cast<std::size_t>(axis_); ++i)
        if (!std::isfinite(q[i]) || q[i] < limits_[i].first || q[i] > limits_[i].second) return false;
    return true;
}

// --- orientation arithmetic -----------------------------------------------------------------------

Matrix3 rpy_to_matrix(double roll, double pitch, double yaw) {
    const double cr = std::cos(roll), sr = std::sin(roll);
    const double cp = std::cos(pitch), sp = std::sin(pitch);
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    // Rz(yaw) · Ry(pitch) · Rx(roll)
    return {{{cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr},
             {sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr},
             {-sp, cp * sr, cp * cr}}};
}

std::array<double, 3> matrix_to_rpy(const Matrix3& m) {
    // Rounding can take the element slightly past ±1, where asin would return NaN.
    const double sp = std::clamp(-m[2][0], -1.0, 1.0);
    const double pitch = std::asin(sp);
    if (std::fabs(sp) > 1 - 1e-12) {
        // Gimbal lock: only roll ∓ yaw is defined; put it all in yaw.
        return {0.0, pitch, std::atan2(-m[0][1], m[1][1])};
    }
    return {std::atan2(m[2][1], m[2][2]), pitch, std::atan2(m[1][0], m[0][0])};
}

Matrix3 axis_angle_to_matrix(double rx, double ry, double rz) {
    const double angle = std::sqrt(rx * rx + ry * ry + rz * rz);
    // A vector of almost no length has no axis to divide out, so it counts as no rotation.
    if (angle < kEps) return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const double kx = rx / angle, ky = ry / angle, kz = rz / angle;
    const double c = std::cos(angle), s = std::sin(angle), v = 1 - c;
    return {{{c + kx * kx * v, kx * ky * v - kz * s, kx * kz * v + ky * s},
             {ky * kx * v + kz * s, c + ky * ky * v, ky * kz * v - kx * s},
             {kz * kx * v - ky * s, kz * ky * v + kx * s, c + kz * kz * v}}};
}

std::array<double, 3> matrix_to_axis_angle(const Matrix3& m) {
    // The trace of a rotation is 1 + 2·cos(angle): a quarter turn has trace 1, which gives cosine
    // 0.
    const double cos_angle = std::clamp((m[0][0] + m[1][1] + m[2][2] - 1) / 2, -1.0, 1.0);
    const double angle = std::acos(cos_angle);
    if (angle < 1e-12) return {0, 0, 0};
    // Close to half a turn both the sine and the off-diagonal differences approach zero, so the
    // general formula at the end would divide tiny numbers by each other.
    if (kPi - angle < 1e-6) {
        // Half a turn: the axis from the diagonal, signs from the largest component.
        std::size_t big = 0;
        // Starting from the largest diagonal element keeps the divisor 4·k[big] well away from
        // zero.
        for (std::size_t i = 1; i < 3; ++i)
            if (m[i][i] > m[big][big]) big = i;
        Vec3 k{};
        // At half a turn the diagonal is 2k² - 1. The positive root is enough, as an axis and its
        // opposite describe the same half turn.
        k[big] = std::sqrt(std::max(0.0, (m[big][big] + 1) / 2));
        for (std::size_t i = 0; i < 3; ++i)
            if (i != big) k[i] = (m[big][i] + m[i][big]) / (4 * k[big]);
        return {k[0] * angle, k[1] * angle, k[2] * angle};
    }
    // The off-diagonal differences equal 2·sin(angle) times the axis, so this factor yields axis
    // times angle in one step.
    const double f = angle / (2 * std::sin(angle));
    return {(m[2][1] - m[1][2]) * f, (m[0][2] - m[2][0]) * f, (m[1][0] - m[0][1]) * f};
}

Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 out{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < 3; ++k) out[i][k] = a[i][0] * b[0][k] + a[i][1] * b[1][k] + a[i][2] * b[2][k];
    return out;
}

// For a rotation the transpose is also the inverse; pose_offset uses it that way.
Matrix3 transpose(const Matrix3& m) {
    Matrix3 out{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t k = 0; k < 3; ++k) out[i][k] = m[k][i];
    return out;
}

Pose6 rpy_pose_to_axis_angle(const Pose6& pose) {
    return with_orientation({pose[0], pose[1], pose[2]}, orientation(pose, OrientForm::Rpy), OrientForm::AxisAngle);
}

Pose6 axis_angle_pose_to_rpy(const Pose6& pose) {
    return with_orientation({pose[0], pose[1], pose[2]}, orientation(pose, OrientForm::AxisAngle), OrientForm::Rpy);
}

// The shift is given along the tool's axes, so it is rotated into the base frame before being
// added: at yaw π/2 a delta of 10 in x moves the pose by 10 in y. The turn is multiplied on the
// right for the same reason.
Pose6 move_in_tool_frame(const Pose6& pose, const Pose6& delta_rpy) {
    const Matrix3 r = orientation(pose, OrientForm::Rpy);
    const Vec3 shift = apply(r, {delta_rpy[0], delta_rpy[1], delta_rpy[2]});
    const Matrix3 turned = multiply(r, orientation(delta_rpy, OrientForm::Rpy));
    return with_orientation({pose[0] + shift[0], pose[1] + shift[1], pose[2] + shift[2]}, turned, OrientForm::Rpy);
}

// Expresses pose2 in the frame of pose1, the reverse of move_in_tool_frame. If pose1 is at the
// origin with yaw π/2 and pose2 lies at (0, 10, 0), the shift is (10, 0, 0). The form `in` applies
// to both poses, `out` only to the result.
Pose6 pose_offset(const Pose6& pose1, const Pose6& pose2, OrientForm in, OrientForm out) {
    const Matrix3 back = transpose(orientation(pose1, in));
    const Vec3 shift = apply(back, {pose2[0] - pose1[0], pose2[1] - pose1[1], pose2[2] - pose1[2]});
    return with_orientation(shift, multiply(back, orientation(pose2, in)), out);
}

}  // namespace vekta::sim
