/*
 * Turns a program's blocks into indented script lines, one handler per block type. walk follows a
 * sequence and passes each enabled block to handle, which finds the handler in a table, guards the
 * nesting depth and turns exceptions into recorded failures. Handlers write through emit and the
 * helpers built on it, which append to whatever buffer dest_ currently points at and count real
 * statements, so that walk_body can tell when a body came out empty. A failed block does not stop
 * the walk: success_ drops to false and the next block is still converted.
 */
#include "blockly_handler.hpp"

#include "convert_error.hpp"
#include "py_text.hpp"

#include "utils/console.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace vekta::blockly {

namespace {

// The script language refuses about a hundred indentation levels; a body
// nested deeper fails its block instead of producing a script that cannot run.
// The same bound holds for blocks inside blocks whatever their indentation
// (a comment's or an else-only if's body keeps its level), so a hostile file
// cannot make the walk recurse without end.
constexpr int kMaxLevel = 80;

// Four spaces; the reserve in indent() counts 4 characters per level, so the two must change
// together.
const std::string kIndent = "    ";

// One level adds four spaces: indent(2, "pass") gives eight spaces and then pass.
std::string indent(int level, std::string_view line) {
    std::string s;
    s.reserve(static_cast<std::size_t>(level) * 4 + line.size());
    for (int i = 0; i < level; ++i) s += kIndent;
    s += line;
    return s;
}

// Blank lines and comment lines are no statements, because a script body made only of those is a
// syntax error. "  # note" gives false, "x = 1  # note" gives true.
bool is_statement(std::string_view line) {
    const auto p = line.find_first_not_of(' ');
    return p != std::string_view::npos && line[p] != '#';
}

// An absent attribute reads as an empty string in pugixml, so a block with neither attribute
// counts as enabled.
bool disabled(pugi::xml_node block) {
    // Older editors write disabled="true"; newer ones only list the reasons.
    const std::string_view d = block.attribute("disabled").value();
    // Any text other than "false" disables the block, not just "true".
    if (!d.empty() && d != "false") return true;
    return *block.attribute("disabled-reasons").value() != '\0';
}

}  // namespace

