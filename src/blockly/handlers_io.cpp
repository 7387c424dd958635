// IO of the tool and the control box, end effectors and the linear track.

#include "blockly_handler.hpp"
#include "convert_error.hpp"
#include "py_text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vekta::blockly {

namespace {

// Maps a block type to the arm method that the script calls. The views returned point at string
// literals, so they stay valid after the XML is gone. A type that matches no test falls through to
// get_cgpio_digital, so a new block type needs its own line here.
std::string_view io_operation(std::string_view type) {
    // This prefix test must stay above the shorter "gpio_set_controller_digital" one, which also
    // matches these types. With the two swapped, gpio_set_controller_digital_with_xyz would give
    // set_cgpio_digital and the position would have no place in the call.
    if (type.starts_with("gpio_set_controller_digital_with_xyz")) return "set_cgpio_digital_with_xyz";
    if (type == "gpio_set_controller_analog_with_xyz") return "set_cgpio_analog_with_xyz";
    if (type == "gpio_set_digital_with_xyz") return "set_tgpio_digital_with_xyz";
    if (type.starts_with("gpio_set_controller_digital")) return "set_cgpio_digital";
    if (type == "gpio_set_digital") return "set_tgpio_digital";
    if (type == "gpio_get_digital") return "get_tgpio_digital";
    if (type == "gpio_get_analog") return "get_tgpio_analog";
    if (type == "gpio_get_controller_analog") return "get_cgpio_analog";
    return "get_cgpio_digital";
}

std::string upper(std::string s) {
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char holding a non-ASCII byte can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

}  // namespace

void BlocklyHandler::h_set_digital(pugi::xml_node b, int n, const ArgMap*) {
    // The same name serves as the method in the call text and as the label handed to checked_call.
    const std::string_view op = io_operation(b.attribute("type").value());
    const std::string io = require_index(field(b, 0), "the IO number");
    // Any text other than exactly "LOW" counts as high, an empty one included.
    const int level = field(b, 1) == "LOW" ? 0 : 1;
    // The delay is an optional third field. A gpio_set_digital block with the fields 2 and LOW
    // gives set_tgpio_digital(2, 0, delay_sec=0).
    const std::string delay = fields(b).size() > 2 ? number_field(b, 2, "the delay") : "0";
    checked_call(n, fmt::format("{}({}, {}, delay_sec={})", op, io, level, delay), op);
}

// Fields 0 to 2 are the position, 3 the radius, 4 the IO and 5 the value, while the emitted call
// wants IO, value, position and radius. Keep the two orders apart when editing.
void BlocklyHandler::h_set_with_xyz(pugi::xml_node b, int n, const ArgMap*) {
    const std::string_view type = b.attribute("type").value();
    const std::string_view op = io_operation(type);
    const std::string xyz =
        fmt::format("[{}, {}, {}]", number_field(b, 0, "x"), number_field(b, 1, "y"), number_field(b, 2, "z"));
    const std::string radius = number_field(b, 3, "the tolerance radius");
    const std::string io = require_index(field(b, 4), "the IO number");
    // The analog type needs a checked number here. The digital types turn the same field into 0
    // for "LOW" and 1 for everything else.
    const std::string value = type == "gpio_set_controller_analog_with_xyz" ? number_field(b, 5, "the analog value")
                              : field(b, 5) == "LOW"                        ? "0"
                                                                            : "1";
    checked_call(n, fmt::format("{}({}, {}, {}, {})", op, io, value, xyz, radius), op);
}

// The IO number is a literal field, but the value comes from an attached block and may be an
// expression. args is passed on so that the expression can be built with it.
void BlocklyHandler::h_set_controller_analog(pugi::xml_node b, int n, const ArgMap* args) {
    const std::string io = require_index(field(b, 0), "the IO number");
    checked_call(n, fmt::format("set_cgpio_analog({}, {})", io, get_block_value(value(b, 0), args)),
                 "set_cgpio_analog");
}

// Emits the read as a statement of its own, so the script neither stores the result nor checks a
// code.
void BlocklyHandler::h_get_io(pugi::xml_node b, int n, const ArgMap*) {
    emit(n + 2, fmt::format("self._arm.{}({})", io_operation(b.attribute("type").value()),
                            require_index(field(b, 0), "the IO number")));
}

// Fields are looked up by name, so their order in the block does not matter. A missing trigger
// switches the cup off, a missing wait means False and a missing delay becomes 0.
void BlocklyHandler::h_set_suction_cup(pugi::xml_node b, int n, const ArgMap*) {
    const bool on = named_field(b, "trigger").value_or("") == "ON";
    const bool wait = named_field(b, "wait").value_or("") == "TRUE";
    const auto delay = named_field(b, "delay");
    checked_call(n,
                 fmt::format("set_suction_cup({}, wait={}, delay_sec={})", on ? "True" : "False",
                             wait ? "True" : "False", delay ? require_number(*delay, "the delay") : "0"),
                 "set_suction_cup");
}

void BlocklyHandler::h_get_suction_cup(pugi::xml_node, int n, const ArgMap*) {
    emit(n + 2, "self._arm.get_suction_cup()");
}

// The state becomes 1 for exactly "ON" and 0 for any other text. The call goes through
// self._arm.arm, one object deeper than most calls in these handlers.
void BlocklyHandler::h_check_air_pump_state(pugi::xml_node b, int n, const ArgMap*) {
    emit(n + 2, fmt::format("self._arm.arm.check_air_pump_state({}, timeout=float({}))", field(b, 0) == "ON" ? 1 : 0,
                            number_field(b, 1, "the timeout")));
}

// The block type is pasted in as the method name, so a type handled here must be spelled exactly
// like a method of self._arm.arm.
void BlocklyHandler::h_check_catch(pugi::xml_node b, int n, const ArgMap*) {
    emit(n + 2, fmt::format("self._arm.arm.{}(timeout=float({}))", b.attribute("type").value(),
                            number_field(b, 0, "the timeout")));
}

void BlocklyHandler::h_gripper_set(pugi::xml_node b, int n, const ArgMap*) {
    std::string pos, speed, wait;
    // Two layouts are accepted: three or more fields on the block itself, or three attached value
    // blocks whose first fields hold position, speed and wait. With one or two direct fields the
    // second layout is used. Both end in the same number checks below.
    if (fields(b).size() >= 3) {
        pos = field(b, 0), speed = field(b, 1), wait = field(b, 2);
    } else {
        pos = first_field_of_value(b, 0), speed = first_field_of_value(b, 1), wait = first_field_of_value(b, 2);
    }
    checked_call(n,
                 fmt::format("set_gripper_position({}, wait={}, speed={}, auto_enable=True)",
                             require_number(pos, "the position"), flag(wait), require_number(speed, "the speed")),
                 "set_gripper_position");
}

void BlocklyHandler::h_gripper_set_status(pugi::xml_node b, int n, const ArgMap*) {
    const bool status = named_field(b, "status").value_or("") == "TRUE";
    const auto delay = named_field(b, "delay");
    // The call and its check are written out line by line. The code must be assigned before the
    // test reads it, and the return sits one level deeper (n + 3) because it is the body of that
    // test.
    emit(n + 2, fmt::format("code = self._arm.arm.set_gripper_status({}, delay_sec={})", status ? "True" : "False",
                            delay ? require_number(*delay, "the delay") : "0"));
    emit(n + 2, "if not self._check_code(code, \"set_gripper_status\"):");
    emit(n + 3, "return");
}

void BlocklyHandler::h_slen6_gripper(pugi::xml_node b, int n, const ArgMap*) {
    // Upper-casing makes the comparison independent of case, so "open" and "OPEN" act alike. A
    // missing or unknown trigger emits no line at all.
    const std::string trigger = upper(named_field(b, "trigger").value_or(""));
    if (trigger == "OPEN") {
        // Opening is a sequence: open, wait half a second, stop, then check. The code tested is
        // that of the open call, and the stop is sent before the test so that it also runs when
        // opening failed.
        emit(n + 2, "code = self._arm.open_slen6_gripper()");
        emit(n + 2, "time.sleep(0.5)");
        emit(n + 2, "self._arm.stop_slen6_gripper()");
        emit(n + 2, "if not self._check_code(code, \"open_slen6_gripper\"):");
        emit(n + 3, "return");
    } else if (trigger == "CLOSE") {
        checked_call(n, "close_slen6_gripper()", "close_slen6_gripper");
    } else if (trigger == "STOP") {
        checked_call(n, "stop_slen6_gripper()", "stop_slen6_gripper");
    }
}

void BlocklyHandler::h_glim_gripper_init(pugi::xml_node, int n, const ArgMap*) {
    checked_call(n, "set_glim_gripper_enable(True)", "set_glim_gripper_enable");
}

void BlocklyHandler::h_glim_gripper(pugi::xml_node b, int n, const ArgMap*) {
    // A missing status, or any text but "TRUE", closes the gripper. The chosen name is used for
    // both the call and its label.
    const char* op = named_field(b, "status").value_or("") == "TRUE" ? "open_glim_gripper" : "close_glim_gripper";
    const auto speed = named_field(b, "speed");
    const bool wait = named_field(b, "wait").value_or("") == "TRUE";
    checked_call(n,
                 fmt::format("{}(speed=int({}), wait={})", op, speed ? require_number(*speed, "the speed") : "0",
                             wait ? "True" : "False"),
                 op);
}

// The two statements are emitted in the order they must run: the reset first, then the activation,
// which waits.
void BlocklyHandler::h_robotiq_init(pugi::xml_node, int n, const ArgMap*) {
    checked_pair_call(n, "robotiq_reset()", "robotiq_reset");
    checked_pair_call(n, "robotiq_set_activate(wait=True)", "robotiq_set_activate");
}

void BlocklyHandler::h_robotiq_gripper(pugi::xml_node b, int n, const ArgMap*) {
    // Gives the checked number of an optional field, or the fallback text if the field is absent.
    // A field that is present but not numeric still raises a ConvertError, with the field name in
    // its message.
    const auto number_or = [&](std::string_view name, const char* fallback) {
        const auto f = named_field(b, name);
        return f ? require_number(*f, name) : std::string(fallback);
    };
    const auto pos = named_field(b, "pos");
    // Unlike speed and force, which fall back to 255, the position has no default, so a block
    // without it stops with an error.
    if (!pos) throw ConvertError("field pos is missing");
    checked_pair_call(n,
                      fmt::format("robotiq_set_position(int({}), speed=int({}), force=int({}), wait={})",
                                  require_number(*pos, "the position"), number_or("speed", "255"),
                                  number_or("force", "255"), flag(named_field(b, "wait").value_or("FALSE"))),
                      "robotiq_set_position");
}

void BlocklyHandler::h_line_track(pugi::xml_node b, int n, const ArgMap*) {
    std::string pos, speed;
    // One direct field is enough to choose the direct layout, and then both position and speed are
    // read from the block's own fields. Otherwise both come from attached value blocks.
    if (!fields(b).empty()) {
        pos = field(b, 0), speed = field(b, 1);
    } else {
        pos = first_field_of_value(b, 0), speed = first_field_of_value(b, 1);
    }
    checked_call(n,
                 fmt::format("set_linear_track_pos({}, speed={}, wait=True, auto_enable=True)",
                             require_number(pos, "the position"), require_number(speed, "the speed")),
                 "set_linear_track_pos");
}

// Reads nothing from the block: the emitted call is constant and waits for the movement to end.
void BlocklyHandler::h_line_track_origin(pugi::xml_node, int n, const ArgMap*) {
    checked_call(n, "set_linear_track_back_origin(wait=True, auto_enable=True)", "set_linear_track_back_origin");
}

}  // namespace vekta::blockly
