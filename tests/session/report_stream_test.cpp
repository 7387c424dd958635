// The session's report stream against the simulator's report servers:
// reconnecting after dropped connections and stalls, invalid and short
// frames, non-finite values, the old protocol, pause waiters and wait_move.

#include "connect_events.hpp"
#include "eventually.hpp"
#include "session_fixture.hpp"
#include "vekta_sim/report_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

using namespace vekta;
using namespace vekta::test;
using Clock = std::chrono::steady_clock;

namespace {

// The session is declared last, so it is destroyed before the servers it talks to; TearDown makes
// that order explicit by dropping the session before the report servers stop.
class ReportStreamTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose free ports, which options() reads back. A second call replaces
    // the simulator before the report servers built on its model, so the caller stops those
    // servers first, as the old protocol test does.
    void start(sim::Identity identity = {}, bool old_protocol = false) {
        sim_ = std::make_unique<sim::Simulator>(sim_options(std::move(identity)));
        sim_->start();
        reports_ = std::make_unique<sim::ReportServer>(
            sim_->model(),
            sim::ReportServerOptions{.real_port = 0, .normal_port = 0, .rich_port = 0, .old_protocol = old_protocol});
        reports_->start();
    }
    void SetUp() override { start(); }
    void TearDown() override {
        arm_.reset();
        if (reports_) reports_->stop();
    }
    // Applies the common session options first, then overwrites the three report ports with the
    // ones this fixture's servers really got.
    BaseOptions options(BaseOptions o = {}) {
        o = session_options(*sim_, std::move(o));
        o.ports.report_real = reports_->port(sim::ReportStream::Real);
        o.ports.report_normal = reports_->port(sim::ReportStream::Normal);
        o.ports.report_rich = reports_->port(sim::ReportStream::Rich);
        o.timed_comm = false;
        return o;
    }
    // The returned reference dies with arm_, at the next open() or reset. The new session is built
    // before the assignment destroys the previous one, so the two overlap unless the test
    // disconnects first.
    Base& open(BaseOptions o = {}) {
        arm_ = std::make_unique<Base>("127.0.0.1", false, false, options(std::move(o)));
        return *arm_;
    }
    int state() { return arm_->robot_state().state; }

    std::unique_ptr<sim::Simulator> sim_;
    std::unique_ptr<sim::ReportServer> reports_;
    std::unique_ptr<Base> arm_;
};

}  // namespace

TEST_F(ReportStreamTest, EveryReportKindFillsTheState) {
    for (const char* kind : {"rich", "normal", "real"}) {
        SCOPED_TRACE(kind);
        // Puts back the state that the previous round left at MOVING; without it the next session
        // would never report the 2 awaited below.
        sim_->model().set_state(sim::ControllerState::SLEEPING);
        Base& arm = open({.report_type = kind});
        ASSERT_TRUE(eventually([&] { return state() == 2; }));
        // 123.25 has an exact float representation, so the comparison with == holds after the
        // value has travelled as a float.
        reports_->update_content([](sim::ReportContent& c) { c.pose[0] = 123.25f; });
        sim_->model().set_state(sim::ControllerState::MOVING);
        EXPECT_TRUE(eventually([&] { return state() == 1 && arm.robot_state().position[0] == 123.25; }));
        EXPECT_TRUE(eventually([&] { return arm.ready(); }));
        arm.disconnect();
    }
}

TEST_F(ReportStreamTest, DroppedReportConnectionIsReopened) {
    ConnectEvents log;
    // This session is built without an address and connected by hand, so that the callback is
    // registered before the first connection event. With open() that event could already have
    // passed.
    arm_ = std::make_unique<Base>(std::nullopt, false, true, options());
    arm_->register_connect_changed_callback(log.cb());
    arm_->connect({.port = "127.0.0.1"});
    ASSERT_TRUE(eventually([&] { return state() == 2; }));
    EXPECT_EQ(reports_->drop_connections(), 1u);
    ASSERT_TRUE(eventually([&] { return log.get().size() >= 3; }));
    // The second flag alone follows the dropped stream; the first stays true because losing the
    // reports does not end the session.
    EXPECT_EQ(log.get(), (std::vector<std::pair<bool, bool>>{{true, true}, {true, false}, {true, true}}));
    sim_->model().set_state(sim::ControllerState::MOVING);
    EXPECT_TRUE(eventually([&] { return state() == 1; }));
    EXPECT_EQ(reports_->accepted(sim::ReportStream::Rich), 2u);
    EXPECT_TRUE(arm_->connected());
    arm_.reset();  // before the log goes
}

