// Servo diagnostics against the simulator: versions, gear types, error codes,
// clearing a lost position value, PID dumps and the debug message.

#include "robot_fixture.hpp"

#include "vekta/config/code_tables.hpp"
#include "vekta/config/vconf.hpp"

#include <fmt/format.h>

#include <algorithm>

using namespace vekta;
using namespace vekta::test;
namespace R = VCONF::VobusReg;
namespace SC = VCONF::ServoConf;

namespace {

// Plants register values, servo faults and controller codes in the simulator's model, calls the
// diagnostic methods of an open arm, and compares the results, the requests sent and the printed
// text with what was planted. Expected versions come from version_of, which reads the three
// version registers straight from the model and dereferences each, so they must exist for the
// servo asked about. Results that can cover one servo or several come back as OneOrAll, and the
// tests pick the single value or the list by the id they passed.
std::string version_of(sim::Simulator& s, int servo) {
    auto& m = s.model();
    return fmt::format("{}.{}.{}", *m.read_servo_register(servo, 0x0801), *m.read_servo_register(servo, 0x0802),
                       *m.read_servo_register(servo, 0x0803));
}

}  // namespace

TEST_F(RobotTest, VersionOfOneServoOrEveryJoint) {
    start();
    sim_->model().write_servo_register(4, 0x0802, 17);
    auto arm = open({.enable_report = false});
    EXPECT_EQ(arm->get_servo_version(4), (std::pair<int, OneOrAll<std::string>>{0, version_of(*sim_, 4)}));
    // The literal keeps version_of and the call from agreeing on a wrong text: the 17 written to
    // 0x0802 has to land in the middle part.
    EXPECT_EQ(version_of(*sim_, 4), "3.17.0");

    // 8 on a six-joint arm: six texts, one per joint.
    const auto [code, all] = arm->get_servo_version(8);
    EXPECT_EQ(code, 0);
    std::vector<std::string> expected;
    for (int j = 1; j <= 6; ++j) expected.push_back(version_of(*sim_, j));
    EXPECT_EQ(std::get<std::vector<std::string>>(all), expected);
}

TEST_F(RobotTest, TimedOutVersionPartIsAnAsterisk) {
    // Servo 2 gives no answer for register 0x0802, the middle part of its version.
    start({.silent = {{2, 0x0802}}});
    auto arm = open({.enable_report = false});
    arm->set_timeout(0.3);
    const auto [code, all] = arm->get_servo_version(8);
    // One unanswered part sets the code of the whole call, yet the texts of the six joints are
    // still returned.
    EXPECT_EQ(code, VCONF::VobusState::ERR_TOUT);
    const auto& texts = std::get<std::vector<std::string>>(all);
    ASSERT_EQ(texts.size(), 6u);
    // The first and last parts are still read around the failed one, so a single timeout costs one
    // part and not the whole text.
    EXPECT_EQ(texts[1], "3.*.0");
    EXPECT_EQ(texts[0], "3.1.0");
}

TEST_F(RobotTest, HarmonicTypeOfOneOrEveryJointKeepsTheLastFailure) {
    start({.reserved = {{5, 0x081F}}});
    // Joint j holds 10 + j, so a value in the wrong place shows: joint 2 gives 12 and the full
    // list runs from 11 to 16.
    for (int j = 1; j <= 6; ++j) sim_->model().write_servo_register(j, 0x081F, 10 + j);
    auto arm = open({.enable_report = false});
    // Asked alone, joint 2 is untouched by joint 5's warning. In the full list below, joint 6
    // reads without trouble after it, but that success does not set the code back to 0.
    EXPECT_EQ(arm->get_harmonic_type(2), (std::pair<int, OneOrAll<int>>{0, 12}));
    // A warning on joint 5's read makes the code 2; its value is still listed.
    EXPECT_EQ(arm->get_harmonic_type(7), (std::pair<int, OneOrAll<int>>{2, std::vector<int>{11, 12, 13, 14, 15, 16}}));
}

