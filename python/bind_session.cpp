// The session family of the robot object: connecting, identity, status
// queries and clears, state, mode and motor enable, and the properties.

#include "bindings.hpp"
#include "option_fields.hpp"

#include <array>

namespace vekta::py_bind {

namespace {

// connect's parameters; arm_type is a named option.
using CA = ConnectArgs;
using options::Converted;
using options::OptionalFromObject;
using ConnectParams = options::Params<Converted<"port", &CA::port, OptionalFromObject<std::string>>,
                                      Converted<"baudrate", &CA::baudrate, OptionalFromObject<int>>,
                                      Converted<"timeout", &CA::timeout, OptionalFromObject<double>>,
                                      Converted<"axis", &CA::axis, OptionalFromObject<int>>>;
using ConnectKeywords = options::Keywords<options::Keyword<"arm_type", &CA::arm_type>>;
// Repeats the name given in ConnectKeywords, so the two must change together. The size is written
// out: a second name without raising it fails to compile, while a size larger than the list would
// leave null pointers at the end.
constexpr std::array<const char*, 1> kConnectNamed = {"arm_type"};

// One number when both timeouts are equal, else the pair.
py::object timeouts(const ChannelTimeouts& t) {
    // Callers must be ready for two shapes: set 5 and get 5 come back as the float 5.0, while set
    // 2 and get 10 come back as the tuple (2.0, 10.0), with set first.
    if (t.equal()) return py::float_(t.set);
    return py::make_tuple(t.set, t.get);
}

}  // namespace

void bind_session(PyVekta& cls) {
    // Registered by a free function and therefore apart from the chain below. The four
    // ConnectParams fields and the arm_type keyword are gathered into one ConnectArgs before the
    // lambda runs. The lambda returns void, so it hands no status code back, unlike the (code,
    // value) queries.
    options::def_with_options<ConnectArgs>(cls, "connect", options::Leads<>{}, ConnectParams{}, ConnectKeywords{},
                                           kConnectNamed,
                                           [](Vekta& self, const ConnectArgs& args) { self.connect(args); });
    cls.def("disconnect", unlocked(method(&Vekta::disconnect)))
        .def(
            "set_timeout",
            [](Vekta& self, const py::object& timeout) {
                std::vector<double> values;
                // Accepts one number or a sequence and normalises both to a vector: 5 becomes
                // {5.0}, and (2, 10) becomes {2.0, 10.0}. The casts read Python objects, so they
                // have to finish before nogil is entered below; an element that is not a number
                // makes the cast throw.
                if (py::isinstance<py::sequence>(timeout))
                    values = timeout.cast<std::vector<double>>();
                else
                    values.push_back(timeout.cast<double>());
                // The return value reports what set_timeout gave back, not the argument. timeouts
                // builds Python objects and so stays outside the nogil lambda.
                return timeouts(nogil([&] { return self.set_timeout(values); }));
            },
            py::arg("timeout"))
        .def("get_version",
             [](Vekta& self) {
                 auto [code, text] = nogil([&] { return self.get_version(); });
                 // Only the missing connection is singled out, with 0 standing in for the text.
                 // Other failure codes still return a tuple holding whatever text came with them.
                 if (code == APIState::NOT_CONNECTED) return get_result(code, 0);
                 // The text goes through latin1 because pybind11 would decode a plain std::string
                 // as UTF-8 and raise on bytes that are not valid UTF-8.
                 return py::make_tuple(code, latin1(text));
             })
        .def("get_robot_sn",
             [](Vekta& self) {
                 auto [code, text] = nogil([&] { return self.get_robot_sn(); });
                 // Same two result shapes as get_version: 0 as the value without a connection, the
                 // text otherwise.
                 if (code == APIState::NOT_CONNECTED) return get_result(code, 0);
                 return py::make_tuple(code, latin1(text));
             })
        .def("get_state", [](Vekta& self) { return get_result(nogil([&] { return self.get_state(); })); })
        .def("get_cmdnum", [](Vekta& self) { return get_result(nogil([&] { return self.get_cmdnum(); })); })
        .def(
            "get_err_warn_code",
            [](Vekta& self, bool show, const std::string& lang) {
                auto r = nogil([&] { return self.get_err_warn_code(show, lang); });
                // The codes are copied into a vector<int> so that Python sees a list of ints
                // whatever the container's element type. There is no special case for a missing
                // connection here, unlike get_version.
                return get_result(r.first, std::vector<int>(r.second.begin(), r.second.end()));
            },
            py::arg("show") = false, py::arg("lang") = "en")
        .def("clean_error", unlocked(method(&Vekta::clean_error)))
        .def("clean_warn", unlocked(method(&Vekta::clean_warn)))
        .def("set_state", unlocked(method(&Vekta::set_state)), py::arg("state") = 0)
        .def("set_mode", unlocked(method(&Vekta::set_mode)), py::arg("mode") = 0, py::arg("detection_param") = 0)
        .def("motion_enable", unlocked(method(&Vekta::motion_enable)), py::arg("enable") = true,
             py::arg("servo_id") = py::none())
        .def("get_is_moving", unlocked(method(&Vekta::get_is_moving)))
        .def("wait_move", unlocked(method(&Vekta::wait_move)), py::arg("timeout") = py::none())
        .def("version_is_ge", unlocked(method(&Vekta::version_is_ge)), py::arg("major"), py::arg("minor") = 0,
             py::arg("revision") = 0)
        // --- properties ---
        .def_property_readonly("connected", method(&Vekta::connected))
        .def_property_readonly("connected_503", method(&Vekta::connected_503))
        .def_property_readonly("reported", method(&Vekta::reported))
        .def_property_readonly("ready", method(&Vekta::ready))
        .def_property_readonly("version", [](Vekta& self) { return latin1(nogil([&] { return self.version(); })); })
        .def_property_readonly("version_number",
                               [](const Vekta& self) {
                                   const auto v = self.version_number();
                                   // A tuple of numbers compares part by part in Python, so (1,
                                   // 12, 0) ranks above (1, 9, 5), which the same versions written
                                   // as strings would not.
                                   return py::make_tuple(v[0], v[1], v[2]);
                               })
        .def_property_readonly("sn", [](const Vekta& self) { return latin1(self.sn()); })
        .def_property_readonly("control_box_sn", [](const Vekta& self) { return latin1(self.control_box_sn()); })
        .def_property_readonly("axis", method(&Vekta::axis))
        .def_property_readonly("device_type", method(&Vekta::device_type))
        .def_property_readonly("is_slen6", method(&Vekta::is_slen6))
        .def_property_readonly("default_is_radian", method(&Vekta::default_is_radian))
        .def_property_readonly("master_id", method(&Vekta::master_id))
        .def_property_readonly("slave_id", method(&Vekta::slave_id))
        .def_property_readonly("motor_tid", method(&Vekta::motor_tid))
        .def_property_readonly("motor_fid", method(&Vekta::motor_fid))
        // These query the controller first when reports are off.
        .def_property_readonly("cmd_num", [](Vekta& self) { return nogil([&] { return self.cmd_num(); }); })
        .def_property_readonly("error_code", [](Vekta& self) { return nogil([&] { return self.error_code(); }); })
        .def_property_readonly("warn_code", [](Vekta& self) { return nogil([&] { return self.warn_code(); }); });
}

}  // namespace vekta::py_bind
