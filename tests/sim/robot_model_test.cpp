// The robot model on its own: readiness and state bits, servo register
// defaults and the register side effects.

#include "vekta_sim/robot_model.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vekta::sim {
namespace {

// Each bit has its own cause and the causes add up: 0x10 for states 4 and 5 or disabled motors,
// 0x20 for a warning, 0x40 for an error, and 0x70 when all are present.
TEST(SimRobotModel, StateBits) {
    struct Case {
        std::string_view what;
        InitialState init;
        std::uint8_t bits;
    };
    const std::vector<Case> cases = {
        {"default", {}, 0x00},
        {"moving", {.state = 1}, 0x00},
        {"suspended", {.state = 3}, 0x00},
        {"stopping", {.state = 4}, 0x10},
        {"stopped", {.state = 5}, 0x10},
        {"motors disabled", {.motors_enabled = false}, 0x10},
        {"error", {.error_code = 1}, 0x40},
        {"warning", {.warn_code = 1}, 0x20},
        {"everything", {.state = 4, .error_code = 9, .warn_code = 9, .motors_enabled = false}, 0x70},
    };
    for (const auto& c : cases) {
        const RobotModel model({}, c.init);
        EXPECT_EQ(model.state_bits(), c.bits) << c.what;
        // Readiness follows bit 0x10 alone, so a model with just an error (0x40) or a warning
        // (0x20) still counts as ready.
        EXPECT_EQ(model.ready(), (c.bits & 0x10) == 0) << c.what;
    }
}

TEST(SimRobotModel, EveryJointMustBeEnabledToBeReady) {
    RobotModel model({.axis = 5}, {.motors_enabled = false});
    // Readiness is checked before each enable, so four enabled joints out of five must still not
    // be enough.
    for (int j = 1; j <= 5; ++j) {
        EXPECT_FALSE(model.ready());
        ASSERT_TRUE(model.set_motion_enable(j, true));
    }
    EXPECT_TRUE(model.ready());
    EXPECT_EQ(model.motor_enable_bits(), 0b11111);
    EXPECT_FALSE(model.set_motion_enable(6, true)) << "joint 6 of a 5-joint arm";
}

TEST(SimRobotModel, ServoRegisterDefaults) {
    const RobotModel model({.axis = 7});
    struct Case {
        int servo;
        std::uint16_t addr;
        std::int32_t value;
    };
    // An ordinary register defaults to the servo number above the low 12 bits of the address:
    // servo 3 at 0x0105 gives 0x3105, and servo 4 at 0x1105 gives 0x4105. Addresses 0x0000,
    // 0x000E, 0x0600 and 0x0801 have values of their own, 0x0600 being the servo number.
    const std::vector<Case> cases = {
        {1, 0x0000, 0}, {3, 0x0105, 0x3105}, {7, 0x0C3F, 0x7C3F}, {8, 0x0200, 0x8200}, {1, 0x0600, 1},
        {7, 0x0600, 7}, {8, 0x0600, 8},      {4, 0x000E, 30},     {4, 0x0801, 3},      {4, 0x1105, 0x4105},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(model.read_servo_register(c.servo, c.addr), c.value) << c.servo << " " << c.addr;
        EXPECT_EQ(default_servo_register(c.servo, c.addr), c.value);
    }
    // A 7-joint arm has servos 1 to 8, so 0 and 9 lie just outside.
    EXPECT_FALSE(model.read_servo_register(0, 0x0105).has_value());
    EXPECT_FALSE(model.read_servo_register(9, 0x0105).has_value());
}

TEST(SimRobotModel, EveryDumpedAddressIsDistinctPerJoint) {
    // The parameter dump walks groups 0-12; every default must say which
    // joint and which address it came from.
    std::set<std::int32_t> seen;
    for (int servo = 1; servo <= 7; ++servo) {
        // 13 * 256 is 0x0D00, which stays below 0x1000, so the address never runs into the digit
        // that holds the joint.
        for (std::uint16_t addr = 0; addr < 13 * 256; ++addr) {
            if (default_servo_register(1, addr) != (0x1000 | addr)) continue;  // a well-known register
            EXPECT_TRUE(seen.insert(default_servo_register(servo, addr)).second) << servo << " " << addr;
        }
    }
    // Keeps the skip above from hiding a broken pattern. Of 3328 addresses per joint more than
    // 3300 must have been checked, so at most 27 may be well-known registers.
    EXPECT_GT(seen.size(), 7u * 3300u);
}

TEST(SimRobotModel, ResetForgetsWrites) {
    RobotModel model;
    ASSERT_TRUE(model.write_servo_register(2, 0x0200, 55));
    ASSERT_EQ(model.read_servo_register(2, 0x0200), 55);
    model.reset_servo_registers();
    // Back to the default built from servo and address, 0x2000 | 0x0200, not to zero.
    EXPECT_EQ(model.read_servo_register(2, 0x0200), 0x2200);
}

TEST(SimRobotModel, ResetRegistersAreCommandsNotStorage) {
    RobotModel model;
    model.set_servo_fault(3, {1, 0x22});
    ASSERT_TRUE(model.write_servo_register(3, 0x0109, 0));
    EXPECT_EQ(model.servo_fault(3), (ServoFault{1, 0x22})) << "only 1 clears";
    ASSERT_TRUE(model.write_servo_register(3, 0x0813, 2));
    EXPECT_EQ(model.servo_fault(3), (ServoFault{1, 0x22})) << "0x0813 clears only a lost position value";
    ASSERT_TRUE(model.write_servo_register(3, 0x0109, 1));
    EXPECT_EQ(model.servo_fault(3), ServoFault{});
    // Neither the 1 just written nor the patterned 0x3109 is read back.
    EXPECT_EQ(model.read_servo_register(3, 0x0109), 0);
}

}  // namespace
}  // namespace vekta::sim
