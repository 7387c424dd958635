// Moves the arm and waits for each move to end: a joint move, a linear move
// of the tool centre point, and back home. Every operation returns a result
// code; 0 is success.
//
//   vekta-example-waited-motion ADDRESS [--sim-ports FILE]
//
// On a real arm: keep the working area clear. The moves are small (20
// degrees, 30 mm) and slow.

#include "example_args.hpp"

#include <vekta/vekta.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iostream>
#include <span>
#include <vector>

namespace {

// Prints the result of one step; true when it succeeded. With wait, a
// motion's code also tells how the wait ended: 1 the controller raised an
// error, -9 the arm was stopped, 100 the timeout ran out, -1 the connection
// was lost, -2 the arm is not ready to move.
bool step(const char* what, int code) {
    fmt::print("{}: code {}\n", what, code);
    return code == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = example::parse_args(argc, argv);
    if (!args) return 2;
    try {
        vekta::VektaAPI arm(args->address, false, false, args->options);

        // Get ready: motors on (all joints), position mode (0), state "start" (0).
        if (!step("motion_enable", arm.motion_enable(true))) return 1;
        if (!step("set_mode(0)", arm.set_mode(0))) return 1;
        if (!step("set_state(0)", arm.set_state(0))) return 1;

        // A joint move: one target angle per joint, in degrees. Speed in
        // degrees per second; `wait` blocks until the arm has stopped, for
        // at most `timeout` seconds.
        std::vector<double> angles(static_cast<std::size_t>(arm.axis()), 0.0);
        angles[0] = 20;  // turn the base by 20 degrees
        if (!step("set_servo_angle", arm.set_servo_angle({.angle = angles, .speed = 30, .wait = true, .timeout = 30})))
            return 1;

        // A linear move to an absolute pose: x, y, z in millimetres, roll,
        // pitch, yaw in degrees; speed in mm/s. Here: 30 mm above where the
        // tool is now, same orientation.
        const auto [code, pose] = arm.get_position();
        if (!step("get_position", code)) return 1;
        fmt::print("pose before (mm, deg): {::.1f}\n", pose);
        if (!step("set_position", arm.set_position({.x = pose[0],
                                                    .y = pose[1],
                                                    .z = pose[2] + 30,
                                                    .roll = pose[3],
                                                    .pitch = pose[4],
                                                    .yaw = pose[5],
                                                    .speed = 50,
                                                    .wait = true,
                                                    .timeout = 30})))
            return 1;
        fmt::print("pose after (mm, deg): {::.1f}\n", arm.get_position().second);

        // Home: every joint at 0 degrees (joint speed in degrees per second).
        if (!step("move_gohome", arm.move_gohome({.speed = 30, .wait = true, .timeout = 30}))) return 1;
        const auto home = std::get<vekta::JointArray>(arm.get_servo_angle().second);
        fmt::print("home angles (deg): {::.1f}\n", std::span(home.data(), static_cast<std::size_t>(arm.axis())));
        arm.disconnect();
        return 0;
    } catch (const vekta::ConnectError& e) {
        std::cerr << e.details() << "\n";
        return 1;
    }
}
