#pragma once
// File names of the dump. The robot serial number comes from the network
// and becomes part of a file name, so it is reduced to characters that
// cannot change where the file goes: ASCII letters, digits, '-', '_' and
// '.'; every other byte (path separators, control characters, blanks,
// non-ASCII bytes) becomes '_'. Since the name always starts with "Param_",
// it is one plain component of the month folder: never "..", never a path.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vekta::getparm {

/// The serial number as it may appear in a file name.
std::string safe_serial(std::string_view sn);
/// True when a serial number is usable at all (present and not empty).
bool has_serial(const std::optional<std::string>& sn);
/// "Param_" + safe serial + "_J" + joint + ".csv".
std::string param_file_name(std::string_view sn, int joint);
/// The joint's file inside `folder`; throws std::runtime_error if the name
/// would not stay a plain file of that folder.
std::filesystem::path param_file_path(const std::filesystem::path& folder, std::string_view sn, int joint);

}  // namespace vekta::getparm
