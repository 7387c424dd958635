#include "getparm/cli.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace vekta::getparm {

namespace {

int port_number(std::string_view flag, std::string_view text) {
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end check rejects trailing text: "502x" parses as 502 but stops before the x. "-1" and
    // "70000" parse and fail the range, a number too large for int fails through ec, and a leading
    // blank or plus sign is not accepted by from_chars.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || v < 1 || v > 65535)
        throw CliError(fmt::format("{}: \"{}\" is not a port number (1-65535)", flag, text));
    return v;
}

constexpr std::string_view kHelp = R"(vekta-getparm: dumps every servo parameter register of a Vekta arm to CSV files.

Usage:
  vekta-getparm                    ask for the controller's IP address on the
                                   console, and wait for Enter at the end
  vekta-getparm ADDRESS [FLAGS]    take the address from the command line
                                   (unattended use: add --no-wait)
  vekta-getparm --fleet ADDRESS... [FLAGS]
                                   dump several arms at once, one session
                                   each, unattended; every line of an arm,
                                   the library's notices (firmware line,
                                   controller errors) included, starts with
                                   its address in brackets, and a summary
                                   line per arm closes the run

It connects to the controller, clears its errors, learns the robot serial
number and the joint count, reads 283 parameter registers of every joint and
writes one file per joint:
  getParm/YYYYMM/Param_<serial number>_J<joint>.csv
in the working directory (YYYYMM: the month the run started). Files of an
earlier run in the same month are overwritten. Characters of the serial
number other than letters, digits, '-', '_' and '.' appear as '_' in the file
name. Without a serial number nothing is read (exit status 1). A register
whose read failed is written as a "-None-" row. In a fleet run all arms
write into the same month folder; an arm whose serial number gives the same
file names as another arm's of the same run is not read (its files would
overwrite the other's).

Flags:
  --no-wait             do not wait for Enter after the last file
  --control-port N      the controller's command port (default 502)
  --report-port N       the controller's rich report port (default 30002)
  --forbid-uds          never use the local stream socket, always TCP
  --fleet               every ADDRESS is an arm to dump (the ports apply to all)
  --help, -h            show this text
  --version             show the version

Exit status:
  0  every register of every joint was read and every file written
  1  the connection could not be made, there was no serial number, or a
     file could not be written (in a fleet run: for at least one arm)
  2  bad command line
  3  every file was written, but some reads failed ("-None-" rows); in a
     fleet run: no arm failed outright, but at least one has such rows
)";

}  // namespace

CliOptions parse_cli(std::span<const std::string> args) {
    CliOptions o;
    bool fleet = false;
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string_view> inline_value;
        if (arg.starts_with("--")) {
            // Splits "--control-port=502" into the flag and its value at the first '='.
            // Single-dash arguments and addresses are not split.
            if (const auto eq = arg.find('='); eq != std::string_view::npos) {
                inline_value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        // Yields the inline value if there is one, otherwise consumes the next argument by
        // advancing i, so the loop does not see it again as an address. The next argument is taken
        // even when it begins with a dash: "--control-port --no-wait" ends in the port number
        // error.
        auto value = [&]() -> std::string_view {
            if (inline_value) return *inline_value;
            if (i + 1 >= args.size()) throw CliError(fmt::format("{} needs a value", arg));
            return args[++i];
        };
        // Without this check "--no-wait=0" would be accepted and would switch the waiting off.
        auto no_value = [&] {
            if (inline_value) throw CliError(fmt::format("{} takes no value", arg));
        };
        // Help and version return at once, so later arguments are not checked; a mistake before
        // them has already thrown.
        if (arg == "--help" || arg == "-h") {
            o.show_help = true;
            return o;
        } else if (arg == "--version") {
            o.show_version = true;
            return o;
        } else if (arg == "--fleet") {
            no_value();
            fleet = true;
        } else if (arg == "--no-wait") {
            no_value();
            o.settings.wait_at_end = false;
        } else if (arg == "--forbid-uds") {
            no_value();
            o.forbid_uds = true;
        } else if (arg == "--control-port") {
            o.ports.control = port_number(arg, value());
        } else if (arg == "--report-port") {
            o.ports.report_rich = port_number(arg, value());
        } else if (arg.starts_with("-")) {
            // Quotes the whole argument, since arg has lost any "=value" part by now. This branch
            // must stay behind the known flags and ahead of the address branch, or a mistyped flag
            // would be dialled as an address.
            throw CliError(fmt::format("unknown flag \"{}\"", args[i]));
        } else {
            addresses.emplace_back(arg);
        }
    }
    if (fleet) {
        if (addresses.empty()) throw CliError("--fleet needs at least one address");
        std::vector<std::string> seen;
        for (const auto& a : addresses) {
            // Compares the text exactly, so two spellings of one controller both pass here; a
            // clash of their file names is left to the serial number claim in the dump.
            if (std::find(seen.begin(), seen.end(), a) != seen.end())
                throw CliError(fmt::format("address \"{}\" given twice", a));
            seen.push_back(a);
        }
        o.fleet = std::move(addresses);
        // A fleet run is unattended, so it never waits for Enter, with or without --no-wait.
        o.settings.wait_at_end = false;
    } else if (addresses.size() > 1) {
        throw CliError(fmt::format("only one address may be given (\"{}\" and \"{}\"); several arms: --fleet",
                                   addresses[0], addresses[1]));
    } else if (addresses.size() == 1) {
        o.settings.address = addresses.front();
    }
    return o;
}

std::string help_text() { return std::string(kHelp); }

}  // namespace vekta::getparm
