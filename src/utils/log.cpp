#include "vekta/utils/log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

namespace vekta::log {

namespace detail {
std::atomic<int> g_threshold{static_cast<int>(Level::Warning)};
}

namespace {

spdlog::level::level_enum to_spdlog(Level l) {
    switch (l) {
        case Level::Verbose: return spdlog::level::trace;
        case Level::Debug: return spdlog::level::debug;
        case Level::Info: return spdlog::level::info;
        case Level::Warning: return spdlog::level::warn;
        case Level::Error: return spdlog::level::err;
        case Level::Critical: return spdlog::level::critical;
    }
    return spdlog::level::info;
}

// spdlog's own names ("warning" vs "WARNING", no VERBOSE) differ from ours.
class LevelNameFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        static constexpr std::string_view names[] = {"VERBOSE", "DEBUG",    "INFO", "WARNING",
                                                     "ERROR",   "CRITICAL", "OFF"};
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
// with it) and never sees a sink list being changed under it.
struct State {
    SinkPtr stdout_sink = make_stdout_sink();
    std::atomic<std::shared_ptr<spdlog::logger>> logger{make_logger({stdout_sink})};
    std::mutex change;  // one change of the sink list at a time
};

State& state() {
    static State s;
    return s;
}

void install(State& s, std::vector<SinkPtr> sinks) {
    s.logger.store(make_logger(std::move(sinks)));
}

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

void detail::write(Level level, const char* file, int line, std::string_view message) {
    (void)g_loaded;
    const auto logger = state().logger.load();
    logger->log(spdlog::source_loc{file, line, ""}, to_spdlog(level), message);
}

}  // namespace vekta::log
