// The control box's IO module: digital and analog lines, line functions,
// module state, delayed and position-triggered outputs, reset on stop. The
// tool IO board's registers arrive through the bus board handlers, which hand
// them to the same IO model.

#include "handlers/families.hpp"
#include "handlers/payload.hpp"

#include "registers.hpp"

#include <cmath>

namespace vekta::sim {

// Hands the IO model the tool's current x, y and z before returning it, so that it has seen the
// present position before a request reads or changes a line. Each handler in this file reaches the
// IO model through this function; calling c.model.io() directly would skip that step. It has
// external linkage, so handlers in other files can use it too.
IoModel& settled_io(CommandContext& c) {
    const auto pose = c.model.motion().pose();
    c.model.io().settle({pose[0], pose[1], pose[2]});
    return c.model.io();
}

namespace {

namespace Reg = reg;

/// The control-box generation with sixteen lines reports their functions too.
bool wide_module(const Identity& id) {
    const auto& sn = id.control_box_sn;
    // The substr below starts at index 2 and wants four characters, so shorter serial numbers
    // count as the narrow module.
    if (sn.size() < 6) return false;
    try {
        // Characters 2 to 5 are read as a number: 1300 gives true, 1299 gives false. stoi throws
        // when they do not start with a number, and the catch turns that into false. It also stops
        // at the first non-digit, so "12AB" reads as 12 and gives false.
        return std::stoi(sn.substr(2, 4)) >= 1300;
    } catch (const std::exception&) {
        return false;
    }
}

// --- controller IO module ----------------------------------------------------------------------------

Reply digital_inputs(CommandContext& c) { return Reply::ok(be16_bytes(settled_io(c).controller_inputs())); }

// `n` counts from zero: the register for analog 1 passes 0 and the one for analog 2 passes 1.
Reply analog_input(CommandContext& c, int n) {
    return Reply::ok(be16_bytes(settled_io(c).controller_analog_in_raw(n)));
}

Reply digital_outputs(CommandContext& c) {
    const auto& p = c.request.payload;
    // The registered range of 2 to 4 bytes lets 3 through. Without this check the loop would read
    // the second word one byte past the end.
    if (p.size() % 2 != 0) return Reply::refused();
    // Two bytes give one word, four bytes give two; the order in the payload is kept.
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < p.size(); i += 2) words.push_back(bytes_to_u16(p.data() + i));
    settled_io(c).write_controller_outputs(words);
    return Reply::ok();
}

Reply analog_output(CommandContext& c, int n) {
    const auto raw = bytes_to_u16(c.request.payload.data());
    // Refused before settled_io runs, so a value out of range does not touch the IO model at all.
    if (raw > kAdcMax) return Reply::refused();
    settled_io(c).set_controller_analog_out_raw(n, raw);
    return Reply::ok();
}

// Line functions and reset-on-stop are also arm settings: the reports carry
// them, and saving or cleaning the configuration covers them.
Reply line_function(CommandContext& c, bool output) {
    const auto& p = c.request.payload;
    IoModel& io = settled_io(c);
    // The IO model decides whether the line and function are valid. It goes first so that a
    // refusal returns before the arm settings change and the two copies stay in step.
    if (!(output ? io.set_output_function(p[0], p[1]) : io.set_input_function(p[0], p[1]))) return Reply::refused();
    c.model.config().edit([&](ArmSettings& s) {
        auto& funs = output ? s.cgpio_output_functions : s.cgpio_input_functions;
        // The line number comes straight from the payload, so it is checked against the settings
        // array before it is used as an index.
        if (p[0] < funs.size()) funs[p[0]] = p[1];
    });
    return Reply::ok();
}

Reply input_function(CommandContext& c) { return line_function(c, false); }
Reply output_function(CommandContext& c) { return line_function(c, true); }

Reply module_state(CommandContext& c) {
    // The serial number decides the form of the state payload; see wide_module.
    return Reply::ok(settled_io(c).state_payload(wide_module(c.model.identity())));
}

// --- armed outputs: u8 line, u8 level, then f32 delay or 3 f32 xyz + f32 radius -----------------

int line_count(IoSet set) { return set == IoSet::Tool ? 2 : kControllerLines; }

Reply delayed(CommandContext& c, IoSet set) {
    const auto& p = c.request.payload;
    const double seconds = bytes_to_fp32(p.data() + 2);
    if (p[0] >= line_count(set) || !is_flag(p[1]) || !std::isfinite(seconds) || seconds < 0) return Reply::refused();
    settled_io(c).arm_delayed(set, p[0], p[1] == 1, seconds);
    return Reply::ok();
}

// Decodes 16 bytes from `at`: x, y, z and the radius. Returns nullopt if one of them is not finite
// or the radius is negative; a radius of zero passes. The caller turns nullopt into a refusal.
std::optional<std::pair<IoModel::Xyz, double>> trigger_place(const Bytes& p, std::size_t at) {
    IoModel::Xyz xyz{};
    for (std::size_t i = 0; i < 3; ++i) xyz[i] = bytes_to_fp32(p.data() + at + 4 * i);
    const double radius = bytes_to_fp32(p.data() + at + 12);
    for (double v : xyz)
        if (!std::isfinite(v)) return std::nullopt;
    if (!std::isfinite(radius) || radius < 0) return std::nullopt;
    return std::pair{xyz, radius};
}

Reply position_digital(CommandContext& c, IoSet set) {
    const auto& p = c.request.payload;
    // Line and level take bytes 0 and 1, so the place runs from 2 to 17 and fills the 18-byte
    // payload.
    const auto place = trigger_place(p, 2);
    if (p[0] >= line_count(set) || !is_flag(p[1]) || !place) return Reply::refused();
    settled_io(c).arm_position_digital(set, p[0], p[1] == 1, place->first, place->second);
    return Reply::ok();
}

Reply position_analog(CommandContext& c) {
    const auto& p = c.request.payload;
    // The 16-bit level sits between the line byte and the place, which moves the place to offset 3
    // and the payload to 19 bytes.
    const auto raw = bytes_to_u16(p.data() + 1);
    const auto place = trigger_place(p, 3);
    if (p[0] > 1 || raw > kAdcMax || !place) return Reply::refused();
    settled_io(c).arm_position_analog(p[0], raw, place->first, place->second);
    return Reply::ok();
}

Reply stop_reset(CommandContext& c) {
    const auto& p = c.request.payload;
    // Byte 0 picks the IO set, 0 for the controller and 1 for the tool; byte 1 switches the reset
    // on or off.
    if (p[0] > 1 || !is_flag(p[1])) return Reply::refused();
    // Written to the IO model and then to the arm settings. Both writes must pick the same set
    // from byte 0, or the reports would disagree with the IO model's behaviour.
    settled_io(c).set_reset_on_stop(p[0] == 1 ? IoSet::Tool : IoSet::Controller, p[1] == 1);
    c.model.config().edit(
        [&](ArmSettings& s) { (p[0] == 1 ? s.tgpio_reset_on_stop : s.cgpio_reset_on_stop) = p[1] == 1; });
    return Reply::ok();
}

}  // namespace

