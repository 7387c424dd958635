// The command channel (the facade's `core`): the commands the session and the
// servo register operations use, each returning its reply list [code, values...].

#include "bindings.hpp"

#include "vekta/protocol/vobus_cmd.hpp"

namespace vekta::py_bind {

namespace {

template <class T>
py::list reply_list(const ReplyList<T>& r) {
    py::list out;
    out.append(r.code);
    for (const auto& v : r.values) out.append(v);
    return out;
}

// A channel command returning a reply list, called without the interpreter lock.
template <class... Args>
auto command(ReplyList<std::int32_t> (VobusCmd::*fn)(Args...)) {
    return [fn](VobusCmd& c, Args... args) { return reply_list(nogil([&] { return (c.*fn)(args...); })); };
}
template <class T>
auto query(ReplyList<T> (VobusCmd::*fn)()) {
    return [fn](VobusCmd& c) { return reply_list(nogil([&] { return (c.*fn)(); })); };
}

}  // namespace

void bind_core(py::module_& m) {
    py::class_<VobusCmd, std::shared_ptr<VobusCmd>>(m, "VobusCmd", "The command channel of a connection.")
        .def("get_version", query(&VobusCmd::get_version))
        .def("get_robot_sn", query(&VobusCmd::get_robot_sn))
        .def("get_state", query(&VobusCmd::get_state))
        .def("get_cmdnum", query(&VobusCmd::get_cmdnum))
        .def("get_err_code", query(&VobusCmd::get_err_code))
        .def("clean_err", &VobusCmd::clean_err, py::call_guard<py::gil_scoped_release>())
        .def("clean_war", &VobusCmd::clean_war, py::call_guard<py::gil_scoped_release>())
        .def("servo_addr_r16", command(&VobusCmd::servo_addr_r16), py::arg("axis"), py::arg("addr"))
        .def("servo_addr_r32", command(&VobusCmd::servo_addr_r32), py::arg("axis"), py::arg("addr"))
        .def("servo_addr_w16", command(&VobusCmd::servo_addr_w16), py::arg("axis"), py::arg("addr"), py::arg("value"))
        .def("servo_addr_w32", command(&VobusCmd::servo_addr_w32), py::arg("axis"), py::arg("addr"), py::arg("value"))
        .def("servo_error_addr_r32", command(&VobusCmd::servo_error_addr_r32), py::arg("axis"), py::arg("addr"))
        .def("servo_set_zero", &VobusCmd::servo_set_zero, py::arg("axis"), py::call_guard<py::gil_scoped_release>())
        .def("servo_get_dbmsg", query(&VobusCmd::servo_get_dbmsg))
        .def_property_readonly("state_is_ready", &VobusCmd::state_is_ready)
        .def_property_readonly("has_err_warn", &VobusCmd::has_err_warn);
}

}  // namespace vekta::py_bind
