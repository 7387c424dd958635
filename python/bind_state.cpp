// The session's state operations: pose and joint queries, payload,
// simulation robot, the dry-run type, and the state properties.

#include "bindings.hpp"

namespace vekta::py_bind {

namespace {

using Radian = std::optional<bool>;

// Turns a fixed-size array into a Python list, with N deduced from the argument: {0, 0, 30} gives
// [0.0, 0.0, 30.0]. The elements are copied, so changing the list in Python does not touch the C++
// record. The interpreter must be held.
template <std::size_t N>
py::list list_of(const std::array<double, N>& values) {
    return py::cast(std::vector<double>(values.begin(), values.end()));
}

// Builds one flat list whose positions are the interface: six ints at indexes 0 to 5, four floats
// at 6 to 9, then di_modes at 10 and do_modes at 11. Inserting a value anywhere but at the end
// shifts the later indexes for scripts that read them by number.
py::list cgpio_list(const CgpioStates& io) {
    py::list out;
    // The order written here is the order in the list; for example di_function_bits lands at index
    // 2 and do_config_bits at index 5.
    for (int v : {io.module_state, io.module_error, io.di_function_bits, io.di_config_bits, io.do_function_bits,
                  io.do_config_bits})
        out.append(v);
    // A separate loop, because the elements of one braced list must share a type. Running these as
    // double keeps the analog values Python floats even when they are whole, so 5 shows as 5.0.
    for (double v : {io.analog_input0, io.analog_input1, io.analog_output0, io.analog_output1}) out.append(v);
    // Appended as a single nested element, not spread into the outer list, so the length stays 12
    // however many modes there are.
    out.append(py::cast(io.di_modes));
    out.append(py::cast(io.do_modes));
    return out;
}

/// A property that reads the state record (no query): plain value.
template <class F>
auto record(F&& f) {
    // The wrapped callable is moved into the closure, since the binding outlives this call. Taking
    // the session as const makes the compiler reject a callable that needs a non-const method. The
    // interpreter stays held throughout, so this suits quick reads and not anything that waits for
    // the controller.
    return [f = std::forward<F>(f)](const Vekta& self) { return f(self); };
}

/// A property that may query the controller first: with the interpreter released.
template <class F>
auto queried(F&& f) {
    // Takes a mutable session, unlike record. The callable runs while the interpreter is released,
    // so it must return plain C++ values and touch no Python object; pybind11 converts the result
    // after nogil has returned.
    return [f = std::forward<F>(f)](Vekta& self) { return nogil([&] { return f(self); }); };
}

}  // namespace

// When adding a property, choose the wrapper by what the method does: queried if it may talk to
// the controller, record if it is a const read. The two can differ between neighbours: state goes
// through queried, while mode goes through record and so shows the value already held. Properties
// that assemble Python lists themselves use neither wrapper, because they need the interpreter
// held.
void bind_state(PyVekta& cls) {
    cls.def(
           "get_position",
           [](Vekta& self, Radian is_radian) {
               // is_radian has three states: None arrives as std::nullopt and is passed on, which
               // is distinct from an explicit False. Code and pose are unpacked first so that
               // get_result, which makes the Python value, runs outside nogil. The other pose and
               // joint queries follow the same steps.
               auto [code, pose] = nogil([&] { return self.get_position(is_radian); });
               return get_result(code, pose);
           },
           py::arg("is_radian") = py::none())
        .def(
            "get_position_aa",
            [](Vekta& self, Radian is_radian) {
                auto [code, pose] = nogil([&] { return self.get_position_aa(is_radian); });
                return get_result(code, pose);
            },
            py::arg("is_radian") = py::none())
        .def(
            "get_servo_angle",
            [](Vekta& self, std::optional<int> servo_id, Radian is_radian, bool is_real) {
                // servo_id and is_radian are both forwarded unresolved when they are None, so the
                // choice between one joint and the whole set, and the choice of unit, are left to
                // the method.
                auto [code, angles] = nogil([&] { return self.get_servo_angle(servo_id, is_radian, is_real); });
                return get_result(code, angles);
            },
            py::arg("servo_id") = py::none(), py::arg("is_radian") = py::none(), py::arg("is_real") = false)
        .def(
            "get_joint_states",
            [](Vekta& self, Radian is_radian, int num) {
                // num is forwarded without a range check here; a call that omits it passes 3.
                auto [code, groups] = nogil([&] { return self.get_joint_states(is_radian, num); });
                return get_result(code, groups);
            },
            py::arg("is_radian") = py::none(), py::arg("num") = 3)
        .def(
            "get_pose_offset",
            [](Vekta& self, const std::vector<double>& pose1, const std::vector<double>& pose2, int orient_type_in,
               int orient_type_out, Radian is_radian) {
                // pybind11 has already converted both poses to vectors of double, so no Python
                // object is read while the interpreter is released. An argument that cannot be
                // converted raises TypeError before this body runs.
                auto [code, offset] = nogil(
                    [&] { return self.get_pose_offset(pose1, pose2, orient_type_in, orient_type_out, is_radian); });
                return get_result(code, offset);
            },
            py::arg("pose1"), py::arg("pose2"), py::arg("orient_type_in") = 0, py::arg("orient_type_out") = 0,
            py::arg("is_radian") = py::none())
        .def("set_tcp_load", unlocked(method(&Vekta::set_tcp_load)), py::arg("weight"), py::arg("center_of_gravity"))
        .def("set_simulation_robot", unlocked(method(&Vekta::set_simulation_robot)), py::arg("on_off"))
        .def("set_only_check_type", method(&Vekta::set_only_check_type), py::arg("only_check_type") = 0)
        // --- properties: the pose and angles in the session's unit ---
        .def_property_readonly("position", queried([](Vekta& s) { return s.position(); }))
        .def_property_readonly("position_aa", queried([](Vekta& s) { return s.position_aa(); }))
        .def_property_readonly("angles", queried([](Vekta& s) { return s.angles(); }))
        .def_property_readonly("last_used_position", record([](const Vekta& s) { return s.last_used_position(); }))
        .def_property_readonly("last_used_angles", record([](const Vekta& s) { return s.last_used_angles(); }))
        .def_property_readonly("last_used_tcp_speed", record([](const Vekta& s) { return s.last_used_tcp_speed(); }))
        .def_property_readonly("last_used_tcp_acc", record([](const Vekta& s) { return s.last_used_tcp_acc(); }))
        .def_property_readonly("last_used_joint_speed",
                               record([](const Vekta& s) { return s.last_used_joint_speed(); }))
        .def_property_readonly("last_used_joint_acc", record([](const Vekta& s) { return s.last_used_joint_acc(); }))
        .def_property_readonly("joint_jerk", record([](const Vekta& s) { return s.joint_jerk(); }))
        .def_property_readonly("joint_speed_limit", record([](const Vekta& s) { return s.joint_speed_limit(); }))
        .def_property_readonly("joint_acc_limit", record([](const Vekta& s) { return s.joint_acc_limit(); }))
        .def_property_readonly("tcp_jerk", record([](const Vekta& s) { return s.tcp_jerk(); }))
        .def_property_readonly("tcp_speed_limit", record([](const Vekta& s) { return s.tcp_speed_limit(); }))
        .def_property_readonly("tcp_acc_limit", record([](const Vekta& s) { return s.tcp_acc_limit(); }))
        .def_property_readonly("position_offset", record([](const Vekta& s) { return s.position_offset(); }))
        .def_property_readonly("world_offset", record([](const Vekta& s) { return s.world_offset(); }))
        .def_property_readonly("state", queried([](Vekta& s) { return s.state(); }))
        .def_property_readonly("mode", record([](const Vekta& s) { return s.mode(); }))
        .def_property_readonly("joints_torque", record([](const Vekta& s) { return s.joints_torque(); }))
        .def_property_readonly("tcp_load",
                               [](const Vekta& s) {
                                   // Gives a two-element list with the centre nested: a mass of
                                   // 0.5 and a centre of {0, 0, 30} become [0.5, [0.0, 0.0,
                                   // 30.0]]. Works on its own copy of the load and needs the
                                   // interpreter held while the lists are built.
                                   const TcpLoad load = s.tcp_load();
                                   py::list out;
                                   out.append(load.mass);
                                   out.append(list_of(load.center));
                                   return out;
                               })
        .def_property_readonly("collision_sensitivity",
                               record([](const Vekta& s) { return s.collision_sensitivity(); }))
        .def_property_readonly("teach_sensitivity", record([](const Vekta& s) { return s.teach_sensitivity(); }))
        .def_property_readonly("motor_brake_states", record([](const Vekta& s) { return s.motor_brake_states(); }))
        .def_property_readonly("motor_enable_states", record([](const Vekta& s) { return s.motor_enable_states(); }))
        .def_property_readonly("temperatures", record([](const Vekta& s) { return s.temperatures(); }))
        .def_property_readonly("gravity_direction", record([](const Vekta& s) { return s.gravity_direction(); }))
        .def_property_readonly("count", record([](const Vekta& s) { return s.count(); }))
        .def_property_readonly("servo_codes", record([](const Vekta& s) { return s.servo_codes(); }))
        .def_property_readonly("voltages", record([](const Vekta& s) { return s.voltages(); }))
        .def_property_readonly("currents", record([](const Vekta& s) { return s.currents(); }))
        .def_property_readonly("cgpio_states", [](const Vekta& s) { return cgpio_list(s.cgpio_states()); })
        .def_property_readonly("ft_ext_force", record([](const Vekta& s) { return s.ft_ext_force(); }))
        .def_property_readonly("ft_raw_force", record([](const Vekta& s) { return s.ft_raw_force(); }))
        .def_property_readonly("realtime_tcp_speed", record([](const Vekta& s) { return s.realtime_tcp_speed(); }))
        .def_property_readonly("realtime_joint_speeds",
                               record([](const Vekta& s) { return s.realtime_joint_speeds(); }))
        .def_property_readonly("is_simulation_robot", record([](const Vekta& s) { return s.is_simulation_robot(); }))
        .def_property_readonly("has_error", queried([](Vekta& s) { return s.has_error(); }))
        .def_property_readonly("has_warn", queried([](Vekta& s) { return s.has_warn(); }))
        .def_property_readonly("has_err_warn", queried([](Vekta& s) { return s.has_err_warn(); }))
        .def_property_readonly("is_stop", queried([](Vekta& s) { return s.is_stop(); }))
        .def_property_readonly("gpio_reset_config", record([](const Vekta& s) { return s.gpio_reset_config(); }))
        .def_property_readonly("self_collision_params",
                               [](const Vekta& s) {
                                   // Gives three elements, the last one a nested list: enabled,
                                   // tool_type, then the parameters. Scripts read these by
                                   // position, so the order of the appends matters.
                                   const SelfCollisionParams p = s.self_collision_params();
                                   py::list out;
                                   out.append(p.enabled);
                                   out.append(p.tool_type);
                                   // The whole fixed-size array is listed, so the inner list has
                                   // the same length for every tool type.
                                   out.append(list_of(p.tool_params));
                                   return out;
                               })
        .def_property_readonly("only_check_result", record([](const Vekta& s) { return s.only_check_result(); }));
}

}  // namespace vekta::py_bind
