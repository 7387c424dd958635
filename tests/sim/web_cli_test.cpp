// The web application's flags, and its port in the listening line and ports file.

#include "vekta_sim/cli.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

namespace vekta::sim::test {
namespace {

// Each row pairs a command line with a predicate instead of a whole expected configuration, so a
// row pins just the options it names and other defaults can change without touching it.
TEST(SimWebCli, FlagsSetOptions) {
    struct Case {
        std::vector<std::string> args;
        std::function<bool(const CliConfig&)> holds;
    };
    const std::vector<Case> cases = {
        {{}, [](const CliConfig& c) { return c.options.web_enabled && c.options.web.port == 18333; }},
        // A free command port takes a free web port too, unless one is given.
        {{"--port", "0"}, [](const CliConfig& c) { return c.options.web.port == 0; }},
        {{"--port", "0", "--web-port", "8080"}, [](const CliConfig& c) { return c.options.web.port == 8080; }},
        {{"--no-web"}, [](const CliConfig& c) { return !c.options.web_enabled; }},
        {{"--web-fault", "silent"}, [](const CliConfig& c) { return c.options.web.fault == WebFault::Silent; }},
        {{"--web-fault=status-500"}, [](const CliConfig& c) { return c.options.web.fault == WebFault::Status500; }},
        {{"--mount-degrees", "-30,90"},
         [](const CliConfig& c) {
             // The leading minus of "-30,90" must be read as part of the value, not as the start
             // of another flag; the comma splits it into -30 and 90.
             return c.options.web.mount_degrees == std::vector<double>{-30, 90};
         }},
        {{"--blockly-app", "a", "--blockly-app", "b"},
         [](const CliConfig& c) {
             // A repeated flag appends in command-line order instead of replacing the earlier
             // value.
             return c.options.web.blockly_apps == std::vector<std::string>{"a", "b"};
         }},
        {{"--traj-fault", "stuck"},
         [](const CliConfig& c) { return c.options.trajectories.fault == TrajFault::Stuck; }},
    };
    for (const auto& c : cases) {
        // front() on an empty list is undefined, so the row without arguments needs its own label.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        EXPECT_TRUE(c.holds(parse_cli(c.args)));
    }
    // An unknown fault name, a port above 65535 and a single angle where two are needed must
    // throw, not fall back to a default.
    const std::vector<std::vector<std::string>> refused = {
        {"--web-fault", "sometimes"}, {"--web-port", "70000"}, {"--mount-degrees", "30"}, {"--traj-fault", "x"}};
    for (const auto& args : refused) EXPECT_THROW(parse_cli(args), CliError) << args.front() << " " << args.back();
}

TEST(SimWebCli, WebPortIsReported) {
    SimulatorOptions o{.command_port = 0};
    o.web_enabled = true;
    o.web.port = 0;
    Simulator sim(o);
    sim.start();
    // Port 0 lets the system choose, so the real number is read after start() and then compared
    // with both outputs.
    ASSERT_GT(sim.web_port(), 0);
    EXPECT_NE(listening_line(sim).find(" web=" + std::to_string(sim.web_port())), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(ports_json(sim, 1)).at("web").get<int>(), sim.web_port());
    sim.stop();
    // Without the web application the file says so.
    Simulator quiet(SimulatorOptions{.command_port = 0});
    // This simulator is never started, and its options leave the web application off, unlike the
    // command line's default; -1 stands for no port.
    EXPECT_EQ(nlohmann::json::parse(ports_json(quiet, 1)).at("web").get<int>(), -1);
}

}  // namespace
}  // namespace vekta::sim::test
