#pragma once
// Dumping several arms at once: one session and one thread per arm, all
// writing into the same getParm/YYYYMM folder (the serial number tells the
// arms' files apart). Each arm's lines carry its address; one arm that cannot
// be reached or fails on the way never stops the others. A summary line per
// arm follows at the end.

#include "getparm/dump_program.hpp"

#include <string>
#include <vector>

namespace vekta::getparm {

struct FleetArm {
    std::string address;
    /// Session options of this arm (ports of a simulator, for example).
    BaseOptions options{};
};

struct FleetResult {
    /// 0 every arm complete; 1 at least one arm failed; 3 no arm failed but
    /// some reads failed (the kExit* values of a single dump).
    int status = kExitComplete;
    /// In the order of the arms given.
    std::vector<DumpOutcome> arms;
};

/// Runs the dumps; `env` gives the shared console, clock, sleeper and folder
/// (its input and options are not used).
FleetResult run_fleet(const std::vector<FleetArm>& arms, DumpEnv& env);

/// "10.0.0.5: complete, 6 files (VK6A24010001)" and the like.
std::string summary_line(const FleetArm& arm, const DumpOutcome& o);

}  // namespace vekta::getparm
