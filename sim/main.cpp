// vekta-sim: the simulated controller as a program. See --help.

#include "vekta_sim/cli.hpp"

#include "shutdown_wait.hpp"

#include "vekta/version.hpp"

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <pthread.h>
#include <unistd.h>

// Exit status 2 stands for a rejected command line, 1 for a failed start, and 0 for help, version
// and an ordered stop.
int main(int argc, char** argv) {
    using namespace vekta::sim;
    const std::vector<std::string> args(argv + 1, argv + argc);
    CliConfig config;
    try {
        config = parse_cli(args);
    } catch (const CliError& e) {
        fmt::print(stderr, "vekta-sim: {} (see --help)\n", e.what());
        return 2;
    }
    if (config.show_help) {
        fmt::print("{}", help_text());
        return 0;
    }
    if (config.show_version) {
        fmt::print("vekta-sim {}\n", vekta::VERSION);
        return 0;
    }
    if (config.log_level) vekta::log::set_level(*config.log_level);

    // Blocked before any thread starts, so the signals reach only the signalfd.
    ShutdownWatch watch{{}, config.parent_pid, config.exit_on_stdin_eof};
    sigemptyset(&watch.signals);
    sigaddset(&watch.signals, SIGINT);
    sigaddset(&watch.signals, SIGTERM);
    // Threads inherit the signal mask of their creator, so this has to precede start(). A
    // simulator thread with SIGINT unblocked could take the signal's default action, ending the
    // process before stop() and the ports file removal.
    pthread_sigmask(SIG_BLOCK, &watch.signals, nullptr);

    // Optional, so construction can throw inside the try block while the object lives on for the
    // wait and the stop below.
    std::optional<Simulator> sim;
    try {
        sim.emplace(config.options);
        sim->start();
        // Comes after start(), since ports given as 0 have no number until they are bound.
        if (!config.ports_file.empty()) write_ports_file(config.ports_file, ports_json(*sim, ::getpid()));
    } catch (const std::system_error& e) {
        const bool privileged = e.code() == std::errc::permission_denied && config.options.command_port < 1024;
        fmt::print(stderr, "vekta-sim: {}{}\n", e.what(),
                   privileged ? " (ports below 1024 need privileges; --port 0 picks a free port)" : "");
        return 1;
    } catch (const std::exception& e) {
        fmt::print(stderr, "vekta-sim: {}\n", e.what());
        return 1;
    }
    fmt::print("{}\n", listening_line(*sim));
    // Output to a pipe is fully buffered; without the flush a parent process waiting for this line
    // would not see it while the simulator runs.
    std::fflush(stdout);

    const std::string reason = wait_for_shutdown(watch);
    VLOG_INFO("[sim] stopping: {}", reason);
    sim->stop();
    if (!config.ports_file.empty()) {
        std::error_code ec;
        // The error_code form keeps a file that is already gone from throwing during shutdown.
        std::filesystem::remove(config.ports_file, ec);
    }
    return 0;
}
