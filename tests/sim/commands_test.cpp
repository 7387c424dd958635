// Exact reply bytes of the command registers, driven over a raw socket.
// Each script runs in order on one connection of a fresh default simulator
// (6 joints, state 2, motors enabled, no error), so later rows see the
// effects of earlier ones.

#include "sim_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace vekta::sim::test {
namespace {

// Replays request frames over one raw connection and compares each answer byte for byte.
// run_script starts a simulator, lets a step change the RobotModel first if it wants to, sends the
// request and finally checks that no extra bytes follow. A frame is a transaction, a protocol id
// and a length of two bytes each, then the register and its payload; the length counts everything
// after itself. Replies put a state byte right after the register. Rows build on each other, so
// inserting or moving one can change what later rows should expect.
struct Step {
    std::string_view what;
    std::string_view request;
    std::string_view reply;
    // Left empty by steps that only send a request; otherwise it runs just before the request goes
    // out.
    std::function<void(RobotModel&)> before{};
};

// Options are moved into a simulator that lives for this one script, so nothing carries over
// between scripts.
void run_script(const std::vector<Step>& steps, SimulatorOptions options = {}) {
    RunningSim rs(std::move(options));
    auto client = rs.connect();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // An empty std::function throws when called, hence the test.
        if (step.before) step.before(rs.sim.model());
        const auto reply = client.exchange_hex(step.request);
        // Ends the script at the first missing reply, since later rows depend on the effects of
        // this one. A wrong reply is only recorded, and the script goes on.
        ASSERT_TRUE(reply.has_value()) << "no reply";
        // The expected text is decoded and printed again, so spacing in the tables does not
        // matter.
        EXPECT_EQ(hex_of(*reply), hex_of(hex(step.reply)));
    }
    // A surplus reply in mid-script would shift the following comparisons; this catches one after
    // the last row.
    EXPECT_TRUE(client.quiet_for(20ms)) << "unexpected extra bytes";
}

TEST(SimCommands, StateModeEnableAndBrake) {
    // In the state byte 0x10 means not ready and 0x08 means refused. Enabling joint 1 alone keeps
    // 0x10 because the other joints are still disabled. State 4 raises 0x10 again with the motors
    // on, and set_state 3 removes it. A refused request is answered with the state byte alone,
    // even for get_state, which normally adds data. Payloads of the wrong length are refused too.
    // Transaction and protocol id are echoed as sent: 5000 is 13 88.
    run_script({
        {"get_state", "00 01 00 02 00 01 0D", "00 01 00 02 00 03 0D 00 02"},
        {"get_cmdnum", "00 02 00 02 00 01 0E", "00 02 00 02 00 04 0E 00 00 00"},
        {"get_err_code", "00 03 00 02 00 01 0F", "00 03 00 02 00 04 0F 00 00 00"},
        {"set_mode, one byte", "00 04 00 02 00 02 13 02", "00 04 00 02 00 02 13 00"},
        {"set_mode, with detection byte", "00 05 00 02 00 03 13 01 00", "00 05 00 02 00 02 13 00"},
        {"set_mode 8 is refused", "00 06 00 02 00 02 13 08", "00 06 00 02 00 02 13 08"},
        {"disable all motors: not ready", "00 07 00 02 00 03 0B 08 00", "00 07 00 02 00 02 0B 10"},
        {"get_state while not ready", "00 08 00 02 00 01 0D", "00 08 00 02 00 03 0D 10 02"},
        {"enable joint 1 only: still not ready", "00 09 00 02 00 03 0B 01 01", "00 09 00 02 00 02 0B 10"},
        {"enable all motors: ready", "00 0A 00 02 00 03 0B 08 01", "00 0A 00 02 00 02 0B 00"},
        {"motion_en axis 7 of 6 joints", "00 0B 00 02 00 03 0B 07 01", "00 0B 00 02 00 02 0B 08"},
        {"motion_en flag 2", "00 0C 00 02 00 03 0B 01 02", "00 0C 00 02 00 02 0B 08"},
        {"set_state 4 stops", "00 0D 00 02 00 02 0C 04", "00 0D 00 02 00 02 0C 10"},
        {"get_state 4", "00 0E 00 02 00 01 0D", "00 0E 00 02 00 03 0D 10 04"},
        {"set_state 3 pauses", "00 0F 00 02 00 02 0C 03", "00 0F 00 02 00 02 0C 00"},
        {"get_state 3", "00 10 00 02 00 01 0D", "00 10 00 02 00 03 0D 00 03"},
        {"set_state 0 starts and settles", "00 11 00 02 00 02 0C 00", "00 11 00 02 00 02 0C 00"},
        {"get_state 2", "00 12 00 02 00 01 0D", "00 12 00 02 00 03 0D 00 02"},
        {"set_state 7 is refused", "00 13 00 02 00 02 0C 07", "00 13 00 02 00 02 0C 08"},
        {"set_brake joint 2 engaged", "00 14 00 02 00 03 12 02 00", "00 14 00 02 00 02 12 00"},
        {"set_brake axis 0", "00 15 00 02 00 03 12 00 01", "00 15 00 02 00 02 12 08"},
        {"protocol id 3 is echoed", "00 16 00 03 00 01 0D", "00 16 00 03 00 03 0D 00 02"},
        {"transaction 5000", "13 88 00 02 00 01 0D", "13 88 00 02 00 03 0D 00 02"},
        {"get_state with a payload byte", "00 17 00 02 00 02 0D 01", "00 17 00 02 00 02 0D 08"},
        {"motion_en with one byte", "00 18 00 02 00 02 0B 08", "00 18 00 02 00 02 0B 08"},
        {"set_mode with three bytes", "00 19 00 02 00 04 13 01 00 00", "00 19 00 02 00 02 13 08"},
    });
}

