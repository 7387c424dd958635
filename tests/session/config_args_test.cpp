// Argument errors of the configuration operations: raised before anything
// is sent.

#include "config_fixture.hpp"

#include <cmath>
#include <limits>

using namespace vekta;
using namespace vekta::test;
namespace CT = VCONF::CollisionToolType;

namespace {

// NaN and infinity are ordinary double values to the compiler, so an operation refuses them only
// if it checks for them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row of the table: a call that must throw std::invalid_argument. With a null message only the
// exception type is checked, not its text.
struct ArgCase {
    const char* what;
    std::function<void(VektaAPI&)> call;
    const char* message = nullptr;  // the exact text where the operation has one
};

}  // namespace

TEST_F(ConfigTest, ArgumentErrorsComeBeforeAnythingIsSent) {
    auto arm = open({.enable_report = false});
    // One value short of the six that an offset, a boundary or a pose needs. Some lambdas below
    // capture it by reference, so it has to live as long as the table.
    const std::vector<double> five = {1, 2, 3, 4, 5};
    const std::vector<ArgCase> cases = {
        {"detach id 0", [](VektaAPI& a) { a.set_servo_detach(0); }, ConfigArgText::DETACH_ID},
        {"detach id 9", [](VektaAPI& a) { a.set_servo_detach(9); }, ConfigArgText::DETACH_ID},
        {"detach without id", [](VektaAPI& a) { a.set_servo_detach(); }, ConfigArgText::DETACH_ID},
        {"attach past the joints", [](VektaAPI& a) { a.set_servo_attach(7); }},
        {"short world offset", [&](VektaAPI& a) { a.set_world_offset(five); }},
        {"short tcp offset", [&](VektaAPI& a) { a.set_tcp_offset(five); }},
        {"short boundary", [&](VektaAPI& a) { a.set_reduced_tcp_boundary(five); }},
        {"boundary past 32 bits",
         [](VektaAPI& a) {
             // Boundaries travel as signed 32-bit integers, whose maximum is 2147483647, so 3e9
             // has the right count of values but cannot be represented.
             a.set_reduced_tcp_boundary({3e9, 0, 0, 0, 0, 0});
         }},
        {"joint range short of 2 x joints",
         [](VektaAPI& a) {
             // Six joints need twelve values, a pair for each; with eleven, the last joint has
             // only one end of its range.
             a.set_reduced_joint_range({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
         }},
        {"short gravity",
         [](VektaAPI& a) {
             a.set_gravity_direction({0, 0});
         }},
        {"short torques",
         [](VektaAPI& a) {
             // Six values are too few even for a six-joint arm, because the torque request carries
             // seven floats.
             a.set_joints_torque({1, 2, 3, 4, 5, 6});
         }},
        {"collision sensitivity 6", [](VektaAPI& a) { a.set_collision_sensitivity(6); }},
        {"collision sensitivity -1", [](VektaAPI& a) { a.set_collision_sensitivity(-1); }},
        {"teach sensitivity 0", [](VektaAPI& a) { a.set_teach_sensitivity(0); }},
        {"box without z",
         [](VektaAPI& a) {
             a.set_collision_tool_model(CT::BOX, {10, 20});
         },
         ConfigArgText::BOX_PARAMS},
        {"cylinder with only a named radius",
         [](VektaAPI& a) { a.set_collision_tool_model(CT::CYLINDER, {}, {.radius = 5}); },
         ConfigArgText::CYLINDER_PARAMS},
        {"short ik pose", [&](VektaAPI& a) { a.get_inverse_kinematics(five); }},
        {"short tcp limit pose",
         [](VektaAPI& a) {
             a.is_tcp_limit({1, 2, 3, 4, 5});
         }},
        {"three tcp points",
         [](VektaAPI& a) {
             a.calibrate_tcp_coordinate_offset({{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}});
         },
         ConfigArgText::FOUR_POINTS},
        {"a short tcp point",
         [](VektaAPI& a) {
             // The count of four is right here, but the second point has five values, which gives
             // a different message from a missing point.
             a.calibrate_tcp_coordinate_offset(
                 {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}});
         },
         ConfigArgText::FOUR_POINTS_EACH},
        {"two user points",
         [](VektaAPI& a) {
             a.calibrate_user_orientation_offset({{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}});
         },
         ConfigArgText::THREE_POINTS},
        {"a short user point",
         [](VektaAPI& a) {
             a.calibrate_user_orientation_offset({{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {1}});
         },
         ConfigArgText::THREE_POINTS_EACH},
        {"short rpy_be",
         [](VektaAPI& a) {
             a.calibrate_tcp_orientation_offset({1, 2}, {1, 2, 3});
         }},
        {"short user origin",
         [](VektaAPI& a) {
             a.calibrate_user_coordinate_offset({1, 2, 3}, {1, 2});
         }},
        {"NaN in an offset",
         [](VektaAPI& a) {
             a.set_world_offset({0, 0, 0, kNaN, 0, 0});
         }},
        {"infinite jerk", [](VektaAPI& a) { a.set_tcp_jerk(kInf); }},
        {"NaN joint speed", [](VektaAPI& a) { a.set_reduced_max_joint_speed(kNaN); }},
        {"NaN boundary",
         [](VektaAPI& a) {
             // NaN compares false with every limit, so a range test alone can let it through, and
             // converting it to an integer is undefined behaviour in C++.
             a.set_reduced_tcp_boundary({kNaN, 0, 0, 0, 0, 0});
         }},
        {"infinite mount tilt", [](VektaAPI& a) { a.set_mount_direction(kInf, 0); }},
        {"NaN box edge",
         [](VektaAPI& a) {
             a.set_collision_tool_model(CT::BOX, {1, kNaN, 3});
         }},
        {"NaN in fk angles",
         [](VektaAPI& a) {
             a.get_forward_kinematics({0, kNaN});
         }},
        {"NaN in a joint limit query", [](VektaAPI& a) { a.is_joint_limit({kNaN}); }},
        {"NaN estimated mass", [](VektaAPI& a) { a.iden_tcp_load(kNaN); }},
        {"torque id 0", [](VektaAPI& a) { a.arm().get_joints_torque(0); }},
        {"tool type beyond a byte", [](VektaAPI& a) { a.set_collision_tool_model(300); }},
    };
    // Opening the session may send requests of its own. Clearing the log here makes the final
    // count cover only the calls in the table.
    sim_->requests().clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only std::invalid_argument counts as the expected refusal. Another exception type is not
        // caught here and ends the test.
        try {
            c.call(*arm);
            // Reached only when the call returned normally. The failure is non-fatal, so the
            // remaining rows still run.
            ADD_FAILURE() << "no argument error";
        } catch (const std::invalid_argument& e) {
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
    // Checked once for the whole table: a single request sent by one of the rows, even one that
    // threw afterwards, makes the total non-zero.
    EXPECT_EQ(sim_->requests().total(), 0u);
}
