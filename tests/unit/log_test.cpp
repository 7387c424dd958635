/*
 * Checks the logging macros, the log folder, the plain console output and the swapping of sinks by
 * reading back what was written. Tests capture standard output around a few log calls, or attach a
 * sink that writes to a string, and then compare or count lines. Level, sinks and repeat clock are
 * shared by the whole process, so guard objects undo a test's changes when it ends. The flood test
 * runs on a hand-driven clock and never waits for real time.
 */
#include "utils/console.hpp"
#include "vekta/utils/log.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>
#include <thread>

using namespace vekta;

namespace {
// Restores the level in its destructor, so an ASSERT that leaves the test early cannot pass a
// changed level on to later tests.
struct LevelGuard {
    log::Level saved = log::level();
    ~LevelGuard() { log::set_level(saved); }
};
}  // namespace

TEST(Logger, LineFormatAndLevelNames) {
    LevelGuard guard;
    log::set_level(log::Level::Verbose);
    testing::internal::CaptureStdout();
    VLOG_VERBOSE("raw {}", 1);
    VLOG_INFO("hello {}", "world");
    VLOG_WARNING("careful");
    VLOG_CRITICAL("boom");
    const std::string out = testing::internal::GetCapturedStdout();
    // The pattern pins the file name log_test.cpp, so it holds only for log calls made here and
    // must follow a rename of this source file.
    const std::regex line(
        R"(\[SDK\]\[(VERBOSE|DEBUG|INFO|WARNING|ERROR|CRITICAL)\]\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\[log_test\.cpp:\d+\] - - .*)");
    std::istringstream lines(out);
    std::string l;
    std::vector<std::string> levels;
    while (std::getline(lines, l)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        levels.push_back(m[1]);
    }
    EXPECT_EQ(levels, (std::vector<std::string>{"VERBOSE", "INFO", "WARNING", "CRITICAL"}));
    EXPECT_NE(out.find("] - - hello world\n"), std::string::npos);
}

TEST(Logger, StartsAtWarningSoInfoAndBelowStayQuiet) {
    LevelGuard guard;
    log::set_level(log::Level::Warning);
    testing::internal::CaptureStdout();
    VLOG_VERBOSE("v");
    VLOG_DEBUG("d");
    VLOG_INFO("i");
    VLOG_ERROR("e");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("] - - i"), std::string::npos);
    EXPECT_NE(out.find("[ERROR]"), std::string::npos);
}

TEST(Logger, HomeFolderExists) {
    const std::string dir = log::home_log_dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir;
    EXPECT_NE(dir.find(".TESSARO/log/vekta/sdk"), std::string::npos);
}

TEST(Console, PlainLines) {
    testing::internal::CaptureStdout();
    // The colour name must leave no trace in captured output: the expected text holds neither a
    // colour code nor a log prefix.
    console::print("Vekta is ready to move", "blue");
    console::printf("code: {}", 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Vekta is ready to move\ncode: 7\n");
}

namespace {
// fake_now is handed over as a plain function, which can carry no state of its own, so the time
// lives here.
std::chrono::steady_clock::time_point g_fake_now{};
std::chrono::steady_clock::time_point fake_now() { return g_fake_now; }

struct FakeClock {
    FakeClock() { log::detail::set_repeat_clock(&fake_now); }
    ~FakeClock() { log::detail::set_repeat_clock(nullptr); }
    void advance(double seconds) {
        g_fake_now +=
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }
};

// The messages of the captured lines, each with its level.
std::vector<std::pair<std::string, std::string>> messages(const std::string& out) {
    std::vector<std::pair<std::string, std::string>> got;
    std::istringstream lines(out);
    std::string l;
    const std::regex line(R"(\[SDK\]\[([A-Z]+)\]\[[^\]]+\]\[[^\]]+\] - - (.*))");
    while (std::getline(lines, l)) {
        std::smatch m;
        // Lines that do not fit are skipped, so a malformed line shows up as a missing entry in
        // the comparison.
        if (std::regex_match(l, m, line)) got.emplace_back(m[1], m[2]);
    }
    return got;
}

// Gives all flood calls a single source line; the same text logged from two places would not count
// as a repeat.
void flood_error(const std::string& text) { VLOG_ERROR("{}", text); }
}  // namespace

TEST(Logger, IdenticalLinesInAFloodAreCountedAtMostOnceASecond) {
    LevelGuard guard;
    log::set_level(log::Level::Info);
    FakeClock clock;
    using Lines = std::vector<std::pair<std::string, std::string>>;

    testing::internal::CaptureStdout();
    for (int i = 0; i < 1000; ++i) flood_error("bad frame");
    VLOG_INFO("other {}", 1);
    VLOG_INFO("other {}", 2);  // a different text is a different line
    EXPECT_EQ(messages(testing::internal::GetCapturedStdout()),
              (Lines{{"ERROR", "bad frame"}, {"INFO", "other 1"}, {"INFO", "other 2"}}));

    testing::internal::CaptureStdout();
    clock.advance(0.6);
    flood_error("bad frame");
    clock.advance(0.5);  // a second after the first line: the count is due
    // The 999 calls held back in the loop and the one at 0.6 s make the 1000 reported here at 1.1
    // s. This call itself opens the next count, which reaches 2 with the call below.
    flood_error("bad frame");
    flood_error("bad frame");
    clock.advance(1.0);
    VLOG_WARNING("bad frame");  // same text, another level and source line: not a repeat
    EXPECT_EQ(messages(testing::internal::GetCapturedStdout()), (Lines{{"ERROR", "repeated 1000 times: bad frame"},
                                                                       {"ERROR", "repeated 2 times: bad frame"},
                                                                       {"WARNING", "bad frame"}}))
        << "the count of a flood that stopped comes with the next line written";

    testing::internal::CaptureStdout();
    clock.advance(5);
    flood_error("bad frame");  // the flood is over: written again as itself
    flood_error("bad frame");
    // Writes the pending count at once; otherwise it would wait for a later line.
    log::flush_repeats();
    EXPECT_EQ(messages(testing::internal::GetCapturedStdout()),
              (Lines{{"ERROR", "bad frame"}, {"ERROR", "repeated 1 times: bad frame"}}));
}

namespace {

// Restores the sinks and the level whatever a test did.
struct SinkGuard {
    // The destructor body resets the sinks first, and only then does this member restore the
    // level.
    LevelGuard level;
    ~SinkGuard() { log::reset_sinks(); }
};

struct Captured {
    // Must stay ahead of sink, which is built on a reference to this stream.
    std::ostringstream text;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text);
    std::size_t lines() const {
        const auto s = text.str();
        return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
    }
};

}  // namespace

