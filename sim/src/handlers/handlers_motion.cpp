// Motion commands: queued moves (with and without the dry-run byte, and the
// unified forms that always carry their option bytes), pauses, servo
// streams and velocity control. Moves the arm cannot take now are answered
// all the same; the reply's state bits say why they were ignored.

#include "handlers/families.hpp"
#include "handlers/motion_payload.hpp"
#include "handlers/payload.hpp"

#include "registers.hpp"

namespace vekta::sim {

namespace {

namespace Reg = reg;

constexpr std::size_t kF = 4;  // bytes per float
constexpr std::size_t kCheckReplyBytes = 3;

/// The float count of a request, and where its option bytes start.
constexpr std::size_t floats_end(std::size_t n) { return n * kF; }

/// The answer of a queued move: the 3 check bytes when the command carries a
/// dry-run byte (or is a unified form), nothing otherwise.
Reply move_reply(bool has_check_bytes, const SubmitResult& r) {
    if (!has_check_bytes) return Reply::ok();
    return Reply::ok(Bytes{0, 0, r.check_byte});
}

/// Queues (or checks) a move whose dry-run byte, if present, follows at `at`.
Reply queue_move(CommandContext& c, const MoveRequest& move, std::size_t at, bool unified = false) {
    const auto& p = c.request.payload;
    // A payload that ends at `at` has no dry-run byte and counts as 0, a real move. For a plain
    // move_line `at` is 36: 36 bytes queue the move, while 37 bytes take the check value from
    // p[36].
    const int check = p.size() > at ? p[at] : 0;
    // Room is needed just for a real move. A dry run goes on to submit even when the queue is
    // full.
    if (check == 0 && !c.model.motion().has_room()) return Reply::refused();
    // The reply's form follows the request's: a check byte of 0 still queues the move but gets the
    // three-byte answer, because the byte was present.
    return move_reply(unified || p.size() > at, c.model.motion().submit(move, check));
}

// move_line (9 floats [+check]) and move_line_common (10 floats, coord, axis-angle, check).
Reply move_line(CommandContext& c) {
    const auto& p = c.request.payload;
    // The registered range is 36 to 43 bytes, but 36, 37 and 43 are the lengths with a meaning.
    // The lengths between are refused here, so the option bytes below are read only when they
    // exist.
    if (p.size() > floats_end(9) + 1 && p.size() != floats_end(10) + 3) return Reply::refused();
    // f32_at counts in floats, not bytes: six pose values come first, so the speed is float 6. The
    // floats after it are not used.
    MoveRequest m{.kind = MoveKind::Line, .pose = pose_at(p, 0), .speed = f32_at(p, 6)};
    if (p.size() == floats_end(10) + 3) {
        // In the 43-byte form the frame is at byte 40, axis-angle at 41 and the check at 42.
        // Option values other than 1 count as off.
        m.tool_frame = p[floats_end(10)] == 1;
        m.axis_angle = p[floats_end(10) + 1] == 1;
        return queue_move(c, m, floats_end(10) + 2, true);
    }
    return queue_move(c, m, floats_end(9));
}

// Takes ten floats, so the dry-run byte, if sent, is byte 40 and not 36 as in the short move_line.
Reply move_lineb(CommandContext& c) {
    const auto& p = c.request.payload;
    return queue_move(c, {.kind = MoveKind::Line, .pose = pose_at(p, 0), .speed = f32_at(p, 6)}, floats_end(10));
}

// Serves both MOVE_JOINT and MOVE_JOINTB. Seven joint values come first, which puts the speed at
// float 7.
Reply move_joint(CommandContext& c) {
    const auto& p = c.request.payload;
    return queue_move(c, {.kind = MoveKind::Joint, .joints = joints_at(p, 0), .speed = f32_at(p, 7)}, floats_end(10));
}

Reply move_home(CommandContext& c) {
    // Three floats, of which the first is the speed; an optional dry-run byte follows at 12.
    return queue_move(c, {.kind = MoveKind::Home, .speed = f32_at(c.request.payload, 0)}, floats_end(3));
}

Reply sleep_instruction(CommandContext& c) {
    // A pause has no dry-run byte, so it does not go through queue_move and must make the same
    // room check itself.
    if (!c.model.motion().has_room()) return Reply::refused();
    c.model.motion().submit({.kind = MoveKind::Pause, .seconds = f32_at(c.request.payload, 0)});
    return Reply::ok();
}

// move_circle (16 floats [+check]) and move_circle_common (16 floats, coord, axis-angle, check).
Reply move_circle(CommandContext& c) {
    const auto& p = c.request.payload;
    // Valid lengths are 64, 65 and 67 bytes. 66 lies within the registered range but would lack
    // the check byte that the unified form needs, so it is refused.
    if (p.size() > floats_end(16) + 1 && p.size() != floats_end(16) + 3) return Reply::refused();
    // Two poses of six floats fill floats 0 to 11, the speed is float 12 and the percentage is the
    // last one, float 15.
    MoveRequest m{.kind = MoveKind::Circle,
                  .pose = pose_at(p, 0),
                  .pose2 = pose_at(p, 6),
                  .speed = f32_at(p, 12),
                  .percent = f32_at(p, 15)};
    if (p.size() == floats_end(16) + 3) {
        m.tool_frame = p[floats_end(16)] == 1;
        m.axis_angle = p[floats_end(16) + 1] == 1;
        return queue_move(c, m, floats_end(16) + 2, true);
    }
    return queue_move(c, m, floats_end(16));
}

Reply move_line_tool(CommandContext& c) {
    const auto& p = c.request.payload;
    // The register itself implies the tool frame, so the payload carries no frame byte and the
    // dry-run byte comes straight after the nine floats.
    return queue_move(c, {.kind = MoveKind::Line, .pose = pose_at(p, 0), .tool_frame = true, .speed = f32_at(p, 6)},
                      floats_end(9));
}

Reply move_relative(CommandContext& c) {
    const auto& p = c.request.payload;
    // Byte 44 chooses between joint and Cartesian values, 45 is the axis-angle flag and 46 the
    // optional dry-run byte.
    const bool joint = p[floats_end(11)] == 1;
    // The speed is float 7 in both forms, because the values have room for seven joints. A
    // Cartesian move fills six of those slots and float 6 goes unread.
    MoveRequest m{.relative = true, .speed = f32_at(p, 7)};
    if (joint) {
        m.kind = MoveKind::Joint;
        m.joints = joints_at(p, 0);
    } else {
        m.kind = MoveKind::Line;
        m.pose = pose_at(p, 0);
        m.axis_angle = p[floats_end(11) + 1] == 1;
    }
    return queue_move(c, m, floats_end(11) + 2);
}

Reply move_line_aa(CommandContext& c) {
    const auto& p = c.request.payload;
    // Byte 36 selects the tool frame and byte 37 a relative move; the optional dry-run byte is 38.
    // The orientation is axis-angle in each case, so it needs no flag.
    const bool tool = p[floats_end(9)] == 1;
    const bool relative = p[floats_end(9) + 1] == 1;
    return queue_move(c,
                      {.kind = MoveKind::Line,
                       .pose = pose_at(p, 0),
                       .relative = relative,
                       .tool_frame = tool,
                       .axis_angle = true,
                       .speed = f32_at(p, 6)},
                      floats_end(9) + 2);
}

// --- servo streams --------------------------------------------------------------------------

Reply move_servoj(CommandContext& c) {
    // Servo targets go straight to the motion model, without queue_move's room check or check
    // bytes. Ten floats are required, but the seven joint values are all that is read.
    c.model.motion().servo_joints(joints_at(c.request.payload, 0));
    return Reply::ok();
}

// The move-time slot carries the frame: 1.0 for the tool frame.
Reply move_servo_cart(CommandContext& c) {
    const auto& p = c.request.payload;
    // The slot is compared for equality, which works because 1.0 is exact as a float; a value such
    // as 0.5 does not select the tool frame. The two false arguments are the ones
    // move_servo_cart_aa sets to true and to its extra byte.
    c.model.motion().servo_pose(pose_at(p, 0), f32_at(p, 8) == 1.0, false, false);
    return Reply::ok();
}

Reply move_servo_cart_aa(CommandContext& c) {
    const auto& p = c.request.payload;
    // The byte after the nine floats, at 36, becomes the last argument when it is 1.
    c.model.motion().servo_pose(pose_at(p, 0), f32_at(p, 8) == 1.0, true, p[floats_end(9)] == 1);
    return Reply::ok();
}

// --- velocity control ------------------------------------------------------------------------

Reply vc_set_jointv(CommandContext& c) {
    const auto& p = c.request.payload;
    // Seven floats and a flag byte make 29 bytes; a further float for the duration makes 33.
    // Lengths 30 to 32 pass the registered range but would cut the duration short, so they are
    // refused.
    if (p.size() != floats_end(7) + 1 && p.size() != floats_end(8) + 1) return Reply::refused();
    // The flag byte pushes the duration to offset 29, off the float grid, so it is decoded by byte
    // offset and not with f32_at. Without a duration, -1.0 is passed on.
    const double duration = p.size() > floats_end(7) + 1 ? bytes_to_fp32(p.data() + floats_end(7) + 1) : -1.0;
    c.model.motion().joint_velocity(joints_at(p, 0), duration);
    return Reply::ok();
}

Reply vc_set_linev(CommandContext& c) {
    const auto& p = c.request.payload;
    // Same scheme with six floats: 25 bytes without a duration, 29 with one, which then starts at
    // byte 25.
    if (p.size() != floats_end(6) + 1 && p.size() != floats_end(7) + 1) return Reply::refused();
    const double duration = p.size() > floats_end(6) + 1 ? bytes_to_fp32(p.data() + floats_end(6) + 1) : -1.0;
    // pose_at serves here as a reader of six floats; the values are velocities, not a pose. The
    // byte at 24 is the flag passed beside them.
    c.model.motion().cartesian_velocity(pose_at(p, 0), p[floats_end(6)] == 1, duration);
    return Reply::ok();
}

}  // namespace

// Where a command has an optional tail the range covers its shortest and longest forms. Handlers
// whose range also admits lengths with no meaning, such as move_line and the velocity commands,
// refuse those themselves, so widening a range here means looking at the handler's own check too.
void register_motion_handlers(HandlerRegistry& registry) {
    using P = PayloadSize;
    registry.add({Reg::MOVE_LINE, "move_line", P::between(floats_end(9), floats_end(10) + 3), move_line});
    registry.add({Reg::MOVE_LINEB, "move_lineb", P::between(floats_end(10), floats_end(10) + 1), move_lineb});
    registry.add({Reg::MOVE_JOINT, "move_joint", P::between(floats_end(10), floats_end(10) + 1), move_joint});
    registry.add({Reg::MOVE_JOINTB, "move_jointb", P::between(floats_end(10), floats_end(10) + 1), move_joint});
    registry.add({Reg::MOVE_HOME, "move_gohome", P::between(floats_end(3), floats_end(3) + 1), move_home});
    registry.add({Reg::SLEEP_INSTT, "sleep_instruction", P::exactly(floats_end(1)), sleep_instruction});
    registry.add({Reg::MOVE_CIRCLE, "move_circle", P::between(floats_end(16), floats_end(16) + 3), move_circle});
    registry.add({Reg::MOVE_LINE_TOOL, "move_line_tool", P::between(floats_end(9), floats_end(9) + 1), move_line_tool});
    registry.add({Reg::MOVE_SERVOJ, "move_servoj", P::exactly(floats_end(10)), move_servoj});
    registry.add({Reg::MOVE_SERVO_CART, "move_servo_cartesian", P::exactly(floats_end(9)), move_servo_cart});
    registry.add(
        {Reg::VC_SET_JOINTV, "vc_set_jointv", P::between(floats_end(7) + 1, floats_end(8) + 1), vc_set_jointv});
    registry.add({Reg::VC_SET_CARTV, "vc_set_linev", P::between(floats_end(6) + 1, floats_end(7) + 1), vc_set_linev});
    registry.add(
        {Reg::MOVE_RELATIVE, "move_relative", P::between(floats_end(11) + 2, floats_end(11) + 3), move_relative});
    registry.add({Reg::MOVE_LINE_AA, "move_line_aa", P::between(floats_end(9) + 2, floats_end(9) + 3), move_line_aa});
    registry.add({Reg::MOVE_SERVO_CART_AA, "move_servo_cart_aa", P::exactly(floats_end(9) + 1), move_servo_cart_aa});
}

}  // namespace vekta::sim
