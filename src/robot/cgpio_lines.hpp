#pragma once
// How many controller IO lines a control box has: the IO module may report
// the functions of sixteen, but only the 1300 box wires them all.

#include "vekta/protocol/bus_commands.hpp"

#include <cstddef>

namespace vekta {

/// Cuts the function lists of `state` to the lines of the box.
inline void keep_box_lines(CgpioState& state, bool sixteen_line_box) {
    constexpr std::size_t kEightLines = 8;
    if (sixteen_line_box) return;
    if (state.input_functions.size() > kEightLines) state.input_functions.resize(kEightLines);
    if (state.output_functions.size() > kEightLines) state.output_functions.resize(kEightLines);
}

}  // namespace vekta
