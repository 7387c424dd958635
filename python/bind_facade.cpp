// The facade: construction with the named options, `arm`, `core`,
// `tcp_offset`, and names resolved through the alias table.

#include "bindings.hpp"

#include "vekta/facade/aliases.hpp"

namespace vekta::py_bind {

namespace {

std::optional<std::string> port_arg(const py::object& port) {
    if (port.is_none()) return std::nullopt;
    if (!py::isinstance<py::str>(port)) throw py::type_error("port must be a str (an IP address or a serial device)");
    return port.cast<std::string>();
}

py::list pose_list(const Pose& p) { return py::cast(std::vector<double>(p.begin(), p.end())); }

}  // namespace

void bind_facade(py::module_&, PyVektaAPI& cls) {
    cls.def(py::init([](const py::object& port, const py::object& is_radian, const py::object& do_not_open,
                        const py::kwargs& kwargs) {
                const auto p = port_arg(port);
                const bool radian = py::bool_(is_radian);
                const bool no_open = py::bool_(do_not_open);
                BaseOptions options = options_from_kwargs(kwargs);
                auto made = nogil([&] {
                    return std::unique_ptr<VektaAPI, GilFreeDelete>(new VektaAPI(p, radian, no_open, options));
                });
                track_session(made.get());
                return made;
            }),
            py::arg("port") = py::none(), py::arg("is_radian") = false, py::arg("do_not_open") = false)
        .def_property_readonly("arm", [](VektaAPI& self) -> Vekta& { return self.arm(); },
                               py::return_value_policy::reference_internal)
        .def_property_readonly("core", &VektaAPI::core)
        .def_property_readonly("tcp_offset", [](const VektaAPI& self) { return pose_list(self.tcp_offset()); })
        // Only unknown names reach here: aliases resolve to their target as
        // soon as it exists; anything else is an attribute error.
        .def("__getattr__", [](py::object self, const std::string& name) -> py::object {
            if (const auto target = facade_alias_target(name)) {
                const std::string t(*target);
                if (py::hasattr(self, t.c_str())) return self.attr(t.c_str());
            }
            const auto cls_name = py::str(self.get_type().attr("__name__")).cast<std::string>();
            throw py::attribute_error(unknown_attribute_text(cls_name, name));
        });
}

}  // namespace vekta::py_bind
