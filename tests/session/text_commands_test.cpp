// Text commands against the simulator: dispatch by family, letter case,
// defaults and remembered values, unknown and malformed commands, file runs.

#include "robot_fixture.hpp"
#include "temp_dir.hpp"

#include "vekta/config/vconf.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <bit>
#include <fstream>

namespace vekta::test {
namespace {

namespace R = VCONF::VobusReg;

// The little-endian single at byte `offset` of a payload.
float f32_at(const Bytes& payload, std::size_t offset) {
    const std::uint32_t bits = std::uint32_t(payload.at(offset)) | std::uint32_t(payload.at(offset + 1)) << 8 |
                               std::uint32_t(payload.at(offset + 2)) << 16 | std::uint32_t(payload.at(offset + 3)) << 24;
    return std::bit_cast<float>(bits);
}
float f32(const Bytes& payload, std::size_t index) { return f32_at(payload, 4 * index); }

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
    const std::pair<const char*, const char*> unknown[] = {
        {"X1", "command X1 is not exist"}, {"G99", "command G99 is not exist"}, {"h0 v1", "command H0 V1 is not exist"}};
    for (auto [cmd, text] : unknown)
        EXPECT_EQ(arm_->send_cmd_sync(cmd), (CmdResult{APIState::CMD_NOT_EXIST, CmdValue{std::string(text)}})) << cmd;

    // Errors, not results: a fraction where an integer is read, and the
    // operation's own argument errors (H11 needs a joint 1-8).
    for (const char* cmd : {"G1.5 X10", "H12 V1.5", "H102 I2.5 D0A10", "H11 V1", "H102 I2 DXYZ1"})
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
