// Argument handling of the motion operations: caller errors raised before
// anything is sent, local range checks, and dry runs.

#include "motion_fixture.hpp"

#include <limits>

using namespace vekta;
using namespace vekta::test;

namespace {

// Comparisons with NaN are false, so a plain range test such as x > max would let it pass.
// Infinity is tested apart because a check for NaN alone would miss it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The call's return code is dropped, since these cases are judged only by the exception they
// raise.
struct BadCall {
    const char* name;
    std::function<void(Vekta&)> call;
};

}  // namespace

// All cases run on one session, and the request count is checked after the last. A case that
// throws too late, after sending, therefore fails the final check without being named.
TEST_F(MotionTest, CallerErrorsAreRaisedBeforeAnythingIsSent) {
    const BadCall cases[] = {
        // servo_id and angle must fit together
        {"no angle", [](Vekta& a) { a.set_servo_angle({}); }},
        {"servo_id without angle", [](Vekta& a) { a.set_servo_angle({.servo_id = 2}); }},
        {"one joint with a list",
         [](Vekta& a) {
             // A servo_id of 1 to 7 goes with a single angle, while 8 or no servo_id means all
             // joints and goes with a list. The cases around this one break that pairing from each
             // side.
             a.set_servo_angle({.servo_id = 2, .angle = {1, 2}});
         }},
        {"all joints with one angle", [](Vekta& a) { a.set_servo_angle({.angle = 10.0}); }},
        {"servo_id 8 with one angle", [](Vekta& a) { a.set_servo_angle({.servo_id = 8, .angle = 10.0}); }},
        {"servo_id 0", [](Vekta& a) { a.set_servo_angle({.servo_id = 0, .angle = 10.0}); }},
        {"servo_id 9", [](Vekta& a) { a.set_servo_angle({.servo_id = 9, .angle = {1.0}}); }},
        // sequences too short
        {"axis-angle pose of 5",
         [](Vekta& a) {
             a.set_position_aa({1, 2, 3, 4, 5});
         }},
        {"servo pose of 5",
         [](Vekta& a) {
             a.set_servo_cartesian({1, 2, 3, 4, 5});
         }},
        {"servo axis-angle pose of 5",
         [](Vekta& a) {
             a.set_servo_cartesian_aa({1, 2, 3, 4, 5});
         }},
        {"servo joints fewer than the arm has",
         [](Vekta& a) {
             // The simulated arm has six joints, so five values leave one without a target.
             a.set_servo_angle_j({0, 0, 0, 0, 0});
         }},
        {"circle pose of 5",
         [](Vekta& a) {
             a.move_circle({1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}, 50);
         }},
        {"empty path list", [](Vekta& a) { a.move_arc_lines({}); }},
        {"path entry of 5",
         [](Vekta& a) {
             // A path entry needs a full pose of six values; the NaN path case further down has
             // six, so there it is the value and not the length that is refused.
             a.move_arc_lines({{250, 0, 140, 180, 0}});
         }},
        // values out of range
        {"dry-run type 4", [](Vekta& a) { a.set_position({.x = 250, .only_check_type = 4}); }},
        {"dry-run type -1", [](Vekta& a) { a.set_servo_angle({.angle = {0}, .only_check_type = -1}); }},
        // numbers that are not finite
        {"NaN coordinate", [](Vekta& a) { a.set_position({.x = kNaN}); }},
        {"infinite roll", [](Vekta& a) { a.set_position({.roll = kInf}); }},
        {"NaN speed", [](Vekta& a) { a.set_position({.x = 250, .speed = kNaN}); }},
        {"infinite speed", [](Vekta& a) { a.set_position({.x = 250, .speed = kInf}); }},
        {"NaN radius", [](Vekta& a) { a.set_position({.x = 250, .radius = kNaN}); }},
        {"NaN timeout", [](Vekta& a) { a.set_position({.x = 250, .wait = true, .timeout = kNaN}); }},
        {"NaN relative increment", [](Vekta& a) { a.set_position({.z = kNaN, .relative = true}); }},
        {"NaN tool displacement", [](Vekta& a) { a.set_tool_position({.yaw = kNaN}); }},
        {"infinite axis-angle component",
         [](Vekta& a) {
             a.set_position_aa({250, 0, 140, -kInf, 0, 0});
         }},
        {"NaN single joint", [](Vekta& a) { a.set_servo_angle({.servo_id = 1, .angle = kNaN}); }},
        {"NaN in a joint list",
         [](Vekta& a) {
             // The bad value comes second, so checking only the first element would not catch it.
             a.set_servo_angle({.angle = {0, kNaN}});
         }},
        {"infinite joint acceleration", [](Vekta& a) { a.set_servo_angle({.angle = {0}, .mvacc = kInf}); }},
        {"NaN servo joint",
         [](Vekta& a) {
             a.set_servo_angle_j({0, 0, kNaN, 0, 0, 0});
         }},
        {"infinite servo pose",
         [](Vekta& a) {
             a.set_servo_cartesian({250, 0, kInf, 0, 0, 0});
         }},
        {"NaN servo axis-angle speed",
         [](Vekta& a) {
             // The pose itself is valid here, so the error has to come from checking the options.
             a.set_servo_cartesian_aa({1, 0, 0, 0, 0, 0}, {.speed = kNaN});
         }},
        {"NaN circle percent",
         [](Vekta& a) {
             a.move_circle({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, kNaN);
         }},
        {"NaN circle pose",
         [](Vekta& a) {
             a.move_circle({1, 2, 3, 4, 5, kNaN}, {1, 2, 3, 4, 5, 6}, 50);
         }},
        {"infinite home speed", [](Vekta& a) { a.move_gohome({.speed = kInf}); }},
        {"NaN path value",
         [](Vekta& a) {
             a.move_arc_lines({{250, 0, 140, 180, 0, kNaN}});
         }},
        {"NaN pause", [](Vekta& a) { a.set_pause_time(kNaN); }},
        {"infinite pause", [](Vekta& a) { a.set_pause_time(kInf); }},
        {"NaN joint velocity", [](Vekta& a) { a.vc_set_joint_velocity({kNaN}); }},
        {"infinite velocity duration", [](Vekta& a) { a.vc_set_joint_velocity({1}, {.duration = kInf}); }},
        {"NaN Cartesian velocity",
         [](Vekta& a) {
             a.vc_set_cartesian_velocity({0, 0, 0, 0, 0, kNaN});
         }},
        {"NaN reset speed", [](Vekta& a) { a.reset({.speed = kNaN}); }},
        {"NaN payload",
         [](Vekta& a) {
             a.set_tcp_load(kNaN, {0, 0, 0});
         }},
        {"short centre of gravity",
         [](Vekta& a) {
             // The centre of gravity needs three coordinates, even though the mass of 1 is
             // acceptable.
             a.set_tcp_load(1, {0, 0});
         }},
    };
    Vekta& arm = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.call(arm), std::invalid_argument);
    }
    // The first check looks at what reached the controller, the second at its command counter, so
    // nothing was queued either.
    EXPECT_EQ(motion_requests(), 0u);
    EXPECT_EQ(sim_->model().cmd_num(), 0);
}

