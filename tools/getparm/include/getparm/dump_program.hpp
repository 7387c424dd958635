#pragma once
// The parameter dump from start to end: ask for (or take) the controller's
// address, connect, clear errors, learn the serial number and the joint
// count, read every parameter register of every joint and write one CSV file
// per joint into getParm/<YYYYMM>/ of the working directory.

#include "getparm/dump_env.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace vekta::getparm {

struct DumpSettings {
    /// Taken from the command line; absent: asked for on the console.
    std::optional<std::string> address{};
    /// Wait for a line after the closing messages.
    bool wait_at_end = true;
};

/// Fixed pauses of the dump, in seconds.
inline constexpr double kPauseAfterConnect = 5.0;
inline constexpr double kPauseBeforeClear = 0.05;
inline constexpr double kPauseAfterClear = 0.5;

/// Exit status of the program: 0 done, 1 failed.
int run_dump(const DumpSettings& settings, DumpEnv& env);

/// "Progress: ----{:.2f}% ----" for group `group` of joint `joint` of `joints`.
std::string progress_line(int group, int joint, int joints);
/// The month folder's name: four digits of the year, two of the month (local time).
std::string month_folder(std::chrono::system_clock::time_point t);

}  // namespace vekta::getparm
