#pragma once
// Which files to compare. Two files are compared as given (they must be of
// the same joint when their names tell the joint). Two month folders are
// paired file by file: by joint when each folder holds one arm, else by
// serial number and joint; files without a partner are listed.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vekta::paramdiff {

/// "Param_<serial>_J<joint>.csv", taken apart.
struct DumpName {
    std::string serial;
    int joint = 0;
    bool operator==(const DumpName&) const = default;
};
std::optional<DumpName> parse_dump_name(const std::string& file_name);

struct FilePair {
    std::filesystem::path old_file;
    std::filesystem::path new_file;
    /// "J3" or "VK6A24010001 J3"
    std::string title;
};

struct Pairing {
    std::vector<FilePair> pairs;
    std::vector<std::filesystem::path> only_old;
    std::vector<std::filesystem::path> only_new;
    /// Paired from two folders (else two files given as they are).
    bool folders = false;
};

/// Arguments that cannot be compared (missing paths, a file and a folder,
/// files of different joints, folders without dump files).
class PairingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Pairing pair_dumps(const std::filesystem::path& old_path, const std::filesystem::path& new_path);

}  // namespace vekta::paramdiff
