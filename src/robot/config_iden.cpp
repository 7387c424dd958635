// Load and friction identification. Both hold the command channel until
// the controller answers, which takes minutes; a disconnect closes the port
// and ends the wait at once.

#include "api_line.hpp"
#include "config_args.hpp"
#include "long_transaction.hpp"

#include "vekta/robot/config.hpp"

#include <algorithm>
#include <cctype>

namespace vekta {

namespace {

constexpr double kDefaultEstimatedMass = 0.5;  // kg, firmware 1.9.100 on

/// The axis letter in second place of a serial number.
char axis_letter(int axis) {
    // The zero character for any other axis count equals no letter, so the serial number check
    // below then refuses the number.
    switch (axis) {
        case 5:
            return 'F';
        case 6:
            return 'I';
        case 7:
            return 'S';
        default:
            return '\0';
    }
}

// The cast matters: toupper is undefined for a negative char, which bytes above 127 can be.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

std::pair<int, std::vector<double>> Config::iden_tcp_load(double estimated_mass) {
    config_args::require_finite("iden_tcp_load", "estimated_mass", estimated_mass);
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    // With firmware 1.9.100 or later, 0 or -1 is sent as 0.5; older firmware gets the number as
    // given.
    if (version_is_ge(1, 9, 100) && estimated_mass <= 0) estimated_mass = kDefaultEstimatedMass;
    const auto ret = long_transaction([&](VobusCmd& cmd) { return cmd.iden_tcp_load(estimated_mass); });
    const int code = check_code(ret.code);
    VEKTA_API_LINE(code, "API -> iden_tcp_load -> code={}", code);
    // The result has four places whatever the reply held; missing ones stay 0, so check the code
    // before using them.
    std::vector<double> out(4, 0.0);
    for (std::size_t i = 0; i < 4 && i < ret.values.size(); ++i) out[i] = ret.values[i];
    return {code, out};
}

std::pair<int, int> Config::iden_joint_friction(std::optional<std::string> sn) {
    if (auto refused = vekta_is_connected()) return {*refused, -1};
    if (!sn) {
        const auto [code, robot_sn] = get_robot_sn();
        if (code != 0 || !robot_sn) {
            VLOG_ERROR("iden_joint_friction -> get_robot_sn failed, code={}", code);
            return {APIState::API_EXCEPTION, -1};
        }
        sn = robot_sn;
    }
    // The length test must come first, because the check below reads characters 0 and 1.
    if (sn->size() != VobusArmCommands::ROBOT_SN_LENGTH) {
        VLOG_ERROR("iden_joint_friction, sn is not correct, sn={}", *sn);
        return {APIState::API_EXCEPTION, -1};
    }
    // Upper-cased in place, so lower-case input is accepted and the controller receives capitals.
    std::transform(sn->begin(), sn->end(), sn->begin(), upper);
    const char family = upper(is_slen6() ? options().sn_family_slen6 : options().sn_family);
    // A six-axis arm, for example, needs the configured family letter followed by I.
    if ((*sn)[0] != family || (*sn)[1] != axis_letter(axis())) {
        VLOG_ERROR("iden_joint_friction, sn is not correct, axis={}, type={}, sn={}", axis(), device_type(), *sn);
        return {APIState::API_EXCEPTION, -1};
    }
    const auto ret = long_transaction([&](VobusCmd& cmd) { return cmd.iden_joint_friction(*sn); });
    const int code = check_code(ret.code);
    VEKTA_API_LINE(code, "API -> iden_joint_friction -> code={}", code);
    // -1 stands for no result, whether the call failed or the reply was empty.
    const int result = (code == 0 && !ret.values.empty()) ? static_cast<int>(ret.values[0]) : -1;
    return {code, result};
}

}  // namespace vekta
