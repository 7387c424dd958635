// Logging from Python: the library's log level, its lines routed into
// Python's `logging`, and connect failures that say where and why.
//
// Library lines are written by session threads that may hold the library's
// locks, so they never call into Python themselves: a sink queues them
// (bounded), and a Python daemon thread hands them to `logging` with the
// interpreter lock taken only there.

#include "bindings.hpp"

#include "vekta/utils/log.hpp"
#include "vekta/utils/notice_label.hpp"

#include <spdlog/sinks/base_sink.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace vekta::py_bind {

namespace {

struct LogRecord {
    int level;
    std::string file;
    int line;
    std::string message;
};

int level_number(spdlog::level::level_enum l) {
    switch (l) {
        case spdlog::level::trace:
            return static_cast<int>(log::Level::Verbose);
        case spdlog::level::debug:
            return static_cast<int>(log::Level::Debug);
        case spdlog::level::info:
            return static_cast<int>(log::Level::Info);
        case spdlog::level::warn:
            return static_cast<int>(log::Level::Warning);
        case spdlog::level::err:
            return static_cast<int>(log::Level::Error);
        default:
            return static_cast<int>(log::Level::Critical);
    }
}

/// Holds library lines until the Python thread takes them; the oldest go
/// when it falls behind by more than kLimit lines (and that is reported).
class QueueSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    static constexpr std::size_t kLimit = 10000;

    /// Waits up to `timeout` for lines; returns what is there (maybe nothing) and the number dropped.
    std::pair<std::vector<LogRecord>, std::size_t> take(std::chrono::milliseconds timeout) {
        std::unique_lock lock(q_m_);
        cv_.wait_for(lock, timeout, [&] { return !q_.empty() || dropped_ > 0; });
        std::vector<LogRecord> out(std::make_move_iterator(q_.begin()), std::make_move_iterator(q_.end()));
        q_.clear();
        return {std::move(out), std::exchange(dropped_, 0)};
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        LogRecord r{level_number(msg.level), msg.source.filename ? msg.source.filename : "", msg.source.line,
                    std::string(msg.payload.data(), msg.payload.size())};
        {
            std::lock_guard lock(q_m_);
            if (q_.size() >= kLimit) {
                q_.pop_front();
                ++dropped_;
            }
            q_.push_back(std::move(r));
        }
        cv_.notify_one();
    }
    void flush_() override {}

private:
    std::mutex q_m_;
    std::condition_variable cv_;
    std::deque<LogRecord> q_;
    std::size_t dropped_ = 0;
};

struct Routing {
    std::mutex m;
    std::shared_ptr<QueueSink> sink;  // present while routing
    std::string logger_name = "vekta";
    std::uint64_t generation = 0;  // a new routing ends the thread of the old one
};

Routing& routing() {
    static auto* r = new Routing;  // outlives the interpreter's last daemon thread
    return *r;
}

// The body of the Python daemon thread of one routing generation.
// It waits with no Python object alive in its frame: at interpreter exit,
// taking the lock back ends the thread by unwinding this frame without the lock.
void drain(std::uint64_t generation, std::shared_ptr<QueueSink> sink) {
    for (;;) {
        std::pair<std::vector<LogRecord>, std::size_t> batch;
        std::string name;
        const bool ended = nogil([&] {
            batch = sink->take(std::chrono::milliseconds(100));
            std::lock_guard lock(routing().m);
            if (routing().generation != generation) return true;
            name = routing().logger_name;
            return false;
        });
        if (ended) return;
        py::object logger = py::module_::import("logging").attr("getLogger")(name);
        auto emit = [&](int level, const std::string& file, int line, const std::string& message) {
            if (!logger.attr("isEnabledFor")(level).cast<bool>()) return;
            py::object record = logger.attr("makeRecord")(name, level, file, line, message, py::tuple(), py::none());
            logger.attr("handle")(record);
        };
        try {
            if (batch.second > 0)
                emit(static_cast<int>(log::Level::Warning), "", 0,
                     std::to_string(batch.second) + " library log lines were dropped (the Python side fell behind)");
            for (const auto& r : batch.first) emit(r.level, r.file, r.line, r.message);
        } catch (py::error_already_set& e) {
            e.discard_as_unraisable("vekta log routing");
        }
    }
}

