#pragma once
// The command line every example shares:
//
//   PROGRAM ADDRESS [--sim-ports FILE]
//
// ADDRESS is the controller's IPv4 address (or "localhost"). Against a real
// arm the controller's standard ports are used. A simulator started with
//   vekta-sim --port 0 --ports-file FILE
// listens on free ports instead and writes them to FILE as JSON
// ({"command": 40123, "report_rich": 40129, ...}); --sim-ports FILE points
// the session at those ports.

#include <vekta/robot/options.hpp>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace example {

struct Args {
    std::string address;
    vekta::BaseOptions options;  // the named options of the session
};

/// Fills the controller ports from a simulator's ports file.
inline void apply_ports_file(const std::string& path, vekta::BaseOptions& options) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    const auto ports = nlohmann::json::parse(in);
    auto set = [&](const char* key, int& port) {
        if (ports.contains(key) && ports[key].is_number_integer() && ports[key].get<int>() > 0)
            port = ports[key].get<int>();
    };
    set("command", options.ports.control);
    set("command_503", options.ports.control_503);
    set("report_normal", options.ports.report_normal);
    set("report_rich", options.ports.report_rich);
    set("report_real", options.ports.report_real);
    set("web", options.ports.web);
    // A simulator on free ports has no local socket; never look for one.
    options.forbid_uds = true;
}

/// Parses the command line; prints the usage and returns nothing when it is wrong.
inline std::optional<Args> parse_args(int argc, char** argv, vekta::BaseOptions options = {}) {
    Args args{.address = {}, .options = std::move(options)};
    std::optional<std::string> ports_file;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--sim-ports" && i + 1 < argc) {
            ports_file = argv[++i];
        } else if (!arg.starts_with("-") && args.address.empty()) {
            args.address = arg;
        } else {
            args.address.clear();
            break;
        }
    }
    if (args.address.empty()) {
        std::cerr << "usage: " << argv[0] << " ADDRESS [--sim-ports FILE]\n";
        return std::nullopt;
    }
    try {
        if (ports_file) apply_ports_file(*ports_file, args.options);
    } catch (const std::exception& e) {
        std::cerr << "--sim-ports " << *ports_file << ": " << e.what() << "\n";
        return std::nullopt;
    }
    return args;
}

}  // namespace example
