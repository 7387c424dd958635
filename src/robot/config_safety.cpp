// Servo attach and detach, joint torques, the safe level, reduced mode with
// its boundary and joint ranges, fence and collision rebound, timers and the
// user counter.

#include "api_line.hpp"
#include "config_args.hpp"

#include "config/robot_limits.hpp"
#include "vekta/robot/config.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vekta {

namespace {

using namespace config_args;

// Joint number that addresses every joint at once. It lies above the seven joint places used in
// this file, so it cannot be mistaken for a single joint.
constexpr int kAllJoints = 8;
// Decimal places kept when measured torques are stored in the session state.
constexpr int kTorqueDigits = 6;

}  // namespace

// --- servo power, torque, safe level -----------------------------------------------------------

int Config::set_servo_attach(std::optional<int> servo_id) {
    // The upper bound follows the connected arm: with six axes, 7 is rejected while 8 still
    // passes. An omitted id is valid and means every joint.
    if (servo_id && *servo_id != kAllJoints && (*servo_id < 1 || *servo_id > axis()))
        throw std::invalid_argument(
            fmt::format("set_servo_attach: servo_id must be 1-{} or 8 (every joint), got {}", axis(), *servo_id));
    if (auto refused = vekta_is_connected()) return *refused;
    VLOG_INFO("set_servo_attach--begin");
    // Enabling comes first, then the state change, then sync(). The returned code is the one from
    // motion_enable, so it says nothing about the two calls after it.
    const int code = motion_enable(true, servo_id.value_or(kAllJoints));
    set_state(0);
    sync();
    VLOG_INFO("set_servo_attach--end");
    return code;
}

int Config::set_servo_detach(std::optional<int> servo_id) {
    // An id is required, in contrast to set_servo_attach: releasing every joint has to be asked
    // for explicitly with 8.
    if (!servo_id || *servo_id < 1 || *servo_id > kAllJoints) throw std::invalid_argument(ConfigArgText::DETACH_ID);
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = arm_cmd()->set_brake(*servo_id, true);
    sync();
    VEKTA_API_LINE(code, "API -> set_servo_detach -> code={}", code);
    return code;
}

int Config::shutdown_system(int value) {
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = arm_cmd()->shutdown_system(value);
    VEKTA_API_LINE(code, "API -> shutdown_system -> code={}", code);
    return code;
}

int Config::set_joints_torque(const std::vector<double>& joints_torque) {
    // Seven torques are taken whatever the arm's axis count, since the command is given a full
    // set.
    const auto torques = leading("set_joints_torque", "joints_torque", joints_torque, 7);
    return guarded_ready(false, [&] {
        const int code = arm_cmd()->set_servot(torques);
        VEKTA_API_LINE(code, "API -> set_joints_torque -> code={}, joints_torque={}", code, torques);
        return code;
    });
}

std::pair<int, ServoAngles> Config::get_joints_torque(std::optional<int> servo_id) {
    // Ids start at 1. Zero or a negative id would turn into a huge index once one is subtracted
    // and the result is cast to an unsigned type below.
    if (servo_id && *servo_id < 1)
        throw std::invalid_argument(fmt::format("get_joints_torque: servo_id must be at least 1, got {}", *servo_id));
    if (auto refused = vekta_is_connected()) return {*refused, JointArray{}};
    const auto ret = arm_cmd()->get_joint_tau();
    const int code = check_code(ret.code);
    JointArray torques;
    // Stores and copies the torques in one callback. The state changes only on code 0 with exactly
    // seven values; otherwise the last stored torques are returned along with the code.
    update_state([&](RobotState& s) {
        if (code == 0 && ret.values.size() == 7)
            for (std::size_t i = 0; i < 7; ++i) s.joints_torque[i] = round_digits(ret.values[i], kTorqueDigits);
        torques = s.joints_torque;
    });
    // No id, 8 or a larger number gives the whole array. Ids 1 to 7 give one value, so id 3 reads
    // index 2.
    if (!servo_id || *servo_id == kAllJoints || *servo_id > 7) return {code, torques};
    return {code, torques[static_cast<std::size_t>(*servo_id - 1)]};
}

std::pair<int, int> Config::get_safe_level() {
    if (auto refused = vekta_is_connected()) return {*refused, 0};
    const auto ret = arm_cmd()->get_safe_level();
    // A reply without values reads as level 0, so the code has to be checked first.
    return {ret.code, ret.values.empty() ? 0 : ret.values[0]};
}

