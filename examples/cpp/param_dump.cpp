// The servo parameter dump, run from your own program: the library behind
// vekta-getparm connects, reads every parameter register of every joint and
// writes one CSV file per joint to getParm/<YYYYMM>/ in the working
// directory. Afterwards this program shows the first rows of joint 1's file.
//
//   vekta-example-param-dump ADDRESS [--sim-ports FILE]
//
// The dump only reads; it changes nothing on the arm (it clears pending
// errors first, as vekta-getparm does). It pauses 5 s after connecting.

#include "example_args.hpp"

#include "getparm/dump_program.hpp"
#include "getparm/safe_name.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    const auto args = example::parse_args(argc, argv);
    if (!args) return 2;
    namespace gp = vekta::getparm;

    // The dump's surroundings: its progress goes to `progress` (shown only
    // when something goes wrong), the files under the working directory,
    // and the session uses our named options (the ports, for a simulator).
    std::ostringstream progress;
    gp::DumpEnv env{.out = progress};
    env.workdir = ".";
    env.options = args->options;

    // The address is given, so nothing is asked; no key press at the end.
    const gp::DumpOutcome outcome = gp::dump_arm({.address = args->address, .wait_at_end = false}, env);

    // Status: 0 every register read, 3 files written but some reads failed
    // ("-None-" rows), 1 the dump failed (outcome.problem says why).
    fmt::print("dump status: {}\n", outcome.status);
    if (outcome.status == gp::kExitFailed) {
        std::cerr << progress.str() << "dump failed: " << outcome.problem << "\n";
        return 1;
    }
    fmt::print("robot serial number: {}\n", outcome.serial);
    fmt::print("files written: {}, registers without a value: {}\n", outcome.files, outcome.failed_reads);

    // Each row: the register's label ("F{group}{index}__H{index in hex} V:") and its value.
    const auto folder = std::filesystem::path("getParm") / gp::month_folder(std::chrono::system_clock::now());
    const auto joint1 = gp::param_file_path(folder, outcome.serial, 1);
    std::ifstream csv(joint1);
    fmt::print("{}:\n", joint1.string());
    std::string row;
    for (int i = 0; i < 3 && std::getline(csv, row); ++i) fmt::print("  {}\n", row);
    return outcome.status;
}
