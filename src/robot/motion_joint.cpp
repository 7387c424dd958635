// Joint moves: set_servo_angle, absolute and relative.

#include "api_line.hpp"
#include "motion_args.hpp"

#include "vekta/robot/motion.hpp"

namespace vekta {

namespace {

constexpr double kNoRadius = -1;
// As a servo_id this means all joints, the same as giving no id. It lies just above the single
// joint numbers 1 to 7.
constexpr int kAllJoints = 8;
constexpr std::size_t kJoints = 7;
constexpr const char* kServoAngleArgError = "param servo_id or angle error";

using Targets = std::array<std::optional<double>, kJoints>;

}  // namespace

int Motion::set_servo_angle(const ServoAngleOptions& o) {
    constexpr std::string_view op = "set_servo_angle";
    // Two forms are accepted: a list with no servo_id or with 8, and a single angle with an id
    // from 1 to 7. Id 3 with a list throws, and so does a single angle without an id.
    const bool all_joints = !o.servo_id || *o.servo_id == kAllJoints;
    const bool list_ok = all_joints && o.angle.given() && !o.angle.is_single();
    const bool single_ok = o.servo_id && *o.servo_id >= 1 && *o.servo_id <= 7 && o.angle.is_single();
    if (!list_ok && !single_ok) throw std::invalid_argument(kServoAngleArgError);
    if (single_ok)
        motion_args::require_finite(op, "angle", o.angle.single());
    else
        motion_args::require_finite(op, "angle", o.angle.list());
    motion_args::require_finite_params(op, o.speed, o.mvacc, o.mvtime, o.mvvelo, o.radius);
    return queued_move(MoveStart::of(op, o, true), [&](int only_check) {
        // An empty slot means the joint was not commanded, which is different from a target of 0.
        Targets targets;
        if (single_ok) {
            // The argument test admits ids up to 7 for any arm. On a six-axis arm id 7 ends here,
            // with a code instead of an exception.
            if (*o.servo_id > axis_) return APIState::SERVO_NOT_EXIST;
            targets[static_cast<std::size_t>(*o.servo_id - 1)] = o.angle.single();
        } else {
            const auto& list = o.angle.list();
            // A list shorter than seven leaves the remaining joints uncommanded, and values past
            // the seventh are dropped.
            for (std::size_t i = 0; i < std::min(list.size(), kJoints); ++i) targets[i] = list[i];
        }
        const bool rad = o.is_radian.value_or(default_is_radian_);
        return o.relative ? servo_angle_relative(o, targets, rad, only_check)
                          : servo_angle_absolute(o, targets, rad, only_check);
    });
}

// Overlays the commanded joints on the last used angles and sends the full set, so joints not
// mentioned hold their last target. servo_angle_relative also ends here on older firmware, with
// is_radian true.
int Motion::servo_angle_absolute(const ServoAngleOptions& o, const Targets& targets, bool is_radian, int only_check) {
    JointArray angles_to = last_used().angles;
    // axis_ is atomic and read once, so the whole loop works with the same joint count.
    const auto axis = static_cast<std::size_t>(axis_.load());
    for (std::size_t i = 0; i < kJoints; ++i) {
        if (i >= axis || !targets[i]) continue;
        angles_to[i] = to_radian(targets[i], is_radian);
        // Joints that were not commanded are not tested. One target out of range refuses the whole
        // move before anything is sent.
        if (!joint_in_range(i, angles_to[i])) return APIState::OUT_OF_RANGE;
    }
    if (o.check) {
        const auto limit = arm_cmd()->is_joint_limit(angles_to);
        if (check_code(limit.code) == 0 && !limit.values.empty() && limit.values[0] != 0) return APIState::JOINT_LIMIT;
    }
    const MoveParams p = joint_params(o.speed, o.mvacc, o.mvtime, o.mvvelo, is_radian);
    has_motion_cmd_ = true;
    // Blending needs a radius of 0 or more and firmware 1.5.20 or later; otherwise the plain move
    // goes out without the radius. The blended command carries no move time.
    const bool blended = o.radius && *o.radius >= 0 && version_is_ge(1, 5, 20);
    const RawReply reply = blended ? arm_cmd()->move_jointb(angles_to, p.speed, p.acc, *o.radius, only_check)
                                   : arm_cmd()->move_joint(angles_to, p.speed, p.acc, p.mvtime, only_check);
    // angles_target becomes the last used angles when the move is not waited for, so the next call
    // starts from this target even while the arm is still moving.
    return complete_move(reply,
                         {.kind = ParamKind::Joint,
                          .params = p,
                          .only_check_type = only_check,
                          .wait = o.wait,
                          .timeout = o.timeout,
                          .angles_target = angles_to},
                         [&](int code) {
                             VEKTA_API_LINE(code,
                                            "API -> set_servo_angle -> code={}, angles={}, velo={}, acc={}, radius={}",
                                            code, angles_to, p.speed, p.acc, o.radius.value_or(kNoRadius));
                         });
}

int Motion::servo_angle_relative(const ServoAngleOptions& o, const Targets& increments, bool is_radian,
                                 int only_check) {
    const auto axis = static_cast<std::size_t>(axis_.load());
    if (!version_is_ge(1, 8, 100)) {
        // Older firmware has no relative command: add to the last used angles
        // and move there. The sums are radians; speed and acceleration stay in
        // the caller's unit, so the absolute path converts them as asked.
        const JointArray last = last_used().angles;
        Targets absolute;
        for (std::size_t i = 0; i < kJoints; ++i) {
            if (i >= axis || !increments[i]) continue;
            // Both terms are radians: a last angle of 1.0 and an increment of 90 degrees give
            // about 2.571. The range test applies to this sum, not to the increment.
            absolute[i] = last[i] + to_radian(increments[i], is_radian);
            if (!joint_in_range(i, *absolute[i])) return APIState::OUT_OF_RANGE;
        }
        // The call below passes true for is_radian, so speed, mvvelo and mvacc must be radians by
        // then: 180 degrees per second becomes about 3.142. Left in degrees, they would be taken
        // as radians. The other options are copied unchanged.
        ServoAngleOptions in_radians = o;
        // An absent value has to stay absent, so that joint_params can still tell it was not
        // given.
        const auto to_rad = [&](std::optional<double> v) -> std::optional<double> {
            return v ? std::optional<double>(to_radian(v, is_radian)) : std::nullopt;
        };
        in_radians.speed = to_rad(o.speed);
        in_radians.mvvelo = to_rad(o.mvvelo);
        in_radians.mvacc = to_rad(o.mvacc);
        return servo_angle_absolute(in_radians, absolute, true, only_check);
    }
    // Starts at zero, so slots past the arm's last joint are sent as no movement.
    JointArray steps{};
    for (std::size_t i = 0; i < kJoints && i < axis; ++i) steps[i] = to_radian(increments[i], is_radian);
    const MoveParams p = joint_params(o.speed, o.mvacc, o.mvtime, o.mvvelo, is_radian);
    const double radius = o.radius.value_or(kNoRadius);
    has_motion_cmd_ = true;
    // The true marks the steps as joint angles, the false after it says they are not axis-angle.
    const RawReply reply = arm_cmd()->move_relative(steps, p.speed, p.acc, p.mvtime, radius, true, false, only_check);
    // No angles_target is passed, so without waiting only the parameters are stored, not the
    // angles the steps lead to.
    return complete_move(
        reply,
        {.kind = ParamKind::Joint, .params = p, .only_check_type = only_check, .wait = o.wait, .timeout = o.timeout},
        [&](int code) {
            VEKTA_API_LINE(code,
                           "API -> set_relative_servo_angle -> code={}, angles={}, velo={}, acc={}, "
                           "radius={}",
                           code, steps, p.speed, p.acc, radius);
        });
}

}  // namespace vekta
