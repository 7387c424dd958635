// The command channel (the facade's `core`): the session's commands, the
// servo register commands and the whole arm catalogue, each by its name,
// returning what the channel returns: a reply list [code, values...] or a
// code alone. Every command is a blocking transaction and runs without the
// interpreter lock.

#include "bindings.hpp"

#include "vekta/protocol/vobus_cmd.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vekta::py_bind {

namespace {

// The Python-side type of a channel argument: sequences arrive as lists,
// texts as str; everything else as it is.
template <class T>
struct PyArg {
    using type = T;
};
// A span merely views memory, and a Python list holds no contiguous doubles to view. The vector
// owns the converted numbers for the length of the call and converts to the span when the command
// is invoked. The match is on the exact parameter type, so a command with another kind of view
// parameter needs its own specialization or it falls back to the unchanged type.
template <>
struct PyArg<std::span<const double>> {
    using type = std::vector<double>;
};
// Because the elements are ints, pybind11 refuses a list holding floats: [1, 2] is accepted, [1.0,
// 2.0] raises a TypeError before the command is called.
template <>
struct PyArg<std::span<const int>> {
    using type = std::vector<int>;
};
// Just the outer span has to be replaced, since the rows are vectors that own their data already.
// Rows may differ in length as far as this conversion is concerned.
template <>
struct PyArg<std::span<const std::vector<double>>> {
    using type = std::vector<std::vector<double>>;
};
// The std::string holds its own copy of the characters, so the view given to the command does not
// depend on a Python str while the interpreter lock is released.
template <>
struct PyArg<std::string_view> {
    using type = std::string;
};

// Flattens a reply into one list with the code in front: code 0 with values {1, 2} becomes [0, 1,
// 2], and a reply without values becomes [code]. Values therefore start at index 1, and a caller
// must check the length or the code before reading them.
template <class T>
py::object to_py(const ReplyList<T>& r) {
    py::list out;
    out.append(r.code);
    for (const auto& v : r.values) out.append(v);
    return py::object(std::move(out));
}
// The overload for commands that answer with a code alone. cmd picks between this and the list
// form by the C++ return type, so changing a command's return type also changes what Python sees,
// from an int to a list or back.
py::object to_py(int code) { return py::int_(code); }

// The reduced states as their reply list: code, on, the Cartesian boundary,
// TCP speed, joint speed, then joint ranges, fence and rebound (0, 0, 0 for
// the short reply).
py::object to_py(const std::pair<int, ReducedStates>& r, bool long_layout) {
    // This overload takes a second argument because the reply alone does not tell which layout was
    // asked for. That extra argument is also why the command cannot be bound through cmd, which
    // calls to_py with the result and nothing else.
    const auto& s = r.second;
    py::list out;
    out.append(r.first);
    out.append(s.on);
    // Copying the limits into a vector makes them one nested list at index 2. Appending them one
    // by one would shift the speeds and whatever follows.
    out.append(std::vector<int>(s.xyz_limits.begin(), s.xyz_limits.end()));
    out.append(s.tcp_speed);
    out.append(s.joint_speed);
    if (long_layout) {
        // The ranges are single-precision floats and Python's float is double, so a value is
        // widened without rounding: a stored 0.1f shows up in Python as about 0.10000000149.
        out.append(std::vector<float>(s.joint_ranges.begin(), s.joint_ranges.end()));
        out.append(s.fense_on);
        out.append(s.collis_reb);
    } else {
        // The three zeros stand in for ranges, fence and rebound, which gives both layouts eight
        // elements. Index 5 differs in type, though: a nested list in the long layout, the integer
        // 0 in the short one.
        for (int i = 0; i < 3; ++i) out.append(0);
    }
    return py::object(std::move(out));
}

/// A channel command as a Python method: arguments converted, the call made
/// without the interpreter lock, the result converted.
template <class R, class C, class... A>
auto cmd(R (C::*fn)(A...)) {
    // The lambda's parameter list is spelled out from the command's own signature through PyArg,
    // which is what lets pybind11 work out the Python argument types. The arguments are taken by
    // value, so vectors and strings live in this frame until the command has returned, and the
    // spans and views made from them stay valid throughout.
    return [fn](VobusCmd& c, typename PyArg<A>::type... args) {
        // nogil has taken the lock back by the time to_py runs, an order that matters because
        // to_py creates Python objects. The captured arguments are C++ values, so the inner lambda
        // needs no lock. The explicit return type hands the result on exactly as the command
        // declares it.
        return to_py(nogil([&]() -> R { return (c.*fn)(args...); }));
    };
}

using C = VobusCmd;
using Doubles = std::vector<double>;

}  // namespace