TEST_F(ReportStreamTest, StalledReportStreamIsReopened) {
    Base& arm = open();
    ASSERT_TRUE(eventually([&] { return arm.reported(); }));
    reports_->update_faults([](sim::ReportFaultSettings& f) { f.stalled = true; });
    // Four silent seconds end the report connection; the session reopens it.
    ASSERT_TRUE(eventually([&] { return reports_->accepted(sim::ReportStream::Rich) >= 2; }, 15.0));
    // The stall is lifted only after a second connection was accepted, so reports resuming on the
    // first connection cannot pass for a reopening.
    reports_->update_faults([](sim::ReportFaultSettings& f) { f.stalled = false; });
    sim_->model().set_state(sim::ControllerState::MOVING);
    EXPECT_TRUE(eventually([&] { return state() == 1; }));
    EXPECT_TRUE(arm.connected());
}

TEST_F(ReportStreamTest, InvalidFramesAreDroppedAndTheConnectionReopened) {
    Base& arm = open();
    ASSERT_TRUE(eventually([&] { return state() == 2; }));
    reports_->update_faults([](sim::ReportFaultSettings& f) { f.invalid_frames = 1; });
    // The first connection counts as one accept, so a count of two means the session gave up the
    // old connection and came back.
    ASSERT_TRUE(eventually([&] { return reports_->accepted(sim::ReportStream::Rich) >= 2; }));
    EXPECT_NE(state(), 10);
    sim_->model().set_state(sim::ControllerState::MOVING);
    EXPECT_TRUE(eventually([&] { return state() == 1; }));
    EXPECT_TRUE(arm.connected());
}

TEST_F(ReportStreamTest, ShortRichFramesLeaveTheLaterFieldsAlone) {
    // Set before the session opens, so that not even the first frame is long enough to fill the
    // later fields. The servo code 33 then proves that short frames are parsed, and the untouched
    // temperatures and count of -1 that their fields were skipped.
    reports_->update_faults([](sim::ReportFaultSettings& f) { f.frame_size = 245; });
    reports_->update_content([](sim::ReportContent& c) {
        c.temperatures = {50, 50, 50, 50, 50, 50, 50};
        c.counter = 9;
        c.servo_codes[1] = {1, 33};
    });
    Base& arm = open();
    ASSERT_TRUE(eventually([&] { return arm.robot_state().servo_codes[1][1] == 33; }));
    const RobotState st = arm.robot_state();
    EXPECT_EQ(st.temperatures, JointArray{});
    EXPECT_EQ(st.count, -1);
    EXPECT_EQ(arm.axis(), 6);
}

TEST_F(ReportStreamTest, NonFiniteAnglesKeepTheirLastValue) {
    reports_->update_content([](sim::ReportContent& c) { c.angles = {0.5f, 0.25f, 0, 0, 0, 0, 0}; });
    Base& arm = open();
    ASSERT_TRUE(eventually([&] { return arm.robot_state().angles[1] == 0.25; }));
    // Both angles change in one update, so seeing 0.75 arrive shows that a report carrying the NaN
    // was processed. Angle 1 must then still hold 0.25 from the earlier report, while angle 0 of
    // the same report is taken.
    reports_->update_content([](sim::ReportContent& c) {
        c.angles[1] = std::numeric_limits<float>::quiet_NaN();
        c.angles[0] = 0.75f;
    });
    ASSERT_TRUE(eventually([&] { return arm.robot_state().angles[0] == 0.75; }));
    EXPECT_EQ(arm.robot_state().angles[1], 0.25);
}

TEST_F(ReportStreamTest, CounterAndTemperatureNotifications) {
    Base& arm = open();
    // Shared with the callbacks: reports go on after this body returns.
    auto counts = std::make_shared<std::atomic<int>>(0);
    auto temps = std::make_shared<std::atomic<int>>(0);
    arm.register_count_changed_callback(Callback([counts](const EventPayload&) { ++*counts; }));
    arm.register_temperature_changed_callback(Callback([temps](const EventPayload&) { ++*temps; }));
    ASSERT_TRUE(eventually([&] { return arm.robot_state().count == 0; }));
    EXPECT_EQ(*counts, 0) << "the first counter value is taken silently";
    reports_->update_faults([](sim::ReportFaultSettings& f) { f.count_advances = true; });
    // The counter keeps advancing, so the test asks for at least three notifications; the
    // temperature below changes once and is matched with exactly one.
    EXPECT_TRUE(eventually([&] { return *counts >= 3; }));
    reports_->update_content([](sim::ReportContent& c) { c.temperatures[3] = 61; });
    EXPECT_TRUE(eventually([&] { return *temps == 1; }));
}