TEST(SimCommands, ModelChangesAreVisibleInRepliesAndState) {
    RunningSim rs;
    auto client = rs.connect();
    // The one-byte form of set_mode carries no detection byte, so detection_param has to stay
    // unset below. These three replies are only checked for presence; the model is what counts
    // here.
    ASSERT_TRUE(client.exchange_hex("00 01 00 02 00 02 13 05"));
    ASSERT_TRUE(client.exchange_hex("00 02 00 02 00 03 12 03 00"));
    ASSERT_TRUE(client.exchange_hex("00 03 00 02 00 03 0B 06 00"));
    // Joint n is bit n-1. A set bit in brake_bits means released, so 0b011011, with bits 2 and 5
    // clear, has joints 3 and 6 engaged. Disabling joint 6 changes both masks, while braking joint
    // 3 leaves its motor enabled.
    const auto s = rs.sim.model().snapshot();
    EXPECT_EQ(s.mode, 5);
    EXPECT_FALSE(s.detection_param.has_value());
    EXPECT_EQ(s.brake_bits, 0b011011);         // joint 3 engaged, joint 6 engaged by disabling it
    EXPECT_EQ(s.motor_enable_bits, 0b011111);  // joint 6 disabled
}

TEST(SimCommands, ErrorWarningAndClears) {
    // The state byte shows 0x40 for a held error and 0x20 for a held warning, so both together
    // give 0x60. Each clean command removes only its own code and answers with the state after
    // clearing: clean_war leaves 0x40, clean_err then 0x00. The queue depth is sent high byte
    // first, 300 being 01 2C.
    run_script({
        {"error and warning held", "00 01 00 02 00 01 0F", "00 01 00 02 00 04 0F 60 21 03",
         [](RobotModel& m) {
             m.set_error_code(0x21);
             m.set_warn_code(3);
         }},
        {"clean_war", "00 02 00 02 00 01 11", "00 02 00 02 00 02 11 40"},
        {"warning gone", "00 03 00 02 00 01 0F", "00 03 00 02 00 04 0F 40 21 00"},
        {"clean_err", "00 04 00 02 00 01 10", "00 04 00 02 00 02 10 00"},
        {"both gone", "00 05 00 02 00 01 0F", "00 05 00 02 00 04 0F 00 00 00"},
        {"queue depth", "00 06 00 02 00 01 0E", "00 06 00 02 00 04 0E 00 01 2C",
         [](RobotModel& m) { m.set_cmd_num(300); }},
        {"clean_err with a payload", "00 07 00 02 00 02 10 00", "00 07 00 02 00 02 10 08"},
    });
}

