// Velocity control (joint and Cartesian) and the two motion switches.

#include "api_line.hpp"
#include "motion_args.hpp"

#include "vekta/robot/motion.hpp"

namespace vekta {

namespace {
// Sends joint or Cartesian velocities and sets two motion switches. Each method runs its command
// inside guarded_connected; the velocity methods check for finite numbers before that. Velocity
// replies are checked against the mode the command needs, 4 for joints and 5 for Cartesian, while
// the switches use the plain code check.
constexpr int kJointVelocityMode = 4;
constexpr int kCartesianVelocityMode = 5;
}  // namespace

int Motion::vc_set_joint_velocity(const std::vector<double>& speeds, const JointVelocityOptions& o) {
    constexpr std::string_view op = "vc_set_joint_velocity";
    // The minimum keeps first() inside a short vector. Elements past the seventh are neither
    // checked nor sent.
    motion_args::require_finite(op, "speeds", std::span(speeds).first(std::min<std::size_t>(speeds.size(), 7)));
    motion_args::require_finite(op, "duration", o.duration);
    return guarded_connected([&] {
        const bool rad = o.is_radian.value_or(default_is_radian_);
        // Joints without a given speed get zero: {10, 20} moves the first two and sends 0 for the
        // other five.
        JointArray v{};
        for (std::size_t i = 0; i < std::min<std::size_t>(speeds.size(), v.size()); ++i)
            v[i] = to_radian(speeds[i], rad);
        // Below 1.8.0 the caller's duration is replaced by -1.
        const double duration = version_is_ge(1, 8, 0) ? o.duration : -1;
        has_motion_cmd_ = true;
        const int code = stream_code(arm_cmd()->vc_set_jointv(v, o.is_sync, duration), kJointVelocityMode);
        VEKTA_API_LINE(code, "API -> vc_set_joint_velocity -> code={}, speeds={}, is_sync={}", code, v, o.is_sync);
        return code;
    });
}

int Motion::vc_set_cartesian_velocity(const std::vector<double>& speeds, const CartesianVelocityOptions& o) {
    constexpr std::string_view op = "vc_set_cartesian_velocity";
    motion_args::require_finite(op, "speeds", std::span(speeds).first(std::min<std::size_t>(speeds.size(), 6)));
    motion_args::require_finite(op, "duration", o.duration);
    return guarded_connected([&] {
        const bool rad = o.is_radian.value_or(default_is_radian_);
        Pose v{};
        // The three linear speeds pass unchanged and the three angular ones become rad/s: 90 in
        // degrees is sent as 1.5708. Missing elements stay zero.
        for (std::size_t i = 0; i < std::min<std::size_t>(speeds.size(), v.size()); ++i)
            v[i] = i < 3 ? speeds[i] : to_radian(speeds[i], rad);
        const double duration = version_is_ge(1, 8, 0) ? o.duration : -1;
        has_motion_cmd_ = true;
        const int code =
            stream_code(arm_cmd()->vc_set_linev(v, o.is_tool_coord ? 1 : 0, duration), kCartesianVelocityMode);
        VEKTA_API_LINE(code, "API -> vc_set_cartesian_velocity -> code={}, speeds={}, is_tool_coord={}", code, v,
                       o.is_tool_coord);
        return code;
    });
}

int Motion::set_cartesian_velo_continuous(bool on_off) {
    return guarded_connected([&] {
        // No mode is expected here, unlike in the velocity commands, so the switch is not tied to
        // mode 5.
        const int code = check_code(arm_cmd()->set_cartesian_velo_continuous(on_off));
        VEKTA_API_LINE(code, "API -> set_cartesian_velo_continuous({}) -> code={}", on_off, code);
        return code;
    });
}

int Motion::set_allow_approx_motion(bool on_off) {
    return guarded_connected([&] {
        const int code = check_code(arm_cmd()->set_allow_approx_motion(on_off));
        VEKTA_API_LINE(code, "API -> set_allow_approx_motion({}) -> code={}", on_off, code);
        return code;
    });
}

}  // namespace vekta
