// Pose and joint queries. Good replies are filtered against the stored values
// (a NaN or infinite value keeps the previous one) and stored; every query
// answers from the state record, so a failed one returns the last known values.

#include "units.hpp"

#include "vekta/robot/base.hpp"

#include <stdexcept>
#include <string>

namespace vekta {

namespace {

// Decimal places used both when filtering replies and when rounding results for the caller.
constexpr int kDigits = 6;

template <std::size_t N>
void filter_into(std::array<double, N>& stored, const std::vector<float>& reply) {
    // Indexes the reply without a bounds check, so callers must first make sure it holds at least
    // N values. The stored element is passed as the fallback for an unusable number.
    for (std::size_t i = 0; i < N; ++i) stored[i] = filter_invaild_number(reply[i], kDigits, stored[i]);
}

}  // namespace

// A refused call returns its code with an all-zero pose rather than the last known one; only calls
// that reach the controller answer from the record.
std::pair<int, Pose> Base::get_position(std::optional<bool> is_radian) {
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    const auto ret = arm_cmd()->get_tcp_pose();
    const int code = check_code(ret.code);
    Pose pose;
    // Storing and copying happen in one update, so the returned pose is the one just written and
    // not a later report's. A short reply leaves the record alone, yet the code stays 0.
    update_state([&](RobotState& s) {
        if (code == 0 && ret.values.size() >= 6) filter_into(s.position, ret.values);
        pose = s.position;
    });
    // Rounding follows conversion, so the six decimals apply to the caller's unit: a stored
    // 1.570796 rad comes out as 89.999981 degrees.
    return {code, units::rounded(units::pose_out(pose, is_radian.value_or(default_is_radian_)), kDigits)};
}

std::pair<int, Pose> Base::get_position_aa(std::optional<bool> is_radian) {
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    const auto ret = arm_cmd()->get_position_aa();
    const int code = check_code(ret.code);
    Pose pose;
    update_state([&](RobotState& s) {
        if (code == 0 && ret.values.size() >= 6) filter_into(s.position_aa, ret.values);
        pose = s.position_aa;
    });
    return {code, units::rounded(units::pose_out(pose, is_radian.value_or(default_is_radian_)), kDigits)};
}

// The id only selects what is returned; the full joint array is fetched and stored either way. Ids
// below 1 throw, while 8 and anything above it mean every joint.
std::pair<int, ServoAngles> Base::get_servo_angle(std::optional<int> servo_id, std::optional<bool> is_radian,
                                                  bool is_real) {
    if (servo_id && *servo_id < 1)
        throw std::invalid_argument("servo_id must be 1-7 (or 8 or absent for every joint), got " +
                                    std::to_string(*servo_id));
    if (auto refused = vekta_is_connected()) return {*refused, JointArray{}};
    // Firmware older than 1.9.110 silently falls back to the ordinary joint position query even
    // when is_real is set.
    const auto ret =
        (is_real && version_is_ge(1, 9, 110)) ? arm_cmd()->get_joint_states(1) : arm_cmd()->get_joint_pos();
    const int code = check_code(ret.code);
    JointArray angles_now;
    update_state([&](RobotState& s) {
        if (code == 0 && ret.values.size() >= 7) filter_into(s.angles, ret.values);
        angles_now = s.angles;
    });
    const bool rad = is_radian.value_or(default_is_radian_);
    const JointArray out = units::rounded(units::angles_out(angles_now, rad), kDigits);
    if (!servo_id || *servo_id > 7) return {code, out};
    // Joint numbers start at 1 and the array at 0, so servo 3 is element 2. The result then holds
    // a single number instead of the array.
    return {code, out[static_cast<std::size_t>(*servo_id - 1)]};
}

std::pair<int, JointStates> Base::get_joint_states(std::optional<bool> is_radian, int num) {
    if (num < 1 || num > 3) throw std::invalid_argument("num must be 1, 2 or 3, got " + std::to_string(num));
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    const auto ret = arm_cmd()->get_joint_states(num);
    const int code = check_code(ret.code);
    // After a failure the numbers are passed on unconverted, whatever unit was asked for.
    const bool convert = code == 0 && !is_radian.value_or(default_is_radian_);
    JointStates groups(static_cast<std::size_t>(num), JointArray{});
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (std::size_t i = 0; i < 7; ++i) {
            // The reply is one flat list with seven values per group: group 1, joint index 2 is
            // read from position 9. Positions beyond the end of the reply become 0.0, so a short
            // one still fills every group.
            const std::size_t at = g * 7 + i;
            const double v = at < ret.values.size() ? ret.values[at] : 0.0;
            // Efforts (the third group) are torques, never angles.
            groups[g][i] = (convert && g < 2) ? units::angle_out(v, false) : v;
        }
    }
    return {code, groups};
}

std::pair<int, std::vector<double>> Base::get_pose_offset(const std::vector<double>& pose1,
                                                          const std::vector<double>& pose2, int orient_type_in,
                                                          int orient_type_out, std::optional<bool> is_radian) {
    // Extra elements are accepted and ignored; only the first six of each pose are used.
    if (pose1.size() < 6 || pose2.size() < 6) throw std::invalid_argument("pose1 and pose2 need 6 values each");
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    const bool rad = is_radian.value_or(default_is_radian_);
    std::array<double, 6> p1{}, p2{};
    for (std::size_t i = 0; i < 6; ++i) {
        // The three translations go out as given and only the orientation passes through
        // to_radian, mirroring the conversion applied to the result below.
        p1[i] = i < 3 ? pose1[i] : to_radian(pose1[i], rad);
        p2[i] = i < 3 ? pose2[i] : to_radian(pose2[i], rad);
    }
    const auto ret = arm_cmd()->get_pose_offset(p1, p2, orient_type_in, orient_type_out);
    const int code = check_code(ret.code);
    std::vector<double> out(ret.values.begin(), ret.values.end());
    // On failure or a short reply the raw values are returned, neither converted nor rounded and
    // possibly fewer than six, so callers must check the code and the size before indexing.
    if (code != 0 || out.size() < 6) return {code, out};
    out.resize(6);
    for (std::size_t i = 0; i < 6; ++i) out[i] = round_digits(i < 3 ? out[i] : units::angle_out(out[i], rad), kDigits);
    return {code, out};
}

}  // namespace vekta
