#pragma once
// Shared pieces of the per-family binding files: the class objects, releasing
// the interpreter lock around calls into the library, and the Python shapes
// of results (pairs as tuples, guard refusals with their text, controller
// texts decoded byte for byte).

#include "vekta/facade/vekta_api.hpp"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vekta::py_bind {

namespace py = pybind11;

/// Deletes the robot object with the interpreter lock released: its
/// destructor joins session threads, which may be waiting for that lock.
struct GilFreeDelete {
    template <class T>
    void operator()(T* p) const {
        py::gil_scoped_release release;
        delete p;
    }
};

using PyVekta = py::class_<Vekta, std::unique_ptr<Vekta, GilFreeDelete>>;
using PyVektaAPI = py::class_<VektaAPI, Vekta, std::unique_ptr<VektaAPI, GilFreeDelete>>;

/// Runs `f` with the interpreter lock released (blocking calls).
template <class F>
auto nogil(F&& f) -> decltype(f()) {
    py::gil_scoped_release release;
    return f();
}

/// A member of a family (or of the session, a virtual base) as a callable of
/// the robot object: member pointers cannot be converted across a virtual base.
template <class R, class C, class... A>
auto method(R (C::*fn)(A...)) {
    return [fn](Vekta& self, A... args) -> R { return (self.*fn)(std::forward<A>(args)...); };
}
template <class R, class C, class... A>
auto method(R (C::*fn)(A...) const) {
    return [fn](const Vekta& self, A... args) -> R { return (self.*fn)(std::forward<A>(args)...); };
}

/// A controller text as Python text: every byte one character (latin-1), so
/// no byte sequence can fail to decode.
py::object latin1(const std::optional<std::string>& text);

/// A (code, value) result; a connection-guard refusal carries its text.
template <class T>
py::tuple get_result(int code, T&& value) {
    if (code == APIState::NOT_CONNECTED) return py::make_tuple(code, APIState::NOT_CONNECTED_TEXT);
    return py::make_tuple(code, py::cast(std::forward<T>(value)));
}
template <class T>
py::tuple get_result(std::pair<int, T>&& r) {
    return get_result(r.first, std::move(r.second));
}

/// The session's named options from keyword arguments (names and coercions
/// as the constructor documents them; unknown names are ignored).
BaseOptions options_from_kwargs(const py::kwargs& kwargs);

void bind_core(py::module_& m);
void bind_session(PyVekta& cls);
void bind_servo(PyVekta& cls);
void bind_state(PyVekta& cls);
void bind_events(PyVekta& cls);
void bind_motion(PyVekta& robot, PyVektaAPI& api);
void bind_facade(py::module_& m, PyVektaAPI& cls);
void bind_gpio(PyVekta& robot, PyVektaAPI& api);

}  // namespace vekta::py_bind
