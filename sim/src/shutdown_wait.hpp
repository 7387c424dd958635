#pragma once
// How the vekta-sim process waits for the end of its run without spinning.

#include <csignal>
#include <optional>
#include <string>

namespace vekta::sim {

struct ShutdownWatch {
    sigset_t signals;               ///< already blocked in every thread
    std::optional<int> parent_pid;  ///< end when this process ends
    bool stdin_eof = false;         ///< end when standard input reaches EOF
};

/// Blocks until a watched signal arrives, the parent ends or stdin closes;
/// returns what happened, for the log.
std::string wait_for_shutdown(const ShutdownWatch& watch);

}  // namespace vekta::sim