log::Level parse_level(const py::handle& value) {
    if (py::isinstance<py::str>(value)) {
        std::string name = value.cast<std::string>();
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        static const std::pair<const char*, log::Level> names[] = {
            {"verbose", log::Level::Verbose},   {"debug", log::Level::Debug},  {"info", log::Level::Info},
            {"warning", log::Level::Warning},   {"warn", log::Level::Warning}, {"error", log::Level::Error},
            {"critical", log::Level::Critical},
        };
        for (const auto& [n, l] : names)
            if (name == n) return l;
        throw py::value_error("unknown log level name '" + value.cast<std::string>() +
                              "' (verbose, debug, info, warning, error, critical)");
    }
    if (py::isinstance<py::bool_>(value) || !py::isinstance<py::int_>(value))
        throw py::type_error("a log level is a name or a number");
    const int n = value.cast<int>();
    for (const int known : {5, 10, 20, 30, 40, 50})
        if (n == known) return static_cast<log::Level>(n);
    throw py::value_error("log level must be 5, 10, 20, 30, 40 or 50 (the numbers of Python's logging)");
}

}  // namespace

void bind_log(py::module_& m) {
    m.attr("VERBOSE") = static_cast<int>(log::Level::Verbose);
    m.def(
        "set_log_level", [](const py::object& level) { log::set_level(parse_level(level)); }, py::arg("level"),
        "Sets the library's log level: a name ('verbose', 'debug', 'info', 'warning', 'error', 'critical') or "
        "the number of Python's logging (VERBOSE is 5). The library starts at 'warning'. Raises ValueError for "
        "an unknown level.");
    m.def(
        "get_log_level", [] { return static_cast<int>(log::level()); },
        "The library's log level as the number of Python's logging (VERBOSE is 5).");
    m.def(
        "set_thread_label", [](std::string label) { console::set_thread_label(std::move(label)); }, py::arg("label"),
        "Puts `label` (for example '[arm 1] ') before the console notices (the firmware line, controller errors) "
        "printed on the calling thread and on the session threads started from it from now on, such as those of "
        "a VektaAPI it creates; an empty label removes it. Each thread has its own.");
    m.def(
        "log_to_python",
        [](bool enable, const std::string& logger, bool keep_stdout) {
            auto& r = routing();
            std::uint64_t generation;
            std::shared_ptr<QueueSink> sink;
            {
                std::lock_guard lock(r.m);
                ++r.generation;  // ends the thread of an earlier routing
                if (r.sink) log::remove_sink(r.sink);
                r.sink.reset();
                if (!enable) {
                    log::reset_sinks();
                    return;
                }
                r.logger_name = logger;
                r.sink = sink = std::make_shared<QueueSink>();
                generation = r.generation;
            }
            if (keep_stdout)
                log::set_sinks({log::stdout_sink(), sink});
            else
                log::set_sinks({sink});
            py::module_ threading = py::module_::import("threading");
            py::object thread = threading.attr("Thread")(
                py::arg("target") = py::cpp_function([generation, sink] { drain(generation, sink); }),
                py::arg("name") = "vekta-log", py::arg("daemon") = true);
            thread.attr("start")();
        },
        py::arg("enable") = true, py::arg("logger") = "vekta", py::arg("keep_stdout") = false,
        "Routes the library's log lines into Python's logging, to the logger named `logger` (level, file and "
        "line kept; VERBOSE lines have level 5). They arrive shortly after they are written, from a daemon "
        "thread named 'vekta-log'. The standard-output lines stop unless keep_stdout is true; console notices "
        "(SDK_VERSION, the firmware line) always stay on standard output. With enable false the lines go back to "
        "standard output.");

    // ConnectError with where and why as attributes: address, port, reason.
    static py::handle connect_error = py::object(m.attr("ConnectError")).release();
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const ConnectError& e) {
            py::object exc = py::reinterpret_borrow<py::object>(connect_error)(e.what());
            exc.attr("address") = e.address();
            exc.attr("port") = e.port();
            exc.attr("reason") = e.reason();
            PyErr_SetObject(connect_error.ptr(), exc.ptr());
        }
    });
}

}  // namespace vekta::py_bind
