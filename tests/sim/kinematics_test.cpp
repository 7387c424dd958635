// The simulator's toy chain and orientation arithmetic.

#include "vekta_sim/kinematics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vekta::sim::test {
namespace {

constexpr double kPi = std::numbers::pi;

// Positions are in millimetres and angles in radians, so the first three elements get a thousand
// times the tolerance: 1e-6 mm beside 1e-9 rad by default. Angles are compared as plain numbers,
// so π and -π count as different here.
void expect_near(const Pose6& got, const Pose6& want, double tol = 1e-9) {
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], i < 3 ? tol * 1000 : tol) << "element " << i;
}

TEST(SimKinematics, AllJointsAtZeroIsTheHomePose) {
    for (int axis : {5, 6, 7}) {
        SCOPED_TRACE(axis);
        const Kinematics k(axis, axis == 5 ? 5 : 7);
        expect_near(k.forward(Joints{}), {201.5, 0, 140.5, kPi, 0, 0});
    }
}

// q has seven places whatever the arm; those past its joint count stay 0.
struct ChainCase {
    int axis, arm_type;
    Joints q;
};

TEST(SimKinematics, InverseUndoesForward) {
    const ChainCase cases[] = {
        {6, 6, {0.3, 0.4, -0.5, 0.2, -0.3, 0.7, 0}},
        {6, 6, {-2.5, 0.2, -1.2, -1.0, 1.2, -2.0, 0}},
        {6, 8, {0.5, 0.3, 0.7, 0, 0, 0, 0}},  // elbow range on the positive side
        {5, 5, {1.0, 0.2, -0.3, 0.4, -1.5, 0, 0}},
        {7, 7, {0.5, 0.3, 0.25, 0.6, 0.1, 0.2, -0.4}},
        {7, 3, {0.5, 0.3, 0.25, -0.6, 0.1, 0.2, -0.4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.axis);
        const Kinematics k(c.axis, c.arm_type);
        ASSERT_TRUE(k.within_limits(c.q));
        const Pose6 p = k.forward(c.q);
        // A seed a little off the answer still finds the same solution.
        Joints seed = c.q;
        // The shift also reaches joints the arm lacks. On a 6-joint arm seed[6] becomes 0.05 while
        // the check below wants 0, so inverse must not copy such places from the seed.
        for (auto& v : seed) v += 0.05;
        // Six pose values can't fix seven joints, so J3 of the 7-joint arm is taken from the seed,
        // and a shifted seed would come back as a 0.05 error. On the other arms J1 is the one
        // restored.
        seed[c.axis == 7 ? 2 : 0] = c.q[c.axis == 7 ? 2 : 0];  // the redundant turn comes from the guess
        const auto q = k.inverse(p, seed);
        ASSERT_TRUE(q);
        for (std::size_t i = 0; i < 7; ++i) EXPECT_NEAR((*q)[i], c.q[i], 1e-9) << "joint " << i + 1;
    }
}

TEST(SimKinematics, WhatIsOutOfReach) {
    const Kinematics six(6, 6);
    EXPECT_FALSE(six.inverse({2000, 0, 100, kPi, 0, 0}, {})) << "beyond both links";
    // With x and y both 0, the position says nothing about J1, so it comes from the guess. A turn
    // of 0.7 there already gives the wanted yaw of 0.7, which leaves J6 at 0.
    const auto on_axis = six.inverse({0, 0, 200, kPi, 0, 0.7}, {0.7, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(on_axis);
    EXPECT_EQ((*on_axis)[0], 0.7) << "on the base axis the guess's turn is kept";
    EXPECT_NEAR((*on_axis)[5], 0, 1e-12);
    const Kinematics five(5, 5);
    // The two targets differ in what they ask of the wrist: a roll of 2.0 instead of π fails,
    // while a pitch of 0.3 with the roll at π is reachable.
    EXPECT_FALSE(five.inverse({250, 0, 140, 2.0, 0, 0}, {})) << "the 5-joint arm cannot roll";
    EXPECT_TRUE(five.inverse({250, 0, 140, kPi, 0.3, 0}, {}));
}

TEST(SimKinematics, JointRangesComeFromTheModelTable) {
    const Kinematics six(6, 6);
    // The values sit close to both sides of the limits: 2.09 and 2.1 around J2's 2.094395. For the
    // arm type without a row, 6 is inside 2π (about 6.283) and 7 is outside.
    EXPECT_TRUE(six.within_limits({0, 2.09, -3.9, 0, 3.1, 0, 0}));
    EXPECT_FALSE(six.within_limits({0, 2.1, 0, 0, 0, 0, 0})) << "J2 up to 2.094395";
    EXPECT_FALSE(six.within_limits({0, 0, 0.2, 0, 0, 0, 0})) << "J3 up to 0.191986";
    EXPECT_TRUE(six.within_limits({0, 0, 0, 0, 0, 0, 100})) << "a joint the arm does not have";
    const Kinematics unknown(6, 1);
    EXPECT_TRUE(unknown.within_limits({6, -6, 6, 0, 0, 0, 0})) << "no row: ±2π";
    EXPECT_FALSE(unknown.within_limits({7, 0, 0, 0, 0, 0, 0}));
}

TEST(SimKinematics, OrientationFormsRoundTrip) {
    const std::array<double, 3> rpys[] = {{0.3, -0.4, 1.2}, {kPi, 0, 0}, {-2.0, 1.0, -3.0}, {0, 0, 0}};
    for (const auto& rpy : rpys) {
        const Pose6 p = {1, 2, 3, rpy[0], rpy[1], rpy[2]};
        // One rotation can have several roll-pitch-yaw forms, such as a roll of π and one of -π,
        // so the angles themselves may come back changed without an error.
        const Pose6 back = axis_angle_pose_to_rpy(rpy_pose_to_axis_angle(p));
        // Compare as rotations: the same matrix whatever the angles' form.
        const auto a = rpy_to_matrix(p[3], p[4], p[5]);
        const auto b = rpy_to_matrix(back[3], back[4], back[5]);
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(a[i][j], b[i][j], 1e-9);
    }
    // At half a turn the axis could point either way; the positive form is expected.
    expect_near(rpy_pose_to_axis_angle({0, 0, 0, kPi, 0, 0}), {0, 0, 0, kPi, 0, 0});
    expect_near(rpy_pose_to_axis_angle({0, 0, 0, 0, 0, kPi / 2}), {0, 0, 0, 0, 0, kPi / 2});
}

TEST(SimKinematics, ToolFrameAndOffsets) {
    // With the tool pointing down (roll π), its z axis points down and its y axis is mirrored.
    expect_near(move_in_tool_frame({200, 0, 100, kPi, 0, 0}, {0, 10, 20, 0, 0, 0}), {200, -10, 80, kPi, 0, 0});
    const Pose6 a = {200, 50, 100, 0.2, 0.1, 0.5};
    const Pose6 b = {260, -20, 140, -0.3, 0.4, 1.0};
    // pose_offset undoes move_in_tool_frame: the offset from a to b, applied to a in its own
    // frame, must land on b. Swapping the arguments would give the opposite step.
    const Pose6 off = pose_offset(a, b, OrientForm::Rpy, OrientForm::Rpy);
    expect_near(move_in_tool_frame(a, off), b, 1e-9);
    const Pose6 off_aa = pose_offset(a, b, OrientForm::Rpy, OrientForm::AxisAngle);
    expect_near(axis_angle_pose_to_rpy(off_aa), off, 1e-9);
    expect_near(pose_offset(a, a, OrientForm::Rpy, OrientForm::Rpy), {});
}

TEST(SimKinematics, WrapAngle) {
    // The range is open at -π and closed at π, so both ends map to π. Larger angles lose whole
    // turns: 3π/2 becomes -π/2, and -5π plus three turns is π.
    EXPECT_DOUBLE_EQ(wrap_angle(kPi), kPi);
    EXPECT_DOUBLE_EQ(wrap_angle(-kPi), kPi);
    EXPECT_NEAR(wrap_angle(3 * kPi / 2), -kPi / 2, 1e-12);
    EXPECT_NEAR(wrap_angle(-5 * kPi), kPi, 1e-12);
}

}  // namespace
}  // namespace vekta::sim::test
