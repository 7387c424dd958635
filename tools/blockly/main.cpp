// vekta-blockly: converts a block program into a Python script, lists the
// blocks that have no conversion, and optionally runs the program against a
// controller or the simulator. See --help.

#include "vekta/blockly/blockly_tool.hpp"

#ifdef VEKTA_HAS_RUNNER
#include "vekta/blockly/runner.hpp"
#include "vekta/error.hpp"
#include "vekta/facade/vekta_api.hpp"
#endif
#include "vekta/version.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The parsed command line. An empty optional means the option was not given, which lets main keep
// the library's own default instead of repeating it here.
struct Cli {
    std::string file;
    std::optional<std::string> out;
    std::optional<std::string> run;
    int times = 1;
    std::optional<int> control_port;
    std::optional<int> report_port;
    std::optional<double> frequency;
    bool help = false;
    bool version = false;
};

constexpr std::string_view kHelp = R"(usage: vekta-blockly FILE [--out SCRIPT] [--run ADDRESS] [--times N]

Converts the block program FILE (the XML file of the visual programming
application, e.g. app.xml) into a Python script that drives the robot through
the vekta Python module, and lists the blocks that could not be converted.

  --out SCRIPT        where to write the script (default: FILE with the
                      extension .py; "-" writes it to standard output)
  --run ADDRESS       run the program in-process against the controller (or
                      simulator) at ADDRESS after converting it
  --times N           how often to run it (default 1)
  --control-port N    command port for --run (default 502)
  --report-port N     rich report port for --run (default 30002)
  --loop-frequency HZ pace every loop of the program to at most HZ rounds per
                      second
  --help              this text
  --version           the library version

Exit status: 0 converted (and ran normally), 1 some blocks were not
converted, 2 wrong arguments or unreadable file, 3 the run failed.
)";

// Reads a whole decimal number within lo and hi, both included. The flag is only used in the error
// text.
int to_int(std::string_view flag, std::string_view v, int lo, int hi) {
    int n = 0;
    const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // from_chars stops at the first character it cannot use, so comparing p with the end rejects
    // "12x". It skips no spaces and takes no plus sign, so " 12" and "+12" fail too.
    if (ec != std::errc() || p != v.data() + v.size() || n < lo || n > hi)
        throw std::invalid_argument(fmt::format("{}: \"{}\" is not a number from {} to {}", flag, v, lo, hi));
    return n;
}

// Walks the arguments once and throws when one is unknown, lacks its value or names a second file.
// When an option is repeated, the last value wins.
Cli parse(const std::vector<std::string>& args) {
    Cli c;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on to the value, so the loop continues after it. The next word is taken whatever
        // it looks like, which is what lets "--out -" work. An option in last place has no next
        // word and throws.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
            return args[++i];
        };
        if (a == "--help" || a == "-h")
            c.help = true;
        else if (a == "--version")
            c.version = true;
        else if (a == "--out")
            c.out = value();
        else if (a == "--run")
            c.run = value();
        else if (a == "--times")
            c.times = to_int(a, value(), 1, 1000000);
        else if (a == "--control-port")
            c.control_port = to_int(a, value(), 1, 65535);
        else if (a == "--report-port")
            c.report_port = to_int(a, value(), 1, 65535);
        else if (a == "--loop-frequency")
            c.frequency = std::stod(value());
        else if (a.starts_with("-") && a != "-")
            throw std::invalid_argument("unknown option " + a);
        else if (c.file.empty())
            c.file = a;
        else
            throw std::invalid_argument("more than one FILE: " + a);
    }
    // Checked after the loop because FILE may stand anywhere among the options; help and version
    // work without one.
    if (!c.help && !c.version && c.file.empty()) throw std::invalid_argument("FILE is missing");
    return c;
}

}  // namespace

// Converts first and runs only after a complete conversion. Each stage returns its own exit
// status, so the order of the checks decides which status is reported when several things are
// wrong.
int main(int argc, char** argv) {
    Cli cli;
    try {
        cli = parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        fmt::print(stderr, "vekta-blockly: {} (see --help)\n", e.what());
        return 2;
    }
    if (cli.help) {
        fmt::print("{}", kHelp);
        return 0;
    }
    if (cli.version) {
        fmt::print("vekta-blockly {}\n", vekta::VERSION);
        return 0;
    }
    if (!std::filesystem::is_regular_file(cli.file)) {
        fmt::print(stderr, "vekta-blockly: {} is not a file\n", cli.file);
        return 2;
    }

    vekta::blockly::BlocklyTool tool(cli.file);
    vekta::blockly::ToScriptOptions options;
    options.loop_max_frequency = cli.frequency;
    // This first pass has no output path. It shows whether the file loads and which blocks fail
    // before any script is written.
    const bool ok = tool.to_script(options);
    // Has to come before the output step, so that an unreadable program ends with status 2 and
    // leaves no script behind.
    if (!tool.load_error().empty()) {
        fmt::print(stderr, "vekta-blockly: {}: {}\n", cli.file, tool.load_error());
        return 2;
    }
    for (const auto& f : tool.failures()) {
        if (f.unsupported)
            fmt::print("not supported: {} (block {})\n", f.type, f.id);
        else
            fmt::print("not converted: {} (block {}): {}\n", f.type, f.id, f.reason);
    }

    // Without --out the script lands next to its source: dir/app.xml becomes dir/app.py.
    const std::string out = cli.out.value_or(std::filesystem::path(cli.file).replace_extension(".py").string());
    if (out == "-") {
        fmt::print("{}\n", tool.codes());
    } else {
        try {
            // Converts again with the same options, this time with a path to write to. A script
            // with unconverted blocks is still written and marked as incomplete in the message
            // below.
            tool.to_script(options, out);
        } catch (const std::exception& e) {
            fmt::print(stderr, "vekta-blockly: {}\n", e.what());
            return 2;
        }
        fmt::print(stderr, "{} -> {}{}\n", cli.file, out, ok ? "" : " (incomplete)");
    }
    // A program with unconverted blocks is not run, even when --run was given.
    if (!ok) return 1;
    if (!cli.run) return 0;

#ifdef VEKTA_HAS_RUNNER
    try {
        vekta::BaseOptions o;
        // Ports that were not given keep the values BaseOptions starts with.
        if (cli.control_port) o.ports.control = *cli.control_port;
        if (cli.report_port) o.ports.report_rich = *cli.report_port;
        vekta::VektaAPI arm(*cli.run, false, false, o);
        vekta::blockly::RunOptions run;
        run.times = cli.times;
        // The same limit as in the conversion above, so the loops of the run are paced like those
        // of the written script.
        run.script.loop_max_frequency = cli.frequency;
        const int code = vekta::blockly::run_blockly_app(arm, std::filesystem::absolute(cli.file).string(), run);
        // Comes before the code is looked at, so the connection is closed after a failed run as
        // well as after a good one.
        arm.disconnect();
        if (code != 0) {
            fmt::print(stderr, "vekta-blockly: the run ended with code {}\n", code);
            return 3;
        }
        return 0;
    } catch (const std::exception& e) {
        fmt::print(stderr, "vekta-blockly: {}\n", e.what());
        return 3;
    }
#else
    // Reached only when --run was given and the conversion was complete, so the script has already
    // been written or printed although the status is 3.
    fmt::print(stderr, "vekta-blockly: built without the Python runner; --run is not available\n");
    return 3;
#endif
}
