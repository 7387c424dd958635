// The report stream of a connected session against a controller stand-in:
// connect-changed notifications, reopening, pause waiters, waiting for the
// end of a motion, the protocol switches; and the guards.

#include "connect_events.hpp"
#include "report_test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vekta;
using namespace vekta::test;
using Clock = std::chrono::steady_clock;

namespace {

/// Sends the current frame every 10 ms while running.
class Feeder {
public:
    // The thread starts in the constructor body, when the mutex, frame and flags are already
    // initialised. The peer is held by reference and has to outlive the feeder, so tests declare
    // the feeder after the arm.
    Feeder(LoopbackPeer& peer, Frame frame) : peer_(peer), frame_(std::move(frame)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                Bytes b;
                {
                    // Only the copy is made under the lock. Sending happens outside it, so a slow
                    // send does not block a test that calls set().
                    std::lock_guard lock(m_);
                    b = frame_.b;
                }
                if (!paused_) peer_.send(b);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    // The join must come before the members go away, because the loop still reads them, and
    // destroying a joinable std::thread would terminate the process. It can wait for the current
    // send and sleep to finish.
    ~Feeder() {
        stop_ = true;
        thread_.join();
    }
    // The new frame goes out on the next pass and is then repeated, so tests wait for its effect
    // instead of assuming it is immediate.
    void set(Frame f) {
        std::lock_guard lock(m_);
        frame_ = std::move(f);
    }
    void pause(bool p) { paused_ = p; }

private:
    LoopbackPeer& peer_;
    std::mutex m_;
    Frame frame_;
    // The flags are written by the test thread and read by the sender without the mutex, hence
    // atomic.
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::thread thread_;
};

// The 494-byte size carries all the optional rich groups. Values are not checked here, which lets
// a test pass state 10 to get a frame that fails validation.
Frame frame_with_state(int state, int mode = 0) {
    Frame f = normal_frame(494);
    f.state_mode(state, mode);
    return f;
}

/// Base with the protected parts a test needs.
class Session : public Base {
public:
    // Connecting is left to open(), so a test can register its callbacks first and record the
    // initial connect notification too.
    explicit Session(BaseOptions o) : Base(std::nullopt, false, true, std::move(o)) {}
    void open() { connect(ConnectArgs{.port = "127.0.0.1"}); }
    bool old_protocol() const { return is_old_protocol(); }
    double sleep_finish() const { return sleep_finish_time_; }
};

}  // namespace

TEST(ReportSession, ReportConnectionDropsAndComesBack) {
    FakeArm arm;
    ConnectEvents events;  // outlives the session, whose destruction still notifies
    Session s(arm.options());
    s.register_connect_changed_callback(events.cb());
    s.open();
    Feeder feed(arm.report(), frame_with_state(2));
    ASSERT_TRUE(eventually([&] { return s.robot_state().state == 2; }));
    EXPECT_TRUE(s.reported());
    EXPECT_TRUE(eventually([&] { return s.ready(); })) << "second report on";

    // Only the report connection is closed. In each pair the first value is the main connection
    // and the second the report connection, so the middle event must be true, false while commands
    // stay connected.
    arm.report().close_client();
    ASSERT_TRUE(eventually([&] { return events.get().size() >= 3; }, 10.0));
    EXPECT_EQ(events.get(), (std::vector<std::pair<bool, bool>>{{true, true}, {true, false}, {true, true}}));
    EXPECT_TRUE(s.connected());
    EXPECT_TRUE(eventually([&] { return arm.report().connections() >= 2; }));

    s.disconnect();
    const auto seen = events.get();
    EXPECT_EQ(seen.back(), (std::pair<bool, bool>{false, false}));
    // Three events came before the disconnect, so four in total means that closing both
    // connections was announced once and not once per connection.
    EXPECT_EQ(seen.size(), 4u) << "one notification for the disconnect: " << testing::PrintToString(seen);
}

// State 10 is just above the highest valid state, so the frame decodes but is refused, and the
// session drops the report connection while keeping the main one.
TEST(ReportSession, InvalidFrameClosesAndReopensTheReportConnection) {
    FakeArm arm;
    Session s(arm.options());
    s.open();
    Feeder feed(arm.report(), frame_with_state(2));
    ASSERT_TRUE(eventually([&] { return s.robot_state().state == 2; }));
    feed.set(frame_with_state(10));
    // The feeder goes on sending the bad frame after the reopening, so further reconnects are
    // possible and the count is only given a lower bound.
    ASSERT_TRUE(eventually([&] { return arm.report().connections() >= 2; }, 10.0));
    // State 1 differs from the 2 seen at the start, so finding it proves that new frames are being
    // applied and not that an old value survived.
    feed.set(frame_with_state(1));
    EXPECT_TRUE(eventually([&] { return s.robot_state().state == 1; }, 10.0));
    EXPECT_TRUE(s.connected());
}

TEST(ReportSession, LosingTheMainConnectionDisconnectsOnce) {
    FakeArm arm;
    ConnectEvents events;  // outlives the session, whose destruction still notifies
    Session s(arm.options());
    s.register_connect_changed_callback(events.cb());
    s.open();
    Feeder feed(arm.report(), frame_with_state(2));
    ASSERT_TRUE(eventually([&] { return s.reported(); }));
    arm.cmd().peer().close_client();
    ASSERT_TRUE(eventually([&] { return !s.connected() && !s.reported(); }, 10.0));
    // The connection flags can change before the callback has been recorded, so the event is
    // waited for separately.
    ASSERT_TRUE(eventually([&] { return !events.get().empty() && events.get().back() == std::pair{false, false}; }));
    // A second notification would arrive late, if at all. Without this delay the count could be
    // taken before a duplicate had a chance to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto seen = events.get();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::pair{false, false}), 1);
}

TEST(ReportSession, PauseWaitersWakeWhenTheArmResumes) {
    FakeArm arm;
    Session s(arm.options());
    s.open();
    Feeder feed(arm.report(), frame_with_state(3));
    ASSERT_TRUE(eventually([&] { return s.robot_state().state == 3; }));
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        s.wait_until_not_pause();
        done = true;
    });
    // This spans roughly fifteen feeder passes, so the waiter also has to stay blocked while
    // reports repeating state 3 keep arriving.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(done) << "still paused";
    feed.set(frame_with_state(1));
    EXPECT_TRUE(eventually([&] { return done.load(); }));
    waiter.join();

    // A disconnect releases waiters too.
    feed.set(frame_with_state(3));
    ASSERT_TRUE(eventually([&] { return s.robot_state().state == 3; }));
    done = false;
    std::thread second([&] {
        s.wait_until_not_pause();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done);
    // The feeder still sends state 3 here, so the release can only come from the disconnect and
    // not from a resumed state.
    s.disconnect();
    EXPECT_TRUE(eventually([&] { return done.load(); }));
    second.join();
}

