// Servo register access against the simulator: argument checks, decoding,
// scaling, and what travels on the wire.

#include "robot_fixture.hpp"

#include "vekta/config/vconf.hpp"
#include "vekta/utils/log.hpp"

#include <functional>

using namespace vekta;
using namespace vekta::test;
namespace R = VCONF::VobusReg;

namespace {

// Exercises register reads and writes of single servos: which arguments are refused, what is sent,
// how replies are decoded or scaled, and what is logged. Tests plant values in the simulator's
// model, call the arm, then check the returned code and value and often the recorded requests as
// well. The argument test is driven by a table of ArgCase entries, each pairing a call with the
// exact text of the std::invalid_argument it must throw. The getter test uses a table too, with
// the register and width expected for each method.
struct ArgCase {
    const char* what;
    std::function<void(Servo&)> call;
    const char* message;
};

}  // namespace

TEST_F(RobotTest, ArgumentErrorsComeBeforeAnythingIsSent) {
    auto arm = open({.enable_report = false});
    // The accepted ids differ by method: the register calls take 1 to 7, zeroing, version and
    // harmonic type also take 8, and the error code, position value and PID calls are checked here
    // only for a lower bound of 1. A missing id counts as out of range while the check is on, and
    // gets its own message once it is off. Address 0x10105 would become the valid 0x0105 if cut to
    // 16 bits, so it shows that the range is checked first.
    const std::vector<ArgCase> cases = {
        {"r16 id 8", [](Servo& s) { s.get_servo_addr_16(8, 0x0105); }, ServoArgText::ID_1_7},
        {"r16 id 0", [](Servo& s) { s.get_servo_addr_16(0, 0x0105); }, ServoArgText::ID_1_7},
        {"r16 no id", [](Servo& s) { s.get_servo_addr_16(std::nullopt, 0x0105); }, ServoArgText::ID_1_7},
        {"r16 no id, no check", [](Servo& s) { s.get_servo_addr_16(std::nullopt, 1, false); },
         ServoArgText::ID_MISSING},
        {"r32 id 8", [](Servo& s) { s.get_servo_addr_32(8, 6); }, ServoArgText::ID_1_7},
        {"w16 id 9", [](Servo& s) { s.set_servo_addr_16(9, 1, 1); }, ServoArgText::ID_1_7},
        {"w32 id -1", [](Servo& s) { s.set_servo_addr_32(-1, 1, 1); }, ServoArgText::ID_1_7},
        {"r16 no addr", [](Servo& s) { s.get_servo_addr_16(1, std::nullopt); }, ServoArgText::ADDR_MISSING},
        {"w16 no addr", [](Servo& s) { s.set_servo_addr_16(1, std::nullopt, 1); }, ServoArgText::ADDR_MISSING},
        {"w16 no value", [](Servo& s) { s.set_servo_addr_16(1, 1, std::nullopt); }, ServoArgText::VALUE_MISSING},
        {"w32 no value", [](Servo& s) { s.set_servo_addr_32(1, 1, std::nullopt); }, ServoArgText::VALUE_MISSING},
        {"addr past 16 bits", [](Servo& s) { s.get_servo_addr_16(1, 0x10105); }, ServoArgText::ADDR_RANGE},
        {"negative addr", [](Servo& s) { s.set_servo_addr_16(1, -1, 0); }, ServoArgText::ADDR_RANGE},
        {"zero id 9", [](Servo& s) { s.set_servo_zero(9); }, ServoArgText::ID_1_8},
        {"zero id 0", [](Servo& s) { s.set_servo_zero(0); }, ServoArgText::ID_1_8},
        {"version id 9", [](Servo& s) { s.get_servo_version(9); }, ServoArgText::ID_1_8},
        {"harmonic id 0", [](Servo& s) { s.get_harmonic_type(0); }, ServoArgText::ID_1_8},
        {"error code id 0", [](Servo& s) { s.get_servo_error_code(0); }, ServoArgText::ID_AT_LEAST_1},
        {"pvl id -2", [](Servo& s) { s.clean_servo_pvl_err(-2); }, ServoArgText::ID_AT_LEAST_1},
        {"pids id 0", [](Servo& s) { s.get_servo_all_pids(0); }, ServoArgText::ID_AT_LEAST_1},
        {"getter id 8", [](Servo& s) { s.get_servo_temperature(8); }, ServoArgText::ID_1_7},
        {"clean id 8", [](Servo& s) { s.clean_servo_error(8); }, ServoArgText::ID_1_7},
    };
    // Taken after the arm is open, so the requests made while connecting do not count against the
    // comparison at the end.
    const auto before = sim_->requests().total();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call(*arm);
            // This failure is not fatal, so the remaining cases still run.
            ADD_FAILURE() << "no argument error";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_EQ(sim_->requests().total(), before);
}

