// Connects to a controller (or to vekta-sim) and prints who it is and how it is.
//   vekta-connect-info ADDRESS [CONTROL_PORT]

#include <vekta/vekta.hpp>

#include <fmt/format.h>

#include <cstdlib>
#include <iostream>

// Prints everything over one session that the constructor opens and disconnect ends; the exit
// status is 2 without an address, 1 when connecting fails, and 0 once all is printed, even if a
// query returned a nonzero code.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: vekta-connect-info ADDRESS [CONTROL_PORT]\n";
        return 2;
    }
    vekta::BaseOptions options{.enable_report = false};
    // Only the control port can be overridden here; the other ports keep their defaults.
    if (argc > 2) options.ports.control = std::atoi(argv[2]);
    try {
        // The second false means connect now, so a ConnectError can already come from this line.
        vekta::VektaAPI arm(argv[1], false, false, options);
        const auto [code, state] = arm.get_state();
        const auto [err_code, codes] = arm.get_err_warn_code();
        const auto v = arm.version_number();
        fmt::print("version: {}.{}.{} ({})\n", v[0], v[1], v[2], arm.version().value_or(""));
        fmt::print("robot serial number: {}\n", arm.sn().value_or("-"));
        fmt::print("control box serial number: {}\n", arm.control_box_sn().value_or("-"));
        fmt::print("joints: {}, arm type: {}\n", arm.axis(), arm.device_type());
        // Both result codes are printed because a queried value means something only when its code
        // is 0.
        fmt::print("state: {} (code {}), error: {}, warning: {} (code {})\n", state, code, codes[0], codes[1],
                   err_code);
        arm.disconnect();
    } catch (const vekta::ConnectError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
