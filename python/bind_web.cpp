// The web-application client: the class Kivo, the facade operations that
// forward to its own client, and KivoError for calls that cannot be made or
// answered. Arguments become JSON (dict, list, tuple, str, int, float, bool,
// None; anything else is a TypeError); answers come back as Python objects.

#include "bindings.hpp"

#include <cmath>
#include <stdexcept>

namespace vekta::py_bind {

namespace {

using nlohmann::json;

// Recursively copies a Python value into JSON. It must finish before the interpreter is released,
// and after that the JSON no longer depends on the Python objects. An unsupported value at any
// depth throws, so the caller never receives a partly converted result.
json to_json(const py::handle& v) {
    if (v.is_none()) return nullptr;
    // Has to come before the int test: Python's bool is a subclass of int, so True would otherwise
    // be sent as 1.
    if (py::isinstance<py::bool_>(v)) return v.cast<bool>();
    // The value must fit in long long; a larger Python int makes the cast throw instead of being
    // cut short.
    if (py::isinstance<py::int_>(v)) return v.cast<long long>();
    if (py::isinstance<py::float_>(v)) {
        const double d = v.cast<double>();
        // Rejects NaN and the infinities here, because nlohmann::json would write them out as null
        // without reporting an error.
        if (!std::isfinite(d)) throw py::value_error("JSON has no value for a number that is not finite");
        return d;
    }
    if (py::isinstance<py::str>(v)) return v.cast<std::string>();
    if (py::isinstance<py::dict>(v)) {
        // Starting from an explicit object makes an empty dict become {} and not null; the array
        // branch below does the same for [].
        json out = json::object();
        for (const auto& [k, item] : v.cast<py::dict>()) {
            // Keys are not converted: {1: "a"} raises TypeError, while json.dumps in Python would
            // turn the key into "1".
            if (!py::isinstance<py::str>(k)) throw py::type_error("JSON object keys must be str");
            out[k.cast<std::string>()] = to_json(item);
        }
        return out;
    }
    if (py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v)) {
        json out = json::array();
        for (const auto& item : v) out.push_back(to_json(item));
        return out;
    }
    throw py::type_error("cannot send a value of type " + py::str(v.get_type().attr("__name__")).cast<std::string>() +
                         " as JSON");
}

// The reverse of to_json, also recursive, and it needs the interpreter held. A tuple that was sent
// and returned comes back as a list, since JSON has a single array type.
py::object to_py(const json& j) {
    switch (j.type()) {
        case json::value_t::null:
            return py::none();
        case json::value_t::boolean:
            return py::bool_(j.get<bool>());
        case json::value_t::number_integer:
            return py::int_(j.get<long long>());
        case json::value_t::number_unsigned:
            // Kept apart from the signed case so that large values survive: 9223372036854775808
            // does not fit in long long but does fit here.
            return py::int_(j.get<unsigned long long>());
        case json::value_t::number_float:
            return py::float_(j.get<double>());
        case json::value_t::string:
            return py::str(j.get<std::string>());
        case json::value_t::array: {
            py::list out;
            for (const auto& item : j) out.append(to_py(item));
            return out;
        }
        case json::value_t::object: {
            py::dict out;
            for (const auto& [k, item] : j.items()) out[py::str(k)] = to_py(item);
            return out;
        }
        default:
            return py::none();
    }
}

// Call this on the result of nogil, not inside it, because it creates Python objects.
py::tuple code_data(std::pair<int, json> r) { return py::make_tuple(r.first, to_py(r.second)); }

/// call_kivo_api / call_sdk_api: api_name and show_fail_log are taken out of
/// the named arguments; the rest become "kwargs", the positional ones "args".
using RemoteCall = std::optional<json> (Kivo::*)(const std::string&, const json&, const json&, bool);

// For call_sdk_api(1, 2, api_name="x", speed=5) the method receives the name "x", positional [1,
// 2], named {"speed": 5} and show_fail_log true. All arguments are converted before the
// interpreter is released, and the answer is converted after it is held again.
py::object remote_call(Kivo& kivo, const py::args& args, const py::kwargs& kwargs, RemoteCall call) {
    std::string api_name;
    bool show_fail_log = true;
    json named = json::object();
    for (const auto& [k, v] : kwargs) {
        const auto key = k.cast<std::string>();
        // A missing api_name and an explicit None both leave the name empty, and no error is
        // raised here. Other values go through str(), so 5 becomes "5".
        if (key == "api_name")
            api_name = v.is_none() ? std::string() : py::str(v).cast<std::string>();
        else if (key == "show_fail_log")
            show_fail_log = PyObject_IsTrue(v.ptr()) == 1;
        else
            named[key] = to_json(v);
    }
    const json positional = to_json(args);
    const auto answer = nogil([&] { return (kivo.*call)(api_name, positional, named, show_fail_log); });
    // No answer becomes None. A JSON null answer also becomes None, so a script cannot tell the
    // two apart.
    return answer ? to_py(*answer) : py::none();
}

// None means no address was given and stays distinct from any string. Other objects are accepted
// through str(), so an ipaddress object works as well as text.
std::optional<std::string> ip_arg(const py::object& ip) {
    if (ip.is_none()) return std::nullopt;
    return py::str(ip).cast<std::string>();
}

}  // namespace

