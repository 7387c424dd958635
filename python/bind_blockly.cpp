// Block programs: the converter BlocklyTool, and run_blockly_app on the robot
// object (so also on the facade), which runs a program in this interpreter
// against the caller's own facade.

#include "bindings.hpp"
#include "option_fields.hpp"

#include "runner/runner_py.hpp"
#include "vekta/blockly/blockly_tool.hpp"

namespace vekta::py_bind {

namespace {

using blockly::ArmSource;
using blockly::ToScriptOptions;

// The parameters' defaults are the struct's own.
const ToScriptOptions kDefaults{};

// Shared by to_script and run_blockly_app, so both read their common arguments the same way. The
// result starts from the struct's own defaults; arm and arm_address are not touched here, and
// to_script fills them in afterwards. It inspects Python objects, so it must run with the GIL
// held.
ToScriptOptions script_options(bool init, double wait_seconds, int mode, int state, bool error_exit, bool stop_exit,
                               const py::object& highlight_callback, const py::object& loop_max_frequency,
                               bool is_exec) {
    ToScriptOptions o;
    o.init = init;
    o.wait_seconds = wait_seconds;
    o.mode = mode;
    o.state = state;
    o.error_exit = error_exit;
    o.stop_exit = stop_exit;
    // Only the presence of a callback is recorded. The callable itself is not stored in the
    // options; run_blockly_app passes it on separately.
    o.highlight_callback = !highlight_callback.is_none();
    // None keeps the struct's default limit. A value that does not convert to a double raises
    // here, before any conversion of the program starts.
    if (!loop_max_frequency.is_none()) o.loop_max_frequency = loop_max_frequency.cast<double>();
    o.is_exec = is_exec;
    return o;
}

}  // namespace

// Registers BlocklyTool on the module and run_blockly_app on the robot class. Both take their
// parameter defaults from kDefaults, so changing a default in ToScriptOptions changes the Python
// signatures too.
void bind_blockly(py::module_& m, PyVekta& robot) {
    Documented<blockly::BlocklyTool>(m, "BlocklyTool", "Converts a block program file into a Python script.")
        .def(py::init<const std::string&>(), py::arg("path"))
        .def(
            "to_script",
            [](blockly::BlocklyTool& self, const py::object& path, const py::object& arm, bool init,
               double wait_seconds, int mode, int state, bool error_exit, bool stop_exit,
               const py::object& highlight_callback, const py::object& loop_max_frequency, bool is_exec) {
                ToScriptOptions o = script_options(init, wait_seconds, mode, state, error_exit, stop_exit,
                                                   highlight_callback, loop_max_frequency, is_exec);
                // The type of `arm` picks the source: None selects CommandLine, a string selects
                // Address and is kept as the address, and an object of another type selects
                // Supplied. In the last case the object itself is not stored, only the fact that
                // there is one.
                if (arm.is_none()) {
                    o.arm = ArmSource::CommandLine;
                } else if (py::isinstance<py::str>(arm)) {
                    o.arm = ArmSource::Address;
                    o.arm_address = arm.cast<std::string>();
                } else {
                    o.arm = ArmSource::Supplied;
                }
                std::optional<std::string> out;
                // Goes through Python's str(), so a pathlib.Path works as well as a plain string.
                // None leaves `out` without a value, which differs from an empty path.
                if (!path.is_none()) out = py::str(path).cast<std::string>();
                // Everything that came from Python has been copied into `o` and `out` by now, so
                // the work inside nogil touches no Python object.
                return nogil([&] { return self.to_script(o, out); });
            },
            py::arg("path") = py::none(), py::arg("arm") = py::none(), py::arg("init") = kDefaults.init,
            py::arg("wait_seconds") = options::python_default(kDefaults.wait_seconds), py::arg("mode") = kDefaults.mode,
            py::arg("state") = kDefaults.state, py::arg("error_exit") = kDefaults.error_exit,
            py::arg("stop_exit") = kDefaults.stop_exit, py::kw_only(), py::arg("highlight_callback") = py::none(),
            py::arg("loop_max_frequency") = py::none(), py::arg("is_exec") = kDefaults.is_exec)
        .def_property_readonly("codes", &blockly::BlocklyTool::codes)
        .def_property_readonly("converted", &blockly::BlocklyTool::converted)
        .def_property_readonly("failures", [](const blockly::BlocklyTool& self) {
            // A new list on each read, one (type, id, reason, unsupported) tuple per failure;
            // changing it in Python does not affect the tool.
            py::list out;
            for (const auto& f : self.failures()) out.append(py::make_tuple(f.type, f.id, f.reason, f.unsupported));
            return out;
        });

    robot.def(
        "run_blockly_app",
        [](Vekta& self, const std::string& path, int times, const py::object& highlight_callback,
           const py::object& blockly_print, bool init, double wait_seconds, int mode, int state, bool error_exit,
           bool stop_exit, const py::object& loop_max_frequency) {
            // The default print is looked up at each call rather than at import, so a replaced
            // builtins.print is picked up.
            const py::object print =
                blockly_print.is_none() ? py::module_::import("builtins").attr("print") : blockly_print;
            // Not wrapped in nogil, unlike to_script: the arguments include Python callables, so
            // the call is entered with the GIL held. The callback goes in twice, as the object to
            // call and, through script_options, as the flag that one exists. The closing false is
            // is_exec, which Python callers of this method cannot set.
            return blockly::run_blockly_app_py(self, path, times, highlight_callback, print,
                                               script_options(init, wait_seconds, mode, state, error_exit, stop_exit,
                                                              highlight_callback, loop_max_frequency, false));
        },
        "Finds the block program `path` (a file; else under the home folder's default projects folder;\n"
        "a folder means its app.xml), converts it and runs it `times` times in this interpreter with\n"
        "`arm` bound to this robot. The session's callback lists are restored afterwards.\n\n"
        "Args:\n"
        "    highlight_callback: called with each highlighted block's id before the block runs.\n"
        "    blockly_print: the program's print function (default: print).\n"
        "    init, wait_seconds, mode, state, error_exit, stop_exit, loop_max_frequency: as for\n"
        "        BlocklyTool.to_script.\n\n"
        "Returns:\n"
        "    0 normal, -1 not connected, -3 the program was not found or another failure (logged),\n"
        "    -11 the conversion failed (nothing ran), -12 the program raised.\n\n"
        "A KeyboardInterrupt (Ctrl-C) during the run is raised to the caller once the program's\n"
        "threads have ended.",
        py::arg("path"), py::kw_only(), py::arg("times") = 1, py::arg("highlight_callback") = py::none(),
        py::arg("blockly_print") = py::none(), py::arg("init") = kDefaults.init,
        py::arg("wait_seconds") = options::python_default(kDefaults.wait_seconds), py::arg("mode") = kDefaults.mode,
        py::arg("state") = kDefaults.state, py::arg("error_exit") = kDefaults.error_exit,
        py::arg("stop_exit") = kDefaults.stop_exit, py::arg("loop_max_frequency") = py::none());
}

}  // namespace vekta::py_bind