// clang-format off
const std::vector<BlocklyHandler::Entry>& BlocklyHandler::handler_table() {
    using H = BlocklyHandler;
    // The single source for both the dispatch map in handle and the list in supported_types; a new
    // block type needs an entry here. Several types may share a handler, as set_speed and
    // set_acceleration do. The keys are string literals, so views of them stay valid for the whole
    // run.
    static const std::vector<Entry> table{
        {"set_speed", &H::h_motion_setting}, {"set_acceleration", &H::h_motion_setting},
        {"set_angle_speed", &H::h_motion_setting}, {"set_angle_acceleration", &H::h_motion_setting},
        {"set_counter_increase", &H::h_counter}, {"set_counter_reset", &H::h_counter},
        {"reset", &H::h_plain_no_args}, {"sleep", &H::h_sleep}, {"move", &H::h_move},
        {"move_arc_to", &H::h_move_arc_to}, {"move_circle", &H::h_move_circle}, {"move_7", &H::h_move_7},
        {"move_joints", &H::h_move_joints}, {"move_cartesian", &H::h_move_cartesian},
        {"move_tool_line", &H::h_move_tool_line}, {"move_joints_var", &H::h_move_joints_var},
        {"move_cartesian_var", &H::h_move_cartesian_var}, {"motion_set_state", &H::h_motion_set_state},
        {"motion_stop", &H::h_plain_no_args}, {"kivo_run_traj", &H::h_run_traj}, {"app_kivo_traj", &H::h_run_traj},
        {"tool_message", &H::h_console}, {"tool_console", &H::h_console},
        {"tool_console_with_variable", &H::h_console_with_variable}, {"wait", &H::h_wait},
        {"gpio_get_digital", &H::h_get_io}, {"gpio_get_analog", &H::h_get_io},
        {"gpio_set_digital", &H::h_set_digital}, {"gpio_set_digital_with_xyz", &H::h_set_with_xyz},
        {"get_suction_cup", &H::h_get_suction_cup}, {"check_air_pump_state", &H::h_check_air_pump_state},
        {"check_glim_gripper_is_catch", &H::h_check_catch}, {"check_robotiq_is_catch", &H::h_check_catch},
        {"set_suction_cup", &H::h_set_suction_cup}, {"gpio_get_controller_digital", &H::h_get_io},
        {"gpio_get_controller_digital_di", &H::h_get_io}, {"gpio_get_controller_analog", &H::h_get_io},
        {"gpio_set_controller_digital", &H::h_set_digital},
        {"gpio_set_controller_digital_with_xyz", &H::h_set_with_xyz},
        {"gpio_set_controller_digital_do", &H::h_set_digital},
        {"gpio_set_controller_digital_with_xyz_do", &H::h_set_with_xyz},
        {"gpio_set_controller_analog_with_xyz", &H::h_set_with_xyz},
        {"gpio_set_controller_analog", &H::h_set_controller_analog},
        {"set_collision_sensitivity", &H::h_sensitivity}, {"set_teach_sensitivity", &H::h_sensitivity},
        {"set_tcp_load", &H::h_tcp_load}, {"set_gravity_direction", &H::h_gravity_direction},
        {"set_tcp_offset", &H::h_offset}, {"set_world_offset", &H::h_offset},
        {"set_slen6_gripper", &H::h_slen6_gripper}, {"gripper_set", &H::h_gripper_set},
        {"gripper_set_status", &H::h_gripper_set_status}, {"set_glim_gripper_init", &H::h_glim_gripper_init},
        {"set_glim_gripper", &H::h_glim_gripper}, {"set_robotiq_init", &H::h_robotiq_init},
        {"set_robotiq_gripper", &H::h_robotiq_gripper},
        {"event_gpio_digital", &H::h_event}, {"event_gpio_analog", &H::h_event},
        {"event_gpio_controller_digital", &H::h_event}, {"event_gpio_controller_analog", &H::h_event},
        {"gpio_controller_digitals_listen", &H::h_listen}, {"event_gpio_controller_digital_di", &H::h_event},
        {"procedures_defnoreturn", &H::h_procedure_def}, {"procedures_defreturn", &H::h_procedure_def},
        {"procedures_callnoreturn", &H::h_procedure_call}, {"procedures_ifreturn", &H::h_procedure_ifreturn},
        {"procedures_callreturn", &H::h_procedure_call}, {"variables_set", &H::h_variables_set},
        {"math_change", &H::h_math_change}, {"controls_repeat_ext", &H::h_repeat},
        {"controls_whileUntil", &H::h_while_until}, {"loop_run_forever", &H::h_run_forever},
        {"loop_break", &H::h_loop_break}, {"tool_comment", &H::h_comment}, {"tool_app_comment", &H::h_comment},
        {"tool_remark", &H::h_comment}, {"controls_if", &H::h_controls_if},
        {"set_line_track", &H::h_line_track}, {"set_line_track_origin", &H::h_line_track_origin},
    };
    return table;
}

// Being listed here does not make a type supported: wait_until is in this set but not in the
// handler table, and handle rejects such a block before it asks about highlighting. Comment blocks
// are left out, so they convert without a highlight call.
bool BlocklyHandler::is_highlight_block(std::string_view type) {
    static const std::unordered_set<std::string_view> set{
        "kivo_play_recording", "kivo_run_script", "kivo_run_traj", "kivo_run_file", "app_kivo_traj", "wait_until",
        "wait", "loop_break", "set_acceleration", "set_speed", "set_angle_speed", "set_angle_acceleration",
        "set_gripper", "gripper_mode", "gripper_enable", "gripper_position", "gripper_speed", "gripper_set",
        "gripper_set_status", "set_suction_cup", "get_suction_cup", "check_air_pump_state", "set_slen6_gripper",
        "gpio_get_analog", "gpio_get_digital", "gpio_set_digital", "gpio_get_controller_analog",
        "gpio_get_controller_digital", "gpio_set_controller_digital", "gpio_set_controller_analog",
        "gpio_set_digital_with_xyz", "gpio_set_controller_digital_with_xyz", "gpio_set_controller_analog_with_xyz",
        "move_7", "move_to", "move_arc_to", "move_circle", "move", "reset", "sleep", "motion_stop",
        "motion_set_state", "move_joints", "move_joints_var", "move_cartesian", "move_cartesian_var",
        "move_tool_line", "set_tcp_load", "set_tcp_offset", "set_world_offset", "set_counter_reset",
        "set_counter_increase", "set_glim_gripper_init", "set_glim_gripper", "check_glim_gripper_is_catch",
        "set_robotiq_init", "set_robotiq_gripper", "check_robotiq_is_catch", "tool_message", "tool_console",
        "tool_console_with_variable", "event_gpio_digital", "event_gpio_analog", "event_gpio_controller_digital",
        "event_gpio_controller_analog", "procedures_callnoreturn", "procedures_callreturn", "variables_set",
        "math_change", "loop_run_forever", "controls_whileUntil", "controls_repeat_ext"};
    return set.count(type) != 0;
}
// clang-format on

