// The vekta-sim command line: flags into options, refusals, help, ports file.

#include "temp_dir.hpp"

#include "vekta_sim/cli.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>

namespace vekta::sim::test {
namespace {

using namespace std::chrono_literals;

// Feeds argument lists to parse_cli and judges the resulting CliConfig with one predicate per
// case, then checks that bad lists throw CliError. The help test walks cli_flag_names, so a flag
// listed there without help text fails. The last test runs a real Simulator on port 0 and compares
// the listening line and the ports file with what that instance reports. It has to call start()
// before reading the port, and stop() before expecting the uds entry to be null.
TEST(SimCli, FlagsSetOptions) {
    struct Case {
        std::vector<std::string> args;
        // The predicate gets the whole config, so nested identity, initial state and fault
        // settings can be checked the same way as top-level fields.
        std::function<bool(const CliConfig&)> holds;
    };
    const std::vector<Case> cases = {
        {{}, [](const CliConfig& c) { return c.options.command_port == 502 && c.options.address == "127.0.0.1"; }},
        {{"--port", "0", "--address", "0.0.0.0"},
         [](const CliConfig& c) { return c.options.command_port == 0 && c.options.address == "0.0.0.0"; }},
        {{"--port=4502"}, [](const CliConfig& c) { return c.options.command_port == 4502; }},
        {{"--uds", "--uds-dir", "/run/x"},
         [](const CliConfig& c) { return c.options.uds && c.options.uds_dir == "/run/x"; }},
        {{"--axis", "7", "--arm-type", "11", "--robot-sn", "R1", "--control-box-sn", "C2", "--firmware", "v1.10.3"},
         [](const CliConfig& c) {
             // The firmware text is split at its dots into numbers: v1.10.3 gives major 1, minor
             // 10 and revision 3.
             const auto& id = c.options.identity;
             return id.axis == 7 && id.arm_type == 11 && id.robot_sn == "R1" && id.control_box_sn == "C2" &&
                    id.firmware.major == 1 && id.firmware.minor == 10 && id.firmware.revision == 3;
         }},
        {{"--version-text", "2019-01-31"},
         [](const CliConfig& c) { return c.options.identity.version_text == "2019-01-31"; }},
        {{"--state", "4", "--mode", "2", "--error-code", "0x21", "--warn-code", "3", "--cmdnum", "12",
          "--motors-disabled"},
         [](const CliConfig& c) {
             // Numbers may be hexadecimal or decimal: 0x21 and 12 both parse. The bare flag
             // --motors-disabled arrives inverted, as motors_enabled being false.
             const auto& s = c.options.initial;
             return s.state == 4 && s.mode == 2 && s.error_code == 0x21 && s.warn_code == 3 && s.cmd_num == 12 &&
                    !s.motors_enabled;
         }},
        {{"--drop-next",
          "2",
          "--drop-register",
          "13",
          "--drop-register",
          "0x66",
          "--stale-replies",
          "3",
          "--heartbeat-first",
          "--force-state-bits",
          "0x48",
          "--truncate",
          "1",
          "--extend",
          "4",
          "--close-after",
          "5",
          "--reply-delay-ms",
          "250",
          "--frame-gap-ms",
          "0",
          "--fault-register",
          "102"},
         [](const CliConfig& c) {
             // --drop-register may be repeated and its values accumulate in a set, here 13 and
             // 0x66. --fault-register sets only_register, which is separate from that set; decimal
             // 102 equals 0x66. The two -ms values become durations, and 0 is accepted for the
             // frame gap.
             const auto& f = c.options.faults;
             return f.drop_next == 2 && f.drop_registers == std::set<std::uint8_t>{13, 0x66} && f.stale_replies == 3 &&
                    f.heartbeat_first && f.force_state_bits == 0x48 && f.truncate == 1 && f.extend == 4 &&
                    f.close_after == 5 && f.reply_delay == 250ms && f.frame_gap == 0ms && f.only_register == 102;
         }},
        {{"--ports-file", "/tmp/p.json", "--parent-pid", "1234", "--exit-on-stdin-eof", "--log-level", "debug"},
         [](const CliConfig& c) {
             return c.ports_file == "/tmp/p.json" && c.parent_pid == 1234 && c.exit_on_stdin_eof &&
                    c.log_level == vekta::log::Level::Debug;
         }},
        {{"--tool-gripper", "glim", "--device-fault", "gripper:stuck"},
         [](const CliConfig& c) {
             // The fault kind is the part after the colon in gripper:stuck; the tool kind comes
             // from its own flag.
             return c.options.grippers == GripperDeviceOptions{ToolGripper::Glim, DeviceFaultKind::Stuck};
         }},
        {{}, [](const CliConfig& c) { return c.options.grippers == GripperDeviceOptions{}; }},
        {{"-h"}, [](const CliConfig& c) { return c.show_help; }},
        {{"--axis", "4", "--help"}, [](const CliConfig& c) { return c.show_help; }},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        CliConfig config;
        // Asserted, so that a throwing case is not judged by its predicate on a default config.
        // The last case relies on help winning: --axis 4 alone is refused in the next test, but
        // together with --help it has to parse.
        ASSERT_NO_THROW(config = parse_cli(c.args)) << joined;
        EXPECT_TRUE(c.holds(config)) << joined;
    }
}

TEST(SimCli, BadCommandLinesAreRefused) {
    // The cases cover unknown flags, missing values and values out of range. 70000 does not fit a
    // 16-bit port, 256 does not fit a one-byte register, 12x has text after a valid number, and
    // --uds=1 gives a value to a bare flag.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--port"},
        {"--port", "x"},
        {"--port", "70000"},
        {"--port", "12x"},
        {"--axis", "4"},
        {"--uds=1"},
        {"--firmware", "1.2"},
        {"--firmware", "12.0.0"},
        {"--robot-sn", "has blank"},
        {"--drop-register", "256"},
        {"--log-level", "loud"},
        {"--version-text", std::string(41, 'v')},
        {"--tool-gripper", "robotiq"},
        {"--device-fault", "stuck"},
        {"--device-fault", "gripper:broken"},
    };
    // Taking front() for the message requires that no list here is empty.
    for (const auto& args : cases) EXPECT_THROW(parse_cli(args), CliError) << args.front();
}

TEST(SimCli, HelpDocumentsEveryFlagAndTheModel) {
    const std::string help = help_text();
    for (auto flag : cli_flag_names()) EXPECT_NE(help.find(flag), std::string::npos) << flag;
    EXPECT_NE(help.find("What it models"), std::string::npos);
    EXPECT_NE(help.find("What it does not model"), std::string::npos);
}

TEST(SimCli, ListeningLineAndPortsFile) {
    TempDir dir;
    // Port 0 lets the system pick a free port, so the real number is known only after start(). It
    // also becomes part of the socket file name under uds_dir.
    Simulator sim(SimulatorOptions{.command_port = 0, .uds = true, .uds_dir = dir.path()});
    sim.start();
    const std::string port = std::to_string(sim.command_port());
    EXPECT_EQ(listening_line(sim),
              "vekta-sim listening command=127.0.0.1:" + port + " uds=" + dir.path() + "/vektacontroller_uds_" + port);

    const std::string file = dir.file("ports.json");
    // The pid in the document is the one passed in, so a made-up 4321 is enough to check it.
    write_ports_file(file, ports_json(sim, 4321));
    std::ifstream in(file);
    const auto doc = nlohmann::json::parse(in);
    EXPECT_EQ(doc.at("command").get<int>(), sim.command_port());
    EXPECT_EQ(doc.at("address").get<std::string>(), "127.0.0.1");
    EXPECT_EQ(doc.at("uds").get<std::string>(), *sim.uds_path());
    EXPECT_EQ(doc.at("pid").get<int>(), 4321);
    // No file with the .tmp suffix may remain beside the finished ports file.
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));

    sim.stop();
    // Once stopped, the simulator has no socket path to offer, and the JSON says null instead of
    // keeping the old one.
    EXPECT_TRUE(nlohmann::json::parse(ports_json(sim, 1)).at("uds").is_null());
    // A missing parent directory is not created; the write throws.
    EXPECT_THROW(write_ports_file(dir.file("missing/ports.json"), "{}"), std::runtime_error);
}

}  // namespace
}  // namespace vekta::sim::test
