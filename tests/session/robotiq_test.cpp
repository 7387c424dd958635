// The Robotiq gripper against the simulator's gripper model: what goes on
// the bus, the waits and how each of them ends, object detection, the
// millimetre calibration and the argument checks.

#include "session_fixture.hpp"

#include "vekta/robot/vekta.hpp"
#include "vekta/utils/interrupt.hpp"
#include "vekta_sim/robotiq_gripper.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace vekta;
using namespace vekta::test;
namespace R = VCONF::VobusReg;
using Kind = sim::RobotiqFaultKind;

namespace {

// Bus id under which the simulator holds the gripper. The same number leads the logged payloads as
// the host id; the 0x09 after it is the slave id, a separate field.
constexpr int TOOL = 9;
constexpr int BAUD_115200 = 5;
// Skips the wait for arm motion before a gripper command. The wait for the gripper itself is a
// separate argument, so tests combine the two freely.
constexpr RobotiqMoveOptions NO_ARM_WAIT{.wait_motion = false};

// Runs the real session code against a gripper model on the simulator's tool bus. The model is
// shared with the bus, so a test can place an object or inject a fault while a session is using
// it, and the request log shows what reached the bus.
class RobotiqTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto o = sim_options();
        o.request_log_limit = 100000;
        sim_ = std::make_unique<sim::Simulator>(o);
        sim_->start();
        // The bus already runs at the gripper's rate, so no test pays for a board reboot.
        sim_->buses().set_baud_index(TOOL, BAUD_115200);
        use_gripper({});
    }
    // Overrides the activation time whatever the caller passed, which keeps activations short.
    // Tests call this again after SetUp to put a differently configured model at the same slave
    // address.
    void use_gripper(sim::RobotiqSettings s) {
        s.activation_time = std::chrono::milliseconds(100);
        gripper_ = std::make_shared<sim::RobotiqGripper>(s);
        sim_->buses().add_slave(TOOL, sim::kRobotiqSlave, gripper_, sim::kRobotiqBaud);
    }
    // The simulator reports a simulation robot; the gripper is real here.
    std::unique_ptr<Vekta> open(bool check_simulation_mode = false) {
        BaseOptions o;
        o.check_simulation_mode = check_simulation_mode;
        return std::make_unique<Vekta>("127.0.0.1", false, false, session_options(*sim_, o));
    }
    std::vector<sim::LoggedRequest> modbus() const { return sim_->requests().entries_for(R::TGPIO_MODBUS); }
    // The activation is waited for by default, so the gripper is ready on return. A failed ASSERT
    // leaves this helper only, and the calling test goes on.
    void activate(Vekta& arm) {
        ASSERT_EQ(arm.robotiq_reset().first, 0);
        ASSERT_EQ(arm.robotiq_set_activate().first, 0);
    }

    std::unique_ptr<sim::Simulator> sim_;
    std::shared_ptr<sim::RobotiqGripper> gripper_;
};

}  // namespace

// --- frames -----------------------------------------------------------------------------------

TEST_F(RobotiqTest, EachCommandSendsTheGrippersFrame) {
    struct Case {
        const char* name;
        std::function<RobotiqResult(Vekta&)> call;
        Bytes payload;  // host id, then the Modbus request without CRC
    };
    // The last three bytes of a motion frame are the target and the two arguments after it:
    // set_position(100, 50, 20) ends in 0x64, 0x32, 0x14. Opening is the same frame with target 0
    // and closing with 255, so open(16, 32) ends in 0x00, 0x10, 0x20.
    const Case cases[] = {
        {"reset",
         [](Vekta& a) { return a.robotiq_reset(); },
         {9, 0x09, 0x10, 0x03, 0xE8, 0x00, 0x03, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"activate",
         [](Vekta& a) { return a.robotiq_set_activate(false); },
         {9, 0x09, 0x10, 0x03, 0xE8, 0x00, 0x03, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"close",
         [](Vekta& a) { return a.robotiq_close(255, 255, false, 5, NO_ARM_WAIT); },
         {9, 0x09, 0x10, 0x03, 0xE8, 0x00, 0x03, 0x06, 0x09, 0x00, 0x00, 0xFF, 0xFF, 0xFF}},
        {"open slowly and gently",
         [](Vekta& a) { return a.robotiq_open(16, 32, false, 5, NO_ARM_WAIT); },
         {9, 0x09, 0x10, 0x03, 0xE8, 0x00, 0x03, 0x06, 0x09, 0x00, 0x00, 0x00, 0x10, 0x20}},
        {"position",
         [](Vekta& a) { return a.robotiq_set_position(100, 50, 20, false, 5, NO_ARM_WAIT); },
         {9, 0x09, 0x10, 0x03, 0xE8, 0x00, 0x03, 0x06, 0x09, 0x00, 0x00, 0x64, 0x32, 0x14}},
        {"status of one register",
         [](Vekta& a) { return a.robotiq_get_status(1); },
         {9, 0x09, 0x03, 0x07, 0xD0, 0x00, 0x01}},
        {"status count 4 reads three",
         [](Vekta& a) { return a.robotiq_get_status(4); },
         {9, 0x09, 0x03, 0x07, 0xD0, 0x00, 0x03}},
        {"status count 0 reads three",
         [](Vekta& a) { return a.robotiq_get_status(0); },
         {9, 0x09, 0x03, 0x07, 0xD0, 0x00, 0x03}},
    };
    auto arm = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is emptied for each case, and the commands that could wait are told not to, so
        // no status polls join the one request expected below.
        sim_->requests().clear();
        const auto [code, reply] = c.call(*arm);
        EXPECT_EQ(code, 0);
        const auto sent = modbus();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].payload, c.payload);
        ASSERT_GE(reply.size(), 3u);
        EXPECT_EQ(reply[0], 9) << "the reply starts at the slave id";
        // The logged payload has the host id in front and the reply does not, so the function code
        // sits at index 2 there and at index 1 here.
        EXPECT_EQ(reply[1], c.payload[2]) << "and carries the function";
    }
}

