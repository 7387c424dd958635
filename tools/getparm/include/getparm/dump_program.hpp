#pragma once
// The parameter dump from start to end: ask for (or take) the controller's
// address, connect, clear errors, learn the serial number and the joint
// count, read every parameter register of every joint and write one CSV file
// per joint into getParm/<YYYYMM>/ of the working directory.

#include "getparm/dump_env.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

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

/// Exit status of the program.
inline constexpr int kExitComplete = 0;    ///< every register of every joint was read
inline constexpr int kExitFailed = 1;      ///< no connection, no serial number, or a file not written
inline constexpr int kExitUsage = 2;       ///< bad command line
inline constexpr int kExitIncomplete = 3;  ///< every file written, but some reads failed ("-None-" rows)

/// How one arm's dump ended.
struct DumpOutcome {
    int status = kExitFailed;
    std::string serial{};
    /// Joints whose files were written.
    int files = 0;
    /// Registers without a value ("-None-" rows, and reads whose classification failed).
    int failed_reads = 0;
    /// Joints with at least one failed read.
    std::vector<int> incomplete_joints{};
    /// Why the dump failed (status kExitFailed), as printed on the error stream.
    std::string problem{};
};

/// Runs the whole dump; the exit status of the program.
int run_dump(const DumpSettings& settings, DumpEnv& env);
/// The same, with the details of how it ended.
DumpOutcome dump_arm(const DumpSettings& settings, DumpEnv& env);

/// "Progress: ----{:.2f}% ----" for group `group` of joint `joint` of `joints`.
std::string progress_line(int group, int joint, int joints);
/// The month folder's name: four digits of the year, two of the month (local time).
std::string month_folder(std::chrono::system_clock::time_point t);

}  // namespace vekta::getparm
