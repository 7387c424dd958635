// Tool and controller IO against the simulator: what travels on the wire,
// conversions, caches, guards and the simulator's IO behaviour.

#include "motion_fixture.hpp"

#include "vekta/facade/vekta_api.hpp"

#include <atomic>
#include <thread>

using namespace vekta;
using namespace vekta::test;

namespace {

/// A tool-board register write as it travels: host, address, value as a single.
Bytes board_write(int addr, double value) {
    // Host 9 first, then the address with its high byte first: 0x0A15 becomes 0x0A, 0x15.
    Bytes out = {9, std::uint8_t(addr >> 8), std::uint8_t(addr)};
    // Even whole register values travel as floats, so 514 is sent as 514.0.
    const Bytes f = fp32_to_bytes(static_cast<float>(value));
    out.insert(out.end(), f.begin(), f.end());
    return out;
}

/// Line, level and a single: the delayed-output request.
Bytes delayed(int line, int level, double seconds) {
    // The line number goes out as it is, unlike the immediate tool write, which encodes line and
    // level in one value.
    Bytes out = {std::uint8_t(line), std::uint8_t(level)};
    const Bytes f = fp32_to_bytes(static_cast<float>(seconds));
    out.insert(out.end(), f.begin(), f.end());
    return out;
}

// High byte first. The unsigned cast keeps the bit pattern, so -1 becomes four bytes of 0xFF.
Bytes be32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return {std::uint8_t(u >> 24), std::uint8_t(u >> 16), std::uint8_t(u >> 8), std::uint8_t(u)};
}

/// Refuses tool-board reads of one address; every other request is answered as usual.
void fail_board_read(sim::Simulator& s, int addr) {
    // Rebuilds the normal answer from the model, since the added handler also receives the
    // addresses that should work. Byte 0 of the payload is the host, so the address starts at byte
    // 1.
    auto io = [&s](const Bytes& p) { return be32(s.model().io().read_tool_register(bytes_to_u16(p.data() + 1))); };
    // The helper and the address are captured by value because the handler is called after this
    // function has returned.
    s.handlers().add({R::TGPIO_R16B, "failing", sim::PayloadSize::exactly(3), [addr, io](sim::CommandContext& c) {
                          const auto& p = c.request.payload;
                          if (bytes_to_u16(p.data() + 1) == addr) return sim::Reply::refused();
                          return sim::Reply::ok(io(p));
                      }});
}

// Adds a shortcut to the simulator's IO model and a session without reports. With reports the arm
// counts as a simulation robot, which answers many IO calls without sending anything.
class GpioTest : public MotionTest {
protected:
    sim::IoModel& io() { return sim_->model().io(); }
    /// A session without reports: not a simulation robot, never paused.
    ProbeArm& plain() { return open({.enable_report = false}); }
};

}  // namespace