// Registered handlers take the context alone, so lambdas supply the line index or IO set where one
// function serves several registers. The sizes are what allow the handlers to index the payload
// without length checks of their own.
void register_gpio_handlers(HandlerRegistry& registry) {
    using P = PayloadSize;
    registry.add({Reg::CGPIO_GET_DIGIT, "cgpio_get_auxdigit", P::exactly(0), digital_inputs});
    registry.add({Reg::CGPIO_GET_ANALOG1, "cgpio_get_analog1", P::exactly(0),
                  [](CommandContext& c) { return analog_input(c, 0); }});
    registry.add({Reg::CGPIO_GET_ANALOG2, "cgpio_get_analog2", P::exactly(0),
                  [](CommandContext& c) { return analog_input(c, 1); }});
    registry.add({Reg::CGPIO_SET_DIGIT, "cgpio_set_auxdigit", P::between(2, 4), digital_outputs});
    registry.add({Reg::CGPIO_SET_ANALOG1, "cgpio_set_analog1", P::exactly(2),
                  [](CommandContext& c) { return analog_output(c, 0); }});
    registry.add({Reg::CGPIO_SET_ANALOG2, "cgpio_set_analog2", P::exactly(2),
                  [](CommandContext& c) { return analog_output(c, 1); }});
    registry.add({Reg::CGPIO_SET_IN_FUN, "cgpio_set_infun", P::exactly(2), input_function});
    registry.add({Reg::CGPIO_SET_OUT_FUN, "cgpio_set_outfun", P::exactly(2), output_function});
    registry.add({Reg::CGPIO_GET_STATE, "cgpio_get_state", P::exactly(0), module_state});
    registry.add({Reg::DELAYED_CGPIO_SET, "cgpio_delay_set_digital", P::exactly(6),
                  [](CommandContext& c) { return delayed(c, IoSet::Controller); }});
    registry.add({Reg::DELAYED_TGPIO_SET, "tgpio_delay_set_digital", P::exactly(6),
                  [](CommandContext& c) { return delayed(c, IoSet::Tool); }});
    registry.add({Reg::POSITION_CGPIO_SET, "cgpio_position_set_digital", P::exactly(18),
                  [](CommandContext& c) { return position_digital(c, IoSet::Controller); }});
    registry.add({Reg::POSITION_TGPIO_SET, "tgpio_position_set_digital", P::exactly(18),
                  [](CommandContext& c) { return position_digital(c, IoSet::Tool); }});
    registry.add({Reg::SET_IO_STOP_RESET, "config_io_stop_reset", P::exactly(2), stop_reset});
    registry.add({Reg::POSITION_CGPIO_SET_ANALOG, "cgpio_position_set_analog", P::exactly(19), position_analog});
}

}  // namespace vekta::sim
