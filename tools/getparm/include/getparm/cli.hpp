#pragma once
// Command line of vekta-getparm.
//   vekta-getparm                      asks for the address, waits at the end
//   vekta-getparm ADDRESS [--no-wait]  unattended
//   vekta-getparm --fleet ADDRESS...   several arms at once, unattended
// plus the controller's ports, for controllers (or simulators) elsewhere.

#include "getparm/dump_program.hpp"

#include "vekta/robot/options.hpp"

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vekta::getparm {

struct CliOptions {
    DumpSettings settings{};
    ControllerPorts ports{};
    bool forbid_uds = false;
    /// The arms of a fleet run; empty for a single arm.
    std::vector<std::string> fleet{};
    bool show_help = false;
    bool show_version = false;
};

class CliError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The arguments after the program name; throws CliError.
CliOptions parse_cli(std::span<const std::string> args);
std::string help_text();

}  // namespace vekta::getparm
