// Trajectory recording and playback. Names travel one byte per character, so
// a name must be a str of characters below 256; `times` must be an int.

#include "bindings.hpp"

#include <stdexcept>

namespace vekta::py_bind {

namespace {

/// A trajectory name as the controller takes it; ValueError for anything else.
std::string name_arg(const py::handle& name) {
    // pybind11 turns std::invalid_argument into Python's ValueError, so the checks here need no
    // Python error calls of their own.
    if (!py::isinstance<py::str>(name)) throw std::invalid_argument("The filename must be a non-blank string.");
    // Gives one byte per character, so "é" (code 233) becomes the single byte 0xE9, while "€"
    // (code 8364) fails and returns null with a Python error set.
    PyObject* bytes = PyUnicode_AsLatin1String(name.ptr());
    if (!bytes) {
        // The pending encoding error has to go first, because the C++ exception below raises its
        // own error in its place.
        PyErr_Clear();
        throw std::invalid_argument("The filename may only hold characters with codes below 256.");
    }
    // The call above returned a new reference; stealing it hands over ownership, so it is released
    // on return. Borrowing would leak the bytes object.
    const auto owned = py::reinterpret_steal<py::bytes>(bytes);
    return owned.cast<std::string>();
}

// Only None means "no name". Other values go through the same checks as a required name, so a
// number raises ValueError instead of counting as absent.
std::optional<std::string> optional_name(const py::object& name) {
    if (name.is_none()) return std::nullopt;
    return name_arg(name);
}

// Stricter than a plain int parameter: True is refused although Python counts it as an int, and so
// is 2.0.
int times_arg(const py::handle& times) {
    if (!py::isinstance<py::int_>(times) || py::isinstance<py::bool_>(times))
        throw std::invalid_argument("The value of parameter times must be an integer.");
    // An integer too large for a C++ int makes the cast throw, so it is not cut down to a wrong
    // count.
    return times.cast<int>();
}

// Builds (code, [{"name": ..., "duration": ...}, ...]). The list is there whatever the code is,
// and is empty when there are no entries. It creates Python objects, so callers end their nogil
// section first.
py::tuple trajectories_result(std::pair<int, std::vector<TrajectoryEntry>> r) {
    py::list items;
    for (const auto& e : r.second) {
        py::dict d;
        d["name"] = latin1(e.name);
        d["duration"] = e.duration;
        items.append(d);
    }
    return py::make_tuple(r.first, items);
}

// Serves both classes, which differ only in the default of wait. The Python arguments are
// converted before nogil, since they may not be touched without the interpreter lock.
int playback(Vekta& self, const py::object& times, const py::object& filename, bool wait, int double_speed) {
    const int t = times_arg(times);
    const auto name = optional_name(filename);
    return nogil([&] { return self.Record::playback_trajectory(t, name, wait, double_speed); });
}

}  // namespace

void bind_record(PyVekta& robot, PyVektaAPI& api) {
    robot
        .def("start_record_trajectory",
             [](Vekta& self) { return nogil([&] { return self.start_record_trajectory(); }); })
        .def(
            "stop_record_trajectory",
            [](Vekta& self, const py::object& filename) {
                // Anything but a non-blank str means "do not save".
                std::optional<std::string> name;
                // A str with a character above 255 still raises ValueError, and does so before the
                // stop call below is made.
                if (py::isinstance<py::str>(filename)) name = name_arg(filename);
                return nogil([&] { return self.stop_record_trajectory(name); });
            },
            py::arg("filename") = py::none())
        .def(
            "save_record_trajectory",
            [](Vekta& self, const py::object& filename, bool wait, double timeout) {
                // Converted ahead of the call, so a bad name raises before the session is asked to
                // do anything.
                const auto name = name_arg(filename);
                return nogil([&] { return self.save_record_trajectory(name, wait, timeout); });
            },
            py::arg("filename"), py::arg("wait") = true, py::arg("timeout") = 2)
        .def(
            "load_trajectory",
            [](Vekta& self, const py::object& filename, bool wait, double timeout) {
                const auto name = name_arg(filename);
                return nogil([&] { return self.load_trajectory(name, wait, timeout); });
            },
            py::arg("filename"), py::arg("wait") = true, py::arg("timeout") = 10)
        .def("playback_trajectory", &playback, py::arg("times") = 1, py::arg("filename") = py::none(),
             py::arg("wait") = false, py::arg("double_speed") = 1)
        .def("get_trajectory_rw_status",
             [](Vekta& self) { return get_result(nogil([&] { return self.get_trajectory_rw_status(); })); })
        .def(
            "get_trajectories",
            [](Vekta& self, const py::object& ip) {
                std::optional<std::string> host;
                // Goes through Python's str(), so an address object works as well as its text;
                // None leaves the host unset.
                if (!ip.is_none()) host = py::str(ip).cast<std::string>();
                return trajectories_result(nogil([&] { return self.Record::get_trajectories(host); }));
            },
            py::arg("ip") = py::none());

    // The facade waits for a playback by default, and lists only its own controller.
    api.def("playback_trajectory", &playback, py::arg("times") = 1, py::arg("filename") = py::none(),
            py::arg("wait") = true, py::arg("double_speed") = 1)
        .def("get_trajectories",
             [](VektaAPI& self) { return trajectories_result(nogil([&] { return self.get_trajectories(); })); });
}

}  // namespace vekta::py_bind
