// The simulator's motion model: the queue, the state it reports, pausing and
// stopping, errors, dry runs, streams, and the live values in report frames.

#include "eventually.hpp"
#include "vekta_sim/motion_model.hpp"
#include "vekta_sim/report_server.hpp"
#include "vekta_sim/robot_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <thread>
#include <tuple>

namespace vekta::sim::test {
namespace {

constexpr double kPi = std::numbers::pi;

using vekta::test::eventually;

// Joints left out of the list are 0, and the target is absolute: joint_move({1.0}, s) sends J1 to
// 1 rad and the others to 0.
MoveRequest joint_move(Joints q, double speed) { return {.kind = MoveKind::Joint, .joints = q, .speed = speed}; }

// Each test gets a fresh model. The arm moves in real time, so the tests poll with eventually
// instead of expecting a result straight after a call.
class MotionModelTest : public ::testing::Test {
protected:
    RobotModel model_;
    MotionModel& motion() { return model_.motion(); }
    // Both conditions are needed: a stopped arm has an empty queue too, but it isn't sleeping and
    // takes no moves.
    bool idle() { return motion().queued() == 0 && model_.state() == ControllerState::SLEEPING; }
};

TEST_F(MotionModelTest, QueuedMovesRunInTurnAtTheirSpeed) {
    // The first move turns J1 by 1 rad at 0.5 rad/s and takes about 2 s. The second leaves J1
    // where it is and turns J2 by 0.5 rad, about 1 s more. The move under way counts in cmd_num,
    // hence 2.
    ASSERT_TRUE(motion().submit(joint_move({1.0}, 0.5)).queued);
    ASSERT_TRUE(motion().submit(joint_move({1.0, 0.5}, 0.5)).queued);
    EXPECT_EQ(model_.cmd_num(), 2);
    EXPECT_EQ(model_.state(), ControllerState::MOVING);

    // Linear interpolation: the first joint turns at 0.5 rad/s. A step that
    // spans the end of the first move averages two moves, so the speed is
    // read only while the joints show the first move still under way (the
    // speeds are read first: the step they come from ended no later).
    Joints speeds{}, during{};
    // The readings go into variables outside the lambda, so the checks below use the very sample
    // that met the condition and not a later one.
    ASSERT_TRUE(eventually([&] {
        speeds = motion().joint_speeds();
        during = motion().joints();
        return during[0] > 0.05 && during[0] < 1.0 && speeds[0] != 0;
    })) << "never caught the first move under way";
    EXPECT_NEAR(speeds[0], 0.5, 1e-6);
    EXPECT_EQ(during[1], 0) << "the second move waits its turn";

    // A count of 1 lasts about a second, while the second move runs, so polling has time to see
    // it.
    ASSERT_TRUE(eventually([&] { return model_.cmd_num() == 1; })) << "the first move leaves the queue";
    ASSERT_TRUE(eventually([&] { return idle(); }));
    // Exact equality holds because a finished move ends on its target itself, not on a rounded
    // last step.
    EXPECT_EQ(motion().joints(), (Joints{1.0, 0.5}));
    EXPECT_EQ(model_.cmd_num(), 0);
}

TEST_F(MotionModelTest, PauseHoldsStartResumesStopClears) {
    ASSERT_TRUE(motion().submit(joint_move({2.0}, 1.0)).queued);
    ASSERT_TRUE(eventually([&] { return motion().joints()[0] > 0.1; }));
    ASSERT_TRUE(motion().request_state(StateRequest::PAUSE));
    EXPECT_EQ(model_.state(), ControllerState::SUSPENDED);
    const double held = motion().joints()[0];
    // The joints must not creep while suspended, so the comparison after the wait is exact. The
    // move stays in the queue, which is why the count is still 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(motion().joints()[0], held);
    EXPECT_EQ(model_.cmd_num(), 1);

    // START has two uses here: after a pause it continues the interrupted move, and after a stop,
    // which has emptied the queue, it brings the arm back to sleeping so that moves are accepted
    // again.
    ASSERT_TRUE(motion().request_state(StateRequest::START));
    EXPECT_EQ(model_.state(), ControllerState::MOVING);
    ASSERT_TRUE(eventually([&] { return motion().joints()[0] > held + 0.05; }));

    ASSERT_TRUE(motion().request_state(StateRequest::STOP));
    EXPECT_EQ(model_.state(), ControllerState::STOPPING);
    EXPECT_EQ(model_.cmd_num(), 0);
    EXPECT_FALSE(motion().submit(joint_move({0.1}, 1.0)).queued) << "a stopped arm takes no moves";
    ASSERT_TRUE(motion().request_state(StateRequest::START));
    EXPECT_EQ(model_.state(), ControllerState::SLEEPING);
    EXPECT_TRUE(motion().submit(joint_move({0.1}, 4.0)).queued);
    EXPECT_TRUE(eventually([&] { return idle(); }));
    // 7 is not a state request the model knows; it is refused with false.
    EXPECT_FALSE(motion().request_state(7));
}

// The error is the code the model should report after the move is refused; the name labels the
// case when a check fails.
struct ErrorCase {
    const char* name;
    MoveRequest move;
    int error;
};

TEST_F(MotionModelTest, TargetsOutOfRangeStopTheArmWithAnError) {
    // The circle fails because the arm starts at x 201.5 with the same y and z as the points at
    // 220 and 240: three points on one line define no circle.
    const ErrorCase cases[] = {
        {"joint beyond its range", joint_move({0, 2.2}, 1.0), MotionError::JOINT_LIMIT},
        {"relative step beyond",
         {.kind = MoveKind::Joint, .joints = {0, 0, 0.3}, .relative = true, .speed = 1},
         MotionError::JOINT_LIMIT},
        {"line out of reach",
         {.kind = MoveKind::Line, .pose = {900, 0, 100, kPi, 0, 0}, .speed = 100},
         MotionError::PLANNING},
        {"circle through a straight line",
         {.kind = MoveKind::Circle,
          .pose = {220, 0, 140.5, kPi, 0, 0},
          .pose2 = {240, 0, 140.5, kPi, 0, 0},
          .speed = 100},
         MotionError::PLANNING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left the arm stopped with an error, and a stopped arm refuses
        // everything. Without both resets the later cases would fail for the wrong reason.
        model_.clean_error();
        model_.set_state(ControllerState::SLEEPING);
        // The pause keeps the queue filled for 5 s without moving the arm, so a count of 0
        // afterwards proves that the refusal cleared it.
        ASSERT_TRUE(motion().submit({.kind = MoveKind::Pause, .seconds = 5}).queued) << "a command under way";
        EXPECT_FALSE(motion().submit(c.move).queued);
        EXPECT_EQ(model_.error_code(), c.error);
        EXPECT_EQ(model_.state(), ControllerState::STOPPING);
        EXPECT_EQ(model_.cmd_num(), 0) << "the queue is cleared";
    }
    // An error from elsewhere stops a moving arm too.
    model_.clean_error();
    model_.set_state(ControllerState::SLEEPING);
    // Half a radian at 0.1 rad/s takes about 5 s, so the arm is still moving when the error is set
    // from outside.
    ASSERT_TRUE(motion().submit(joint_move({-0.5}, 0.1)).queued);
    model_.set_error_code(31);
    EXPECT_TRUE(eventually([&] { return model_.state() == ControllerState::STOPPING && motion().queued() == 0; }));
}

TEST_F(MotionModelTest, NonFiniteArgumentsAreRefusedAndTheJointsStayFinite) {
    // Comparisons with NaN are false, so a range check written as "greater than the limit" would
    // let it through. These cases make sure that it is caught before it reaches the joints, where
    // it would spread to every later pose.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // A pose the arm can reach, so that in the cases using it the speed is the sole reason for
    // refusal.
    const Pose6 reachable = {300, 0, 140.5, kPi, 0, 0};
    // All of these give the planning error, even the NaN joint angle, so a value that isn't finite
    // is told apart from a joint beyond its range.
    const ErrorCase cases[] = {
        {"joint move at NaN speed", joint_move({0.1}, nan), MotionError::PLANNING},
        {"joint move at infinite speed", joint_move({0.1}, inf), MotionError::PLANNING},
        {"joint move to a NaN angle", joint_move({0.1, nan}, 1), MotionError::PLANNING},
        {"relative joint step of infinity",
         {.kind = MoveKind::Joint, .joints = {inf}, .relative = true, .speed = 1},
         MotionError::PLANNING},
        {"going home at NaN speed", {.kind = MoveKind::Home, .speed = nan}, MotionError::PLANNING},
        {"line at NaN speed", {.kind = MoveKind::Line, .pose = reachable, .speed = nan}, MotionError::PLANNING},
        {"line to a NaN pose",
         {.kind = MoveKind::Line, .pose = {300, nan, 140.5, kPi, 0, 0}, .speed = 100},
         MotionError::PLANNING},
        {"circle at NaN speed",
         {.kind = MoveKind::Circle,
          .pose = {251.5, 50, 140.5, kPi, 0, 0},
          .pose2 = {301.5, 0, 140.5, kPi, 0, 0},
          .speed = nan},
         MotionError::PLANNING},
        {"circle over a NaN share",
         {.kind = MoveKind::Circle,
          .pose = {251.5, 50, 140.5, kPi, 0, 0},
          .pose2 = {301.5, 0, 140.5, kPi, 0, 0},
          .speed = 100,
          .percent = nan},
         MotionError::PLANNING},
        {"pause of NaN seconds", {.kind = MoveKind::Pause, .seconds = nan}, MotionError::PLANNING},
    };
    auto finite = [&] {
        const Joints q = motion().joints();
        return std::all_of(q.begin(), q.end(), [](double v) { return std::isfinite(v); });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model_.clean_error();
        model_.set_state(ControllerState::SLEEPING);
        // The dry run comes first because the real submission stops the arm with an error.
        EXPECT_EQ(motion().submit(c.move, 1).check_byte, 1) << "a dry run fails too";
        EXPECT_FALSE(motion().submit(c.move).queued);
        EXPECT_EQ(model_.error_code(), c.error);
        EXPECT_EQ(model_.cmd_num(), 0);
        EXPECT_TRUE(finite());
    }

    // Velocity streams ignore such speeds and limits.
    for (const auto& [mode, v, duration] :
         {std::tuple{MotionMode::JOINT_VELOCITY, nan, 0.1}, std::tuple{MotionMode::JOINT_VELOCITY, 0.1, nan},
          std::tuple{MotionMode::CARTESIAN_VELOCITY, inf, 0.1},
          std::tuple{MotionMode::CARTESIAN_VELOCITY, 10.0, inf}}) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode << " speed " << v << " for " << duration);
        // The resets are repeated for every stream so that a refusal is due to the argument and
        // not to a state left by an earlier case.
        model_.clean_error();
        model_.set_state(ControllerState::SLEEPING);
        ASSERT_TRUE(model_.set_mode(mode));
        // The braces set the first component and leave the rest 0, so one bad value is enough. The
        // streams signal refusal by returning false; the error code isn't checked here.
        const bool taken = mode == MotionMode::JOINT_VELOCITY ? motion().joint_velocity({v}, duration)
                                                              : motion().cartesian_velocity({v}, false, duration);
        EXPECT_FALSE(taken);
        EXPECT_NE(model_.state(), ControllerState::MOVING);
        EXPECT_TRUE(finite());
    }
}

TEST_F(MotionModelTest, DryRunsPlanWithoutMoving) {
    const MoveRequest reachable = {.kind = MoveKind::Line, .pose = {300, 0, 140.5, kPi, 0, 0}, .speed = 100};
    const MoveRequest far = {.kind = MoveKind::Line, .pose = {800, 0, 140.5, kPi, 0, 0}, .speed = 100};
    const MoveRequest step = {.kind = MoveKind::Line, .pose = {150, 0, 0, 0, 0, 0}, .relative = true, .speed = 100};
    // The second argument selects the kind of dry run. A check byte of 0 means the move can be
    // planned and 1 that it can't. Unlike a real submission, a failed check leaves the error code,
    // the queue and the joints untouched.
    EXPECT_EQ(motion().submit(reachable, 1).check_byte, 0);
    EXPECT_EQ(motion().submit(far, 1).check_byte, 1);
    EXPECT_EQ(model_.error_code(), 0);
    EXPECT_EQ(model_.cmd_num(), 0);
    EXPECT_EQ(motion().joints(), Joints{});

    // Type 3 plans on from the previous check's end: two steps of 150 mm
    // reach 501.5 mm, beyond the arm; from the arm itself one step is fine.
    EXPECT_EQ(motion().submit(step, 3).check_byte, 0);
    // The failed check doesn't move the kept end, which stays at 351.5 mm (201.5 + 150). Type 1
    // neither uses nor changes it, so the type 2 check further down still starts from there and
    // fails.
    EXPECT_EQ(motion().submit(step, 3).check_byte, 1);
    EXPECT_EQ(motion().submit(step, 1).check_byte, 0);
    // Type 2 plans from the kept end (one step out: too far again), then
    // forgets it, so the next type 3 starts from the arm.
    EXPECT_EQ(motion().submit(step, 2).check_byte, 1);
    EXPECT_EQ(motion().submit(step, 3).check_byte, 0);
}

TEST_F(MotionModelTest, StreamsActOnlyInTheirMode) {
    // The stream is refused at first because the mode hasn't been set yet; queued moves are
    // refused in turn once servo mode is on.
    EXPECT_FALSE(motion().servo_joints({0.1}));
    ASSERT_TRUE(model_.set_mode(MotionMode::SERVO));
    EXPECT_FALSE(motion().submit(joint_move({0.1}, 1)).queued) << "queued moves need position mode";
    EXPECT_TRUE(motion().servo_joints({0.1, 0.2}));
    // Servo targets take effect at once, so the joints are read without polling.
    EXPECT_EQ(motion().joints(), (Joints{0.1, 0.2}));
    const Pose6 p = motion().pose();
    // With these flags the pose is a step from the current one: z drops by 10 mm from where it
    // was.
    EXPECT_TRUE(motion().servo_pose({0, 0, -10, 0, 0, 0}, false, false, true));
    EXPECT_NEAR(motion().pose()[2], p[2] - 10, 1e-9);
    EXPECT_FALSE(motion().servo_joints({0, 2.5})) << "beyond J2";
    EXPECT_EQ(model_.error_code(), MotionError::JOINT_LIMIT);

    // The refused servo target left an error and a stopped arm, so both are reset before the next
    // mode is tried.
    model_.clean_error();
    model_.set_state(ControllerState::SLEEPING);
    ASSERT_TRUE(model_.set_mode(MotionMode::CARTESIAN_VELOCITY));
    const Pose6 before = motion().pose();
    EXPECT_TRUE(motion().cartesian_velocity({50, 0, 0, 0, 0, 0}, false, 0.1));
    EXPECT_EQ(model_.state(), ControllerState::MOVING);
    ASSERT_TRUE(eventually([&] { return model_.state() == ControllerState::SLEEPING; }));
    // The stream ends by itself when its duration is over, giving 50 × 0.1 = 5 mm. The tolerance
    // of 0.6 mm allows for about 12 ms of timing at that speed; y has no speed and gets a tight
    // one.
    EXPECT_NEAR(motion().pose()[0], before[0] + 5, 0.6) << "50 mm/s for 0.1 s";
    EXPECT_NEAR(motion().pose()[1], before[1], 1e-6);
}

TEST_F(MotionModelTest, CirclesFollowTheirShareOfTheCircumference) {
    const Pose6 start = motion().pose();
    // The start (201.5, 0) and the two points lie on a circle around (251.5, 0) with radius 50 mm.
    // The circumference is about 314 mm, so a full turn at 1000 mm/s takes about 0.3 s.
    const MoveRequest full = {.kind = MoveKind::Circle,
                              .pose = {251.5, 50, 140.5, kPi, 0, 0},
                              .pose2 = {301.5, 0, 140.5, kPi, 0, 0},
                              .speed = 1000,
                              .percent = 100};
    ASSERT_TRUE(motion().submit(full).queued);
    ASSERT_TRUE(eventually([&] { return idle(); }));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(motion().pose()[i], start[i], 1e-6) << "a full turn";
    // This relies on the full turn having brought the arm back to the start. From there 50 percent
    // is half the circumference and ends at 251.5 + 50 = 301.5.
    MoveRequest half = full;
    half.percent = 50;
    ASSERT_TRUE(motion().submit(half).queued);
    ASSERT_TRUE(eventually([&] { return idle(); }));
    EXPECT_NEAR(motion().pose()[0], 301.5, 1e-6) << "half a turn ends opposite the start";
    EXPECT_NEAR(motion().pose()[1], 0, 1e-6);
}

TEST_F(MotionModelTest, ToolFrameMovesUseTheToolsAxes) {
    const Pose6 start = motion().pose();
    ASSERT_TRUE(motion()
                    .submit({.kind = MoveKind::Line, .pose = {0, 10, 20, 0, 0, 0}, .tool_frame = true, .speed = 500})
                    .queued);
    ASSERT_TRUE(eventually([&] { return idle(); }));
    // The expected pose comes from the kinematics function, so the last check repeats the z part
    // with plain numbers: 20 mm along a tool axis that points down lowers the arm by 20 mm.
    const Pose6 want = move_in_tool_frame(start, {0, 10, 20, 0, 0, 0});
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(motion().pose()[i], want[i], 1e-6);
    EXPECT_NEAR(motion().pose()[2], start[2] - 20, 1e-6) << "the tool points down";
}

TEST(SimReports, FramesCarryTheLiveArmOnceCommanded) {
    RobotModel model;
    ReportServer reports(model, {.real_port = -1, .normal_port = -1, .rich_port = -1});
    // Both lambdas fetch a new frame on every call, because a stored one would not show later
    // changes. The temporary frame lives until the whole expression ends, so reading through its
    // data pointer is fine.
    auto angle1 = [&] { return bytes_to_fp32(reports.preview(ReportStream::Rich).data() + 7); };
    auto mass = [&] { return bytes_to_fp32(reports.preview(ReportStream::Rich).data() + 115); };
    reports.update_content([](ReportContent& c) { c.angles[0] = 0.25f; });
    EXPECT_EQ(angle1(), 0.25f) << "until the arm moves, the content's angles";

    ASSERT_TRUE(model.motion().submit(joint_move({0.5}, 4)).queued);
    ASSERT_TRUE(eventually([&] { return model.motion().queued() == 0; }));
    // The model's 0.5 now wins over the 0.25 set in the content. The value is exact in a float, so
    // no tolerance is needed.
    EXPECT_EQ(angle1(), 0.5f);
    const Bytes frame = reports.preview(ReportStream::Rich);
    const Pose6 p = model.motion().pose();
    // The pose follows the angles: seven floats of four bytes from offset 7 end at 35. The model's
    // doubles are cast to float because the frame carries that precision.
    EXPECT_EQ(bytes_to_fp32(frame.data() + 35), static_cast<float>(p[0])) << "the pose of the chain";
    EXPECT_EQ(bytes_to_fp32(frame.data() + 482), static_cast<float>(model.motion().pose_aa()[3]));

    EXPECT_EQ(mass(), 0.0f);
    // The load and the simulation flag are read from the model too, so changing them shows in the
    // next preview without touching the content.
    model.motion().set_tcp_load(1.5f, {0, 0, 50});
    EXPECT_EQ(mass(), 1.5f);
    model.motion().set_simulation_robot(false);
    EXPECT_EQ(reports.preview(ReportStream::Rich)[314], 0);
}

}  // namespace
}  // namespace vekta::sim::test
