#include "vekta/utils/log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vekta::log {

namespace detail {
std::atomic<int> g_threshold{static_cast<int>(Level::Warning)};
}

namespace {

spdlog::level::level_enum to_spdlog(Level l) {
    switch (l) {
        case Level::Verbose:
            return spdlog::level::trace;
        case Level::Debug:
            return spdlog::level::debug;
        case Level::Info:
            return spdlog::level::info;
        case Level::Warning:
            return spdlog::level::warn;
        case Level::Error:
            return spdlog::level::err;
        case Level::Critical:
            return spdlog::level::critical;
    }
    return spdlog::level::info;
}

// spdlog's own names ("warning" vs "WARNING", no VERBOSE) differ from ours.
class LevelNameFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        static constexpr std::string_view names[] = {"VERBOSE", "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL", "OFF"};
        const auto n = names[static_cast<int>(msg.level)];
        dest.append(n.data(), n.data() + n.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelNameFlag>(); }
};

std::unique_ptr<spdlog::formatter> line_format() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelNameFlag>('*').set_pattern("[SDK][%*][%Y-%m-%d %H:%M:%S][%s:%#] - - %v");
    return formatter;
}

void ensure_home_log_dir() {
    const std::string dir = home_log_dir();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);  // nothing is written there
}

std::shared_ptr<spdlog::logger> make_logger(std::vector<SinkPtr> sinks) {
    auto logger = std::make_shared<spdlog::logger>("vekta", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::trace);  // the threshold lives in g_threshold
    logger->flush_on(spdlog::level::trace);
    return logger;
}

SinkPtr make_stdout_sink() {
    auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    sink->set_level(spdlog::level::trace);
    sink->set_formatter(line_format());
    return sink;
}

// The logger in use. Changing the sinks builds a new logger and swaps it in,
// so a thread writing a line keeps the logger it loaded (its sinks stay alive
// with it) and never sees a sink list being changed under it. A plain mutex
// guards the pointer: the standard library's atomic shared pointer locks with
// a bit the thread checkers cannot see, and a line already takes a lock.
class CurrentLogger {
public:
    explicit CurrentLogger(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}
    std::shared_ptr<spdlog::logger> load() const {
        std::lock_guard lock(m_);
        return logger_;
    }
    void store(std::shared_ptr<spdlog::logger> logger) {
        {
            std::lock_guard lock(m_);
            logger_.swap(logger);
        }
        // the old logger goes here, outside the lock, once no writer holds it
    }

private:
    mutable std::mutex m_;
    std::shared_ptr<spdlog::logger> logger_;
};

struct State {
    SinkPtr stdout_sink = make_stdout_sink();
    CurrentLogger logger{make_logger({stdout_sink})};
    std::mutex change;  // one change of the sink list at a time
};

State& state() {
    static State s;
    return s;
}

void install(State& s, std::vector<SinkPtr> sinks) { s.logger.store(make_logger(std::move(sinks))); }

// Created when the library is loaded, as the SDK promises.
const bool g_loaded = (ensure_home_log_dir(), true);

}  // namespace

std::string home_log_dir() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = ::getpwuid(::getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || !*home) return {};
    return (std::filesystem::path(home) / ".TESSARO" / "log" / "vekta" / "sdk").string();
}

void set_level(Level level) { detail::g_threshold = static_cast<int>(level); }
Level level() { return static_cast<Level>(detail::g_threshold.load()); }

std::vector<SinkPtr> sinks() { return state().logger.load()->sinks(); }

void add_sink(SinkPtr sink) {
    if (!sink) return;
    auto& s = state();
    std::lock_guard lock(s.change);
    sink->set_formatter(line_format());
    auto list = s.logger.load()->sinks();
    list.push_back(std::move(sink));
    install(s, std::move(list));
}

