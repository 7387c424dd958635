// Motions run to completion against the simulated arm: waiting, pausing and
// resuming, emergency stop, errors of the controller, synchronisation
// without a report stream, pauses, blended paths, reset, streams and
// velocity control.

#include "motion_fixture.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>

using namespace vekta;
using namespace vekta::test;

namespace {

// Runs motions to their end and compares what the session believes with what the simulated arm
// did. Calls go out through the arm object, the simulator's motion model carries them out, and
// reports bring state, queue length and joints back to the session. Checks that depend on a new
// report therefore poll for it, while the model can be read directly. Calls that have to be
// interrupted run under std::async, leaving the test body free to pause, stop or inject an error.
// Several tests turn the reports off or stall them to see how a session synchronises without them.
void expect_pose_near(const Pose& got, const sim::Pose6& want, double mm = 0.01, double rad = 1e-4) {
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], i < 3 ? mm : rad) << "element " << i;
}

/// Arm moved by the simulator itself (not through the session).
void move_sim_arm(sim::MotionModel& motion, const sim::Joints& target) {
    // Submitting to the model directly leaves the session's last used values untouched, so a later
    // move can show whether the session looked up the real position.
    ASSERT_TRUE(motion.submit({.kind = sim::MoveKind::Joint, .joints = target, .speed = 4}).queued);
    ASSERT_TRUE(eventually([&] { return motion.queued() == 0; }));
}

struct WaitedMove {
    const char* name;
    std::function<int(Vekta&)> call;
};

}  // namespace

// All cases share one arm, and each move starts where the one before it ended, so the order of the
// table matters. Home comes last because the final check expects every joint at 0.
TEST_F(MotionTest, WaitedMovesReturnWhenTheArmHasStopped) {
    const WaitedMove moves[] = {
        {"joint move",
         [](Vekta& a) {
             return a.set_servo_angle({.angle = {20, 10, -20}, .speed = 180, .wait = true});
         }},
        {"relative joint move",
         [](Vekta& a) {
             // Starts from the 20 degrees of the first case, so joint 1 ends at 10.
             return a.set_servo_angle({.servo_id = 1, .angle = -10.0, .speed = 180, .relative = true, .wait = true});
         }},
        {"line", [](Vekta& a) { return a.set_position({.x = 280, .y = 40, .z = 160, .speed = 500, .wait = true}); }},
        {"relative line",
         [](Vekta& a) { return a.set_position({.z = -20, .speed = 500, .relative = true, .wait = true}); }},
        {"tool frame", [](Vekta& a) { return a.set_tool_position({.x = 10, .yaw = 15, .speed = 500, .wait = true}); }},
        {"axis-angle",
         [](Vekta& a) {
             return a.set_position_aa({260, 0, 150, 180, 0, 0}, {.speed = 500, .wait = true});
         }},
        {"circle",
         [](Vekta& a) {
             // The arc begins at 260, 0, 150, where the axis-angle case left the arm, and these
             // two points complete it. Moving this entry would change the path.
             return a.move_circle({260, 30, 150, 180, 0, 0}, {300, 0, 150, 180, 0, 0}, 25,
                                  {.speed = 500, .wait = true});
         }},
        {"home", [](Vekta& a) { return a.move_gohome({.speed = 180, .wait = true}); }},
    };
    Vekta& arm = open();
    for (const auto& m : moves) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.call(arm), 0);
        // Neither this nor the next check polls: once a waited call returns, the arm must be idle
        // and the session must already know that its queue is empty.
        EXPECT_TRUE(sim_idle());
        EXPECT_EQ(arm.robot_state().cmd_num, 0);
        // Waiting synchronised the last used pose and angles with the arm.
        expect_pose_near(arm.last_used_position(), [&] {
            // The model keeps its angles in radians while the session works in degrees, so pi
            // becomes 180 before the comparison.
            sim::Pose6 p = motion().pose();
            for (std::size_t i = 3; i < 6; ++i) p[i] /= kDeg;
            return p;
        }());
        const auto q = motion().joints();
        for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(arm.last_used_angles()[i], q[i] / kDeg, 1e-3);
    }
    // Compared exactly, with no tolerance, and including the seventh joint.
    EXPECT_EQ(motion().joints(), sim::Joints{}) << "home puts every joint at 0";
}

