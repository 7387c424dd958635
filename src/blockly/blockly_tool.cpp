/*
 * Turns a loaded block program into the text of a Python script built around a RobotMain class.
 * The conversion collects lines in four lists (header, class, functions, run) while the block
 * handlers walk the document, then joins them in that order. The class part is written after the
 * walk, because only then is it known which events, listeners and helpers the blocks need. The
 * public methods forward to Impl, which converts once and keeps the text for later calls.
 */
#include "vekta/blockly/blockly_tool.hpp"

#include "blockly_handler.hpp"
#include "py_text.hpp"
#include "script_parts.hpp"

#include "utils/console.hpp"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace vekta::blockly {

namespace {

// Writes a number as a Python expression. Python has no literal for nan or infinity, so these
// become float(...) calls; other values use the shortest text that reads back as the same double,
// such as 0.5.
std::string py_double(double v) {
    if (std::isnan(v)) return "float(\"nan\")";
    if (std::isinf(v)) return v > 0 ? "float(\"inf\")" : "-float(\"inf\")";
    return fmt::format("{}", v);
}

// Splits text at newlines and keeps empty lines in the middle, but a final newline adds no extra
// line: "a\n\nb\n" gives "a", "" and "b".
void append_lines(std::vector<std::string>& out, std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const auto nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            break;
        }
        out.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

}  // namespace

// Adds script assembly to the block handlers, sharing their line lists, flags and event tables
// through inheritance. codes is complete only once converted is true.
struct BlocklyTool::Impl : BlocklyHandler {
    using BlocklyHandler::BlocklyHandler;

    bool converted = false;
    std::string codes;

    void convert(const ToScriptOptions& o);
    void emit_class(const ToScriptOptions& o);
    void emit_run_open();
    void emit_run_close(const ToScriptOptions& o);
    void emit_start(const ToScriptOptions& o);
    double interval() const { return loop_interval_; }
};

// The order of the steps matters: emit_run_open resets the statement count that the walk raises,
// emit_run_close reads that count and the events found, and emit_start must come last because its
// lines leave the class body.
void BlocklyTool::Impl::convert(const ToScriptOptions& o) {
    highlight_ = o.highlight_callback;
    if (o.loop_max_frequency) {
        // Turns loops per second into seconds per round: 50 gives 0.02 and 10000 gives 0.0001,
        // while 10001 or a negative value gives 0, which switches pacing off.
        const double f = *o.loop_max_frequency;
        // A frequency of 0 (or not a number) would mean an endless pause; it paces nothing.
        loop_interval_ = (f < 0 || f > 10000 || !(f > 0)) ? 0 : 1.0 / f;
    } else if (highlight_) {
        loop_interval_ = 0.001;
    }
    append_lines(header_lines_, script::header());
    emit_run_open();
    if (loaded()) {
        walk();
    } else {
        // The script is still assembled after a load failure, so codes() holds a runnable frame
        // with no program in it; the failure shows in the result of to_script.
        success_ = false;
        console::printf("convert failed, the block program cannot be read: {}", load_error());
    }
    emit_run_close(o);
    emit_class(o);
    emit_start(o);

    std::string text;
    // Counts one extra character per line for its newline, so the text is built without
    // reallocating.
    std::size_t total = 0;
    for (const auto* part : {&header_lines_, &class_lines_, &function_lines_, &run_lines_})
        for (const auto& l : *part) total += l.size() + 1;
    text.reserve(total);
    const auto add = [&](const std::vector<std::string>& lines) {
        for (const auto& l : lines) {
            text += l;
            text += '\n';
        }
    };
    add(header_lines_);
    add(class_lines_);
    // Procedures and event callbacks are methods of RobotMain, so they must stand between the
    // class part and run, before anything that is not indented.
    add(function_lines_);
    add(run_lines_);
    // Drops the newline after the last line; to_script adds one when it writes the file.
    if (!text.empty()) text.pop_back();
    codes = std::move(text);
    converted = true;
}

