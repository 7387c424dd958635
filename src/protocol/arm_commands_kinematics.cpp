// Queries and kinematics.

#include "arm_payload.hpp"

namespace vekta {

using namespace arm;

RawReply VobusArmCommands::get_report_tau_or_i() { return channel().get_nu8(R::GET_REPORT_TAU_OR_I, 1); }

// The four reply bytes are one float; a shorter reply comes back as 0.0 together with its code.
ReplyList<float> VobusArmCommands::get_tcp_rotation_radius(int value) {
    return floats_from(channel().getset_nu8(R::GET_TCP_ROTATION_RADIUS, bytes_of({value}), 4), 1);
}

ReplyList<float> VobusArmCommands::get_tcp_pose() { return channel().get_nfp32(R::GET_TCP_POSE, 6); }
ReplyList<float> VobusArmCommands::get_joint_pos() { return channel().get_nfp32(R::GET_JOINT_POS, 7); }

// Uses the register of get_joint_pos, but adds a count byte and expects seven floats per unit of
// num: num = 3 asks for 21 floats.
ReplyList<float> VobusArmCommands::get_joint_states(int num) {
    return channel().get_nfp32_with_datas(R::GET_JOINT_POS, bytes_of({num}), 7 * num);
}

// Takes six pose values and gives seven joint values; get_fk goes the other way, seven in and six
// out. Both throw on a shorter list.
ReplyList<float> VobusArmCommands::get_ik(Floats pose) {
    return channel().swop_nfp32(R::GET_IK, first(pose, 6, "pose"), 7);
}
ReplyList<float> VobusArmCommands::get_fk(Floats joints) {
    return channel().swop_nfp32(R::GET_FK, first(joints, 7, "joints"), 6);
}
RawReply VobusArmCommands::is_joint_limit(Floats joints) {
    return channel().is_nfp32(R::IS_JOINT_LIMIT, first(joints, 7, "joints"));
}
RawReply VobusArmCommands::is_tcp_limit(Floats pose) {
    return channel().is_nfp32(R::IS_TCP_LIMIT, first(pose, 6, "pose"));
}
ReplyList<float> VobusArmCommands::get_joint_tau() { return channel().get_nfp32(R::GET_JOINT_TAU, 7); }

ReplyList<float> VobusArmCommands::get_pose_offset(Floats pose1, Floats pose2, int orient_type_in,
                                                   int orient_type_out) {
    // Like the other float queries, a failed write pads with 8 per reply byte.
    const RawReply raw =
        channel().set_nfp32_with_bytes(R::CAL_POSE_OFFSET, floats(first(pose1, 6, "pose1"), first(pose2, 6, "pose2")),
                                       bytes_of({orient_type_in, orient_type_out}), 24, channel().timeouts().get);
    // This case returns 24 values, one per reply byte, where a decoded reply has six. Both
    // conditions must hold: a short reply with another code goes on to floats_from, which gives
    // six zeros. Callers should therefore test the code before reading the list by position.
    if (raw.code == VCONF::VobusState::ERR_NOTTCP && raw.values.empty())
        return {raw.code, std::vector<float>(24, static_cast<float>(VCONF::VobusState::ERR_NOTTCP))};
    return floats_from(raw, 6);
}

ReplyList<float> VobusArmCommands::get_position_aa() { return channel().get_nfp32(R::GET_TCP_POSE_AA, 6); }

// The velocity leads the seven joint values, so eight floats go out and one comes back.
ReplyList<float> VobusArmCommands::get_max_joint_velocity(double eveloc, Floats joints) {
    return channel().swop_nfp32(R::GET_MAX_JOINT_VELOCITY, floats(eveloc, first(joints, 7, "joints")), 1);
}

RawReply VobusArmCommands::get_hd_types() { return channel().get_nu8(R::GET_HD_TYPES, 2); }
RawReply VobusArmCommands::get_power_board_version() { return channel().get_nu8(R::GET_PWR_VERSION, 3); }

}  // namespace vekta