TEST_F(MotionTest, WaitedMovesReachTheirTargets) {
    Vekta& arm = open();
    ASSERT_EQ(arm.set_servo_angle({.angle = {30, 15, -40, 10, 20, -5}, .speed = 180, .wait = true}), 0);
    const sim::Joints want = {30 * kDeg, 15 * kDeg, -40 * kDeg, 10 * kDeg, 20 * kDeg, -5 * kDeg, 0};
    // The seventh joint is checked too: six angles were given, so it must stay at 0.
    for (std::size_t i = 0; i < 7; ++i) EXPECT_NEAR(motion().joints()[i], want[i], 1e-5);

    ASSERT_EQ(arm.set_position(
                  {.x = 300, .y = -50, .z = 120, .roll = 170, .pitch = 5, .yaw = 30, .speed = 600, .wait = true}),
              0);
    expect_pose_near(arm.position(), {300, -50, 120, 170, 5, 30}, 0.01, 1e-3);
    // The pose the session holds and the one get_position returns must both match the target.
    const auto [code, queried] = arm.get_position();
    EXPECT_EQ(code, 0);
    expect_pose_near(queried, {300, -50, 120, 170, 5, 30}, 0.01, 1e-3);
}

// At 20 degrees/s the first 10-degree step takes at least half a second, so all three moves are
// still queued when the count is read.
TEST_F(MotionTest, QueuedMovesCountInTheControllersQueue) {
    Vekta& arm = open();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(arm.set_servo_angle({.servo_id = 1, .angle = 10.0 * (i + 1), .speed = 20}), 0);
    EXPECT_EQ(sim_->model().cmd_num(), 3);
    // The queue length and the state are read from the session here, so they only match once a
    // report has arrived.
    EXPECT_TRUE(eventually([&] { return arm.robot_state().cmd_num == 3 && arm.state() == 1; }));
    EXPECT_TRUE(arm.get_is_moving());
    EXPECT_NEAR(arm.last_used_angles()[0], 30, 1e-9) << "the last queued target";
    // Ends the queued moves early; the queue must already be empty when the call returns.
    arm.emergency_stop();
    EXPECT_EQ(sim_->model().cmd_num(), 0);
}

TEST_F(MotionTest, PauseHoldsTheArmAndResumeWakesBlockedCallers) {
    Vekta& arm = open();
    // 60 degrees at 30 degrees/s take at least 2 seconds, which leaves time to pause the arm on
    // its way.
    ASSERT_EQ(arm.set_servo_angle({.servo_id = 1, .angle = 60.0, .speed = 30}), 0);
    // Waits until the arm has really moved, so that the pause interrupts a motion and does not
    // come before it.
    ASSERT_TRUE(eventually([&] { return motion().joints()[0] > 2 * kDeg; }));
    // The second call must find the session already paused, which is why a report has to confirm
    // the pause first.
    pause_until_reported(arm);
    const double held = motion().joints()[0];

    // Runs on its own thread because it blocks until the arm is resumed further down.
    auto blocked = std::async(std::launch::async, [&] { return arm.set_servo_angle({.servo_id = 2, .angle = 5.0}); });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "a motion call waits while the arm is paused";
    EXPECT_EQ(motion().joints()[0], held) << "the paused arm holds";
    // Only the first move was sent; the blocked call holds its request back until the resume.
    EXPECT_EQ(sent(R::MOVE_JOINT).size(), 1u);

    ASSERT_EQ(arm.set_state(0), 0);
    EXPECT_EQ(blocked.get(), 0);
    EXPECT_EQ(arm.wait_move(), 0);
    // Joint 1 still reaches 60 although the second call named only joint 2, because the call
    // filled joint 1 from the last used target.
    EXPECT_NEAR(motion().joints()[0], 60 * kDeg, 1e-5);
    EXPECT_NEAR(motion().joints()[1], 5 * kDeg, 1e-5);
}