TEST_F(RobotiqTest, StatusReadKeepsOnlyTheFieldsThatCame) {
    auto arm = open();
    activate(*arm);
    ASSERT_EQ(arm->robotiq_close(128, 255, true, 5, NO_ARM_WAIT).first, 0);
    auto full = arm->robotiq_status();
    EXPECT_EQ(full.gSTA, 3);
    EXPECT_EQ(full.gOBJ, 3);
    EXPECT_EQ(full.gPR, 255);
    EXPECT_EQ(full.gPO, 230) << "the fingers' mechanical stop";

    // Sets the target to 0 without waiting. The stored status still describes the finished close,
    // which makes a field that was not refreshed recognisable below.
    ASSERT_EQ(arm->robotiq_open(255, 255, false, 5, NO_ARM_WAIT).first, 0);
    const auto [code, reply] = arm->robotiq_get_status(1);
    ASSERT_EQ(code, 0);
    // A one-register Modbus reply without CRC: slave id, function, byte count and two data bytes.
    // The target echo is not among them, so gPR keeps the 255 of the close although the open asked
    // for 0.
    EXPECT_EQ(reply.size(), 5u);
    const auto partial = arm->robotiq_status();
    EXPECT_EQ(partial.gPR, 255) << "the echo register was not read";
    EXPECT_EQ(partial.gPO, 230);
    EXPECT_EQ(partial.gGTO, 1);
}

// --- waits ----------------------------------------------------------------------------------------

TEST_F(RobotiqTest, ActivationAndMotionWaitsEndBySuccess) {
    auto arm = open();
    EXPECT_FALSE(arm->robotiq_is_activated());
    activate(*arm);
    EXPECT_TRUE(arm->robotiq_is_activated());
    EXPECT_EQ(arm->robotiq_status().gSTA, 3);

    const auto [code, reply] = arm->robotiq_close(255, 255, true, 5, NO_ARM_WAIT);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(reply, (Bytes{0x09, 0x10, 0x03, 0xE8, 0x00, 0x03})) << "the reply of the write";
    EXPECT_EQ(arm->robotiq_status().gOBJ, 3);
    EXPECT_EQ(arm->robotiq_status().gPO, 230);

    // The arm's queue is empty, so the wait for arm motion lets the gripper go.
    EXPECT_EQ(arm->robotiq_open().first, 0);
    // Opening asks for 0, but the fingers come to rest at their open stop, which reads 3. Arrival
    // therefore cannot be judged by comparing the position with the target.
    EXPECT_EQ(arm->robotiq_status().gPO, 3);
}

