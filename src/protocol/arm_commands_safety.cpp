// Reduced mode, limits and safety.

#include "arm_payload.hpp"

#include <algorithm>

namespace vekta {

using namespace arm;

// Fixed byte offsets: the on flag at 0, six 16-bit limits at 1 to 12, the two speeds at 13 and 17.
// The long layout adds fourteen floats at 21 to 76 and two flags at 77 and 78.
ReducedStates decode_reduced_states(ByteView payload, bool long_layout) {
    // Decoded from a zero-padded copy, so a short payload gives zeros.
    Bytes p(std::max<std::size_t>(payload.size(), VobusArmCommands::REDUCED_STATES_LONG), 0);
    std::copy(payload.begin(), payload.end(), p.begin());
    ReducedStates s;
    s.on = p[0];
    for (std::size_t i = 0; i < s.xyz_limits.size(); ++i) s.xyz_limits[i] = bytes_to_16s(&p[1 + 2 * i]);
    s.tcp_speed = bytes_to_fp32(&p[13]);
    s.joint_speed = bytes_to_fp32(&p[17]);
    // With the short layout these fields keep the defaults of ReducedStates, so they say nothing
    // about the controller.
    if (long_layout) {
        for (std::size_t i = 0; i < s.joint_ranges.size(); ++i) s.joint_ranges[i] = bytes_to_fp32(&p[21 + 4 * i]);
        s.fense_on = p[77];
        s.collis_reb = p[78];
    }
    return s;
}

int VobusArmCommands::set_reduced_linespeed(double speed) {
    return channel().set_nfp32(R::SET_REDUCED_TRSV, one(speed));
}
int VobusArmCommands::set_reduced_jointspeed(double speed) {
    return channel().set_nfp32(R::SET_REDUCED_P2PV, one(speed));
}
RawReply VobusArmCommands::get_reduced_mode() { return channel().get_nu8(R::GET_REDUCED_MODE, 1); }
int VobusArmCommands::set_reduced_mode(bool on) { return channel().set_nu8(R::SET_REDUCED_MODE, {flag(on)}); }

int VobusArmCommands::set_xyz_limits(std::span<const int> limits) {
    return channel().set_nint32(R::SET_LIMIT_XYZ, first(limits, 6, "limits"));
}

// Only a length equal to REDUCED_STATES_LONG turns on the long layout. The payload is decoded
// whatever the code is, and an empty one yields zeros that look like real settings, so callers
// must check the code first.
std::pair<int, ReducedStates> VobusArmCommands::get_reduced_states(int length) {
    const RawReply raw = channel().get_nu8(R::GET_REDUCED_STATE, length);
    return {raw.code, decode_reduced_states(raw.values, length == REDUCED_STATES_LONG)};
}

// Fourteen values are required, the same number that decode_reduced_states reads back.
int VobusArmCommands::set_reduced_jrange(Floats ranges) {
    return channel().set_nfp32(R::SET_REDUCED_JRANGE, first(ranges, 14, "ranges"));
}
int VobusArmCommands::set_fense_on(bool on) { return channel().set_nu8(R::SET_FENSE_ON, {flag(on)}); }
int VobusArmCommands::set_collis_reb(bool on) { return channel().set_nu8(R::SET_COLLIS_REB, {flag(on)}); }
RawReply VobusArmCommands::get_safe_level() { return channel().get_nu8(R::GET_SAFE_LEVEL, 1); }

}  // namespace vekta
