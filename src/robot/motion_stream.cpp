// Servo targets streamed in servo mode (mode 1). A caller sends these in a
// tight loop, so each call does one conversion pass and one command: no
// queue guard, no synchronisation, no waiting, no last used bookkeeping.

#include "api_line.hpp"
#include "motion_args.hpp"

#include "vekta/robot/motion.hpp"

namespace vekta {

namespace {
// Sends one servo target per call, as joint angles, a pose or an axis-angle pose. Each method
// checks its arguments first, then guarded_ready runs a lambda that converts angles to radians,
// resolves speed and acceleration through joint_params or tcp_params and sends the command. The
// reply goes through stream_code, which checks it against servo mode. Values the caller leaves out
// are read from the last used ones.
constexpr int kServoMode = 1;
constexpr std::size_t kJoints = 7;
}  // namespace

int Motion::set_servo_angle_j(const std::vector<double>& angles, const ServoAngleJOptions& o) {
    constexpr std::string_view op = "set_servo_angle_j";
    const auto axis = static_cast<std::size_t>(axis_.load());
    motion_args::require_size(op, "angles", angles.size(), axis);
    motion_args::require_finite(op, "angles", angles);
    motion_args::require_finite_params(op, o.speed, o.mvacc, o.mvtime, o.mvvelo);

    return guarded_ready(o.auto_enable, [&] {
        const bool rad = o.is_radian.value_or(default_is_radian_);
        // Starts at zero, so a five-axis arm given five angles sends 0 for joints 6 and 7.
        JointArray target{};
        for (std::size_t i = 0; i < std::min(angles.size(), kJoints); ++i) {
            target[i] = to_radian(angles[i], rad);
            // Compared in radians and before anything is sent, so a single joint out of range
            // refuses the whole target. Extra elements beyond the axis count are not compared.
            if (i < axis && !joint_in_range(i, target[i])) return APIState::OUT_OF_RANGE;
        }
        const MoveParams p = joint_params(o.speed, o.mvacc, o.mvtime, o.mvvelo, rad);
        has_motion_cmd_ = true;
        const int code = stream_code(arm_cmd()->move_servoj(target, p.speed, p.acc, p.mvtime), kServoMode);
        VEKTA_API_LINE(code, "API -> set_servo_angle_j -> code={}, angles={}, velo={}, acc={}", code, target, p.speed,
                       p.acc);
        return code;
    });
}

int Motion::set_servo_cartesian(const std::vector<double>& mvpose, const ServoCartesianOptions& o) {
    constexpr std::string_view op = "set_servo_cartesian";
    motion_args::require_size(op, "mvpose", mvpose.size(), 6);
    motion_args::require_finite(op, "mvpose", std::span(mvpose).first(6));
    motion_args::require_finite_params(op, o.speed, o.mvacc, o.mvtime, o.mvvelo);

    return guarded_ready(o.auto_enable, [&] {
        const bool rad = o.is_radian.value_or(default_is_radian_);
        Pose pose;
        for (std::size_t i = 0; i < 6; ++i) pose[i] = i < 3 ? mvpose[i] : to_radian(mvpose[i], rad);
        const MoveParams p = tcp_params(o.speed, o.mvacc, o.mvtime, o.mvvelo);
        has_motion_cmd_ = true;
        // The move-time slot of this command carries the coordinate frame.
        const double coord = o.is_tool_coord ? 1.0 : 0.0;
        // Since coord takes the move-time slot, p.mvtime is resolved but not sent.
        const int code = stream_code(arm_cmd()->move_servo_cartesian(pose, p.speed, p.acc, coord), kServoMode);
        VEKTA_API_LINE(code, "API -> set_servo_cartisian -> code={}, pose={}, velo={}, acc={}, is_tool_coord={}", code,
                       pose, p.speed, p.acc, o.is_tool_coord);
        return code;
    });
}

int Motion::set_servo_cartesian_aa(const std::vector<double>& axis_angle_pose, const ServoCartesianAaOptions& o) {
    constexpr std::string_view op = "set_servo_cartesian_aa";
    motion_args::require_size(op, "axis_angle_pose", axis_angle_pose.size(), 6);
    motion_args::require_finite(op, "axis_angle_pose", std::span(axis_angle_pose).first(6));
    motion_args::require_finite_params(op, o.speed, o.mvacc, std::nullopt, o.mvvelo);

    // Comes before guarded_ready, so readiness is judged after the wait and not before it.
    wait_until_not_pause();
    return guarded_ready(o.auto_enable, [&] {
        const bool rad = o.is_radian.value_or(default_is_radian_);
        Pose pose;
        // The last three elements form a rotation vector. Scaling them alike keeps its axis and
        // changes only the angle's unit: {0, 0, 90} in degrees becomes {0, 0, 1.5708}.
        for (std::size_t i = 0; i < 6; ++i) pose[i] = i < 3 ? axis_angle_pose[i] : to_radian(axis_angle_pose[i], rad);
        const MoveParams p = tcp_params(o.speed, o.mvacc, std::nullopt, o.mvvelo);
        has_motion_cmd_ = true;
        // A given tool_coord wins over the flag: 0 together with is_tool_coord true sends 0.
        const int coord = o.tool_coord.value_or(o.is_tool_coord ? 1 : 0);
        const int code =
            stream_code(arm_cmd()->move_servo_cart_aa(pose, p.speed, p.acc, coord, o.relative), kServoMode);
        VEKTA_API_LINE(code, "API -> set_servo_cartesian_aa -> code={}, pose={}, velo={}, acc={}", code, pose, p.speed,
                       p.acc);
        return code;
    });
}

}  // namespace vekta
