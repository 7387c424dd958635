// The tool-end Modbus channel on the robot object, and the pass-through
// commands on the command channel (`core`), each returning its reply list.

#include "bindings.hpp"

#include "vekta/protocol/vobus_cmd.hpp"

#include <pybind11/stl.h>

#include <stdexcept>

namespace vekta::py_bind {

namespace {

// Flattens a reply into one Python list with the code first: code 0 with values 3 and 7 becomes
// [0, 3, 7], and a reply without values becomes [code]. Callers therefore find the first value at
// index 1. It creates Python objects, so it must be called with the GIL held, outside nogil.
template <class T>
py::list reply_list(const ReplyList<T>& r) {
    py::list out;
    out.append(r.code);
    for (const auto& v : r.values) out.append(v);
    return out;
}

// Wraps a VobusCmd method that returns a ReplyList. The lambda's parameters are deduced from the
// method pointer, so pybind11 converts the Python arguments to exactly the method's own types.
// Only the pointer is captured, by value, so the lambda stays valid after registration ends. The
// pattern matches non-const methods without overloads; others need a cast or a lambda of their
// own.
template <class R, class C, class... A>
auto listed(R (C::*fn)(A...)) {
    // The order matters: the exchange finishes inside nogil and yields a C++ reply, and only then
    // does reply_list build the Python list.
    return [fn](VobusCmd& c, A... args) { return reply_list(nogil([&] { return (c.*fn)(args...); })); };
}
// The counterpart of listed for methods that return a plain int: Python gets the bare code, not a
// list of one element. A method returning a ReplyList does not match this signature, so mixing up
// the two wrappers in this direction fails to compile.
template <class C, class... A>
auto coded(int (C::*fn)(A...)) {
    return [fn](VobusCmd& c, A... args) { return nogil([&] { return (c.*fn)(args...); }); };
}

// Turns the controller I/O state into a dict for cgpio_get_state. The keys are what Python callers
// look up, so renaming one breaks them even though the C++ still compiles.
py::dict cgpio_dict(const CgpioState& s) {
    py::dict d;
    d["state"] = s.state;
    d["error_code"] = s.error_code;
    // Copying into vectors of int and double fixes the element types Python sees, whatever the
    // struct stores, and hands out lists that are independent of `s`.
    d["digital"] = std::vector<int>(s.digital.begin(), s.digital.end());
    d["analog"] = std::vector<double>(s.analog.begin(), s.analog.end());
    d["input_functions"] = s.input_functions;
    d["output_functions"] = s.output_functions;
    return d;
}

using Ints = std::vector<int>;
using Doubles = std::vector<double>;

}  // namespace

// Works on three classes: the robot class gets the session's Modbus methods, the facade gets its
// own form of the raw exchange, and VobusCmd gets the pass-through commands. VobusCmd must already
// be registered in `m`, because it is fetched from there by name and extended; otherwise the
// lookup raises while the module is loading.
void bind_bus(py::module_& m, PyVekta& cls, PyVektaAPI& api) {
    cls.def("checkset_modbus_baud", unlocked(method(&Vekta::checkset_modbus_baud)), py::arg("baudrate"),
            py::arg("check") = true, py::arg("host_id") = 9)
        .def("get_modbus_baudrate_inx", unlocked(method(&Vekta::get_modbus_baudrate_inx)), py::arg("host_id") = 9)
        .def("set_tgpio_modbus_baudrate", unlocked(method(&Vekta::set_tgpio_modbus_baudrate)), py::arg("baud"))
        .def("get_tgpio_modbus_baudrate", unlocked(method(&Vekta::get_tgpio_modbus_baudrate)))
        .def("set_tgpio_modbus_timeout", unlocked(method(&Vekta::set_tgpio_modbus_timeout)), py::arg("timeout"),
             py::arg("is_transparent_transmission") = false, py::arg("is_tt") = py::none())
        .def(
            "getset_tgpio_modbus_data",
            [](Vekta& self, const Ints& datas, int min_res_len, bool ignore_log, int host_id, bool tt, bool use_503,
               std::optional<bool> is_tt) {
                // The arguments are already C++ values when the lambda runs, so capturing them by
                // reference inside nogil involves no Python object. An omitted is_tt arrives as an
                // empty optional, which keeps "not given" distinct from false.
                auto r = nogil([&] {
                    return self.getset_tgpio_modbus_data(datas, min_res_len, ignore_log, host_id, tt, use_503, is_tt);
                });
                // The reply data is copied into ints, so Python receives (code, list of numbers)
                // rather than a bytes object. Here the data is a nested list, unlike the flat
                // lists of the `core` commands.
                return py::make_tuple(r.first, Ints(r.second.begin(), r.second.end()));
            },
            py::arg("datas"), py::arg("min_res_len") = 0, py::arg("ignore_log") = false, py::arg("host_id") = 9,
            py::arg("is_transparent_transmission") = false, py::arg("use_503_port") = false,
            py::arg("is_tt") = py::none())
        .def(
            "check_modbus_code",
            [](Vekta& self, const Ints& ret, int length, bool only_check_code, int host_id) {
                // `ret` is a flat list with the code at index 0, so an empty list has to be
                // refused before ret[0] is read. pybind11 turns this exception into a ValueError.
                if (ret.empty()) throw std::invalid_argument("ret must hold the code");
                // Splits the flat list: [0, 9, 3] becomes code 0 with the data 9 and 3. A list
                // holding only the code is fine, since subspan(1) of one element is an empty span.
                RawReply r{ret[0], to_bytes_checked(std::span<const int>(ret).subspan(1))};
                return nogil([&] { return self.check_modbus_code(r, length, only_check_code, host_id); });
            },
            py::arg("ret"), py::arg("length") = 2, py::arg("only_check_code") = false, py::arg("host_id") = 9)
        .def("set_baud_checkset_enable", method(&Vekta::set_baud_checkset_enable), py::arg("enable"))
        .def("set_checkset_default_baud", method(&Vekta::set_checkset_default_baud), py::arg("type"), py::arg("baud"))
        .def("get_checkset_default_baud", method(&Vekta::get_checkset_default_baud), py::arg("type"))
        .def("connect_503", unlocked(method(&Vekta::connect_503)));

    // The facade's raw exchange takes no log switch: the host comes third.
    api.def(
        "getset_tgpio_modbus_data",
        [](VektaAPI& self, const Ints& datas, int min_res_len, int host_id, bool tt, bool use_503,
           std::optional<bool> is_tt) {
            // On the robot class the third positional argument is ignore_log, while here it is
            // host_id. Code that has to work with both classes should pass host_id by keyword.
            auto r =
                nogil([&] { return self.getset_tgpio_modbus_data(datas, min_res_len, host_id, tt, use_503, is_tt); });
            // Same result shape as the robot class's method: (code, list of ints).
            return py::make_tuple(r.first, Ints(r.second.begin(), r.second.end()));
        },
        py::arg("datas"), py::arg("min_res_len") = 0, py::arg("host_id") = 9,
        py::arg("is_transparent_transmission") = false, py::arg("use_503_port") = false, py::arg("is_tt") = py::none());

    // The pass-through commands of `core`, by their names.
    Documented<VobusCmd, std::shared_ptr<VobusCmd>> core(m.attr("VobusCmd"));
    // A method pointer carries no default arguments, so the defaults are spelled out here and have
    // to be kept in step with the C++ declarations by hand. Each py::arg list follows the method's
    // parameter order, because pybind11 matches names to parameters by position. Use listed for a
    // ReplyList result and coded for an int; the entries with their own lambda take list
    // arguments, return another shape or state their parameters explicitly.
    core.def("tgpio_addr_w16", listed(&VobusCmd::tgpio_addr_w16), py::arg("addr"), py::arg("value"), py::arg("bid") = 9)
        .def("tgpio_addr_w32", listed(&VobusCmd::tgpio_addr_w32), py::arg("addr"), py::arg("value"), py::arg("bid") = 9)
        .def(
            "tgpio_addr_r16",
            [](VobusCmd& c, int addr, int bid) {
                // Written out with its two int parameters, but the result has the same form as
                // from listed: the code, then the values.
                return reply_list(nogil([&] { return c.tgpio_addr_r16(addr, bid); }));
            },
            py::arg("addr"), py::arg("bid") = 9)
        .def(
            "tgpio_addr_r32",
            [](VobusCmd& c, int addr, int bid) {
                return reply_list(nogil([&] { return c.tgpio_addr_r32(addr, bid); }));
            },
            py::arg("addr"), py::arg("bid") = 9)
        .def("gripper_addr_w16", listed(&VobusCmd::gripper_addr_w16), py::arg("addr"), py::arg("value"))
        .def("gripper_addr_r16", listed(&VobusCmd::gripper_addr_r16), py::arg("addr"))
        .def("gripper_addr_w32", listed(&VobusCmd::gripper_addr_w32), py::arg("addr"), py::arg("value"))
        .def("gripper_addr_r32", listed(&VobusCmd::gripper_addr_r32), py::arg("addr"))
        .def("gripper_set_en", listed(&VobusCmd::gripper_set_en), py::arg("value"))
        .def("gripper_set_mode", listed(&VobusCmd::gripper_set_mode), py::arg("value"))
        .def("gripper_set_zero", listed(&VobusCmd::gripper_set_zero))
        .def("gripper_get_pos", listed(&VobusCmd::gripper_get_pos))
        .def("gripper_set_pos", listed(&VobusCmd::gripper_set_pos), py::arg("pulse"))
        .def("gripper_set_posspd", listed(&VobusCmd::gripper_set_posspd), py::arg("speed"))
        .def("gripper_clean_err", listed(&VobusCmd::gripper_clean_err))
        .def("gripper_get_errcode", listed(&VobusCmd::gripper_get_errcode))
        .def("tgpio_get_digital", listed(&VobusCmd::tgpio_get_digital))
        .def("tgpio_set_digital", listed(&VobusCmd::tgpio_set_digital), py::arg("ionum"), py::arg("value"))
        .def("tgpio_get_analog1", listed(&VobusCmd::tgpio_get_analog1))
        .def("tgpio_get_analog2", listed(&VobusCmd::tgpio_get_analog2))
        .def("set_modbus_timeout", coded(&VobusCmd::set_modbus_timeout), py::arg("value"),
             py::arg("is_transparent_transmission") = false)
        .def("set_modbus_baudrate", listed(&VobusCmd::set_modbus_baudrate), py::arg("baud"), py::arg("use_old") = false)
        .def("set_modbus_baudrate_old", listed(&VobusCmd::set_modbus_baudrate_old), py::arg("baud"))
        .def(
            "tgpio_set_modbus",
            [](VobusCmd& c, const Ints& modbus_t, int len_t, int host_id, double limit_sec, bool tt) {
                // len_t is passed on as the caller gave it, separately from the list; the binding
                // does not derive it from the size of modbus_t. An element that does not fit an
                // int is rejected during argument conversion, before anything is sent.
                return reply_list(nogil([&] { return c.tgpio_set_modbus(modbus_t, len_t, host_id, limit_sec, tt); }));
            },
            py::arg("modbus_t"), py::arg("len_t"), py::arg("host_id") = 9, py::arg("limit_sec") = 0.0,
            py::arg("is_transparent_transmission") = false)
        .def(
            "gripper_modbus_w16s",
            [](VobusCmd& c, int addr, const Ints& value, int n) {
                // The count `n` is called "length" in Python and is handed over beside the list,
                // not computed from it.
                return reply_list(nogil([&] { return c.gripper_modbus_w16s(addr, value, n); }));
            },
            py::arg("addr"), py::arg("value"), py::arg("length"))
        .def("gripper_modbus_r16s", listed(&VobusCmd::gripper_modbus_r16s), py::arg("addr"), py::arg("length"))
        .def("gripper_modbus_set_en", listed(&VobusCmd::gripper_modbus_set_en), py::arg("value"))
        .def("gripper_modbus_set_mode", listed(&VobusCmd::gripper_modbus_set_mode), py::arg("value"))
        .def("gripper_modbus_set_zero", listed(&VobusCmd::gripper_modbus_set_zero))
        .def("gripper_modbus_set_posspd", listed(&VobusCmd::gripper_modbus_set_posspd), py::arg("speed"))
        .def("gripper_modbus_clean_err", listed(&VobusCmd::gripper_modbus_clean_err))
        .def("gripper_modbus_set_pos", listed(&VobusCmd::gripper_modbus_set_pos), py::arg("pulse"))
        .def("gripper_modbus_get_pos", listed(&VobusCmd::gripper_modbus_get_pos))
        .def("gripper_modbus_get_errcode", listed(&VobusCmd::gripper_modbus_get_errcode))
        .def(
            "track_modbus_w16s",
            [](VobusCmd& c, int addr, const Ints& value, int n) {
                // Takes the same arguments in the same order as gripper_modbus_w16s, with the
                // count again exposed as "length".
                return reply_list(nogil([&] { return c.track_modbus_w16s(addr, value, n); }));
            },
            py::arg("addr"), py::arg("value"), py::arg("length"))
        .def("track_modbus_r16s", listed(&VobusCmd::track_modbus_r16s), py::arg("addr"), py::arg("length"),
             py::arg("fcode") = 3)
        .def("cgpio_get_auxdigit", listed(&VobusCmd::cgpio_get_auxdigit))
        .def("cgpio_get_analog1", listed(&VobusCmd::cgpio_get_analog1))
        .def("cgpio_get_analog2", listed(&VobusCmd::cgpio_get_analog2))
        .def("cgpio_set_auxdigit", coded(&VobusCmd::cgpio_set_auxdigit), py::arg("ionum"), py::arg("value"))
        .def("cgpio_set_analog1", coded(&VobusCmd::cgpio_set_analog1), py::arg("value"))
        .def("cgpio_set_analog2", coded(&VobusCmd::cgpio_set_analog2), py::arg("value"))
        .def("cgpio_set_infun", coded(&VobusCmd::cgpio_set_infun), py::arg("num"), py::arg("fun"))
        .def("cgpio_set_outfun", coded(&VobusCmd::cgpio_set_outfun), py::arg("num"), py::arg("fun"))
        .def("cgpio_get_state",
             [](VobusCmd& c) {
                 // Does not use listed, because the state has named parts: the result is a (code,
                 // dict) pair instead of a flat list.
                 auto [code, s] = nogil([&] { return c.cgpio_get_state(); });
                 // The dict is built whatever the code is, so callers must check the code before
                 // relying on its contents.
                 return py::make_tuple(code, cgpio_dict(s));
             })
        .def("cgpio_delay_set_digital", coded(&VobusCmd::cgpio_delay_set_digital), py::arg("ionum"), py::arg("value"),
             py::arg("delay_sec"))
        .def("tgpio_delay_set_digital", coded(&VobusCmd::tgpio_delay_set_digital), py::arg("ionum"), py::arg("value"),
             py::arg("delay_sec"))
        .def(
            "cgpio_position_set_digital",
            [](VobusCmd& c, int ionum, bool value, const Doubles& xyz, double tol_r) {
                // The Python sequence for xyz is converted to a vector before the call, and its
                // length is not checked at this level. Python gets the bare code back, as from
                // coded.
                return nogil([&] { return c.cgpio_position_set_digital(ionum, value, xyz, tol_r); });
            },
            py::arg("ionum"), py::arg("value"), py::arg("xyz"), py::arg("tol_r"))
        .def(
            "tgpio_position_set_digital",
            [](VobusCmd& c, int ionum, bool value, const Doubles& xyz, double tol_r) {
                // Mirrors cgpio_position_set_digital argument for argument; keep the two
                // signatures alike when changing one.
                return nogil([&] { return c.tgpio_position_set_digital(ionum, value, xyz, tol_r); });
            },
            py::arg("ionum"), py::arg("value"), py::arg("xyz"), py::arg("tol_r"))
        .def(
            "cgpio_position_set_analog",
            [](VobusCmd& c, int ionum, double value, const Doubles& xyz, double tol_r) {
                // Differs from the digital variants in the type of `value`: a double here, a bool
                // there.
                return nogil([&] { return c.cgpio_position_set_analog(ionum, value, xyz, tol_r); });
            },
            py::arg("ionum"), py::arg("value"), py::arg("xyz"), py::arg("tol_r"))
        .def("config_io_stop_reset", coded(&VobusCmd::config_io_stop_reset), py::arg("io_type"), py::arg("val"))
        .def("ft_sensor_get_data", listed(&VobusCmd::ft_sensor_get_data), py::arg("is_new") = true)
        .def("ft_sensor_enable", coded(&VobusCmd::ft_sensor_enable), py::arg("on_off"))
        .def("ft_sensor_app_set", coded(&VobusCmd::ft_sensor_app_set), py::arg("app_code"))
        .def("ft_sensor_app_get", listed(&VobusCmd::ft_sensor_app_get))
        .def("ft_sensor_iden_load", listed(&VobusCmd::ft_sensor_iden_load))
        .def(
            "ft_sensor_cali_load",
            [](VobusCmd& c, const Doubles& v) { return nogil([&] { return c.ft_sensor_cali_load(v); }); },
            py::arg("iden_result_list"))
        .def("ft_sensor_set_zero", coded(&VobusCmd::ft_sensor_set_zero))
        .def(
            "set_impedance",
            [](VobusCmd& c, int coord, const Ints& c_axis, const Doubles& M, const Doubles& K, const Doubles& B) {
                // M, K and B have the same type, so swapping two of them would still compile. Keep
                // their order identical in the lambda, the call and the py::arg list. This call
                // takes together what set_impedance_mbk and set_impedance_config take separately.
                return nogil([&] { return c.set_impedance(coord, c_axis, M, K, B); });
            },
            py::arg("coord"), py::arg("c_axis"), py::arg("M"), py::arg("K"), py::arg("B"))
        .def(
            "set_impedance_mbk",
            [](VobusCmd& c, const Doubles& M, const Doubles& K, const Doubles& B) {
                // Takes only the three parameter lists; coord and c_axis go through
                // set_impedance_config.
                return nogil([&] { return c.set_impedance_mbk(M, K, B); });
            },
            py::arg("M"), py::arg("K"), py::arg("B"))
        .def(
            "set_impedance_config",
            [](VobusCmd& c, int coord, const Ints& c_axis) {
                // The other half of set_impedance's arguments: the coordinate choice and the
                // per-axis list, without M, K and B.
                return nogil([&] { return c.set_impedance_config(coord, c_axis); });
            },
            py::arg("coord"), py::arg("c_axis"))
        .def(
            "config_force_control",
            [](VobusCmd& c, int coord, const Ints& c_axis, const Doubles& f_ref, const Doubles& limits) {
                // f_ref and limits are both lists of doubles, so the compiler cannot catch an
                // exchange of the two; their order here must match the py::arg names below.
                return nogil([&] { return c.config_force_control(coord, c_axis, f_ref, limits); });
            },
            py::arg("coord"), py::arg("c_axis"), py::arg("f_ref"), py::arg("limits"))
        .def(
            "set_force_control_pid",
            [](VobusCmd& c, const Doubles& kp, const Doubles& ki, const Doubles& kd, const Doubles& xe) {
                // The last list is `xe` in this lambda but "xe_limit" for Python callers, who may
                // pass it by keyword, so the public name has to stay.
                return nogil([&] { return c.set_force_control_pid(kp, ki, kd, xe); });
            },
            py::arg("kp"), py::arg("ki"), py::arg("kd"), py::arg("xe_limit"))
        .def("ft_sensor_get_config",
             [](VobusCmd& c) {
                 // The configuration is handed out undecoded, as (code, list of ints) taken from
                 // the raw reply; an empty raw part gives (code, []). Unlike with listed, the data
                 // is nested, so its first element is at result[1][0].
                 auto r = nogil([&] { return c.ft_sensor_get_config(); });
                 return py::make_tuple(r.code, Ints(r.raw.begin(), r.raw.end()));
             })
        .def("ft_sensor_get_error", listed(&VobusCmd::ft_sensor_get_error));
}

}  // namespace vekta::py_bind