TEST(SimCommands, StartsInTheConfiguredState) {
    // The first state byte, 0x70, is error 0x40, warning 0x20 and not ready 0x10. Cleaning the
    // error leaves 0x30. Enabling the motors does not change that, because state 5 also counts as
    // not ready; set_state 0 then drops 0x10, and only the warning remains as 0x20. The warning is
    // held to the end because clean_err does not touch it.
    run_script({{"get_state", "00 01 00 02 00 01 0D", "00 01 00 02 00 03 0D 70 05"},
                {"get_err_code", "00 02 00 02 00 01 0F", "00 02 00 02 00 04 0F 70 07 09"},
                {"clean both and restart", "00 03 00 02 00 01 10", "00 03 00 02 00 02 10 30"},
                {"enable", "00 04 00 02 00 03 0B 08 01", "00 04 00 02 00 02 0B 30"},
                {"still stopped", "00 05 00 02 00 02 0C 00", "00 05 00 02 00 02 0C 20"}},
               {.initial = {.state = 5, .error_code = 7, .warn_code = 9, .motors_enabled = false}});
}

TEST(SimCommands, UnknownRegisterIsRefusedWithoutPayload) {
    RunningSim rs;
    // Precondition: with a handler registered for 0xFE, the refusal below could come from that
    // handler's own checks.
    ASSERT_FALSE(rs.sim.handlers().contains(0xFE));
    auto client = rs.connect();
    const auto reply = client.exchange_hex("00 01 00 02 00 03 FE 01 02");
    ASSERT_TRUE(reply);
    // Nothing of the request's payload comes back: length 2 covers just the register and the state
    // byte 0x08.
    EXPECT_EQ(hex_of(*reply), "00 01 00 02 00 02 FE 08");
    EXPECT_EQ(rs.sim.counters().refused, 1u);
}

// 1234.0f = 44 9A 40 00, -5.0f = C0 A0 00 00, 70000.0f = 47 88 B8 00,
// 7.0f = 40 E0 00 00, 100.0f = 42 C8 00 00, 1.5f = 3F C0 00 00 (little-endian on the wire).
TEST(SimCommands, ServoRegisters) {
    // Writes carry the joint, the address high byte first and a float; reads return the state byte
    // and four bytes, high byte first. Unwritten registers give the joint above the address, so
    // joint 1 at 0x0200 reads 0x1200. Register 0x6B instead sends the low 16 bits first, then two
    // zero bytes: -5 becomes FF FB 00 00. Number 8 is the end effector in servo reads but means
    // all joints for 0x69, so 7 is refused on six joints while 8 is not. Writing 100 to joint 4
    // first makes its zeroing visible.
    run_script({
        {"default of joint 3, 0x0105", "00 01 00 02 00 04 66 03 01 05", "00 01 00 02 00 06 66 00 00 00 31 05"},
        {"0x0600 answers the joint", "00 02 00 02 00 04 66 04 06 00", "00 02 00 02 00 06 66 00 00 00 00 04"},
        {"end effector default", "00 03 00 02 00 04 66 08 01 05", "00 03 00 02 00 06 66 00 00 00 81 05"},
        {"w16 1234", "00 04 00 02 00 08 65 02 02 00 00 40 9A 44", "00 04 00 02 00 02 65 00"},
        {"r16 reads it", "00 05 00 02 00 04 66 02 02 00", "00 05 00 02 00 06 66 00 00 00 04 D2"},
        {"r32 reads it", "00 06 00 02 00 04 68 02 02 00", "00 06 00 02 00 06 68 00 00 00 04 D2"},
        {"other joints keep defaults", "00 07 00 02 00 04 66 01 02 00", "00 07 00 02 00 06 66 00 00 00 12 00"},
        {"w32 -5", "00 08 00 02 00 08 67 02 00 06 00 00 A0 C0", "00 08 00 02 00 02 67 00"},
        {"r32 -5", "00 09 00 02 00 04 68 02 00 06", "00 09 00 02 00 06 68 00 FF FF FF FB"},
        {"w16 70000 does not fit", "00 0A 00 02 00 08 65 02 02 01 00 B8 88 47", "00 0A 00 02 00 02 65 08"},
        {"w16 1.5 rounds to 2", "00 0B 00 02 00 08 65 02 02 02 00 00 C0 3F", "00 0B 00 02 00 02 65 00"},
        {"r16 2", "00 0C 00 02 00 04 66 02 02 02", "00 0C 00 02 00 06 66 00 00 00 00 02"},
        {"save-form write 0x1203", "00 0D 00 02 00 08 65 01 12 03 00 00 E0 40", "00 0D 00 02 00 02 65 00"},
        {"lands on 0x0203", "00 0E 00 02 00 04 66 01 02 03", "00 0E 00 02 00 06 66 00 00 00 00 07"},
        {"servo 7 of 6 joints", "00 0F 00 02 00 04 66 07 01 05", "00 0F 00 02 00 02 66 08"},
        {"servo 0", "00 10 00 02 00 08 65 00 01 05 00 00 E0 40", "00 10 00 02 00 02 65 08"},
        {"read with 2 payload bytes", "00 11 00 02 00 03 66 01 01", "00 11 00 02 00 02 66 08"},
        {"error path of joint 3, 0x0105", "00 12 00 02 00 04 6B 03 01 05", "00 12 00 02 00 06 6B 00 31 05 00 00"},
        {"error path of 0x0600", "00 13 00 02 00 04 6B 05 06 00", "00 13 00 02 00 06 6B 00 00 05 00 00"},
        {"error path of a negative value", "00 14 00 02 00 04 6B 02 00 06", "00 14 00 02 00 06 6B 00 FF FB 00 00"},
        {"w32 100 to joint 4 position", "00 15 00 02 00 08 67 04 00 06 00 00 C8 42", "00 15 00 02 00 02 67 00"},
        {"zero joint 4", "00 16 00 02 00 02 69 04", "00 16 00 02 00 02 69 00"},
        {"position is 0", "00 17 00 02 00 04 68 04 00 06", "00 17 00 02 00 06 68 00 00 00 00 00"},
        {"zero all joints", "00 18 00 02 00 02 69 08", "00 18 00 02 00 02 69 00"},
        {"zero joint 7 of 6", "00 19 00 02 00 02 69 07", "00 19 00 02 00 02 69 08"},
    });
}