TEST(LoggerSinks, AddReplaceRemoveAndReset) {
    SinkGuard guard;
    log::set_level(log::Level::Info);
    Captured mine;

    log::add_sink(mine.sink);
    testing::internal::CaptureStdout();
    VLOG_INFO("both {}", 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("] - - both 1\n"), std::string::npos);
    // The added sink gets the library's line format.
    EXPECT_TRUE(std::regex_match(mine.text.str(),
                                 std::regex(R"(\[SDK\]\[INFO\]\[[-0-9 :]+\]\[log_test\.cpp:\d+\] - - both 1\n)")))
        << mine.text.str();

    log::set_sinks({mine.sink});
    testing::internal::CaptureStdout();
    VLOG_WARNING("only mine");
    console::print("SDK notice");  // console notices stay on standard output
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "SDK notice\n");
    EXPECT_NE(mine.text.str().find("[WARNING]"), std::string::npos);
    EXPECT_EQ(log::sinks(), std::vector<log::SinkPtr>{mine.sink});

    EXPECT_TRUE(log::remove_sink(mine.sink));
    EXPECT_FALSE(log::remove_sink(mine.sink));
    const auto before = mine.lines();
    testing::internal::CaptureStdout();
    // With an empty sink list a line goes nowhere; there is no fallback to standard output.
    VLOG_ERROR("nobody");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(mine.lines(), before);

    log::reset_sinks();
    EXPECT_EQ(log::sinks(), std::vector<log::SinkPtr>{log::stdout_sink()});
    testing::internal::CaptureStdout();
    VLOG_ERROR("back");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("] - - back\n"), std::string::npos);

    // The level still filters before any sink.
    log::set_sinks({mine.sink});
    log::set_level(log::Level::Error);
    const auto quiet = mine.lines();
    VLOG_INFO("filtered");
    EXPECT_EQ(mine.lines(), quiet);
}

TEST(LoggerSinks, ChangingSinksWhileThreadsLogLosesNoLine) {
    SinkGuard guard;
    log::set_level(log::Level::Info);
    Captured a, b;
    log::set_sinks({a.sink});
    constexpr int kThreads = 3, kLines = 2000;
    {
        std::atomic<bool> done{false};
        // Started after done is declared, so this thread is joined before the flag it reads is
        // destroyed.
        std::jthread swapper([&] {
            for (int i = 0; !done; ++i) log::set_sinks({i % 2 ? a.sink : b.sink});
        });
        std::vector<std::jthread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([t] {
                // Every text is different, so the repeat counting cannot fold two lines into one
                // and upset the total.
                for (int i = 0; i < kLines; ++i) VLOG_INFO("t{} line {}", t, i);
            });
        // Clearing waits for the writers while the swapper still runs. The flag comes afterwards
        // and must be set before the block ends, since the swapper's destructor joins a loop that
        // only this flag stops.
        writers.clear();  // joined
        done = true;
    }
    // Each line went to one of the two sinks, whole.
    EXPECT_EQ(a.lines() + b.lines(), std::size_t(kThreads * kLines));
}
