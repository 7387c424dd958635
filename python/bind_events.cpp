// Event callbacks with Python callables. A callable's identity is its own
// object, except for bound methods: `obj.method` is a new object at every
// access, so its identity is that of (obj, function), and registering or
// releasing `self.on_state` twice means the same subscriber.
//
// Subscribers run on session threads: each call takes the interpreter lock,
// and an exception raised by a subscriber is turned into the library's own
// error so it is logged and never ends the thread that fired (a Ctrl-C on the
// main thread is raised again, see below).

#include "bindings.hpp"

#include <fmt/format.h>

#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace vekta::py_bind {

namespace {

/// True once the interpreter is shutting down: a thread that asks for its
/// lock then is ended on the spot, so nothing is delivered any more.
bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return !Py_IsInitialized() || Py_IsFinalizing();
#else
    return !Py_IsInitialized() || _Py_IsFinalizing();
#endif
}

struct PyCallable;

// The subscribers of each robot object, for the garbage collector: a robot
// object reports the callables its session holds (`self.on_report` holds
// `self`, which often holds the robot object: a cycle), and gives them up
// when the collector finds the cycle unreachable. Entries change under the
// interpreter lock (or, at interpreter exit, without a collector running);
// the mutex guards them all the same.
struct HeldCallables {
    std::mutex m;
    std::unordered_map<const Vekta*, std::unordered_set<const PyCallable*>> by_robot;
};

HeldCallables& held_callables() {
    static auto* held = new HeldCallables;  // never destroyed: callables may outlive static destruction
    return *held;
}

// The Python callable, released under the interpreter lock whichever thread
// drops the last reference (often a report thread).
struct PyCallable {
    py::object fn;
    const Vekta* robot;
    PyCallable(py::object f, const Vekta& owner) : fn(std::move(f)), robot(&owner) {
        auto& held = held_callables();
        std::lock_guard lock(held.m);
        held.by_robot[robot].insert(this);
    }
    PyCallable(const PyCallable&) = delete;
    PyCallable& operator=(const PyCallable&) = delete;
    ~PyCallable() {
        if (interpreter_finalizing()) {
            forget();
            fn.release();  // the interpreter is gone; nothing left to release into
            return;
        }
        py::gil_scoped_acquire gil;
        const CallbackScope scope;  // the callable may hold the last reference to a robot object
        forget();
        fn = py::object();
    }

private:
    void forget() {
        auto& held = held_callables();
        std::lock_guard lock(held.m);
        const auto it = held.by_robot.find(robot);
        if (it == held.by_robot.end()) return;  // the robot object is gone
        it->second.erase(this);
        if (it->second.empty()) held.by_robot.erase(it);
    }
};

py::object to_python(const EventValue& v) {
    return std::visit([](const auto& x) -> py::object { return py::cast(x); }, v);
}

py::dict to_dict(const EventPayload& payload) {
    py::dict d;
    for (const auto& [key, value] : payload) d[py::str(key)] = to_python(value);
    return d;
}

const void* identity_of(const py::handle& fn) {
    if (PyMethod_Check(fn.ptr())) {
        // Mix (self, function) into a key; an odd value never equals the
        // address of an object, so it cannot collide with a plain callable.
        const auto self = reinterpret_cast<std::uintptr_t>(PyMethod_GET_SELF(fn.ptr()));
        const auto func = reinterpret_cast<std::uintptr_t>(PyMethod_GET_FUNCTION(fn.ptr()));
        std::uintptr_t k = self * 0x9E3779B97F4A7C15ull ^ (func + 0x632BE59BD9B4E019ull + (self << 6) + (self >> 2));
        return reinterpret_cast<const void*>(k | 1u);
    }
    return fn.ptr();
}

/// The subscriber handle for a Python object, held by `owner`'s session;
/// empty for None. Anything else that cannot be called is refused now rather
/// than failing at every event.
Callback to_callback(const py::object& fn, const Vekta& owner) {
    if (fn.is_none()) return Callback{};
    if (!PyCallable_Check(fn.ptr()))
        throw py::type_error(fmt::format("callback must be callable, not {}",
                                         py::str(py::type::of(fn).attr("__name__")).cast<std::string>()));
    auto holder = std::make_shared<PyCallable>(fn, owner);
    Callback::Function call = [holder](const EventPayload& payload) {
        if (interpreter_finalizing()) return;
        py::gil_scoped_acquire gil;
        const CallbackScope scope;
        try {
            holder->fn(to_dict(payload));
        } catch (py::error_already_set& e) {
            const std::string text = e.what();
            // A Ctrl-C in a callback the caller's own call runs inline on the
            // main thread belongs to the caller: it is raised again when the
            // call returns, rather than logged and lost.
            const bool interrupt = e.matches(PyExc_KeyboardInterrupt) && _PyOS_IsMainThread();
            e.restore();
            PyErr_Clear();
            if (interrupt) PyErr_SetInterrupt();
            throw std::runtime_error(text);
        }
    };
    return Callback(std::move(call), identity_of(fn));
}

