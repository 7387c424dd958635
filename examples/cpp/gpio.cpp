// IO of the tool (the board at the end of the arm) and of the control box:
// reads the digital and analog inputs, switches a digital output on and off,
// and sets an analog output.
//
//   vekta-example-gpio ADDRESS [--sim-ports FILE]
//
// On a real arm: tool output 0 and control-box output 2 switch on for a
// moment, and control-box analog output 0 is left at 0 V. Make sure nothing
// dangerous is wired to them.

#include "example_args.hpp"

#include <vekta/vekta.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iostream>
#include <vector>

int main(int argc, char** argv) {
    const auto args = example::parse_args(argc, argv);
    if (!args) return 2;
    try {
        vekta::VektaAPI arm(args->address, false, false, args->options);
        int failures = 0;
        // Codes: 0 success; 1 or 2 the command went through but the controller
        // holds an error or a warning; -1 not connected, -2 not ready (writes
        // need a ready arm); 3 timeout and the rest: the command failed.
        auto check = [&](const char* what, int code) {
            fmt::print("{}: code {}\n", what, code);
            if (code != 0) ++failures;
        };

        // Reads without an IO number return every line: a std::vector in the variant.
        const auto [td_code, tool_digital] = arm.get_tgpio_digital();
        check("tool digital inputs", td_code);
        fmt::print("  levels: {}\n", std::get<std::vector<int>>(tool_digital));
        const auto [ta_code, tool_analog] = arm.get_tgpio_analog();  // volts, 0-3.3
        check("tool analog inputs", ta_code);
        fmt::print("  volts: {::.2f}\n", std::get<std::vector<double>>(tool_analog));

        const auto [cd_code, box_digital] = arm.get_cgpio_digital();  // 8 or 16 inputs
        check("control box digital inputs", cd_code);
        fmt::print("  levels: {}\n", std::get<std::vector<int>>(box_digital));
        const auto [ca_code, box_analog] = arm.get_cgpio_analog(0);  // one input: a plain double, volts 0-10
        check("control box analog input 0", ca_code);
        fmt::print("  volts: {:.2f}\n", std::get<double>(box_analog));

        // Outputs: IO number, then the level (1 on, 0 off).
        check("tool output 0 on", arm.set_tgpio_digital(0, 1));
        check("tool output 0 off", arm.set_tgpio_digital(0, 0));
        check("control box output 2 on", arm.set_cgpio_digital(2, 1));

        // The module's own view: output bits and analog output volts.
        check("control box analog output 0 to 2.5 V", arm.set_cgpio_analog(0, 2.5));
        const auto [state_code, box] = arm.get_cgpio_state();
        check("control box state", state_code);
        fmt::print("  output bits: {:#06x}, analog output 0: {:.2f} V\n", box.digital[2], box.analog[2]);

        check("control box output 2 off", arm.set_cgpio_digital(2, 0));
        check("control box analog output 0 to 0 V", arm.set_cgpio_analog(0, 0.0));
        arm.disconnect();
        return failures == 0 ? 0 : 1;
    } catch (const vekta::ConnectError& e) {
        std::cerr << e.details() << "\n";
        return 1;
    }
}
