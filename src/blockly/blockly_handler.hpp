#pragma once
// Statement blocks turned into lines of the emitted script: the emission
// buffers and indentation, the walk over block sequences, one handler per
// supported block type, highlight calls, and what the assembly needs to know
// (listening flags, event callback lists).

#include "blockly_base.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vekta::blockly {

/// A block that did not convert: its type, id and the reason.
struct BlockFailure {
    std::string type;
    std::string id;
    std::string reason;
    bool unsupported = false;  ///< no handler for the type
};

class BlocklyHandler : public BlocklyBase {
public:
    using BlocklyBase::BlocklyBase;

    /// Emits the block sequences under `root` (the document root when empty).
    void walk(pugi::xml_node root = {}, int level = 0, const ArgMap* args = nullptr);

    bool success() const { return success_; }
    const std::vector<BlockFailure>& failures() const { return failures_; }

    enum EventKind { TgpioDigital = 0, TgpioAnalog = 1, CgpioDigital = 2, CgpioAnalog = 3 };
    const std::vector<std::string>& events(EventKind kind) const { return events_[kind]; }
    bool any_event() const;
    bool any_listen() const { return listen_tgpio_digital_ || listen_tgpio_analog_ || listen_cgpio_state_; }

    /// Supported statement block types, and the types preceded by a highlight call.
    static const std::vector<std::string_view>& supported_types();
    static bool is_highlight_block(std::string_view type);

protected:
    // --- emission ------------------------------------------------------------------------
    void add_header_line(std::string line) { header_lines_.push_back(std::move(line)); }
    void add_class_line(int level, std::string_view line);
    /// A statement line to the current destination.
    void emit(int level, std::string_view line);
    void emit_comment(int level, std::string_view text, std::string_view prefix = {});
    /// Walks `statement` at `level`; emits an empty-body line when it gave no statement.
    void walk_body(pugi::xml_node statement, int level, const ArgMap* args);
    /// `code = self._arm.<call>` and the check labelled `label`.
    void checked_call(int level, std::string_view call, std::string_view label);
    /// The same for operations that answer a (code, value) pair.
    void checked_pair_call(int level, std::string_view call, std::string_view label);
    void leave_unless_alive(int level);

    bool success_ = true;
    bool highlight_ = false;
    double loop_interval_ = -1;
    bool listen_tgpio_digital_ = false;
    bool listen_tgpio_analog_ = false;
    bool listen_cgpio_state_ = false;
    std::vector<std::string> header_lines_;
    std::vector<std::string> class_lines_;
    std::vector<std::string> function_lines_;
    std::vector<std::string> run_lines_;
    std::size_t run_statements_ = 0;  ///< statement lines emitted into run by the walk

private:
    using Handler = void (BlocklyHandler::*)(pugi::xml_node, int, const ArgMap*);
    struct Entry {
        std::string_view type;
        Handler handler;
    };
    static const std::vector<Entry>& handler_table();
    void handle(pugi::xml_node block, int level, const ArgMap* args);
    void fail(pugi::xml_node block, std::string reason, bool unsupported);

    // --- helpers for handlers -----------------------------------------------------------------
    std::string number_field(pugi::xml_node block, std::size_t k, std::string_view what = "a field") const;
    std::string numbers(const std::vector<pugi::xml_node>& fs, std::size_t from, std::size_t to) const;
    static std::string flag(std::string_view text) { return text == "TRUE" ? "True" : "False"; }
    std::string variable_target(const std::string& name, const ArgMap* args) const;
    void loop(pugi::xml_node block, int level, const ArgMap* args, const std::string& head, bool alive_check);
    void require_top_level(int level) const;
    void event(pugi::xml_node block, int level, EventKind kind);

