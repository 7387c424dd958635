// Connects to a controller (or to vekta-sim) and prints who it is and how it is:
// firmware version, serial numbers, state, error and warning codes, joint
// angles and the tool centre point's pose.
//
//   vekta-example-connect-info ADDRESS [--sim-ports FILE]

#include "example_args.hpp"

#include <vekta/vekta.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iostream>
#include <span>

int main(int argc, char** argv) {
    const auto args = example::parse_args(argc, argv);
    if (!args) return 2;
    try {
        // Connecting happens in the constructor: it opens the command port
        // (TCP 502) and the report stream, and learns the arm's identity.
        // Arguments: address, is_radian (false: angles in degrees),
        // do_not_open (false: connect now), the named options.
        vekta::VektaAPI arm(args->address, false, false, args->options);

        // Identity, learned at connect.
        const auto v = arm.version_number();
        fmt::print("version: {}.{}.{} ({})\n", v[0], v[1], v[2], arm.version().value_or("?"));
        fmt::print("robot serial number: {}\n", arm.sn().value_or("-"));
        fmt::print("control box serial number: {}\n", arm.control_box_sn().value_or("-"));
        fmt::print("joints: {}, arm type: {}\n", arm.axis(), arm.device_type());

        // Every query returns (code, value); the value means something only
        // when the code is 0 (a query also succeeds while the controller
        // holds an error or a warning). A negative code is a local refusal
        // (-1 not connected); 3 is a timeout, 8 a failed send, and so on
        // (vekta/robot/api_state.hpp lists them all).
        const auto [state_code, state] = arm.get_state();
        // States: 1 moving, 2 sleeping (idle), 3 paused, 4 stopped.
        fmt::print("state: {} (code {})\n", state, state_code);

        const auto [codes_code, codes] = arm.get_err_warn_code();
        fmt::print("error code: {}, warning code: {} (code {})\n", codes[0], codes[1], codes_code);

        // Angles in degrees (the session was made with is_radian false); all
        // seven values are returned, the ones beyond the arm's joints are 0.
        const auto [angles_code, angles] = arm.get_servo_angle();
        const auto& all = std::get<vekta::JointArray>(angles);
        fmt::print("joint angles (deg): {::.2f} (code {})\n",
                   std::span(all.data(), static_cast<std::size_t>(arm.axis())), angles_code);

        // The pose: x, y, z in millimetres, then roll, pitch, yaw in degrees.
        const auto [pose_code, pose] = arm.get_position();
        fmt::print("pose (mm, deg): {::.2f} (code {})\n", pose, pose_code);

        arm.disconnect();
        const bool ok = state_code == 0 && codes_code == 0 && angles_code == 0 && pose_code == 0;
        return ok ? 0 : 1;
    } catch (const vekta::ConnectError& e) {
        // The four fixed messages ("connect socket failed", ...); details()
        // adds where and why.
        std::cerr << e.details() << "\n";
        return 1;
    }
}
