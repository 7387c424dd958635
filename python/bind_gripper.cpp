// Grippers: the standard gripper, the Glim gripper and the Slen6 gripper.

#include "bindings.hpp"

namespace vekta::py_bind {

namespace {

using OptNum = std::optional<double>;

// int(v) makes each entry a Python int whatever the element type of Bytes is, so {1, 3} becomes
// [1, 3]; an empty reply gives an empty list, not None. Building the list touches Python objects,
// so the caller must hold the interpreter lock.
py::list byte_list(const Bytes& b) {
    py::list out;
    for (auto v : b) out.append(int(v));
    return out;
}

// Setters go through unlocked, while reads run inside nogil and pass their result to get_result
// afterwards. Of the properties, only gripper_is_support_status gives up the interpreter lock; the
// others are bound directly and run with it held.
void def_standard(PyVekta& robot) {
    robot
        .def("get_gripper_status",
             [](Vekta& self) { return get_result(nogil([&] { return self.get_gripper_status(); })); })
        .def("get_gripper_version",
             [](Vekta& self) { return get_result(nogil([&] { return self.get_gripper_version(); })); })
        .def("set_gripper_enable", unlocked(method(&Vekta::set_gripper_enable)), py::arg("enable"),
             py::arg("is_modbus") = true)
        .def("set_gripper_mode", unlocked(method(&Vekta::set_gripper_mode)), py::arg("mode"),
             py::arg("is_modbus") = true)
        .def("set_gripper_speed", unlocked(method(&Vekta::set_gripper_speed)), py::arg("speed"),
             py::arg("is_modbus") = true)
        .def(
            "get_gripper_position",
            [](Vekta& self, bool is_modbus) {
                // Only the C++ call runs without the interpreter lock. get_result builds a Python
                // object, so it has to stay outside the nogil lambda.
                return get_result(nogil([&] { return self.get_gripper_position(is_modbus); }));
            },
            py::arg("is_modbus") = true)
        .def(
            "set_gripper_position",
            [](Vekta& self, double pos, bool wait, OptNum speed, bool auto_enable, OptNum timeout, bool is_modbus,
               bool wait_motion) {
                // The arguments are already C++ values here, so the lambda can use them by
                // reference without the interpreter lock. A speed or timeout of None arrives as an
                // empty optional, which is distinct from 0. wait_motion follows kw_only:
                // set_gripper_position(400, True) sets pos and wait and leaves wait_motion true.
                return nogil([&] {
                    return self.set_gripper_position(pos, wait, speed, auto_enable, timeout, is_modbus,
                                                     GripperMoveOptions{.wait_motion = wait_motion});
                });
            },
            py::arg("pos"), py::arg("wait") = false, py::arg("speed") = py::none(), py::arg("auto_enable") = false,
            py::arg("timeout") = py::none(), py::arg("is_modbus") = true, py::kw_only(), py::arg("wait_motion") = true)
        .def(
            "get_gripper_err_code",
            [](Vekta& self, bool is_modbus) {
                return get_result(nogil([&] { return self.get_gripper_err_code(is_modbus); }));
            },
            py::arg("is_modbus") = true)
        .def("clean_gripper_error", unlocked(method(&Vekta::clean_gripper_error)), py::arg("is_modbus") = true)
        .def("set_gripper_zero", unlocked(method(&Vekta::set_gripper_zero)), py::arg("is_modbus") = true)
        .def("set_gripper_status", unlocked(method(&Vekta::set_gripper_status)), py::arg("status"),
             py::arg("delay_sec") = 0)
        .def_property_readonly("gripper_is_support_status",
                               [](Vekta& self) { return nogil([&] { return self.gripper_is_support_status(); }); })
        .def_property("gripper_error_code", &Vekta::gripper_error_code, &Vekta::set_gripper_error_code)
        .def_property_readonly("gripper_is_enabled", &Vekta::gripper_is_enabled)
        .def_property_readonly("gripper_speed", &Vekta::gripper_speed)
        .def_property_readonly("gripper_version_numbers", &Vekta::gripper_version_numbers);
}

/// The Glim position commands share their named options.
template <class F>
auto glim_move(F&& f) {
    // f is copied into the returned lambda because the callable passed in is a temporary that is
    // gone by the time Python makes a call. pybind11 matches py::arg entries to these parameters
    // by position, so the lists at both uses must keep the order speed, wait, timeout,
    // wait_motion, auto_enable.
    return [f](Vekta& self, int speed, bool wait, double timeout, bool wait_motion, bool auto_enable) {
        // Designated initializers must follow the order in which GlimMoveOptions declares its
        // members, so wait_motion stays ahead of auto_enable.
        return nogil([&] {
            return f(self, speed, wait, timeout,
                     GlimMoveOptions{.wait_motion = wait_motion, .auto_enable = auto_enable});
        });
    };
}

// Defaults differ from the standard gripper's: the enable and position calls wait unless told
// otherwise, with timeouts of 3 and 5 instead of False and None, and no call takes is_modbus.
void def_glim(PyVekta& robot) {
    robot
        .def("set_glim_gripper_enable", unlocked(method(&Vekta::set_glim_gripper_enable)), py::arg("enable"),
             py::arg("wait") = true, py::arg("timeout") = 3)
        .def("set_glim_gripper_speed", unlocked(method(&Vekta::set_glim_gripper_speed)), py::arg("speed"))
        .def(
            "set_glim_gripper_position",
            [](Vekta& self, double pos, int speed, bool wait, double timeout, bool wait_motion, bool auto_enable) {
                // The leading pos does not fit the signature glim_move produces, so this command
                // builds its options itself. A new named option has to be added both here and in
                // glim_move.
                return nogil([&] {
                    return self.set_glim_gripper_position(
                        pos, speed, wait, timeout,
                        GlimMoveOptions{.wait_motion = wait_motion, .auto_enable = auto_enable});
                });
            },
            py::arg("pos"), py::arg("speed") = 0, py::arg("wait") = true, py::arg("timeout") = 5, py::kw_only(),
            py::arg("wait_motion") = true, py::arg("auto_enable") = false)
        .def("open_glim_gripper", glim_move([](Vekta& s, int sp, bool w, double t, const GlimMoveOptions& o) {
                 // open_glim_gripper(100, wait=False) arrives here as sp 100, w false, t 5 and
                 // options with wait_motion true and auto_enable false.
                 return s.open_glim_gripper(sp, w, t, o);
             }),
             py::arg("speed") = 0, py::arg("wait") = true, py::arg("timeout") = 5, py::kw_only(),
             py::arg("wait_motion") = true, py::arg("auto_enable") = false)
        .def("close_glim_gripper", glim_move([](Vekta& s, int sp, bool w, double t, const GlimMoveOptions& o) {
                 return s.close_glim_gripper(sp, w, t, o);
             }),
             py::arg("speed") = 0, py::arg("wait") = true, py::arg("timeout") = 5, py::kw_only(),
             py::arg("wait_motion") = true, py::arg("auto_enable") = false)
        .def(
            "get_glim_gripper_register",
            [](Vekta& self, int address, int number_of_registers) {
                // The reply is a plain C++ value, so it can be produced without the interpreter
                // lock; the conversion to a list waits until nogil has returned.
                auto [code, reply] =
                    nogil([&] { return self.get_glim_gripper_register(address, number_of_registers); });
                // This read bypasses get_result: Python gets the pair (code, list) whatever the
                // code is, so callers must check the code before using the bytes.
                return py::make_tuple(code, byte_list(reply));
            },
            py::arg("address") = 0, py::arg("number_of_registers") = 1)
        .def("get_glim_gripper_status",
             [](Vekta& self) { return get_result(nogil([&] { return self.get_glim_gripper_status(); })); })
        .def("get_glim_gripper_error",
             [](Vekta& self) { return get_result(nogil([&] { return self.get_glim_gripper_error(); })); })
        .def("get_glim_gripper_version",
             [](Vekta& self) { return get_result(nogil([&] { return self.get_glim_gripper_version(); })); })
        .def("clean_glim_gripper_error", unlocked(method(&Vekta::clean_glim_gripper_error)))
        .def("check_glim_gripper_is_catch", unlocked(method(&Vekta::check_glim_gripper_is_catch)),
             py::arg("timeout") = 3)
        .def_property_readonly("glim_gripper_is_enabled", &Vekta::glim_gripper_is_enabled)
        .def_property_readonly("glim_gripper_speed", &Vekta::glim_gripper_speed)
        .def_property_readonly("glim_gripper_error_code", &Vekta::glim_gripper_error_code);
}

}  // namespace

// set_glim_gripper_enable is bound on both classes with different defaults: on robot, a call
// without enable raises TypeError, while on api it runs with enable true, wait true and timeout 3.
// The default lists are separate, so a change to one does not reach the other.
void bind_gripper(PyVekta& robot, PyVektaAPI& api) {
    def_standard(robot);
    def_glim(robot);
    robot.def("open_slen6_gripper", unlocked(method(&Vekta::open_slen6_gripper)))
        .def("close_slen6_gripper", unlocked(method(&Vekta::close_slen6_gripper)))
        .def("stop_slen6_gripper", unlocked(method(&Vekta::stop_slen6_gripper)));
    // The facade enables the Glim gripper unless told otherwise.
    api.def("set_glim_gripper_enable", unlocked(method(&Vekta::set_glim_gripper_enable)), py::arg("enable") = true,
            py::arg("wait") = true, py::arg("timeout") = 3);
}

}  // namespace vekta::py_bind
