// Running a converted block program in-process: the path look-up, the
// conversion, the runs in fresh namespaces, the callback lists put back, and
// the interpreter started for C++ callers.

#include "runner_py.hpp"

#include "bindings.hpp"

#include "vekta/blockly/runner.hpp"
#include "vekta/facade/vekta_api.hpp"
#include "vekta/robot/api_state.hpp"
#include "vekta/utils/log.hpp"

#include <pybind11/embed.h>

#include <fmt/format.h>

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#ifdef VEKTA_EMBEDDED_MODULE
// The "vekta" module compiled into this library for C++ callers. Referenced
// here so the linker keeps it together with the runner.
extern pybind11::detail::embedded_module pybind11_module_vekta;
namespace {
[[maybe_unused]] void* volatile g_keep_embedded_module = &pybind11_module_vekta;
}
#endif

namespace vekta::blockly {

namespace py = pybind11;
namespace fs = std::filesystem;

namespace {

class FileNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

fs::path home_folder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = ::getpwuid(::getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    return home ? fs::path(home) : fs::path();
}

fs::path find_program(const std::string& path, int axis) {
    fs::path p(path);
    if (!fs::exists(p))
        p = home_folder() / ".TESSARO" / "projects" / "test" / fmt::format("vekta{}", axis) / "app" / "myapp" / path;
    if (fs::is_directory(p)) p /= "app.xml";
    if (!fs::exists(p)) throw FileNotFound(fmt::format("No such file or directory: '{}'", p.string()));
    return p;
}

// The four lists a script registers into and releases from.
constexpr std::array<std::string_view, 4> kSavedLists{
    Events::REPORT_CONNECT_CHANGED_ID, Events::REPORT_STATE_CHANGED_ID, Events::REPORT_ERROR_WARN_CHANGED_ID,
    Events::REPORT_COUNT_CHANGED_ID};

class SavedCallbacks {
public:
    explicit SavedCallbacks(Events& events) : events_(events) {
        for (std::size_t i = 0; i < kSavedLists.size(); ++i) saved_[i] = events_.callback_entries(kSavedLists[i]);
    }
    ~SavedCallbacks() {
        // Whatever the script registered or released goes; the caller's own
        // subscribers come back in their order.
        for (std::size_t i = 0; i < kSavedLists.size(); ++i) {
            events_.release_callback(kSavedLists[i]);
            for (auto& e : saved_[i]) events_.register_callback(kSavedLists[i], std::move(e));
        }
    }
    SavedCallbacks(const SavedCallbacks&) = delete;
    SavedCallbacks& operator=(const SavedCallbacks&) = delete;

private:
    Events& events_;
    std::array<std::vector<EventEntry>, 4> saved_;
};

/// Ends the threads a run started: the script's `alive` goes false, which
/// ends its listener and callback loops; then each new thread is joined
/// within a common deadline.
void end_script_threads(const py::dict& globals, const py::set& before) {
    if (globals.contains("robot_main")) {
        try {
            globals["robot_main"].attr("alive") = false;
        } catch (py::error_already_set&) {
            PyErr_Clear();
        }
    }
    const py::module_ threading = py::module_::import("threading");
    const py::object current = threading.attr("current_thread")();
    // Threads of the library that once called into Python show up as dummy
    // entries; they belong to the session and cannot be joined.
    const py::object dummy = threading.attr("_DummyThread");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (const py::handle t : threading.attr("enumerate")()) {
        if (before.contains(t) || t.is(current) || py::isinstance(t, dummy)) continue;
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        t.attr("join")(std::max(left, 0.0));
        if (py::bool_(t.attr("is_alive")()))
            VLOG_WARNING("a thread of the block program did not end: {}", py::str(t.attr("name")).cast<std::string>());
    }
}

}  // namespace

int run_blockly_app_py(Vekta& robot, const std::string& path, int times, py::object highlight_callback,
                       py::object blockly_print, ToScriptOptions script) {
    if (!robot.connected()) {
        VLOG_ERROR("Vekta is not connected");
        return APIState::NOT_CONNECTED;
    }
    int code = APIState::NORMAL;
    try {
        const fs::path file = find_program(path, robot.axis());
        script.arm = ArmSource::Supplied;
        script.is_exec = true;
        script.highlight_callback = !highlight_callback.is_none();
        // Converting needs no interpreter.
        const std::optional<std::string> codes = py_bind::nogil([&]() -> std::optional<std::string> {
            BlocklyTool tool(file.string());
            if (!tool.to_script(script)) return std::nullopt;
            return tool.codes();
        });
        if (!codes) {
            VLOG_ERROR("The conversion is incomplete and some blocks are not yet supported.");
            return APIState::CONVERT_FAILED;
        }
        // The facade that owns the robot object: the same session the caller uses.
        auto* facade = dynamic_cast<VektaAPI*>(&robot);
        py::module_::import("vekta");  // registers the classes in a fresh interpreter
        const py::object arm = facade ? py::cast(facade, py::return_value_policy::reference)
                                      : py::cast(&robot, py::return_value_policy::reference);
        const py::module_ builtins = py::module_::import("builtins");
        const py::object compiled =
            builtins.attr("compile")(*codes, fmt::format("<blockly {}>", file.string()), "exec");
        SavedCallbacks saved(robot);
        for (int i = 0; i < times; ++i) {
            py::dict globals;
            globals["__builtins__"] = builtins;
            globals["__name__"] = "__blockly__";
            globals["arm"] = arm;
            globals["highlight_callback"] = highlight_callback;
            globals["print"] = blockly_print;
            const py::set before(py::module_::import("threading").attr("enumerate")());
            bool failed = false;
            try {
                builtins.attr("exec")(compiled, globals);
            } catch (py::error_already_set& e) {
                if (e.matches(PyExc_KeyboardInterrupt)) {
                    // Ctrl-C ends the caller's program too, not only the block program.
                    end_script_threads(globals, before);
                    throw;
                }
                failed = true;
                const std::string text = py::str(e.value()).cast<std::string>();
                e.restore();
                PyErr_Clear();
                code = APIState::RUN_BLOCKLY_EXCEPTION;
                try {
                    blockly_print(fmt::format("run blockly app error: {}", text));
                } catch (py::error_already_set&) {
                    PyErr_Clear();
                }
            }
            end_script_threads(globals, before);
            if (failed) break;
        }
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_KeyboardInterrupt)) throw;
        VLOG_ERROR("run blockly app failed: {}", e.what());
        PyErr_Clear();
        code = APIState::API_EXCEPTION;
    } catch (const std::exception& e) {
        VLOG_ERROR("run blockly app failed: {}", e.what());
        code = APIState::API_EXCEPTION;
    }
    if (code == 0)
        VLOG_INFO("API -> run_blockly_app -> code={}", code);
    else
        VLOG_ERROR("API -> run_blockly_app -> code={}", code);
    return code;
}