/// The handle to release with: absent means "all"; a non-callable matches nothing.
std::optional<Callback> release_key(const py::object& fn) {
    if (fn.is_none()) return std::nullopt;
    return Callback([](const EventPayload&) {}, identity_of(fn));
}

using Register = bool (Events::*)(Callback);
using Release = bool (Events::*)(const std::optional<Callback>&);

struct PlainEvent {
    const char* name;  // register_<name>_callback / release_<name>_callback
    Register reg;
    Release rel;
};

// clang-format off
const PlainEvent kPlainEvents[] = {
    {"connect_changed", &Events::register_connect_changed_callback, &Events::release_connect_changed_callback},
    {"state_changed", &Events::register_state_changed_callback, &Events::release_state_changed_callback},
    {"mode_changed", &Events::register_mode_changed_callback, &Events::release_mode_changed_callback},
    {"mtable_mtbrake_changed", &Events::register_mtable_mtbrake_changed_callback,
     &Events::release_mtable_mtbrake_changed_callback},
    {"error_warn_changed", &Events::register_error_warn_changed_callback,
     &Events::release_error_warn_changed_callback},
    {"cmdnum_changed", &Events::register_cmdnum_changed_callback, &Events::release_cmdnum_changed_callback},
    {"temperature_changed", &Events::register_temperature_changed_callback,
     &Events::release_temperature_changed_callback},
    {"count_changed", &Events::register_count_changed_callback, &Events::release_count_changed_callback},
    {"iden_progress_changed", &Events::register_iden_progress_changed_callback,
     &Events::release_iden_progress_changed_callback},
};
// clang-format on

/// Releases every subscriber of the session.
void release_all(Vekta& robot) {
    for (const auto& e : kPlainEvents) (robot.*e.rel)(std::nullopt);
    robot.release_report_callback(std::nullopt);
    robot.release_report_location_callback(std::nullopt);
}

/// The robot object of a Python instance; null before its construction.
/// Pointer arithmetic only: the instance may be in any state.
Vekta* robot_of(PyObject* self) noexcept {
    try {
        return py::handle(self).cast<Vekta*>();
    } catch (...) {
        return nullptr;
    }
}

int traverse_robot(PyObject* self, visitproc visit, void* arg) {
#if PY_VERSION_HEX >= 0x03090000
    Py_VISIT(Py_TYPE(self));  // instances of heap types hold their type (from Python 3.9 on)
#endif
    const Vekta* robot = robot_of(self);
    if (robot == nullptr) return 0;
    auto& held = held_callables();
    std::lock_guard lock(held.m);
    const auto it = held.by_robot.find(robot);
    if (it == held.by_robot.end()) return 0;
    for (const PyCallable* c : it->second) Py_VISIT(c->fn.ptr());
    return 0;
}

// Called by the collector on a robot object in an unreachable cycle: giving
// up its subscribers breaks the cycle. A call under way on a session thread
// keeps its callable until it returns.
int clear_robot(PyObject* self) {
    if (Vekta* robot = robot_of(self)) release_all(*robot);
    return 0;
}

void untrack_and_dealloc(PyObject* self) {
    // The destructor runs with the interpreter lock released (it joins the
    // session's threads): the collector must not find the instance meanwhile.
    PyObject_GC_UnTrack(self);
    py::detail::pybind11_object_dealloc(self);
}

}  // namespace

void collect_subscriber_cycles(PyHeapTypeObject* heap_type) {
    PyTypeObject* type = &heap_type->ht_type;
    type->tp_flags |= Py_TPFLAGS_HAVE_GC;
    type->tp_traverse = &traverse_robot;
    type->tp_clear = &clear_robot;
    type->tp_dealloc = &untrack_and_dealloc;
}

void forget_subscribers(const Vekta* robot) {
    auto& held = held_callables();
    std::lock_guard lock(held.m);
    held.by_robot.erase(robot);
}

