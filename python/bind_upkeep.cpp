// The servo maintenance helper as a class: Ts_UpData on the real console and
// a working directory of the caller's choice.

#include "bindings.hpp"

#include "getparm/ts_updata.hpp"

namespace vekta::py_bind {

// Declared outside the anonymous namespace on purpose: inside it, this would name a different
// function with internal linkage and the definition with external linkage would not be found.
py::object cmd_result_object(const CmdResult& r);

namespace {

using getparm::DumpEnv;
using getparm::Ts_UpData;

// The helper with the surroundings it refers to.
struct Upkeep {
    // Must stay declared before up. Members are initialised in declaration order and destroyed in
    // reverse, so env is complete when up is built from it and is still alive while up is
    // destroyed.
    DumpEnv env;
    Ts_UpData up;
    // options is taken by value and moved on, which spares a copy when the caller hands over a
    // temporary or a moved object. DumpEnv fields not named in the braces keep their own defaults.
    Upkeep(const std::string& workdir, BaseOptions options)
        : env{.workdir = workdir, .options = std::move(options)}, up(env) {}
};

using U = Upkeep;

// The members that talk to the controller need the facade input_ip makes;
// before it they raise instead of reaching an absent facade.
Ts_UpData& connected(U& u) {
    // Callers run this inside nogil or unlocked, where creating a Python error is not allowed. It
    // therefore throws a plain C++ exception, which pybind11 turns into a RuntimeError once the
    // call has unwound.
    if (u.up.arm() == nullptr) throw std::runtime_error("no controller yet: call input_ip first");
    return u.up;
}

}  // namespace

// The bindings fall into two groups. Those that go through connected() run with the interpreter
// released and need input_ip first. The encoder conversions, the joint-zero calculations, the file
// helpers and the properties use u.up directly with the interpreter held and skip that check.
// input_ip also uses u.up directly, since it is the call that makes the facade. Among the
// properties, old_F102 alone can be assigned from Python.
void bind_upkeep(py::module_& mod) {
    Documented<Upkeep>(mod, "Ts_UpData", "Servo maintenance functions for one joint at a time.")
        .def(py::init([](const std::string& workdir, const py::kwargs& kwargs) {
                 // Keyword arguments other than workdir end up in kwargs and become the options.
                 // They are Python objects, so they are read here with the interpreter held.
                 BaseOptions options = options_from_kwargs(kwargs);
                 // The new object is handed to pybind11, which ties its lifetime to the Python
                 // instance. Building it on the heap also keeps env at a fixed address for as long
                 // as up exists.
                 return std::make_unique<Upkeep>(workdir, std::move(options));
             }),
             py::arg("workdir") = ".")
        .def("input_ip", unlocked([](U& u, const std::string& ip) { u.up.input_ip(ip); }), py::arg("ip"))
        .def("input_id", unlocked([](U& u, int joint) { connected(u).input_id(joint); }), py::arg("servo_id"))
        .def("get_robot_sn",
             [](U& u) {
                 // The check for a controller happens inside the released section, together with
                 // the call. There is no result shape for a missing connection as in the session's
                 // get_robot_sn: before input_ip this raises, and afterwards it returns a (code,
                 // text) tuple.
                 auto [code, text] = nogil([&] { return connected(u).get_robot_sn(); });
                 return py::make_tuple(code, latin1(text));
             })
        .def("get_robot_max_axis", unlocked([](U& u) { return connected(u).get_robot_max_axis(); }))
        .def_property_readonly("max_serov_id", [](U& u) { return u.up.max_serov_id(); })
        .def_property_readonly("servo_id", [](U& u) { return u.up.servo_id(); })
        .def_property_readonly("servo_err_flag", [](U& u) { return u.up.servo_err_flag(); })
        .def_property_readonly("servo_sn", [](U& u) { return u.up.servo_sn(); })
        .def_property_readonly("save_config_file", [](U& u) { return u.up.save_config_file().string(); })
        .def_property_readonly("id_reg", [](U& u) { return u.up.id_reg(); })
        .def_property(
            "old_F102", [](U& u) { return u.up.old_F102; }, [](U& u, int v) { u.up.old_F102 = v; })
        .def_property_readonly("in_mult", [](U& u) { return u.up.in_mult; })
        .def_property_readonly("in_single", [](U& u) { return u.up.in_single; })
        .def_property_readonly("out_mult", [](U& u) { return u.up.out_mult; })
        .def_property_readonly("out_single", [](U& u) { return u.up.out_single; })
        .def("get_servo_addr_16", unlocked([](U& u, int addr) { return connected(u).get_servo_addr_16(addr); }),
             py::arg("addr"))
        .def("get_servo_addr_32", unlocked([](U& u, int addr) { return connected(u).get_servo_addr_32(addr); }),
             py::arg("addr"))
        .def("set_servo_addr_16",
             unlocked([](U& u, int addr, double v) { return connected(u).set_servo_addr_16(addr, v); }),
             py::arg("addr"), py::arg("value"))
        .def("set_servo_addr_32",
             unlocked([](U& u, int addr, double v) { return connected(u).set_servo_addr_32(addr, v); }),
             py::arg("addr"), py::arg("value"))
        .def("get_servo_sn", unlocked([](U& u) { return connected(u).get_servo_sn(); }))
        .def("get_servo_mu_value", unlocked([](U& u, int addr) { return connected(u).get_servo_mu_value(addr); }),
             py::arg("addr"))
        .def("get_servo_pvl_value", unlocked([](U& u, int addr) { return connected(u).get_servo_pvl_value(addr); }),
             py::arg("addr"))
        .def("set_servo_mu_value",
             unlocked([](U& u, int addr, double v) { return connected(u).set_servo_mu_value(addr, v); }),
             py::arg("addr"), py::arg("value"))
        .def(
            "gcode_cmd",
            [](U& u, const std::string& text) {
                // The raw result is fetched with the interpreter released and converted
                // afterwards, because cmd_result_object returns a Python object.
                return cmd_result_object(nogil([&] { return connected(u).gcode_cmd(text); }));
            },
            py::arg("cmd"))
        .def(
            "new_to_old_encoder", [](U& u, long long m, long long s) { return u.up.new_to_old_encoder(m, s); },
            py::arg("mult"), py::arg("single"))
        .def(
            "old_to_new_encoder", [](U& u, long long m, long long s) { return u.up.old_to_new_encoder(m, s); },
            py::arg("mult"), py::arg("single"))
        .def("new_encoder_config", unlocked([](U& u, bool mec, long long m, long long s) {
                 // Called without arguments, this passes false, 0 and 0. The values are forwarded
                 // as given, with no check here that mult and single fit together.
                 return connected(u).new_encoder_config(mec, m, s);
             }),
             py::arg("mec_pos") = false, py::arg("mult") = 0, py::arg("single") = 0)
        .def("old_encoder_config", unlocked([](U& u, bool mec, long long m, long long s) {
                 // Takes the same arguments and defaults as new_encoder_config, but calls the
                 // old-encoder counterpart, so mixing up the two names is not caught by the types.
                 return connected(u).old_encoder_config(mec, m, s);
             }),
             py::arg("mec_pos") = false, py::arg("mult") = 0, py::arg("single") = 0)
        .def("get_current_encoder_value",
             [](U& u) {
                 // The struct is flattened by position, so a code of 0 with multi 3 and single
                 // 1200 reaches Python as (0, 3, 1200). The code comes first, and scripts should
                 // check it before using the other two.
                 const auto e = nogil([&] { return connected(u).get_current_encoder_value(); });
                 return py::make_tuple(e.code, e.multi, e.single);
             })
        .def(
            "set_old_to_new_joint_zero",
            [](U& u, long long m, long long s) { return u.up.set_old_to_new_joint_zero(m, s); }, py::arg("mult"),
            py::arg("single"))
        .def(
            "set_new_to_old_joint_zero",
            [](U& u, std::int64_t j, std::int64_t mz) { return u.up.set_new_to_old_joint_zero(j, mz); },
            py::arg("new_joint_zero"), py::arg("mec_zero"))
        .def("get_old_param", unlocked([](U& u) { return connected(u).get_old_param(); }))
        .def("set_new_pid", unlocked([](U& u) { return connected(u).set_new_pid(); }))
        .def("set_old_pid", unlocked([](U& u) { return connected(u).set_old_pid(); }))
        .def("ensure_conf_dir", [](U& u) { return u.up.ensure_conf_dir().string(); })
        .def(
            "recreate_file", [](U& u, const std::string& content) { return u.up.recreate_file(content); },
            py::arg("content") = "")
        .def("get_csv_file", [](U& u) { u.up.get_csv_file(); })
        .def("clean_error", unlocked([](U& u) { return connected(u).clean_error(); }));
}

}  // namespace vekta::py_bind