TEST(ReportSession, RealReportsWakePauseWaiters) {
    FakeArm arm;
    // The real layout goes through a different parser than the other pause test, and a state
    // change reported that way has to wake waiters as well. The 87-byte frames used below are the
    // shortest valid ones.
    Session s(arm.options({.report_type = "real"}));
    s.open();
    Frame paused(87);
    paused.state_mode(3, 0);
    Feeder feed(arm.report(), paused);
    ASSERT_TRUE(eventually([&] { return s.robot_state().state == 3; }));
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        s.wait_until_not_pause();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done);
    Frame moving(87);
    moving.state_mode(1, 0);
    feed.set(moving);
    EXPECT_TRUE(eventually([&] { return done.load(); }));
    waiter.join();
}

// The arm's own state and the fed frame are kept in step throughout, since one is what the
// controller answers and the other what it reports. The session is shared by all steps, so each
// one starts from the state the previous one left.
TEST(ReportSession, WaitMove) {
    FakeArm arm;
    Session s(arm.options());
    s.open();
    arm.state = 1;
    Feeder feed(arm.report(), frame_with_state(1));
    ASSERT_TRUE(eventually([&] { return s.robot_state().state == 1; }));

    auto t0 = Clock::now();
    EXPECT_EQ(s.wait_move(0.5), APIState::WAIT_FINISH_TIMEOUT);
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    // The lower bound sits 50 ms under the timeout to allow for timer tolerance.
    EXPECT_GE(took, 0.45);
    EXPECT_LT(took, 10.0) << "ended by its timeout, not much later (generous for a loaded machine)";

    // The motion ends while waiting.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        arm.state = 2;
        feed.set(frame_with_state(2));
    });
    EXPECT_EQ(s.wait_move(), 0);
    stopper.join();

    // A motion that has not started yet is waited for: ten still passes first.
    std::thread starter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        arm.state = 1;
        feed.set(frame_with_state(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        arm.state = 2;
        feed.set(frame_with_state(2));
    });
    // The motion ends about 750 ms after the starter thread begins. The clock starts slightly
    // later than that thread, so 0.7 leaves a margin, while a wait that returned on the first
    // still pass would finish far too early.
    t0 = Clock::now();
    EXPECT_EQ(s.wait_move(5.0), 0);
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - t0).count(), 0.7);
    starter.join();

    // The state stays at 2, so only the mode differs from the previous step.
    feed.set(frame_with_state(2, 4));
    ASSERT_TRUE(eventually([&] { return s.robot_state().mode == 4; }));
    EXPECT_EQ(s.wait_move(5.0), 0) << "mode 4: at once";

    arm.state = 4;
    feed.set(frame_with_state(4));
    ASSERT_TRUE(eventually([&] { return s.robot_state().state == 4; }));
    EXPECT_EQ(s.wait_move(5.0), APIState::EMERGENCY_STOP);
    EXPECT_EQ(s.sleep_finish(), 0);

    // The state goes back to 2 first, otherwise the emergency stop result of the previous step
    // could hide the error result.
    arm.state = 2;
    Frame err = frame_with_state(2);
    // Byte 89 holds the error code in the normal layout, as the wait on error_code below confirms.
    err.u8(89, 22);
    feed.set(err);
    arm.error = 22;
    ASSERT_TRUE(eventually([&] { return s.robot_state().error_code == 22; }));
    EXPECT_EQ(s.wait_move(5.0), APIState::HAS_ERROR);

    s.disconnect();
    EXPECT_EQ(s.wait_move(5.0), APIState::NOT_CONNECTED);
}