TEST_F(GpioTest, ToolOutputWritesAndDelays) {
    ProbeArm& arm = plain();
    // An absent, zero or negative delay means the immediate write, and a positive one the delayed
    // request. The immediate value holds the selected output in its high byte and the level in its
    // low byte: output 1 gives 512 low and 514 high, output 0 gives 256 and 257.
    struct Case {
        int ionum, value;
        std::optional<double> delay;
        int reg;
        Bytes payload;
    };
    const std::vector<Case> cases = {
        {1, 1, 0.0, R::TGPIO_W16B, board_write(0x0A15, 514)},
        {0, 0, 0.0, R::TGPIO_W16B, board_write(0x0A15, 256)},
        {0, 1, std::nullopt, R::TGPIO_W16B, board_write(0x0A15, 257)},
        {1, 0, -1.0, R::TGPIO_W16B, board_write(0x0A15, 512)},
        {0, 1, 0.5, R::DELAYED_TGPIO_SET, delayed(0, 1, 0.5)},  // numbered from 0 here
        {1, 1, 2.0, R::DELAYED_TGPIO_SET, delayed(1, 1, 2.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ionum << "," << c.value);
        // Cleared for each case, so the sum below counts this call's requests alone.
        sim_->requests().clear();
        EXPECT_EQ(arm.set_tgpio_digital(c.ionum, c.value, c.delay), 0);
        EXPECT_EQ(sent(R::TGPIO_W16B).size() + sent(R::DELAYED_TGPIO_SET).size(), 1u) << "one write, one form";
        EXPECT_EQ(last_payload(c.reg), c.payload);
    }
    // Only the selected output changed each time: 1 high, then 0 low, 0 high, 1 low.
    EXPECT_EQ(io().tool_outputs(), 0b01);
    // The delayed ones switch when their time has run: output 0 stays, output 1 follows after 2 s.
    EXPECT_EQ(io().pending(), 2u);
    // The simulator switches a delayed output while it handles a request, so the loop has to send
    // one each time round; waiting on the model alone would not be enough.
    EXPECT_TRUE(eventually([&] {
        arm.get_tgpio_digital();  // any IO request lets the simulator settle
        return io().tool_outputs() == 0b11;
    }));
}

TEST_F(GpioTest, ControllerOutputWords) {
    ProbeArm& arm = plain();
    struct Case {
        int ionum, value;
        Bytes payload;
    };
    const std::vector<Case> cases = {
        {9, 1, {0, 0, 0x02, 0x02}},  {3, 1, {0x08, 0x08}},       {0, 0, {0x01, 0x00}},
        {15, 1, {0, 0, 0x80, 0x80}}, {8, 0, {0, 0, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ionum);
        EXPECT_EQ(arm.set_cgpio_digital(c.ionum, c.value), 0);
        EXPECT_EQ(last_payload(R::CGPIO_SET_DIGIT), c.payload);
    }
    EXPECT_EQ(io().controller_outputs(), (1 << 9) | (1 << 3) | (1 << 15));

    EXPECT_EQ(arm.set_cgpio_digital(12, 1, 0.3), 0);
    // The delayed form carries the plain number 12 instead of a mask pair.
    EXPECT_EQ(last_payload(R::DELAYED_CGPIO_SET), delayed(12, 1, 0.3));
    // The state query is itself the request that lets the simulator carry out the delayed output.
    EXPECT_TRUE(eventually([&] {
        const auto [code, states] = arm.get_cgpio_state();
        return code == 0 && (states.digital[2] & (1 << 12));
    }));
}

TEST_F(GpioTest, AnalogConversions) {
    ProbeArm& arm = plain();
    struct Out {
        int ionum;
        double volts;
        int reg;
        int raw;
    };
    // 0 to 10 V maps to 0 to 4095 and the fraction is dropped: 5 V gives 2047.5 and is sent as
    // 2047, and 2.5 V gives 1023.75 and is sent as 1023.
    for (const auto& c : std::vector<Out>{{0, 5.0, R::CGPIO_SET_ANALOG1, 2047},
                                          {1, 10.0, R::CGPIO_SET_ANALOG2, 4095},
                                          {0, 0.0, R::CGPIO_SET_ANALOG1, 0},
                                          {1, 2.5, R::CGPIO_SET_ANALOG2, 1023}}) {
        SCOPED_TRACE(c.volts);
        EXPECT_EQ(arm.set_cgpio_analog(c.ionum, c.volts), 0);
        // The raw value travels high byte first, so 2047 is 0x07, 0xFF.
        EXPECT_EQ(last_payload(c.reg), (Bytes{std::uint8_t(c.raw >> 8), std::uint8_t(c.raw)}));
        EXPECT_EQ(io().controller_analog_out_raw(c.ionum), c.raw);
    }

    // The same full-scale raw value of 4095 means 3.3 V on the tool and 10 V on the controller.
    io().set_tool_analog_raw(0, 4095);
    io().set_tool_analog_raw(1, 0);
    io().set_controller_analog_in_raw(0, 4095);
    io().set_controller_analog_in_raw(1, 2047);
    auto [tcode, tool] = arm.get_tgpio_analog();
    EXPECT_EQ(tcode, 0);
    // Without a number the result holds a vector, with a number a single double; asking std::get
    // for the other one throws.
    EXPECT_EQ(std::get<std::vector<double>>(tool), (std::vector<double>{3.3, 0.0}));
    EXPECT_DOUBLE_EQ(std::get<double>(arm.get_tgpio_analog(0).second), 3.3);
    auto [ccode, ctrl] = arm.get_cgpio_analog();
    EXPECT_EQ(ccode, 0);
    EXPECT_DOUBLE_EQ(std::get<std::vector<double>>(ctrl)[0], 10.0);
    // About 4.9988 V, not 5: the raw value 2047 has already lost half a step.
    EXPECT_DOUBLE_EQ(std::get<std::vector<double>>(ctrl)[1], 2047 * 10.0 / 4095);
    EXPECT_DOUBLE_EQ(std::get<double>(arm.get_cgpio_analog(1).second), 2047 * 10.0 / 4095);
}

TEST_F(GpioTest, ToolCachesTakeOnlySuccessfulReads) {
    ProbeArm& arm = plain();
    EXPECT_EQ(arm.tgpio_state(), TgpioCache{}) << "never read: -1 and 9999";

    // A read without a number returns inputs 0 and 1 only, so input 2 being high does not appear
    // in the result.
    io().set_tool_inputs(0b110);  // input 1 and the read-only input 2 high
    const auto [code, both] = arm.get_tgpio_digital();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::get<std::vector<int>>(both), (std::vector<int>{0, 1}));
    EXPECT_EQ(arm.tgpio_state().digital, (std::array<int, 2>{0, 1}));
    EXPECT_EQ(std::get<int>(arm.get_tgpio_digital(1).second), 1);
    // Input 1 is now low but has not been read again. The cached 1 therefore has to survive the
    // read of input 2.
    io().set_tool_inputs(0b100);
    EXPECT_EQ(std::get<int>(arm.get_tgpio_digital(2).second), 1);
    EXPECT_EQ(arm.tgpio_state().digital, (std::array<int, 2>{0, 1})) << "input 2 leaves the cache alone";
    // Input 2 has its own register at 0x0A12; the pair of inputs is read from 0x0A14, the address
    // made to fail further down.
    EXPECT_EQ(last_payload(R::TGPIO_R16B), (Bytes{9, 0x0A, 0x12}));

    // Input 0 failing, input 1 answering: input 0's code, only input 1 cached.
    io().set_tool_analog_raw(1, 4095);
    // 0x0A16 is the reading of analog input 0, so input 1 keeps working.
    fail_board_read(*sim_, 0x0A16);
    const int failed = arm.get_tgpio_analog(0).first;
    // Without this, the comparison of codes below could pass with both reads successful.
    ASSERT_NE(failed, 0);
    // The failure of input 0 does not end the call: input 1 is still read, and the code returned
    // is that of the failed read.
    const auto [acode, volts] = arm.get_tgpio_analog();
    EXPECT_EQ(acode, failed);
    EXPECT_DOUBLE_EQ(std::get<std::vector<double>>(volts).at(1), 3.3);
    // Still the value of an input that was never read, as neither failed read stored anything.
    EXPECT_EQ(arm.tgpio_state().analog[0], 9999);
    EXPECT_DOUBLE_EQ(arm.tgpio_state().analog[1], 3.3);

    // A failed digital read leaves the digital cache as it was.
    fail_board_read(*sim_, 0x0A14);
    // Stored by mistake, this would turn the cached pair into 1, 0, so an unwanted update would be
    // visible.
    io().set_tool_inputs(0b001);
    EXPECT_NE(arm.get_tgpio_digital().first, 0);
    EXPECT_EQ(arm.tgpio_state().digital, (std::array<int, 2>{0, 1}));
}

TEST_F(GpioTest, ToolBoardVersion) {
    ProbeArm& arm = plain();
    io().set_tool_version({3, 14, 2});
    EXPECT_EQ(arm.get_tgpio_version(), (std::pair<int, std::string>{0, "3.14.2"}));
    // 0x0802 holds the middle part of the version. A part that cannot be read is shown as a star,
    // and the others keep their values.
    fail_board_read(*sim_, 0x0802);
    sim_->requests().clear();
    const auto [code, text] = arm.get_tgpio_version();
    EXPECT_NE(code, 0);
    EXPECT_EQ(text, "3.*.2");
    EXPECT_EQ(sent(R::TGPIO_R16B).size(), 3u) << "the third part is read after the failure";
}

TEST_F(GpioTest, ControllerStateAndItsCache) {
    ProbeArm& arm = plain();
    io().set_controller_inputs(0b0000'0000'0000'0101);
    io().set_controller_analog_in_raw(0, 4095);
    ASSERT_EQ(arm.set_cgpio_digital_input_function(1, CgpioInputFun::EXTERNAL_EMERGENCY_STOP), 0);
    // The line comes first, then the function; the output form below has the same layout.
    EXPECT_EQ(last_payload(R::CGPIO_SET_IN_FUN), (Bytes{1, 1}));
    ASSERT_EQ(arm.set_cgpio_digital_input_function(3, CgpioInputFun::UNSET), 0);
    ASSERT_EQ(arm.set_cgpio_digital_output_function(12, CgpioOutputFun::IN_MOTION), 0);
    EXPECT_EQ(last_payload(R::CGPIO_SET_OUT_FUN), (Bytes{12, 2}));

    // Module in communication failure: states come back, the cache stays.
    io().set_module_status({6, 0});
    const auto [bad_code, bad] = arm.get_cgpio_state();
    // The code tells whether the exchange worked and the state tells how the module is, so 0 and 6
    // can come together. Only a good module state lets the reply into the cache.
    EXPECT_EQ(bad_code, 0);
    EXPECT_EQ(bad.state, 6);
    EXPECT_EQ(arm.cgpio_state(), CgpioCache{});

    io().set_module_status({0, 0});
    const auto [code, states] = arm.get_cgpio_state();
    ASSERT_EQ(code, 0);
    ASSERT_EQ(states.input_functions.size(), 16u) << "a 1300 box reports sixteen lines";
    EXPECT_EQ(states.output_functions[12], CgpioOutputFun::IN_MOTION);
    // A copy, taken before the input word is changed for the second half of the test.
    const auto cache = arm.cgpio_state();
    std::vector<int> expected(16, 0);
    expected[0] = 1;                     // its bit
    expected[1] = 1;                     // emergency-stop input: active whatever its bit says
    expected[2] = 1;                     // its bit
    EXPECT_EQ(cache.digital, expected);  // input 3 (function 255) is a plain input with bit 0
    EXPECT_DOUBLE_EQ(cache.analog[0], 10.0);
    EXPECT_EQ(cache.analog[1], 0.0);

    // get_cgpio_digital reads the input word and leaves the cache alone.
    io().set_controller_inputs(0xFFFF);
    auto [dcode, levels] = arm.get_cgpio_digital();
    EXPECT_EQ(dcode, 0);
    // All sixteen bits are now high, which differs from the cached list and makes the last
    // comparison meaningful.
    EXPECT_EQ(std::get<std::vector<int>>(levels), std::vector<int>(16, 1));
    EXPECT_EQ(std::get<int>(arm.get_cgpio_digital(15).second), 1);
    EXPECT_EQ(arm.cgpio_state().digital, expected);
}

TEST_F(GpioTest, EightLineControlBox) {
    sim::Identity id;
    // The serial number decides how many lines the box has, so the simulator is started again with
    // it before a session opens.
    id.control_box_sn = "CB1200240001";
    start_sim(id);
    ProbeArm& arm = plain();
    // Bits 0, 7 and 8 are high. Bit 8 belongs to a line this box does not have and must not appear
    // among the eight levels.
    io().set_controller_inputs(0x0181);
    auto [code, levels] = arm.get_cgpio_digital();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::get<std::vector<int>>(levels), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 1}));
    // The read limit follows the box, so 8 is the first number refused.
    EXPECT_THROW(arm.get_cgpio_digital(8), std::invalid_argument);
    EXPECT_EQ(arm.get_cgpio_state().second.input_functions.size(), 8u);
    EXPECT_EQ(arm.set_cgpio_digital(8, 1), 0) << "writes still reach all sixteen numbers";
}

