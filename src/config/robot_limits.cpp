// Range tables of the arm models. The joint values are the mechanical
// ranges in radians (2.059488 rad is about 118 degrees, 3.92699 about 225,
// 0.191986 about 11, 1.692969 about 97); ±2π marks a joint that turns freely.

#include "config/robot_limits.hpp"

#include <algorithm>

namespace vekta::VCONF::Robot {

namespace {

// Answers which joint angles and tool poses an arm model allows, from two constant tables keyed by
// axis count and type. Named ranges build the per-model arrays, rows tie these to a model, and
// both lookups share one linear search. An unknown model gives an empty optional, never a default
// range. The tables are separate, so a model can have a row in one and not in the other.
constexpr double kPi = std::numbers::pi;
constexpr Range FREE = {-2 * kPi, 2 * kPi};
constexpr Range SHOULDER = {-2.059488, 2.094395};
// ELBOW_UP is this range mirrored: the signs are swapped and so are the ends. Choosing the wrong
// one would forbid nearly the whole travel of the joint.
constexpr Range ELBOW_DOWN = {-3.92699, 0.191986};
constexpr Range ELBOW_UP = {-0.191986, 3.92699};
constexpr Range WRIST = {-1.692969, kPi};

constexpr std::array<Range, 5> VEKTA5_X4_J = {FREE, SHOULDER, ELBOW_DOWN, WRIST, FREE};
constexpr std::array<Range, 6> VEKTA6_X4_J = {FREE, SHOULDER, ELBOW_DOWN, FREE, WRIST, FREE};
constexpr std::array<Range, 6> VEKTA6_X8_J = {FREE, SHOULDER, ELBOW_UP, FREE, WRIST, FREE};
// Shares only the free joints with the other models. In degrees the own ranges are ±150, -3.5 to
// 300, and ±124.
constexpr std::array<Range, 6> VEKTA6_X9_J = {
    FREE, {-2.6179938779914944, 2.6179938779914944}, {-0.061086523819801536, 5.235987755982989},
    FREE, {-2.1642082724729685, 2.1642082724729685}, FREE};
constexpr std::array<Range, 6> VEKTA6_X11_J = {FREE, FREE, FREE, FREE, WRIST, FREE};
// The seventh joint sits third, which moves the elbow to index 3 and the wrist to index 5.
constexpr std::array<Range, 7> VEKTA7_X3_J = {FREE, SHOULDER, FREE, ELBOW_DOWN, FREE, WRIST, FREE};
constexpr std::array<Range, 7> VEKTA7_X4_J = {FREE, SHOULDER, FREE, ELBOW_UP, FREE, WRIST, FREE};

// The arrays differ in length, so the row's joint count follows the model.
constexpr std::array<JointLimitRow, 7> kJointLimits = {{
    {Axis::VEKTA5, Type::VEKTA5_X4, VEKTA5_X4_J},
    {Axis::VEKTA6, Type::VEKTA6_X4, VEKTA6_X4_J},
    {Axis::VEKTA6, Type::VEKTA6_X8, VEKTA6_X8_J},
    {Axis::VEKTA6, Type::VEKTA6_X9, VEKTA6_X9_J},
    {Axis::VEKTA6, Type::VEKTA6_X11, VEKTA6_X11_J},
    {Axis::VEKTA7, Type::VEKTA7_X3, VEKTA7_X3_J},
    {Axis::VEKTA7, Type::VEKTA7_X4, VEKTA7_X4_J},
}};

// One full turn, unlike FREE, which spans two.
constexpr Range TURN = {-kPi, kPi};
// The 5-joint arm holds the tool vertical: roll and pitch are fixed (a
// range of zero width switches their check off).
constexpr std::array<Range, 6> X4_5_T = {{{-750, 750}, {-750, 750}, {-400, 1000}, {kPi, kPi}, {0, 0}, TURN}};
constexpr std::array<Range, 6> X4_T = {{{-750, 750}, {-750, 750}, {-400, 1000}, TURN, TURN, TURN}};
constexpr std::array<Range, 6> X8_T = {{{-1000, 1000}, {-1000, 1000}, {-600, 1200}, TURN, TURN, TURN}};
constexpr std::array<Range, 6> X9_T = {{{-500, 500}, {-500, 500}, {-150, 750}, TURN, TURN, TURN}};
constexpr std::array<Range, 6> X11_T = {{{-900, 900}, {-900, 900}, {-900, 1200}, TURN, TURN, TURN}};

// VEKTA6_X1 has a row here but none in kJointLimits, so only its tool pose has limits.
constexpr std::array<TcpLimitRow, 8> kTcpLimits = {{
    {Axis::VEKTA5, Type::VEKTA5_X4, X4_5_T},
    {Axis::VEKTA6, Type::VEKTA6_X1, X4_T},
    {Axis::VEKTA6, Type::VEKTA6_X4, X4_T},
    {Axis::VEKTA6, Type::VEKTA6_X8, X8_T},
    {Axis::VEKTA6, Type::VEKTA6_X9, X9_T},
    {Axis::VEKTA6, Type::VEKTA6_X11, X11_T},
    {Axis::VEKTA7, Type::VEKTA7_X3, X4_T},
    {Axis::VEKTA7, Type::VEKTA7_X4, X4_T},
}};

// Both keys must match, and the first match wins. Callers must compare the result with end()
// before using it.
template <class Rows>
auto find_row(const Rows& rows, int axis, int type) {
    return std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.axis == axis && r.type == type; });
}

}  // namespace

// The span views static arrays and stays valid.
std::optional<std::span<const Range>> joint_limits(int axis, int type) {
    const auto it = find_row(kJointLimits, axis, type);
    if (it == kJointLimits.end()) return std::nullopt;
    return it->joints;
}

// Returns a copy, three positions followed by three angles in radians.
std::optional<std::array<Range, 6>> tcp_limits(int axis, int type) {
    const auto it = find_row(kTcpLimits, axis, type);
    if (it == kTcpLimits.end()) return std::nullopt;
    return it->pose;
}

std::span<const JointLimitRow> joint_limit_rows() { return kJointLimits; }
std::span<const TcpLimitRow> tcp_limit_rows() { return kTcpLimits; }

}  // namespace vekta::VCONF::Robot
