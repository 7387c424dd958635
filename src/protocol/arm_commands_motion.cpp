// Motion commands.

#include "arm_payload.hpp"

#include <algorithm>

namespace vekta {

using namespace arm;

// Sends nine floats: six for the pose, then speed, acc and time. A positive only_check_type makes
// motion() add it as a trailing byte and use the only-check reply size and timeout; at zero or
// below no byte is added.
RawReply VobusArmCommands::move_line(Floats pose, double speed, double acc, double time, int only_check_type) {
    return motion(R::MOVE_LINE, floats(first(pose, 6, "pose"), speed, acc, time), {}, only_check_type);
}

// Same register as move_line, but with the radius as a tenth float and three option bytes. The
// check type is sent even when it is 0, and motion_common() uses the only-check reply size and
// timeout for every call, so this path differs from motion() in the ordinary case too.
RawReply VobusArmCommands::move_line_common(Floats pose, double speed, double acc, double time, double radius,
                                            int coord, bool is_axis_angle, int only_check_type) {
    return motion_common(R::MOVE_LINE, floats(first(pose, 6, "pose"), speed, acc, time, radius),
                         bytes_of({coord, flag(is_axis_angle), only_check_type}));
}

// Ten floats with the radius last, as in move_line_common, but without the coordinate and
// axis-angle bytes.
RawReply VobusArmCommands::move_lineb(Floats pose, double speed, double acc, double time, double radius,
                                      int only_check_type) {
    return motion(R::MOVE_LINEB, floats(first(pose, 6, "pose"), speed, acc, time, radius), {}, only_check_type);
}

RawReply VobusArmCommands::move_joint(Floats joints, double speed, double acc, double time, int only_check_type) {
    return motion(R::MOVE_JOINT, floats(first(joints, 7, "joints"), speed, acc, time), {}, only_check_type);
}

// The tenth float is the radius here, where move_joint sends the time; the two payloads have the
// same length, so only the register tells them apart.
RawReply VobusArmCommands::move_jointb(Floats joints, double speed, double acc, double radius, int only_check_type) {
    return motion(R::MOVE_JOINTB, floats(first(joints, 7, "joints"), speed, acc, radius), {}, only_check_type);
}

RawReply VobusArmCommands::move_gohome(double speed, double acc, double time, int only_check_type) {
    return motion(R::MOVE_HOME, floats(speed, acc, time), {}, only_check_type);
}

int VobusArmCommands::sleep_instruction(double seconds) { return channel().set_nfp32(R::SLEEP_INSTT, one(seconds)); }

// Both poses are joined into twelve floats, followed by speed, acc, time and percent, which makes
// sixteen.
RawReply VobusArmCommands::move_circle(Floats pose1, Floats pose2, double speed, double acc, double time,
                                       double percent, int only_check_type) {
    return motion(R::MOVE_CIRCLE, floats(first(pose1, 6, "pose1"), first(pose2, 6, "pose2"), speed, acc, time, percent),
                  {}, only_check_type);
}

// The floats match those of move_circle; the difference is the three option bytes that are always
// sent, as in move_line_common.
RawReply VobusArmCommands::move_circle_common(Floats pose1, Floats pose2, double speed, double acc, double time,
                                              double percent, int coord, bool is_axis_angle, int only_check_type) {
    return motion_common(R::MOVE_CIRCLE,
                         floats(first(pose1, 6, "pose1"), first(pose2, 6, "pose2"), speed, acc, time, percent),
                         bytes_of({coord, flag(is_axis_angle), only_check_type}));
}

RawReply VobusArmCommands::move_line_tool(Floats pose, double speed, double acc, double time, int only_check_type) {
    return motion(R::MOVE_LINE_TOOL, floats(first(pose, 6, "pose"), speed, acc, time), {}, only_check_type);
}

// Goes straight to the channel instead of through motion(), so there is no only-check variant and
// the caller gets just the status code.
int VobusArmCommands::move_servoj(Floats joints, double speed, double acc, double time) {
    return channel().set_nfp32(R::MOVE_SERVOJ, floats(first(joints, 7, "joints"), speed, acc, time));
}

int VobusArmCommands::move_servo_cartesian(Floats pose, double speed, double acc, double time) {
    return channel().set_nfp32(R::MOVE_SERVO_CART, floats(first(pose, 6, "pose"), speed, acc, time));
}

int VobusArmCommands::set_servot(Floats torques) {
    return channel().set_nfp32(R::SET_SERVOT, first(torques, 7, "torques"));
}

namespace {
// The option byte, then the duration when it is 0 or more.
Bytes with_duration(int option, double duration) {
    // A negative duration leaves the field out, giving one byte; 0 is a real value and is sent,
    // giving five bytes.
    Bytes out = bytes_of({option});
    if (duration >= 0) {
        const Bytes d = fp32_to_bytes(static_cast<float>(duration));
        out.insert(out.end(), d.begin(), d.end());
    }
    return out;
}
}  // namespace

int VobusArmCommands::vc_set_jointv(Floats velocities, bool sync, double duration) {
    return channel()
        .set_nfp32_with_bytes(R::VC_SET_JOINTV, first(velocities, 7, "velocities"), with_duration(flag(sync), duration))
        .code;
}

// The option byte carries coord here, where vc_set_jointv puts its sync flag, and six velocities
// are needed instead of seven.
int VobusArmCommands::vc_set_linev(Floats velocities, int coord, double duration) {
    return channel()
        .set_nfp32_with_bytes(R::VC_SET_CARTV, first(velocities, 6, "velocities"), with_duration(coord, duration))
        .code;
}

// Serves joint and Cartesian moves with one payload of eleven floats: seven slots for the target,
// then speed, acc, time and radius.
RawReply VobusArmCommands::move_relative(Floats pose, double speed, double acc, double time, double radius,
                                         bool is_joint_motion, bool is_angle_axis, int only_check_type) {
    std::vector<double> padded(7, 0.0);  // the only command that pads a short list
    // Copies at most seven values, so a six-value pose leaves the seventh slot at 0 and a longer
    // list is cut. No length is too short to be accepted, unlike in the commands that use first().
    std::copy_n(pose.begin(), std::min<std::size_t>(pose.size(), padded.size()), padded.begin());
    return motion(R::MOVE_RELATIVE, floats(Floats(padded), speed, acc, time, radius),
                  bytes_of({flag(is_joint_motion), flag(is_angle_axis)}), only_check_type);
}

// The coord and relative bytes come first; motion() puts a positive check type after them as a
// third byte.
RawReply VobusArmCommands::move_line_aa(Floats pose, double speed, double acc, double time, int coord, bool relative,
                                        int only_check_type) {
    return motion(R::MOVE_LINE_AA, floats(first(pose, 6, "pose"), speed, acc, time), bytes_of({coord, flag(relative)}),
                  only_check_type);
}

// tool_coord travels as the last float, in the slot where move_servo_cartesian sends the time;
// only the relative flag is an option byte.
int VobusArmCommands::move_servo_cart_aa(Floats pose, double speed, double acc, int tool_coord, bool relative) {
    return channel()
        .set_nfp32_with_bytes(R::MOVE_SERVO_CART_AA, floats(first(pose, 6, "pose"), speed, acc, tool_coord),
                              bytes_of({flag(relative)}))
        .code;
}

}  // namespace vekta
