// Console output, comments, variables, control flow, procedures and events.

#include "blockly_handler.hpp"
#include "convert_error.hpp"
#include "py_text.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vekta::blockly {

// --- console and comments -------------------------------------------------------------------

void BlocklyHandler::h_console(pugi::xml_node b, int n, const ArgMap*) {
    // The text is the last field and the colour the first, but only when there are at least two; a
    // lone field is the text, and the colour is then white.
    const auto fs = fields(b);
    const std::string text = fs.empty() ? std::string() : fs.back().text().get();
    const std::string color = fs.size() > 1 ? py_str(fs[0].text().get()) : "\"white\"";
    // The colour goes along only with highlight_. Python's own print would show it as a second
    // value after the text.
    if (highlight_)
        emit(n + 2, fmt::format("print({}, {})", py_str(text), color));
    else
        emit(n + 2, fmt::format("print({})", py_str(text)));
}

void BlocklyHandler::h_console_with_variable(pugi::xml_node b, int n, const ArgMap* args) {
    const std::string color = py_str(field(b, 0));
    const std::string message = field(b, 1);
    const std::string expr = get_condition_expression(value(b, 0), args);
    // str() lets a number be joined to the message. An empty message is left out, giving str(x)
    // instead of joining an empty literal to it.
    const std::string text =
        message.empty() ? fmt::format("str({})", expr) : fmt::format("{} + str({})", py_str(message), expr);
    if (highlight_)
        emit(n + 2, fmt::format("print({}, {})", text, color));
    else
        emit(n + 2, fmt::format("print({})", text));
}

void BlocklyHandler::h_comment(pugi::xml_node b, int n, const ArgMap* args) {
    const std::string_view type = b.attribute("type").value();
    const auto fs = fields(b);
    const std::string text = fs.empty() ? std::string() : fs[0].text().get();
    emit_comment(n + 2, text, type == "tool_app_comment" ? "[APP] " : "");
    if (type == "tool_remark") return;
    // The blocks inside are walked at the same n, since a comment opens no Python block and a
    // deeper indent would be a syntax error.
    if (const auto st = get_node("statement", b)) walk(st, n, args);
}

// --- variables -------------------------------------------------------------------------------

void BlocklyHandler::h_variables_set(pugi::xml_node b, int n, const ArgMap* args) {
    const std::string target = variable_target(field(b, 0), args);
    emit(n + 2, fmt::format("{} = {}", target, get_condition_expression(value(b, 0), args)));
}

void BlocklyHandler::h_math_change(pugi::xml_node b, int n, const ArgMap* args) {
    const std::string name = field(b, 0);
    const std::string target = variable_target(name, args);
    const std::string delta = get_block_value(value(b, 0), args);
    // A procedure parameter always has a value, so += works on it. Any other variable is read with
    // a default of 0, so changing a missing one by 2 stores 2 instead of raising.
    if (target.starts_with("arg_"))
        emit(n + 2, fmt::format("{} += {}", target, delta));
    else
        emit(n + 2, fmt::format("{} = self._variables.get({}, 0) + {}", target, py_str(name), delta));
}

// --- control flow ----------------------------------------------------------------------------

void BlocklyHandler::h_controls_if(pugi::xml_node b, int n, const ArgMap* args) {
    const auto conditions = values(b);
    const auto statements = get_nodes("statement", b);
    const auto statement_named = [&](std::string_view name) -> pugi::xml_node {
        for (const auto& s : statements)
            if (name == s.attribute("name").value()) return s;
        return {};
    };
    bool first = true;
    for (const auto& c : conditions) {
        const std::string_view name = c.attribute("name").value();
        // Evaluated before the header is emitted, so a condition that throws leaves no header
        // without a body.
        const std::string expr = get_condition_expression(c, args);
        emit(n + 2, fmt::format("{} {}:", first ? "if" : "elif", expr));
        first = false;
        // Replaces the first two characters of the name, so "IF0" leads to "DO0" and "IF2" to
        // "DO2".
        const std::string body = "DO" + std::string(name.size() > 2 ? name.substr(2) : std::string_view{});
        walk_body(statement_named(body), n + 1, args);
    }
    const pugi::xml_node otherwise = statement_named("ELSE");
    if (!otherwise) return;
    // An else without an if is invalid Python, so with no condition the ELSE blocks are written as
    // plain statements at the current level.
    if (conditions.empty()) {
        walk(otherwise, n, args);
        return;
    }
    emit(n + 2, "else:");
    walk_body(otherwise, n + 1, args);
}