void BlocklyTool::Impl::emit_run_open() {
    run_lines_.push_back("    # Robot Main Run");
    run_lines_.push_back("    def run(self):");
    run_lines_.push_back("        try:");
    // Counts the statements placed in the try block, so that emit_run_close can tell whether it is
    // empty.
    run_statements_ = 0;
}

void BlocklyTool::Impl::emit_run_close(const ToScriptOptions& o) {
    const bool event_loop = any_listen() || any_event();
    const auto add_event_loop = [this] {
        run_lines_.push_back("            # Event Loop");
        run_lines_.push_back("            while self.is_alive:");
        run_lines_.push_back("                time.sleep(0.5)");
    };
    if (event_loop) {
        add_event_loop();
        ++run_statements_;
    }
    // Python refuses a try block without a statement. The event loop was counted above, so pass
    // appears only when neither blocks nor events filled it.
    if (run_statements_ == 0) run_lines_.push_back("            pass");
    run_lines_.push_back("        except Exception as e:");
    run_lines_.push_back("            self.pprint('MainException: {}'.format(e))");
    // A failure of the program leaves the events served all the same. Not
    // in the finally branch: an interrupt there would wait in the loop.
    if (event_loop) add_event_loop();
    // In a finally branch, so a checked call that leaves run early still
    // releases the callbacks registered at construction.
    run_lines_.push_back("        finally:");
    run_lines_.push_back("            self.alive = False");
    // Must follow the same options as _robot_init and the callback definitions in emit_class:
    // without error_exit the callback method does not exist, and naming it here would raise in the
    // script.
    if (o.error_exit)
        run_lines_.push_back(
            "            self._arm.release_error_warn_changed_callback(self._error_warn_changed_callback)");
    if (o.stop_exit)
        run_lines_.push_back("            self._arm.release_state_changed_callback(self._state_changed_callback)");
    run_lines_.push_back("            if hasattr(self._arm, 'release_count_changed_callback'):");
    run_lines_.push_back("                self._arm.release_count_changed_callback(self._count_changed_callback)");
}