TEST_F(RobotiqTest, ObjectDetection) {
    auto arm = open();
    activate(*arm);
    // Without an object the fingers close fully: arrival ends the plain wait,
    // but catching waits for an object that never comes.
    ASSERT_EQ(arm->robotiq_close(255, 255, false, 5, NO_ARM_WAIT).first, 0);
    EXPECT_EQ(arm->robotiq_wait_motion_completed(5), 0);
    // The move has already ended with gOBJ 3, arrived without an object. That does not count as a
    // catch, so the call uses up its 0.5 s and answers false.
    EXPECT_FALSE(arm->check_robotiq_is_catch(0.5));
    EXPECT_EQ(arm->robotiq_status().gOBJ, 3);

    // Opened again first, so that the object placed at 120 lies in the path of the closing
    // fingers, between the open stop at 3 and the closed stop at 230.
    ASSERT_EQ(arm->robotiq_open(255, 255, true, 5, NO_ARM_WAIT).first, 0);
    gripper_->set_object_at(120);
    ASSERT_EQ(arm->robotiq_close(255, 255, false, 5, NO_ARM_WAIT).first, 0);
    EXPECT_TRUE(arm->check_robotiq_is_catch(5));
    EXPECT_EQ(arm->robotiq_status().gOBJ, 2);
    EXPECT_EQ(arm->robotiq_status().gPO, 120);

    ASSERT_EQ(arm->robotiq_open(255, 255, true, 5, NO_ARM_WAIT).first, 0);
    // The object is still at 120, so with check_detected the wait has a detection to end on and
    // reports success.
    const auto [code, reply] = arm->robotiq_close(255, 255, true, 5, {.wait_motion = false, .check_detected = true});
    EXPECT_EQ(code, 0);
}

