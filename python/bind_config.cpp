// The configuration family: keyword names and defaults of the robot object,
// the facade's own names (on, acc) and its whole-list joint torques, and the
// whole-configuration snapshot as a dictionary.

#include "bindings.hpp"

namespace vekta::py_bind {

namespace {

using Radian = std::optional<bool>;

/// An integer argument that must really be one (True/False and 2.0 are not).
int strict_int(const py::handle& v, const char* name) {
    // In Python, bool is a subclass of int, so True passes the first test and has to be refused by
    // name. A float such as 2.0 fails the first test. Both cases end in a ValueError that carries
    // the argument's name.
    if (!py::isinstance<py::int_>(v) || py::isinstance<py::bool_>(v))
        throw py::value_error(std::string(name) + " must be an integer");
    // The type is settled here but not the size: a Python integer too large for a C++ int makes
    // this cast throw pybind11's cast error instead of the ValueError above.
    return v.cast<int>();
}

// Builds a new Python list from any range of convertible elements, keeping their order; an empty
// range gives an empty list. It creates Python objects, so the caller must hold the interpreter
// lock, which is why it is used after a nogil call has returned and not inside one.
template <class A>
py::list as_list(const A& values) {
    py::list out;
    for (const auto& v : values) out.append(v);
    return out;
}

// Lays the reduced-mode state out by position, in the same order in which reduced_from reads it
// back: on, boundary, TCP speed, joint speed, joint ranges, fence, rebound. The two functions must
// change together, since a position is the sole thing that identifies a value.
py::list reduced_list(const ReducedStatesInfo& r) {
    py::list out;
    out.append(r.on);
    out.append(as_list(r.tcp_boundary));
    out.append(r.tcp_speed);
    out.append(r.joint_speed);
    // The three optional fields are filled with zeros when they are unset, so the list has seven
    // elements either way. With no joint ranges, element 4 is a list of fourteen 0.0 values, and
    // callers can index up to 6 without testing the length first.
    out.append(as_list(r.joint_ranges.value_or(std::array<double, 14>{})));
    out.append(r.fense_on.value_or(0));
    out.append(r.collision_rebound.value_or(0));
    return out;
}

// Converts a Python sequence to an array of exactly N elements. Too few values raise a ValueError
// naming the key; surplus values are dropped. With N = 3, [0, 0, -1, 9] becomes {0, 0, -1}, while
// [0, 0] is refused with "needs 3 values".
template <std::size_t N, class T>
std::array<T, N> fixed(const py::handle& v, const char* key) {
    // The conversion runs before the length test, so a value that is no sequence, or an element of
    // the wrong kind, raises a cast error first. For T = int this includes floats: pybind11 does
    // not narrow 1.5 to an integer.
    const auto seq = v.cast<std::vector<T>>();
    if (seq.size() < N) throw py::value_error(std::string(key) + " needs " + std::to_string(N) + " values");
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = seq[i];
    return out;
}

// Reads the positional list that reduced_list writes. The first four elements are required and the
// last three may be left off from the end. A later element cannot be given without the earlier
// ones: to pass the rebound at index 6, the joint ranges and the fence must be there too.
ReducedStatesInfo reduced_from(const py::handle& v) {
    const auto seq = v.cast<py::sequence>();
    if (seq.size() < 4) throw py::value_error("REDUCED_STATES needs at least 4 elements");
    ReducedStatesInfo r;
    r.on = seq[0].cast<int>();
    r.tcp_boundary = fixed<6, int>(seq[1], "REDUCED_STATES boundary");
    r.tcp_speed = seq[2].cast<double>();
    r.joint_speed = seq[3].cast<double>();
    // Clearing the three optional fields makes "not given" certain whatever a fresh
    // ReducedStatesInfo holds. A list of five elements then sets the joint ranges and leaves fence
    // and rebound unset, so they stay distinguishable from an explicit 0.
    r.joint_ranges.reset();
    r.fense_on.reset();
    r.collision_rebound.reset();
    if (seq.size() > 4) r.joint_ranges = fixed<14, double>(seq[4], "REDUCED_STATES joint ranges");
    if (seq.size() > 5) r.fense_on = seq[5].cast<int>();
    if (seq.size() > 6) r.collision_rebound = seq[6].cast<int>();
    return r;
}

// Turns the snapshot into a dictionary, adding a key just for the fields that have a value. An
// unset field is therefore missing, not None, and config_from relies on the same convention when
// it reads a dictionary. The key strings must match between the two functions, or a setting would
// be lost on the way back.
py::dict config_dict(const FirmwareConfig& c) {
    py::dict d;
    if (c.coll_sens) d["COLL_SENS"] = *c.coll_sens;
    if (c.teach_sens) d["TEACH_SENS"] = *c.teach_sens;
    if (c.grav_dir) d["GRAV_DIR"] = as_list(*c.grav_dir);
    if (c.tcp_load) {
        // The load nests as [mass, [x, y, z]], the shape config_from expects: for a mass of 0.5
        // the entry looks like [0.5, [0.0, 0.0, 30.0]].
        py::list load;
        load.append(c.tcp_load->mass);
        load.append(as_list(c.tcp_load->center));
        d["TCP_LOAD"] = load;
    }
    if (c.tcp_offset) d["TCP_OFFSET"] = as_list(*c.tcp_offset);
    if (c.tcp_maxacc) d["TCP_MAXACC"] = *c.tcp_maxacc;
    if (c.tcp_jerk) d["TCP_JERK"] = *c.tcp_jerk;
    if (c.joint_maxacc) d["JOINT_MAXACC"] = *c.joint_maxacc;
    if (c.joint_jerk) d["JOINT_JERK"] = *c.joint_jerk;
    if (c.world_offset) d["WORLD_OFFSET"] = as_list(*c.world_offset);
    if (c.report_tau_or_i) d["REPORT_TAU_OR_I"] = *c.report_tau_or_i;
    if (c.cgpio_input_func) d["CGPIO_INPUT_FUNC_CONFIG"] = as_list(*c.cgpio_input_func);
    if (c.cgpio_output_func) d["CGPIO_OUTPUT_FUNC_CONFIG"] = as_list(*c.cgpio_output_func);
    if (c.reduced_states) d["REDUCED_STATES"] = reduced_list(*c.reduced_states);
    if (c.gpio_reset) d["GPIO_RESET_CONFIG"] = as_list(*c.gpio_reset);
    if (c.coll_params) {
        // The three parts are stored by position: the enabled flag, the tool type, then the
        // parameters as a nested list. config_from indexes them as 0, 1 and 2.
        py::list p;
        p.append(c.coll_params->enabled);
        p.append(c.coll_params->tool_type);
        p.append(as_list(c.coll_params->tool_params));
        d["COLL_PARAMS"] = p;
    }
    return d;
}

// The inverse of config_dict: keys that are present are converted, absent ones leave their field
// unset, and unknown keys are ignored. The first bad value throws and abandons the whole
// conversion, so no half-filled configuration reaches the caller.
FirmwareConfig config_from(const py::dict& d) {
    FirmwareConfig c;
    // This tests for presence alone. A key whose value is None counts as present, and its
    // conversion then fails, so a setting is left out by omitting the key and not by storing None.
    auto has = [&](const char* key) { return d.contains(key); };
    if (has("COLL_SENS")) c.coll_sens = d["COLL_SENS"].cast<int>();
    if (has("TEACH_SENS")) c.teach_sens = d["TEACH_SENS"].cast<int>();
    if (has("GRAV_DIR")) c.grav_dir = fixed<3, double>(d["GRAV_DIR"], "GRAV_DIR");
    if (has("TCP_LOAD")) {
        const auto load = d["TCP_LOAD"].cast<py::sequence>();
        // The size is checked before indexing so that a short entry gives a message showing the
        // expected shape. Elements after the second are not looked at; the centre itself must
        // supply at least three values.
        if (load.size() < 2) throw py::value_error("TCP_LOAD needs [mass, [x, y, z]]");
        c.tcp_load = TcpLoad{load[0].cast<double>(), fixed<3, double>(load[1], "TCP_LOAD centre")};
    }
    if (has("TCP_OFFSET")) c.tcp_offset = fixed<6, double>(d["TCP_OFFSET"], "TCP_OFFSET");
    if (has("TCP_MAXACC")) c.tcp_maxacc = d["TCP_MAXACC"].cast<double>();
    if (has("TCP_JERK")) c.tcp_jerk = d["TCP_JERK"].cast<double>();
    if (has("JOINT_MAXACC")) c.joint_maxacc = d["JOINT_MAXACC"].cast<double>();
    if (has("JOINT_JERK")) c.joint_jerk = d["JOINT_JERK"].cast<double>();
    if (has("WORLD_OFFSET")) c.world_offset = fixed<6, double>(d["WORLD_OFFSET"], "WORLD_OFFSET");
    if (has("REPORT_TAU_OR_I")) c.report_tau_or_i = d["REPORT_TAU_OR_I"].cast<int>();
    // The two function lists go into vectors, not arrays, so their length is taken as given, in
    // contrast to the entries that pass through fixed.
    if (has("CGPIO_INPUT_FUNC_CONFIG")) c.cgpio_input_func = d["CGPIO_INPUT_FUNC_CONFIG"].cast<std::vector<int>>();
    if (has("CGPIO_OUTPUT_FUNC_CONFIG")) c.cgpio_output_func = d["CGPIO_OUTPUT_FUNC_CONFIG"].cast<std::vector<int>>();
    if (has("REDUCED_STATES")) c.reduced_states = reduced_from(d["REDUCED_STATES"]);
    if (has("GPIO_RESET_CONFIG")) c.gpio_reset = fixed<2, int>(d["GPIO_RESET_CONFIG"], "GPIO_RESET_CONFIG");
    if (has("COLL_PARAMS")) {
        const auto p = d["COLL_PARAMS"].cast<py::sequence>();
        if (p.size() < 3) throw py::value_error("COLL_PARAMS needs [on, tool type, parameters]");
        SelfCollisionParams s;
        s.enabled = p[0].cast<int>();
        s.tool_type = p[1].cast<int>();
        const auto params = p[2].cast<std::vector<double>>();
        // Unlike fixed, this accepts a short list: [30.0, 60.0] writes indexes 0 and 1, and the
        // others keep what a new SelfCollisionParams holds. Copying stops after six values, so a
        // longer list cannot write past index 5.
        for (std::size_t i = 0; i < params.size() && i < 6; ++i) s.tool_params[i] = params[i];
        c.coll_params = s;
    }
    return c;
}

// The variant decides the Python type: a whole-arm reading becomes a list, a single servo's
// reading becomes a float. get_if yields a null pointer when the other alternative is held, which
// is what sends control on to the float.
py::object torques_value(const ServoAngles& v) {
    if (const auto* all = std::get_if<JointArray>(&v)) return as_list(*all);
    return py::float_(std::get<double>(v));
}

// Shared by both Python classes: the robot passes the caller's servo_id, while the facade's
// binding passes nullopt, so it asks for the whole list and offers no servo argument.
py::tuple joints_torque(Vekta& self, std::optional<int> servo_id) {
    // The lambda inside nogil may touch C++ values but no Python objects, because the lock is
    // released while it runs. The torques are therefore converted after it returns.
    auto [code, value] = nogil([&] { return self.get_joints_torque(servo_id); });
    // Without a connection the second value is a plain 0 and the reading is not examined. Other
    // codes, including error codes, still come back with the converted reading, so callers have to
    // look at the code first.
    if (code == APIState::NOT_CONNECTED) return get_result(code, 0);
    return py::make_tuple(code, torques_value(value));
}

// Keeps three answers apart: True, False, and None for a check that produced no answer. {0, false}
// becomes (0, False), while a result without a value becomes (code, None). Testing the optional
// and then dereferencing it matters, since its own truth value tells only whether an answer
// exists.
py::object limit_result(std::pair<int, std::optional<bool>> r) {
    if (r.first == APIState::NOT_CONNECTED) return get_result(r.first, 0);
    return py::make_tuple(r.first, r.second ? py::cast(*r.second) : py::none());
}

// Collects the keyword form of the tool dimensions. Names that are not passed leave their field as
// CollisionModelParams constructs it, so the receiving method gets the given ones and the
// untouched ones in one structure. With radius=40, n.radius becomes 40.0 and nothing else is
// assigned.
CollisionModelParams collision_named(const py::kwargs& kw) {
    CollisionModelParams n;
    for (const auto& [key, value] : kw) {
        const auto name = key.cast<std::string>();
        // The value is converted before its name is compared, so a non-numeric value raises the
        // cast error even under an unknown name. An unknown name with a numeric value reaches the
        // TypeError at the end of the chain, worded like Python's own message for a stray keyword.
        const auto v = value.cast<double>();
        if (name == "x")
            n.x = v;
        else if (name == "y")
            n.y = v;
        else if (name == "z")
            n.z = v;
        else if (name == "radius")
            n.radius = v;
        else if (name == "height")
            n.height = v;
        else
            throw py::type_error("set_collision_tool_model() got an unexpected keyword argument '" + name + "'");
    }
    return n;
}

}  // namespace

// Registers the family on both Python classes. The py::arg names are part of the Python interface:
// the same C++ set_reduced_mode takes on_off on the robot and on on the facade, so renaming one
// breaks keyword callers. Defaults are written here because a pointer to member carries none.
// Methods whose result needs no reshaping go through unlocked; the others are lambdas that put
// nogil around the C++ call alone and build Python objects afterwards.
void bind_config(PyVekta& robot, PyVektaAPI& api) {
    // --- servo power, torque, safe level ------------------------------------------------------------
    robot.def("set_servo_attach", unlocked(method(&Vekta::set_servo_attach)), py::arg("servo_id") = py::none())
        .def("set_servo_detach", unlocked(method(&Vekta::set_servo_detach)), py::arg("servo_id") = py::none())
        .def("shutdown_system", unlocked(method(&Vekta::shutdown_system)), py::arg("value") = 1)
        .def("set_joints_torque", unlocked(method(&Vekta::set_joints_torque)), py::arg("joints_torque"))
        .def("get_joints_torque", &joints_torque, py::arg("servo_id") = py::none())
        .def("get_safe_level", [](Vekta& self) { return get_result(nogil([&] { return self.get_safe_level(); })); })
        .def("set_safe_level", unlocked(method(&Vekta::set_safe_level)), py::arg("level") = 4);

    // --- reduced mode and boundary ----------------------------------------------------------------
    robot.def("set_reduced_mode", unlocked(method(&Vekta::set_reduced_mode)), py::arg("on_off"))
        .def("get_reduced_mode", [](Vekta& self) { return get_result(nogil([&] { return self.get_reduced_mode(); })); })
        .def("set_reduced_max_tcp_speed", unlocked(method(&Vekta::set_reduced_max_tcp_speed)), py::arg("speed"))
        .def("set_reduced_max_joint_speed", unlocked(method(&Vekta::set_reduced_max_joint_speed)), py::arg("speed"),
             py::arg("is_radian") = py::none())
        .def("set_reduced_tcp_boundary", unlocked(method(&Vekta::set_reduced_tcp_boundary)), py::arg("boundary"))
        .def("set_reduced_joint_range", unlocked(method(&Vekta::set_reduced_joint_range)), py::arg("joint_range"),
             py::arg("is_radian") = py::none())
        .def(
            "get_reduced_states",
            [](Vekta& self, Radian is_radian) {
                auto [code, r] = nogil([&] { return self.get_reduced_states(is_radian); });
                // This branch replaces the seven-element list by 0 when there is no connection.
                // Code that indexes into the second value must first rule out NOT_CONNECTED.
                if (code == APIState::NOT_CONNECTED) return get_result(code, 0);
                return py::make_tuple(code, reduced_list(r));
            },
            py::arg("is_radian") = py::none())
        .def("set_fense_mode", unlocked(method(&Vekta::set_fense_mode)), py::arg("on_off"))
        .def("set_collision_rebound", unlocked(method(&Vekta::set_collision_rebound)), py::arg("on_off"));

    // --- timers and the counter ----------------------------------------------------------------------
    robot
        .def("set_timer", unlocked(method(&Vekta::set_timer)), py::arg("secs_later"), py::arg("tid"),
             py::arg("fun_code"), py::arg("param1") = 0, py::arg("param2") = 0)
        .def("cancel_timer", unlocked(method(&Vekta::cancel_timer)), py::arg("tid"))
        .def("set_counter_reset", unlocked(method(&Vekta::set_counter_reset)))
        .def("set_counter_increase", unlocked(method(&Vekta::set_counter_increase)), py::arg("val") = 1);

    // --- frames and dynamics --------------------------------------------------------------------------
    robot
        .def("set_world_offset", unlocked(method(&Vekta::set_world_offset)), py::arg("offset"),
             py::arg("is_radian") = py::none())
        .def("set_tcp_offset",
             unlocked([](Vekta& self, const std::vector<double>& offset, Radian is_radian, bool wait) {
                 // The C++ method takes its options as a structure, and the lambda exposes one of
                 // them as a plain Python keyword. The designated initializer sets wait and leaves
                 // the remaining options at their defaults.
                 return self.set_tcp_offset(offset, is_radian, {.wait = wait});
             }),
             py::arg("offset"), py::arg("is_radian") = py::none(), py::arg("wait") = false)
        .def("set_tcp_jerk", unlocked(method(&Vekta::set_tcp_jerk)), py::arg("jerk"))
        .def("set_tcp_maxacc", unlocked(method(&Vekta::set_tcp_maxacc)), py::arg("acc"))
        .def("set_joint_jerk", unlocked(method(&Vekta::set_joint_jerk)), py::arg("jerk"),
             py::arg("is_radian") = py::none())
        .def("set_joint_maxacc", unlocked(method(&Vekta::set_joint_maxacc)), py::arg("maxacc"),
             py::arg("is_radian") = py::none())
        .def(
            "set_collision_sensitivity",
            [](Vekta& self, const py::object& value) {
                // The parameter is taken as a Python object so that strict_int can see its real
                // type; with an int parameter pybind11 would let True through as 1. The check
                // reads a Python object and therefore has to finish before nogil releases the
                // lock.
                const int v = strict_int(value, "value");
                return nogil([&] { return self.set_collision_sensitivity(v); });
            },
            py::arg("value"))
        .def(
            "set_teach_sensitivity",
            [](Vekta& self, const py::object& value) {
                // The same order applies as for the collision sensitivity: check under the lock,
                // then send the plain int without it.
                const int v = strict_int(value, "value");
                return nogil([&] { return self.set_teach_sensitivity(v); });
            },
            py::arg("value"))
        .def("set_gravity_direction", unlocked(method(&Vekta::set_gravity_direction)), py::arg("direction"))
        .def("set_mount_direction", unlocked(method(&Vekta::set_mount_direction)), py::arg("base_tilt_deg"),
             py::arg("rotation_deg"), py::arg("is_radian") = py::none());

    // --- persistence and the snapshot ------------------------------------------------------------------
    robot.def("clean_conf", unlocked(method(&Vekta::clean_conf)))
        .def("save_conf", unlocked(method(&Vekta::save_conf)))
        .def("reload_dynamics", unlocked(method(&Vekta::reload_dynamics)))
        .def("get_firmware_config",
             [](Vekta& self) {
                 auto [code, c] = nogil([&] { return self.get_firmware_config(); });
                 // There is no separate not-connected result here: the caller gets a pair of code
                 // and dictionary in every case. Fields without a value are absent from the
                 // dictionary, so a lookup should allow for a missing key.
                 return py::make_tuple(code, config_dict(c));
             })
        .def(
            "set_firmware_config",
            [](Vekta& self, const py::dict& config) {
                // The whole dictionary is converted before anything is sent. A wrong type or a
                // short list raises here, with the robot's settings not yet touched by this call.
                const FirmwareConfig c = config_from(config);
                // The lambda returns nothing, so Python receives None and not a code.
                nogil([&] { self.set_firmware_config(c); });
            },
            py::arg("config"));

    // --- kinematics and limits ---------------------------------------------------------------------------
    robot
        .def(
            "get_inverse_kinematics",
            [](Vekta& self, const std::vector<double>& pose, Radian in, Radian out) {
                // The two unit flags are independent, one for the pose passed in and one for the
                // angles returned. None arrives as an empty optional and is handed on as such,
                // which keeps "not specified" apart from False.
                return get_result(nogil([&] { return self.get_inverse_kinematics(pose, in, out); }));
            },
            py::arg("pose"), py::arg("input_is_radian") = py::none(), py::arg("return_is_radian") = py::none())
        .def(
            "get_forward_kinematics",
            [](Vekta& self, const std::vector<double>& angles, Radian in, Radian out) {
                return get_result(nogil([&] { return self.get_forward_kinematics(angles, in, out); }));
            },
            py::arg("angles"), py::arg("input_is_radian") = py::none(), py::arg("return_is_radian") = py::none())
        .def(
            "is_tcp_limit",
            [](Vekta& self, const std::vector<std::optional<double>>& pose, Radian is_radian) {
                // Elements are optional too, so a pose may contain gaps: [300, None, 200, None,
                // None, None] arrives with values at indexes 0 and 2 and empty optionals
                // elsewhere.
                return limit_result(nogil([&] { return self.is_tcp_limit(pose, is_radian); }));
            },
            py::arg("pose"), py::arg("is_radian") = py::none())
        .def(
            "is_joint_limit",
            [](Vekta& self, const std::vector<std::optional<double>>& joint, Radian is_radian) {
                return limit_result(nogil([&] { return self.is_joint_limit(joint, is_radian); }));
            },
            py::arg("joint"), py::arg("is_radian") = py::none())
        .def(
            "get_tcp_rotation_radius",
            [](Vekta& self, int value) -> py::object {
                // The explicit py::object return type is needed because the two returns differ, an
                // int in one case and a tuple in the other. A caller that unpacks the result into
                // two names must handle the lone int first.
                auto [code, radius] = nogil([&] { return self.get_tcp_rotation_radius(value); });
                if (code == APIState::NOT_CONNECTED) return py::int_(code);  // the bare code
                return py::make_tuple(code, radius);
            },
            py::arg("value") = 6)
        .def(
            "get_max_joint_velocity",
            [](Vekta& self, double eveloc, const std::vector<double>& joint_pos, Radian is_radian) {
                auto [code, v] = nogil([&] { return self.get_max_joint_velocity(eveloc, joint_pos, is_radian); });
                // The result is a list [code, value], not the tuple its neighbours return, and it
                // keeps that shape whatever the code is.
                py::list out;
                out.append(code);
                out.append(v);
                return out;
            },
            py::arg("eveloc"), py::arg("joint_pos"), py::arg("is_radian") = py::none());

    // --- self-collision, report content, hardware ---------------------------------------------------
    robot.def("set_self_collision_detection", unlocked(method(&Vekta::set_self_collision_detection)), py::arg("on_off"))
        .def(
            "set_collision_tool_model",
            [](Vekta& self, int tool_type, const py::args& args, const py::kwargs& kwargs) {
                // The tool's dimensions can come by position, by keyword, or both, and the two
                // groups are passed on separately. A call with 50 after the tool type and
                // radius=30 gives params {50.0} and named.radius 30.0. Both conversions read
                // Python objects, so they come before the lock is released.
                const auto params = args.cast<std::vector<double>>();
                const auto named = collision_named(kwargs);
                return nogil([&] { return self.set_collision_tool_model(tool_type, params, named); });
            },
            py::arg("tool_type"))
        .def("set_report_tau_or_i", unlocked(method(&Vekta::set_report_tau_or_i)), py::arg("tau_or_i") = 0)
        .def("get_report_tau_or_i",
             [](Vekta& self) { return get_result(nogil([&] { return self.get_report_tau_or_i(); })); })
        .def("get_power_board_version",
             [](Vekta& self) { return get_result(nogil([&] { return self.get_power_board_version(); })); })
        .def("get_hd_types", [](Vekta& self) { return get_result(nogil([&] { return self.get_hd_types(); })); });

    // --- calibration ------------------------------------------------------------------------------------
    robot
        .def(
            "calibrate_tcp_coordinate_offset",
            [](Vekta& self, const std::vector<std::vector<double>>& four_points, Radian is_radian) {
                return get_result(nogil([&] { return self.calibrate_tcp_coordinate_offset(four_points, is_radian); }));
            },
            py::arg("four_points"), py::arg("is_radian") = py::none())
        .def(
            "calibrate_tcp_orientation_offset",
            [](Vekta& self, const std::vector<double>& rpy_be, const std::vector<double>& rpy_bt, Radian in,
               Radian out) {
                return get_result(
                    nogil([&] { return self.calibrate_tcp_orientation_offset(rpy_be, rpy_bt, in, out); }));
            },
            py::arg("rpy_be"), py::arg("rpy_bt"), py::arg("input_is_radian") = py::none(),
            py::arg("return_is_radian") = py::none())
        .def(
            "calibrate_user_orientation_offset",
            [](Vekta& self, const std::vector<std::vector<double>>& three_points, int mode, int trust_ind, Radian in,
               Radian out) {
                // The points arrive as nested vectors already copied from the Python lists, so the
                // lambda can refer to them while other Python threads run. mode and trust_ind are
                // handed on as given.
                return get_result(nogil(
                    [&] { return self.calibrate_user_orientation_offset(three_points, mode, trust_ind, in, out); }));
            },
            py::arg("three_points"), py::arg("mode") = 0, py::arg("trust_ind") = 0,
            py::arg("input_is_radian") = py::none(), py::arg("return_is_radian") = py::none())
        .def(
            "calibrate_user_coordinate_offset",
            [](Vekta& self, const std::vector<double>& rpy_ub, const std::vector<double>& pos_b_uorg,
               Radian is_radian) {
                return get_result(
                    nogil([&] { return self.calibrate_user_coordinate_offset(rpy_ub, pos_b_uorg, is_radian); }));
            },
            py::arg("rpy_ub"), py::arg("pos_b_uorg"), py::arg("is_radian") = py::none());

    // --- identification ------------------------------------------------------------------------------
    robot
        .def(
            "iden_tcp_load",
            [](Vekta& self, double estimated_mass) {
                return get_result(nogil([&] { return self.iden_tcp_load(estimated_mass); }));
            },
            py::arg("estimated_mass") = 0)
        .def(
            "iden_joint_friction",
            [](Vekta& self, std::optional<std::string> sn) {
                // sn is a C++ optional owned by this call, with None turned into an empty
                // optional, so capturing it by reference without the lock involves no Python
                // object.
                return get_result(nogil([&] { return self.iden_joint_friction(sn); }));
            },
            py::arg("sn") = py::none());

    // --- the facade's names and defaults -----------------------------------------------------------------
    api.def("set_reduced_mode", unlocked(method(&Vekta::set_reduced_mode)), py::arg("on"))
        .def("set_collision_rebound", unlocked(method(&Vekta::set_collision_rebound)), py::arg("on"))
        .def("set_joint_maxacc", unlocked(method(&Vekta::set_joint_maxacc)), py::arg("acc"),
             py::arg("is_radian") = py::none())
        .def("get_joints_torque", [](Vekta& self) { return joints_torque(self, std::nullopt); });
    // The robot's set_fense_mode (on_off) is not the facade's: here the alias names the argument `on` too.
    for (const char* name : {"set_fence_mode", "set_fense_mode"})
        api.def(name, unlocked([](VektaAPI& self, bool on) { return self.set_fence_mode(on); }), py::arg("on"));
}

}  // namespace vekta::py_bind
