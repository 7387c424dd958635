/*
 * Looks up the joint limits of an arm model in constant tables. The tables are built from a few
 * shared ranges, one array per model, and a row ties each array to its joint count and device
 * type. The returned span points into these tables, so callers neither own nor copy the data.
 * Kinematics takes its limits from here and also derives the sign of the elbow angle from them.
 */
#include "joint_ranges.hpp"

#include <algorithm>
#include <array>
#include <numbers>

namespace vekta::sim {

namespace {

// Device types as the controller reports them in its version text.
namespace ArmType {
// These numbers are matched against the arm_type argument, so they have to equal the reported
// values.
inline constexpr int X4_5 = 5;  // 5 joints
inline constexpr int X4_6 = 6;
inline constexpr int X4_7 = 7;
inline constexpr int X3_7 = 3;
inline constexpr int X8_6 = 8;
inline constexpr int X9_6 = 9;  // the Slen6 arm
inline constexpr int X11_6 = 11;
}  // namespace ArmType

constexpr double kPi = std::numbers::pi;
// ±2π: a joint that turns freely. 2.059488 rad is about 118°, 2.094395 about
// 120°, 3.92699 about 225°, 0.191986 about 11°, 1.692969 about 97°.
constexpr JointRange kFree = {-2 * kPi, 2 * kPi};
constexpr JointRange kShoulder = {-2.059488, 2.094395};
constexpr JointRange kElbowDown = {-3.92699, 0.191986};
// The mirror image of kElbowDown, with bounds negated and swapped. Which side is longer decides
// the elbow sign in Kinematics.
constexpr JointRange kElbowUp = {-0.191986, 3.92699};
constexpr JointRange kWrist = {-1.692969, kPi};
// The Slen6 arm: exactly ±150°, -3.5° to 300°, ±124°.
constexpr JointRange kSlenShoulder = {-150 * kPi / 180, 150 * kPi / 180};
constexpr JointRange kSlenElbow = {-3.5 * kPi / 180, 300 * kPi / 180};
constexpr JointRange kSlenWrist = {-124 * kPi / 180, 124 * kPi / 180};

constexpr std::array<JointRange, 5> kX4_5 = {kFree, kShoulder, kElbowDown, kWrist, kFree};
constexpr std::array<JointRange, 6> kX4_6 = {kFree, kShoulder, kElbowDown, kFree, kWrist, kFree};
constexpr std::array<JointRange, 6> kX8_6 = {kFree, kShoulder, kElbowUp, kFree, kWrist, kFree};
constexpr std::array<JointRange, 6> kX9_6 = {kFree, kSlenShoulder, kSlenElbow, kFree, kSlenWrist, kFree};
// With a symmetric elbow range, Kinematics falls back to the positive elbow sign for this model.
constexpr std::array<JointRange, 6> kX11_6 = {kFree, kFree, kFree, kFree, kWrist, kFree};
// Seven-joint arms have an extra free joint at index 2, which moves the elbow to index 3;
// arm_joints in kinematics.cpp relies on that position.
constexpr std::array<JointRange, 7> kX3_7 = {kFree, kShoulder, kFree, kElbowDown, kFree, kWrist, kFree};
constexpr std::array<JointRange, 7> kX4_7 = {kFree, kShoulder, kFree, kElbowUp, kFree, kWrist, kFree};

struct Row {
    int axis;
    int arm_type;
    // A view only; the arrays above have static storage and outlive every row.
    std::span<const JointRange> joints;
};

constexpr std::array<Row, 7> kRows = {{
    {5, ArmType::X4_5, kX4_5},
    {6, ArmType::X4_6, kX4_6},
    {6, ArmType::X8_6, kX8_6},
    {6, ArmType::X9_6, kX9_6},
    {6, ArmType::X11_6, kX11_6},
    {7, ArmType::X3_7, kX3_7},
    {7, ArmType::X4_7, kX4_7},
}};

}  // namespace

std::optional<std::span<const JointRange>> joint_ranges(int axis, int arm_type) {
    const auto it = std::find_if(kRows.begin(), kRows.end(),
                                 [&](const Row& r) { return r.axis == axis && r.arm_type == arm_type; });
    // An empty result differs from an empty span; Kinematics then keeps its ±2π defaults.
    if (it == kRows.end()) return std::nullopt;
    return it->joints;
}

}  // namespace vekta::sim
