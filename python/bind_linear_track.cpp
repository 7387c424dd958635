// The linear track on the control box's bus.

#include "bindings.hpp"

namespace vekta::py_bind {

namespace {

using Opt = std::optional<double>;

// Creates Python objects, so it must run with the interpreter lock held; both users call it
// outside nogil.
py::dict status_dict(const LinearTrackStatus& s) {
    py::dict d;
    d["pos"] = s.pos;
    d["status"] = s.status;
    d["error"] = s.error;
    d["is_enabled"] = s.is_enabled;
    d["on_zero"] = s.on_zero;
    d["sci"] = s.sci;
    // Copying the range into a vector of int gives Python a list of ints, the same form reader
    // gives for two-int results.
    d["sco"] = py::cast(std::vector<int>(s.sco.begin(), s.sco.end()));
    return d;
}

// The result has two shapes: NOT_CONNECTED goes through get_result with 0 as the value, and any
// other code comes with the status dict. A code that reports another failure therefore still
// carries a dict, and callers must look at the code first.
py::tuple registers(Vekta& self, int addr, int number_of_registers) {
    auto [code, st] = nogil(
        [&] { return self.get_linear_track_registers({.addr = addr, .number_of_registers = number_of_registers}); });
    if (code == APIState::NOT_CONNECTED) return get_result(code, 0);
    return py::make_tuple(code, status_dict(st));
}

template <class F>
auto reader(F f) {
    // f is a pointer to a member function, kept by value in the lambda, so one body serves every
    // getter that takes no arguments and returns a code and a value.
    return [f](Vekta& self) {
        auto r = nogil([&] { return (self.*f)(); });
        // Chosen at compile time from the getter's return type: a two-int array is copied into a
        // vector first, and anything else is moved into get_result unchanged.
        if constexpr (std::is_same_v<decltype(r.second), std::array<int, 2>>)
            return get_result(r.first, std::vector<int>(r.second.begin(), r.second.end()));
        else
            return get_result(std::move(r));
    };
}

}  // namespace

void bind_linear_track(PyVekta& robot, PyVektaAPI& api) {
    // The register defaults are written here and again in the facade's binding, so a change must
    // be made in both. Here both can be given by position; on the facade a positional address
    // raises TypeError.
    robot.def("get_linear_track_registers", &registers, py::arg("addr") = 0x0A20, py::arg("number_of_registers") = 8)
        .def("get_linear_track_pos", reader(&Vekta::get_linear_track_pos))
        .def("get_linear_track_status", reader(&Vekta::get_linear_track_status))
        .def("get_linear_track_error", reader(&Vekta::get_linear_track_error))
        .def("get_linear_track_is_enabled", reader(&Vekta::get_linear_track_is_enabled))
        .def("get_linear_track_on_zero", reader(&Vekta::get_linear_track_on_zero))
        .def("get_linear_track_sci", reader(&Vekta::get_linear_track_sci))
        .def("get_linear_track_sco", reader(&Vekta::get_linear_track_sco))
        .def("get_linear_track_version", reader(&Vekta::get_linear_track_version))
        .def("get_linear_track_sn", reader(&Vekta::get_linear_track_sn))
        .def("set_linear_track_enable", unlocked(method(&Vekta::set_linear_track_enable)), py::arg("enable"))
        .def("set_linear_track_back_origin", unlocked([](Vekta& self, bool wait, bool auto_enable, double timeout) {
                 return self.set_linear_track_back_origin(wait, {.auto_enable = auto_enable, .timeout = timeout});
             }),
             py::arg("wait") = true, py::kw_only(), py::arg("auto_enable") = true, py::arg("timeout") = 10)
        .def("set_linear_track_pos",
             unlocked([](Vekta& self, double pos, Opt speed, bool wait, Opt timeout, bool auto_enable) {
                 // Leaving out timeout gives 100, but an explicit timeout=None gives an empty
                 // optional, so the two calls differ. Leaving out speed is the same as speed=None.
                 return self.set_linear_track_pos(pos, speed, wait, timeout, {.auto_enable = auto_enable});
             }),
             py::arg("pos"), py::arg("speed") = py::none(), py::arg("wait") = true, py::arg("timeout") = 100,
             py::kw_only(), py::arg("auto_enable") = true)
        .def("set_linear_track_speed", unlocked(method(&Vekta::set_linear_track_speed)), py::arg("speed"))
        .def("set_linear_track_stop", unlocked(method(&Vekta::set_linear_track_stop)))
        .def("clean_linear_track_error",
             [](Vekta& self) -> py::object {
                 // The two exits return different Python types, a get_result value or a bare int,
                 // which is why the lambda declares py::object.
                 const int code = nogil([&] { return self.clean_linear_track_error(); });
                 if (code == APIState::NOT_CONNECTED) return get_result(code, 0);  // the read form of the guard
                 return py::int_(code);
             })
        .def("set_linear_track_sn", unlocked(method(&Vekta::set_linear_track_sn)), py::arg("sn"))
        .def("set_linear_track_default_parmas", unlocked(method(&Vekta::set_linear_track_default_parmas)))
        .def_property_readonly("linear_track_status",
                               [](const Vekta& self) { return status_dict(self.linear_track_status()); })
        .def_property("linear_track_error_code", method(&Vekta::linear_track_error_code),
                      method(&Vekta::set_linear_track_error_code));

    // The facade takes the register window by name only.
    api.def(
        "get_linear_track_registers",
        [](VektaAPI& self, int addr, int number_of_registers) { return registers(self, addr, number_of_registers); },
        py::kw_only(), py::arg("addr") = 0x0A20, py::arg("number_of_registers") = 8);
}

}  // namespace vekta::py_bind
