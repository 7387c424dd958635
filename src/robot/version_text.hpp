#pragma once
// The controller's version text carries the joint count, arm type, serial
// numbers and firmware version; older firmware only a version or a date.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vekta {

struct VersionInfo {
    std::array<int, 3> version{};  // major, minor, revision
    bool full = false;             // joint count, arm type and serial numbers present
    int axis = 0;
    int device_type = 0;
    std::string sn;
    std::string control_box_sn;  // surrounding white space removed
    bool old_protocol = false;   // only from the date rule
};

/// Parses a version text: the full form, then a bare version, then the date
/// rule (old protocol before 2019-02-01 gives 0.0.1, otherwise 0.1.0).
VersionInfo parse_version_text(std::string_view text);

/// Characters 2-5 of a control box serial number read as a number >= 1300.
bool control_box_is_1300(std::string_view control_box_sn);

/// Text before the first NUL (all of it when there is none).
std::string text_before_nul(std::string_view bytes);

/// A date "year-month-day" as (y, m, d), strictly validated; empty otherwise.
std::optional<std::array<int, 3>> parse_date(std::string_view text);
/// True when the first date is strictly later; false when either is unreadable.
bool compare_time(std::string_view a, std::string_view b);
/// True when the first version is strictly greater.
bool compare_version(const std::array<int, 3>& a, const std::array<int, 3>& b);

std::string trim(std::string_view s);

}  // namespace vekta
