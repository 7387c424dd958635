// Event callbacks: the session calls your functions when a report arrives,
// when the controller's state changes and when its error or warning codes
// change. This program registers three, moves the arm to make the state
// change, waits for the events, and unregisters them.
//
//   vekta-example-callbacks ADDRESS [--sim-ports FILE]
//
// Callbacks run on the session's report thread (unless the named option
// max_callback_thread_count gives them threads of their own): keep them
// short, and never call blocking operations (moves with wait) from them.

#include "example_args.hpp"

#include <vekta/vekta.hpp>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <vector>

int main(int argc, char** argv) {
    const auto args = example::parse_args(argc, argv);
    if (!args) return 2;
    // What the callbacks share with main: declared before the arm, so it
    // outlives every call the session may still be making.
    std::mutex m;
    std::condition_variable changed;
    int reports = 0;
    std::vector<std::int64_t> states;  // every state the controller reported, in order
    try {
        vekta::VektaAPI arm(args->address, false, false, args->options);

        // A callback receives a payload: named values ("state", "cartesian", ...).
        vekta::Callback on_report = [&](const vekta::EventPayload& p) {
            std::lock_guard lock(m);
            if (++reports == 1) fmt::print("first report: x = {:.1f} mm\n", p.get_doubles("cartesian")[0]);
        };
        vekta::Callback on_state = [&](const vekta::EventPayload& p) {
            std::lock_guard lock(m);
            states.push_back(p.get_int("state"));  // 1 moving, 2 sleeping, 3 paused, 4 stopped
            fmt::print("state changed: {}\n", states.back());
            changed.notify_all();
        };
        vekta::Callback on_error_warn = [&](const vekta::EventPayload& p) {
            fmt::print("error code {}, warning code {}\n", p.get_int("error_code"), p.get_int("warn_code"));
        };
        arm.register_report_callback(on_report);
        arm.register_state_changed_callback(on_state);
        arm.register_error_warn_changed_callback(on_error_warn);

        // Make something happen: start a joint move without waiting. The
        // state goes to 1 (moving) and back to 2 (sleeping) when it ends.
        arm.motion_enable(true);
        arm.set_mode(0);
        arm.set_state(0);
        const int code = arm.set_servo_angle({.servo_id = 1, .angle = 15.0, .speed = 30});
        fmt::print("set_servo_angle: code {}\n", code);

        // Wait (at most 30 s) until a move started and ended, as the callback saw it.
        bool seen = false;
        {
            std::unique_lock lock(m);
            seen = changed.wait_for(lock, std::chrono::seconds(30), [&] {
                for (std::size_t i = 0; i + 1 < states.size(); ++i)
                    if (states[i] == 1 && states[i + 1] == 2) return true;
                return false;
            });
            fmt::print("reports received: {}\n", reports);
        }

        // Unregister (by the handle given at registration), then go home.
        const bool released = arm.release_report_callback(on_report) && arm.release_state_changed_callback(on_state) &&
                              arm.release_error_warn_changed_callback(on_error_warn);
        fmt::print("callbacks released: {}\n", released);
        arm.move_gohome({.speed = 30, .wait = true, .timeout = 30});
        arm.disconnect();
        return code == 0 && seen && released ? 0 : 1;
    } catch (const vekta::ConnectError& e) {
        std::cerr << e.details() << "\n";
        return 1;
    }
}