TEST_F(MotionTest, EmergencyStopEndsAWaitingCaller) {
    Vekta& arm = open();
    // The callback writes the list while the test body reads it, so both take the mutex.
    struct Reported {
        std::mutex m;
        std::vector<double> first_joint;  // as each report carried it
    };
    // Shared with the callback: reports go on after this body returns.
    auto reported = std::make_shared<Reported>();
    arm.register_report_callback(Callback([reported](const EventPayload& p) {
        std::lock_guard lock(reported->m);
        reported->first_joint.push_back(p.get_doubles("joints")[0]);
    }));
    auto waiting = std::async(std::launch::async, [&] {
        // 90 degrees at 20 degrees/s take at least 4.5 seconds, so the stop arrives long before
        // the target.
        return arm.set_servo_angle({.servo_id = 1, .angle = 90.0, .speed = 20, .wait = true});
    });
    ASSERT_TRUE(eventually([&] { return motion().joints()[0] > 1 * kDeg; }));
    arm.emergency_stop();
    EXPECT_EQ(waiting.get(), APIState::EMERGENCY_STOP);
    EXPECT_EQ(sim_->model().state(), sim::ControllerState::STOPPING);
    EXPECT_EQ(sim_->model().cmd_num(), 0);
    // The last used angles follow the arm as last reported before the stop
    // (however old that report is), not the abandoned target.
    const double stopped_at = motion().joints()[0] / kDeg;
    EXPECT_LT(stopped_at, 90);
    const double last_used = arm.last_used_angles()[0];
    // Joint 1 only turns upward here, so an earlier report can show a smaller angle than the final
    // one but not a larger one.
    EXPECT_LE(last_used, stopped_at + 1e-3);
    {
        std::lock_guard lock(reported->m);
        const auto& seen = reported->first_joint;
        // One matching report is enough, whichever it was, because the age of the report that the
        // session used is not fixed.
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](double a) { return std::abs(a - last_used) < 1e-3; }))
            << last_used << " is an angle the reports carried";
    }
    EXPECT_FALSE(arm.ready());
}

TEST_F(MotionTest, EmergencyStopGivesUpWhenTheControllerNeverStops) {
    Vekta& arm = open();
    // This handler acknowledges the command but leaves the state alone, so the controller never
    // shows that it stopped.
    sim_->handlers().add({R::SET_STATE, "set_state_ignored", sim::PayloadSize::exactly(1),
                          [](sim::CommandContext&) { return sim::Reply::ok(); }});
    arm.emergency_stop();
    // Between 6 and 39 requests pass: the stop has to repeat itself and still come to an end.
    EXPECT_GT(sent(R::SET_STATE).size(), 5u) << "it insisted";
    EXPECT_LT(sent(R::SET_STATE).size(), 40u) << "for a bounded time";
}

TEST_F(MotionTest, ControllerErrorsStopTheArm) {
    // With the session's own joint check off, the bad J3 target reaches the controller, and the
    // error comes from there.
    Vekta& arm = open({.check_joint_limit = false});
    EXPECT_EQ(arm.set_position({.x = 2000}), APIState::HAS_ERROR) << "out of reach";
    EXPECT_EQ(sim_->model().error_code(), sim::MotionError::PLANNING);
    EXPECT_EQ(sim_->model().state(), sim::ControllerState::STOPPING);

    // Each move starts once reports show the error gone and the arm running.
    const auto cleared = [](const EventPayload& p) { return p.get_int("error_code") == 0 && p.get_int("state") < 3; };
    ASSERT_EQ(arm.clean_error(), 0);
    ASSERT_EQ(arm.set_state(0), 0);
    // Clearing the error and setting the state change the controller at once, but the session
    // learns of it from a report. A move sent earlier could still fail on the old error.
    ASSERT_TRUE(eventually_reported(arm, cleared));
    EXPECT_EQ(arm.set_servo_angle({.servo_id = 3, .angle = 40.0}), APIState::HAS_ERROR) << "beyond J3's range";
    EXPECT_EQ(sim_->model().error_code(), sim::MotionError::JOINT_LIMIT);

    arm.clean_error();
    arm.set_state(0);
    ASSERT_TRUE(eventually_reported(arm, cleared));
    // Every joint given: the refused J3 target above counts as the last used one.
    auto waiting = std::async(std::launch::async, [&] {
        return arm.set_servo_angle({.angle = {90, 0, 0, 0, 0, 0}, .speed = 20, .wait = true});
    });
    ASSERT_TRUE(eventually([&] { return motion().joints()[0] > 1 * kDeg; }));
    // Sets an error in the middle of the move, with no command of the session involved; the
    // waiting call has to notice it and return.
    sim_->model().set_error_code(31);
    EXPECT_EQ(waiting.get(), APIState::HAS_ERROR);
    // The controller empties its queue as it stops, which the caller may see first.
    EXPECT_TRUE(eventually([&] { return sim_->model().cmd_num() == 0; }));
}

