// vekta-paramdiff: compares two servo parameter dumps. See --help.

#include "paramdiff/cli.hpp"

#include "vekta/version.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
    using namespace vekta::paramdiff;
    // Skips argv[0], so parse_cli sees only the user's arguments.
    const std::vector<std::string> args(argv + 1, argv + argc);
    CliOptions cli;
    try {
        cli = parse_cli(args);
    } catch (const CliError& e) {
        fmt::print(stderr, "vekta-paramdiff: {} (see --help)\n", e.what());
        return kExitTrouble;
    }
    if (cli.show_help) {
        fmt::print("{}", help_text());
        return 0;
    }
    if (cli.show_version) {
        fmt::print("vekta-paramdiff {}\n", vekta::VERSION);
        return 0;
    }
    // One handler covers pairing, reading and comparing, so an unusable file in a later pair ends
    // with kExitTrouble even when earlier pairs already printed changes.
    try {
        const auto pairing = pair_dumps(cli.old_path, cli.new_path);
        return run_diff(std::cout, pairing, cli.report);
    } catch (const std::exception& e) {
        // Pushes out the tables already written to std::cout before the message goes to stderr, so
        // the two appear in order.
        std::cout.flush();
        fmt::print(stderr, "vekta-paramdiff: {}\n", e.what());
        return kExitTrouble;
    }
}
