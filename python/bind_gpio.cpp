// Tool and controller IO.

#include "bindings.hpp"

namespace vekta::py_bind {

namespace {

using Num = std::optional<int>;
using Delay = std::optional<double>;

/// The module state as a list: state, error code, the four digital bit
/// masks, the four analog values (volts), the input and output function lists.
py::list cgpio_state_list(const CgpioState& s) {
    // The digital and analog values are spread into the outer list, while the two function lists
    // go in whole as nested lists. With four of each, digital takes indexes 2 to 5, analog 6 to 9,
    // the input functions 10 and the output functions 11.
    py::list out;
    out.append(s.state);
    out.append(s.error_code);
    for (int d : s.digital) out.append(d);
    for (double a : s.analog) out.append(a);
    out.append(py::cast(s.input_functions));
    out.append(py::cast(s.output_functions));
    return out;
}

// Splits a (code, value) pair for get_result, whichever value type the read returns. It accepts
// only an rvalue, so the value can be moved out; the getters pass it the temporary that nogil
// returns.
template <class V>
py::tuple io_result(std::pair<int, V>&& r) {
    return get_result(r.first, std::move(r.second));
}

// Registers the robot's own versions, whose delay defaults to 0. An omitted delay_sec therefore
// arrives as a present optional holding 0.0, and only an explicit None gives an empty one. The
// facade's versions in bind_gpio default to None instead, so the two sets can't share one
// definition.
void def_digital_setters(PyVekta& robot) {
    robot
        .def("set_tgpio_digital", unlocked([](Vekta& self, int ionum, int value, Delay delay_sec) {
                 return self.set_tgpio_digital(ionum, value, delay_sec);
             }),
             py::arg("ionum"), py::arg("value"), py::arg("delay_sec") = 0)
        .def("set_cgpio_digital", unlocked([](Vekta& self, int ionum, int value, Delay delay_sec) {
                 return self.set_cgpio_digital(ionum, value, delay_sec);
             }),
             py::arg("ionum"), py::arg("value"), py::arg("delay_sec") = 0);
}

}  // namespace

// Registers the robot's IO methods first, then the facade's own versions where defaults or names
// differ. A name defined on the facade class takes precedence there over the robot's, and
// hide_robot_only_members leaves it in place because it is in the facade's own dictionary. The
// robot's version stays reachable through `api.arm`, which looks names up on the robot class.
void bind_gpio(PyVekta& robot, PyVektaAPI& api) {
    robot
        .def("get_tgpio_version",
             [](Vekta& self) { return io_result(nogil([&] { return self.get_tgpio_version(); })); })
        .def(
            "get_tgpio_digital",
            [](Vekta& self, Num ionum) { return io_result(nogil([&] { return self.get_tgpio_digital(ionum); })); },
            py::arg("ionum") = py::none())
        .def(
            "get_tgpio_analog",
            [](Vekta& self, Num ionum) { return io_result(nogil([&] { return self.get_tgpio_analog(ionum); })); },
            py::arg("ionum") = py::none())
        .def(
            "get_cgpio_digital",
            [](Vekta& self, Num ionum) { return io_result(nogil([&] { return self.get_cgpio_digital(ionum); })); },
            py::arg("ionum") = py::none())
        .def(
            "get_cgpio_analog",
            [](Vekta& self, Num ionum) { return io_result(nogil([&] { return self.get_cgpio_analog(ionum); })); },
            py::arg("ionum") = py::none())
        .def("set_cgpio_analog", unlocked(method(&Vekta::set_cgpio_analog)), py::arg("ionum"), py::arg("value"))
        .def("set_cgpio_digital_input_function", unlocked(method(&Vekta::set_cgpio_digital_input_function)),
             py::arg("ionum"), py::arg("fun"))
        .def("set_cgpio_digital_output_function", unlocked(method(&Vekta::set_cgpio_digital_output_function)),
             py::arg("ionum"), py::arg("fun"))
        .def("get_cgpio_state",
             [](Vekta& self) {
                 // The native state is fetched inside nogil and turned into a Python list
                 // afterwards, once Python objects may be created again.
                 auto [code, states] = nogil([&] { return self.get_cgpio_state(); });
                 // Without a connection the state is dropped and get_result receives 0 in its
                 // place. Other codes still come with the full list, so callers must check the
                 // code first.
                 if (code == APIState::NOT_CONNECTED) return get_result(code, 0);
                 return py::make_tuple(code, cgpio_state_list(states));
             })
        .def("set_tgpio_digital_with_xyz", unlocked(method(&Vekta::set_tgpio_digital_with_xyz)), py::arg("ionum"),
             py::arg("value"), py::arg("xyz"), py::arg("fault_tolerance_radius"))
        .def("set_cgpio_digital_with_xyz", unlocked(method(&Vekta::set_cgpio_digital_with_xyz)), py::arg("ionum"),
             py::arg("value"), py::arg("xyz"), py::arg("fault_tolerance_radius"))
        .def("set_cgpio_analog_with_xyz", unlocked(method(&Vekta::set_cgpio_analog_with_xyz)), py::arg("ionum"),
             py::arg("value"), py::arg("xyz"), py::arg("fault_tolerance_radius"))
        .def("config_io_reset_when_stop", unlocked(method(&Vekta::config_io_reset_when_stop)), py::arg("io_type"),
             py::arg("on_off"))
        .def_property_readonly("tgpio_state",
                               [](const Vekta& self) {
                                   // Each access builds a new dict from a local copy, so changing
                                   // the dict in Python has no effect on the session. The dict has
                                   // no result code.
                                   const auto c = self.tgpio_state();
                                   py::dict d;
                                   d["digital"] = py::cast(c.digital);
                                   d["analog"] = py::cast(c.analog);
                                   return d;
                               })
        .def_property_readonly("cgpio_state", [](const Vekta& self) {
            // Not the same shape as get_cgpio_state: this property gives a dict with only the
            // digital and analog values, while the method returns a code with a flat list that
            // also has the state, error code and pin functions.
            const auto c = self.cgpio_state();
            py::dict d;
            d["digital"] = py::cast(c.digital);
            d["analog"] = py::cast(c.analog);
            return d;
        });
    // The helper returns nothing, so the chain of definitions ends before it and starts again on
    // robot below.
    def_digital_setters(robot);
    robot
        .def("set_suction_cup", unlocked([](Vekta& self, bool on, bool wait, double timeout, Delay delay_sec) {
                 // On the robot, wait defaults to true with a timeout of 3, and an omitted delay
                 // is passed as an empty optional, unlike the 0 of the digital setters above.
                 return self.set_suction_cup(on, wait, timeout, delay_sec);
             }),
             py::arg("on"), py::arg("wait") = true, py::arg("timeout") = 3, py::arg("delay_sec") = py::none())
        .def("get_suction_cup", [](Vekta& self) { return io_result(nogil([&] { return self.get_suction_cup(); })); })
        .def("check_air_pump_state", unlocked(method(&Vekta::check_air_pump_state)), py::arg("state"),
             py::arg("timeout") = 3);

    // The facade: an absent delay by default, and the two reset selectors.
    api.def("set_tgpio_digital", unlocked([](Vekta& self, int ionum, int value, Delay delay_sec) {
                // With the default left alone, `api.set_tgpio_digital(0, 1)` passes an empty
                // delay, while `api.arm.set_tgpio_digital(0, 1)` passes 0.0.
                return self.set_tgpio_digital(ionum, value, delay_sec);
            }),
            py::arg("ionum"), py::arg("value"), py::arg("delay_sec") = py::none())
        .def("set_cgpio_digital", unlocked([](Vekta& self, int ionum, int value, Delay delay_sec) {
                 return self.set_cgpio_digital(ionum, value, delay_sec);
             }),
             py::arg("ionum"), py::arg("value"), py::arg("delay_sec") = py::none())
        .def("config_tgpio_reset_when_stop",
             unlocked([](VektaAPI& self, bool on_off) { return self.config_tgpio_reset_when_stop(on_off); }),
             py::arg("on_off"))
        .def("config_cgpio_reset_when_stop",
             unlocked([](VektaAPI& self, bool on_off) { return self.config_cgpio_reset_when_stop(on_off); }),
             py::arg("on_off"));
    // The vacuum gripper under its facade names; the robot's names are aliases of these here.
    for (const char* name : {"set_vacuum_gripper", "set_suction_cup"})
        api.def(name, unlocked([](VektaAPI& self, bool on, bool wait, double timeout, Delay delay_sec) {
                    // Both names run the same call, and wait defaults to false here. So
                    // `api.set_suction_cup(True)` passes wait as false, whereas
                    // `api.arm.set_suction_cup(True)` uses the robot's default of true. Keep the
                    // two defaults separate when editing either one.
                    return self.set_vacuum_gripper(on, wait, timeout, delay_sec);
                }),
                py::arg("on"), py::arg("wait") = false, py::arg("timeout") = 3, py::arg("delay_sec") = py::none());
    // Both getter names call get_vacuum_gripper, so they give the same result on the facade; the
    // robot's get_suction_cup calls its own method instead.
    for (const char* name : {"get_vacuum_gripper", "get_suction_cup"})
        api.def(name, [](VektaAPI& self) { return io_result(nogil([&] { return self.get_vacuum_gripper(); })); });
}

}  // namespace vekta::py_bind