// Shared by all loop blocks: writes the head at n + 2 and the body one level deeper, with optional
// pacing around it. Pass alive_check when the head itself does not test is_alive, as otherwise the
// loop could not be stopped between rounds.
void BlocklyHandler::loop(pugi::xml_node b, int n, const ArgMap* args, const std::string& head, bool alive_check) {
    emit(n + 2, head);
    const pugi::xml_node body = get_node("statement", b);
    const bool pacing = loop_interval_ > 0;
    // Each nesting level has its own start time, so an inner loop does not
    // disturb the pacing of the loop around it.
    const std::string start = fmt::format("_loop_start_{}", loop_depth_);
    const std::string interval = fmt::format("{:.6g}", loop_interval_);
    ++loop_depth_;
    // Lowers the depth on every way out, including the early return and a throwing body; a depth
    // left too high would let h_loop_break accept a break outside a loop.
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{loop_depth_};
    // An empty body takes no time worth measuring, so the round is just the pause. A loop that
    // needs alive_check goes on below, because its test must still be written.
    if (pacing && !body && !alive_check) {
        emit(n + 3, fmt::format("time.sleep({})", interval));
        return;
    }
    if (pacing) emit(n + 3, fmt::format("{} = time.monotonic()", start));
    if (alive_check) {
        emit(n + 3, "if not self.is_alive:");
        emit(n + 4, "break");
    }
    walk_body(body, n + 1, args);
    if (pacing) {
        // _elapsed can be shared by all nesting levels because it is set right before it is used.
        // With an interval of 0.02, a body that took 0.005 s is followed by a pause of 0.015 s,
        // and one that took 0.03 s by none.
        emit(n + 3, fmt::format("_elapsed = time.monotonic() - {}", start));
        emit(n + 3, fmt::format("if _elapsed < {}:", interval));
        emit(n + 4, fmt::format("time.sleep({} - _elapsed)", interval));
    }
}

void BlocklyHandler::h_repeat(pugi::xml_node b, int n, const ArgMap* args) {
    const std::string times = get_block_value(value(b, 0), args);
    // int() is needed because range refuses a float; 2.7 gives two rounds, and a negative count
    // gives none. The count is evaluated once, before the first round.
    loop(b, n, args, fmt::format("for _ in range(int({})):", times), true);
}

void BlocklyHandler::h_while_until(pugi::xml_node b, int n, const ArgMap* args) {
    const std::string mode = get_field_value(b);
    if (mode != "WHILE" && mode != "UNTIL") throw ConvertError("unknown loop mode " + py_str(mode));
    const auto vs = values(b);
    // With no condition attached, WHILE never enters its body and UNTIL repeats until is_alive
    // turns false.
    const std::string expr = vs.empty() ? "False" : get_condition_expression(vs.front(), args);
    // is_alive comes first, so the condition is not evaluated after a stop. The parentheses make
    // "not" cover the whole expression: not (a or b).
    loop(b, n, args, fmt::format("while self.is_alive and {}({}):", mode == "UNTIL" ? "not " : "", expr), false);
}

void BlocklyHandler::h_run_forever(pugi::xml_node b, int n, const ArgMap* args) {
    loop(b, n, args, "while self.is_alive:", false);
}

void BlocklyHandler::h_loop_break(pugi::xml_node, int n, const ArgMap*) {
    // Outside a loop the script language refuses the statement altogether.
    if (loop_depth_ == 0) throw ConvertError("not inside a loop");
    emit(n + 2, "break");
}

