#include "vekta/utils/console.hpp"
#include "vekta/utils/log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using namespace vekta;

namespace {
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
    console::print("Vekta is ready to move", "blue");
    console::printf("code: {}", 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Vekta is ready to move\ncode: 7\n");
}