// Most entries pair a command name with cmd(&C::name), and the argument names are given in the
// order of the C++ parameters. A member pointer loses its default arguments, so the defaults are
// set here and have to be kept in step by hand. When names are given, pybind11 checks at compile
// time that their number matches the parameters, but it cannot notice two that are swapped.
void bind_core(py::module_& m) {
    using py::arg;
    // The shared_ptr holder lets Python share ownership of the channel with C++ code, so a
    // reference kept in a script keeps the object alive. Among the entries below, state_is_ready,
    // has_err_warn, get_prot_flag and set_debug are bound directly and not through cmd: they run
    // with the interpreter lock held, and pybind11 converts their results itself.
    Documented<VobusCmd, std::shared_ptr<VobusCmd>> core(m, "VobusCmd", "The command channel of a connection.");

    // --- session and servo register commands ------------------------------------------------
    core.def("get_version", cmd(&C::get_version))
        .def("get_robot_sn", cmd(&C::get_robot_sn))
        .def("motion_en", cmd(&C::motion_en), arg("axis"), arg("enable"))
        .def("set_state", cmd(&C::set_state), arg("value"))
        .def("get_state", cmd(&C::get_state))
        .def("get_cmdnum", cmd(&C::get_cmdnum))
        .def("get_err_code", cmd(&C::get_err_code))
        .def("clean_err", cmd(&C::clean_err))
        .def("clean_war", cmd(&C::clean_war))
        .def("set_brake", cmd(&C::set_brake), arg("axis"), arg("enable"))
        .def("set_mode", cmd(&C::set_mode), arg("mode"), arg("detection_param") = -1)
        .def("servo_addr_r16", cmd(&C::servo_addr_r16), arg("axis"), arg("addr"))
        .def("servo_addr_r32", cmd(&C::servo_addr_r32), arg("axis"), arg("addr"))
        .def("servo_addr_w16", cmd(&C::servo_addr_w16), arg("axis"), arg("addr"), arg("value"))
        .def("servo_addr_w32", cmd(&C::servo_addr_w32), arg("axis"), arg("addr"), arg("value"))
        .def("servo_error_addr_r32", cmd(&C::servo_error_addr_r32), arg("axis"), arg("addr"))
        .def("servo_set_zero", cmd(&C::servo_set_zero), arg("axis"))
        .def("servo_get_dbmsg", cmd(&C::servo_get_dbmsg))
        .def_property_readonly("state_is_ready", &C::state_is_ready)
        .def_property_readonly("has_err_warn", &C::has_err_warn)
        .def("get_prot_flag", &C::get_prot_flag)
        .def("set_prot_flag", cmd(&C::set_prot_flag), arg("prot_flag"))
        .def("set_debug", &C::set_debug, arg("debug"));

    // --- motion --------------------------------------------------------------------------------
    core.def("move_line", cmd(&C::move_line), arg("pose"), arg("speed"), arg("acc"), arg("time"),
             arg("only_check_type") = 0)
        .def("move_line_common", cmd(&C::move_line_common), arg("pose"), arg("speed"), arg("acc"), arg("time"),
             arg("radius") = -1.0, arg("coord") = 0, arg("is_axis_angle") = false, arg("only_check_type") = 0)
        .def("move_lineb", cmd(&C::move_lineb), arg("pose"), arg("speed"), arg("acc"), arg("time"), arg("radius"),
             arg("only_check_type") = 0)
        .def("move_joint", cmd(&C::move_joint), arg("joints"), arg("speed"), arg("acc"), arg("time"),
             arg("only_check_type") = 0)
        .def("move_jointb", cmd(&C::move_jointb), arg("joints"), arg("speed"), arg("acc"), arg("radius"),
             arg("only_check_type") = 0)
        .def("move_gohome", cmd(&C::move_gohome), arg("speed"), arg("acc"), arg("time"), arg("only_check_type") = 0)
        .def("sleep_instruction", cmd(&C::sleep_instruction), arg("seconds"))
        .def("move_circle", cmd(&C::move_circle), arg("pose1"), arg("pose2"), arg("speed"), arg("acc"), arg("time"),
             arg("percent"), arg("only_check_type") = 0)
        .def("move_circle_common", cmd(&C::move_circle_common), arg("pose1"), arg("pose2"), arg("speed"), arg("acc"),
             arg("time"), arg("percent"), arg("coord") = 0, arg("is_axis_angle") = false, arg("only_check_type") = 0)
        .def("move_line_tool", cmd(&C::move_line_tool), arg("pose"), arg("speed"), arg("acc"), arg("time"),
             arg("only_check_type") = 0)
        .def("move_servoj", cmd(&C::move_servoj), arg("joints"), arg("speed"), arg("acc"), arg("time"))
        .def("move_servo_cartesian", cmd(&C::move_servo_cartesian), arg("pose"), arg("speed"), arg("acc"), arg("time"))
        .def("set_servot", cmd(&C::set_servot), arg("torques"))
        .def("vc_set_jointv", cmd(&C::vc_set_jointv), arg("velocities"), arg("sync"), arg("duration") = -1.0)
        .def("vc_set_linev", cmd(&C::vc_set_linev), arg("velocities"), arg("coord"), arg("duration") = -1.0)
        .def("move_relative", cmd(&C::move_relative), arg("pose"), arg("speed"), arg("acc"), arg("time"), arg("radius"),
             arg("is_joint_motion") = false, arg("is_angle_axis") = false, arg("only_check_type") = 0)
        .def("move_line_aa", cmd(&C::move_line_aa), arg("pose"), arg("speed"), arg("acc"), arg("time"), arg("coord"),
             arg("relative"), arg("only_check_type") = 0)
        .def("move_servo_cart_aa", cmd(&C::move_servo_cart_aa), arg("pose"), arg("speed"), arg("acc"),
             arg("tool_coord"), arg("relative"));

    // --- motion parameters and configuration ------------------------------------------------------
    core.def("set_tcp_jerk", cmd(&C::set_tcp_jerk), arg("jerk"))
        .def("set_tcp_maxacc", cmd(&C::set_tcp_maxacc), arg("acc"))
        .def("set_joint_jerk", cmd(&C::set_joint_jerk), arg("jerk"))
        .def("set_joint_maxacc", cmd(&C::set_joint_maxacc), arg("acc"))
        .def("set_tcp_offset", cmd(&C::set_tcp_offset), arg("offset"))
        .def("set_tcp_load", cmd(&C::set_tcp_load), arg("mass"), arg("centre"))
        .def("set_collis_sens", cmd(&C::set_collis_sens), arg("value"))
        .def("set_teach_sens", cmd(&C::set_teach_sens), arg("value"))
        .def("clean_conf", cmd(&C::clean_conf))
        .def("save_conf", cmd(&C::save_conf))
        .def("set_gravity_dir", cmd(&C::set_gravity_dir), arg("direction"))
        .def("set_safe_level", cmd(&C::set_safe_level), arg("level"))
        .def("set_allow_approx_motion", cmd(&C::set_allow_approx_motion), arg("on"))
        .def("set_report_tau_or_i", cmd(&C::set_report_tau_or_i), arg("tau_or_i"))
        .def("set_world_offset", cmd(&C::set_world_offset), arg("offset"))
        .def("set_self_collision_detection", cmd(&C::set_self_collision_detection), arg("on"))
        .def("set_collision_tool_model", cmd(&C::set_collision_tool_model), arg("tool_type"), arg("params") = Doubles{})
        .def("set_simulation_robot", cmd(&C::set_simulation_robot), arg("on"))
        .def("set_cartesian_velo_continuous", cmd(&C::set_cartesian_velo_continuous), arg("on"))
        .def("shutdown_system", cmd(&C::shutdown_system), arg("value"))
        .def("reload_dynamics", cmd(&C::reload_dynamics));

    // --- timers and counters ----------------------------------------------------------------------
    core.def("set_timer", cmd(&C::set_timer), arg("sec_later"), arg("timer_id"), arg("fun_code"), arg("param1") = 0,
             arg("param2") = 0)
        .def("cancel_timer", cmd(&C::cancel_timer), arg("timer_id"))
        .def("cnter_reset", cmd(&C::cnter_reset))
        .def("cnter_plus", cmd(&C::cnter_plus));

    // --- reduced mode, limits and safety ---------------------------------------------------------------
    core.def("set_reduced_linespeed", cmd(&C::set_reduced_linespeed), arg("speed"))
        .def("set_reduced_jointspeed", cmd(&C::set_reduced_jointspeed), arg("speed"))
        .def("get_reduced_mode", cmd(&C::get_reduced_mode))
        .def("set_reduced_mode", cmd(&C::set_reduced_mode), arg("on"))
        .def("set_xyz_limits", cmd(&C::set_xyz_limits), arg("limits"))
        .def(
            "get_reduced_states",
            [](C& c, int length) {
                // The same length selects the request and the layout of the answer. Just the exact
                // value REDUCED_STATES_LONG gives the long form; with another length, including
                // the default REDUCED_STATES_SHORT, the last three elements are the zeros. The
                // comparison needs no reply data, so it can stand outside the nogil call.
                return to_py(nogil([&] { return c.get_reduced_states(length); }), length == C::REDUCED_STATES_LONG);
            },
            arg("length") = C::REDUCED_STATES_SHORT)
        .def("set_reduced_jrange", cmd(&C::set_reduced_jrange), arg("ranges"))
        .def("set_fense_on", cmd(&C::set_fense_on), arg("on"))
        .def("set_collis_reb", cmd(&C::set_collis_reb), arg("on"))
        .def("get_safe_level", cmd(&C::get_safe_level));

    // --- queries and kinematics -------------------------------------------------------------------------
    core.def("get_report_tau_or_i", cmd(&C::get_report_tau_or_i))
        .def("get_tcp_rotation_radius", cmd(&C::get_tcp_rotation_radius), arg("value"))
        .def("get_tcp_pose", cmd(&C::get_tcp_pose))
        .def("get_joint_pos", cmd(&C::get_joint_pos))
        .def("get_joint_states", cmd(&C::get_joint_states), arg("num") = 3)
        .def("get_ik", cmd(&C::get_ik), arg("pose"))
        .def("get_fk", cmd(&C::get_fk), arg("joints"))
        .def("is_joint_limit", cmd(&C::is_joint_limit), arg("joints"))
        .def("is_tcp_limit", cmd(&C::is_tcp_limit), arg("pose"))
        .def("get_joint_tau", cmd(&C::get_joint_tau))
        .def("get_pose_offset", cmd(&C::get_pose_offset), arg("pose1"), arg("pose2"), arg("orient_type_in") = 0,
             arg("orient_type_out") = 0)
        .def("get_position_aa", cmd(&C::get_position_aa))
        .def("get_max_joint_velocity", cmd(&C::get_max_joint_velocity), arg("eveloc"), arg("joints"))
        .def("get_hd_types", cmd(&C::get_hd_types))
        .def("get_power_board_version", cmd(&C::get_power_board_version));

    // --- trajectory recording ------------------------------------------------------------------------------
    core.def("set_record_traj", cmd(&C::set_record_traj), arg("value"))
        .def("save_traj", cmd(&C::save_traj), arg("name"), arg("wait_time") = 2.0)
        .def("load_traj", cmd(&C::load_traj), arg("name"), arg("wait_time") = 2.0)
        .def("playback_traj", cmd(&C::playback_traj), arg("times"), arg("speed_factor") = 1)
        .def("playback_traj_old", cmd(&C::playback_traj_old), arg("times"))
        .def("get_traj_rw_status", cmd(&C::get_traj_rw_status));

    // --- identification and calibration --------------------------------------------------------------------
    core.def("iden_load", cmd(&C::iden_load), arg("type"), arg("n"), arg("timeout") = C::IDEN_LOAD_TIMEOUT,
             arg("estimated_mass") = 0.0)
        .def("iden_tcp_load", cmd(&C::iden_tcp_load), arg("estimated_mass") = 0.0)
        .def("iden_joint_friction", cmd(&C::iden_joint_friction), arg("sn"), arg("timeout") = C::IDEN_FRICTION_TIMEOUT)
        .def("cali_tcp_pose", cmd(&C::cali_tcp_pose), arg("four_points"))
        .def("cali_tcp_orient", cmd(&C::cali_tcp_orient), arg("rpy_be"), arg("rpy_bt"))
        .def("cali_user_orient", cmd(&C::cali_user_orient), arg("three_points"), arg("mode") = 0, arg("trust_ind") = 0)
        .def("cali_user_pos", cmd(&C::cali_user_pos), arg("rpy_ub"), arg("origin"));
}

}  // namespace vekta::py_bind
