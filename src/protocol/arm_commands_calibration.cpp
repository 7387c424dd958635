// Identification and calibration.

#include "arm_payload.hpp"

namespace vekta {

using namespace arm;

// The request is the type byte, optionally followed by the mass as a four-byte float; n is the
// number of floats expected back.
ReplyList<float> VobusArmCommands::iden_load(int type, int n, double timeout, double estimated_mass) {
    Bytes request = bytes_of({type});
    // A mass of zero or less is left out altogether, so the request is then one byte long instead
    // of five.
    if (estimated_mass > 0) {
        const Bytes mass = fp32_to_bytes(static_cast<float>(estimated_mass));
        request.insert(request.end(), mass.begin(), mass.end());
    }
    return channel().get_nfp32_with_datas(R::IDEN_LOAD, request, n, timeout);
}

ReplyList<float> VobusArmCommands::iden_tcp_load(double estimated_mass) {
    return iden_load(1, 4, IDEN_TCP_LOAD_TIMEOUT, estimated_mass);
}

// Sends exactly ROBOT_SN_LENGTH characters: a longer serial is cut, a shorter one throws before
// the channel is used. The cut text already has its full length, so the pad width can be 0.
ReplyList<float> VobusArmCommands::iden_joint_friction(std::string_view robot_sn, double timeout) {
    if (robot_sn.size() < ROBOT_SN_LENGTH)
        throw std::invalid_argument(fmt::format("robot_sn needs {} characters", ROBOT_SN_LENGTH));
    return channel().get_nfp32_with_datas(R::IDEN_FRIC, text_bytes(robot_sn.substr(0, ROBOT_SN_LENGTH), 0), 1, timeout);
}

// Flattens the first four points of six values into 24 floats; further points are ignored, and too
// few throw.
ReplyList<float> VobusArmCommands::cali_tcp_pose(std::span<const std::vector<double>> four_points) {
    return channel().swop_nfp32(R::CALI_TCP_POSE, points(four_points, 4, 6, "four_points"), 3);
}

ReplyList<float> VobusArmCommands::cali_tcp_orient(Floats rpy_be, Floats rpy_bt) {
    return channel().swop_nfp32(R::CALI_TCP_ORIENT, floats(first(rpy_be, 3, "rpy_be"), first(rpy_bt, 3, "rpy_bt")), 3);
}

// The 12 reply bytes hold three floats. A shorter reply gives three zeros beside its code, so
// check the code before using the angles.
ReplyList<float> VobusArmCommands::cali_user_orient(std::span<const std::vector<double>> three_points, int mode,
                                                    int trust_ind) {
    return floats_from(channel().set_nfp32_with_bytes(R::CALI_WRLD_ORIENT, points(three_points, 3, 6, "three_points"),
                                                      bytes_of({mode, trust_ind}), 12),
                       3);
}

ReplyList<float> VobusArmCommands::cali_user_pos(Floats rpy_ub, Floats origin) {
    return channel().swop_nfp32(R::CALI_WRLD_POSE, floats(first(rpy_ub, 3, "rpy_ub"), first(origin, 3, "origin")), 3);
}

}  // namespace vekta