// Writes the constructor, the thread code, _robot_init and the callbacks. It reads the flags and
// event tables that the walk filled, so calling it earlier would leave out code that the handlers'
// lines depend on.
void BlocklyTool::Impl::emit_class(const ToScriptOptions& o) {
    const bool td = listen_tgpio_digital_ || !events(TgpioDigital).empty();
    const bool ta = listen_tgpio_analog_ || !events(TgpioAnalog).empty();
    // One listen flag serves the whole controller state, so it turns on the digital and the analog
    // part together, whereas the tool IO has a flag for each.
    const bool cd = listen_cgpio_state_ || !events(CgpioDigital).empty();
    const bool ca = listen_cgpio_state_ || !events(CgpioAnalog).empty();
    const script::Features f{.tgpio_digital = td,
                             .tgpio_analog = ta,
                             .cgpio_state = cd || ca,
                             .cgpio_digital = cd,
                             .cgpio_analog = ca,
                             .tgpio_digital_events = !events(TgpioDigital).empty(),
                             .tgpio_analog_events = !events(TgpioAnalog).empty(),
                             .cgpio_digital_events = !events(CgpioDigital).empty(),
                             .cgpio_analog_events = !events(CgpioAnalog).empty(),
                             .any_event = any_event(),
                             .any_listen_or_event = any_listen() || any_event(),
                             .is_prime = need_is_prime(),
                             .cgpio_match = need_cgpio_match()};

    add_class_line(0, "class RobotMain(object):");
    add_class_line(1, "\"\"\"Robot Main Class\"\"\"");
    add_class_line(1, "def __init__(self, robot, **kwargs):");
    add_class_line(2, "self.alive = True");
    add_class_line(2, "self._arm = robot");
    add_class_line(2, "self._tcp_speed = 100");
    add_class_line(2, "self._tcp_acc = 2000");
    add_class_line(2, "self._angle_speed = 20");
    add_class_line(2, "self._angle_acc = 500");
    std::string vars;
    for (const auto& v : get_variables()) {
        if (!vars.empty()) vars += ", ";
        vars += py_str(v) + ": 0";
    }
    // The outer doubled braces are literal ones for the Python dict. Each variable starts at 0, so
    // reading it before its first assignment does not raise.
    add_class_line(2, fmt::format("self._variables = {{{}}}", vars));
    // The callbacks registered by this call use alive and _arm, so both have to be assigned before
    // it.
    add_class_line(2, "self._robot_init()");
    // Indexed by EventKind, and the names must equal those in BlocklyHandler::event, whose lines
    // in run append to these lists.
    static constexpr std::array<const char*, 4> lists{"_tgpio_digital_callbacks", "_tgpio_analog_callbacks",
                                                      "_cgpio_digital_callbacks", "_cgpio_analog_callbacks"};
    for (int k = 0; k < 4; ++k)
        if (!events(static_cast<EventKind>(k)).empty()) add_class_line(2, fmt::format("self.{} = []", lists[k]));
    // Read by the IO expressions and the pattern helper even when nothing
    // listens, so it always exists.
    add_class_line(2, "self._cgpio_state = None");
    // The queue is created before either thread starts, so no thread can run ahead of it.
    if (f.any_event) {
        add_class_line(2, "self._callback_in_thread = kwargs.get('callback_in_thread', True)");
        add_class_line(2, "self._callback_que = queue.Queue()");
    }
    if (f.any_listen_or_event) {
        add_class_line(2, "gpio_t = threading.Thread(target=self._listen_gpio_thread, daemon=True)");
        add_class_line(2, "gpio_t.start()");
    }
    if (f.any_event) {
        add_class_line(2, "callback_t = threading.Thread(target=self._event_callback_handle_thread, daemon=True)");
        add_class_line(2, "callback_t.start()");
    }
    class_lines_.emplace_back();
    append_lines(class_lines_, script::threads(f));

    add_class_line(1, "# Robot init");
    add_class_line(1, "def _robot_init(self):");
    if (o.init) {
        add_class_line(2, "self._arm.clean_warn()");
        add_class_line(2, "self._arm.clean_error()");
        add_class_line(2, "self._arm.motion_enable(True)");
        add_class_line(2, fmt::format("self._arm.set_mode({})", o.mode));
        add_class_line(2, fmt::format("self._arm.set_state({})", o.state));
    }
    // Zero, negative and nan all fail this test and write no pause; Python's sleep would raise on
    // a negative number.
    if (o.wait_seconds > 0) add_class_line(2, fmt::format("time.sleep({})", py_double(o.wait_seconds)));
    if (o.error_exit)
        add_class_line(2, "self._arm.register_error_warn_changed_callback(self._error_warn_changed_callback)");
    if (o.stop_exit) add_class_line(2, "self._arm.register_state_changed_callback(self._state_changed_callback)");
    // The generated script asks the robot object at run time whether it offers this callback, and
    // run makes the same test before the release.
    add_class_line(2, "if hasattr(self._arm, 'register_count_changed_callback'):");
    add_class_line(3, "self._arm.register_count_changed_callback(self._count_changed_callback)");
    class_lines_.emplace_back();
    if (o.error_exit) {
        add_class_line(1, "# Register error/warn changed callback");
        add_class_line(1, "def _error_warn_changed_callback(self, data):");
        add_class_line(2, "if data and data['error_code'] != 0:");
        add_class_line(3, "self.alive = False");
        add_class_line(3, "self.pprint('err={}, quit'.format(data['error_code']))");
        add_class_line(3, "self._arm.release_error_warn_changed_callback(self._error_warn_changed_callback)");
        class_lines_.emplace_back();
    }
    if (o.stop_exit) {
        add_class_line(1, "# Register state changed callback");
        add_class_line(1, "def _state_changed_callback(self, data):");
        add_class_line(2, "if data and data['state'] == 4:");
        add_class_line(3, "self.alive = False");
        add_class_line(3, "self.pprint('state=4, quit')");
        add_class_line(3, "self._arm.release_state_changed_callback(self._state_changed_callback)");
        class_lines_.emplace_back();
    }
    add_class_line(1, "# Register count changed callback");
    add_class_line(1, "def _count_changed_callback(self, data):");
    add_class_line(2, "if self.is_alive:");
    add_class_line(3, "self.pprint('counter val: {}'.format(data['count']))");
    class_lines_.emplace_back();
    append_lines(class_lines_, script::helpers(f));
}