namespace {

void ensure_interpreter() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (Py_IsInitialized()) return;
        // Started for this process and kept: modules do not survive a restart
        // of the interpreter. The lock is released at once so the session's
        // callback threads can take it.
        py::initialize_interpreter(false);
        PyEval_SaveThread();
    });
}

}  // namespace

int run_blockly_app(Vekta& robot, const std::string& path, const RunOptions& options) {
    ensure_interpreter();
    py::gil_scoped_acquire gil;
    py::object highlight = py::none();
    if (options.highlight_callback) {
        auto cb = options.highlight_callback;
        highlight = py::cpp_function([cb](const std::string& id) {
            py::gil_scoped_release unlocked;
            cb(id);
        });
    }
    py::object print = py::module_::import("builtins").attr("print");
    if (options.blockly_print) {
        auto cb = options.blockly_print;
        print = py::cpp_function([cb](const py::args& args, const py::kwargs&) {
            const std::string text = args.size() > 0 ? py::str(args[0]).cast<std::string>() : std::string();
            const std::string color = args.size() > 1 ? py::str(args[1]).cast<std::string>() : std::string();
            py::gil_scoped_release unlocked;
            cb(text, color);
        });
    }
    try {
        return run_blockly_app_py(robot, path, options.times, highlight, print, options.script);
    } catch (py::error_already_set& e) {
        // A C++ caller gets codes only: an interrupt the script raised is its failure.
        VLOG_ERROR("API -> run_blockly_app -> code={} ({})", APIState::RUN_BLOCKLY_EXCEPTION, e.what());
        return APIState::RUN_BLOCKLY_EXCEPTION;
    }
}

}  // namespace vekta::blockly
