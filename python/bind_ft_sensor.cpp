// The force-torque sensor and force/impedance control.

#include "bindings.hpp"

namespace vekta::py_bind {

namespace {

using Vec = std::vector<double>;
using Flags = std::vector<int>;

// Copies a fixed-size array into a new Python list. The length comes from the array type, so the
// list has exactly N items, and later changes to it in Python don't reach the struct it was read
// from.
template <class T, std::size_t N>
py::list as_list(const std::array<T, N>& a) {
    py::list out;
    for (const auto& v : a) out.append(v);
    return out;
}

/// The 22 entries of the sensor configuration, in the controller's order.
py::list config_list(const FtSensorConfig& c) {
    // Callers can tell the entries apart only by position, so the order of these appends is the
    // contract. Each array goes in as one nested list, not spread out: centre_of_mass is index 7,
    // impedance_coord is 9, force_coord is 14 and xe_limits is 21. An entry inserted anywhere but
    // at the end shifts all those after it.
    py::list out;
    out.append(c.app_status);
    out.append(c.started);
    out.append(c.type);
    out.append(c.id);
    out.append(c.frequency);
    out.append(c.mass);
    out.append(c.direction_bias);
    out.append(as_list(c.centre_of_mass));
    out.append(as_list(c.zero_offsets));
    out.append(c.impedance_coord);
    out.append(as_list(c.impedance_axes));
    out.append(as_list(c.m));
    out.append(as_list(c.k));
    out.append(as_list(c.b));
    out.append(c.force_coord);
    out.append(as_list(c.force_axes));
    out.append(as_list(c.f_ref));
    out.append(as_list(c.limits));
    out.append(as_list(c.kp));
    out.append(as_list(c.ki));
    out.append(as_list(c.kd));
    out.append(as_list(c.xe_limits));
    return out;
}

// Reads the configuration inside nogil and builds the Python list only after that call has
// returned, because no Python object may be created without the interpreter lock.
py::tuple config_result(Vekta& self) {
    auto [code, config] = nogil([&] { return self.get_ft_sensor_config(); });
    // Only NOT_CONNECTED takes the get_result form, with 0 as a placeholder value. Under other
    // codes, nonzero ones included, the caller still gets a (code, list) pair, so the code has to
    // be checked before the list is used.
    if (code == APIState::NOT_CONNECTED) return get_result(code, 0);
    return py::make_tuple(code, config_list(config));
}

}  // namespace

// Commands are wrapped in unlocked and return the method's result as it is, while reads run in
// nogil and pass through get_result or config_result. The argument names and defaults given here
// are the Python signature, so renaming one breaks keyword callers.
void bind_ft_sensor(PyVekta& robot, PyVektaAPI& api) {
    robot
        .def("set_impedance",
             unlocked([](Vekta& self, int coord, const Flags& c_axis, const Vec& M, const Vec& K, const Vec& B,
                         bool params_limit) {
                 // The three vectors and the axis flags are passed on at whatever length Python
                 // supplied; nothing is checked at this level. The order M, K, B must match the
                 // C++ call, since all three have the same type and a swap would still compile.
                 return self.set_impedance(coord, c_axis, M, K, B, {.params_limit = params_limit});
             }),
             py::arg("coord"), py::arg("c_axis"), py::arg("M"), py::arg("K"), py::arg("B"),
             py::arg("params_limit") = true)
        .def("set_impedance_mbk",
             unlocked([](Vekta& self, const Vec& M, const Vec& K, const Vec& B, bool params_limit) {
                 // Takes the same M, K, B order as set_impedance, but without the coordinate and
                 // axis arguments, which set_impedance_config takes on its own.
                 return self.set_impedance_mbk(M, K, B, {.params_limit = params_limit});
             }),
             py::arg("M"), py::arg("K"), py::arg("B"), py::arg("params_limit") = true)
        .def("set_impedance_config", unlocked(method(&Vekta::set_impedance_config)), py::arg("coord"),
             py::arg("c_axis"))
        .def("config_force_control",
             unlocked([](Vekta& self, int coord, const Flags& c_axis, const Vec& f_ref, const Vec& limits,
                         bool params_limit) {
                 return self.config_force_control(coord, c_axis, f_ref, limits, {.params_limit = params_limit});
             }),
             py::arg("coord"), py::arg("c_axis"), py::arg("f_ref"), py::arg("limits"), py::arg("params_limit") = true)
        .def("set_force_control_pid",
             unlocked(
                 [](Vekta& self, const Vec& kp, const Vec& ki, const Vec& kd, const Vec& xe_limit, bool params_limit) {
                     // All four vectors share one type, so only their order separates kp, ki, kd
                     // and xe_limit.
                     return self.set_force_control_pid(kp, ki, kd, xe_limit, {.params_limit = params_limit});
                 }),
             py::arg("kp"), py::arg("ki"), py::arg("kd"), py::arg("xe_limit"), py::arg("params_limit") = true)
        .def("ft_sensor_set_zero", unlocked(method(&Vekta::ft_sensor_set_zero)))
        .def("ft_sensor_iden_load",
             [](Vekta& self) { return get_result(nogil([&] { return self.ft_sensor_iden_load(); })); })
        .def("ft_sensor_cali_load",
             unlocked([](Vekta& self, const Vec& iden_result_list, bool association_setting_tcp_load, double m,
                         double x, double y, double z) {
                 // The four load values are keyword-only in Python and are gathered into the
                 // options struct here. Each one left out keeps its own default: a call with only
                 // m=0.5 passes m 0.5, x -17, y 9 and z 11.8.
                 return self.ft_sensor_cali_load(iden_result_list, association_setting_tcp_load,
                                                 {.m = m, .x = x, .y = y, .z = z});
             }),
             py::arg("iden_result_list"), py::arg("association_setting_tcp_load") = false, py::kw_only(),
             py::arg("m") = 0.325, py::arg("x") = -17, py::arg("y") = 9, py::arg("z") = 11.8)
        .def("ft_sensor_enable", unlocked(method(&Vekta::ft_sensor_enable)), py::arg("on_off"))
        .def(
            "ft_sensor_app_set",
            [](Vekta& self, int app_code) -> py::object {
                // The result shape depends on the code, which is why the lambda returns a plain
                // object: an int in the ordinary case, or whatever get_result builds when there is
                // no connection.
                const int code = nogil([&] { return self.ft_sensor_app_set(app_code); });
                if (code == APIState::NOT_CONNECTED) return get_result(code, 0);  // the read form of the guard
                return py::int_(code);
            },
            py::arg("app_code"))
        .def("ft_sensor_app_get",
             [](Vekta& self) { return get_result(nogil([&] { return self.ft_sensor_app_get(); })); })
        .def("get_ft_sensor_data",
             [](Vekta& self) { return get_result(nogil([&] { return self.get_ft_sensor_data(); })); })
        .def("get_ft_sensor_config", &config_result)
        .def("get_ft_sensor_error",
             [](Vekta& self) { return get_result(nogil([&] { return self.get_ft_sensor_error(); })); })
        .def("set_ft_sensor_sn", unlocked(method(&Vekta::set_ft_sensor_sn)), py::arg("sn"))
        .def("get_ft_sensor_sn", [](Vekta& self) { return get_result(nogil([&] { return self.get_ft_sensor_sn(); })); })
        .def("get_ft_sensor_version",
             [](Vekta& self) { return get_result(nogil([&] { return self.get_ft_sensor_version(); })); });
    (void)api;  // the facade's alias get_ft_senfor_config resolves through the alias table
}

}  // namespace vekta::py_bind
