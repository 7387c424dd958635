// Motion, motion settings, pauses, trajectories, counters and configuration.

#include "blockly_handler.hpp"
#include "convert_error.hpp"
#include "py_text.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vekta::blockly {

namespace {
// Argument text pasted into the motion calls below. It names attributes of the script object, so
// the speed is looked up when the script runs and a setting block affects the moves that run after
// it. The names must match those assigned in h_motion_setting.
constexpr const char* kTcp = "speed=self._tcp_speed, mvacc=self._tcp_acc";
constexpr const char* kJoint = "speed=self._angle_speed, mvacc=self._angle_acc";
}  // namespace

// Emits a plain assignment without any arm call, so the new value takes effect with the next
// motion that uses kTcp or kJoint. Any type other than the three tested sets _angle_acc.
void BlocklyHandler::h_motion_setting(pugi::xml_node b, int n, const ArgMap*) {
    const std::string_view type = b.attribute("type").value();
    const char* target = type == "set_speed"          ? "_tcp_speed"
                         : type == "set_acceleration" ? "_tcp_acc"
                         : type == "set_angle_speed"  ? "_angle_speed"
                                                      : "_angle_acc";
    emit(n + 2, fmt::format("self.{} = {}", target, require_number(get_field_value(b), "the value")));
}

// Turns a direction word into an axis and a sign for a relative move. The fields backward, TRUE
// and 50 give x=-50 with radius=-1 and wait=True; without waiting the radius is 0.
void BlocklyHandler::h_move(pugi::xml_node b, int n, const ArgMap*) {
    const std::string dir = field(b, 0);
    const bool wait = field(b, 1) == "TRUE";
    const std::string dist = number_field(b, 2, "the distance");
    const char* axis = nullptr;
    bool negative = false;
    // Forward, left and up are the positive directions of x, y and z, and their opposites set the
    // minus sign. If the distance already has a minus, the result is like x=--5, which Python
    // reads as 5.
    if (dir == "forward" || dir == "backward")
        axis = "x", negative = dir == "backward";
    else if (dir == "left" || dir == "right")
        axis = "y", negative = dir == "right";
    else if (dir == "up" || dir == "down")
        axis = "z", negative = dir == "down";
    // An unknown direction leaves axis null, and the block then adds nothing to the script.
    if (!axis) return;
    checked_call(n,
                 fmt::format("set_position({}={}{}, radius={}, {}, relative=True, wait={})", axis, negative ? "-" : "",
                             dist, wait ? -1 : 0, kTcp, wait ? "True" : "False"),
                 "set_position");
}

void BlocklyHandler::h_move_cartesian(pugi::xml_node b, int n, const ArgMap*) {
    const auto fs = fields(b);
    // At least one pose value must remain beside radius and wait. The test also keeps the unsigned
    // fs.size() - 2 below from wrapping around.
    if (fs.size() < 3) throw ConvertError("too few fields");
    // The last two fields are radius and wait, and all before them form the pose. With eight
    // fields, 0 to 5 are the pose, 6 the radius and 7 the wait flag.
    const std::string pose = numbers(fs, 0, fs.size() - 2);
    const std::string radius = require_number(fs[fs.size() - 2].text().get(), "the radius");
    const std::string wait = flag(fs.back().text().get());
    checked_call(n, fmt::format("set_position({}, {}, radius={}, wait={})", pose, kTcp, radius, wait), "set_position");
}

// The target is a block attached to the first value input. It must have the field layout that
// h_move_cartesian expects: pose, radius, wait.
void BlocklyHandler::h_move_arc_to(pugi::xml_node b, int n, const ArgMap* args) {
    h_move_cartesian(block_of_value(b, 0), n, args);
}

void BlocklyHandler::h_move_tool_line(pugi::xml_node b, int n, const ArgMap*) {
    const auto fs = fields(b);
    // The last field is the wait flag and at least one coordinate must come before it.
    if (fs.size() < 2) throw ConvertError("too few fields");
    checked_call(n,
                 fmt::format("set_tool_position({}, {}, wait={})", numbers(fs, 0, fs.size() - 1), kTcp,
                             flag(fs.back().text().get())),
                 "set_position");
}

