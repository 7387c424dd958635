// The Robotiq gripper.

#include "bindings.hpp"

namespace vekta::py_bind {

namespace {

using Timeout = std::optional<double>;

// An absent timeout waits without a deadline, as 0 does.
double deadline_seconds(Timeout t) { return t.value_or(0.0); }

// Copies the response element by element into ints, so Python receives a list of numbers next to
// the code. It builds Python objects and so runs after the nogil call has returned.
py::tuple robotiq_result(RobotiqResult&& r) {
    return get_result(r.first, std::vector<int>(r.second.begin(), r.second.end()));
}

// Fills a new dict on every call, so a script that changes it does not affect the session's
// status. The keys repeat the field names exactly, and scripts depend on that spelling.
py::dict status_dict(const RobotiqStatus& s) {
    py::dict d;
    d["gOBJ"] = s.gOBJ;
    d["gSTA"] = s.gSTA;
    d["gGTO"] = s.gGTO;
    d["gACT"] = s.gACT;
    d["kFLT"] = s.kFLT;
    d["gFLT"] = s.gFLT;
    d["gPR"] = s.gPR;
    d["gPO"] = s.gPO;
    d["gCU"] = s.gCU;
    return d;
}

// Arguments of the position commands after the position: speed, force, wait,
// timeout, then the named options.
#define VEKTA_ROBOTIQ_MOVE_ARGS(wait_default)                                                               \
    py::arg("speed") = 255, py::arg("force") = 255, py::arg("wait") = wait_default, py::arg("timeout") = 5, \
    py::kw_only(), py::arg("wait_motion") = true, py::arg("auto_enable") = false, py::arg("check_detected") = false

}  // namespace

// Timeouts are bound as optional so that Python may pass None. Commands that return a response run
// inside nogil and are converted afterwards by robotiq_result; the waits and the calibration hand
// back their value directly.
void bind_robotiq(PyVekta& robot) {
    robot.def("robotiq_reset", [](Vekta& self) { return robotiq_result(nogil([&] { return self.robotiq_reset(); })); })
        .def(
            "robotiq_set_activate",
            [](Vekta& self, bool wait, Timeout timeout) {
                // Leaving timeout out gives 3 seconds, whereas an explicit None becomes 0.0 and
                // waits without a deadline.
                return robotiq_result(
                    nogil([&] { return self.robotiq_set_activate(wait, deadline_seconds(timeout)); }));
            },
            py::arg("wait") = true, py::arg("timeout") = 3)
        .def(
            "robotiq_set_position",
            [](Vekta& self, int pos, int speed, int force, bool wait, Timeout timeout, bool wait_motion,
               bool auto_enable, bool check_detected) {
                // Filled by position, so this order must match the fields of RobotiqMoveOptions.
                // All three are bool, and a swapped pair would still compile.
                const RobotiqMoveOptions o{wait_motion, auto_enable, check_detected};
                return robotiq_result(nogil(
                    [&] { return self.robotiq_set_position(pos, speed, force, wait, deadline_seconds(timeout), o); }));
            },
            py::arg("pos"), VEKTA_ROBOTIQ_MOVE_ARGS(true))
        .def(
            "robotiq_open",
            [](Vekta& self, int speed, int force, bool wait, Timeout timeout, bool wait_motion, bool auto_enable,
               bool check_detected) {
                // The macro's arguments are paired with the lambda's parameters by position. A new
                // parameter therefore has to go into the macro and into each of the lambdas that
                // use it, in the same place.
                const RobotiqMoveOptions o{wait_motion, auto_enable, check_detected};
                return robotiq_result(
                    nogil([&] { return self.robotiq_open(speed, force, wait, deadline_seconds(timeout), o); }));
            },
            VEKTA_ROBOTIQ_MOVE_ARGS(true))
        .def(
            "robotiq_close",
            [](Vekta& self, int speed, int force, bool wait, Timeout timeout, bool wait_motion, bool auto_enable,
               bool check_detected) {
                // Has the same parameters as opening, without a position: speed and force default
                // to 255, and the three options can be given by keyword only.
                const RobotiqMoveOptions o{wait_motion, auto_enable, check_detected};
                return robotiq_result(
                    nogil([&] { return self.robotiq_close(speed, force, wait, deadline_seconds(timeout), o); }));
            },
            VEKTA_ROBOTIQ_MOVE_ARGS(true))
        .def(
            "robotiq_get_status",
            [](Vekta& self, int n) { return robotiq_result(nogil([&] { return self.robotiq_get_status(n); })); },
            py::arg("number_of_registers") = 3)
        .def("robotiq_wait_activation_completed", unlocked([](Vekta& self, Timeout timeout) {
                 return self.robotiq_wait_activation_completed(deadline_seconds(timeout));
             }),
             py::arg("timeout") = 3)
        .def("robotiq_wait_motion_completed", unlocked([](Vekta& self, Timeout timeout, bool check_detected) {
                 // check_detected follows kw_only, so a call with (5, True) raises TypeError and
                 // it must be written as check_detected=True.
                 return self.robotiq_wait_motion_completed(deadline_seconds(timeout), check_detected);
             }),
             py::arg("timeout") = 5, py::kw_only(), py::arg("check_detected") = false)
        .def("check_robotiq_is_catch", unlocked([](Vekta& self, Timeout timeout) {
                 return self.check_robotiq_is_catch(deadline_seconds(timeout));
             }),
             py::arg("timeout") = 5)
        .def("robotiq_calibrate_mm", unlocked(method(&Vekta::robotiq_calibrate_mm)), py::arg("closemm"),
             py::arg("openmm"))
        .def(
            "robotiq_set_position_mm",
            [](Vekta& self, double pos_mm, int speed, int force, bool wait, Timeout timeout,
               bool check_detected) -> py::object {
                // Differs from robotiq_set_position in its arguments: wait defaults to false,
                // check_detected may be given by position, and there is no wait_motion or
                // auto_enable. The result may be empty, so it is kept here and examined once the
                // interpreter lock is held again.
                auto r = nogil([&] {
                    return self.robotiq_set_position_mm(pos_mm, speed, force, wait, deadline_seconds(timeout),
                                                        check_detected);
                });
                // An empty result becomes None instead of a tuple, so callers must test for it
                // before unpacking. The two return types are why the lambda declares py::object.
                if (!r) return py::none();
                // robotiq_result takes an rvalue, hence the move; r is not used afterwards.
                return robotiq_result(std::move(*r));
            },
            py::arg("pos_mm"), py::arg("speed") = 255, py::arg("force") = 255, py::arg("wait") = false,
            py::arg("timeout") = 5, py::arg("check_detected") = false)
        .def("robotiq_mm_to_bit", method(&Vekta::robotiq_mm_to_bit), py::arg("mm"))
        .def("robotiq_bit_to_mm", method(&Vekta::robotiq_bit_to_mm), py::arg("bit"))
        .def_property_readonly("robotiq_status", [](const Vekta& self) { return status_dict(self.robotiq_status()); })
        .def_property_readonly("robotiq_error_code", [](const Vekta& self) { return self.robotiq_error_code(); })
        .def_property_readonly("robotiq_is_activated", [](const Vekta& self) { return self.robotiq_is_activated(); });
}

}  // namespace vekta::py_bind
