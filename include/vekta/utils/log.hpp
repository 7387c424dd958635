#pragma once
// The process-wide logger. One handler on standard output; every line reads
//   [SDK][LEVEL][%Y-%m-%d %H:%M:%S][file.cpp:123] - - message
// The logger starts at WARNING; VERBOSE (5) sits below DEBUG for raw frame dumps.
//
// A line identical to one written less than a second ago (same level, source
// line and text) is held back and counted; at most once a second a line
//   ... - - repeated N times: <text>
// at the same level reports the count, so a flood of one fault cannot drown
// the output. Lines that are written are never altered.

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

namespace vekta::log {

enum class Level : int { Verbose = 5, Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

/// Threshold of the logger (the handler passes every level).
void set_level(Level level);
Level level();
inline bool enabled(Level l);

namespace detail {
extern std::atomic<int> g_threshold;  // cached numeric threshold so disabled levels cost one compare
void write(Level level, const char* file, int line, std::string_view message);
/// The clock the repeat filter reads (nullptr: the steady clock). For tests.
void set_repeat_clock(std::chrono::steady_clock::time_point (*now)());
}  // namespace detail

/// Writes the counts of held-back repeats now (also done at exit).
void flush_repeats();

inline bool enabled(Level l) { return static_cast<int>(l) >= detail::g_threshold.load(std::memory_order_relaxed); }

/// Path of the SDK's log folder under the home folder (created at start-up).
std::string home_log_dir();

}  // namespace vekta::log

#define VEKTA_LOG(lvl, ...)                                                                  \
    do {                                                                                     \
        if (::vekta::log::enabled(lvl))                                                      \
            ::vekta::log::detail::write(lvl, __FILE__, __LINE__, ::fmt::format(__VA_ARGS__)); \
    } while (0)
#define VLOG_VERBOSE(...) VEKTA_LOG(::vekta::log::Level::Verbose, __VA_ARGS__)
#define VLOG_DEBUG(...) VEKTA_LOG(::vekta::log::Level::Debug, __VA_ARGS__)
#define VLOG_INFO(...) VEKTA_LOG(::vekta::log::Level::Info, __VA_ARGS__)
#define VLOG_WARNING(...) VEKTA_LOG(::vekta::log::Level::Warning, __VA_ARGS__)
#define VLOG_ERROR(...) VEKTA_LOG(::vekta::log::Level::Error, __VA_ARGS__)
#define VLOG_CRITICAL(...) VEKTA_LOG(::vekta::log::Level::Critical, __VA_ARGS__)