void BlocklyHandler::h_move_7(pugi::xml_node b, int n, const ArgMap*) {
    // The fields are those of the attached block, not of b. The last is the wait flag and the rest
    // are angles, so eight fields give seven angles.
    const auto fs = fields(block_of_value(b, 0));
    if (fs.size() < 2) throw ConvertError("too few fields");
    checked_call(n,
                 fmt::format("set_servo_angle(angle=[{}], {}, wait={})", numbers(fs, 0, fs.size() - 1), kJoint,
                             flag(fs.back().text().get())),
                 "set_servo_angle");
}

void BlocklyHandler::h_move_joints(pugi::xml_node b, int n, const ArgMap*) {
    const auto fs = fields(b);
    if (fs.size() < 2) throw ConvertError("too few fields");
    // One past the last angle. It starts at the wait field, which comes last, and moves down by
    // one if there is a radius.
    std::size_t angles_end = fs.size() - 1;
    std::string radius = "None";
    // A field named r must stand just before the wait flag, since the radius is then taken by
    // position. With nine fields, angles_end drops from 8 to 7: fields 0 to 6 are angles, 7 is the
    // radius and 8 the wait flag.
    if (named_field(b, "r")) {
        // With only two fields, taking the radius away would leave no angle.
        if (angles_end < 2) throw ConvertError("too few fields");
        --angles_end;
        radius = require_number(fs[angles_end].text().get(), "the radius");
    }
    checked_call(n,
                 fmt::format("set_servo_angle(angle=[{}], {}, wait={}, radius={})", numbers(fs, 0, angles_end), kJoint,
                             flag(fs.back().text().get()), radius),
                 "set_servo_angle");
}

// Variant of h_move_joints in which angles and radius are attached expressions and the wait flag
// is the first field. The expressions are computed by the script, so they are not checked as
// numbers here.
void BlocklyHandler::h_move_joints_var(pugi::xml_node b, int n, const ArgMap* args) {
    const std::string wait = flag(field(b, 0));
    const auto vs = values(b);
    std::vector<std::string> parts;
    bool has_radius = false;
    for (const auto& v : vs) {
        parts.push_back(get_condition_expression(v, args));
        // The name only tells that a radius exists. The code below takes the last expression for
        // it, so the input named r has to come last.
        if (std::string_view(v.attribute("name").value()) == "r") has_radius = true;
    }
    std::string radius = "None";
    if (has_radius && !parts.empty()) {
        radius = parts.back();
        parts.pop_back();
    }
    checked_call(n,
                 fmt::format("set_servo_angle(angle=[{}], {}, wait={}, radius={})", fmt::join(parts, ", "), kJoint,
                             wait, radius),
                 "set_servo_angle");
}

void BlocklyHandler::h_move_cartesian_var(pugi::xml_node b, int n, const ArgMap* args) {
    const std::string wait = flag(field(b, 0));
    std::vector<std::string> parts;
    for (const auto& v : values(b)) parts.push_back(get_condition_expression(v, args));
    // Needed before back() and pop_back(), which are undefined on an empty vector.
    if (parts.empty()) throw ConvertError("no values");
    // Here the last value is the radius whatever its name, unlike h_move_joints_var, which looks
    // for r.
    const std::string radius = parts.back();
    parts.pop_back();
    checked_call(n,
                 fmt::format("set_position({}{}{}, radius={}, wait={})", fmt::join(parts, ", "),
                             parts.empty() ? "" : ", ", kTcp, radius, wait),
                 "set_position");
}

// The two points are attached blocks whose fields are all used as coordinates, while the arc and
// the wait flag are attached expressions.
void BlocklyHandler::h_move_circle(pugi::xml_node b, int n, const ArgMap* args) {
    const auto p1 = fields(block_of_value(b, 0));
    const auto p2 = fields(block_of_value(b, 1));
    const std::string arc = get_block_value(value(b, 2), args);
    const std::string wait = get_block_value(value(b, 3), args);
    checked_call(n,
                 fmt::format("move_circle([{}], [{}], float({}) / 360 * 100, {}, wait={})", numbers(p1, 0, p1.size()),
                             numbers(p2, 0, p2.size()), arc, kTcp, wait),
                 "move_circle");
}

void BlocklyHandler::h_motion_set_state(pugi::xml_node b, int n, const ArgMap*) {
    checked_call(n, fmt::format("set_state({})", number_field(b, 0, "the state")), "set_state");
}