TEST_F(RobotiqTest, WaitsEndByTimeoutFaultOrFailedReads) {
    struct Case {
        const char* name;
        Kind fault;
        std::function<int(Vekta&)> call;
        int expected;
    };
    // The 1 s limit matters for the stalled fingers, which never arrive. With a fault the wait
    // must return the fault code instead of the timeout.
    const auto close_waiting = [](Vekta& a) { return a.robotiq_close(255, 255, true, 1.0, NO_ARM_WAIT).first; };
    const Case cases[] = {
        {"activation never completes", Kind::NoActivation,
         [](Vekta& a) { return a.robotiq_set_activate(true, 0.5).first; }, APIState::WAIT_FINISH_TIMEOUT},
        {"fingers stall", Kind::Stall, close_waiting, APIState::WAIT_FINISH_TIMEOUT},
        {"fault during activation", Kind::Error, [](Vekta& a) { return a.robotiq_set_activate(true, 3).first; },
         APIState::END_EFFECTOR_HAS_FAULT},
        {"fault during motion", Kind::Error, close_waiting, APIState::END_EFFECTOR_HAS_FAULT},
        {"silent gripper", Kind::Silent, close_waiting, APIState::CHECK_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh gripper and session per case keep an injected fault, or the status it left, from
        // leaking into the next one.
        use_gripper({});
        auto arm = open();
        // The case without activation has to meet its fault in its first activation. The others
        // start from a working gripper, so the result can be put down to the fault set afterwards.
        if (c.fault != Kind::NoActivation) activate(*arm);
        if (c.fault == Kind::Silent) {
            // The waits count failed reads; the write itself must get through.
            ASSERT_EQ(arm->robotiq_close(255, 255, false, 5, NO_ARM_WAIT).first, 0);
            gripper_->set_fault(Kind::Silent);
            // The silent case waits here and never uses its call from the table, since that call
            // would begin with a write to a gripper that no longer answers.
            EXPECT_EQ(arm->robotiq_wait_motion_completed(5), c.expected);
            sim_->model().set_error_code(0);
            continue;
        }
        gripper_->set_fault(c.fault, 0x0E);
        EXPECT_EQ(c.call(*arm), c.expected);
        if (c.fault == Kind::Error) {
            EXPECT_EQ(arm->robotiq_error_code(), 0x0E);
        }
        if (c.fault == Kind::NoActivation) {
            EXPECT_FALSE(arm->robotiq_is_activated());
        }
    }
}

TEST_F(RobotiqTest, ActionDelayedWhileActivatingIsNoFault) {
    use_gripper({.activation_time = std::chrono::milliseconds(100)});
    auto arm = open();
    // Returns without waiting, so that the close below is sent within the 100 ms the model needs
    // to activate.
    ASSERT_EQ(arm->robotiq_set_activate(false).first, 0);
    // A go-to during the activation reads fault 5 with gSTA 1: the motion
    // wait keeps polling until the delayed move arrives.
    const auto [code, reply] = arm->robotiq_close(255, 255, true, 5, NO_ARM_WAIT);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(arm->robotiq_status().gPO, 230);
}

TEST_F(RobotiqTest, MotionEndingOnAGripperNotActivatedIsNotEnabled) {
    auto arm = open();
    activate(*arm);
    ASSERT_EQ(arm->robotiq_close(255, 255, true, 5, NO_ARM_WAIT).first, 0);
    // A reset drops activation while the fingers still read as arrived.
    ASSERT_EQ(arm->robotiq_reset().first, 0);
    // Arrival alone is not enough for success: the wait also looks at the activation, and so ends
    // with this code instead of 0.
    EXPECT_EQ(arm->robotiq_wait_motion_completed(1), APIState::END_EFFECTOR_NOT_ENABLED);
    EXPECT_FALSE(arm->robotiq_is_activated());
    // With auto_enable a command on a reset gripper activates it first.
    const auto [code, reply] = arm->robotiq_open(255, 255, true, 5, {.wait_motion = false, .auto_enable = true});
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(arm->robotiq_is_activated());
}

TEST_F(RobotiqTest, DisconnectOrInterruptEndsAWaitWithoutDeadline) {
    // Stalled fingers never arrive, and a timeout of 0 sets no deadline, so nothing but the
    // disconnect can end the close below.
    use_gripper({.fault = Kind::Stall});
    auto arm = open();
    activate(*arm);
    sim_->requests().clear();
    auto pending =
        std::async(std::launch::async, [&] { return arm->robotiq_close(255, 255, true, 0, NO_ARM_WAIT).first; });
    // Once the wait is polling, drop the session.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (modbus().size() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One write and at least two status reads, which shows that the close is past its command and
    // inside the wait when the session is dropped.
    ASSERT_GE(modbus().size(), 3u);
    arm->disconnect();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(pending.get(), APIState::NOT_CONNECTED);

    // Static storage lets the check read the flag without a capture, and the flag outlives this
    // body.
    static std::atomic<bool> interrupt{false};
    set_interrupt_check([] { return interrupt.load(); });
    auto again = open();
    activate(*again);
    auto waiting = std::async(std::launch::async, [&] { return again->robotiq_wait_motion_completed(0); });
    interrupt = true;
    const auto status = waiting.wait_for(std::chrono::seconds(20));
    // The check is removed and the flag cleared before the ASSERT, whose early return would
    // otherwise leave an interrupt in force for later tests.
    set_interrupt_check(nullptr);
    interrupt = false;
    ASSERT_EQ(status, std::future_status::ready);
    // An interrupted wait is reported with the timeout code, even though this one has no deadline.
    EXPECT_EQ(waiting.get(), APIState::WAIT_FINISH_TIMEOUT);
}

// --- millimetres ----------------------------------------------------------------------------------

TEST_F(RobotiqTest, CalibrationMapsWidthsToPositions) {
    auto arm = open();
    activate(*arm);
    // A missing calibration gives an empty result rather than an exception, so callers have to
    // test the optional before using it.
    EXPECT_FALSE(arm->robotiq_set_position_mm(40).has_value()) << "not calibrated yet";
    EXPECT_FALSE(arm->robotiq_mm_to_bit(40).has_value());

    // Open reads 3 at 85 mm, closed 230 at 0 mm.
    ASSERT_EQ(arm->robotiq_calibrate_mm(0, 85), 0);
    ASSERT_TRUE(arm->robotiq_calibration().has_value());
    EXPECT_NEAR(*arm->robotiq_bit_to_mm(3), 85, 1e-9);
    EXPECT_NEAR(*arm->robotiq_bit_to_mm(230), 0, 1e-9);

    sim_->requests().clear();
    // The line through (3, 85 mm) and (230, 0 mm) has a = -85/227, about -0.3744, and b about
    // 86.12. Half the opening lies 113.5 positions above 3, at 116.5.
    const auto r = arm->robotiq_set_position_mm(42.5, 255, 255, false);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->first, 0);
    const auto sent = modbus();
    ASSERT_FALSE(sent.empty());
    // Index 11 is the target position, the same place that holds 0x64 for position 100 in the
    // frame cases.
    EXPECT_EQ(sent.back().payload.at(11), 116) << "(42.5 - b) / a = 116.5, truncated";

    sim_->requests().clear();
    // The two ends are refused differently. 90 mm works out at about -10.4, below position 0, and
    // gives an empty result; -10 mm works out at about 256.7, above 255, and throws. Neither may
    // reach the bus.
    EXPECT_FALSE(arm->robotiq_set_position_mm(90).has_value()) << "wider than the calibrated opening";
    EXPECT_THROW(arm->robotiq_set_position_mm(-10), std::invalid_argument) << "beyond position 255";
    EXPECT_TRUE(modbus().empty());
}

