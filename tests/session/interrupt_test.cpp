// Interrupting long calls from outside (the check a Python Ctrl-C installs),
// and the deadline of connect's first version check.

#include "motion_fixture.hpp"

#include "loopback_peer.hpp"
#include "vekta/error.hpp"
#include "vekta/utils/interrupt.hpp"

#include <atomic>
#include <future>
#include <memory>

using namespace vekta;
using namespace vekta::test;

namespace {

// Atomic because the test thread raises it while the thread running the call polls it. It sits at
// namespace scope because the check is installed as a plain function pointer, which cannot capture
// anything.
std::atomic<bool> g_interrupt{false};
bool test_check() { return g_interrupt.load(); }

/// Installs the test's check for one test; the interrupt starts off.
struct InterruptCheckGuard {
    InterruptCheckGuard() {
        // Cleared before the check goes in, so a value left over from elsewhere cannot interrupt
        // the first call that polls it.
        g_interrupt = false;
        set_interrupt_check(&test_check);
    }
    ~InterruptCheckGuard() {
        // Runs on an early return from a failed ASSERT too, so later tests do not inherit this
        // check.
        set_interrupt_check(nullptr);
        g_interrupt = false;
    }
};

struct LongCall {
    const char* name;
    std::function<void(Vekta&)> setup;
    std::function<int(Vekta&)> call;
    int interrupted;  // the result of the interrupted call
};

}  // namespace

TEST_F(MotionTest, AnInterruptEndsLongCallsAsACancelledWaitWould) {
    const auto slow_move = [](Vekta& a) {
        // At speed 1 a 90 degree move far outlasts the 200 ms probe below. The command is sent
        // without wait, so it returns while the arm is still moving.
        ASSERT_EQ(a.set_servo_angle({.servo_id = 1, .angle = 90.0, .speed = 1}), 0);
    };
    const LongCall calls[] = {
        {"wait_move without timeout", slow_move, [](Vekta& a) { return a.wait_move(); }, APIState::WAIT_FINISH_TIMEOUT},
        {"waited move", slow_move,
         [](Vekta& a) { return a.set_servo_angle({.servo_id = 2, .angle = 90.0, .speed = 1, .wait = true}); },
         APIState::WAIT_FINISH_TIMEOUT},
        {"pause in the caller", [](Vekta&) {}, [](Vekta& a) { return a.set_pause_time(600, true); }, 0},
        {"move on a paused arm",
         [&](Vekta& a) {
             // The pause needs a move in progress. The next move command then blocks on the paused
             // state instead of being sent.
             slow_move(a);
             pause_until_reported(a);
         },
         [](Vekta& a) { return a.set_servo_angle({.servo_id = 3, .angle = -10.0}); }, APIState::NOT_READY},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        start_sim();
        Vekta& arm = open();
        c.setup(arm);
        // Counted after setup, because slow_move itself sends a MOVE_JOINT in three of the four
        // cases.
        const std::size_t moves_before = sent(R::MOVE_JOINT).size();
        // Declared before the future on purpose. If an ASSERT below returns early, the future from
        // std::async is destroyed first and blocks until the call ends, and the raised interrupt
        // must still be installed for that to happen.
        InterruptCheckGuard guard;
        auto running = std::async(std::launch::async, [&] { return c.call(arm); });
        // A timeout status means the call is still running. Without this, a call that returned at
        // once would pass the checks below with no interrupt involved.
        EXPECT_EQ(running.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
            << "the call blocks until interrupted";
        g_interrupt = true;
        // The 30 s bound lies far below the 600 s pause, so a ready future shows that the
        // interrupt ended the call.
        ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(running.get(), c.interrupted);
        if (c.interrupted == APIState::NOT_READY) {
            EXPECT_EQ(sent(R::MOVE_JOINT).size(), moves_before) << "nothing was sent";
        }
        EXPECT_TRUE(arm.connected()) << "the session goes on";
    }
}

TEST_F(MotionTest, TheSessionsOwnThreadsAreNotInterrupted) {
    ProbeArm& arm = open();
    struct Seen {
        std::atomic<bool> interrupt{false};
        std::atomic<int> reports{0};
    };
    // Shared with the callback: reports go on after this body returns.
    auto seen = std::make_shared<Seen>();
    arm.register_report_callback(Callback([seen](const EventPayload&) {
        // Evaluated inside the callback, so it asks on the thread that delivers reports. The flag
        // stays set once true, and one wrong answer is enough to fail the test.
        if (interrupt_requested()) seen->interrupt = true;
        ++seen->reports;
    }));
    InterruptCheckGuard guard;
    g_interrupt = true;
    EXPECT_TRUE(interrupt_requested()) << "this thread is the caller's";
    const int before = seen->reports;
    // One callback may have asked before the flag went up and counted itself after `before` was
    // read. Waiting for three leaves at least two that asked with the interrupt raised.
    ASSERT_TRUE(eventually([&] { return seen->reports >= before + 3; })) << "reports still arrive";
    EXPECT_FALSE(seen->interrupt) << "the report thread ignores the check";
    // Lowered while the check stays installed, because the waited move below runs on this thread
    // and would be cut short.
    g_interrupt = false;
    EXPECT_EQ(arm.set_servo_angle({.servo_id = 1, .angle = 5.0, .wait = true}), 0);
}

TEST(ConnectDeadline, ASilentControllerFailsConnectAtTheDeadline) {
    LoopbackPeer silent;  // accepts, never answers
    BaseOptions o{.enable_report = false, .forbid_uds = true, .version_check_timeout = 0.5};
    // The peer's own port replaces the usual control port, so the connection is accepted and the
    // failure comes from the missing answer, not from a refused connect.
    o.ports.control = silent.port();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(Base("127.0.0.1", false, false, o), ConnectError);
    // The deadline plus the attempt under way (its 2 s command timeout), far
    // below what a hundred attempts would take; generous for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_GE(silent.connections(), 1u);
    EXPECT_FALSE(silent.wait_received(1).empty()) << "a version request was sent";
}
