// Text commands against the simulator: dispatch by family, letter case,
// defaults and remembered values, unknown and malformed commands, file runs.

#include "eventually.hpp"
#include "robot_fixture.hpp"
#include "temp_dir.hpp"

#include "vekta/config/vconf.hpp"
#include "vekta/utils/interrupt.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <numbers>
#include <set>
#include <thread>

namespace vekta::test {
namespace {

namespace R = VCONF::VobusReg;

// The little-endian single at byte `offset` of a payload.
float f32_at(const Bytes& payload, std::size_t offset) {
    const std::uint32_t bits = std::uint32_t(payload.at(offset)) | std::uint32_t(payload.at(offset + 1)) << 8 |
                               std::uint32_t(payload.at(offset + 2)) << 16 |
                               std::uint32_t(payload.at(offset + 3)) << 24;
    return std::bit_cast<float>(bits);
}
float f32(const Bytes& payload, std::size_t index) { return f32_at(payload, 4 * index); }

// Little-endian singles, as requests carry them.
Bytes le_floats(std::initializer_list<double> values) {
    Bytes out;
    for (double v : values) {
        const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
        for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(bits >> shift));
    }
    return out;
}
Bytes be_u16s(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    return out;
}
constexpr double deg(double d) { return d * std::numbers::pi / 180.0; }

// A (code, value) result's value as numbers.
std::vector<double> numbers(const CmdResult& r) {
    std::vector<double> out;
    for (const auto& e : std::get<CmdValue::List>(r.value.value().v)) {
        if (const auto* i = std::get_if<long long>(&e.v))
            out.push_back(double(*i));
        else
            out.push_back(std::get<double>(e.v));
    }
    return out;
}
double number(const CmdResult& r) {
    const auto& v = r.value.value().v;
    if (const auto* i = std::get_if<long long>(&v)) return double(*i);
    return std::get<double>(v);
}

// The interrupt check of the pause tests: it notes when the pausing thread
// asks it (it is then inside its sleep) and interrupts on request.
std::atomic<std::thread::id> g_pausing{};
std::atomic<bool> g_pause_asked{false};
std::atomic<bool> g_interrupt{false};
bool pause_check() {
    if (std::this_thread::get_id() == g_pausing.load()) g_pause_asked = true;
    return g_interrupt.load();
}
struct PauseCheckGuard {
    PauseCheckGuard() {
        g_pausing = std::thread::id{};
        g_pause_asked = g_interrupt = false;
        set_interrupt_check(&pause_check);
    }
    ~PauseCheckGuard() {
        set_interrupt_check(nullptr);
        g_interrupt = false;
    }
};

class TextCommands : public RobotTest {
protected:
    void SetUp() override {
        GcodeParser::set_remembered_value(0);
        arm_ = open();
        sim_->requests().clear();
    }
    void TearDown() override { GcodeParser::set_remembered_value(0); }
    std::vector<Bytes> payloads(std::uint8_t reg) const {
        std::vector<Bytes> out;
        for (const auto& e : sim_->requests().entries_for(reg)) out.push_back(e.payload);
        return out;
    }
    std::string write_file(const std::string& name, const std::string& text) {
        const auto path = dir_.file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    /// A session without reports: the simulator's reports mark a simulation
    /// robot, for which IO and enabling are skipped without a request.
    std::unique_ptr<VektaAPI> plain() {
        auto arm = open({.enable_report = false});
        sim_->requests().clear();
        return arm;
    }
    std::unique_ptr<VektaAPI> arm_;
    sim::test::TempDir dir_;
};

TEST_F(TextCommands, FamiliesCaseAndQueries) {
    sim_->model().set_state(3);
    EXPECT_EQ(arm_->send_cmd_sync("h13"), (CmdResult{0, CmdValue{3LL}}));
    EXPECT_EQ(arm_->send_cmd_sync(), (CmdResult{0, std::nullopt}));

    sim_->model().write_servo_register(2, 0x0A10, 4321);
    EXPECT_EQ(arm_->send_cmd_sync("H102 I2 D0A10"), (CmdResult{0, CmdValue{4321LL}}));
    EXPECT_EQ(payloads(R::SERVO_R16B), (std::vector<Bytes>{{2, 0x0A, 0x10}}));

    const auto version = arm_->send_cmd_sync("H1");
    ASSERT_TRUE(version.is_pair());
    EXPECT_EQ(std::get<std::string>(version.value->v), *arm_->version());
}

TEST_F(TextCommands, UnknownAndMalformedCommands) {
    const std::pair<const char*, const char*> unknown[] = {{"X1", "command X1 is not exist"},
                                                           {"G99", "command G99 is not exist"},
                                                           {"h0 v1", "command H0 V1 is not exist"}};
    for (auto [cmd, text] : unknown)
        EXPECT_EQ(arm_->send_cmd_sync(cmd), (CmdResult{APIState::CMD_NOT_EXIST, CmdValue{std::string(text)}})) << cmd;

    // Errors, not results: a fraction where an integer is read, and the
    // operation's own argument errors (H11 needs a joint 1-8).
    for (const char* cmd : {"G1.5 X10", "H12 V1.5", "H102 I2.5 D0A10", "H11 V1", "H102 I2 DXYZ1", "H38", "H38 V6",
                            "H37 V6", "C134 I1.5 V1", "M132 I0 V0.5"})
        EXPECT_THROW(arm_->send_cmd_sync(cmd), std::invalid_argument) << cmd;
    EXPECT_EQ(sim_->requests().total(), 0u) << "nothing is sent for a malformed command";
}

TEST_F(TextCommands, DefaultsAndRememberedValues) {
    arm_->send_cmd_sync("H12 V3");
    arm_->send_cmd_sync("H12");  // a bare H12 sends state 0 whatever V was
    EXPECT_EQ(payloads(R::SET_STATE), (std::vector<Bytes>{{3}, {0}}));

    arm_->send_cmd_sync("H101 I2 D0A10 V5");
    arm_->send_cmd_sync("H101 I2 D0A11");  // V remembered
    const auto w = payloads(R::SERVO_W16B);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(Bytes(w[1].begin(), w[1].begin() + 3), (Bytes{2, 0x0A, 0x11}));
    EXPECT_EQ(f32_at(w[1], 3), 5.0f);

    arm_->send_cmd_sync("H18 I3 V1");
    arm_->send_cmd_sync("H18 I3");
    EXPECT_EQ(payloads(R::SET_BRAKE), (std::vector<Bytes>{{3, 1}, {3, 1}}));
}

// Each row's request as the controller receives it, built from the command's
// letters with their defaults and unit conversions (the session works in degrees).
TEST_F(TextCommands, ConfigurationAndIoRowsSendTheirRequests) {
    arm_ = plain();
    const double r2 = 201.5;
    struct Row {
        const char* cmd;
        std::uint8_t reg;
        Bytes payload;
    };
    const Row rows[] = {
        {"H10", R::SHUTDOWN_SYSTEM, {0}},
        {"H10 V1", R::SHUTDOWN_SYSTEM, {1}},
        {"H31 V2.5", R::SET_TCP_JERK, le_floats({2.5})},
        {"H31", R::SET_TCP_JERK, le_floats({-1})},
        {"H32 V3000", R::SET_TCP_MAXACC, le_floats({3000})},
        {"H32", R::SET_TCP_MAXACC, le_floats({-1})},
        {"H33 V90", R::SET_JOINT_JERK, le_floats({deg(90)})},
        {"H34", R::SET_JOINT_MAXACC, le_floats({deg(-1)})},
        {"H34 V-180.5", R::SET_JOINT_MAXACC, le_floats({deg(-180.5)})},
        {"H35 X1 Y2 Z3 A90", R::SET_TCP_OFFSET, le_floats({1, 2, 3, deg(90), 0, 0})},
        {"H35 B-45", R::SET_TCP_OFFSET, le_floats({0, 0, 0, 0, deg(-45), 0})},
        {"H37 V3", R::SET_COLLIS_SENS, {3}},
        {"H37", R::SET_COLLIS_SENS, {0}},
        {"H38 V2", R::SET_TEACH_SENS, {2}},
        {"H39", R::CLEAN_CONF, {}},
        {"H40", R::SAVE_CONF, {}},
        // Kinematics rows take degrees even though letters could mean otherwise.
        {"H43 X201.5 Z140.5 A180", R::GET_IK, le_floats({r2, 0, 140.5, deg(180), 0, 0})},
        {"H44 I30 J-20", R::GET_FK, le_floats({deg(30), deg(-20), 0, 0, 0, 0, 0})},
        {"H51 Z-1", R::SET_GRAVITY_DIR, le_floats({0, 0, -1})},
        {"H51 X0.5 Y0.25 Z-0.75 A9", R::SET_GRAVITY_DIR, le_floats({0.5, 0.25, -0.75})},
        {"M131", R::TGPIO_R16B, {9, 0x0A, 0x14}},
        {"M133", R::TGPIO_R16B, {9, 0x0A, 0x16}},  // I defaults to 0
        {"M134", R::TGPIO_R16B, {9, 0x0A, 0x17}},  // I defaults to 1
        {"M133 I1", R::TGPIO_R16B, {9, 0x0A, 0x17}},
        {"C131", R::CGPIO_GET_DIGIT, {}},
        {"C132", R::CGPIO_GET_ANALOG1, {}},
        {"C133", R::CGPIO_GET_ANALOG2, {}},
        {"C132 I1", R::CGPIO_GET_ANALOG2, {}},
        {"C134 I9 V1", R::CGPIO_SET_DIGIT, be_u16s({0, 0x0202})},
        {"C134 V1", R::CGPIO_SET_DIGIT, be_u16s({0x0101})},  // I defaults to 0
        {"C135 V5", R::CGPIO_SET_ANALOG1, be_u16s({2047})},
        {"C135", R::CGPIO_SET_ANALOG1, be_u16s({0})},
        {"C136 V2.5", R::CGPIO_SET_ANALOG2, be_u16s({1023})},
        {"C137 I2 V11", R::CGPIO_SET_IN_FUN, {2, 11}},
        {"C138 I3 V17", R::CGPIO_SET_OUT_FUN, {3, 17}},
        {"C139", R::CGPIO_GET_STATE, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cmd);
        sim_->requests().clear();
        const CmdResult r = arm_->send_cmd_sync(row.cmd);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(payloads(row.reg), std::vector<Bytes>{row.payload});
    }
}

TEST_F(TextCommands, IoRowsActOnTheIoAndReadItBack) {
    arm_ = plain();
    auto& io = sim_->model().io();
    // Outputs: V is remembered between rows, I is not.
    EXPECT_EQ(arm_->send_cmd_sync("M132 I1 V1"), cmd_result(0));
    EXPECT_EQ(arm_->send_cmd_sync("M132"), cmd_result(0));
    EXPECT_EQ(io.tool_outputs(), 0b11);
    EXPECT_EQ(arm_->send_cmd_sync("C134 I9 V1").code, 0);
    EXPECT_EQ(arm_->send_cmd_sync("C134 I2").code, 0);
    EXPECT_EQ(io.controller_outputs(), (1 << 9) | (1 << 2));
    EXPECT_EQ(arm_->send_cmd_sync("C135 V5").code, 0);
    EXPECT_EQ(arm_->send_cmd_sync("C136 V10").code, 0);
    EXPECT_EQ(io.controller_analog_out_raw(0), 2047);
    EXPECT_EQ(io.controller_analog_out_raw(1), 4095);
    EXPECT_EQ(arm_->send_cmd_sync("C137 I2 V11").code, 0);
    EXPECT_EQ(arm_->send_cmd_sync("C138 I3 V17").code, 0);
    EXPECT_EQ(arm_->send_cmd_sync("C138 I4").code, 0);
    EXPECT_EQ(io.input_function(2), 11);
    EXPECT_EQ(io.output_function(3), 17);
    EXPECT_EQ(io.output_function(4), 17);

    // Reads return what the operation returns, the IO's levels and volts.
    io.set_tool_inputs(0b10);
    EXPECT_EQ(numbers(arm_->send_cmd_sync("M131")), (std::vector<double>{0, 1}));
    io.set_tool_analog_raw(0, 4095);
    io.set_tool_analog_raw(1, 1365);
    EXPECT_NEAR(number(arm_->send_cmd_sync("M133")), 3.3, 1e-6);
    EXPECT_NEAR(number(arm_->send_cmd_sync("M134")), 1.1, 1e-3);
    io.set_tool_version({2, 7, 1});
    EXPECT_EQ(arm_->send_cmd_sync("M135"), (CmdResult{0, CmdValue{std::string("2.7.1")}}));

    io.set_controller_inputs(0b101);
    const auto levels = numbers(arm_->send_cmd_sync("C131"));
    ASSERT_GE(levels.size(), 8u);
    EXPECT_EQ(std::vector<double>(levels.begin(), levels.begin() + 4), (std::vector<double>{1, 0, 1, 0}));
    io.set_controller_analog_in_raw(0, 4095);
    io.set_controller_analog_in_raw(1, 2047);
    EXPECT_NEAR(number(arm_->send_cmd_sync("C132")), 10.0, 1e-6);
    EXPECT_NEAR(number(arm_->send_cmd_sync("C133")), 2047 * 10.0 / 4095, 1e-3);

    // The module state: [state, error, digital, analog, input functions, output functions].
    const auto state = arm_->send_cmd_sync("C139");
    ASSERT_EQ(state.code, 0);
    const auto& parts = std::get<CmdValue::List>(state.value->v);
    ASSERT_EQ(parts.size(), 6u);
    const auto& in_fun = std::get<CmdValue::List>(parts[4].v);
    const auto& out_fun = std::get<CmdValue::List>(parts[5].v);
    ASSERT_GE(in_fun.size(), 8u);
    ASSERT_GE(out_fun.size(), 8u);
    EXPECT_EQ(in_fun[2], CmdValue{11LL});
    EXPECT_EQ(out_fun[4], CmdValue{17LL});
    EXPECT_NEAR(std::get<double>(std::get<CmdValue::List>(parts[3].v)[2].v), 5.0, 0.01) << "analog output 1";
}

TEST_F(TextCommands, KinematicsRowsWorkInDegrees) {
    // All joints at 0 put the simulated tool at [201.5, 0, 140.5, 180, 0, 0].
    const auto home = numbers(arm_->send_cmd_sync("H44"));
    const std::vector<double> want = {201.5, 0, 140.5, 180, 0, 0};
    ASSERT_EQ(home.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(std::abs(home[i]), want[i], 1e-3) << i;

    // Turning the base by 30 degrees swings the tool and its yaw by 30 degrees.
    const auto turned = numbers(arm_->send_cmd_sync("H44 I30"));
    ASSERT_EQ(turned.size(), 6u);
    EXPECT_NEAR(turned[0], 201.5 * std::cos(deg(30)), 1e-2);
    EXPECT_NEAR(turned[1], 201.5 * std::sin(deg(30)), 1e-2);
    EXPECT_NEAR(turned[5], 30, 1e-3);

    // The inverse of that pose gives the base turn back, in degrees.
    const auto ik = arm_->send_cmd_sync(fmt::format("H43 X{:.4f} Y{:.4f} Z140.5 A180 C30", turned[0], turned[1]));
    ASSERT_EQ(ik.code, 0);
    const auto joints = numbers(ik);
    ASSERT_EQ(joints.size(), 7u);
    EXPECT_NEAR(joints[0], 30, 1e-2);

    // Limit checks: absent elements take the last used values (kept in the
    // session's unit, degrees here), in radians on the wire.
    const auto last_angles = arm_->last_used_angles();
    const auto last_pose = arm_->last_used_position();
    sim_->requests().clear();
    EXPECT_EQ(arm_->send_cmd_sync("H45 I10"), (CmdResult{0, CmdValue{0LL}}));
    EXPECT_EQ(arm_->send_cmd_sync("H45 I10 J400"), (CmdResult{0, CmdValue{1LL}}));
    const auto joint_checks = payloads(R::IS_JOINT_LIMIT);
    ASSERT_EQ(joint_checks.size(), 2u);
    EXPECT_FLOAT_EQ(f32(joint_checks[0], 0), float(deg(10)));
    for (std::size_t i = 1; i < 7; ++i) EXPECT_FLOAT_EQ(f32(joint_checks[0], i), float(deg(last_angles[i]))) << i;
    EXPECT_FLOAT_EQ(f32(joint_checks[1], 1), float(deg(400)));

    EXPECT_EQ(arm_->send_cmd_sync("H46 X150 C-90").code, 0);
    const auto tcp_checks = payloads(R::IS_TCP_LIMIT);
    ASSERT_EQ(tcp_checks.size(), 1u);
    EXPECT_FLOAT_EQ(f32(tcp_checks[0], 0), 150.0f);
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_FLOAT_EQ(f32(tcp_checks[0], i), float(i < 3 ? last_pose[i] : deg(last_pose[i]))) << i;
    EXPECT_FLOAT_EQ(f32(tcp_checks[0], 5), float(deg(-90)));
}

TEST_F(TextCommands, DetachRowClearsDisablesThenReleasesTheBrake) {
    arm_ = plain();
    // Only the registers of this row, in the order they arrived.
    const std::set<std::uint8_t> regs = {R::CLEAN_ERR, R::CLEAN_WAR, R::MOTION_EN, R::SET_BRAKE};
    auto sequence = [&] {
        std::vector<std::pair<std::uint8_t, Bytes>> out;
        for (const auto& e : sim_->requests().entries())
            if (regs.count(e.reg)) out.emplace_back(e.reg, e.payload);
        return out;
    };
    using Seq = std::vector<std::pair<std::uint8_t, Bytes>>;
    const std::pair<const char*, int> cases[] = {{"D12 I3", 3}, {"D12 I0", 8}, {"d12 i8", 8}};
    for (auto [cmd, joint] : cases) {
        SCOPED_TRACE(cmd);
        sim_->requests().clear();
        EXPECT_EQ(arm_->send_cmd_sync(cmd), cmd_result(0));
        EXPECT_EQ(sequence(), (Seq{{R::CLEAN_ERR, {}},
                                   {R::CLEAN_WAR, {}},
                                   {R::MOTION_EN, {std::uint8_t(joint), 0}},
                                   {R::SET_BRAKE, {std::uint8_t(joint), 1}}}));
    }

    // A missing or bad joint is refused before anything reaches the controller.
    sim_->requests().clear();
    for (const char* cmd : {"D12", "D12 I9", "D12 I-1", "D12 I1.5"})
        EXPECT_THROW(arm_->send_cmd_sync(cmd), std::invalid_argument) << cmd;
    EXPECT_TRUE(sequence().empty());
}

TEST_F(TextCommands, MotionRowsUseTheLastValuesForMissingElements) {
    const auto last = arm_->last_used_position();
    ASSERT_EQ(arm_->send_cmd_sync("g1 x300").code, 0);
    auto lines = payloads(R::MOVE_LINE);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FLOAT_EQ(f32(lines[0], 0), 300.0f);
    EXPECT_FLOAT_EQ(f32(lines[0], 2), float(last[2]));  // z kept

    // The simulated arm may refuse the pose (error code); the frame is what counts here.
    arm_->send_cmd_sync("G1 X10 C90");
    lines = payloads(R::MOVE_LINE);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FLOAT_EQ(f32(lines[1], 0), 10.0f);
    EXPECT_NEAR(f32(lines[1], 5), std::numbers::pi / 2, 1e-5);  // yaw 90 degrees
}

// G12 sleeps on the caller's thread: a disconnect ends it as an interrupt
// does, and the result is 0 however it ends.
TEST_F(TextCommands, PauseEndsOnDisconnectOrInterrupt) {
    EXPECT_EQ(arm_->send_cmd_sync("G12 T0.05"), (CmdResult{0, std::nullopt}));

    struct Ending {
        const char* name;
        std::function<void(VektaAPI&)> cut;
        bool connected_after;
    };
    const Ending endings[] = {
        {"disconnect", [](VektaAPI& a) { a.disconnect(); }, false},
        {"interrupt", [](VektaAPI&) { g_interrupt = true; }, true},
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.name);
        arm_ = open();
        PauseCheckGuard guard;
        auto pausing = std::async(std::launch::async, [&] {
            g_pausing = std::this_thread::get_id();
            return arm_->send_cmd_sync("G12 T600");
        });
        // Let the pause go on any failure below, so it cannot hold the suite for ten minutes.
        const auto release = [&] {
            g_interrupt = true;
            pausing.wait();
        };
        if (!eventually([] { return g_pause_asked.load(); })) {
            release();
            FAIL() << "the pause never started";
        }
        e.cut(*arm_);
        const bool ended = pausing.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!ended) release();
        ASSERT_TRUE(ended) << "the pause went on";
        EXPECT_EQ(pausing.get(), (CmdResult{0, std::nullopt}));
        EXPECT_EQ(arm_->connected(), e.connected_after);
    }
}

TEST_F(TextCommands, FileRuns) {
    const auto file = write_file("run.txt", "H102 I1 D0A10\n\n  X1  \nh102 i2 d0a10\n");
    EXPECT_EQ(arm_->run_gcode_file(file, {.times = 2}), 0);
    EXPECT_EQ(payloads(R::SERVO_R16B).size(), 4u) << "two lines, twice; the unknown line does not stop the run";

    sim_->requests().clear();
    const auto bad = write_file("bad.txt", "H102 I1 D0A10\nH11 V1\nH102 I1 D0A10\n");
    EXPECT_EQ(arm_->run_gcode_file(bad), APIState::API_EXCEPTION);
    EXPECT_EQ(payloads(R::SERVO_R16B).size(), 1u) << "the argument error ends the run";

    // Files that cannot be read run nothing.
    sim_->requests().clear();
    const auto not_utf8 = write_file("latin1.txt", "H102 I1 D0A10\n\xE9\xFF\n");
    for (const std::string& path : {dir_.file("missing.txt"), dir_.path(), not_utf8})
        EXPECT_EQ(arm_->run_gcode_file(path), APIState::API_EXCEPTION) << path;
    EXPECT_EQ(sim_->requests().total(), 0u);

    arm_->disconnect();
    EXPECT_EQ(arm_->run_gcode_file(file), APIState::NOT_CONNECTED);
}

}  // namespace
}  // namespace vekta::test