bool remove_sink(const SinkPtr& sink) {
    auto& s = state();
    std::lock_guard lock(s.change);
    auto list = s.logger.load()->sinks();
    const auto it = std::find(list.begin(), list.end(), sink);
    if (it == list.end()) return false;
    list.erase(it);
    install(s, std::move(list));
    return true;
}

void set_sinks(std::vector<SinkPtr> list) {
    auto& s = state();
    std::lock_guard lock(s.change);
    std::erase(list, nullptr);
    for (auto& sink : list) sink->set_formatter(line_format());
    install(s, std::move(list));
}

void reset_sinks() {
    auto& s = state();
    std::lock_guard lock(s.change);
    install(s, {s.stdout_sink});
}

SinkPtr stdout_sink() { return state().stdout_sink; }

namespace {

// Identical lines within a second of the last one written are counted, not written.
class RepeatFilter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kWindow = std::chrono::seconds(1);
    static constexpr std::size_t kKeys = 64;  // distinct recent lines remembered

    void write(Level level, const char* file, int line, std::string_view message) {
        std::lock_guard lock(m_);
        const Clock::time_point now = clock_ ? clock_() : Clock::now();
        report_quiet_keys(now);
        auto it = std::find_if(seen_.begin(), seen_.end(), [&](const Seen& s) {
            return s.level == level && s.line == line && s.file == file && s.message == message;
        });
        if (it == seen_.end()) {
            if (seen_.size() >= kKeys) forget_oldest();
            seen_.push_back({level, file, line, std::string(message), now, 0});
            emit(level, file, line, message);
            return;
        }
        if (it->held == 0 && now - it->written >= kWindow) {
            it->written = now;  // not a flood (or one that is over): the line as itself
            emit(level, file, line, message);
            return;
        }
        ++it->held;
    }

    void flush() {
        std::lock_guard lock(m_);
        for (auto& s : seen_)
            if (s.held > 0) report(s, s.written);
    }

    void set_clock(Clock::time_point (*now)()) {
        std::lock_guard lock(m_);
        clock_ = now;
        seen_.clear();
    }

private:
    struct Seen {
        Level level;
        const char* file;
        int line;
        std::string message;
        Clock::time_point written;  // when this line or its count was last written
        std::uint64_t held;         // repeats since then
    };

    static void emit(Level level, const char* file, int line, std::string_view message) {
        state().logger.load()->log(spdlog::source_loc{file, line, ""}, to_spdlog(level), message);
    }

    static void report(Seen& s, Clock::time_point now) {
        emit(s.level, s.file, s.line, fmt::format("repeated {} times: {}", s.held, s.message));
        s.held = 0;
        s.written = now;
    }

    // Counts are written once their second is over, with the next line
    // written (of any text), so a flood that stopped still gets its count.
    void report_quiet_keys(Clock::time_point now) {
        for (auto& s : seen_)
            if (s.held > 0 && now - s.written >= kWindow) report(s, now);
    }

    void forget_oldest() {
        auto oldest = std::min_element(seen_.begin(), seen_.end(),
                                       [](const Seen& a, const Seen& b) { return a.written < b.written; });
        if (oldest->held > 0) report(*oldest, oldest->written);
        seen_.erase(oldest);
    }

    std::mutex m_;
    std::vector<Seen> seen_;
    Clock::time_point (*clock_)() = nullptr;
};

RepeatFilter& repeat_filter() {
    static RepeatFilter* const instance = [] {
        auto* f = new RepeatFilter;  // never destroyed: lines may come from threads ending late
        std::atexit([] { flush_repeats(); });
        return f;
    }();
    return *instance;
}

}  // namespace

void detail::write(Level level, const char* file, int line, std::string_view message) {
    (void)g_loaded;
    state();  // constructed before the filter, so it outlives the filter's exit flush
    repeat_filter().write(level, file, line, message);
}

void detail::set_repeat_clock(std::chrono::steady_clock::time_point (*now)()) { repeat_filter().set_clock(now); }

void flush_repeats() { repeat_filter().flush(); }

}  // namespace vekta::log
