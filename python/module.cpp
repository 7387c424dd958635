// The Python module "vekta": the facade VektaAPI over the robot object Vekta,
// and the command channel it exposes as `core`.

#include "bindings.hpp"

namespace vekta::py_bind {

py::object latin1(const std::optional<std::string>& text) {
    if (!text) return py::none();
    PyObject* s = PyUnicode_DecodeLatin1(text->data(), static_cast<Py_ssize_t>(text->size()), nullptr);
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(s);
}

// The tool-end Modbus channel and the pass-through commands of `core`.
void bind_bus(py::module_& m, PyVekta& cls, PyVektaAPI& api);
void bind_ft_sensor(PyVekta& robot, PyVektaAPI& api);
void bind_linear_track(PyVekta& robot, PyVektaAPI& api);
// The standard, Glim and Slen6 grippers.
void bind_gripper(PyVekta& robot, PyVektaAPI& api);

}  // namespace vekta::py_bind

#ifdef VEKTA_EMBEDDED_MODULE
// The same module compiled into the block-program runner for C++ programs.
#include <pybind11/embed.h>
PYBIND11_EMBEDDED_MODULE(vekta, m) {
#else
// The extension inside the "vekta" package (python/vekta/__init__.py).
PYBIND11_MODULE(_vekta, m) {
#endif
    using namespace vekta::py_bind;
    m.doc() = "Client of the Vekta robot-arm controller";
    m.attr("__version__") = vekta::SDK_VERSION;
    // Connecting fails with one of the session's fixed messages.
    py::register_exception<vekta::ConnectError>(m, "ConnectError", PyExc_ConnectionError);
    bind_log(m);

    // The named options as the constructor resolves them (for checking the coercions).
    m.def("_resolved_options", [](const py::kwargs& kwargs) {
        const vekta::BaseOptions o = options_from_kwargs(kwargs);
        py::dict d;
        d["max_cmdnum"] = o.max_cmdnum;
        d["axis"] = o.axis;
        d["type"] = o.type;
        d["enable_report"] = o.enable_report;
        d["report_type"] = o.report_type;
        d["timed_comm_interval"] = o.timed_comm_interval;
        d["control_port"] = o.ports.control;
        d["report_rich_port"] = o.ports.report_rich;
        d["version_check_timeout"] = o.version_check_timeout;
        return d;
    });
    install_process_hooks(m);
    bind_core(m);
    PyVekta robot(m, "Vekta", "The robot object: every operation family over one session.",
                  py::custom_type_setup(&collect_subscriber_cycles));
    bind_session(robot);
    bind_servo(robot);
    bind_state(robot);
    bind_events(robot);
    bind_gcode(robot);
    PyVektaAPI api(m, "VektaAPI", "The facade: the robot object plus core, tcp_offset and the aliases.",
                   py::custom_type_setup(&collect_subscriber_cycles));
    bind_bus(m, robot, api);
    bind_facade(m, api);
    bind_motion(robot, api);
    bind_config(robot, api);
    bind_upkeep(m);
    bind_events_facade(api);
    bind_record(robot, api);
    bind_web(m, api);
    bind_blockly(m, robot);
    bind_gpio(robot, api);
    bind_ft_sensor(robot, api);
    bind_linear_track(robot, api);
    bind_robotiq(robot);
    bind_base_board(robot);
    bind_gripper(robot, api);
    // Last, once every family has added its operations.
    hide_robot_only_members(robot, api);
}