// --- procedures ------------------------------------------------------------------------------

void BlocklyHandler::h_procedure_def(pugi::xml_node b, int n, const ArgMap*) {
    require_top_level(n);
    const bool returns = std::string_view(b.attribute("type").value()) == "procedures_defreturn";
    const auto fs = fields(b);
    std::string name = fs.empty() ? std::string() : fs[0].text().get();
    if (name.empty()) name = "1";
    const std::string fn = function_name(name);

    ArgMap map;
    if (const auto m = get_node("mutation", b))
        for (const auto& a : get_nodes("arg", m))
            map.emplace_back(a.attribute("name").value(), fmt::format("arg_{}", map.size() + 1));
    std::vector<std::string> params{"self"};
    for (const auto& p : map) params.push_back(p.second);

    std::vector<std::string>* saved = dest_;
    dest_ = &function_lines_;
    in_method_ = true;
    in_procedure_ = true;
    const int saved_loops = loop_depth_;
    // A new method starts outside any loop, so a break in it needs a loop of its own.
    loop_depth_ = 0;
    // Puts the state back on return and on a throw alike; otherwise the blocks that follow would
    // land in function_lines_. The two flags go back to false and not to saved values, which
    // relies on definitions not being nested.
    struct Restore {
        BlocklyHandler& h;
        std::vector<std::string>* saved;
        int loops;
        ~Restore() {
            h.dest_ = saved;
            h.in_method_ = false;
            h.in_procedure_ = false;
            h.loop_depth_ = loops;
        }
    } restore{*this, saved, saved_loops};
    try {
        emit(1, fmt::format("def {}({}):", fn, fmt::join(params, ", ")));
        const pugi::xml_node comment = get_node("comment", b);
        emit(2, "\"\"\"");
        emit(2, doc_text(comment ? comment.text().get() : ""));
        emit(2, "\"\"\"");
        walk_body(get_node("statement", b), 0, &map);
        if (returns) {
            const auto ret = get_node("value", b);
            if (!ret) throw ConvertError("the return value is missing");
            emit(2, fmt::format("return {}", get_condition_expression(ret, &map)));
        }
        dest_->emplace_back();
    } catch (const std::exception& e) {
        dest_->emplace_back();
        throw ConvertError(e.what());
    }
}

void BlocklyHandler::h_procedure_call(pugi::xml_node b, int n, const ArgMap* args) {
    const std::string name = called_procedure(b);
    // Goes through the same function_name as the definition, so call and method agree on the
    // Python name.
    const std::string fn = function_name(name);
    emit(n + 2, fmt::format("self.{}({})", fn, call_arguments(b, args)));
    leave_unless_alive(n);
}

void BlocklyHandler::h_procedure_ifreturn(pugi::xml_node b, int n, const ArgMap* args) {
    if (!in_procedure_) throw ConvertError("only allowed inside a procedure");
    emit(n + 2, fmt::format("if {}:", get_condition_expression(value(b, 0), args)));
    const auto vs = values(b);
    // The first value is the condition and the second, if present, the result; with the condition
    // alone a bare return is written.
    if (vs.size() > 1)
        emit(n + 3, fmt::format("return {}", get_condition_expression(vs[1], args)));
    else
        emit(n + 3, "return");
    leave_unless_alive(n);
}

// --- events ----------------------------------------------------------------------------------

void BlocklyHandler::h_event(pugi::xml_node b, int n, const ArgMap*) {
    const std::string_view type = b.attribute("type").value();
    // The default covers every type not named below, so a new event block needs its own branch
    // here or it is treated as a tool digital event.
    EventKind kind = TgpioDigital;
    if (type == "event_gpio_analog")
        kind = TgpioAnalog;
    else if (type == "event_gpio_controller_digital" || type == "event_gpio_controller_digital_di")
        kind = CgpioDigital;
    else if (type == "event_gpio_controller_analog")
        kind = CgpioAnalog;
    require_top_level(n);
    event(b, n, kind);
}

