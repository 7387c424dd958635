/*
 * Dumps several arms at once, one thread per arm, and folds their outcomes into one summary and
 * one exit status. run_fleet gives each worker its own DumpEnv with prefixed output, empty input
 * and a clock fixed at the start of the run. What the workers share is guarded by two mutexes, one
 * for output lines and one for the claimed serial numbers, while each result goes into a slot of
 * its own. The summary is printed only after the workers have joined, through summary_line, in the
 * order the arms were given.
 */
#include "getparm/fleet.hpp"

#include "getparm/line_prefix.hpp"

#include "vekta/utils/notice_label.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace vekta::getparm {

std::string summary_line(const FleetArm& arm, const DumpOutcome& o) {
    // Carries its own leading space, so an arm whose serial number was never learned leaves no gap
    // or empty brackets in the line.
    const std::string sn = o.serial.empty() ? std::string() : fmt::format(" ({})", o.serial);
    switch (o.status) {
        case kExitComplete:
            return fmt::format("{}: complete, {} files{}", arm.address, o.files, sn);
        case kExitIncomplete: {
            std::vector<std::string> joints;
            for (int j : o.incomplete_joints) joints.push_back(fmt::format("J{}", j));
            return fmt::format("{}: INCOMPLETE, {} files{}, {} reads failed in {}", arm.address, o.files, sn,
                               o.failed_reads, fmt::join(joints, " "));
        }
        default:
            return fmt::format("{}: FAILED{}, {} files written: {}", arm.address, sn, o.files,
                               o.problem.empty() ? "see above" : o.problem);
    }
}

FleetResult run_fleet(const std::vector<FleetArm>& arms, DumpEnv& env) {
    std::mutex out_lock;
    std::mutex serials_lock;
    std::set<std::string> serials;
    // True for the first arm that claims a serial number, false for a later one with the same
    // number. Lookup and insertion are one step under the lock, so two workers cannot both win.
    auto claim = [&](const std::string& sn) {
        std::lock_guard lock(serials_lock);
        return serials.insert(sn).second;
    };

    // One month folder for the whole run, as for a single arm.
    const auto started = env.now();
    FleetResult result;
    // Sized before a thread starts: the vector must not reallocate while workers write to their
    // elements.
    result.arms.resize(arms.size());
    {
        // Declared in an inner scope because jthread joins on destruction. The closing brace
        // therefore waits for the workers, also when starting a later thread throws, and the
        // locks, the set and the results outlive them.
        std::vector<std::jthread> workers;
        workers.reserve(arms.size());
        for (std::size_t i = 0; i < arms.size(); ++i) {
            // The index is captured by value because the loop goes on changing it.
            workers.emplace_back([&, i] {
                const std::string prefix = fmt::format("[{}] ", arms[i].address);
                // The library's own notices (firmware line, controller errors)
                // from this session's threads carry the address too.
                console::set_thread_label(prefix);
                LinePrefixStream out(env.out, out_lock, prefix);
                LinePrefixStream err(env.err, out_lock, prefix);
                std::istringstream no_input;
                DumpEnv arm_env{.in = no_input,
                                .out = out,
                                .err = err,
                                .sleep = env.sleep,
                                .now = [started] { return started; },
                                .workdir = env.workdir,
                                .options = arms[i].options,
                                .claim_serial = claim};
                try {
                    result.arms[i] = dump_arm({.address = arms[i].address, .wait_at_end = false}, arm_env);
                } catch (...) {
                    // dump_arm reports what it can; nothing may escape a worker.
                    result.arms[i].status = kExitFailed;
                    result.arms[i].problem = "unexpected failure";
                }
            });
        }
    }  // every worker joined

    env.out << "Fleet summary:" << std::endl;
    bool failed = false, incomplete = false;
    for (std::size_t i = 0; i < arms.size(); ++i) {
        env.out << "  " << summary_line(arms[i], result.arms[i]) << std::endl;
        failed |= result.arms[i].status == kExitFailed;
        incomplete |= result.arms[i].status == kExitIncomplete;
    }
    // A failed arm outranks an incomplete one: complete, incomplete and failed together give
    // kExitFailed.
    result.status = failed ? kExitFailed : incomplete ? kExitIncomplete : kExitComplete;
    return result;
}

}  // namespace vekta::getparm
