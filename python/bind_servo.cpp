// The servo family: register access and diagnostics.

#include "bindings.hpp"

namespace vekta::py_bind {

namespace {

using Id = std::optional<int>;

// A "get" operation of one servo id, returning (code, value).
template <class T>
auto servo_getter(std::pair<int, T> (Servo::*fn)(Id)) {
    // fn is captured by value, so each binding keeps its own member pointer after the registering
    // loop in bind_servo has ended. Applying a Servo member pointer to a Vekta relies on Vekta
    // inheriting from Servo. The call itself runs inside nogil, and get_result starts after that
    // has returned.
    return [fn](Vekta& self, Id servo_id) { return get_result(nogil([&] { return (self.*fn)(servo_id); })); };
}

// Creates Python objects, so it must run with the interpreter held, as it does in
// get_servo_debug_msg after nogil has returned. The key strings are what scripts look up: renaming
// one breaks them although the C++ still compiles.
py::dict debug_entry(const ServoDebugEntry& e) {
    py::dict d;
    d["name"] = e.name;
    d["servo_id"] = e.servo_id;
    d["status"] = e.status;
    d["code"] = e.code;
    d["title"] = e.title;
    d["desc"] = e.desc;
    return d;
}

}  // namespace

void bind_servo(PyVekta& cls) {
    cls.def("set_servo_addr_16", unlocked(method(&Vekta::set_servo_addr_16)), py::arg("servo_id") = py::none(),
            py::arg("addr") = py::none(), py::arg("value") = py::none(), py::arg("id_check") = true)
        .def("set_servo_addr_32", unlocked(method(&Vekta::set_servo_addr_32)), py::arg("servo_id") = py::none(),
             py::arg("addr") = py::none(), py::arg("value") = py::none(), py::arg("id_check") = true)
        .def(
            "get_servo_addr_16",
            [](Vekta& self, Id servo_id, std::optional<int> addr, bool id_check) {
                // An omitted servo_id or addr arrives as std::nullopt and is passed on as such; no
                // default register is filled in here. The captured arguments are plain C++ values,
                // so the lambda touches no Python object while the interpreter is released.
                return get_result(nogil([&] { return self.get_servo_addr_16(servo_id, addr, id_check); }));
            },
            py::arg("servo_id") = py::none(), py::arg("addr") = py::none(), py::arg("id_check") = true)
        .def(
            "get_servo_addr_32",
            [](Vekta& self, Id servo_id, std::optional<int> addr, bool id_check) {
                return get_result(nogil([&] { return self.get_servo_addr_32(servo_id, addr, id_check); }));
            },
            py::arg("servo_id") = py::none(), py::arg("addr") = py::none(), py::arg("id_check") = true)
        .def("set_servo_zero", unlocked(method(&Vekta::set_servo_zero)), py::arg("servo_id") = py::none())
        .def("clean_servo_error", unlocked(method(&Vekta::clean_servo_error)), py::arg("servo_id") = py::none())
        .def("clean_servo_pvl_err", unlocked(method(&Vekta::clean_servo_pvl_err)), py::arg("servo_id") = py::none())
        .def(
            "get_servo_debug_msg",
            [](Vekta& self, bool show, const std::string& lang) {
                auto [code, entries] = nogil([&] { return self.get_servo_debug_msg(show, lang); });
                // Without a connection the caller gets get_result with 0 in place of a list. Every
                // other code, failures included, falls through to the tuple below: two entries
                // give (code, [dict, dict]) and no entries give (code, []).
                if (code == APIState::NOT_CONNECTED) return get_result(code, 0);
                py::list out;
                for (const auto& e : entries) out.append(debug_entry(e));
                return py::make_tuple(code, out);
            },
            py::arg("show") = false, py::arg("lang") = "en")
        .def(
            "get_servo_version",
            [](Vekta& self, Id servo_id) {
                // servo_id defaults to 1 here and in get_harmonic_type, while the other operations
                // that take it default to None. An explicit None is still accepted and reaches the
                // method as std::nullopt.
                return get_result(nogil([&] { return self.get_servo_version(servo_id); }));
            },
            py::arg("servo_id") = 1)
        .def(
            "get_harmonic_type",
            [](Vekta& self, Id servo_id) {
                return get_result(nogil([&] { return self.get_harmonic_type(servo_id); }));
            },
            py::arg("servo_id") = 1)
        .def(
            "get_servo_error_code",
            [](Vekta& self, Id servo_id) {
                return get_result(nogil([&] { return self.get_servo_error_code(servo_id); }));
            },
            py::arg("servo_id") = py::none())
        .def(
            "get_servo_all_pids",
            [](Vekta& self, Id servo_id) {
                return get_result(nogil([&] { return self.get_servo_all_pids(servo_id); }));
            },
            py::arg("servo_id") = py::none());

    // Single-register getters, each taking servo_id.
    struct Getter {
        const char* name;
        // This type fixes the value to int, so a getter with another value type cannot be listed
        // in the table and needs its own def.
        std::pair<int, int> (Servo::*fn)(Id);
    };
    static constexpr Getter kGetters[] = {
        {"get_servo_state", &Servo::get_servo_state},
        {"get_servo_rotate_speed", &Servo::get_servo_rotate_speed},
        {"get_servo_current_percentage", &Servo::get_servo_current_percentage},
        {"get_servo_command_position", &Servo::get_servo_command_position},
        {"get_servo_position", &Servo::get_servo_position},
        {"get_servo_position_deviation", &Servo::get_servo_position_deviation},
        {"get_servo_electrical_angle", &Servo::get_servo_electrical_angle},
        {"get_servo_drv8323_sr0_register", &Servo::get_servo_drv8323_sr0_register},
        {"get_servo_drv8323_sr1_register", &Servo::get_servo_drv8323_sr1_register},
        {"get_servo_temperature", &Servo::get_servo_temperature},
        {"get_servo_alarm_code", &Servo::get_servo_alarm_code},
        {"get_servo_alarm_current", &Servo::get_servo_alarm_current},
        {"get_servo_alarm_speed", &Servo::get_servo_alarm_speed},
        {"get_servo_alarm_voltage", &Servo::get_servo_alarm_voltage},
        {"get_servo_mu_state", &Servo::get_servo_mu_state},
        {"get_servo_mu_alarm_count", &Servo::get_servo_mu_alarm_count},
        {"get_servo_feedback_position", &Servo::get_servo_feedback_position},
    };
    // The Python name comes from the string alone, not from the member pointer, so a row pairing
    // the wrong two would compile and return another register's value under that name.
    for (const auto& g : kGetters) cls.def(g.name, servo_getter(g.fn), py::arg("servo_id") = py::none());
    // Bound outside the table, as is get_servo_bus_voltage, so that servo_getter deduces T from
    // the member itself instead of from Getter's int.
    cls.def("get_servo_current", servo_getter(&Servo::get_servo_current), py::arg("servo_id") = py::none());
    cls.def("get_servo_bus_voltage", servo_getter(&Servo::get_servo_bus_voltage), py::arg("servo_id") = py::none());
}

}  // namespace vekta::py_bind