TEST_F(GpioTest, PositionTriggeredOutputs) {
    ProbeArm& arm = plain();
    // The targets are built from the arm's present position, so one is reached already and the
    // other is 500 mm away along x.
    const auto tcp = motion().pose();  // millimetres
    const std::vector<double> here = {tcp[0], tcp[1], tcp[2]};
    const std::vector<double> far = {tcp[0] + 500, tcp[1], tcp[2]};

    EXPECT_EQ(arm.set_tgpio_digital_with_xyz(1, 1, here, 2.5), 0);
    // Line and level, then x, y, z and the radius as singles, which makes 18 bytes.
    Bytes expect = {1, 1};
    for (double v : {here[0], here[1], here[2], 2.5}) {
        const Bytes f = fp32_to_bytes(static_cast<float>(v));
        expect.insert(expect.end(), f.begin(), f.end());
    }
    EXPECT_EQ(last_payload(R::POSITION_TGPIO_SET), expect);
    EXPECT_EQ(arm.set_cgpio_digital_with_xyz(4, 1, far, 1), 0);
    // A radius of 0 still triggers when the TCP is exactly on the point, as the output value below
    // shows.
    EXPECT_EQ(arm.set_cgpio_analog_with_xyz(1, 5.0, here, 0), 0);
    const Bytes analog = last_payload(R::POSITION_CGPIO_SET_ANALOG);
    // One byte for the line, two for the raw value and four singles give 19. The size must be
    // right before the bytes are read.
    ASSERT_EQ(analog.size(), 19u);
    EXPECT_EQ(analog[0], 1);
    EXPECT_EQ(bytes_to_u16(analog.data() + 1), 2047);

    // The TCP is at `here`: those two switch, the far one waits.
    arm.get_cgpio_state();
    // Output 1 is bit 1. These requests count lines from 0, like the delayed ones.
    EXPECT_EQ(io().tool_outputs(), 0b10);
    EXPECT_EQ(io().controller_analog_out_raw(1), 2047);
    EXPECT_EQ(io().controller_outputs(), 0);
    // What is left is the controller output for the far point, which keeps waiting for the TCP.
    EXPECT_EQ(io().pending(), 1u);
}

