// The facade: construction with the named options, `arm`, `core`,
// `tcp_offset`, and names resolved through the alias table.

#include "bindings.hpp"

#include "vekta/facade/aliases.hpp"

#include <algorithm>
#include <set>

namespace vekta::py_bind {

namespace {

std::optional<std::string> port_arg(const py::object& port) {
    if (port.is_none()) return std::nullopt;
    if (!py::isinstance<py::str>(port)) throw py::type_error("port must be a str (an IP address or a serial device)");
    return port.cast<std::string>();
}

py::list pose_list(const Pose& p) { return py::cast(std::vector<double>(p.begin(), p.end())); }

/// `api.arm`: the robot object of a facade. The facade and its robot object
/// are one C++ object, which Python can only show under one class; the view
/// looks names up on the robot's class instead, so every robot operation
/// (with the robot's own defaults) is there, bound to the same session.
struct RobotView {
    py::object api;
};

py::object robot_member(const RobotView& view, const std::string& name) {
    static py::handle getattr_static = py::object(py::module_::import("inspect").attr("getattr_static")).release();
    const py::object robot_type = py::type::of<Vekta>();
    if (name.rfind("__", 0) != 0) {
        const py::object missing = py::module_::import("builtins").attr("object")();
        const py::object found = getattr_static(robot_type, name, missing);
        if (!found.is(missing)) {
            if (py::hasattr(found, "__get__")) return found.attr("__get__")(view.api, robot_type);
            return found;
        }
    }
    throw py::attribute_error(unknown_attribute_text("Vekta", name));
}

}  // namespace

void bind_facade(py::module_& m, PyVektaAPI& cls) {
    py::class_<RobotView>(m, "_RobotView",
                          "The robot object of a facade (`api.arm`): every operation of the robot, with the "
                          "robot's own defaults, over the facade's session.")
        .def("__getattr__", &robot_member)
        // Settable robot properties (for example the device error codes a program may reset).
        .def("__setattr__",
             [](const RobotView& view, const std::string& name, const py::object& value) {
                 static py::handle getattr_static =
                     py::object(py::module_::import("inspect").attr("getattr_static")).release();
                 const py::object found = getattr_static(py::type::of<Vekta>(), name, py::none());
                 if (found.is_none() || !py::hasattr(found, "__set__"))
                     throw py::attribute_error(unknown_attribute_text("Vekta", name));
                 found.attr("__set__")(view.api, value);
             })
        .def("__dir__",
             [](const RobotView&) {
                 return py::list(py::module_::import("builtins").attr("dir")(py::type::of<Vekta>()));
             })
        .def("__eq__",
             [](const RobotView& a, const py::object& b) {
                 return py::isinstance<RobotView>(b) && a.api.is(b.cast<const RobotView&>().api);
             })
        .def("__hash__", [](const RobotView& v) { return py::hash(v.api); })
        .def("__repr__",
             [](const RobotView& v) { return "<robot object of " + py::repr(v.api).cast<std::string>() + ">"; });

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
        .def_property_readonly("arm", [](py::object self) { return RobotView{std::move(self)}; })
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

// The type stubs leave out the members documented so (make_stubs.py).
constexpr const char* kNotOnTheFacade = "Not offered by the facade: reach it through arm.";

void hide_robot_only_members(PyVekta& robot, PyVektaAPI& api) {
    std::set<std::string, std::less<>> offered;
    for (const auto name : facade_member_names()) offered.emplace(name);
    const py::dict own(api.attr("__dict__"));
    // A property that raises AttributeError hands the name to __getattr__,
    // which resolves aliases and otherwise raises the facade's own error.
    const py::object hidden = py::module_::import("builtins")
                                  .attr("property")(py::cpp_function([](const py::object& self) -> py::object {
                                                        (void)self;
                                                        throw py::attribute_error();
                                                    }),
                                                    py::none(), py::none(), kNotOnTheFacade);
    for (const auto& item : py::dict(robot.attr("__dict__"))) {
        const auto name = item.first.cast<std::string>();
        // Constants (upper-case names, such as the event ids) stay on both.
        const bool constant = std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        if (name.empty() || name[0] == '_' || constant || offered.count(name) || own.contains(item.first)) continue;
        py::setattr(api, item.first, hidden);
    }
}

}  // namespace vekta::py_bind