TEST_F(RobotTest, ErrorCodeBelongsToTheServoTheControllerNames) {
    start();
    auto arm = open({.enable_report = false});
    EXPECT_EQ(arm->get_servo_error_code(), (std::pair<int, OneOrAll<int>>{0, std::vector<int>(6, 0)}));

    sim_->model().set_error_code(13);  // controller code 13: the servo of joint 3
    // The pair is status, then code: servo 3 has status 1 and code 33.
    sim_->model().set_servo_fault(3, {1, 33});
    sim_->model().set_servo_fault(5, {1, 44});  // a fault the controller does not name
    EXPECT_EQ(arm->get_servo_error_code(), (std::pair<int, OneOrAll<int>>{0, std::vector<int>{0, 0, 33, 0, 0, 0}}));
    EXPECT_EQ(arm->get_servo_error_code(3), (std::pair<int, OneOrAll<int>>{0, 33}));
    // Servo 5 does hold code 44, but the controller names joint 3, so the answer is 0 with a
    // successful code, just as in the list above.
    EXPECT_EQ(arm->get_servo_error_code(5), (std::pair<int, OneOrAll<int>>{0, 0}));
    // 8 visits seven joints, even on a six-joint arm (joint 7's read is refused: 0).
    EXPECT_EQ(std::get<std::vector<int>>(arm->get_servo_error_code(8).second).size(), 7u);
}

TEST_F(RobotTest, PositionValueLostIsClearedOnTheNamedServoOnly) {
    start();
    auto arm = open({.enable_report = false});
    sim_->model().set_error_code(12);  // names joint 2
    // Servos 2 and 6 get the same fault, so only the controller code can tell them apart.
    sim_->model().set_servo_fault(2, {1, 18});
    sim_->model().set_servo_fault(6, {1, 18});
    // Drops the requests made while connecting, so the checks below see only those of the cleaning
    // call.
    sim_->requests().clear();
    EXPECT_EQ(arm->clean_servo_pvl_err(8), 0);
    // Writes 2 to 0x0813, then 1 to 0x0109, on joint 2 only; nothing for joint 7.
    EXPECT_EQ(servo_requests(R::SERVO_W16B), (std::vector<ServoRequest>{{2, SC::RESET_PVL}, {2, SC::RESET_ERR}}));
    // A default ServoFault means no fault, so servo 2 is fully cleared while servo 6 keeps its
    // code 18.
    EXPECT_EQ(sim_->model().servo_fault(2), sim::ServoFault{});
    EXPECT_EQ(sim_->model().servo_fault(6).code, 18);
    for (const auto& r : servo_requests(R::SERVO_R32B)) EXPECT_LE(r.servo, 6);
}

TEST_F(RobotTest, PidDumpClearsFirstAndMarksFailedReads) {
    start({.silent = {{2, SC::SPD_KP}}});
    auto arm = open({.enable_report = false});
    arm->set_timeout(0.3);
    // The order matters: each returned list holds its values in this order, so the expected lists
    // are built by walking this array.
    constexpr int kRegs[] = {0x0200, 0x0201, 0x0202, 0x0203, 0x0204, 0x090C, 0x090D,
                             0x030C, 0x030D, 0x0401, 0x0205, 0x030E, 0x000E, 0x0108};
    sim_->requests().clear();

    const auto [code, all] = arm->get_servo_all_pids();
    // The timed-out read on joint 2 does not reach the code; in the full dump, 9999 in that place
    // is the only sign of it.
    EXPECT_EQ(code, 0);
    const auto& lists = std::get<std::vector<std::vector<int>>>(all);
    ASSERT_EQ(lists.size(), 6u);
    for (int j = 1; j <= 6; ++j) {
        std::vector<int> expected;
        for (int addr : kRegs) expected.push_back(j == 2 && addr == SC::SPD_KP ? 9999 : reg_value(j, addr));
        EXPECT_EQ(lists[std::size_t(j - 1)], expected) << "joint " << j;
    }
    const auto log = sim_->requests().entries();
    // Stops the test before log[0] is read from an empty log.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].reg, R::CLEAN_ERR);
    // The position of the warning clear is left open; it only has to occur exactly once.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& e) { return e.reg == R::CLEAN_WAR; }), 1);

    // One servo: every value as read, whatever its code.
    const auto one = std::get<std::vector<int>>(arm->get_servo_all_pids(4).second);
    ASSERT_EQ(one.size(), 14u);
    EXPECT_EQ(one[0], reg_value(4, 0x0200));
    // Index 13 is the last of the fourteen registers, so the first and last values together pin
    // both ends of the order.
    EXPECT_EQ(one[13], reg_value(4, 0x0108));
}