// Writes the callback method into function_lines_ and its registration into run. A digital event
// compares with ==, where HIGH means 1 and any other word 0; an analog event takes its comparison
// from the second field and its number from the third.
void BlocklyHandler::event(pugi::xml_node b, int, EventKind kind) {
    const std::string io = require_index(field(b, 0), "the IO number");
    const std::string trigger_text = field(b, 1);
    const bool analog = kind == TgpioAnalog || kind == CgpioAnalog;
    std::string trigger, op;
    if (analog) {
        const auto o = ops_map(trigger_text);
        if (!o) throw ConvertError("unknown comparison " + py_str(trigger_text));
        op = *o;
        trigger = number_field(b, 2, "the trigger");
    } else {
        trigger = trigger_text == "HIGH" ? "1" : "0";
        op = "==";
    }
    // These tables are indexed by kind, so their order must follow EventKind.
    static constexpr std::array<const char*, 4> names{
        "tool_gpio_{}_digital_is_changed_callback_{}", "tool_gpio_{}_analog_is_changed_callback_{}",
        "controller_gpio_{}_digital_is_changed_callback_{}", "controller_gpio_{}_analog_is_changed_callback_{}"};
    static constexpr std::array<const char*, 4> comments{
        "Define Tool GPIO-{} DIGITAL is {} callback", "Define Tool GPIO-{} ANALOG is changed callback",
        "Define Contoller GPIO-{} DIGITAL is {} callback", "Define Contoller GPIO-{} ANALOG is changed callback"};
    static constexpr std::array<const char*, 4> lists{"_tgpio_digital_callbacks", "_tgpio_analog_callbacks",
                                                      "_cgpio_digital_callbacks", "_cgpio_analog_callbacks"};
    // The running number keeps names apart when several events watch the same IO: the first
    // digital one on tool IO 0 ends in _callback_1, and the next tool digital event in
    // _callback_2.
    const std::string name = fmt::format(fmt::runtime(names[kind]), io, events_[kind].size() + 1);
    // The trigger word of a digital event is a file text: kept on its comment line.
    std::string trigger_words;
    for (const auto& l : comment_lines(trigger_text)) trigger_words += (trigger_words.empty() ? "" : " ") + l;

    std::vector<std::string>* saved = dest_;
    dest_ = &function_lines_;
    in_method_ = true;
    const int saved_loops = loop_depth_;
    loop_depth_ = 0;
    struct Restore {
        BlocklyHandler& h;
        std::vector<std::string>* saved;
        int loops;
        ~Restore() {
            h.dest_ = saved;
            h.in_method_ = false;
            h.loop_depth_ = loops;
        }
    } restore{*this, saved, saved_loops};
    // The analog texts have a single placeholder; fmt ignores the surplus trigger words.
    emit(1, "# " + fmt::format(fmt::runtime(comments[kind]), io, trigger_words));
    emit(1, fmt::format("def {}(self):", name));
    walk_body(get_node("statement", b), 0, nullptr);
    dest_->emplace_back();
    // Reached only when the body was converted without a throw, so run never registers a callback
    // that failed. emit_class creates the list for this kind because of this entry.
    events_[kind].push_back(name);
    // Registered at the top of run, wherever the block stood.
    run_lines_.push_back(
        fmt::format("            self.{}.append({{\"io\": {}, \"trigger\": {}, \"op\": \"{}\", "
                    "\"callback\": self.{}}})",
                    lists[kind], io, trigger, op, name));
    // The registration went straight to run_lines_, as dest_ still points to the functions here,
    // so it is counted by hand to keep a needless pass out of run.
    ++run_statements_;
}

// Emits no statement; emit_class reads the flag and turns on both controller parts.
void BlocklyHandler::h_listen(pugi::xml_node, int, const ArgMap*) { listen_cgpio_state_ = true; }

}  // namespace vekta::blockly