TEST_F(ReportStreamTest, OldProtocolUntilTheControllerSendsLongFrames) {
    // SetUp has already started servers for the current protocol. They stop here, before start()
    // replaces the simulator whose model they were given.
    reports_->stop();
    start(sim::Identity{.version_text = "VK6-2019-01-20"}, true);
    Base& arm = open();
    ASSERT_TRUE(arm.is_old_protocol());
    sim_->model().set_state(sim::ControllerState::MOVING);
    ASSERT_TRUE(eventually([&] { return state() == 1; }));
    // Reports have arrived by now, so this checks that the controller's short frames leave the old
    // protocol in force.
    EXPECT_TRUE(arm.is_old_protocol());
    EXPECT_EQ(arm.axis(), 6);
    // A firmware update later: long frames end the old protocol.
    reports_->set_old_protocol(false);
    reports_->drop_connections();
    ASSERT_TRUE(eventually([&] { return !arm.is_old_protocol(); }));
    // A temperature getting through shows that the long layout is really decoded, which the
    // changed flag alone would not.
    reports_->update_content([](sim::ReportContent& c) { c.temperatures[0] = 44; });
    EXPECT_TRUE(eventually([&] { return arm.robot_state().temperatures[0] == 44; }));
}

TEST_F(ReportStreamTest, PausedCallersResumeWithTheArm) {
    Base& arm = open();
    sim_->model().set_state(sim::ControllerState::SUSPENDED);
    ASSERT_TRUE(eventually([&] { return state() == 3; }));
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        arm.wait_until_not_pause();
        done = true;
    });
    // Gives the waiter time to enter the wait; a call that did not block would have set done by
    // the end of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(done);
    EXPECT_EQ(arm.set_state(0), 0);  // the start request wakes waiters itself
    // EXPECT rather than ASSERT, because an early return here would destroy a thread that is still
    // joinable and terminate the program.
    EXPECT_TRUE(eventually([&] { return done.load(); }));
    waiter.join();
}

TEST_F(ReportStreamTest, WaitMoveFollowsTheReports) {
    Base& arm = open();
    sim_->model().set_state(sim::ControllerState::MOVING);
    ASSERT_TRUE(eventually([&] { return state() == 1; }));
    const auto t0 = Clock::now();
    EXPECT_EQ(arm.wait_move(0.5), APIState::WAIT_FINISH_TIMEOUT);
    // The bound sits slightly under the requested 0.5 s to leave room for timing tolerance, yet
    // still catches a wait that returns at once.
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - t0).count(), 0.45);

    std::thread finish([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sim_->model().set_state(sim::ControllerState::SLEEPING);
    });
    // The reported change of state after about 300 ms has to end this wait; the 10 s limit is just
    // a backstop.
    EXPECT_EQ(arm.wait_move(10.0), 0);
    finish.join();

    sim_->model().set_error_code(31);
    EXPECT_EQ(arm.wait_move(10.0), APIState::HAS_ERROR);
}

TEST_F(ReportStreamTest, DisconnectEndsTheReportThreadPromptly) {
    Base& arm = open();
    ASSERT_TRUE(eventually([&] { return arm.reported(); }));
    // The session may see its report socket open before the simulator has
    // taken the connection in: drop it once there is one to drop.
    ASSERT_TRUE(eventually([&] { return reports_->drop_connections() == 1; }));
    // Once the stream is seen gone, the report thread goes into its 2 s pause
    // before reopening; disconnect must cut that pause short.
    ASSERT_TRUE(eventually([&] { return !arm.reported(); }));
    const auto t0 = Clock::now();
    arm.disconnect();
    // Sitting out the pause would take close to 2 s, so a bound of 1.5 s tells an interrupted
    // pause from a completed one.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 1.5);
    EXPECT_FALSE(arm.reported());
}
