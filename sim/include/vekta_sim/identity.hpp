#pragma once
// Who the simulated controller says it is: joint count, arm type, serial
// numbers and firmware version, and the 40-byte answers that carry them.

#include "vekta/utils/bytes.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vekta::sim {

struct FirmwareVersion {
    int major = 2;
    int minor = 4;
    int revision = 0;
};

struct Identity {
    int axis = 6;  ///< joint count: 5, 6 or 7
    int arm_type = 6;
    std::string robot_sn = "VK6A24010001";
    /// Characters 2-5 of "1300" or more mark the newer control-box generation.
    std::string control_box_sn = "CB1300240001";
    FirmwareVersion firmware{};
    /// Sent verbatim instead of the composed text (at most 40 bytes), e.g. to
    /// play an old controller whose text is only a date.
    std::optional<std::string> version_text{};
};

/// Size of the get_version and get_robot_sn answers.
inline constexpr std::size_t kIdentityReplySize = 40;

/// "{axis},{arm_type},{robot_sn},{control_box_sn},v{major}.{minor}.{revision}"
/// or the override. The client reads it with a greedy pattern, which is why
/// identity_problems() insists on a one-digit major and serials without
/// blanks or commas.
std::string version_text(const Identity& id);

/// The version text, NUL padded to 40 bytes (no NUL when it fills all 40).
Bytes version_payload(const Identity& id);

/// Robot serial, NUL, control-box serial, NUL, then NUL padding to 40 bytes.
Bytes serial_payload(const Identity& id);

/// Why this identity cannot be presented faithfully; empty when it can.
std::vector<std::string> identity_problems(const Identity& id);

}  // namespace vekta::sim