int Config::set_safe_level(int level) {
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = arm_cmd()->set_safe_level(level);
    VEKTA_API_LINE(code, "API -> set_safe_level -> code={}, level={}", code, level);
    return code;
}

// --- reduced mode and safety boundary -------------------------------------------------------------

int Config::set_reduced_mode(bool on_off) {
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = arm_cmd()->set_reduced_mode(on_off);
    VEKTA_API_LINE(code, "API -> set_reduced_mode -> code={}", code);
    return code;
}

std::pair<int, int> Config::get_reduced_mode() {
    if (auto refused = vekta_is_connected()) return {*refused, 0};
    const auto ret = arm_cmd()->get_reduced_mode();
    // Same fallback to 0 as get_safe_level, but the code goes through check_code.
    return {check_code(ret.code), ret.values.empty() ? 0 : ret.values[0]};
}

int Config::set_reduced_max_tcp_speed(double speed) {
    require_finite("set_reduced_max_tcp_speed", "speed", speed);
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = arm_cmd()->set_reduced_linespeed(speed);
    // Logged under the command's name rather than the method's, which matters when searching the
    // log for this call.
    VEKTA_API_LINE(code, "API -> set_reduced_linespeed -> code={}, speed={}", code, speed);
    return code;
}

int Config::set_reduced_max_joint_speed(double speed, std::optional<bool> is_radian) {
    require_finite("set_reduced_max_joint_speed", "speed", speed);
    if (auto refused = vekta_is_connected()) return *refused;
    // The controller gets radians and the log line shows them, whatever unit the caller used.
    const double rad = to_radian(speed, is_radian.value_or(default_is_radian()));
    const int code = arm_cmd()->set_reduced_jointspeed(rad);
    VEKTA_API_LINE(code, "API -> set_reduced_jointspeed -> code={}, speed={}", code, rad);
    return code;
}

int Config::set_reduced_tcp_boundary(const std::vector<double>& boundary) {
    const auto values = leading("set_reduced_tcp_boundary", "boundary", boundary, 6);
    std::array<int, 6> limits{};
    for (std::size_t i = 0; i < 6; ++i) {
        // Truncated toward zero; a value beyond 32 bits would wrap on the wire.
        if (std::fabs(values[i]) >= 2147483648.0)
            throw std::invalid_argument(
                fmt::format("set_reduced_tcp_boundary: {} does not fit a 32-bit integer", values[i]));
        // Casting a double outside the int range is undefined in C++, so the size test above must
        // stay ahead of this line.
        limits[i] = static_cast<int>(values[i]);
    }
    // Each pair is put larger value first, so callers may give the two bounds in either order. An
    // input pair of -300.7 and 500.2 is truncated to -300 and 500, then swapped to 500 and -300.
    for (std::size_t i = 0; i < 6; i += 2)
        if (limits[i] < limits[i + 1]) std::swap(limits[i], limits[i + 1]);
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = arm_cmd()->set_xyz_limits(limits);
    VEKTA_API_LINE(code, "API -> set_reduced_tcp_boundary -> code={}, boundary={}", code, limits);
    return code;
}

int Config::set_reduced_joint_range(const std::vector<double>& joint_range, std::optional<bool> is_radian) {
    // Two values per joint are needed, so a six-axis arm uses 12. The command's array has 14
    // places, and those of a missing joint stay 0.
    const auto joints = static_cast<std::size_t>(axis());
    const auto values = leading("set_reduced_joint_range", "joint_range", joint_range, 2 * joints);
    if (auto refused = vekta_is_connected()) return *refused;
    std::array<double, 14> ranges{};
    for (std::size_t j = 0; j < joints && j < 7; ++j) {
        // Here the smaller value goes first, the opposite of the order in
        // set_reduced_tcp_boundary.
        ranges[2 * j] = std::min(values[2 * j], values[2 * j + 1]);
        ranges[2 * j + 1] = std::max(values[2 * j], values[2 * j + 1]);
    }
    const bool rad = is_radian.value_or(default_is_radian());
    // Must come before the table lookup, because the clipping below compares these values in
    // radians. Unused places remain 0.
    for (auto& v : ranges) v = to_radian(v, rad);
    // Without a limit table for this axis count and device type, the ranges are sent unclipped.
    if (const auto table = VCONF::Robot::joint_limits(axis(), device_type())) {
        for (std::size_t j = 0; j < joints && j < table->size(); ++j) {
            const auto [lo, hi] = (*table)[j];
            double& mn = ranges[2 * j];
            double& mx = ranges[2 * j + 1];
            // Narrows the request to what the joint can reach. With limits of -2 and 2, a request
            // of -3 to 1 becomes -2 to 1.
            mn = std::max(mn, lo);
            mx = std::min(mx, hi);
            // Catches a request that lies outside the limits or merely touches one. With an upper
            // limit of 2, a range of 2 to 3 is refused. The return comes before the send, so one
            // bad joint leaves the ranges of all joints unsent.
            if (mn >= hi || mx <= lo) {
                const int code = APIState::OUT_OF_RANGE;
                VLOG_ERROR("API -> set_reduced_joint_range -> code={}, boundary={}", code, ranges);
                return code;
            }
        }
    }
    const int code = arm_cmd()->set_reduced_jrange(ranges);
    VEKTA_API_LINE(code, "API -> set_reduced_joint_range -> code={}, boundary={}", code, ranges);
    return code;
}