// Any type but motion_stop emits the reset. Neither call is followed by a check of its code.
void BlocklyHandler::h_plain_no_args(pugi::xml_node b, int n, const ArgMap*) {
    const std::string_view type = b.attribute("type").value();
    emit(n + 2, type == "motion_stop" ? "self._arm.emergency_stop()" : "self._arm.reset()");
}

// Pauses through a checked arm call and accepts an expression. h_wait below instead makes the
// script itself sleep and takes only a literal number.
void BlocklyHandler::h_sleep(pugi::xml_node b, int n, const ArgMap* args) {
    checked_call(n, fmt::format("set_pause_time({})", get_block_value(value(b, 0), args)), "set_pause_time");
}

void BlocklyHandler::h_wait(pugi::xml_node b, int n, const ArgMap*) {
    emit(n + 2, fmt::format("time.sleep({})", require_number(first_field_of_value(b, 0), "the time")));
}

void BlocklyHandler::h_run_traj(pugi::xml_node b, int n, const ArgMap*) {
    const std::string_view type = b.attribute("type").value();
    const std::string times = require_number(first_field_of_value(b, 0), "the times");
    std::string extra;
    // Only app_kivo_traj has a speed, read from field 1. For other types extra stays empty and the
    // argument is left out.
    if (type == "app_kivo_traj") extra = fmt::format(", double_speed={}", number_field(b, 1, "the speed"));
    checked_call(
        n, fmt::format("playback_trajectory(times={}, filename={}, wait=True{})", times, py_str(field(b, 0)), extra),
        "playback_trajectory");
}

// The block type doubles as method name and label, as in h_sensitivity, so types handled by either
// must be spelled like the arm's methods.
void BlocklyHandler::h_counter(pugi::xml_node b, int n, const ArgMap*) {
    const std::string type = b.attribute("type").value();
    checked_call(n, type + "()", type);
}

void BlocklyHandler::h_sensitivity(pugi::xml_node b, int n, const ArgMap*) {
    const std::string type = b.attribute("type").value();
    checked_call(n, fmt::format("{}({})", type, require_number(first_field_of_value(b, 0), "the sensitivity")), type);
}

// Field 1 is the weight and fields 2 to 4 fill the list. Field 0 is not read.
void BlocklyHandler::h_tcp_load(pugi::xml_node b, int n, const ArgMap*) {
    checked_call(n,
                 fmt::format("set_tcp_load({}, [{}, {}, {}])", number_field(b, 1, "the weight"), number_field(b, 2),
                             number_field(b, 3), number_field(b, 4)),
                 "set_tcp_load");
}

// Each component is the first field of its own value block and must be a literal number, not an
// expression.
void BlocklyHandler::h_gravity_direction(pugi::xml_node b, int n, const ArgMap*) {
    checked_call(
        n,
        fmt::format("set_gravity_direction([{}, {}, {}])", require_number(first_field_of_value(b, 0), "x"),
                    require_number(first_field_of_value(b, 1), "y"), require_number(first_field_of_value(b, 2), "z")),
        "set_gravity_direction");
}

void BlocklyHandler::h_offset(pugi::xml_node b, int n, const ArgMap*) {
    const std::string type = b.attribute("type").value();
    std::vector<std::string> offset;
    // The six offsets start at field 1; field 0 is skipped.
    for (std::size_t k = 1; k <= 6; ++k) offset.push_back(number_field(b, k, "an offset"));
    // The result is kept in code because other calls follow before it is tested. Only
    // set_tcp_offset gets the wait argument.
    emit(n + 2, fmt::format("code = self._arm.{}([{}]{})", type, fmt::join(offset, ", "),
                            type == "set_tcp_offset" ? ", wait=True" : ""));
    // Runs before the check because _check_code also tests is_alive, which requires a state below
    // 4. Its own result is not stored, so code still belongs to the offset call.
    emit(n + 2, "self._arm.set_state(0)");
    emit(n + 2, fmt::format("if not self._check_code(code, {}):", py_str(type)));
    emit(n + 3, "return");
    // Reached only if the check passed, since the failing branch returns.
    emit(n + 2, "time.sleep(0.5)");
}

}  // namespace vekta::blockly
