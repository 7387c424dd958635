#pragma once
// The process-wide logger. At start one sink writes to standard output; every line reads
//   [SDK][LEVEL][%Y-%m-%d %H:%M:%S][file.cpp:123] - - message
// The logger starts at WARNING; VERBOSE (5) sits below DEBUG for raw frame dumps.
//
// A line identical to one written less than a second ago (same level, source
// line and text) is held back and counted; at most once a second a line
//   ... - - repeated N times: <text>
// at the same level reports the count, so a flood of one fault cannot drown
// the output. Lines that are written are never altered.
//
// Steering it from an application:
//   vekta::log::set_level(vekta::log::Level::Info);            // more lines
//   vekta::log::add_sink(std::make_shared<spdlog::sinks::basic_file_sink_mt>("vekta.log"));
//   vekta::log::set_sinks({my_sink});                           // instead of standard output
//   vekta::log::set_sinks({});                                  // no log lines at all
// Sinks are spdlog sinks (include spdlog's headers and link spdlog yourself
// to make one); this header only names them. Every function here may be
// called from any thread at any time: lines being written while the sinks
// change go to either the old or the new sinks, never lost half-way. A sink
// is called on the thread that logs (a session's report or receive thread,
// the caller's thread), so it must be thread-safe (spdlog's *_mt sinks are)
// and must not block for long. Console notices ("SDK_VERSION: ...", the
// firmware line, ready and error notices) are not log lines and always go
// to standard output.

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog::sinks {
class sink;
}

namespace vekta::log {

/// Log levels; a line is written when its level is at or above the threshold.
enum class Level : int {
    Verbose = 5,   ///< Raw frame dumps.
    Debug = 10,    ///< Details such as thread starts and stops.
    Info = 20,     ///< Successful operations ("API -> ... -> code=0").
    Warning = 30,  ///< The threshold at start.
    Error = 40,    ///< Failed operations and stream errors.
    Critical = 50  ///< The most severe level.
};

/// Threshold of the logger: lines below it are not formatted at all (every sink gets the rest).
void set_level(Level level);
/// The threshold now in force.
Level level();
/// Whether a line at level `l` would be written (one atomic compare).
inline bool enabled(Level l);

/// A log destination (an spdlog sink; shared, may be used by several threads).
using SinkPtr = std::shared_ptr<spdlog::sinks::sink>;

/// Adds a sink beside the present ones. It is given the library's line
/// format; set another formatter on the sink afterwards to change that.
void add_sink(SinkPtr sink);
/// Removes a sink added before; false when it was not there.
bool remove_sink(const SinkPtr& sink);
/// Replaces every sink, standard output's included; each gets the library's
/// line format. An empty list silences the log lines (not the console notices).
void set_sinks(std::vector<SinkPtr> sinks);
/// The sinks now in use.
std::vector<SinkPtr> sinks();
/// Back to the standard-output sink alone, as at start.
void reset_sinks();
/// The standard-output sink of the start (to keep it in set_sinks, for example).
SinkPtr stdout_sink();

/// @cond INTERNAL
namespace detail {
extern std::atomic<int> g_threshold;  // cached numeric threshold so disabled levels cost one compare
void write(Level level, const char* file, int line, std::string_view message);
/// The clock the repeat filter reads (nullptr: the steady clock). For tests.
void set_repeat_clock(std::chrono::steady_clock::time_point (*now)());
}  // namespace detail
/// @endcond

/// Writes the counts of held-back repeats now (also done at exit).
void flush_repeats();

inline bool enabled(Level l) { return static_cast<int>(l) >= detail::g_threshold.load(std::memory_order_relaxed); }

/// Path of the SDK's log folder under the home folder (created at start-up).
std::string home_log_dir();

}  // namespace vekta::log

/// Writes one line at level `lvl` with a fmt format and arguments, when that level is enabled
/// (the arguments are not evaluated otherwise).
#define VEKTA_LOG(lvl, ...)                                                                   \
    do {                                                                                      \
        if (::vekta::log::enabled(lvl))                                                       \
            ::vekta::log::detail::write(lvl, __FILE__, __LINE__, ::fmt::format(__VA_ARGS__)); \
    } while (0)
#define VLOG_VERBOSE(...) VEKTA_LOG(::vekta::log::Level::Verbose, __VA_ARGS__)    ///< A verbose line.
#define VLOG_DEBUG(...) VEKTA_LOG(::vekta::log::Level::Debug, __VA_ARGS__)        ///< A debug line.
#define VLOG_INFO(...) VEKTA_LOG(::vekta::log::Level::Info, __VA_ARGS__)          ///< An info line.
#define VLOG_WARNING(...) VEKTA_LOG(::vekta::log::Level::Warning, __VA_ARGS__)    ///< A warning line.
#define VLOG_ERROR(...) VEKTA_LOG(::vekta::log::Level::Error, __VA_ARGS__)        ///< An error line.
#define VLOG_CRITICAL(...) VEKTA_LOG(::vekta::log::Level::Critical, __VA_ARGS__)  ///< A critical line.