const std::vector<std::string_view>& BlocklyHandler::supported_types() {
    // Built once on first use, in table order.
    static const std::vector<std::string_view> types = [] {
        std::vector<std::string_view> t;
        for (const auto& e : handler_table()) t.push_back(e.type);
        return t;
    }();
    return types;
}

// True as soon as one of the callback lists, one per EventKind, has an entry.
bool BlocklyHandler::any_event() const {
    return std::any_of(events_.begin(), events_.end(), [](const auto& l) { return !l.empty(); });
}

// --- emission -------------------------------------------------------------------------------

void BlocklyHandler::add_class_line(int level, std::string_view line) { class_lines_.push_back(indent(level, line)); }

// Lines bound for run_lines_ go one level deeper than the caller asks, so handlers can use the
// same levels for every destination. A call with level 2 indents by 12 spaces there and by 8 in
// any other buffer.
void BlocklyHandler::emit(int level, std::string_view line) {
    const bool to_run = dest_ == &run_lines_;
    dest_->push_back(indent(to_run ? level + 1 : level, line));
    // Comments are stored but not counted, which is what lets walk_body notice a body holding
    // nothing else.
    if (is_statement(line)) {
        ++dest_statements_;
        if (to_run) ++run_statements_;
    }
}

// Each line of the text gets its own # mark, since an unmarked second line would be read as code.
// The level is used as given, without the + 2 that the statement helpers add.
void BlocklyHandler::emit_comment(int level, std::string_view text, std::string_view prefix) {
    for (const auto& l : comment_lines(text)) emit(level, fmt::format("# {}{}", prefix, l));
}

// Compares the statement count before and after the walk instead of looking at the buffer, so a
// missing body, one with only comments and one whose blocks all failed without output each get a
// pass. The pass lands at level + 2, where the body's own statements would stand.
void BlocklyHandler::walk_body(pugi::xml_node statement, int level, const ArgMap* args) {
    const std::size_t before = dest_statements_;
    if (statement) walk(statement, level, args);
    if (dest_statements_ == before) emit(level + 2, "pass");
}

// Emits three lines; the return ends the enclosing script method when the check fails. At level 0
// in run_lines_ the call sits at 12 spaces and the return at 16.
void BlocklyHandler::checked_call(int level, std::string_view call, std::string_view label) {
    emit(level + 2, fmt::format("code = self._arm.{}", call));
    emit(level + 2, fmt::format("if not self._check_code(code, {}):", py_str(label)));
    emit(level + 3, "return");
}

// The [0] keeps only the code of the pair, so the value is dropped and the check sees the same
// kind of operand as in checked_call.
void BlocklyHandler::checked_pair_call(int level, std::string_view call, std::string_view label) {
    emit(level + 2, fmt::format("code = self._arm.{}[0]", call));
    emit(level + 2, fmt::format("if not self._check_code(code, {}):", py_str(label)));
    emit(level + 3, "return");
}

void BlocklyHandler::leave_unless_alive(int level) {
    emit(level + 2, "if not self.is_alive:");
    emit(level + 3, "return");
}

// --- walk -----------------------------------------------------------------------------------

void BlocklyHandler::walk(pugi::xml_node root, int level, const ArgMap* args) {
    // The parameter hides the inherited root() method, hence the explicit this. An empty node
    // means the whole document.
    if (!root) root = this->root();
    if (!root) return;
    // Blocks that are siblings each start a sequence of their own, and these are emitted one after
    // another in document order.
    for (pugi::xml_node first = root.first_child(); first; first = first.next_sibling()) {
        if (!is(first, "block")) continue;
        // A sequence is a chain of <next> elements: followed in a loop, so a
        // long program does not nest calls.
        for (pugi::xml_node b = first; b;) {
            // A disabled block is skipped with everything nested in it, but the chain continues
            // through its next element, so the blocks after it are still converted.
            if (!disabled(b)) handle(b, level, args);
            const pugi::xml_node next = get_node("next", b);
            b = next ? get_node("block", next) : pugi::xml_node{};
        }
    }
}

