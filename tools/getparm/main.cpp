// vekta-getparm: the servo parameter dump. See --help.

#include "getparm/cli.hpp"
#include "getparm/fleet.hpp"

#include "vekta/version.hpp"

#include <fmt/format.h>

#include <cstdio>

// Turns the command line into a usage error with status 2, a help or version text with status 0,
// or a dump whose own exit status is passed on.
int main(int argc, char** argv) {
    using namespace vekta::getparm;
    const std::vector<std::string> args(argv + 1, argv + argc);
    CliOptions cli;
    try {
        cli = parse_cli(args);
    } catch (const CliError& e) {
        fmt::print(stderr, "vekta-getparm: {} (see --help)\n", e.what());
        return kExitUsage;
    }
    if (cli.show_help) {
        fmt::print("{}", help_text());
        return 0;
    }
    if (cli.show_version) {
        fmt::print("vekta-getparm {}\n", vekta::VERSION);
        return 0;
    }
    DumpEnv env;
    env.options.ports = cli.ports;
    env.options.forbid_uds = cli.forbid_uds;
    if (!cli.fleet.empty()) {
        std::vector<FleetArm> arms;
        // Each arm carries its own copy of the ports and the socket setting, because run_fleet
        // does not use the options in env.
        for (const auto& address : cli.fleet) arms.push_back({address, env.options});
        return run_fleet(arms, env).status;
    }
    return run_dump(cli.settings, env);
}