// Callers may match on these texts, so they are pinned exactly. EXPECT_THROW cannot see the
// message, hence the try blocks, and FAIL() ends the test when nothing is thrown.
TEST_F(MotionTest, ServoIdAngleErrorText) {
    Vekta& arm = open();
    try {
        arm.set_servo_angle({.servo_id = 3, .angle = {1.0, 2.0}});
        FAIL() << "no argument error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "param servo_id or angle error");
    }
    try {
        arm.move_arc_lines({});
        FAIL() << "no argument error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "parameter paths error");
    }
}

TEST_F(MotionTest, JointTheArmDoesNotHave) {
    Vekta& arm = open();  // six joints
    // Joint 7 is a valid servo_id in general, so this is reported by a return code and not by an
    // exception; it is still caught before anything is sent.
    EXPECT_EQ(arm.set_servo_angle({.servo_id = 7, .angle = 10.0}), APIState::SERVO_NOT_EXIST);
    EXPECT_EQ(motion_requests(), 0u);
    // servo_id 8 with a list moves every joint.
    EXPECT_EQ(arm.set_servo_angle({.servo_id = 8, .angle = {1, 2, -3, 4, 5, 6}}), 0);
    EXPECT_EQ(sent(R::MOVE_JOINT).size(), 1u);
}

struct RangeCase {
    const char* name;
    // Counts from zero, so J2 is 1. It also picks the entry of the maxima table below.
    std::size_t joint;
    double beyond_max;  ///< radians past the table maximum of that joint
    bool accepted;      ///< passes the local check (the controller may still refuse)
};

