#pragma once
// Which servo registers the parameter dump reads, and how it labels them.
// A register address is function group * 256 + index; thirteen groups are
// walked, each up to its own index count, and a fixed list of addresses is
// never read.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vekta::getparm {

inline constexpr int kGroupCount = 13;
/// Indexes walked per function group 0-12.
inline constexpr std::array<int, kGroupCount> kFunGroupNum = {80, 16, 64, 16, 16, 32, 16, 16, 48, 32, 32, 64, 64};
/// Registers read per joint once the skip list is taken out.
inline constexpr int kRegistersPerJoint = 283;
inline constexpr int kSkippedCount = 213;

struct RegisterSlot {
    int group = 0;
    int index = 0;
    constexpr int address() const { return group * 256 + index; }
    bool operator==(const RegisterSlot&) const = default;
};

/// The skip list, ascending (266, 267, ... 3135).
const std::array<std::uint16_t, kSkippedCount>& skip_list();
bool is_skipped(int address);
/// Every register the dump reads for one joint, in reading order.
const std::vector<RegisterSlot>& dump_registers();

/// "F{group:X}{index:02d}__H{index:02X} V:" (a normal read, or a reserved register).
std::string read_label(int group, int index);
/// "F{group:X}{index:02d}__H{index:02X} E: " (an error-path read).
std::string error_label(int group, int index);
/// "F{group:X}{index:02d}" (a read that failed).
std::string failed_label(int group, int index);

}  // namespace vekta::getparm
