// Running converted block programs in-process against the simulator: what
// reached the controller, what the program printed, the result codes, and
// the session's callback lists afterwards.

#include "script_runner.hpp"

#include "robot_fixture.hpp"

#include "vekta/blockly/runner.hpp"
#include "vekta/config/vconf.hpp"
#include "vekta/robot/api_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace vekta::blockly::test {
namespace {

namespace fs = std::filesystem;
namespace Reg = VCONF::VobusReg;

float payload_float(const sim::LoggedRequest& r, std::size_t offset = 0) {
    float f = 0;
    std::memcpy(&f, r.payload.data() + offset, sizeof f);
    return f;
}

class BlocklyRun : public vekta::test::RobotTest {
protected:
    void SetUp() override { arm_ = open(); }
    void TearDown() override {
        if (arm_) arm_->disconnect();
    }

    RunOptions options() {
        RunOptions o;
        // The pause after initialisation lets the controller report itself ready before the first move.
        o.script.wait_seconds = 0.5;
        o.blockly_print = [this](const std::string& text, const std::string&) {
            std::lock_guard lock(m_);
            printed_.push_back(text);
        };
        return o;
    }
    std::vector<std::string> printed() {
        std::lock_guard lock(m_);
        return printed_;
    }
    bool printed_contains(const std::string& part) {
        for (const auto& p : printed())
            if (p.find(part) != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<VektaAPI> arm_;
    std::mutex m_;
    std::vector<std::string> printed_;
};

TEST_F(BlocklyRun, MotionProgramReachesTheController) {
    sim_->requests().clear();
    ASSERT_EQ(run_blockly_app(*arm_, fixture("motion.xml"), options()), APIState::NORMAL);
    // Initialisation set mode and state, then one relative linear move and one
    // pause of 0.25 * 3 seconds.
    EXPECT_FALSE(sim_->requests().entries_for(Reg::SET_STATE).empty());
    EXPECT_EQ(sim_->requests().entries_for(Reg::MOVE_RELATIVE).size(), 1u);
    const auto pauses = sim_->requests().entries_for(Reg::SLEEP_INSTT);
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_NEAR(payload_float(pauses[0]), 0.75, 1e-6);
    EXPECT_TRUE(printed_contains("moved down"));
}

TEST_F(BlocklyRun, TimesRunsTheProgramAgainEachWithItsOwnInit) {
    sim_->requests().clear();
    auto o = options();
    o.times = 3;
    ASSERT_EQ(run_blockly_app(*arm_, fixture("motion.xml"), o), APIState::NORMAL);
    // Each run moves 20 mm further down (the third one leaves the simulated
    // arm's reach, so only the move itself is counted).
    EXPECT_EQ(sim_->requests().entries_for(Reg::MOVE_RELATIVE).size(), 3u);
    EXPECT_GE(sim_->requests().entries_for(Reg::SET_STATE).size(), 3u);
}

TEST_F(BlocklyRun, UnsupportedBlockRunsNothing) {
    sim_->requests().clear();
    EXPECT_EQ(run_blockly_app(*arm_, fixture("unsupported.xml"), options()), APIState::CONVERT_FAILED);
    EXPECT_TRUE(sim_->requests().entries_for(Reg::CNTER_PLUS).empty());
    EXPECT_TRUE(sim_->requests().entries_for(Reg::SET_STATE).empty());
}

TEST_F(BlocklyRun, CallbackListsAreRestored) {
    const std::vector<std::string_view> ids{Events::REPORT_CONNECT_CHANGED_ID, Events::REPORT_STATE_CHANGED_ID,
                                            Events::REPORT_ERROR_WARN_CHANGED_ID, Events::REPORT_COUNT_CHANGED_ID};
    Callback mine([](const EventPayload&) {});
    ASSERT_TRUE(arm_->register_state_changed_callback(mine));
    std::vector<std::optional<std::size_t>> before;
    for (auto id : ids) before.push_back(arm_->callback_count(id));

    // The script registers its error, state and count callbacks and releases
    // them only at the end of run; a script that fails before run never does.
    auto o = options();
    o.script.wait_seconds = 1e300;  // time.sleep overflows inside RobotMain()
    EXPECT_EQ(run_blockly_app(*arm_, fixture("motion.xml"), o), APIState::RUN_BLOCKLY_EXCEPTION);
    EXPECT_TRUE(printed_contains("run blockly app error: "));
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(arm_->callback_count(ids[i]), before[i]) << ids[i];
    // The caller's own subscriber is still there.
    EXPECT_TRUE(arm_->release_state_changed_callback(mine));
}

TEST_F(BlocklyRun, ProgramFoundInTheDefaultProjectsFolder) {
    const fs::path home = fs::temp_directory_path() / ("vekta_blockly_home_" + std::to_string(::getpid()));
    const fs::path app = home / ".TESSARO" / "projects" / "test" / "vekta6" / "app" / "myapp" / "demo";
    fs::create_directories(app);
    fs::copy_file(fixture("motion.xml"), app / "app.xml", fs::copy_options::overwrite_existing);
    const char* old_home = std::getenv("HOME");
    const std::string saved = old_home ? old_home : "";
    ::setenv("HOME", home.c_str(), 1);
    sim_->requests().clear();
    const int code = run_blockly_app(*arm_, "demo", options());
    const int missing = run_blockly_app(*arm_, "no_such_program", options());
    if (old_home)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
    fs::remove_all(home);
    EXPECT_EQ(code, APIState::NORMAL);
    EXPECT_EQ(sim_->requests().entries_for(Reg::SLEEP_INSTT).size(), 1u);
    EXPECT_EQ(missing, APIState::API_EXCEPTION);
}

TEST_F(BlocklyRun, NotConnectedIsRefused) {
    arm_->disconnect();
    EXPECT_EQ(run_blockly_app(*arm_, fixture("motion.xml"), options()), APIState::NOT_CONNECTED);
}

TEST_F(BlocklyRun, HighlightCallbackSeesBlockIds) {
    auto o = options();
    std::vector<std::string> ids;
    std::mutex m;
    o.highlight_callback = [&](const std::string& id) {
        std::lock_guard lock(m);
        ids.push_back(id);
    };
    ASSERT_EQ(run_blockly_app(*arm_, fixture("motion.xml"), o), APIState::NORMAL);
    std::lock_guard lock(m);
    EXPECT_EQ(ids, (std::vector<std::string>{"b1", "b2", "b5", "b6"}));
}

}  // namespace
}  // namespace vekta::blockly::test