TEST_F(MotionTest, LocalJointRangeCheckAllowsATenthOfADegree) {
    // The simulated arm is type 6 with six joints: J2 reaches 2.094395 rad,
    // J3 0.191986 rad.
    const double tenth = kPi / 1800;
    // A tenth of a degree is about 0.001745 rad, so J2 is accepted up to about 2.096140. The case
    // at 0.11 degrees asks for 2.094395 + 0.001920 = 2.096315 and is refused.
    const RangeCase cases[] = {
        {"J2 exactly at its limit", 1, 0, true},
        {"J2 0.099 degrees beyond", 1, 0.99 * tenth, true},
        {"J2 0.11 degrees beyond", 1, 1.1 * tenth, false},
        {"J3 0.11 degrees beyond", 2, 1.1 * tenth, false},
    };
    // No case uses J1, so its entry is only a placeholder that keeps the indices in line.
    const double maxima[] = {0, 2.094395, 0.191986};
    Vekta& arm = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case expects exact counts, so requests of the case before must not be included.
        sim_->requests().clear();
        // Only the joint under test gets a value; the others stay unset, so they cannot cause a
        // refusal.
        std::vector<std::optional<double>> angles(6);
        angles[c.joint] = maxima[c.joint] + c.beyond_max;
        // The dry run keeps the arm still between cases, while the command is still sent if the
        // local check passes.
        const int queued = arm.set_servo_angle({.angle = angles, .is_radian = true, .only_check_type = 1});
        // Only OUT_OF_RANGE comes from the local check. The controller may refuse an accepted
        // angle with another code, so the test compares against that one code and then counts the
        // requests.
        EXPECT_EQ(queued == APIState::OUT_OF_RANGE, !c.accepted) << queued;
        EXPECT_EQ(sent(R::MOVE_JOINT).size(), c.accepted ? 1u : 0u);
        std::vector<double> stream(6, 0.0);
        stream[c.joint] = maxima[c.joint] + c.beyond_max;
        // The streaming call has to apply the same tolerance, so it gets the same angle with the
        // other joints at zero.
        const int streamed = arm.set_servo_angle_j(stream, {.is_radian = true});
        EXPECT_EQ(streamed == APIState::OUT_OF_RANGE, !c.accepted) << streamed;
        EXPECT_EQ(sent(R::MOVE_SERVOJ).size(), c.accepted ? 1u : 0u);
    }
}

TEST_F(MotionTest, LocalChecksNeedTheReportStream) {
    // J3 reaches only 0.191986 rad, about 11 degrees, so 60 degrees would be refused locally if
    // the check were active. Without reports the session passes it on, and the refusal comes from
    // the controller instead.
    Vekta& arm = open({.enable_report = false});
    EXPECT_EQ(arm.set_servo_angle({.servo_id = 3, .angle = 60.0, .only_check_type = 1}), APIState::HAS_ERROR)
        << "sent to the controller, which finds it beyond the joint's range";
    EXPECT_EQ(sent(R::MOVE_JOINT).size(), 1u);
}

