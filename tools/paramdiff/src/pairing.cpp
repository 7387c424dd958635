/*
 * Decides which dump files are compared with each other, going by file names alone and never
 * opening a file. pair_dumps checks the two paths, then either pairs two files directly or passes
 * two folders to pair_folders. There both listings are reduced to keys of serial number and joint,
 * and old files look up their partner among the new ones. Files left over on either side are
 * reported in the Pairing, not dropped.
 */
#include "paramdiff/pairing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

namespace vekta::paramdiff {

namespace fs = std::filesystem;

namespace {

struct Listed {
    DumpName name;
    fs::path path;
};

// Looks at regular files directly in the folder and skips names that do not parse. The result is
// never empty, because a folder without dump files throws.
std::vector<Listed> list_dumps(const fs::path& folder) {
    std::vector<Listed> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        if (auto name = parse_dump_name(e.path().filename().string())) out.push_back({*name, e.path()});
    }
    if (out.empty())
        throw PairingError(fmt::format("{}: no dump files (Param_<serial>_J<joint>.csv)", folder.string()));
    // Directory order is unspecified, so sorting is what makes pairs and leftovers come out in a
    // stable order. Joints compare as numbers, which puts J2 before J10.
    std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) {
        return std::tie(a.name.serial, a.name.joint) < std::tie(b.name.serial, b.name.joint);
    });
    return out;
}

std::set<std::string> serials(const std::vector<Listed>& files) {
    std::set<std::string> out;
    for (const auto& f : files) out.insert(f.name.serial);
    return out;
}

Pairing pair_folders(const fs::path& old_dir, const fs::path& new_dir) {
    const auto olds = list_dumps(old_dir);
    const auto news = list_dumps(new_dir);
    // One arm on each side (before and after service, or two arms): pair by
    // joint whatever the serial numbers. Otherwise only files of the same arm pair up.
    const bool by_joint = serials(olds).size() == 1 && serials(news).size() == 1;
    // With one arm on each side the serial number is blanked in the key, so J3 of one arm meets J3
    // of another. If either folder holds two arms, the serial number stays in and must match as
    // well.
    auto key = [by_joint](const DumpName& n) { return std::make_pair(by_joint ? std::string() : n.serial, n.joint); };
    std::map<std::pair<std::string, int>, fs::path> new_by_key;
    for (const auto& f : news) new_by_key.emplace(key(f.name), f.path);

    Pairing p;
    p.folders = true;
    for (const auto& f : olds) {
        const auto it = new_by_key.find(key(f.name));
        if (it == new_by_key.end()) {
            p.only_old.push_back(f.path);
            continue;
        }
        p.pairs.push_back(
            {f.path, it->second,
             by_joint ? fmt::format("J{}", f.name.joint) : fmt::format("{} J{}", f.name.serial, f.name.joint)});
        // Taking out each matched key leaves only the keys without an old partner, and the loop
        // below relies on that to find the new files left over.
        new_by_key.erase(it);
    }
    for (const auto& f : news)
        if (new_by_key.contains(key(f.name))) p.only_new.push_back(f.path);
    return p;
}

}  // namespace

std::optional<DumpName> parse_dump_name(const std::string& file_name) {
    // The serial part is greedy, so the last "_J" before the digits counts: "Param_A_J2_J3.csv"
    // gives serial "A_J2" and joint 3.
    static const std::regex re(R"(^Param_(.+)_J([0-9]{1,2})\.csv$)");
    std::smatch m;
    if (!std::regex_match(file_name, m, re)) return std::nullopt;
    return DumpName{m[1].str(), std::stoi(m[2].str())};
}

Pairing pair_dumps(const fs::path& old_path, const fs::path& new_path) {
    for (const auto& p : {old_path, new_path})
        if (!fs::exists(p)) throw PairingError(fmt::format("{}: no such file or folder", p.string()));
    // Both paths are known to exist by now, so false here means something other than a folder, not
    // a missing path.
    const bool old_dir = fs::is_directory(old_path), new_dir = fs::is_directory(new_path);
    if (old_dir != new_dir)
        throw PairingError(fmt::format("compares two files or two folders, not a file and a folder ({} and {})",
                                       old_path.string(), new_path.string()));
    if (old_dir) return pair_folders(old_path, new_path);

    const auto a = parse_dump_name(old_path.filename().string());
    const auto b = parse_dump_name(new_path.filename().string());
    // Joints are compared only when both names tell one. Otherwise the files are paired as given,
    // titled by the name that does parse, or with an empty title if neither does.
    if (a && b && a->joint != b->joint)
        throw PairingError(fmt::format("{} and {} are files of different joints (J{} and J{})",
                                       old_path.filename().string(), new_path.filename().string(), a->joint, b->joint));
    Pairing p;
    p.pairs.push_back({old_path, new_path, a ? fmt::format("J{}", a->joint) : (b ? fmt::format("J{}", b->joint) : "")});
    return p;
}

}  // namespace vekta::paramdiff
