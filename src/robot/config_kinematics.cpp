// Kinematics and limit queries, and the calibration of tool and user frames.

#include "api_line.hpp"
#include "config_args.hpp"

#include "vekta/robot/config.hpp"

namespace vekta {

namespace {

using namespace config_args;

// The result has exactly n places: four values with n = 6 give two trailing zeros, and extra
// values are dropped.
std::vector<double> to_doubles(const std::vector<float>& values, std::size_t n) {
    std::vector<double> out(n, 0.0);
    for (std::size_t i = 0; i < n && i < values.size(); ++i) out[i] = values[i];
    return out;
}

/// Taught poses: at least `count` of at least 6 values, orientation to radians.
std::vector<std::vector<double>> taught_points(const std::vector<std::vector<double>>& points, std::size_t count,
                                               const char* too_few, const char* too_short, bool is_radian) {
    // Just the first `count` points are used; later ones are ignored without being checked. Each
    // is cut to six values, and a non-finite number among them throws.
    if (points.size() < count) throw std::invalid_argument(too_few);
    std::vector<std::vector<double>> out;
    for (std::size_t i = 0; i < count; ++i) {
        // Tested before pose_to_radian so that the caller's own message is thrown.
        if (points[i].size() < 6) throw std::invalid_argument(too_short);
        out.push_back(pose_to_radian("calibrate", "point", points[i], is_radian));
    }
    return out;
}

// Takes the first three values; a shorter list or a non-finite number throws in leading().
std::vector<double> angles_to_radian(std::string_view op, std::string_view what, const std::vector<double>& v,
                                     bool is_radian) {
    auto out = leading(op, what, v, 3);
    for (auto& a : out) a = to_radian(a, is_radian);
    return out;
}

/// How a limit answer reads in the log: True, False or None.
const char* limit_text(const std::optional<bool>& limit) {
    if (!limit) return "None";
    return *limit ? "True" : "False";
}

// Takes its own copy, in radians, and converts it to the unit the caller wants.
std::vector<double> angles_out(std::vector<double> v, bool is_radian) {
    for (auto& a : v) a = units::angle_out(a, is_radian);
    return v;
}

}  // namespace

// Input and output units are chosen separately, and each falls back to the session default when
// not given. The pose is checked and converted before the connection test, so a bad pose throws
// even while offline. Any failure gives an empty list.
std::pair<int, std::vector<double>> Config::get_inverse_kinematics(const std::vector<double>& pose,
                                                                   std::optional<bool> input_is_radian,
                                                                   std::optional<bool> return_is_radian) {
    const bool in_rad = input_is_radian.value_or(default_is_radian());
    const bool out_rad = return_is_radian.value_or(default_is_radian());
    const auto values = pose_to_radian("get_inverse_kinematics", "pose", pose, in_rad);
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    const auto ret = arm_cmd()->get_ik(values);
    const int code = check_code(ret.code);
    if (code != 0) return {code, {}};
    // Seven places whatever the arm's axis count; joints the reply does not cover read 0.
    return {code, angles_out(to_doubles(ret.values, 7), out_rad)};
}

std::pair<int, std::vector<double>> Config::get_forward_kinematics(const std::vector<double>& angles,
                                                                   std::optional<bool> input_is_radian,
                                                                   std::optional<bool> return_is_radian) {
    const bool in_rad = input_is_radian.value_or(default_is_radian());
    const bool out_rad = return_is_radian.value_or(default_is_radian());
    // Fewer than seven angles are accepted: {10, 20} computes the pose with the other five joints
    // at 0. More than seven are cut.
    const auto joints = joints_to_radian("get_forward_kinematics", "angles", angles, in_rad);
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    const auto ret = arm_cmd()->get_fk(joints);
    const int code = check_code(ret.code);
    if (code != 0) return {code, {}};
    auto pose = to_doubles(ret.values, 6);
    // Elements 0-2 are the position and keep their unit; only the three orientation angles are
    // converted.
    for (std::size_t i = 3; i < 6; ++i) pose[i] = units::angle_out(pose[i], out_rad);
    return {code, pose};
}

std::pair<int, std::optional<bool>> Config::is_tcp_limit(const std::vector<std::optional<double>>& pose,
                                                         std::optional<bool> is_radian) {
    require_size("is_tcp_limit", "pose", pose.size(), 6);
    require_finite("is_tcp_limit", "pose", pose);
    const bool rad = is_radian.value_or(default_is_radian());
    if (auto refused = vekta_is_connected()) return {*refused, std::nullopt};
    // Copied inside read_state, although it is not part of RobotState, because last_used_ shares
    // the state lock.
    const Pose last = read_state([&](const RobotState&) { return last_used_.position; });
    std::array<double, 6> values{};
    for (std::size_t i = 0; i < 6; ++i) {
        // Last used values are already in radians.
        if (!pose[i])
            values[i] = last[i];
        else
            values[i] = i < 3 ? *pose[i] : to_radian(*pose[i], rad);
    }
    const auto ret = arm_cmd()->is_tcp_limit(values);
    const int code = check_code(ret.code);
    std::optional<bool> limit;
    // Stays empty on a failure or an empty reply, so "not known" is distinct from "within limits".
    if (code == 0 && !ret.values.empty()) limit = ret.values[0] != 0;
    // The log shows the raw code while the caller gets the checked one, so a reply with a warning
    // logs as an error yet returns 0.
    VEKTA_API_LINE(ret.code, "API -> is_tcp_limit -> code={}, limit={}", ret.code, limit_text(limit));
    return {code, limit};
}

std::pair<int, std::optional<bool>> Config::is_joint_limit(const std::vector<std::optional<double>>& joint,
                                                           std::optional<bool> is_radian) {
    require_finite("is_joint_limit", "joint", joint);
    const bool rad = is_radian.value_or(default_is_radian());
    if (auto refused = vekta_is_connected()) return {*refused, std::nullopt};
    const JointArray last = read_state([&](const RobotState&) { return last_used_.angles; });
    std::array<double, 7> values{};
    // An empty entry takes the last used angle, but a place beyond the end of the list stays 0:
    // {none, 0.5} in radians gives last[0], 0.5 and five zeros.
    for (std::size_t i = 0; i < 7 && i < joint.size(); ++i) values[i] = joint[i] ? to_radian(*joint[i], rad) : last[i];
    const auto ret = arm_cmd()->is_joint_limit(values);
    const int code = check_code(ret.code);
    std::optional<bool> limit;
    if (code == 0 && !ret.values.empty()) limit = ret.values[0] != 0;
    VEKTA_API_LINE(ret.code, "API -> is_joint_limit -> code={}, limit={}", ret.code, limit_text(limit));
    return {code, limit};
}

std::pair<int, double> Config::get_tcp_rotation_radius(int value) {
    if (auto refused = vekta_is_connected()) return {*refused, 0.0};
    const auto ret = arm_cmd()->get_tcp_rotation_radius(value);
    VEKTA_API_LINE(ret.code, "API -> get_tcp_rotation_radius -> code={}", ret.code);
    // 0.0 also stands for a reply without a value, so the code has to be read first.
    return {check_code(ret.code), ret.values.empty() ? 0.0 : ret.values[0]};
}

std::pair<int, double> Config::get_max_joint_velocity(double eveloc, const std::vector<double>& joint_pos,
                                                      std::optional<bool> is_radian) {
    require_finite("get_max_joint_velocity", "eveloc", eveloc);
    const auto joints =
        joints_to_radian("get_max_joint_velocity", "joint_pos", joint_pos, is_radian.value_or(default_is_radian()));
    if (auto refused = vekta_is_connected()) return {*refused, 0.0};
    const auto ret = arm_cmd()->get_max_joint_velocity(eveloc, joints);
    // Returns the raw code, without check_code, so a controller warning shows up as nonzero here,
    // unlike in get_tcp_rotation_radius.
    return {ret.code, ret.values.empty() ? 0.0 : ret.values[0]};
}

// --- calibration ----------------------------------------------------------------------------------

std::pair<int, std::vector<double>> Config::calibrate_tcp_coordinate_offset(
    const std::vector<std::vector<double>>& four_points, std::optional<bool> is_radian) {
    // Needs four taught poses of at least six values. The unit flag applies to their orientation;
    // the three offsets returned are positions and are not converted.
    const auto points = taught_points(four_points, 4, ConfigArgText::FOUR_POINTS, ConfigArgText::FOUR_POINTS_EACH,
                                      is_radian.value_or(default_is_radian()));
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    const auto ret = arm_cmd()->cali_tcp_pose(points);
    return {check_code(ret.code), to_doubles(ret.values, 3)};
}

std::pair<int, std::vector<double>> Config::calibrate_tcp_orientation_offset(const std::vector<double>& rpy_be,
                                                                             const std::vector<double>& rpy_bt,
                                                                             std::optional<bool> input_is_radian,
                                                                             std::optional<bool> return_is_radian) {
    // The input flag covers both rpy lists; the return flag is applied further down, to the result
    // alone.
    const bool in_rad = input_is_radian.value_or(default_is_radian());
    const auto be = angles_to_radian("calibrate_tcp_orientation_offset", "rpy_be", rpy_be, in_rad);
    const auto bt = angles_to_radian("calibrate_tcp_orientation_offset", "rpy_bt", rpy_bt, in_rad);
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    const auto ret = arm_cmd()->cali_tcp_orient(be, bt);
    const int code = check_code(ret.code);
    auto out = to_doubles(ret.values, 3);
    // Converted only on success; after a failure the list still has three places, zero where the
    // reply gave nothing.
    if (code == 0) out = angles_out(out, return_is_radian.value_or(default_is_radian()));
    return {code, out};
}

std::pair<int, std::vector<double>> Config::calibrate_user_orientation_offset(
    const std::vector<std::vector<double>>& three_points, int mode, int trust_ind, std::optional<bool> input_is_radian,
    std::optional<bool> return_is_radian) {
    const auto points = taught_points(three_points, 3, ConfigArgText::THREE_POINTS, ConfigArgText::THREE_POINTS_EACH,
                                      input_is_radian.value_or(default_is_radian()));
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    // mode and trust_ind go to the command unchanged; the points are in radians by now.
    const auto ret = arm_cmd()->cali_user_orient(points, mode, trust_ind);
    const int code = check_code(ret.code);
    auto out = to_doubles(ret.values, 3);
    if (code == 0) out = angles_out(out, return_is_radian.value_or(default_is_radian()));
    return {code, out};
}

std::pair<int, std::vector<double>> Config::calibrate_user_coordinate_offset(const std::vector<double>& rpy_ub,
                                                                             const std::vector<double>& pos_b_uorg,
                                                                             std::optional<bool> is_radian) {
    // Only the rotation has a unit to convert. The origin is checked for three finite values and
    // sent as given, and the resulting offset is likewise returned unconverted.
    const auto rpy =
        angles_to_radian("calibrate_user_coordinate_offset", "rpy_ub", rpy_ub, is_radian.value_or(default_is_radian()));
    const auto origin = leading("calibrate_user_coordinate_offset", "pos_b_uorg", pos_b_uorg, 3);
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    const auto ret = arm_cmd()->cali_user_pos(rpy, origin);
    return {check_code(ret.code), to_doubles(ret.values, 3)};
}

}  // namespace vekta
