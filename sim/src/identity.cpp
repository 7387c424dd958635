/*
 * Builds the two identity replies of the simulated controller, version text and serial numbers,
 * and checks an identity for values that would not survive them. Both payloads go through one
 * helper that forces them to the fixed reply size. That helper cuts long text silently, so
 * identity_problems is where an oversized identity becomes visible, and it belongs before the
 * payloads are used.
 */
#include "vekta_sim/identity.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace vekta::sim {

namespace {

constexpr std::array kAxisCounts = {5, 6, 7};

// The resize works both ways: short text gains trailing zeros, long text loses its end.
Bytes padded(std::string_view text) {
    Bytes out(text.begin(), text.end());
    out.resize(kIdentityReplySize, 0);
    return out;
}

// A serial travels between commas and NULs and is read back as a run of
// non-blank characters, so blanks, commas and NULs would split it.
bool serial_is_clean(std::string_view sn) {
    // An empty serial is rejected separately because none_of is true for an empty range. The
    // lambda takes unsigned char because the cctype functions are undefined for negative values.
    return !sn.empty() && std::none_of(sn.begin(), sn.end(), [](unsigned char c) {
        return std::isspace(c) || c == ',' || c == '\0' || !std::isprint(c);
    });
}

}  // namespace

std::string version_text(const Identity& id) {
    // An explicit text replaces the whole line, so the other fields no longer show in it.
    // Otherwise axis 6, type 8, serials A1 and B2 and firmware 1.12.3 give "6,8,A1,B2,v1.12.3".
    if (id.version_text) return *id.version_text;
    return fmt::format("{},{},{},{},v{}.{}.{}", id.axis, id.arm_type, id.robot_sn, id.control_box_sn, id.firmware.major,
                       id.firmware.minor, id.firmware.revision);
}

Bytes version_payload(const Identity& id) { return padded(version_text(id)); }

Bytes serial_payload(const Identity& id) {
    std::string text = id.robot_sn;
    text.push_back('\0');
    text += id.control_box_sn;
    return padded(text);
}

// Collects every problem instead of stopping at the first; an empty list means none was found.
std::vector<std::string> identity_problems(const Identity& id) {
    std::vector<std::string> problems;
    if (std::find(kAxisCounts.begin(), kAxisCounts.end(), id.axis) == kAxisCounts.end())
        problems.push_back(fmt::format("joint count {} is not 5, 6 or 7", id.axis));
    if (id.arm_type < 0 || id.arm_type > 255)
        problems.push_back(fmt::format("arm type {} is out of range", id.arm_type));
    if (!serial_is_clean(id.robot_sn))
        problems.push_back("robot serial number must be non-empty printable text without blanks or commas");
    if (!serial_is_clean(id.control_box_sn))
        problems.push_back("control-box serial number must be non-empty printable text without blanks or commas");
    // The 2 counts the NUL between the serials and one after the second, so 38 characters in total
    // just fit into 40 bytes.
    if (id.robot_sn.size() + id.control_box_sn.size() + 2 > kIdentityReplySize)
        problems.push_back("both serial numbers with their NULs must fit in 40 bytes");
    const auto& fw = id.firmware;
    // The client's greedy pattern keeps only the last digit of the major number.
    if (fw.major < 0 || fw.major > 9)
        problems.push_back(fmt::format("firmware major {} is not a single digit", fw.major));
    if (fw.minor < 0 || fw.revision < 0) problems.push_back("firmware minor and revision must not be negative");
    if (id.version_text && id.version_text->find('\0') != std::string::npos)
        problems.push_back("version text must not contain NUL");
    // No terminator is counted here: text that fills the reply exactly is accepted and then has no
    // zero after it.
    if (version_text(id).size() > kIdentityReplySize)
        problems.push_back(fmt::format("version text \"{}\" is longer than 40 bytes", version_text(id)));
    return problems;
}

}  // namespace vekta::sim