void bind_events_facade(PyVektaAPI& api) {
    // The facade's location subscribers receive the joints too unless told otherwise.
    api.def(
        "register_report_location_callback",
        [](VektaAPI& self, const py::object& callback, bool report_cartesian, bool report_joints) {
            return self.register_report_location_callback(
                to_callback(callback, self), {.report_cartesian = report_cartesian, .report_joints = report_joints});
        },
        py::arg("callback") = py::none(), py::arg("report_cartesian") = true, py::arg("report_joints") = true);
}

void bind_events(PyVekta& cls) {
    for (const auto& e : kPlainEvents) {
        const Register reg = e.reg;
        const Release rel = e.rel;
        cls.def(
            fmt::format("register_{}_callback", e.name).c_str(),
            [reg](Vekta& self, const py::object& callback) { return (self.*reg)(to_callback(callback, self)); },
            py::arg("callback") = py::none());
        cls.def(
            fmt::format("release_{}_callback", e.name).c_str(),
            [rel](Vekta& self, const py::object& callback) { return (self.*rel)(release_key(callback)); },
            py::arg("callback") = py::none());
    }
    cls.def(
        "register_report_callback",
        [](Vekta& self, const py::object& callback, bool report_cartesian, bool report_joints, bool report_state,
           bool report_error_code, bool report_warn_code, bool report_mtable, bool report_mtbrake,
           bool report_cmd_num) {
            return self.register_report_callback(to_callback(callback, self), {.report_cartesian = report_cartesian,
                                                                               .report_joints = report_joints,
                                                                               .report_state = report_state,
                                                                               .report_error_code = report_error_code,
                                                                               .report_warn_code = report_warn_code,
                                                                               .report_mtable = report_mtable,
                                                                               .report_mtbrake = report_mtbrake,
                                                                               .report_cmd_num = report_cmd_num});
        },
        py::arg("callback") = py::none(), py::arg("report_cartesian") = true, py::arg("report_joints") = true,
        py::arg("report_state") = true, py::arg("report_error_code") = true, py::arg("report_warn_code") = true,
        py::arg("report_mtable") = true, py::arg("report_mtbrake") = true, py::arg("report_cmd_num") = true);
    cls.def(
        "register_report_location_callback",
        [](Vekta& self, const py::object& callback, bool report_cartesian, bool report_joints) {
            return self.register_report_location_callback(
                to_callback(callback, self), {.report_cartesian = report_cartesian, .report_joints = report_joints});
        },
        py::arg("callback") = py::none(), py::arg("report_cartesian") = true, py::arg("report_joints") = false);
    cls.def(
        "release_report_callback",
        [](Vekta& self, const py::object& callback) { return self.release_report_callback(release_key(callback)); },
        py::arg("callback") = py::none());
    cls.def(
        "release_report_location_callback",
        [](Vekta& self, const py::object& callback) {
            return self.release_report_location_callback(release_key(callback));
        },
        py::arg("callback") = py::none());

    // The id texts, as on the session.
    for (auto [name, id] :
         {std::pair{"REPORT_ID", Events::REPORT_ID}, std::pair{"REPORT_LOCATION_ID", Events::REPORT_LOCATION_ID},
          std::pair{"REPORT_CONNECT_CHANGED_ID", Events::REPORT_CONNECT_CHANGED_ID},
          std::pair{"REPORT_STATE_CHANGED_ID", Events::REPORT_STATE_CHANGED_ID},
          std::pair{"REPORT_MODE_CHANGED_ID", Events::REPORT_MODE_CHANGED_ID},
          std::pair{"REPORT_MTABLE_MTBRAKE_CHANGED_ID", Events::REPORT_MTABLE_MTBRAKE_CHANGED_ID},
          std::pair{"REPORT_ERROR_WARN_CHANGED_ID", Events::REPORT_ERROR_WARN_CHANGED_ID},
          std::pair{"REPORT_CMDNUM_CHANGED_ID", Events::REPORT_CMDNUM_CHANGED_ID},
          std::pair{"REPORT_TEMPERATURE_CHANGED_ID", Events::REPORT_TEMPERATURE_CHANGED_ID},
          std::pair{"REPORT_COUNT_CHANGED_ID", Events::REPORT_COUNT_CHANGED_ID},
          std::pair{"REPORT_IDEN_PROGRESS_CHANGED_ID", Events::REPORT_IDEN_PROGRESS_CHANGED_ID}})
        cls.attr(name) = py::str(std::string(id));
}

}  // namespace vekta::py_bind
