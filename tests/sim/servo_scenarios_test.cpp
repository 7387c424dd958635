// Servo register scenarios: exact replies of the register reads when a joint
// does not identify itself, a register is reserved or silent, or a register
// starts at a preset value; and the command-line flags that set them up.

#include "sim_fixture.hpp"

#include "vekta_sim/cli.hpp"

#include <gtest/gtest.h>

namespace vekta::sim::test {
namespace {

// One step of a conversation, with both frames written as hex text.
struct Exchange {
    std::string_view what;
    std::string_view request;
    std::string_view reply;  // empty: no reply at all
};

// All steps share one simulator and one connection, so their order matters: a reply that comes
// late for a silent step would be taken as the answer to the next one. A missing reply ends the
// run, since the assertion returns from this function, while a wrong one lets the later steps go
// on.
void run_exchanges(const ServoScenarios& scenarios, const std::vector<Exchange>& steps) {
    SimulatorOptions o;
    o.servo_scenarios = scenarios;
    RunningSim rs(o);
    auto client = rs.connect();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        client.send_hex(step.request);
        if (step.reply.empty()) {
            // Also fails if the simulator closes the connection instead of staying silent.
            EXPECT_TRUE(client.quiet_for(100ms));
            continue;
        }
        const auto reply = client.read_frame();
        ASSERT_TRUE(reply.has_value()) << "no reply";
        // The expected text goes through hex and back, so its spacing and letter case do not
        // matter.
        EXPECT_EQ(hex_of(*reply), hex_of(hex(step.reply)));
    }
}

TEST(SimServoScenarios, RepliesOfTheRegisterReads) {
    // In a request, the bytes after the command are the servo and the register address: 66 03 01
    // 05 reads 0x0105 of servo 3. The 66 reply carries a state byte and a 32-bit value, so -5
    // comes back as FF FF FF FB. The 6B reply puts the low 16 bits of the value first, FF FB, and
    // then a pair that is 02 00 for a reserved register and 00 00 for the preset one. A reserved
    // register still returns its value, 31 05; only the state byte or that last pair tells it
    // apart.
    run_exchanges(
        {.ident_fail = {2}, .reserved = {{3, 0x0105}}, .silent = {{4, 0x0203}}, .values = {{{1, 0x0001}, -5}}},
        {
            {"joint 1 identifies itself", "00 01 00 02 00 04 66 01 06 00", "00 01 00 02 00 06 66 00 00 00 00 01"},
            {"joint 2 answers 0", "00 02 00 02 00 04 66 02 06 00", "00 02 00 02 00 06 66 00 00 00 00 00"},
            {"also in 32 bits", "00 03 00 02 00 04 68 02 06 00", "00 03 00 02 00 06 68 00 00 00 00 00"},
            {"its other registers as usual", "00 04 00 02 00 04 66 02 01 05", "00 04 00 02 00 06 66 00 00 00 21 05"},
            {"reserved: warning bit", "00 05 00 02 00 04 66 03 01 05", "00 05 00 02 00 06 66 20 00 00 31 05"},
            {"reserved, error path: 0x02 in bits 8-15", "00 06 00 02 00 04 6B 03 01 05",
             "00 06 00 02 00 06 6B 00 31 05 02 00"},
            {"other joints unaffected", "00 07 00 02 00 04 66 02 01 05", "00 07 00 02 00 06 66 00 00 00 21 05"},
            {"silent: no reply", "00 08 00 02 00 04 66 04 02 03", ""},
            {"silent on the error path too", "00 09 00 02 00 04 6B 04 02 03", ""},
            {"the next read is answered", "00 0A 00 02 00 04 66 04 02 04", "00 0A 00 02 00 06 66 00 00 00 42 04"},
            {"preset negative value", "00 0B 00 02 00 04 66 01 00 01", "00 0B 00 02 00 06 66 00 FF FF FF FB"},
            {"its error-path high half", "00 0C 00 02 00 04 6B 01 00 01", "00 0C 00 02 00 06 6B 00 FF FB 00 00"},
        });
}

TEST(SimServoScenarios, ScenariosMustNameServosOfTheArm) {
    SimulatorOptions o;
    // The arm has six joints unless told otherwise, so servo 7 is out of range here and becomes
    // valid once the axis count is 7.
    o.servo_scenarios.ident_fail = {7};
    o.servo_scenarios.silent = {{9, 1}};
    const auto problems = option_problems(o);
    // Both bad entries are reported, not just the first one found.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_THROW(Simulator{o}, std::invalid_argument);
    o.identity.axis = 7;
    o.servo_scenarios.silent = {{8, 1}};  // the end effector is a servo too
    EXPECT_TRUE(option_problems(o).empty());
}

TEST(SimServoScenarios, CommandLineFlags) {
    const std::vector<std::string> args = {"--servo-ident-fail",
                                           "3",
                                           "--servo-reserved",
                                           "2:0x0105",
                                           "--servo-silent",
                                           "1:261",
                                           "--servo-value=4:0x0210=-5",
                                           "--servo-reserved",
                                           "2:0x0106"};
    // A repeated flag adds to its set instead of replacing it, and a value may follow its flag as
    // a separate argument or after an equals sign.
    const auto c = parse_cli(args);
    const auto& s = c.options.servo_scenarios;
    EXPECT_EQ(s.ident_fail, (std::set<int>{3}));
    EXPECT_EQ(s.reserved, (std::set<ServoRegisterRef>{{2, 0x0105}, {2, 0x0106}}));
    // The address was given in decimal: 261 is 256 + 5, or 0x0105.
    EXPECT_EQ(s.silent, (std::set<ServoRegisterRef>{{1, 0x0105}}));
    EXPECT_EQ(s.values, (std::map<ServoRegisterRef, std::int32_t>{{{4, 0x0210}, -5}}));

    // Each entry breaks one rule: a servo outside 1 to 6, a missing address or value, an address
    // one past 16 bits, text in place of a number, or a value too large for 32 bits.
    const std::vector<std::vector<std::string>> bad = {
        {"--servo-ident-fail", "0"}, {"--servo-ident-fail", "7"},  // 6 joints by default
        {"--servo-reserved", "2"},   {"--servo-reserved", "2:0x10000"}, {"--servo-silent", "x:1"},
        {"--servo-value", "1:2"},    {"--servo-value", "1:2=abc"},      {"--servo-value", "1:2=99999999999"},
    };
    // Only CliError passes, so an exception of another type escaping from number parsing would
    // fail the test.
    for (const auto& b : bad) EXPECT_THROW(parse_cli(b), CliError) << b[0] << " " << b[1];
}

}  // namespace
}  // namespace vekta::sim::test