TEST_F(RobotTest, DebugMessageEntriesAndPrintedTable) {
    start();
    auto arm = open({.enable_report = false});
    sim_->model().set_servo_fault(2, {0, 24});
    // Id 8 is the gripper's entry. It gets status 3 with code 0, the reverse of servo 2, so that
    // both fields are seen to be carried.
    sim_->model().set_servo_fault(8, {3, 0});

    testing::internal::CaptureStdout();
    const auto [code, entries] = arm->get_servo_debug_msg(true, "de");  // anything but "cn" is English
    // The capture ends before the first assertion, so a fatal failure further down cannot leave
    // stdout redirected.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[1].name, "Servo-2");
    EXPECT_EQ(entries[1].code, 24);
    EXPECT_EQ(entries[1].title, code_title(CodeKind::ServoError, 24, "en", 0));
    EXPECT_EQ(entries[1].desc, code_description(CodeKind::ServoError, 24, "en", 0));
    EXPECT_EQ(entries[7].name, "Gripper");
    EXPECT_EQ(entries[7].status, 3);
    // With code 0 the title is looked up with the status as well, so status 3 has to be passed
    // along.
    EXPECT_EQ(entries[7].title, code_title(CodeKind::ServoError, 0, "en", 3));

    // The whole output is rebuilt and compared as one string, so a change in spacing, line order
    // or the number of asterisks fails the test. The status in the heading is the code of the
    // call.
    std::string expected = "************* GetServoDebugMsg, Status: 0 **************\n";
    for (const auto& e : entries)
        expected += fmt::format("* {}, Status: {}, Code: {}, Info: {}\n", e.name, e.status, e.code,
                                code_title(CodeKind::ServoError, e.code, "en", e.status));
    expected += std::string(50, '*') + "\n";
    EXPECT_EQ(out, expected);
}

TEST_F(RobotTest, DebugMessageInChinese) {
    start();
    auto arm = open({.enable_report = false});
    sim_->model().set_servo_fault(1, {0, 24});
    testing::internal::CaptureStdout();
    const auto [code, entries] = arm->get_servo_debug_msg(true, "cn");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[0].name, "伺服-1");
    EXPECT_EQ(entries[7].name, "机械爪");
    EXPECT_EQ(entries[0].title, code_title(CodeKind::ServoError, 24, "cn", 0));
    // Only the heading is compared in full; below it, the line for servo 1 is searched for
    // anywhere in the output.
    EXPECT_EQ(out.substr(0, out.find('\n')), "************* 获取伺服信息, 状态: 0 **************");
    EXPECT_NE(out.find(fmt::format("* 伺服-1, 状态: 0, 错误码: 24, 信息: {}\n", entries[0].title)), std::string::npos);
}

TEST_F(RobotTest, DebugMessageRefusedGivesNoEntries) {
    start();
    auto arm = open({.enable_report = false});
    // These state bits make the simulator's replies come back as INVALID, and the call then
    // returns an empty list, not a partly filled one.
    sim_->faults().set_forced_state_bits(0x08);
    const auto [code, entries] = arm->get_servo_debug_msg();
    EXPECT_EQ(code, VCONF::VobusState::INVALID);
    EXPECT_TRUE(entries.empty());
}