// The session starts in the old protocol because of the version string and has to leave it because
// of a report whose header announces 300 bytes. Reading the state afterwards shows that reports
// are still decoded after the switch.
TEST(ReportSession, OldProtocolSwitchesOnALongHeader) {
    FakeArm arm("build-2019-01-31");
    Session s(arm.options());
    s.open();
    ASSERT_TRUE(s.old_protocol());
    Frame f = normal_frame(300);
    f.state_mode(1, 0);
    Feeder feed(arm.report(), f);
    ASSERT_TRUE(eventually([&] { return !s.old_protocol(); }));
    EXPECT_TRUE(eventually([&] { return s.robot_state().state == 1; }));
}

TEST(ReportSession, ProtocolFlagMovesTo3OnNewerFirmware) {
    struct Case {
        const char* version;
        int flag;
    };
    for (const Case c : {Case{"6,6,VK6A0001,CB1300000001,v1.8.6", 3}, Case{"6,6,VK6A0001,CB1300000001,v1.8.5", 2}}) {
        SCOPED_TRACE(c.version);
        FakeArm arm(c.version);
        Session s(arm.options());
        s.open();
        Feeder feed(arm.report(), frame_with_state(2));
        ASSERT_TRUE(eventually([&] { return s.robot_state().state == 2; }));
        // The flag is read once without retrying, so it must be settled by the time the first
        // report has been applied. Version 1.8.6 gives 3 and 1.8.5 stays at 2.
        EXPECT_EQ(s.arm_cmd()->get_prot_flag(), c.flag);
    }
}

