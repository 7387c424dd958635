#pragma once
// Command line of the vekta-sim program, kept in the library so tests can
// check it. Every flag lives in one table that drives both parsing and --help.

#include "vekta_sim/simulator.hpp"

#include "vekta/utils/log.hpp"

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vekta::sim {

struct CliConfig {
    SimulatorOptions options{};
    std::string ports_file;
    std::optional<int> parent_pid;
    bool exit_on_stdin_eof = false;
    std::optional<vekta::log::Level> log_level;
    bool show_help = false;
    bool show_version = false;
};

class CliError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Parses the arguments after the program name; throws CliError.
CliConfig parse_cli(std::span<const std::string> args);

/// Every flag the parser knows, as written on the command line.
std::vector<std::string_view> cli_flag_names();

std::string help_text();

/// The line printed once the simulator listens, e.g.
/// "vekta-sim listening command=127.0.0.1:40123".
std::string listening_line(const Simulator& sim);

/// {"address": ..., "command": port, "uds": path or null, "pid": pid}
std::string ports_json(const Simulator& sim, int pid);

/// Writes the file whole or not at all (write to a temporary, then rename),
/// so a script polling for it never reads half of it. Throws std::runtime_error.
void write_ports_file(const std::string& path, const std::string& content);

}  // namespace vekta::sim