TEST_F(MotionTest, WithoutReportsTheFirstMoveSynchronisesByQuerying) {
    // Without reports open() does not wait for synchronisation, so the session knows nothing of
    // the arm's position yet.
    ProbeArm& arm = open({.enable_report = false});
    // Moves the arm off its home pose, so that a session still using its initial values would send
    // the wrong x and y.
    move_sim_arm(motion(), {20 * kDeg, 10 * kDeg, -30 * kDeg, 0, 0, 0, 0});
    const sim::Pose6 actual = motion().pose();

    // Before, this waited for a report that never comes.
    ASSERT_EQ(arm.set_position({.z = 150, .speed = 500}), 0);
    EXPECT_TRUE(arm.synchronised());
    // Only z was given, so x and y show where the session took its values from.
    const auto line = floats_of(last_payload(R::MOVE_LINE), 6);
    ASSERT_EQ(line.size(), 6u);
    EXPECT_NEAR(line[0], actual[0], 1e-3) << "x from the queried pose";
    EXPECT_NEAR(line[1], actual[1], 1e-3) << "y from the queried pose";
    EXPECT_FLOAT_EQ(line[2], 150);
    EXPECT_EQ(arm.wait_move(), 0);

    // Joint moves take the other joints from the synchronised angles.
    ASSERT_EQ(arm.set_servo_angle({.servo_id = 6, .angle = 10.0}), 0);
    const auto joints = floats_of(last_payload(R::MOVE_JOINT), 6);
    // Joints 1 and 3 carry the angles set through move_sim_arm; initial zeros here would mean the
    // synchronisation had left the angles out.
    EXPECT_NEAR(joints[0], 20 * kDeg, 1e-5);
    EXPECT_NEAR(joints[2], -30 * kDeg, 1e-5);
    EXPECT_NEAR(joints[5], 10 * kDeg, 1e-5);
}

