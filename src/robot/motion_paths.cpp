// Arcs and circles, going home, and paths of blended lines.

#include "api_line.hpp"
#include "motion_args.hpp"

#include "vekta/robot/motion.hpp"
#include "vekta/utils/log.hpp"

namespace vekta {

namespace {
// Validates and sends circle and go-home moves, and builds longer paths out of single line moves.
// The first two check their arguments, then give queued_move a lambda that resolves speed,
// acceleration and move time, sends one command and hands the reply to complete_move. A blended
// path instead issues one set_position per entry, pass after pass, and tells its caller of
// failures after the argument checks mainly through the log. Between those steps it reads the
// controller's error code and state again, so a stop ends the path early.
constexpr std::size_t kPoseSize = 6;
constexpr std::size_t kPoseWithRadius = 7;
// Speed of the return to the first entry's joint angles between passes (50 deg/s).
constexpr double kArcReturnSpeed = 0.8726646259971648;
}  // namespace

int Motion::move_circle(const std::vector<double>& pose1, const std::vector<double>& pose2, double percent,
                        const CircleOptions& o) {
    constexpr std::string_view op = "move_circle";
    // Sizes are checked before the spans below are taken, because first(6) on a shorter vector is
    // undefined behaviour.
    motion_args::require_size(op, "pose1", pose1.size(), kPoseSize);
    motion_args::require_size(op, "pose2", pose2.size(), kPoseSize);
    motion_args::require_finite(op, "pose1", std::span(pose1).first(kPoseSize));
    motion_args::require_finite(op, "pose2", std::span(pose2).first(kPoseSize));
    motion_args::require_finite(op, "percent", percent);
    motion_args::require_finite_params(op, o.speed, o.mvacc, o.mvtime, o.mvvelo);
    return queued_move(MoveStart::of(op, o), [&](int only_check) {
        const bool rad = o.is_radian.value_or(default_is_radian_);
        Pose p1, p2;
        for (std::size_t i = 0; i < kPoseSize; ++i) {
            // Elements 0 to 2 pass unchanged and 3 to 5 become radians: in degrees, {300, 0, 200,
            // 180, 0, 90} is sent as {300, 0, 200, 3.1416, 0, 1.5708}.
            p1[i] = i < 3 ? pose1[i] : to_radian(pose1[i], rad);
            p2[i] = i < 3 ? pose2[i] : to_radian(pose2[i], rad);
        }
        const MoveParams p = tcp_params(o.speed, o.mvacc, o.mvtime, o.mvvelo);
        has_motion_cmd_ = true;
        // The common command carries the frame and the axis-angle flag. Below 1.11.100 the older
        // one is sent without them, unless debug forces the common command.
        const RawReply reply = (o.debug || version_is_ge(1, 11, 100))
                                   ? arm_cmd()->move_circle_common(p1, p2, p.speed, p.acc, p.mvtime, percent,
                                                                   o.is_tool_coord ? 1 : 0, o.is_axis_angle, only_check)
                                   : arm_cmd()->move_circle(p1, p2, p.speed, p.acc, p.mvtime, percent, only_check);
        return complete_move(
            reply,
            {.kind = ParamKind::Tcp, .params = p, .only_check_type = only_check, .wait = o.wait, .timeout = o.timeout},
            [&](int code) {
                VEKTA_API_LINE(code,
                               "API -> move_circle -> code={}, pos1={}, pos2={}, percent={}%, velo={}, "
                               "acc={}",
                               code, p1, p2, percent, p.speed, p.acc);
            });
    });
}

int Motion::move_gohome(const GohomeOptions& o) {
    constexpr std::string_view op = "move_gohome";
    motion_args::require_finite_params(op, o.speed, o.mvacc, o.mvtime, o.mvvelo);
    return queued_move(MoveStart::of(op, o), [&](int only_check) {
        // Going home is a joint move, so speed and acceleration are angular: 50 with degrees in
        // use becomes 0.8727 rad/s and is then clamped to the joint limits.
        const MoveParams p =
            joint_params(o.speed, o.mvacc, o.mvtime, o.mvvelo, o.is_radian.value_or(default_is_radian_));
        has_motion_cmd_ = true;
        const RawReply reply = arm_cmd()->move_gohome(p.speed, p.acc, p.mvtime, only_check);
        return complete_move(reply,
                             {.kind = ParamKind::Joint,
                              .params = p,
                              .only_check_type = only_check,
                              .wait = o.wait,
                              .timeout = o.timeout,
                              .keep_last_used = true},
                             [&](int code) {
                                 VEKTA_API_LINE(code, "API -> move_gohome -> code={}, velo={}, acc={}", code, p.speed,
                                                p.acc);
                             });
    });
}

// --- blended line paths ------------------------------------------------------------------------

void Motion::move_arc_lines(const std::vector<std::vector<double>>& paths, const ArcLinesOptions& o) {
    constexpr std::string_view op = "move_arc_lines";
    // The whole path is checked before the first command, so a malformed last entry throws while
    // the arm has not yet been sent anywhere.
    if (paths.empty()) throw std::invalid_argument("parameter paths error");
    for (const auto& entry : paths) {
        if (entry.size() != kPoseSize && entry.size() != kPoseWithRadius)
            throw std::invalid_argument("parameter paths error");
        motion_args::require_finite(op, "paths", entry);
    }
    motion_args::require_finite_params(op, o.speed, o.mvacc, o.mvtime, std::nullopt);
    motion_args::require_finite(op, "first_pause_time", o.first_pause_time);
    motion_args::require_finite(op, "repeat_pause_time", o.repeat_pause_time);

    if (auto refused = vekta_is_ready(false)) {
        VLOG_ERROR("move_arc_lines -> code={}", *refused);
        return;
    }
    const bool rad = o.is_radian.value_or(default_is_radian_);
    // Resolved once, so that each line of each pass gets the same values even if the last used
    // ones change while the path is being sent.
    const MoveParams params = tcp_params(o.speed, o.mvacc, o.mvtime, std::nullopt);
    VLOG_INFO("move_arc_lines--begin");

    // Stays empty without automatic calibration, and arc_lines_pass then skips the joint return at
    // the start of a pass.
    std::optional<JointArray> home_angles;
    if (o.automatic_calibration) {
        const auto& first = paths.front();
        // Waits for arrival, because the joint angles read next must be those at the first entry
        // and not some along the way.
        const int code = set_position({.x = first[0],
                                       .y = first[1],
                                       .z = first[2],
                                       .roll = first[3],
                                       .pitch = first[4],
                                       .yaw = first[5],
                                       .radius = first.size() > kPoseSize ? std::optional(first[6]) : std::nullopt,
                                       .speed = params.speed,
                                       .mvacc = params.acc,
                                       .mvtime = params.mvtime,
                                       .is_radian = rad,
                                       .wait = true});
        // Only negative codes end the path; a positive code lets it go on. The same rule holds in
        // arc_lines_pass.
        if (code < 0) {
            VLOG_ERROR("quit, api failed, code={}", code);
            return;
        }
        const auto [angles_code, angles_now] = get_servo_angle(std::nullopt, true);
        (void)angles_code;
        home_angles = std::get<JointArray>(angles_now);
    }
    set_pause_time(o.first_pause_time);
    // Read before the passes start, so that arc_lines_pass can put it back after each return move
    // made at kArcReturnSpeed.
    const double joint_speed = last_used().joint_speed;

    bool api_failed = false;
    // A state of 4 or more counts as stopped, as the emergency_stop message below shows.
    auto may_continue = [&] { return error_code() == 0 && state() < 4; };
    try {
        // Zero repeats until an error or a stop breaks the loop, 3 runs passes 0, 1 and 2, and a
        // negative count runs none.
        for (int pass = 0; o.times == 0 || pass < o.times; ++pass) {
            if (!may_continue()) break;
            if (!arc_lines_pass(paths, rad, params, home_angles, joint_speed, api_failed)) break;
            set_pause_time(o.repeat_pause_time);
        }
    } catch (const std::exception& e) {
        // An exception from a pass ends the path but not the method: the end is still logged and
        // the wait below still happens.
        VLOG_ERROR("move_arc_lines: {}", e.what());
    }
    // A failed call is tested first, so it is the one logged even when the controller also reports
    // an error.
    if (api_failed) {
        VLOG_ERROR("quit, api error");
    } else if (error_code() != 0) {
        VLOG_ERROR("quit, controller error");
    } else if (state() >= 4) {
        VLOG_ERROR("quit, emergency_stop");
    }
    VLOG_INFO("move_arc_lines--end");
    // This wait covers the passes as a whole and is also reached after a failure. The sync then
    // takes the reported pose and angles as the last used targets.
    if (o.wait) {
        wait_move();
        sync();
    }
}

// Sends one pass and returns true only if each entry was sent. On false, api_failed tells a failed
// call from a controller error or stop, which the caller reads again for its log.
bool Motion::arc_lines_pass(const std::vector<std::vector<double>>& paths, bool is_radian, const MoveParams& params,
                            const std::optional<JointArray>& home_angles, double joint_speed, bool& api_failed) {
    if (home_angles) {
        const std::vector<double> back(home_angles->begin(), home_angles->end());
        // Returning by joint angles rather than by pose starts each pass in the same arm
        // configuration, since one pose can often be reached in several.
        const int code = set_servo_angle({.angle = back, .speed = kArcReturnSpeed, .is_radian = true});
        if (code < 0) {
            api_failed = true;
            return false;
        }
        std::lock_guard lock(state_m_);
        // Undoes the effect of the return move, so later joint moves without a speed do not
        // inherit kArcReturnSpeed.
        last_used_.joint_speed = joint_speed;
    }
    for (const auto& entry : paths) {
        // A missing or negative radius becomes 0: a seventh element of -1 gives 0, and one of 5
        // stays 5.
        const double radius = entry.size() > kPoseSize && entry[6] >= 0 ? entry[6] : 0.0;
        // Checked before each entry, so no further lines are sent after an error. api_failed stays
        // false, as no call has failed.
        if (error_code() != 0 || state() >= 4) return false;
        const int code = set_position({.x = entry[0],
                                       .y = entry[1],
                                       .z = entry[2],
                                       .roll = entry[3],
                                       .pitch = entry[4],
                                       .yaw = entry[5],
                                       .radius = radius,
                                       .speed = params.speed,
                                       .mvacc = params.acc,
                                       .mvtime = params.mvtime,
                                       .is_radian = is_radian});
        if (code < 0) {
            api_failed = true;
            return false;
        }
    }
    return true;
}

}  // namespace vekta
