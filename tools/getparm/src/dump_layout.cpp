/*
 * Holds the register plan of the dump and the labels of its rows. The skip ranges are expanded at
 * compile time into a sorted address list, which is_skipped searches and dump_registers subtracts
 * from the group walk. The static assertions tie the table to the published counts, so a changed
 * range that alters a total fails to compile.
 */
#include "getparm/dump_layout.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vekta::getparm {

namespace {

// The skip list as the service documentation gives it: per group, ranges of
// indexes (first, last inclusive).
struct SkipRange {
    int group;
    int first;
    int last;
};
// Keep the ranges ascending and free of overlaps: the expanded list inherits this order, and the
// binary search depends on it.
constexpr std::array kSkipRanges = {
    SkipRange{1, 10, 15},  SkipRange{2, 6, 7},    SkipRange{2, 10, 15},  SkipRange{2, 19, 21},  SkipRange{2, 25, 27},
    SkipRange{2, 31, 35},  SkipRange{2, 41, 60},  SkipRange{3, 5, 5},    SkipRange{3, 7, 7},    SkipRange{3, 11, 11},
    SkipRange{4, 4, 4},    SkipRange{4, 6, 15},   SkipRange{5, 5, 5},    SkipRange{5, 10, 15},  SkipRange{5, 19, 31},
    SkipRange{6, 3, 3},    SkipRange{6, 5, 5},    SkipRange{6, 10, 15},  SkipRange{7, 1, 1},    SkipRange{7, 4, 5},
    SkipRange{7, 8, 15},   SkipRange{8, 22, 22},  SkipRange{8, 26, 26},  SkipRange{8, 33, 47},  SkipRange{9, 3, 3},
    SkipRange{9, 7, 10},   SkipRange{10, 13, 15}, SkipRange{10, 22, 30}, SkipRange{11, 8, 9},   SkipRange{11, 15, 15},
    SkipRange{11, 18, 31}, SkipRange{11, 48, 63}, SkipRange{12, 0, 15},  SkipRange{12, 32, 63},
};

constexpr std::array<std::uint16_t, kSkippedCount> build_skip_list() {
    std::array<std::uint16_t, kSkippedCount> out{};
    std::size_t n = 0;
    // The range {2, 6, 7} becomes 2 * 256 + 6 = 518 and 519.
    for (const auto& r : kSkipRanges)
        for (int k = r.first; k <= r.last; ++k) out[n++] = static_cast<std::uint16_t>(r.group * 256 + k);
    return out;
}
constexpr auto kSkipList = build_skip_list();

constexpr int skipped_total() {
    int n = 0;
    for (const auto& r : kSkipRanges) n += r.last - r.first + 1;
    return n;
}
constexpr int walked_total() {
    int n = 0;
    for (int g : kFunGroupNum) n += g;
    return n;
}
static_assert(skipped_total() == kSkippedCount);
// The groups add up to 496 indexes; less the 213 skipped, 283 remain.
static_assert(walked_total() - kSkippedCount == kRegistersPerJoint);
static_assert(std::is_sorted(kSkipList.begin(), kSkipList.end()));

}  // namespace

const std::array<std::uint16_t, kSkippedCount>& skip_list() { return kSkipList; }

bool is_skipped(int address) {
    // The cast wraps, so 65802 would be looked up as 266 and found; the range test after it turns
    // such addresses away.
    return std::binary_search(kSkipList.begin(), kSkipList.end(), static_cast<std::uint16_t>(address)) &&
           address >= 0 && address <= 0xFFFF;
}

const std::vector<RegisterSlot>& dump_registers() {
    // Built once on first use, which the language makes safe when several arm threads arrive
    // together. The slots come out grouped and ascending, and read_joint relies on that.
    static const std::vector<RegisterSlot> slots = [] {
        std::vector<RegisterSlot> out;
        for (int t = 0; t < kGroupCount; ++t)
            for (int k = 0; k < kFunGroupNum[std::size_t(t)]; ++k)
                if (!is_skipped(t * 256 + k)) out.push_back({t, k});
        return out;
    }();
    return slots;
}

// Group 10, index 12 gives "FA12__H0C V:", with the index once in decimal and once in hex.
std::string read_label(int group, int index) { return fmt::format("F{:X}{:0>2d}__H{:0>2X} V:", group, index, index); }
std::string error_label(int group, int index) { return fmt::format("F{:X}{:0>2d}__H{:0>2X} E: ", group, index, index); }
std::string failed_label(int group, int index) { return fmt::format("F{:X}{:0>2d}", group, index); }

}  // namespace vekta::getparm
