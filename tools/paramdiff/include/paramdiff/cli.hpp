/*
 * Declares the result of reading the arguments (two dump paths, report options, help and version
 * flags) and CliError, a type callers can catch apart from other runtime errors.
 */
#pragma once
// Command line of vekta-paramdiff:  vekta-paramdiff [--all] OLD NEW

#include "paramdiff/report.hpp"

#include <span>
#include <stdexcept>
#include <string>

namespace vekta::paramdiff {

struct CliOptions {
    std::string old_path;
    std::string new_path;
    ReportOptions report{};
    bool show_help = false;
    bool show_version = false;
};

class CliError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

CliOptions parse_cli(std::span<const std::string> args);
std::string help_text();

}  // namespace vekta::paramdiff
