/*
 * Builds the path of a joint's parameter file from a serial number that may hold arbitrary
 * characters: unwanted ones become underscores, and the finished name is checked again before it
 * is joined to the folder.
 */
#include "getparm/safe_name.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace vekta::getparm {

namespace {
// Plain ASCII ranges, so the result does not depend on the locale as isalnum would.
bool safe_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}
}  // namespace

// Replaces one for one, so "AB/1 2" becomes "AB_1_2"; the length stays the same.
std::string safe_serial(std::string_view sn) {
    std::string out(sn);
    for (char& c : out)
        if (!safe_char(static_cast<unsigned char>(c))) c = '_';
    return out;
}

bool has_serial(const std::optional<std::string>& sn) { return sn.has_value() && !sn->empty(); }

std::string param_file_name(std::string_view sn, int joint) {
    return fmt::format("Param_{}_J{}.csv", safe_serial(sn), joint);
}

std::filesystem::path param_file_path(const std::filesystem::path& folder, std::string_view sn, int joint) {
    const std::filesystem::path name = param_file_name(sn, joint);
    // Belt and braces: whatever the serial number held, the name is one plain component.
    if (name.has_parent_path() || name.filename() != name || name == "." || name == "..")
        throw std::runtime_error(fmt::format("unsafe file name {}", name.string()));
    return folder / name;
}

}  // namespace vekta::getparm
