// How the module lives with the interpreter process: Ctrl-C ends the library's
// waits in the main thread, and sessions still connected at exit are
// disconnected before the interpreter stops.
//
// Ctrl-C. Python's own SIGINT handler only sets a flag that the main thread
// acts on between bytecodes, never inside a call into the library. Asking the
// interpreter from a waiting thread would need its lock, which the wait may
// not take while it holds a library lock (a thread holding the interpreter
// lock may be waiting for that library lock). So the module chains a C handler
// in front of Python's: it sets an atomic flag and calls Python's handler, so
// Python still raises KeyboardInterrupt (or runs the user's handler) when the
// call returns. The library's interrupt check reads the flag, lock-free, and
// answers only for the main thread, the one Python delivers signals to. The
// flag is cleared by a Python-level wrapper around the SIGINT handler, that is
// when Python has acted on the signal. A program that installs its own SIGINT
// handler with signal.signal afterwards replaces both: its calls then run to
// their end before the handler runs, as without this module.
//
// Exit. At interpreter shutdown a thread that asks for the interpreter lock is
// ended on the spot; a session thread delivering a report callback then would
// die inside the library. An atexit hook (run before the shutdown) disconnects
// every session still alive, which joins those threads first, and ends the
// thread that deletes robot objects dropped on session threads.

#include "bindings.hpp"

#include "vekta/utils/interrupt.hpp"

#include <pythread.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vekta::py_bind {

namespace {

std::atomic<bool> g_sigint{false};
std::atomic<unsigned long> g_main_thread{0};
struct sigaction g_python_sigint {};

void on_sigint(int sig, siginfo_t* info, void* context) {
    g_sigint.store(true);
    if (g_python_sigint.sa_flags & SA_SIGINFO)
        g_python_sigint.sa_sigaction(sig, info, context);
    else if (g_python_sigint.sa_handler != SIG_DFL && g_python_sigint.sa_handler != SIG_IGN)
        g_python_sigint.sa_handler(sig);
}

bool main_thread_interrupted() { return g_sigint.load() && PyThread_get_thread_ident() == g_main_thread.load(); }

void install_interrupt_check() {
    py::module_ signals = py::module_::import("signal");
    py::module_ threading = py::module_::import("threading");
    // signal.signal works only in the main thread; imported elsewhere, calls
    // stay uninterruptible.
    if (!threading.attr("current_thread")().is(threading.attr("main_thread")())) return;
    const py::object previous = signals.attr("getsignal")(signals.attr("SIGINT"));
    if (!PyCallable_Check(previous.ptr())) return;  // SIGINT ignored or left to the system
    const py::cpp_function wrapper(
        [previous](py::object signum, py::object frame) {
            g_sigint.store(false);  // Python is acting on it now
            return previous(signum, frame);
        },
        py::arg("signum"), py::arg("frame"));
    signals.attr("signal")(signals.attr("SIGINT"), wrapper);

    struct sigaction ours {};
    ours.sa_sigaction = &on_sigint;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    if (::sigaction(SIGINT, nullptr, &g_python_sigint) != 0) return;
    if (g_python_sigint.sa_handler == SIG_DFL || g_python_sigint.sa_handler == SIG_IGN) return;
    g_main_thread.store(PyThread_get_thread_ident());
    if (::sigaction(SIGINT, &ours, nullptr) != 0) return;
    set_interrupt_check(&main_thread_interrupted);
}

std::mutex g_sessions_m;
std::condition_variable g_sessions_cv;
std::set<Vekta*> g_sessions;
Vekta* g_disconnecting = nullptr;  // the session the exit hook is disconnecting; not deleted meanwhile

thread_local int t_callback_depth = 0;

/// Deletes robot objects dropped on the library's own threads: one thread,
/// started when first needed and joined by the exit hook.
class Deleter {
public:
    void add(Vekta* v) {
        std::lock_guard lock(m_);
        // After the exit hook the object is left to the process exit: nothing
        // would join a new thread any more.
        if (stopped_) return;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        queue_.push_back(v);
        cv_.notify_one();
    }

    /// Deletes what is queued, then ends the thread (for good).
    void finish() {
        {
            std::lock_guard lock(m_);
            stopped_ = true;
        }
        cv_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        std::unique_lock lock(m_);
        for (;;) {
            cv_.wait(lock, [&] { return !queue_.empty() || stopped_; });
            if (queue_.empty()) return;
            Vekta* v = queue_.front();
            queue_.pop_front();
            lock.unlock();
            forget_subscribers(v);
            untrack_session(v);
            delete v;  // joins its threads; callbacks it runs take the interpreter lock themselves
            lock.lock();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Vekta*> queue_;
    bool stopped_ = false;
    std::thread thread_;
};

Deleter& deleter() {
    static auto* d = new Deleter;  // never destroyed: an embedding program may never run the exit hook
    return *d;
}

void disconnect_live_sessions() {
    std::vector<Vekta*> live;
    {
        std::lock_guard lock(g_sessions_m);
        live.assign(g_sessions.begin(), g_sessions.end());
    }
    // Without the interpreter lock: session threads may be waiting for it.
    nogil([&] {
        for (Vekta* v : live) {
            {
                std::lock_guard lock(g_sessions_m);
                if (g_sessions.count(v) == 0) continue;  // deleted meanwhile
                g_disconnecting = v;
            }
            // Without the registry lock: disconnecting runs connect-changed
            // callbacks on this thread, and they may create or drop sessions.
            struct Done {
                ~Done() {
                    {
                        std::lock_guard lock(g_sessions_m);
                        g_disconnecting = nullptr;
                    }
                    g_sessions_cv.notify_all();
                }
            } done;
            v->disconnect();
        }
        deleter().finish();
    });
}

}  // namespace

CallbackScope::CallbackScope() { ++t_callback_depth; }
CallbackScope::~CallbackScope() { --t_callback_depth; }

void GilFreeDelete::operator()(Vekta* p) const {
    // Inline, the last session thread in a callback would have to join itself.
    if (t_callback_depth > 0) {
        deleter().add(p);
        return;
    }
    forget_subscribers(p);
    nogil([&] {
        untrack_session(p);
        delete p;
    });
}

void track_session(Vekta* v) {
    std::lock_guard lock(g_sessions_m);
    g_sessions.insert(v);
}

void untrack_session(Vekta* v) {
    std::unique_lock lock(g_sessions_m);
    g_sessions_cv.wait(lock, [&] { return g_disconnecting != v; });
    g_sessions.erase(v);
}

void install_process_hooks(py::module_& m) {
    install_interrupt_check();
    py::module_::import("atexit").attr("register")(py::cpp_function(&disconnect_live_sessions));
    m.def("_interrupt_check_installed", [] { return g_main_thread.load() != 0; });
}

}  // namespace vekta::py_bind