TEST_F(RobotTest, IdCheckOffSendsAnyServoId) {
    auto arm = open({.enable_report = false});
    // The third argument turns the id check off, so id 8, refused with the check on, goes out
    // unchanged and is answered.
    const auto [code, value] = arm->get_servo_addr_16(8, 0x0105, false);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(value, reg_value(8, 0x0105));
    EXPECT_EQ(servo_requests(R::SERVO_R16B), (std::vector<ServoRequest>{{8, 0x0105}}));
}

TEST_F(RobotTest, NotConnectedRefusesWithoutSending) {
    start();
    // The third constructor argument is true here, and the arm is left unconnected, which the
    // refusals below depend on.
    VektaAPI arm("127.0.0.1", false, true, session_options(*sim_));
    EXPECT_EQ(arm.get_servo_addr_16(1, 0x0105).first, APIState::NOT_CONNECTED);
    EXPECT_EQ(arm.set_servo_addr_16(1, 0x0105, 3), APIState::NOT_CONNECTED);
    EXPECT_EQ(arm.get_servo_current(1).first, APIState::NOT_CONNECTED);
    EXPECT_EQ(arm.get_servo_version(8).first, APIState::NOT_CONNECTED);
    EXPECT_EQ(arm.get_servo_debug_msg().first, APIState::NOT_CONNECTED);
    EXPECT_EQ(arm.clean_servo_pvl_err(), APIState::NOT_CONNECTED);
    // The count covers the simulator's whole life, so neither the constructor nor one of the calls
    // has sent a request.
    EXPECT_EQ(sim_->requests().total(), 0u);
}

TEST_F(RobotTest, WritesTravelAsSinglesAndReadBackSigned) {
    auto arm = open({.enable_report = false});
    // A negative value shows that the sign survives both the write and the 16-bit read.
    EXPECT_EQ(arm->set_servo_addr_16(2, 0x0203, -5), 0);
    EXPECT_EQ(arm->get_servo_addr_16(2, 0x0203), (std::pair<int, int>{0, -5}));
    // 123456 does not fit in 16 bits, so a value cut short on the way would read back changed.
    EXPECT_EQ(arm->set_servo_addr_32(2, 0x0700, 123456), 0);
    EXPECT_EQ(arm->get_servo_addr_32(2, 0x0700), (std::pair<int, int>{0, 123456}));
    // The request carries the value as a little-endian single.
    const auto writes = sim_->requests().entries_for(R::SERVO_W16B);
    // Guards writes[0] and shows that the 32-bit write above did not go through the 16-bit
    // register.
    ASSERT_EQ(writes.size(), 1u);
    // The value starts at byte 3 of the payload. A single holds -5 exactly, so comparing with ==
    // is sound.
    EXPECT_EQ(bytes_to_fp32(writes[0].payload.data() + 3), -5.0f);
}

TEST_F(RobotTest, WriteLogsItsArguments) {
    auto arm = open({.enable_report = false});
    // The log level is shared by the whole process, so it is saved here and put back before the
    // checks, where a failure could not skip it.
    const auto level = log::level();
    log::set_level(log::Level::Info);
    testing::internal::CaptureStdout();
    arm->set_servo_addr_16(1, 0x0109, 1);
    arm->set_servo_zero(3);
    const std::string out = testing::internal::GetCapturedStdout();
    log::set_level(level);
    EXPECT_NE(out.find("[INFO]"), std::string::npos) << out;
    // The address is logged in decimal: 0x0109 is 1 * 256 + 9 = 265.
    EXPECT_NE(out.find(" - - API -> set_servo_addr_16(servo_id=1, addr=265, value=1) -> code=0"), std::string::npos)
        << out;
    EXPECT_NE(out.find(" - - API -> set_servo_zero(servo_id=3) -> code=0"), std::string::npos) << out;
}

TEST_F(RobotTest, FailedWriteLogsAtErrorLevel) {
    auto arm = open({.enable_report = false});
    // Makes the write fail with INVALID, which the log line shows as code=10. The level is not
    // changed in this test, so the error line has to appear at the level already in force.
    sim_->faults().set_forced_state_bits(0x08);
    testing::internal::CaptureStdout();
    EXPECT_EQ(arm->set_servo_addr_32(1, 6, 2), VCONF::VobusState::INVALID);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ERROR]"), std::string::npos) << out;
    EXPECT_NE(out.find("API -> set_servo_addr_32(servo_id=1, addr=6, value=2) -> code=10"), std::string::npos) << out;
}

