// Pose and joint queries, kinematics, limit checks and pose offsets, all
// answered from the motion model's toy chain; and the payload, simulation
// robot and motion switches.

#include "handlers/families.hpp"
#include "handlers/motion_payload.hpp"
#include "handlers/payload.hpp"

#include "registers.hpp"

namespace vekta::sim {

namespace {

namespace Reg = reg;

constexpr int kMaxJointGroups = 3;  // positions, velocities, efforts

Reply get_tcp_pose(CommandContext& c) { return Reply::ok(f32_bytes(c.model.motion().pose())); }

Reply get_tcp_pose_aa(CommandContext& c) { return Reply::ok(f32_bytes(c.model.motion().pose_aa())); }

// Without a payload: the seven joint angles. With a count byte: that many
// groups of seven (positions, velocities, efforts; efforts are not modelled).
Reply get_joint_pos(CommandContext& c) {
    const auto& p = c.request.payload;
    const int groups = p.empty() ? 1 : p[0];
    if (groups < 1 || groups > kMaxJointGroups) return Reply::refused();
    Bytes out = f32_bytes(c.model.motion().joints());
    if (groups >= 2) {
        const Bytes speeds = f32_bytes(c.model.motion().joint_speeds());
        out.insert(out.end(), speeds.begin(), speeds.end());
    }
    if (groups >= 3) out.resize(out.size() + 7 * 4, 0);
    return Reply::ok(std::move(out));
}

Reply get_ik(CommandContext& c) {
    const auto& motion = c.model.motion();
    const auto q = motion.kinematics().inverse(pose_at(c.request.payload, 0), motion.joints());
    if (!q) return Reply::refused();  // out of reach
    return Reply::ok(f32_bytes(*q));
}

Reply get_fk(CommandContext& c) {
    return Reply::ok(f32_bytes(c.model.motion().kinematics().forward(joints_at(c.request.payload, 0))));
}

// 1 when the joints are beyond the arm's ranges.
Reply is_joint_limit(CommandContext& c) {
    const bool beyond = !c.model.motion().kinematics().within_limits(joints_at(c.request.payload, 0));
    return Reply::ok({static_cast<std::uint8_t>(beyond ? 1 : 0)});
}

// 1 when the pose is out of reach or needs joints beyond their ranges.
Reply is_tcp_limit(CommandContext& c) {
    const auto& motion = c.model.motion();
    const auto q = motion.kinematics().inverse(pose_at(c.request.payload, 0), motion.joints());
    const bool beyond = !q || !motion.kinematics().within_limits(*q);
    return Reply::ok({static_cast<std::uint8_t>(beyond ? 1 : 0)});
}

Reply cal_pose_offset(CommandContext& c) {
    const auto& p = c.request.payload;
    const std::uint8_t in = p[48], out = p[49];
    if (in > 1 || out > 1) return Reply::refused();
    return Reply::ok(f32_bytes(pose_offset(pose_at(p, 0), pose_at(p, 6), OrientForm{in}, OrientForm{out})));
}

Reply set_load_param(CommandContext& c) {
    const auto v = f32s_at<4>(c.request.payload, 0);
    c.model.motion().set_tcp_load(static_cast<float>(v[0]),
                                  {static_cast<float>(v[1]), static_cast<float>(v[2]), static_cast<float>(v[3])});
    return Reply::ok();
}

Reply set_simulation_robot(CommandContext& c) {
    const auto on = c.request.payload[0];
    if (!is_flag(on)) return Reply::refused();
    c.model.motion().set_simulation_robot(on == 1);
    return Reply::ok();
}

// Accepted switches without an effect on the model.
Reply flag_switch(CommandContext& c) { return is_flag(c.request.payload[0]) ? Reply::ok() : Reply::refused(); }

}  // namespace

void register_kinematics_handlers(HandlerRegistry& registry) {
    using P = PayloadSize;
    registry.add({Reg::GET_TCP_POSE, "get_tcp_pose", P::exactly(0), get_tcp_pose});
    registry.add({Reg::GET_JOINT_POS, "get_joint_pos", P::between(0, 1), get_joint_pos});
    registry.add({Reg::GET_IK, "get_ik", P::exactly(6 * 4), get_ik});
    registry.add({Reg::GET_FK, "get_fk", P::exactly(7 * 4), get_fk});
    registry.add({Reg::IS_JOINT_LIMIT, "is_joint_limit", P::exactly(7 * 4), is_joint_limit});
    registry.add({Reg::IS_TCP_LIMIT, "is_tcp_limit", P::exactly(6 * 4), is_tcp_limit});
    registry.add({Reg::CAL_POSE_OFFSET, "get_pose_offset", P::exactly(12 * 4 + 2), cal_pose_offset});
    registry.add({Reg::GET_TCP_POSE_AA, "get_position_aa", P::exactly(0), get_tcp_pose_aa});
    registry.add({Reg::SET_LOAD_PARAM, "set_tcp_load", P::exactly(4 * 4), set_load_param});
    registry.add({Reg::SET_SIMULATION_ROBOT, "set_simulation_robot", P::exactly(1), set_simulation_robot});
    registry.add({Reg::ALLOW_APPROX_MOTION, "set_allow_approx_motion", P::exactly(1), flag_switch});
    registry.add({Reg::SET_CARTV_CONTINUE, "set_cartesian_velo_continuous", P::exactly(1), flag_switch});
}

}  // namespace vekta::sim