// Kivo and KivoError are added to the module, while the operations at the end are added to the
// existing class object api, which must therefore be created first. The two sets are not
// interchangeable by keyword: delete_trajectory takes filename on Kivo but name on the facade.
void bind_web(py::module_& m, PyVektaAPI& api) {
    // RuntimeError is the Python base class, so scripts that catch RuntimeError also catch
    // KivoError.
    py::register_exception<KivoError>(m, "KivoError", PyExc_RuntimeError);

    Documented<Kivo>(m, "Kivo", "Client of the remote API of the controller's web application.")
        .def(py::init(
                 [](const py::object& ip, int port, double connect_timeout, double read_timeout, bool ignore_warning) {
                     if (!ignore_warning) {
                         auto warnings = py::module_::import("warnings");
                         // Goes through Python's warnings module, so the user's filters apply.
                         // With a filter that turns warnings into errors, this throws and no
                         // client is constructed.
                         warnings.attr("warn")(Kivo::DEBUG_WARNING);
                     }
                     // ignore_warning is passed as true whatever the caller chose, because the
                     // choice has already been acted on above.
                     return std::make_unique<Kivo>(ip_arg(ip), KivoOptions{.port = port,
                                                                           .connect_timeout = connect_timeout,
                                                                           .read_timeout = read_timeout,
                                                                           .ignore_warning = true});
                 }),
             py::arg("ip") = py::none(), py::arg("port") = 18333, py::arg("connect_timeout") = 5,
             py::arg("read_timeout") = 60, py::arg("ignore_warning") = false)
        .def(
            "run_blockly_app",
            [](Kivo& self, const std::string& name, const py::kwargs& kwargs) {
                // name is bound to its own parameter and does not appear in options; the remaining
                // keywords do, so run_blockly_app("demo", loops=2) sends {"loops": 2}. With no
                // extra keywords, options is an empty object.
                const json options = to_json(kwargs);
                return nogil([&] { return self.run_blockly_app(name, options); });
            },
            py::arg("name"))
        .def("delete_blockly_app", unlocked(&Kivo::delete_blockly_app), py::arg("name"))
        .def("playback_trajectory", unlocked(&Kivo::playback_trajectory), py::arg("filename"), py::arg("times") = 1,
             py::arg("wait") = false, py::arg("double_speed") = 1)
        .def("delete_trajectory", unlocked(&Kivo::delete_trajectory), py::arg("filename"))
        .def("set_initial_point", unlocked(&Kivo::set_initial_point), py::arg("point"))
        .def("get_initial_point", [](Kivo& self) { return code_data(nogil([&] { return self.get_initial_point(); })); })
        .def("get_mount_direction",
             [](Kivo& self) { return code_data(nogil([&] { return self.get_mount_direction(); })); })
        .def("call_kivo_api",
             [](Kivo& self, const py::args& args, const py::kwargs& kwargs) {
                 // Accepts any mix of arguments, because remote_call does the sorting; api_name
                 // has to be given by keyword, since positional values all go into the array.
                 return remote_call(self, args, kwargs, &Kivo::call_kivo_api);
             })
        .def("call_sdk_api", [](Kivo& self, const py::args& args, const py::kwargs& kwargs) {
            // Differs from call_kivo_api in the member pointer alone, so a change to the argument
            // handling in remote_call affects both.
            return remote_call(self, args, kwargs, &Kivo::call_sdk_api);
        });

    // The facade's web-application operations, on its own client.
    api.def("delete_blockly_app", unlocked(&VektaAPI::delete_blockly_app), py::arg("name"))
        .def("delete_trajectory", unlocked(&VektaAPI::delete_trajectory), py::arg("name"))
        .def("set_initial_point", unlocked(&VektaAPI::set_initial_point), py::arg("point"))
        .def("get_initial_point",
             [](VektaAPI& self) { return code_data(nogil([&] { return self.get_initial_point(); })); })
        .def("get_mount_direction",
             [](VektaAPI& self) { return code_data(nogil([&] { return self.get_mount_direction(); })); });
}

}  // namespace vekta::py_bind