std::pair<int, ReducedStatesInfo> Config::get_reduced_states(std::optional<bool> is_radian) {
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    // Firmware from 1.2.11 on is asked for the long reply, older firmware for the short one. The
    // choice also decides below whether joint ranges are converted.
    const bool long_form = version_is_ge(1, 2, 11);
    const auto [raw, r] = arm_cmd()->get_reduced_states(long_form ? VobusArmCommands::REDUCED_STATES_LONG
                                                                  : VobusArmCommands::REDUCED_STATES_SHORT);
    const int code = check_code(raw);
    // The fields are filled whatever the code is, so callers must test the code before using them.
    ReducedStatesInfo out;
    out.on = r.on;
    out.tcp_boundary = r.xyz_limits;
    out.tcp_speed = r.tcp_speed;
    out.joint_speed = r.joint_speed;
    std::array<double, 14> ranges{};
    for (std::size_t i = 0; i < 14; ++i) ranges[i] = r.joint_ranges[i];
    out.fense_on = r.fense_on;
    out.collision_rebound = r.collis_reb;
    // Degrees are produced only after a successful reply. A joint speed of 1.0472 becomes 60.0
    // with one decimal, and ranges keep two decimals. In the short form the ranges stay as
    // received.
    if (code == 0 && !is_radian.value_or(default_is_radian())) {
        out.joint_speed = round_digits(units::angle_out(out.joint_speed, false), 1);
        if (long_form)
            for (auto& v : ranges) v = round_digits(units::angle_out(v, false), 2);
    }
    out.joint_ranges = ranges;
    return {code, out};
}

// The result is a vector with a single code in it, also when the call is refused for want of a
// connection.
std::vector<int> Config::set_fense_mode(bool on_off) {
    if (auto refused = vekta_is_connected()) return {*refused};
    const int code = arm_cmd()->set_fense_on(on_off);
    VEKTA_API_LINE(code, "API -> set_fense_mode -> code={}, on={}", code, on_off ? 1 : 0);
    return {code};
}

std::vector<int> Config::set_collision_rebound(bool on_off) {
    if (auto refused = vekta_is_connected()) return {*refused};
    const int code = arm_cmd()->set_collis_reb(on_off);
    VEKTA_API_LINE(code, "API -> set_collision_rebound -> code={}, on={}", code, on_off ? 1 : 0);
    return {code};
}

// --- timers and the counter -------------------------------------------------------------------------

int Config::set_timer(int secs_later, int tid, int fun_code, int param1, int param2) {
    if (auto refused = vekta_is_connected()) return *refused;
    // The command's code is returned directly, with no check_code and no log line.
    return arm_cmd()->set_timer(secs_later, tid, fun_code, param1, param2);
}

int Config::cancel_timer(int tid) {
    if (auto refused = vekta_is_connected()) return *refused;
    return arm_cmd()->cancel_timer(tid);
}

int Config::set_counter_reset() {
    // The counter commands run under the motion guard, while the timer calls above test just the
    // connection.
    return guarded_motion(false, [&] {
        const int code = check_code(arm_cmd()->cnter_reset());
        VEKTA_API_LINE(code, "API -> set_counter_reset -> code={}", code);
        return code;
    });
}

// A call sends one cnter_plus command whatever number is passed, as the parameter is unnamed and
// does not reach the command.
int Config::set_counter_increase(int) {
    return guarded_motion(false, [&] {
        const int code = check_code(arm_cmd()->cnter_plus());
        VEKTA_API_LINE(code, "API -> set_counter_increase -> code={}", code);
        return code;
    });
}

}  // namespace vekta