TEST_F(GpioTest, OutputsResetWhenTheArmStops) {
    VektaAPI arm("127.0.0.1", false, false, session_options(*sim_, {.enable_report = false}));
    // Both outputs are made high first, so a reset would be visible on either side.
    ASSERT_EQ(arm.set_cgpio_digital(2, 1), 0);
    ASSERT_EQ(arm.set_tgpio_digital(0, 1), 0) << "the facade's absent delay writes at once";
    ASSERT_EQ(arm.config_cgpio_reset_when_stop(true), 0);
    // The first byte chooses the side, 0 for the controller and 1 for the tool; the second
    // switches the reset on or off.
    EXPECT_EQ(last_payload(R::SET_IO_STOP_RESET), (Bytes{0, 1}));
    ASSERT_EQ(arm.config_tgpio_reset_when_stop(false), 0);
    EXPECT_EQ(last_payload(R::SET_IO_STOP_RESET), (Bytes{1, 0}));
    // State 4 stops the arm. The reset settings have to be in place before it, because the outputs
    // change at the stop.
    arm.set_state(4);
    EXPECT_EQ(io().controller_outputs(), 0);
    EXPECT_EQ(io().tool_outputs(), 0b01) << "tool outputs keep their level";
}

TEST_F(GpioTest, SimulationRobotAnswersWithoutSending) {
    ProbeArm& arm = open();
    // This property arrives with a report. Until then the calls below would still go out on the
    // wire.
    ASSERT_TRUE(eventually([&] { return arm.is_simulation_robot(); }));
    sim_->requests().clear();
    EXPECT_EQ(std::get<std::vector<int>>(arm.get_tgpio_digital().second), (std::vector<int>{0, 0}));
    EXPECT_EQ(std::get<int>(arm.get_tgpio_digital(1).second), 0);
    // The controller inputs answer as high and the tool inputs as low, so the two groups have
    // different stand-by values.
    EXPECT_EQ(std::get<std::vector<int>>(arm.get_cgpio_digital().second), std::vector<int>(16, 1));
    EXPECT_EQ(std::get<std::vector<double>>(arm.get_cgpio_analog().second), (std::vector<double>{0, 0}));
    EXPECT_EQ(arm.set_tgpio_digital(0, 1), 0);
    EXPECT_EQ(arm.set_cgpio_digital(0, 1, 1.0), 0);
    EXPECT_EQ(arm.set_cgpio_analog(0, 3), 0);
    EXPECT_EQ(arm.set_cgpio_digital_with_xyz(0, 1, {0, 0, 0}, 1), 0);
    // Covers the reads as well as the writes since the log was cleared.
    EXPECT_EQ(sim_->requests().total(), 0u);
    EXPECT_EQ(io().tool_outputs(), 0);

    // The state and version queries are exceptions: they reach the controller even for a
    // simulation robot, with one request and three register reads.
    EXPECT_EQ(arm.get_cgpio_state().first, 0);
    EXPECT_EQ(arm.get_tgpio_version().first, 0);
    EXPECT_EQ(sent(R::CGPIO_GET_STATE).size(), 1u);
    EXPECT_EQ(sent(R::TGPIO_R16B).size(), 3u);
}