TEST_F(MotionTest, LocalOrientationCheck) {
    struct Case {
        const char* name;
        sim::Identity identity;
        std::optional<double> roll, yaw;
        float yaw_offset;  ///< TCP offset of yaw, shifting its range
        int expected;
    };
    // 0.11 degrees past π, just outside the tolerance of a tenth of a degree: about 3.14351 rad.
    const double over = kPi + 1.1 * kPi / 1800;
    const Case cases[] = {
        {"6 joints: roll beyond π", {}, over, std::nullopt, 0, APIState::OUT_OF_RANGE},
        {"6 joints: yaw beyond -π", {}, std::nullopt, -over, 0, APIState::OUT_OF_RANGE},
        {"6 joints: yaw within the range shifted by the TCP offset", {}, std::nullopt, over, 0.5f, 0},
        {"5 joints: roll and pitch are never checked", {.axis = 5, .arm_type = 5}, 2.0, std::nullopt, 0, 0},
        {"5 joints: yaw is", {.axis = 5, .arm_type = 5}, std::nullopt, over, 0, APIState::OUT_OF_RANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The joint count belongs to the simulator's identity, so each case starts a new one; its
        // request log then holds only this case's commands.
        start_sim(c.identity);
        sim_->reports()->update_content([&](sim::ReportContent& content) { content.tcp_offset[5] = c.yaw_offset; });
        Vekta& arm = open({.check_tcp_limit = true});
        // The offset reaches the session by report. Moving before it arrives would check yaw
        // against the unshifted range and refuse the third case, where 0.5 makes the same angle
        // acceptable.
        ASSERT_TRUE(eventually([&] { return arm.robot_state().position_offset[5] == c.yaw_offset; }));
        EXPECT_EQ(arm.set_position({.roll = c.roll, .yaw = c.yaw, .is_radian = true, .only_check_type = 1}) ==
                      APIState::OUT_OF_RANGE,
                  c.expected == APIState::OUT_OF_RANGE);
        EXPECT_EQ(sent(R::MOVE_LINE).size(), c.expected == 0 ? 1u : 0u);
    }
}

TEST_F(MotionTest, DryRunReportsThePlanWithoutMoving) {
    Vekta& arm = open();
    // Kept for comparison: neither the accepted nor the refused dry run may change the position
    // that later moves start from.
    const Pose before = arm.last_used_position();
    arm.set_only_check_type(1);
    EXPECT_EQ(arm.set_position({.x = 260}), 0);
    EXPECT_EQ(arm.only_check_result(), 0);
    EXPECT_EQ(last_payload(R::MOVE_LINE).back(), 1) << "the type rides in the last byte";
    EXPECT_EQ(arm.set_position({.x = 2000}), APIState::HAS_ERROR) << "out of reach";
    // The result of the plan is kept separately from the return code: 0 after a feasible plan, 1
    // after the target out of reach.
    EXPECT_EQ(arm.only_check_result(), 1);
    EXPECT_EQ(arm.last_used_position(), before);
    EXPECT_EQ(sim_->model().cmd_num(), 0);
    EXPECT_EQ(motion().joints(), sim::Joints{});

    // The call's own type wins over the session's; 0 moves for real.
    EXPECT_EQ(arm.set_position({.x = 260, .only_check_type = 0}), 0);
    EXPECT_EQ(arm.only_check_result(), 0);
    EXPECT_NEAR(arm.last_used_position()[0], 260, 1e-9);

    // Types outside 0-3 switch dry runs off.
    arm.set_only_check_type(7);
    EXPECT_EQ(arm.set_servo_angle({.servo_id = 1, .angle = 5.0}), 0);
    // 40 bytes is the plain command, without the extra byte that carries the dry-run type.
    EXPECT_EQ(last_payload(R::MOVE_JOINT).size(), 40u);
}

TEST_F(MotionTest, CheckAsksTheControllerForItsLimitsFirst) {
    // J2 ends at 120 degrees, so with the local check on, 130 would come back as OUT_OF_RANGE and
    // the controller would not be asked.
    Vekta& arm = open({.check_joint_limit = false});
    EXPECT_EQ(arm.set_position({.x = 2000, .check = true}), APIState::TCP_LIMIT);
    EXPECT_EQ(sent(R::IS_TCP_LIMIT).size(), 1u);
    EXPECT_EQ(arm.set_servo_angle({.servo_id = 2, .angle = 130.0, .check = true}), APIState::JOINT_LIMIT);
    // The question is sent in radians as 32-bit floats with J2 at index 1, so the expected value
    // is narrowed to float for an exact comparison.
    EXPECT_EQ(floats_of(last_payload(R::IS_JOINT_LIMIT), 2)[1], static_cast<float>(130 * kDeg));
    // The limit questions do not count as motion, so zero here shows that both moves were dropped
    // after the controller's answer.
    EXPECT_EQ(motion_requests(), 0u);
    EXPECT_EQ(arm.set_position({.x = 250, .check = true}), 0);
    EXPECT_EQ(sent(R::MOVE_LINE).size(), 1u);
}

TEST_F(MotionTest, AutoEnableReadiesTheArmOnOlderFirmware) {
    // Before 1.5.20 the session's ready flag guards motion. Normal reports
    // carry no simulation flag, so enabling the motors reaches the controller.
    start_sim({.firmware = {1, 5, 0}});
    // Joint number 8 addresses all motors. They are switched off before the session connects, so
    // that it never sees the arm ready.
    sim_->model().set_motion_enable(8, false);
    arm_ = std::make_unique<ProbeArm>("127.0.0.1", false, session_options(*sim_, {.report_type = "normal"}));
    ProbeArm& arm = *arm_;
    // The refusal below depends on the session having seen the disabled motors; without this wait
    // the move could be judged on an older state.
    ASSERT_TRUE(eventually([&] { return arm.synchronised() && arm.robot_state().motor_enable_states[0] == 0; }));
    sim_->requests().clear();
    EXPECT_EQ(arm.set_position({.x = 250}), APIState::NOT_READY);
    EXPECT_EQ(motion_requests(), 0u);
    // The same move now succeeds because the session first enables all motors with {8, 1} and sets
    // mode 0. The count of one MOVE_LINE shows that the earlier refused call sent nothing.
    EXPECT_EQ(arm.set_position({.x = 250, .auto_enable = true}), 0);
    EXPECT_EQ(last_payload(R::MOTION_EN), (Bytes{8, 1}));
    EXPECT_EQ(last_payload(R::SET_MODE), Bytes{0});
    EXPECT_EQ(sent(R::MOVE_LINE).size(), 1u);
}