void BlocklyHandler::handle(pugi::xml_node block, int level, const ArgMap* args) {
    const std::string_view type = block.attribute("type").value();
    // Built once from the table so that lookup does not scan it for every block; emplace would
    // keep the first entry if a type appeared twice.
    static const std::unordered_map<std::string_view, Handler> handlers = [] {
        std::unordered_map<std::string_view, Handler> m;
        for (const auto& e : handler_table()) m.emplace(e.type, e.handler);
        return m;
    }();
    // The lookup comes before the depth test, so an unknown type is always reported as
    // unsupported, however deep it lies.
    const auto it = handlers.find(type);
    if (it == handlers.end()) {
        fail(block, "not supported", true);
        return;
    }
    // Both limits are inclusive: level 80 still converts and 81 fails. nesting_ counts the blocks
    // around this one, so 81 blocks may lie inside each other and the 82nd fails.
    if (level > kMaxLevel || nesting_ > kMaxLevel) {
        fail(block, "blocks nested too deeply", false);
        return;
    }
    ++nesting_;
    // The destructor restores the count on every way out, including a throwing handler. Blocks
    // that follow each other in a chain therefore do not add up; only enclosing ones do.
    struct Leave {
        int& nesting;
        ~Leave() { --nesting; }
    } leave{nesting_};
    // The highlight line goes out before the handler runs, so it precedes the block's own code.
    // Nothing is rolled back on an exception: lines emitted up to that point stay in the buffer.
    try {
        if (highlight_ && is_highlight_block(type))
            emit(level + 2, fmt::format("highlight_callback({})", py_str(block.attribute("id").value())));
        (this->*(it->second))(block, level, args);
    } catch (const std::exception& e) {
        // The failure is recorded against the innermost block whose handler threw, and the
        // enclosing handler carries on as if that block had returned normally.
        fail(block, e.what(), false);
    }
}

// success_ is only ever cleared here, so one failure marks the whole conversion. The reason is
// moved into the record last, after the message has used it.
void BlocklyHandler::fail(pugi::xml_node block, std::string reason, bool unsupported) {
    success_ = false;
    const std::string type = block.attribute("type").value();
    if (unsupported)
        console::printf("block {} is not supported and cannot be converted", type);
    else
        console::printf("convert {} failed, {}", type, reason);
    failures_.push_back({type, block.attribute("id").value(), std::move(reason), unsupported});
}

// --- helpers ---------------------------------------------------------------------------------

std::string BlocklyHandler::number_field(pugi::xml_node block, std::size_t k, std::string_view what) const {
    return require_number(field(block, k), what);
}

// Takes the half-open range from..to and stops early at the end of the list: with three fields,
// from 1 and to 5, it joins fields 1 and 2 with a comma. An empty range gives an empty string.
std::string BlocklyHandler::numbers(const std::vector<pugi::xml_node>& fs, std::size_t from, std::size_t to) const {
    std::string out;
    for (std::size_t i = from; i < to && i < fs.size(); ++i) {
        if (!out.empty()) out += ", ";
        out += require_number(fs[i].text().get(), "a coordinate");
    }
    return out;
}

// Parameters of the procedure being emitted hide program variables of the same name, so the search
// through args comes first. Without a match, or outside a procedure where args is null, the name
// becomes a key of self._variables.
std::string BlocklyHandler::variable_target(const std::string& name, const ArgMap* args) const {
    if (args)
        for (const auto& [param, arg] : *args)
            if (param == name) return arg;
    return fmt::format("self._variables[{}]", py_str(name));
}

// Both conditions are needed: a procedure or event body can restart at level 0 while writing to
// another buffer. The exception ends up in handle, which records it as that block's failure.
void BlocklyHandler::require_top_level(int level) const {
    if (level != 0 || dest_ != &run_lines_) throw ConvertError("only allowed at the top level of the program");
}

}  // namespace vekta::blockly