// Writes the code that creates the arm and runs the program. With is_exec the lines stand at the
// top level without the __main__ test, so they also run when the text is executed under another
// module name.
void BlocklyTool::Impl::emit_start(const ToScriptOptions& o) {
    run_lines_.emplace_back();
    run_lines_.emplace_back();
    const std::string in = o.is_exec ? "" : "    ";
    if (!o.is_exec) run_lines_.push_back("if __name__ == '__main__':");
    run_lines_.push_back(in + "RobotMain.pprint('vekta Python SDK version: {}'.format(VEKTA_VERSION))");
    ArmSource source = o.arm;
    // A given address wins over the command line. For a source that is neither of the two below,
    // no arm line is written, and the surrounding code must already have defined arm.
    if (source == ArmSource::CommandLine && !o.arm_address.empty()) source = ArmSource::Address;
    if (source == ArmSource::CommandLine)
        run_lines_.push_back(in + "arm = VektaAPI(sys.argv[1], baud_checkset=False)");
    else if (source == ArmSource::Address)
        run_lines_.push_back(in + fmt::format("arm = VektaAPI({}, baud_checkset=False)", py_str(o.arm_address)));
    run_lines_.push_back(in + "robot_main = RobotMain(arm)");
    run_lines_.push_back(in + "robot_main.run()");
    run_lines_.emplace_back();
}

// --- public face ----------------------------------------------------------------------------

BlocklyTool::BlocklyTool(const std::string& path) : impl_(std::make_unique<Impl>(path)) {}
BlocklyTool::BlocklyTool(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BlocklyTool BlocklyTool::from_text(std::string_view xml) {
    return BlocklyTool(std::make_unique<Impl>(BlocklyNode::FromText{}, xml));
}
// Defaulted here, where Impl is a complete type, as unique_ptr needs for deleting it.
BlocklyTool::~BlocklyTool() = default;
BlocklyTool::BlocklyTool(BlocklyTool&&) noexcept = default;
BlocklyTool& BlocklyTool::operator=(BlocklyTool&&) noexcept = default;

// Only the first call converts; later calls reuse the text whatever their options say, but can
// write it to another path. The result tells whether the conversion succeeded, while a failed
// write throws and leaves the converted text in place.
bool BlocklyTool::to_script(const ToScriptOptions& options, const std::optional<std::string>& path) {
    if (!impl_->converted) impl_->convert(options);
    if (path) {
        std::ofstream out(*path, std::ios::binary | std::ios::trunc);
        out << impl_->codes << '\n';
        // Flushed before the test, so that an error while writing out the buffer is noticed too.
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + *path);
    }
    return impl_->success();
}

const std::string& BlocklyTool::codes() const { return impl_->codes; }
bool BlocklyTool::converted() const { return impl_->converted; }
const std::string& BlocklyTool::load_error() const { return impl_->load_error(); }
double BlocklyTool::loop_interval() const { return impl_->interval(); }

std::vector<BlockFailureInfo> BlocklyTool::failures() const {
    std::vector<BlockFailureInfo> out;
    for (const auto& f : impl_->failures()) out.push_back({f.type, f.id, f.reason, f.unsupported});
    return out;
}

std::vector<std::string> BlocklyTool::supported_blocks() {
    std::vector<std::string> out;
    for (const auto t : BlocklyHandler::supported_types()) out.emplace_back(t);
    return out;
}

}  // namespace vekta::blockly