TEST_F(MotionTest, WithoutReportsTheSynchronisationWaitSeesErrorsAndStops) {
    struct Case {
        const char* name;
        int error_code, state, expected;
    };
    // Each case has one obstacle alone: an error while the state is not stopped, then a stopped
    // arm without an error.
    const Case cases[] = {
        {"controller error", 31, sim::ControllerState::SLEEPING, APIState::HAS_ERROR},
        {"stopped arm", 0, sim::ControllerState::STOPPING, APIState::NOT_READY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_sim();
        // The fault is in place before the session connects, so the first move already meets it.
        sim_->model().set_error_code(c.error_code);
        sim_->model().set_state(c.state);
        ProbeArm& arm = open({.enable_report = false});
        EXPECT_EQ(arm.set_position({.x = 250}), c.expected);
        // The first call failed without synchronising, so the joint move has to go through the
        // same wait and fail the same way.
        EXPECT_EQ(arm.set_servo_angle({.servo_id = 1, .angle = 5.0}), c.expected);
        EXPECT_FALSE(arm.synchronised());
        // Nothing may reach the motion registers while the session does not know where the arm is.
        EXPECT_EQ(motion_requests(), 0u);
    }
}

TEST_F(MotionTest, PausesQueueInTheControllerAndAddUp) {
    ProbeArm& arm = open();
    ASSERT_EQ(arm.set_pause_time(1), 0);
    ASSERT_EQ(arm.set_pause_time(1), 0);
    // Two pauses of 1 second end 2 seconds after the first call. The lower bound of 1.7 leaves 0.3
    // seconds for the calls themselves.
    const double ahead = arm.sleep_finish_time() - monotonic_seconds();
    EXPECT_GT(ahead, 1.7);
    EXPECT_LE(ahead, 2.0);
    EXPECT_EQ(sim_->model().cmd_num(), 2);
    EXPECT_EQ(sim_->model().state(), sim::ControllerState::MOVING) << "the controller works through its pauses";

    // Waiting in the caller instead leaves the finish time alone.
    const double before = arm.sleep_finish_time();
    // The second argument makes the caller wait out the 0.05 seconds itself.
    ASSERT_EQ(arm.set_pause_time(0.05, true), 0);
    EXPECT_EQ(arm.sleep_finish_time(), before);
    arm.emergency_stop();
    // An emergency stop drops the pauses still ahead, and the finish time goes back to 0 with
    // them.
    EXPECT_EQ(arm.sleep_finish_time(), 0);
}

TEST_F(MotionTest, BlendedLinePathsRepeat) {
    Vekta& arm = open();
    // A seventh value is the entry's own radius; the first entry has none, the second uses 5, and
    // the third has a negative one.
    const std::vector<std::vector<double>> paths = {
        {260, 0, 150, 180, 0, 0}, {280, 30, 150, 180, 0, 0, 5}, {300, 0, 150, 180, 0, 0, -1}};
    arm.move_arc_lines(paths, {.times = 2, .first_pause_time = 0, .speed = 800, .wait = true});
    EXPECT_TRUE(sim_idle());
    EXPECT_EQ(sent(R::MOVE_LINE).size(), 1u + 2 * 3) << "the calibration move, then two passes";
    EXPECT_EQ(sent(R::MOVE_JOINT).size(), 2u) << "each pass returns to the first entry's joints";
    // The first pause is sent even with a length of 0, so two passes give 1 + 2 = 3.
    EXPECT_EQ(sent(R::SLEEP_INSTT).size(), 3u) << "the first pause and one after each pass";
    const auto last = floats_of(sent(R::MOVE_LINE).back().payload, 10);
    EXPECT_FLOAT_EQ(last[9], 0) << "a negative radius becomes 0";
    // Request 0 is the calibration move and request 1 the first entry, so request 2 is the second
    // entry of the first pass.
    EXPECT_FLOAT_EQ(floats_of(sent(R::MOVE_LINE)[2].payload, 10)[9], 5) << "the entry's own radius";
    EXPECT_NEAR(arm.last_used_joint_speed(), 20, 1e-9) << "restored after each return move";

    sim_->requests().clear();
    arm.move_arc_lines(paths, {.times = -1, .first_pause_time = 0});
    // The one line left is the calibration move, which comes before the passes.
    EXPECT_EQ(sent(R::MOVE_LINE).size(), 1u) << "a negative count runs no pass";
}

TEST_F(MotionTest, EndlessPathsEndWithAnEmergencyStop) {
    Vekta& arm = open();
    const std::vector<std::vector<double>> paths = {{260, 0, 150, 180, 0, 0}, {300, 0, 150, 180, 0, 0}};
    auto running = std::async(std::launch::async, [&] {
        // A count of 0 repeats without end. With the calibration move turned off, each line
        // request belongs to a pass.
        arm.move_arc_lines(paths, {.times = 0, .first_pause_time = 0, .automatic_calibration = false, .speed = 1000});
    });
    // Two entries a pass make ten requests five passes, enough to show that the path repeats.
    ASSERT_TRUE(eventually([&] { return sent(R::MOVE_LINE).size() >= 10; }));
    arm.emergency_stop();
    // The stop has to end the loop itself and not just the move in progress, or the call would
    // keep sending passes.
    EXPECT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(sim_->model().cmd_num(), 0);
}

TEST_F(MotionTest, ResetClearsTheErrorAndGoesHome) {
    Vekta& arm = open();
    // Motors only enable when the controller is not a simulation robot.
    ASSERT_EQ(arm.set_simulation_robot(false), 0);
    // The session takes the change from a report, so the test waits until it shows up there.
    ASSERT_TRUE(eventually([&] { return !arm.is_simulation_robot(); }));
    move_sim_arm(motion(), {30 * kDeg, 10 * kDeg, -20 * kDeg, 0, 0, 0, 0});
    sim_->model().set_error_code(22);
    sim_->model().set_motion_enable(8, false);
    // Waits until the session has seen the fault, so that reset() does not start from an older,
    // healthy report.
    ASSERT_TRUE(eventually([&] { return arm.robot_state().error_code == 22 && !arm.ready(); }));

    arm.reset({.speed = 180, .wait = true});
    EXPECT_EQ(sim_->model().error_code(), 0);
    EXPECT_TRUE(sim_->model().ready());
    EXPECT_EQ(motion().joints(), sim::Joints{});
    // Exactly one clear is expected, while enabling the motors may take more than one request.
    EXPECT_EQ(sent(R::CLEAN_ERR).size(), 1u);
    EXPECT_GE(sent(R::MOTION_EN).size(), 1u);
}

TEST_F(MotionTest, ServoStreamsMoveTheArmInServoModeOnly) {
    Vekta& arm = open();
    EXPECT_EQ(arm.set_servo_angle_j({10, 0, 0, 0, 0, 0}), 0) << "sent; the mode is only a reminder";
    EXPECT_EQ(motion().joints(), sim::Joints{}) << "the controller ignores it outside servo mode";

    ASSERT_EQ(arm.set_mode(1), 0);
    ASSERT_EQ(arm.set_state(0), 0);
    // The mode seen by the session comes from reports, so the next servo call waits for one that
    // shows mode 1.
    ASSERT_TRUE(eventually([&] { return arm.mode() == 1; }));
    EXPECT_EQ(arm.set_servo_angle_j({10, 5, -5, 0, 0, 0}), 0);
    // Read at once, without polling: in servo mode the simulated arm takes the target on as the
    // call is handled.
    EXPECT_NEAR(motion().joints()[0], 10 * kDeg, 1e-6);
    EXPECT_NEAR(motion().joints()[2], -5 * kDeg, 1e-6);
    const sim::Pose6 before = motion().pose();
    EXPECT_EQ(arm.set_servo_cartesian(
                  {before[0] + 5, before[1], before[2], before[3] / kDeg, before[4] / kDeg, before[5] / kDeg}),
              0);
    EXPECT_NEAR(motion().pose()[0], before[0] + 5, 1e-3);
    EXPECT_EQ(arm.set_servo_cartesian_aa({0, 0, -5, 0, 0, 0}, {.relative = true}), 0);
    // Relative, so z drops 5 mm from where it was, while the previous target was absolute.
    EXPECT_NEAR(motion().pose()[2], before[2] - 5, 1e-3);
}

TEST_F(MotionTest, JointVelocityForADuration) {
    Vekta& arm = open();
    ASSERT_EQ(arm.set_mode(4), 0);
    ASSERT_EQ(arm.set_state(0), 0);
    ASSERT_TRUE(eventually([&] { return arm.mode() == 4; }));
    // 30 degrees/s for 0.2 seconds is about 6 degrees. The bounds of 2 and 9 below leave room for
    // ramps and timing. Nothing has to stop the arm, since the duration ends the motion.
    EXPECT_EQ(arm.vc_set_joint_velocity({30, -30}, {.duration = 0.2}), 0);
    ASSERT_TRUE(eventually([&] { return sim_->model().state() == sim::ControllerState::SLEEPING; }));
    const auto q = motion().joints();
    EXPECT_GT(q[0], 2 * kDeg);
    EXPECT_LT(q[0], 9 * kDeg);
    // Both joints got the same speed with opposite signs, so their angles must mirror each other.
    EXPECT_NEAR(q[1], -q[0], 1e-9);
    EXPECT_EQ(arm.wait_move(), 0) << "outside position mode there is nothing to wait for";
}

TEST_F(MotionTest, MovesRightAfterConnectWaitForTheFirstReport) {
    // No frame yet: the stored state is the fresh connection's placeholder
    // (4), which must not turn into NOT_READY for an arm that is ready.
    sim_->reports()->update_faults([](sim::ReportFaultSettings& f) { f.stalled = true; });
    // Built by hand because open() would wait for a synchronisation that cannot come while the
    // reports are stalled.
    arm_ = std::make_unique<ProbeArm>("127.0.0.1", false, session_options(*sim_));
    ASSERT_FALSE(arm_->synchronised());
    auto moving = std::async(std::launch::async, [&] { return arm_->set_position({.x = 250}); });
    // Still blocked after 300 ms, which shows that the call waits for a report and does not fail
    // on the placeholder state.
    EXPECT_EQ(moving.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    sim_->reports()->update_faults([](sim::ReportFaultSettings& f) { f.stalled = false; });
    EXPECT_EQ(moving.get(), 0);
    EXPECT_TRUE(arm_->synchronised());

    // A controller that does hold an error is still reported at once.
    start_sim();
    sim_->reports()->update_faults([](sim::ReportFaultSettings& f) { f.stalled = true; });
    sim_->model().set_error_code(31);
    arm_ = std::make_unique<ProbeArm>("127.0.0.1", false, session_options(*sim_));
    // The reports are still stalled here, so the call must learn of the error without one.
    EXPECT_EQ(arm_->set_position({.x = 250}), APIState::HAS_ERROR);
}

TEST_F(MotionTest, AnInlineSubscriberMovesTheArmWithoutStoppingTheReports) {
    // Subscribers run on the report thread by default; a move from there must
    // not wait for a report, which only that thread could read.
    struct Outcome {
        std::atomic<bool> returned{false};
        // A starting value that differs from the 0 expected later, so a call that was never made
        // cannot pass as a success.
        std::atomic<int> code{-100};
    };
    // (1) The first report of a connection, before it has synchronised the session.
    sim_->reports()->update_faults([](sim::ReportFaultSettings& f) { f.stalled = true; });
    arm_ = std::make_unique<ProbeArm>("127.0.0.1", false, session_options(*sim_));
    ASSERT_FALSE(arm_->synchronised());
    auto first = std::make_shared<Outcome>();
    ProbeArm* raw = arm_.get();
    raw->register_state_changed_callback(Callback([raw, first](const EventPayload&) {
        // The move changes the state itself and can trigger this callback again. The flag limits
        // it to one move.
        if (first->returned.load()) return;
        first->code = raw->set_servo_angle({.servo_id = 1, .angle = 10.0});
        // Set after the code is stored, so a reader that sees true also sees the final code.
        first->returned = true;
    }));
    sim_->reports()->update_faults([](sim::ReportFaultSettings& f) { f.stalled = false; });
    ASSERT_TRUE(eventually([&] { return first->returned.load(); }));
    EXPECT_EQ(first->code.load(), 0);
    // The call did not wait for the motion, so the test polls until joint 1 arrives at 10 degrees.
    EXPECT_TRUE(
        eventually([&] { return motion().queued() == 0 && std::abs(motion().joints()[0] - 10 * kDeg) < 1e-5; }));
    EXPECT_TRUE(raw->synchronised());
    // Takes the first subscriber away before the second part adds its own.
    raw->release_state_changed_callback();

    // (2) A report that shows a pause: the move is sent, and the reports go on.
    auto paused = std::make_shared<Outcome>();
    raw->register_report_callback(Callback([raw, paused](const EventPayload& p) {
        if (p.get_int("state") != 3 || paused->returned.load()) return;
        paused->code = raw->set_servo_angle({.servo_id = 2, .angle = 5.0});
        paused->returned = true;
    }));
    ASSERT_EQ(raw->set_state(3), 0);
    // The call has to return while the arm is still paused. From another thread it would block
    // until the resume, but here that would stop the thread that reads the reports.
    ASSERT_TRUE(eventually([&] { return paused->returned.load(); }));
    ASSERT_EQ(raw->set_state(0), 0);
    // Waits for a report without the pause, so that wait_move() does not start from the old paused
    // state.
    EXPECT_TRUE(eventually_reported(*raw, [](const EventPayload& p) { return p.get_int("state") != 3; }));
    EXPECT_EQ(raw->wait_move(), 0);
    EXPECT_NEAR(motion().joints()[1], 5 * kDeg, 1e-5);
}