TEST_F(GpioTest, ArgumentErrorsComeBeforeAnythingIsSent) {
    ProbeArm& arm = plain();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each call takes the base interface, so one table can hold every kind of IO method. Where the
    // text does not matter the message is null and the exception type alone decides.
    struct ArgCase {
        const char* what;
        std::function<void(GPIO&)> call;
        const char* message;  // nullptr: any text
    };
    const std::vector<ArgCase> cases = {
        {"tool digital read 3", [](GPIO& g) { g.get_tgpio_digital(3); }, GpioArgText::IONUM_0_1_NONE},
        {"tool digital read -1", [](GPIO& g) { g.get_tgpio_digital(-1); }, GpioArgText::IONUM_0_1_NONE},
        {"tool write 2", [](GPIO& g) { g.set_tgpio_digital(2, 1); }, GpioArgText::IONUM_0_1},
        {"tool write nan delay", [nan](GPIO& g) { g.set_tgpio_digital(0, 1, nan); }, nullptr},
        {"tool analog 2", [](GPIO& g) { g.get_tgpio_analog(2); }, GpioArgText::IONUM_0_1},
        {"controller analog read 2", [](GPIO& g) { g.get_cgpio_analog(2); }, GpioArgText::IONUM_0_1},
        {"controller analog write 2", [](GPIO& g) { g.set_cgpio_analog(2, 1); }, GpioArgText::IONUM_0_1},
        {"controller analog write inf", [](GPIO& g) { g.set_cgpio_analog(0, INFINITY); }, nullptr},
        {"controller read 16", [](GPIO& g) { g.get_cgpio_digital(16); }, ""},
        {"controller write 16", [](GPIO& g) { g.set_cgpio_digital(16, 1); }, ""},
        {"controller write -1", [](GPIO& g) { g.set_cgpio_digital(-1, 1); }, ""},
        {"input function 16", [](GPIO& g) { g.set_cgpio_digital_input_function(16, 0); }, ""},
        {"output function -1", [](GPIO& g) { g.set_cgpio_digital_output_function(-1, 0); }, ""},
        {"function 256", [](GPIO& g) { g.set_cgpio_digital_output_function(0, 256); }, nullptr},
        {"tool xyz 2",
         [](GPIO& g) {
             // Tool outputs are 0 and 1, so 2 is the first number out of range.
             g.set_tgpio_digital_with_xyz(2, 1, {0, 0, 0}, 1);
         },
         ""},
        {"controller xyz 16",
         [](GPIO& g) {
             g.set_cgpio_digital_with_xyz(16, 1, {0, 0, 0}, 1);
         },
         ""},
        {"analog xyz 2",
         [](GPIO& g) {
             g.set_cgpio_analog_with_xyz(2, 1, {0, 0, 0}, 1);
         },
         GpioArgText::IONUM_0_1},
        {"negative radius",
         [](GPIO& g) {
             // The limit lies at zero: a radius of 0 is accepted in the position test above.
             g.set_tgpio_digital_with_xyz(0, 1, {0, 0, 0}, -0.1);
         },
         GpioArgText::RADIUS},
        {"short xyz",
         [](GPIO& g) {
             // Exactly three coordinates are needed; this list is one short and the next has one
             // too many.
             g.set_cgpio_digital_with_xyz(0, 1, {0, 0}, 1);
         },
         nullptr},
        {"long xyz",
         [](GPIO& g) {
             g.set_cgpio_analog_with_xyz(0, 1, {0, 0, 0, 0}, 1);
         },
         nullptr},
        {"nan xyz",
         [nan](GPIO& g) {
             // The bad value sits in the middle, so looking at the first coordinate alone would
             // miss it.
             g.set_cgpio_digital_with_xyz(0, 1, {0, nan, 0}, 1);
         },
         nullptr},
        {"nan radius",
         [nan](GPIO& g) {
             g.set_tgpio_digital_with_xyz(0, 1, {0, 0, 0}, nan);
         },
         nullptr},
        {"io type 2", [](GPIO& g) { g.config_io_reset_when_stop(2, true); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // Reaching the next line means that nothing was thrown. An exception of another type
            // is not caught here and fails the test.
            c.call(arm);
            ADD_FAILURE() << "no argument error";
        } catch (const std::invalid_argument& e) {
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
    // One look after the loop is enough, since a request from any case would leave the total above
    // zero.
    EXPECT_EQ(sim_->requests().total(), 0u);
}

TEST_F(GpioTest, NotConnectedRefusesWithoutSending) {
    // The third argument keeps the constructor from connecting, so each call meets a session
    // without a channel.
    VektaAPI arm("127.0.0.1", false, true, session_options(*sim_));
    EXPECT_EQ(arm.get_tgpio_digital().first, APIState::NOT_CONNECTED);
    EXPECT_EQ(arm.get_tgpio_version().first, APIState::NOT_CONNECTED);
    EXPECT_EQ(arm.get_cgpio_state().first, APIState::NOT_CONNECTED);
    EXPECT_EQ(arm.set_tgpio_digital(0, 1), APIState::NOT_CONNECTED);
    EXPECT_EQ(arm.set_cgpio_analog(0, 1), APIState::NOT_CONNECTED);
    EXPECT_EQ(arm.set_cgpio_digital_input_function(0, 1), APIState::NOT_CONNECTED);
    EXPECT_EQ(arm.config_tgpio_reset_when_stop(true), APIState::NOT_CONNECTED);
    EXPECT_EQ(sim_->requests().total(), 0u);
}

TEST_F(GpioTest, VacuumGripperWaitsForItsInput) {
    ProbeArm& arm = plain();
    // On: output 0 high, output 1 low; the suction is already sensed.
    io().set_tool_inputs(0b001);
    EXPECT_EQ(arm.set_suction_cup(true), 0);
    const auto writes = sent(R::TGPIO_W16B);
    // The order matters too: output 0 goes high first, then output 1 goes low. Both must be
    // present before they are indexed.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].payload, board_write(0x0A15, 257));
    EXPECT_EQ(writes[1].payload, board_write(0x0A15, 512));
    EXPECT_EQ(arm.get_suction_cup(), (std::pair<int, int>{0, 1}));
    // Waits up to 0.2 s for the input to match the wanted state, and returns at once here because
    // it is already high.
    EXPECT_TRUE(arm.check_air_pump_state(1, 0.2));

    // Off, but the input stays high: the wait runs out.
    EXPECT_EQ(arm.set_suction_cup(false, true, 0.3), APIState::SUCTION_CUP_TOUT);
    // The same wait for the released state runs out, and here that shows as false instead of an
    // error code.
    EXPECT_FALSE(arm.check_air_pump_state(0, 0.2));
    // The outputs have switched although the call timed out: the writes go out before the wait
    // begins, and the timeout does not undo them.
    EXPECT_EQ(io().tool_outputs(), 0b10);

    // Delayed: both outputs go out as delayed writes and the input follows later.
    sim_->requests().clear();
    io().set_tool_inputs(0);
    // Raises the input only after a poll has been logged, so the call has to meet a low input
    // first. This depends on the log having been cleared, as older polls would end the wait at
    // once.
    std::thread later([&] {
        eventually([&] { return !sent(R::TGPIO_R16B).empty(); });  // the wait has started polling
        io().set_tool_inputs(0b001);
    });
    EXPECT_EQ(arm.set_suction_cup(true, true, 10, 0.2), 0);
    // Joined before the function ends, because destroying a joinable thread terminates the
    // program.
    later.join();
    EXPECT_EQ(sent(R::DELAYED_TGPIO_SET).size(), 2u);
}

TEST_F(GpioTest, VacuumWaitEndsOnDisconnect) {
    ProbeArm& arm = plain();
    // 1000 marks a result that has not been set; it differs from the code expected at the end.
    std::atomic<int> result{1000};
    std::thread waiter([&] { result = arm.set_suction_cup(true, true, 60); });
    // A second poll shows that the call is inside its waiting loop and not just at the first read.
    ASSERT_TRUE(eventually([&] { return sent(R::TGPIO_R16B).size() >= 2; })) << "the wait polls the input";
    arm.disconnect();
    waiter.join();
    // The disconnect ends the 60 s wait early and is reported as a stop, not as a timeout.
    EXPECT_EQ(result.load(), APIState::EMERGENCY_STOP);
}

TEST_F(GpioTest, VacuumWaitReadsBeforeItLooksAtTheStop) {
    // Both cases end with the arm stopped; they differ in what the wait can read before it sees
    // the stop.
    struct Case {
        const char* what;
        int error_code, tool_inputs, expected;
    };
    const std::vector<Case> cases = {
        {"a controller error that stops the arm reads as the error", 22, 0, APIState::HAS_ERROR},
        {"the vacuum sensed as the arm stops is success", 0, 0b001, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The simulator is shared by the cases, so the error, the stop and the input left by the
        // previous one have to be cleared before a new session opens.
        sim_->model().clean_error();
        sim_->model().set_state(0);
        io().set_tool_inputs(0);
        // Opened with reports, since this is how the session learns of the error and the stop.
        ProbeArm& arm = open({});
        // A simulation robot answers input reads without sending, so no poll would be logged. The
        // change has to arrive in a report before the wait begins.
        ASSERT_EQ(arm.set_simulation_robot(false), 0);
        ASSERT_TRUE(eventually([&] { return !arm.is_simulation_robot(); }));
        sim_->requests().clear();
        std::atomic<int> result{1000};
        std::thread waiter([&] { result = arm.set_suction_cup(true, true, 60); });
        ASSERT_TRUE(eventually([&] { return !sent(R::TGPIO_R16B).empty(); })) << "the wait polls the input";
        // In this order, a poll in between sees the error or the input before the stop.
        sim_->model().set_error_code(c.error_code);
        io().set_tool_inputs(c.tool_inputs);
        // The stop comes last. Set earlier, it could end the wait before the error or the input
        // had been seen.
        sim_->model().set_state(4);
        waiter.join();
        EXPECT_EQ(result.load(), c.expected);
        // Ends this session before the next case changes the simulator's state under it.
        arm.disconnect();
    }
}

TEST_F(GpioTest, FacadeVacuumDoesNotWaitByDefault) {
    VektaAPI arm("127.0.0.1", false, false, session_options(*sim_, {.enable_report = false}));
    EXPECT_EQ(arm.set_vacuum_gripper(true), 0) << "the input never reads 1, yet no timeout";
    EXPECT_EQ(arm.set_suction_cup(false), 0) << "the alias keeps the facade's default";
    // The session below the facade is told to wait, so the same low input now leads to a timeout
    // after 0.2 s.
    EXPECT_EQ(arm.arm().set_suction_cup(true, true, 0.2), APIState::SUCTION_CUP_TOUT);
    // The first number is the code and the second the sensed input, which has stayed low
    // throughout.
    EXPECT_EQ(arm.get_vacuum_gripper(), (std::pair<int, int>{0, 0}));
}