    // --- handlers ---------------------------------------------------------------------------
    void h_motion_setting(pugi::xml_node, int, const ArgMap*);
    void h_move(pugi::xml_node, int, const ArgMap*);
    void h_move_cartesian(pugi::xml_node, int, const ArgMap*);
    void h_move_arc_to(pugi::xml_node, int, const ArgMap*);
    void h_move_tool_line(pugi::xml_node, int, const ArgMap*);
    void h_move_7(pugi::xml_node, int, const ArgMap*);
    void h_move_joints(pugi::xml_node, int, const ArgMap*);
    void h_move_joints_var(pugi::xml_node, int, const ArgMap*);
    void h_move_cartesian_var(pugi::xml_node, int, const ArgMap*);
    void h_move_circle(pugi::xml_node, int, const ArgMap*);
    void h_motion_set_state(pugi::xml_node, int, const ArgMap*);
    void h_plain_no_args(pugi::xml_node, int, const ArgMap*);
    void h_sleep(pugi::xml_node, int, const ArgMap*);
    void h_wait(pugi::xml_node, int, const ArgMap*);
    void h_run_traj(pugi::xml_node, int, const ArgMap*);
    void h_counter(pugi::xml_node, int, const ArgMap*);
    void h_sensitivity(pugi::xml_node, int, const ArgMap*);
    void h_tcp_load(pugi::xml_node, int, const ArgMap*);
    void h_gravity_direction(pugi::xml_node, int, const ArgMap*);
    void h_offset(pugi::xml_node, int, const ArgMap*);
    void h_set_digital(pugi::xml_node, int, const ArgMap*);
    void h_set_with_xyz(pugi::xml_node, int, const ArgMap*);
    void h_set_controller_analog(pugi::xml_node, int, const ArgMap*);
    void h_get_io(pugi::xml_node, int, const ArgMap*);
    void h_set_suction_cup(pugi::xml_node, int, const ArgMap*);
    void h_get_suction_cup(pugi::xml_node, int, const ArgMap*);
    void h_check_air_pump_state(pugi::xml_node, int, const ArgMap*);
    void h_check_catch(pugi::xml_node, int, const ArgMap*);
    void h_gripper_set(pugi::xml_node, int, const ArgMap*);
    void h_gripper_set_status(pugi::xml_node, int, const ArgMap*);
    void h_slen6_gripper(pugi::xml_node, int, const ArgMap*);
    void h_glim_gripper_init(pugi::xml_node, int, const ArgMap*);
    void h_glim_gripper(pugi::xml_node, int, const ArgMap*);
    void h_robotiq_init(pugi::xml_node, int, const ArgMap*);
    void h_robotiq_gripper(pugi::xml_node, int, const ArgMap*);
    void h_line_track(pugi::xml_node, int, const ArgMap*);
    void h_line_track_origin(pugi::xml_node, int, const ArgMap*);
    void h_console(pugi::xml_node, int, const ArgMap*);
    void h_console_with_variable(pugi::xml_node, int, const ArgMap*);
    void h_comment(pugi::xml_node, int, const ArgMap*);
    void h_variables_set(pugi::xml_node, int, const ArgMap*);
    void h_math_change(pugi::xml_node, int, const ArgMap*);
    void h_controls_if(pugi::xml_node, int, const ArgMap*);
    void h_repeat(pugi::xml_node, int, const ArgMap*);
    void h_while_until(pugi::xml_node, int, const ArgMap*);
    void h_run_forever(pugi::xml_node, int, const ArgMap*);
    void h_loop_break(pugi::xml_node, int, const ArgMap*);
    void h_procedure_def(pugi::xml_node, int, const ArgMap*);
    void h_procedure_call(pugi::xml_node, int, const ArgMap*);
    void h_procedure_ifreturn(pugi::xml_node, int, const ArgMap*);
    void h_event(pugi::xml_node, int, const ArgMap*);
    void h_listen(pugi::xml_node, int, const ArgMap*);

    std::array<std::vector<std::string>, 4> events_;
    std::vector<BlockFailure> failures_;
    std::vector<std::string>* dest_ = &run_lines_;
    std::size_t dest_statements_ = 0;  ///< statement lines emitted to the destination
    int loop_depth_ = 0;
    int nesting_ = 0;            ///< blocks being handled around the current one
    bool in_method_ = false;     ///< emitting a procedure or event body
    bool in_procedure_ = false;  ///< emitting a procedure body
};

}  // namespace vekta::blockly
