// Shared machinery of the arm command catalogue: the channel behind it and
// the only-check rule of the motion commands.

#include "arm_payload.hpp"

namespace vekta {

// VobusCmd is the only class deriving from VobusArmCommands.
VobusCmd& VobusArmCommands::channel() { return static_cast<VobusCmd&>(*this); }

RawReply VobusArmCommands::motion(std::uint8_t reg, const std::vector<double>& values, Bytes extra,
                                  int only_check_type) {
    if (only_check_type <= 0) return channel().set_nfp32_with_bytes(reg, values, extra);
    const Bytes check = arm::bytes_of({only_check_type});
    extra.insert(extra.end(), check.begin(), check.end());
    return channel().set_nfp32_with_bytes(reg, values, extra, ONLY_CHECK_REPLY_BYTES, ONLY_CHECK_TIMEOUT);
}

RawReply VobusArmCommands::motion_common(std::uint8_t reg, const std::vector<double>& values, Bytes options) {
    return channel().set_nfp32_with_bytes(reg, values, options, ONLY_CHECK_REPLY_BYTES, ONLY_CHECK_TIMEOUT);
}

}  // namespace vekta
