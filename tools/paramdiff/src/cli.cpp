/*
 * Turns the argument list into CliOptions and holds the help text. One pass from left to right
 * sorts arguments into flags and paths, and the number of paths is checked only after it. Help and
 * version requests end the pass early, and a command line that cannot be used raises CliError.
 * Whether the paths exist is not looked at here.
 */
#include "paramdiff/cli.hpp"

#include <fmt/format.h>

namespace vekta::paramdiff {

namespace {

// The exit statuses listed here must stay in step with the kExit constants in report.hpp.
constexpr std::string_view kHelp = R"(vekta-paramdiff: compares two servo parameter dumps of vekta-getparm.

Usage:
  vekta-paramdiff [--all] OLD NEW

OLD and NEW are either two dump files of the same joint
(Param_<serial>_J<joint>.csv) or two month folders (getParm/YYYYMM). Folders
are paired file by file: by joint when each folder holds the files of one
arm (the same arm before and after service, or two arms), else by serial
number and joint. Files without a partner are listed.

For every pair it prints a table of the registers that differ: label, old
value, new value and a note. Only two values read the same way are
compared; a register whose read failed ("-None-"), that is reserved, that
was read through the error path on one side only ("E: n"), or that is
missing on either side is listed as not compared, never as a change.

A file of a folder that cannot be read or is not a dump is listed as not
compared, with the file and the reason; the other joints are compared as
usual. A UTF-8 byte-order mark at the start of a file (spreadsheet programs
write one) is skipped.

Flags:
  --all           also list the registers whose values are the same
  --help, -h      show this text
  --version       show the version

Exit status:
  0  every register was compared and no value differs
  1  at least one value differs
  2  bad command line, a path that is missing, one of two files that cannot
     be read or is not a dump, or two folders of which no file pair could be
     read
  3  no value differs, but some registers or files could not be compared
)";

}  // namespace

CliOptions parse_cli(std::span<const std::string> args) {
    CliOptions o;
    std::vector<std::string> paths;
    // Set by "--", after which each argument is a path, so "-- --all new.csv" compares a file
    // named "--all".
    bool options_end = false;
    for (const auto& arg : args) {
        if (!options_end && arg == "--") {
            options_end = true;
        } else if (!options_end && (arg == "--help" || arg == "-h")) {
            // Returns before the path count, so help works without paths. Arguments after it are
            // not looked at, but an unknown flag before it has already thrown.
            o.show_help = true;
            return o;
        } else if (!options_end && arg == "--version") {
            o.show_version = true;
            return o;
        } else if (!options_end && arg == "--all") {
            o.report.all = true;
        } else if (!options_end && arg.starts_with("-") && arg.size() > 1) {
            throw CliError(fmt::format("unknown flag \"{}\"", arg));
        } else {
            // A lone "-" lands here too, since the flag test asks for more than one character.
            paths.push_back(arg);
        }
    }
    if (paths.size() != 2) throw CliError(fmt::format("needs two dumps to compare, {} given", paths.size()));
    o.old_path = paths[0];
    o.new_path = paths[1];
    return o;
}

std::string help_text() { return std::string(kHelp); }

}  // namespace vekta::paramdiff