// Every single-register getter reads its own register of the asked servo.
TEST_F(RobotTest, SingleRegisterGettersReadTheirRegister) {
    auto arm = open({.enable_report = false});
    struct Getter {
        const char* name;
        // A pointer to a member of Servo, which lets one loop call the seventeen getters below.
        std::pair<int, int> (Servo::*fn)(std::optional<int>);
        int addr;
        // Width in bits of the expected read; it selects which request register the loop looks
        // for.
        int width;
    };
    const Getter getters[] = {
        {"state", &Servo::get_servo_state, 0, 16},
        {"rotate_speed", &Servo::get_servo_rotate_speed, 1, 16},
        {"current_percentage", &Servo::get_servo_current_percentage, 2, 16},
        {"command_position", &Servo::get_servo_command_position, 4, 32},
        {"position", &Servo::get_servo_position, 6, 32},
        {"position_deviation", &Servo::get_servo_position_deviation, 8, 32},
        {"electrical_angle", &Servo::get_servo_electrical_angle, 11, 16},
        {"drv8323_sr0", &Servo::get_servo_drv8323_sr0_register, 12, 16},
        {"drv8323_sr1", &Servo::get_servo_drv8323_sr1_register, 13, 16},
        {"temperature", &Servo::get_servo_temperature, 14, 16},
        {"alarm_code", &Servo::get_servo_alarm_code, 15, 16},
        {"alarm_current", &Servo::get_servo_alarm_current, 16, 16},
        {"alarm_speed", &Servo::get_servo_alarm_speed, 17, 16},
        {"alarm_voltage", &Servo::get_servo_alarm_voltage, 18, 16},
        {"mu_state", &Servo::get_servo_mu_state, 30, 16},
        {"mu_alarm_count", &Servo::get_servo_mu_alarm_count, 31, 16},
        {"feedback_position", &Servo::get_servo_feedback_position, 64, 32},
    };
    // Distinct values everywhere, so a getter reading the wrong register shows.
    for (const auto& g : getters) sim_->model().write_servo_register(4, std::uint16_t(g.addr), 1000 + g.addr);
    for (const auto& g : getters) {
        SCOPED_TRACE(g.name);
        // Cleared for each getter, so the comparison below also fails if a getter sends a second
        // read of the same width.
        sim_->requests().clear();
        // The model holds 1000 plus the address, so temperature at 14 must give 1014 and feedback
        // position at 64 must give 1064.
        EXPECT_EQ(((*arm).*g.fn)(4), (std::pair<int, int>{0, 1000 + g.addr}));
        const auto reg = g.width == 32 ? R::SERVO_R32B : R::SERVO_R16B;
        EXPECT_EQ(servo_requests(reg), (std::vector<ServoRequest>{{4, g.addr}}));
    }
}

TEST_F(RobotTest, CurrentAndBusVoltageAreScaledFromHundredths) {
    auto arm = open({.enable_report = false});
    // Raw 250 stands for 2.5, and raw 4815 at register 24 for 48.15.
    sim_->model().write_servo_register(2, 3, 250);
    sim_->model().write_servo_register(2, 24, 4815);
    // The doubles are compared exactly, so the scaling must round to the same value as the
    // literal, as 4815 / 100.0 does for 48.15.
    EXPECT_EQ(arm->get_servo_current(2), (std::pair<int, double>{0, 2.5}));
    EXPECT_EQ(arm->get_servo_bus_voltage(2), (std::pair<int, double>{0, 48.15}));
    // Scaled also when the read failed (the value is then meaningless).
    sim_->faults().set_forced_state_bits(0x08);
    // The refused read gives a raw value of 0, so 0.0 comes back with the INVALID code; callers
    // have to look at the code before using the number.
    const auto [code, value] = arm->get_servo_current(2);
    EXPECT_EQ(code, VCONF::VobusState::INVALID);
    EXPECT_EQ(value, 0.0);
}

TEST_F(RobotTest, ZeroingAndErrorClearingReachTheDrive) {
    auto arm = open({.enable_report = false});
    // Register 6 is the servo's position. It starts at 777, so the 0 read back after zeroing must
    // come from the call.
    sim_->model().write_servo_register(3, 6, 777);
    sim_->model().set_servo_fault(3, {1, 24});
    EXPECT_EQ(arm->set_servo_zero(3), 0);
    EXPECT_EQ(reg_value(3, 6), 0);
    EXPECT_EQ(arm->clean_servo_error(3), 0);
    EXPECT_EQ(sim_->model().servo_fault(3), sim::ServoFault{});
    // Only the error clear shows up as a 16-bit register write, to 0x0109 on servo 3. Zeroing ran
    // earlier but is not in this list, so it travels as a different request.
    EXPECT_EQ(servo_requests(R::SERVO_W16B), (std::vector<ServoRequest>{{3, 0x0109}}));
    EXPECT_EQ(arm->set_servo_zero(8), 0);  // 8: every joint
}