TEST_F(RobotiqTest, CalibrationFailures) {
    // Both stops at 100 make the open and closed readings equal, so there are no two distinct
    // points to draw a line through.
    use_gripper({.open_stop = 100, .closed_stop = 100});
    auto arm = open();
    activate(*arm);
    EXPECT_THROW(arm->robotiq_calibrate_mm(0, 85), std::invalid_argument) << "open and closed read the same";
    EXPECT_FALSE(arm->robotiq_calibration().has_value());

    gripper_->set_fault(Kind::Error, 0x0E);
    // A fault met while moving comes back as a code, unlike the unusable readings above, which
    // throw. In both cases no calibration is stored.
    EXPECT_EQ(arm->robotiq_calibrate_mm(0, 85), APIState::END_EFFECTOR_HAS_FAULT);
    EXPECT_FALSE(arm->robotiq_calibration().has_value());
}

TEST_F(RobotiqTest, EqualWidthsCalibrateButNoWidthConverts) {
    auto arm = open();
    activate(*arm);
    // Readings 3 and 230 both at 40 mm: a = 0, b = 40.
    ASSERT_EQ(arm->robotiq_calibrate_mm(40, 40), 0);
    EXPECT_NEAR(*arm->robotiq_bit_to_mm(100), 40, 1e-9);
    sim_->requests().clear();
    // Converting a width divides by a, which is 0 here: 40 would give 0/0 and 20 would give -20/0.
    // Both must be stopped with the same message, while the opposite direction still works, since
    // 0 * 100 + 40 is 40.
    for (const double mm : {40.0, 20.0}) {
        SCOPED_TRACE(mm);
        // Caught by hand because the message is compared too; reaching ADD_FAILURE means the width
        // was accepted.
        try {
            arm->robotiq_set_position_mm(mm);
            ADD_FAILURE() << "converted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(),
                         "The gripper was calibrated with closemm equal to openmm (40), so no width converts to a "
                         "position.");
        }
    }
    EXPECT_TRUE(modbus().empty());
}

// --- guards and arguments ---------------------------------------------------------------------------

TEST_F(RobotiqTest, ArgumentsAreCheckedBeforeAnythingIsSent) {
    auto arm = open();
    // The values lie just outside the byte range on both sides, in different argument positions,
    // plus a width that is not a number. The gripper was never activated, so these checks must
    // come before any look at its status.
    const std::function<void(Vekta&)> calls[] = {
        [](Vekta& a) { a.robotiq_set_position(256); },     [](Vekta& a) { a.robotiq_set_position(-1); },
        [](Vekta& a) { a.robotiq_set_position(10, 300); }, [](Vekta& a) { a.robotiq_open(-5); },
        [](Vekta& a) { a.robotiq_close(255, 256); },       [](Vekta& a) { a.robotiq_calibrate_mm(std::nan(""), 85); },
    };
    sim_->requests().clear();
    for (const auto& call : calls) EXPECT_THROW(call(*arm), std::invalid_argument);
    EXPECT_TRUE(modbus().empty());
}

TEST_F(RobotiqTest, GuardsAnswerWithoutBusTraffic) {
    auto sim_arm = open(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The simulation flag may not be known as soon as the session opens, so it is polled for. The
    // guards below depend on it, hence the ASSERT after the loop.
    while (!sim_arm->check_is_simulation_robot() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(sim_arm->check_is_simulation_robot());
    sim_->requests().clear();
    // On a simulation robot commands report success with an empty reply, so a caller must not
    // index into the reply on code 0 alone. The catch check answers false, as nothing was
    // detected.
    EXPECT_EQ(sim_arm->robotiq_reset(), (RobotiqResult{0, {}}));
    EXPECT_EQ(sim_arm->robotiq_set_activate(), (RobotiqResult{0, {}}));
    EXPECT_EQ(sim_arm->robotiq_get_status(), (RobotiqResult{0, {}}));
    EXPECT_EQ(sim_arm->robotiq_close(), (RobotiqResult{0, {}}));
    EXPECT_FALSE(sim_arm->check_robotiq_is_catch(1));
    EXPECT_TRUE(modbus().empty());

    sim_arm->disconnect();
    // Being disconnected takes precedence over the simulation shortcut: the same calls that
    // answered 0 above now return an error.
    EXPECT_EQ(sim_arm->robotiq_get_status().first, APIState::NOT_CONNECTED);
    EXPECT_EQ(sim_arm->robotiq_close().first, APIState::NOT_CONNECTED);
    EXPECT_EQ(sim_arm->robotiq_wait_activation_completed(1), APIState::NOT_CONNECTED);
    EXPECT_FALSE(sim_arm->check_robotiq_is_catch(1));
}
