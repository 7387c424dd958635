#pragma once
// Shared pieces of the per-family binding files: the class objects, releasing
// the interpreter lock around calls into the library, and the Python shapes
// of results (pairs as tuples, guard refusals with their text, controller
// texts decoded byte for byte).

#include "header_docs.hpp"
#include "vekta/facade/vekta_api.hpp"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

namespace vekta::py_bind {

namespace py = pybind11;

/// Sessions still alive are disconnected when the interpreter exits (before
/// it stops the threads that deliver callbacks into it). Thread-safe;
/// untrack_session waits while the exit hook is disconnecting `v`.
void track_session(Vekta* v);
void untrack_session(Vekta* v);

/// While alive, marks the calling thread as running Python code for the
/// library (a callback, or releasing one); a robot object dropped meanwhile
/// is deleted later by GilFreeDelete's deleting thread. Nests.
class CallbackScope {
public:
    CallbackScope();
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
};

/// Deletes the robot object with the interpreter lock released: its
/// destructor joins session threads, which may be waiting for that lock.
/// Dropped on one of the library's threads (in a callback), the object goes
/// to a deleting thread of the module instead: no thread can join itself.
struct GilFreeDelete {
    void operator()(Vekta* p) const;
};

/// Type setup of the robot object classes: the garbage collector sees the
/// Python callables their sessions hold as subscribers, so a cycle through a
/// subscriber (`self.arm.register_report_callback(self.on_report)`) is
/// collected, and the session with it.
void collect_subscriber_cycles(PyHeapTypeObject* heap_type);
/// Drops the collector's entries of a robot object being deleted.
void forget_subscribers(const Vekta* robot);

// Their operations take the docstrings of the C++ members (header_docs.hpp).
using PyVekta = Documented<Vekta, std::unique_ptr<Vekta, GilFreeDelete>>;
using PyVektaAPI = Documented<VektaAPI, Vekta, std::unique_ptr<VektaAPI, GilFreeDelete>>;

/// Raises a pending KeyboardInterrupt (or what the SIGINT handler raises)
/// at once, rather than at the interpreter's next check.
inline void raise_pending_signals() {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

/// Runs `f` with the interpreter lock released (blocking calls). A Ctrl-C
/// during the call ends its waits (see install_interrupt_check) and is raised
/// when it returns, also in place of an error the cut-short call raised.
///
/// The lock is taken back in this function's body, not in a destructor: at
/// interpreter exit a thread asking for the lock is ended by a forced unwind
/// (pthread_exit), which aborts the process when it meets a noexcept frame
/// such as a destructor. pybind11 lets that unwind pass its dispatcher.
template <class F>
auto nogil(F&& f) -> decltype(f()) {
    using R = decltype(f());
    PyThreadState* const saved = PyEval_SaveThread();
    auto run = [&]() -> R {
        try {
            return f();
        } catch (...) {
            PyEval_RestoreThread(saved);
            raise_pending_signals();
            throw;
        }
    };
    if constexpr (std::is_void_v<R>) {
        run();
        PyEval_RestoreThread(saved);
    } else {
        R result = run();
        PyEval_RestoreThread(saved);
        return result;
    }
}

/// A binding of `fn` (a lambda, or method(...)) that calls it with the
/// interpreter lock released, as nogil does. Use this rather than
/// py::call_guard<py::gil_scoped_release>, whose destructor takes the lock back.
template <class F, class R, class... A>
auto unlocked_as(F fn, R (*)(A...)) {
    return [fn = std::move(fn)](A... args) -> R { return nogil([&]() -> R { return fn(std::forward<A>(args)...); }); };
}
template <class F>
auto unlocked(F fn) {
    return unlocked_as(std::move(fn), static_cast<py::detail::function_signature_t<F>*>(nullptr));
}
template <class R, class C, class... A>
auto unlocked(R (C::*fn)(A...)) {
    return unlocked([fn](C& self, A... args) -> R { return (self.*fn)(std::forward<A>(args)...); });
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
/// as the constructor documents them). An unknown name raises TypeError.
BaseOptions options_from_kwargs(const py::kwargs& kwargs);

/// Raises TypeError for a keyword in `kwargs` that is not in `accepted`,
/// naming it and every keyword the method `fn` of `self` takes.
void reject_unknown_kwargs(const py::handle& self, const char* fn, const py::kwargs& kwargs,
                           std::span<const char* const> accepted);

/// Makes blocking calls of the main thread end their waits on Ctrl-C, and
/// disconnects live sessions at interpreter exit.
void install_process_hooks(py::module_& m);

void bind_core(py::module_& m);
void bind_session(PyVekta& cls);
void bind_servo(PyVekta& cls);
void bind_state(PyVekta& cls);
void bind_events(PyVekta& cls);
void bind_motion(PyVekta& robot, PyVektaAPI& api);
void bind_config(PyVekta& robot, PyVektaAPI& api);
void bind_facade(py::module_& m, PyVektaAPI& cls);
/// The names the facade offers (facade_members.cpp).
const std::vector<std::string_view>& facade_member_names();
/// Makes the robot-object members the facade does not offer unknown names
/// on the facade (reached through `arm`); call after every family is bound.
void hide_robot_only_members(PyVekta& robot, PyVektaAPI& api);
void bind_gcode(PyVekta& cls);
void bind_upkeep(py::module_& m);
void bind_events_facade(PyVektaAPI& api);
void bind_record(PyVekta& robot, PyVektaAPI& api);
void bind_web(py::module_& m, PyVektaAPI& api);
/// Log level, log routing into Python's logging, ConnectError's attributes.
void bind_log(py::module_& m);
void bind_blockly(py::module_& m, PyVekta& robot);
void bind_gpio(PyVekta& robot, PyVektaAPI& api);
void bind_robotiq(PyVekta& robot);
void bind_base_board(PyVekta& robot);

}  // namespace vekta::py_bind