TEST(SimCommands, ServoFaultsDebugMessageAndClears) {
    // The 0x6A reply has length 0x12, or 18: register, state byte and eight pairs of status and
    // code. Joint n uses pair n, pair 7 stays zero on six joints, and the gripper takes pair 8.
    // Servo faults do not raise the error bit, so the state byte stays 00. The two register writes
    // each clear one joint's fault, with 00 00 80 3F being 1.0 and 00 00 00 40 being 2.0, and
    // clean_err removes what is left.
    run_script({
        {"no faults", "00 01 00 02 00 01 6A",
         "00 01 00 02 00 12 6A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"faults of joints 2 and 5 and the gripper", "00 02 00 02 00 01 6A",
         "00 02 00 02 00 12 6A 00 00 00 01 15 00 00 00 00 02 12 00 00 00 00 03 21",
         [](RobotModel& m) {
             m.set_servo_fault(2, {1, 0x15});
             // The expected reply shows this constant as 0x12.
             m.set_servo_fault(5, {2, kPositionValueLost});
             // Index 8 addresses the gripper, even though the arm has six joints.
             m.set_servo_fault(8, {3, 0x21});
         }},
        {"0x0702 yields the fault code", "00 03 00 02 00 04 68 02 07 02", "00 03 00 02 00 06 68 00 00 00 00 15"},
        {"0x0702 without a fault", "00 04 00 02 00 04 68 03 07 02", "00 04 00 02 00 06 68 00 00 00 00 00"},
        {"0x0109 = 1 clears joint 2", "00 05 00 02 00 08 65 02 01 09 00 00 80 3F", "00 05 00 02 00 02 65 00"},
        {"0x0813 = 2 clears the lost position of joint 5", "00 06 00 02 00 08 65 05 08 13 00 00 00 40",
         "00 06 00 02 00 02 65 00"},
        {"only the gripper left", "00 07 00 02 00 01 6A",
         "00 07 00 02 00 12 6A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03 21"},
        {"clean_err clears servo faults too", "00 08 00 02 00 01 10", "00 08 00 02 00 02 10 00"},
        {"none left", "00 09 00 02 00 01 6A",
         "00 09 00 02 00 12 6A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    });
}

}  // namespace
}  // namespace vekta::sim::test