TEST(Guards, RefuseWhenNotConnected) {
    SessionProbe s;
    EXPECT_EQ(s.vekta_is_connected(), APIState::NOT_CONNECTED);
    EXPECT_EQ(s.vekta_is_ready(true), APIState::NOT_CONNECTED);
    int ran = 0;
    EXPECT_EQ(s.guarded_connected([&] { return ++ran; }), APIState::NOT_CONNECTED);
    // For callables returning a pair, the guard has to build the whole result itself: the error
    // code plus an empty vector. The 1.0 in the body must not appear, as the body is not run.
    const auto pair = s.guarded_connected([&] { return std::pair<int, std::vector<double>>{0, {1.0}}; });
    EXPECT_EQ(pair.first, APIState::NOT_CONNECTED);
    EXPECT_TRUE(pair.second.empty());
    EXPECT_EQ(s.guarded_motion(false, [&] { return ++ran; }), APIState::NOT_CONNECTED);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(s.wait_move(1.0), APIState::NOT_CONNECTED);
    EXPECT_FALSE(s.get_is_moving());
}

// Readiness counts only if the check is switched on and the firmware is older than 1.5.20. The
// 1.6.0 row guards the comparison: its patch number 0 is below 20, so comparing patch numbers
// alone would wrongly treat it as old.
TEST(Guards, ReadinessTestDependsOnFirmware) {
    struct Case {
        std::array<int, 3> version;
        bool check_is_ready, ready, expect;
    };
    const Case cases[] = {
        {{1, 5, 19}, true, false, false}, {{1, 5, 19}, true, true, true},   {{1, 5, 20}, true, false, true},
        {{1, 6, 0}, true, false, true},   {{1, 5, 19}, false, false, true},
    };
    for (const auto& c : cases) {
        SessionProbe s(BaseOptions{.check_is_ready = c.check_is_ready});
        s.set_version(c.version[0], c.version[1], c.version[2]);
        s.set_ready(c.ready);
        EXPECT_EQ(s.check_vekta_is_ready(), c.expect);
    }
}

TEST(Guards, SimulationGuard) {
    for (const bool check : {false, true}) {
        for (const bool sim : {false, true}) {
            SessionProbe s(BaseOptions{.check_simulation_mode = check});
            s.edit([&](RobotState& st) { st.is_simulation_robot = sim; });
            EXPECT_EQ(s.check_is_simulation_robot(), check && sim);
            // The counter restarts for each combination, so a body that ran returns 1, while a
            // blocked one gives the caller's own code, 7. Only check and simulation together
            // block.
            int ran = 0;
            EXPECT_EQ(s.guarded_not_simulation(7, [&] { return ++ran; }), check && sim ? 7 : 1);
        }
    }
}

TEST(Guards, ReadyGuardAutoEnablesOldFirmware) {
    FakeArm arm("6,6,VK6A0001,CB1300000001,v1.5.19");
    Session s(arm.options());
    s.open();
    Feeder feed(arm.report(), frame_with_state(4));
    ASSERT_TRUE(eventually([&] { return s.robot_state().state == 4; }));
    struct Probe : Session {
        using Session::vekta_is_ready;
    };
    auto& p = static_cast<Probe&>(s);
    EXPECT_EQ(p.vekta_is_ready(false), APIState::NOT_READY);
    arm.state = 2;  // what the controller answers after set_state(0)
    // Opening the session has already produced requests, so the position is remembered and only
    // what the guard sends afterwards is examined.
    const auto before = arm.cmd().requests().size();
    p.vekta_is_ready(true);
    std::vector<int> regs;
    const auto reqs = arm.cmd().requests();
    for (std::size_t i = before; i < reqs.size(); ++i) regs.push_back(reqs[i].reg);
    const std::vector<int> order = {VCONF::VobusReg::MOTION_EN, VCONF::VobusReg::SET_MODE, VCONF::VobusReg::SET_STATE};
    auto it = regs.begin();
    for (int reg : order) {
        // Each search resumes at the previous match, so the registers must appear in this order,
        // but other requests may lie between them. Once one is missing, the iterator stays at the
        // end and the later ones fail too.
        it = std::find(it, regs.end(), reg);
        EXPECT_NE(it, regs.end()) << "register " << reg << " in order";
    }
}
