// Text commands: send_cmd_sync and run_gcode_file.

#include "bindings.hpp"

namespace vekta::py_bind {

// Turns a command value into its Python counterpart by visiting the variant and calling itself for
// lists, so nesting is preserved: a list holding 1 and a list of 2 and 3 becomes [1, [2, 3]]. An
// empty value becomes None.
py::object cmd_value(const CmdValue& v) {
    return std::visit(
        [](const auto& x) -> py::object {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return py::none();
            } else if constexpr (std::is_same_v<T, std::string>) {
                // Strings need their own branch: py::cast would decode a std::string as UTF-8 and
                // raise on bytes that aren't valid UTF-8.
                return latin1(x);
            } else if constexpr (std::is_same_v<T, CmdValue::List>) {
                py::list out;
                for (const auto& e : x) out.append(cmd_value(e));
                return out;
            } else {
                return py::cast(x);
            }
        },
        v.v);
}

py::object cmd_result_object(const CmdResult& r) {
    // Must come first, as the last line dereferences the value. Without a value the caller gets a
    // bare int, even for NOT_CONNECTED.
    if (!r.value) return py::int_(r.code);
    // Here any value the result carries is replaced by the fixed text.
    if (r.code == APIState::NOT_CONNECTED) return py::make_tuple(r.code, APIState::NOT_CONNECTED_TEXT);
    return py::make_tuple(r.code, cmd_value(*r.value));
}

void bind_gcode(PyVekta& cls) {
    cls.def(
           "send_cmd_sync",
           [](Vekta& self, std::optional<std::string> command) {
               return cmd_result_object(nogil([&] { return self.send_cmd_sync(command); }));
           },
           py::arg("command") = py::none())
        .def(
            "run_gcode_file",
            [](Vekta& self, const std::string& path, int times, bool init, int mode, int state, double wait_seconds) {
                return nogil([&] {
                    return self.run_gcode_file(
                        path,
                        {.times = times, .init = init, .mode = mode, .state = state, .wait_seconds = wait_seconds});
                });
            },
            py::arg("path"), py::kw_only(), py::arg("times") = 1, py::arg("init") = false, py::arg("mode") = 0,
            py::arg("state") = 0, py::arg("wait_seconds") = 0.0);
}

}  // namespace vekta::py_bind
