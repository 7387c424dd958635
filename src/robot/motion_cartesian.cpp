// Linear Cartesian moves: absolute and relative set_position, moves in the
// tool frame and in axis-angle form.

#include "api_line.hpp"
#include "motion_args.hpp"

#include "vekta/robot/motion.hpp"

namespace vekta {

namespace {

// Stands for "no radius given". It has to be negative because 0 is a real radius: the choice of
// command in set_position_absolute treats 0 and above as a blended move.
constexpr double kNoRadius = -1;

}  // namespace

// --- set_position -----------------------------------------------------------------------------

int Motion::set_position(const SetPositionOptions& o) {
    constexpr std::string_view op = "set_position";
    // These checks run before queued_move, so a NaN or infinite number throws before any wait or
    // send, and the message names the component at fault.
    for (const auto& [name, v] :
         {std::pair{"x", o.x}, {"y", o.y}, {"z", o.z}, {"roll", o.roll}, {"pitch", o.pitch}, {"yaw", o.yaw}})
        motion_args::require_finite(op, name, v);
    motion_args::require_finite_params(op, o.speed, o.mvacc, o.mvtime, o.mvvelo, o.radius);
    // queued_move calls this lambda once the guards and any synchronisation wait have passed.
    // Reading the last used values in here rather than outside means they are taken after that
    // wait.
    return queued_move(MoveStart::of(op, o, true), [&](int only_check) {
        if (o.relative) return set_position_relative(o, only_check);

        const bool rad = o.is_radian.value_or(default_is_radian_);
        // Components the caller left out keep the last used target. With a last target of x 300, y
        // 0, z 200 and only z = 250 given, the pose sent has x 300, y 0, z 250.
        Pose target = last_used().position;
        const std::array<std::optional<double>, 6> given = {o.x, o.y, o.z, o.roll, o.pitch, o.yaw};
        // Indices 0 to 2 are positions and pass unchanged; 3 to 5 are angles and are converted, so
        // from here on the pose is in radians.
        for (std::size_t i = 0; i < 6; ++i)
            if (given[i]) target[i] = i < 3 ? *given[i] : to_radian(given[i], rad);
        return set_position_absolute(o, target, only_check);
    });
}

// Sends a complete pose whose angles are already radians. Both set_position and the older-firmware
// branch of set_position_relative end here, so they share the range test, the limit query and the
// choice of command.
int Motion::set_position_absolute(const SetPositionOptions& o, const Pose& target, int only_check) {
    // Only the three angles are range tested here. A refusal returns before anything is sent and
    // leaves the last used values alone.
    for (std::size_t i = 3; i < 6; ++i)
        if (!tcp_in_range(i, target[i])) return APIState::OUT_OF_RANGE;
    // The optional check asks the controller about this pose. Only a good reply with a nonzero
    // first value refuses the move; a failed or empty reply lets it go on.
    if (o.check) {
        const auto limit = arm_cmd()->is_tcp_limit(target);
        if (check_code(limit.code) == 0 && !limit.values.empty() && limit.values[0] != 0) return APIState::TCP_LIMIT;
    }
    const MoveParams p = tcp_params(o.speed, o.mvacc, o.mvtime, o.mvvelo);
    has_motion_cmd_ = true;
    RawReply reply;
    // Newer firmware, or debug, takes one common command that carries the radius even when it is
    // -1. Older firmware has two: on 1.10.0 a radius of 5 goes to move_lineb, while no radius or a
    // negative one goes to move_line. The 0 and false select the base frame and roll, pitch, yaw
    // angles.
    if (o.debug || version_is_ge(1, 11, 100))
        reply = arm_cmd()->move_line_common(target, p.speed, p.acc, p.mvtime, o.radius.value_or(kNoRadius), 0, false,
                                            only_check);
    else if (o.radius && *o.radius >= 0)
        reply = arm_cmd()->move_lineb(target, p.speed, p.acc, p.mvtime, *o.radius, only_check);
    else
        reply = arm_cmd()->move_line(target, p.speed, p.acc, p.mvtime, only_check);
    // Passing position_target lets complete_move store this pose as the last used one when the
    // move is not waited for. The next set_position fills its missing components from it, so
    // successive queued moves build on each other's targets.
    return complete_move(reply,
                         {.kind = ParamKind::Tcp,
                          .params = p,
                          .only_check_type = only_check,
                          .wait = o.wait,
                          .timeout = o.timeout,
                          .position_target = target},
                         [&](int code) {
                             VEKTA_API_LINE(code, "API -> set_position -> code={}, pos={}, radius={}, velo={}, acc={}",
                                            code, target, o.radius.value_or(kNoRadius), p.speed, p.acc);
                         });
}

int Motion::set_position_relative(const SetPositionOptions& o, int only_check) {
    const bool rad = o.is_radian.value_or(default_is_radian_);
    const std::array<std::optional<double>, 6> given = {o.x, o.y, o.z, o.roll, o.pitch, o.yaw};
    if (!version_is_ge(1, 8, 100)) {
        // Older firmware has no relative command: add to the last used target.
        Pose target = last_used().position;
        // Adds where the absolute form replaces: a last z of 200 with z = -50 gives 150, and
        // components not given stay as they were.
        for (std::size_t i = 0; i < 6; ++i)
            if (given[i]) target[i] += i < 3 ? *given[i] : to_radian(given[i], rad);
        return set_position_absolute(o, target, only_check);
    }
    // move_relative also serves joint steps, which take seven values. A Cartesian step fills the
    // first six and the seventh stays 0.
    std::array<double, 7> increments{};
    for (std::size_t i = 0; i < 6; ++i) increments[i] = i < 3 ? given[i].value_or(0) : to_radian(given[i], rad);
    const MoveParams p = tcp_params(o.speed, o.mvacc, o.mvtime, o.mvvelo);
    const double radius = o.radius.value_or(kNoRadius);
    has_motion_cmd_ = true;
    // The two flags after the radius say what the increments are: first joint steps, then
    // axis-angle. Both are false here, while servo_angle_relative sets the first and
    // set_position_aa the second.
    const RawReply reply =
        arm_cmd()->move_relative(increments, p.speed, p.acc, p.mvtime, radius, false, false, only_check);
    // No position_target is given, since the end pose is not worked out here. Without waiting,
    // complete_move therefore stores only speed, acceleration and move time.
    return complete_move(
        reply,
        {.kind = ParamKind::Tcp, .params = p, .only_check_type = only_check, .wait = o.wait, .timeout = o.timeout},
        [&](int code) {
            VEKTA_API_LINE(code, "API -> set_relative_position -> code={}, pos={}, radius={}, velo={}, acc={}", code,
                           std::span<const double>(increments.data(), 6), radius, p.speed, p.acc);
        });
}

// --- tool frame -------------------------------------------------------------------------------

int Motion::set_tool_position(const ToolPositionOptions& o) {
    constexpr std::string_view op = "set_tool_position";
    motion_args::require_finite(op, "pose", std::array{o.x, o.y, o.z, o.roll, o.pitch, o.yaw});
    motion_args::require_finite_params(op, o.speed, o.mvacc, o.mvtime, o.mvvelo, o.radius);
    return queued_move(MoveStart::of(op, o), [&](int only_check) {
        const bool rad = o.is_radian.value_or(default_is_radian_);
        // The pose is an offset in the tool frame, so it is sent as given and not merged with the
        // last used position, which is a pose in the base frame.
        const Pose pose = {o.x, o.y, o.z, to_radian(o.roll, rad), to_radian(o.pitch, rad), to_radian(o.yaw, rad)};
        const MoveParams p = tcp_params(o.speed, o.mvacc, o.mvtime, o.mvvelo);
        has_motion_cmd_ = true;
        // The same common command as in set_position_absolute, with 1 in place of 0 to select the
        // tool frame. The older move_line_tool takes no radius.
        const RawReply reply = (o.debug || version_is_ge(1, 11, 100))
                                   ? arm_cmd()->move_line_common(pose, p.speed, p.acc, p.mvtime,
                                                                 o.radius.value_or(kNoRadius), 1, false, only_check)
                                   : arm_cmd()->move_line_tool(pose, p.speed, p.acc, p.mvtime, only_check);
        return complete_move(
            reply,
            {.kind = ParamKind::Tcp, .params = p, .only_check_type = only_check, .wait = o.wait, .timeout = o.timeout},
            [&](int code) {
                VEKTA_API_LINE(code, "API -> set_tool_position -> code={}, pos={}, velo={}, acc={}", code, pose,
                               p.speed, p.acc);
            });
    });
}

// --- axis-angle ---------------------------------------------------------------------------------

int Motion::set_position_aa(const std::vector<double>& axis_angle_pose, const PositionAaOptions& o) {
    constexpr std::string_view op = "set_position_aa";
    // Must come before first(6) below, which is undefined on a shorter span. Values beyond the
    // sixth are neither checked nor used.
    motion_args::require_size(op, "axis_angle_pose", axis_angle_pose.size(), 6);
    motion_args::require_finite(op, "axis_angle_pose", std::span(axis_angle_pose).first(6));
    motion_args::require_finite_params(op, o.speed, o.mvacc, o.mvtime, o.mvvelo, o.radius);
    return queued_move(MoveStart::of(op, o), [&](int only_check) {
        const bool rad = o.is_radian.value_or(default_is_radian_);
        Pose pose;
        // The last three values are the rotation vector, whose length is the angle, so scaling
        // each component converts the angle and keeps the axis.
        for (std::size_t i = 0; i < 6; ++i) pose[i] = i < 3 ? axis_angle_pose[i] : to_radian(axis_angle_pose[i], rad);
        const MoveParams p = tcp_params(o.speed, o.mvacc, o.mvtime, o.mvvelo);
        const double radius = o.radius.value_or(kNoRadius);
        has_motion_cmd_ = true;
        RawReply reply;
        if (o.debug || version_is_ge(1, 11, 100)) {
            reply = o.relative
                        ? arm_cmd()->move_relative(pose, p.speed, p.acc, p.mvtime, radius, false, true, only_check)
                        : arm_cmd()->move_line_common(pose, p.speed, p.acc, p.mvtime, radius, o.is_tool_coord ? 1 : 0,
                                                      true, only_check);
        } else {
            // An explicit mvcoord wins; otherwise the tool flag decides, 1 for the tool frame and
            // 0 for the base. mvcoord is read only on this older path.
            const int coord = o.mvcoord.value_or(o.is_tool_coord ? 1 : 0);
            reply = arm_cmd()->move_line_aa(pose, p.speed, p.acc, p.mvtime, coord, o.relative, only_check);
        }
        return complete_move(
            reply,
            {.kind = ParamKind::Tcp, .params = p, .only_check_type = only_check, .wait = o.wait, .timeout = o.timeout},
            [&](int code) {
                VEKTA_API_LINE(code, "API -> set_position_aa -> code={}, pos={}, velo={}, acc={}", code, pose, p.speed,
                               p.acc);
            });
    });
}

}  // namespace vekta
