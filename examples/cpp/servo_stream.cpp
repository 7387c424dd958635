// Servo streaming: in servo mode (1) the controller takes each joint target
// at once instead of planning a move, so the application sends a dense
// trajectory at a fixed period. Here joint 1 swings out by 10 degrees and
// back over 2 seconds (200 targets, one every 10 ms); then the arm goes
// back to position mode (0).
//
//   vekta-example-servo-stream ADDRESS [--sim-ports FILE]
//
// Consecutive targets must be close together: the controller follows them
// without smoothing. Here they are at most 0.16 degrees apart.

#include "example_args.hpp"

#include <vekta/vekta.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    const auto args = example::parse_args(argc, argv);
    if (!args) return 2;
    try {
        vekta::VektaAPI arm(args->address, false, false, args->options);

        // Servo mode (1) takes effect once the state is set to start (0).
        if (arm.motion_enable(true) != 0 || arm.set_mode(1) != 0 || arm.set_state(0) != 0) {
            std::cerr << "could not switch to servo mode\n";
            return 1;
        }
        // The mode is confirmed by the report stream: wait for it (at most 5 s).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (arm.mode() != 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fmt::print("mode: {}\n", arm.mode());

        // Stream: one target per joint (degrees) every 10 ms, on a steady
        // clock so that a slow call does not stretch the trajectory.
        constexpr int kSteps = 200;
        constexpr auto kPeriod = std::chrono::milliseconds(10);
        const double pi = std::acos(-1.0);
        std::vector<double> target(static_cast<std::size_t>(arm.axis()), 0.0);
        int sent = 0;
        auto next = std::chrono::steady_clock::now();
        for (int k = 1; k <= kSteps; ++k) {
            target[0] = 5.0 * (1.0 - std::cos(2.0 * pi * k / kSteps));  // 0 -> 10 -> 0 degrees
            // 0: sent and accepted. Outside servo mode the controller ignores
            // the target (the library only logs a reminder), so check the mode first.
            const int code = arm.set_servo_angle_j(target);
            if (code != 0) {
                fmt::print("set_servo_angle_j failed at target {}: code {}\n", k, code);
                break;
            }
            ++sent;
            if (k == kSteps / 2)  // the turning point: where the arm really is (degrees)
                fmt::print("joint 1 at the turning point: {:.1f} deg\n", arm.angles()[0]);
            next += kPeriod;
            std::this_thread::sleep_until(next);
        }
        fmt::print("streamed {} of {} targets\n", sent, kSteps);
        fmt::print("joint 1 now at {:.1f} deg\n", arm.angles()[0]);

        // Back to position mode, so that ordinary (planned) moves work again.
        const int back = arm.set_mode(0) == 0 && arm.set_state(0) == 0 ? 0 : 1;
        fmt::print("back to mode 0: {}\n", back == 0 ? "yes" : "no");
        arm.disconnect();
        return sent == kSteps && back == 0 ? 0 : 1;
    } catch (const vekta::ConnectError& e) {
        std::cerr << e.details() << "\n";
        return 1;
    }
}
