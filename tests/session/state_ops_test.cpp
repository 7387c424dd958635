// The session's state operations against the simulator: state, mode and
// motor enable, pose and joint queries, payload, simulation robot, and the
// state properties.

#include "motion_fixture.hpp"

#include <limits>

using namespace vekta;
using namespace vekta::test;

namespace {

/// A query answer of fixed singles for `reg`.
void answer_with(sim::Simulator& s, int reg, std::vector<double> values,
                 sim::PayloadSize size = sim::PayloadSize::any()) {
    // The handler holds its own copy of the values, because it runs when a request arrives, after
    // this function has returned. With the default size it takes a request payload of whatever
    // length, so one fixed answer serves calls that ask for different amounts.
    s.handlers().add({std::uint8_t(reg), "fixed", size, [values](sim::CommandContext&) {
                          return sim::Reply::ok(fp32s_to_bytes(std::span<const double>(values)));
                      }});
}

}  // namespace

TEST_F(MotionTest, PoseQueriesInTheCallersUnit) {
    Vekta& arm = open();
    const auto [code, deg] = arm.get_position();
    ASSERT_EQ(code, 0);
    // The stored roll is π to 6 places (3.141593), in degrees rounded to 6 places.
    EXPECT_EQ(deg, (Pose{201.5, 0, 140.5, 180.00002, 0, 0}));
    // The argument overrides the session's unit for this one call. Rounding explains both numbers:
    // π becomes 3.141593 in radians, and that times 180/π is 180.0000198, which rounds to
    // 180.00002.
    const auto [code_rad, rad] = arm.get_position(true);
    EXPECT_EQ(code_rad, 0);
    EXPECT_EQ(rad, (Pose{201.5, 0, 140.5, 3.141593, 0, 0})) << "rounded to 6 places";
    const auto [code_aa, aa] = arm.get_position_aa();
    EXPECT_EQ(code_aa, 0);
    EXPECT_EQ(aa, (Pose{201.5, 0, 140.5, 180.00002, 0, 0}));

    // A session working in radians answers in radians unless asked otherwise.
    start_sim();
    Vekta& rad_arm = open({}, true);
    EXPECT_EQ(rad_arm.get_position().second[3], 3.141593);
    EXPECT_EQ(rad_arm.get_position(false).second[3], 180.00002);
    // The tolerance covers both π and its rounded form, which differ by about 3.5e-7, so this
    // check does not depend on position() rounding.
    EXPECT_NEAR(rad_arm.position()[3], kPi, 1e-6);
}

TEST_F(MotionTest, NonFiniteReplyValuesKeepTheLastKnownOnes) {
    // Reports are off so that no report can overwrite the stored pose; the y checked below can
    // then only come from the first answer.
    Vekta& arm = open({.enable_report = false});
    answer_with(*sim_, R::GET_TCP_POSE, {250, 10, 150, kPi, 0, 0});
    ASSERT_EQ(arm.get_position().first, 0);
    // Only y is NaN while x moves from 250 to 260, which shows that the merge works element by
    // element: one bad value neither discards the reply nor holds back its good values.
    answer_with(*sim_, R::GET_TCP_POSE, {260, std::numeric_limits<double>::quiet_NaN(), 150, kPi, 0, 0});
    const auto [code, pose] = arm.get_position();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pose[0], 260);
    EXPECT_EQ(pose[1], 10) << "NaN: the previous y";

    // A failed query returns the stored pose with its code.
    sim_->faults().set_forced_state_bits(0x08);
    // The pose expected here is the merged one, with x 260 and y 10, so the finite values of the
    // second answer were stored as well as returned.
    const auto [failed, kept] = arm.get_position();
    EXPECT_EQ(failed, APIState::RET_IS_INVALID);
    EXPECT_EQ(kept, pose);
}

TEST_F(MotionTest, ServoAngleQueries) {
    Vekta& arm = open();
    // Waiting for the move matters, since the queries below expect the final angles. Only six
    // joints are given, so the seventh stays at 0.
    ASSERT_EQ(arm.set_servo_angle({.angle = {10, 20, -30, 40, 50, 60}, .speed = 180, .wait = true}), 0);
    struct Case {
        std::optional<int> servo_id;
        std::optional<double> one;  ///< the single answer, else all seven
    };
    // No id, 8 and 9 each give the whole array, while 3, 6 and 7 give one joint. The 0.0 for joint
    // 7 still counts as a single answer, because the test below asks whether the optional holds a
    // value, not whether that value is zero.
    const Case cases[] = {{std::nullopt, {}}, {8, {}}, {9, {}}, {3, -30.0}, {6, 60.0}, {7, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.servo_id.value_or(-1));
        const auto [code, value] = arm.get_servo_angle(c.servo_id);
        EXPECT_EQ(code, 0);
        if (c.one) {
            ASSERT_TRUE(std::holds_alternative<double>(value));
            EXPECT_NEAR(std::get<double>(value), *c.one, 1e-4);
        } else {
            ASSERT_TRUE(std::holds_alternative<JointArray>(value));
            const auto all = std::get<JointArray>(value);
            EXPECT_NEAR(all[5], 60, 1e-4);
            EXPECT_EQ(all[6], 0);
        }
    }
    EXPECT_THROW(arm.get_servo_angle(0), std::invalid_argument);
    const auto [code, rad] = arm.get_servo_angle(2, true);
    EXPECT_EQ(code, 0);
    EXPECT_NEAR(std::get<double>(rad), 20 * kDeg, 1e-6);
}

TEST_F(MotionTest, MeasuredJointPositionsNeedFirmware1_9_110) {
    // The two versions sit on either side of the boundary: up to 1.9.109 the request goes out with
    // no payload, and from 1.9.110 it carries a single byte 1. Both calls succeed, so only the
    // request tells them apart.
    const std::pair<sim::FirmwareVersion, Bytes> cases[] = {{{1, 9, 109}, Bytes{}}, {{1, 9, 110}, Bytes{1}}};
    for (const auto& [firmware, payload] : cases) {
        // A new simulator for each firmware also means a new request log, which the count of
        // exactly one request below relies on.
        start_sim({.firmware = firmware});
        Vekta& arm = open();
        EXPECT_EQ(arm.get_servo_angle(std::nullopt, std::nullopt, true).first, 0);
        ASSERT_EQ(sent(R::GET_JOINT_POS).size(), 1u);
        EXPECT_EQ(sent(R::GET_JOINT_POS)[0].payload, payload);
    }
}

TEST_F(MotionTest, JointStatesAsFarAsAsked) {
    Vekta& arm = open();
    std::vector<double> reply;
    // Value j of a group is group * 0.1 + j * 0.01, so each of the 21 values shows where it came
    // from: 0.11 is the second joint of the first group, 0.2 the first joint of the second. All
    // three groups are sent whatever num asks for, so the session has to cut the answer down
    // itself.
    for (int group = 1; group <= 3; ++group)
        for (int j = 0; j < 7; ++j) reply.push_back(group * 0.1 + j * 0.01);
    answer_with(*sim_, R::GET_JOINT_POS, reply);
    for (int num = 1; num <= 3; ++num) {
        SCOPED_TRACE(num);
        const auto [code, groups] = arm.get_joint_states(std::nullopt, num);
        EXPECT_EQ(code, 0);
        ASSERT_EQ(groups.size(), std::size_t(num));
        // The cast repeats the rounding to a single on the wire; the conversion to degrees comes
        // after it, giving about 6.3 for 0.11 rad.
        EXPECT_NEAR(groups[0][1], static_cast<float>(0.11) / kDeg, 1e-4) << "positions in degrees";
        if (num >= 2) {
            EXPECT_NEAR(groups[1][0], static_cast<float>(0.2) / kDeg, 1e-4) << "velocities in degrees";
        }
        if (num == 3) {
            EXPECT_FLOAT_EQ(groups[2][0], 0.3) << "efforts never converted";
        }
        EXPECT_EQ(last_payload(R::GET_JOINT_POS), Bytes{std::uint8_t(num)});
    }
    EXPECT_FLOAT_EQ(arm.get_joint_states(true, 1).second[0][1], 0.11);
    EXPECT_THROW(arm.get_joint_states(std::nullopt, 0), std::invalid_argument);
    EXPECT_THROW(arm.get_joint_states(std::nullopt, 4), std::invalid_argument);
    EXPECT_EQ(arm.robot_state().angles, JointArray{}) << "nothing is stored";
}

TEST_F(MotionTest, PoseOffset) {
    Vekta& arm = open();
    const auto [code, offset] = arm.get_pose_offset({200, 0, 100, 180, 0, 0}, {210, 0, 100, 180, 0, 90});
    ASSERT_EQ(code, 0);
    ASSERT_EQ(offset.size(), 6u);
    EXPECT_NEAR(offset[0], 10, 1e-3) << "x of the first pose's frame";
    EXPECT_NEAR(offset[5], -90, 1e-3) << "a quarter turn, seen upside down";
    // Both poses travel in one request, the first at indexes 0 to 5 and the second at 6 to 11.
    // Index 3 is therefore the first roll and index 11 the second yaw, both already in radians.
    const auto sent_poses = floats_of(last_payload(R::CAL_POSE_OFFSET), 12);
    EXPECT_FLOAT_EQ(sent_poses[3], static_cast<float>(kPi));
    EXPECT_FLOAT_EQ(sent_poses[11], static_cast<float>(kPi / 2));

    // A refused request: the code and the raw values.
    const auto [failed, raw] = arm.get_pose_offset({0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 2, 0);
    EXPECT_EQ(failed, APIState::RET_IS_INVALID);
    EXPECT_THROW(arm.get_pose_offset({0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}), std::invalid_argument);
}

TEST_F(MotionTest, PayloadCentreInMetresOnEarlyFirmware) {
    // The unit changes between 0.2.0 and 0.2.1: a centre 50 mm along z is sent as 0.05 up to the
    // former and as 50 from the latter. The mass comes first and is the same in all rows.
    const std::pair<sim::FirmwareVersion, std::vector<double>> cases[] = {
        {{0, 1, 0}, as_sent({1.5, 0, 0, 0.05})},
        {{0, 2, 0}, as_sent({1.5, 0, 0, 0.05})},
        {{0, 2, 1}, as_sent({1.5, 0, 0, 50})},
        {{2, 4, 0}, as_sent({1.5, 0, 0, 50})},
    };
    for (const auto& [firmware, wire] : cases) {
        SCOPED_TRACE(firmware.minor * 10 + firmware.revision);
        start_sim({.firmware = firmware});
        Vekta& arm = open();
        EXPECT_EQ(arm.set_tcp_load(1.5, {0, 0, 50}), 0);
        EXPECT_EQ(floats_of(last_payload(R::SET_LOAD_PARAM), 4), wire);
        // Reports carry it back in the unit of that firmware; the session shows millimetres.
        EXPECT_TRUE(eventually([&] { return std::fabs(arm.tcp_load().center[2] - 50) < 1e-3; }));
        EXPECT_EQ(arm.tcp_load().mass, 1.5);
    }
}

TEST_F(MotionTest, SimulationRobotSkipsMotorEnable) {
    Vekta& arm = open();
    // The flag has to arrive before the next call, because motion_enable returns 0 without sending
    // a request only once the session knows it faces a simulation robot.
    ASSERT_TRUE(eventually([&] { return arm.is_simulation_robot(); })) << "the simulator says so by default";
    EXPECT_EQ(arm.motion_enable(false), 0);
    EXPECT_EQ(sent(R::MOTION_EN).size(), 0u);
    EXPECT_EQ(arm.set_simulation_robot(false), 0);
    EXPECT_EQ(last_payload(R::SET_SIMULATION_ROBOT), Bytes{0});
    // The change is likewise seen only after a report has brought it back, so the enable request
    // below must wait for it.
    ASSERT_TRUE(eventually([&] { return !arm.is_simulation_robot(); }));
    EXPECT_EQ(arm.motion_enable(true, 3), 0);
    EXPECT_EQ(last_payload(R::MOTION_EN), (Bytes{3, 1}));
    EXPECT_THROW(arm.motion_enable(true, 9), std::invalid_argument);
    EXPECT_THROW(arm.motion_enable(true, 0), std::invalid_argument);
    // The one request is the valid call for joint 3; joints 9 and 0 were refused before anything
    // was sent.
    EXPECT_EQ(sent(R::MOTION_EN).size(), 1u);
}

TEST_F(MotionTest, MotorEnableAddressesAllJointsAsEight) {
    // Without reports the session does not learn that this is a simulation robot, so the enable
    // requests really go out.
    Vekta& arm = open({.enable_report = false});
    EXPECT_EQ(arm.motion_enable(false), 0);
    EXPECT_EQ(last_payload(R::MOTION_EN), (Bytes{8, 0}));
    EXPECT_FALSE(sim_->model().ready());
    EXPECT_EQ(arm.motion_enable(), 0);
    EXPECT_EQ(last_payload(R::MOTION_EN), (Bytes{8, 1}));
    EXPECT_TRUE(sim_->model().ready());
}

TEST_F(MotionTest, DetectionParameterOfSetModeByFirmware) {
    const std::pair<sim::FirmwareVersion, Bytes> cases[] = {{{1, 10, 0}, Bytes{2, 0}}, {{1, 9, 0}, Bytes{2}}};
    for (const auto& [firmware, payload] : cases) {
        start_sim({.firmware = firmware});
        Vekta& arm = open();
        // The detection parameter -5 goes out as 0 on 1.10.0, while 1.9.0 gets the mode byte
        // alone.
        EXPECT_EQ(arm.set_mode(2, -5), 0);
        EXPECT_EQ(last_payload(R::SET_MODE), payload);
    }
}

TEST_F(MotionTest, SetStateReevaluatesReadiness) {
    Vekta& arm = open({.enable_report = false});
    // Capture starts after the session is open, so that only what the three set_state calls print
    // is compared. The second set_state(4) changes nothing and adds no line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(arm.set_state(0), 0);
    EXPECT_EQ(arm.set_state(4), 0);
    EXPECT_EQ(arm.set_state(4), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[set_state], Vekta is ready to move\n[set_state], Vekta is not ready to move\n")
        << "each change printed once";
    EXPECT_FALSE(arm.ready());
    EXPECT_EQ(arm.state(), 4);
    EXPECT_TRUE(arm.is_stop());
}

// A reply's error bit marks the channel; the reports that follow, which show
// no error, clear the mark again without any further command.
TEST_F(MotionTest, ReportsClearTheErrorMarkAReplyLeft) {
    Vekta& arm = open();
    // Reports held back (a frame in flight has a second to be handled), so
    // only the reply can have set the mark.
    sim_->reports()->update_faults([](sim::ReportFaultSettings& f) { f.stalled = true; });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    sim_->faults().set_forced_state_bits(0x40);
    (void)arm.get_state();
    // The forced bits are removed before reports resume, so that no later reply can set the mark
    // again while the test waits for it to clear.
    sim_->faults().set_forced_state_bits(0);
    EXPECT_TRUE(arm.has_err_warn()) << "the reply's error bit";
    EXPECT_EQ(arm.error_code(), 0);
    sim_->reports()->update_faults([](sim::ReportFaultSettings& f) { f.stalled = false; });
    EXPECT_TRUE(eventually([&] { return !arm.has_err_warn(); }));
}

TEST_F(MotionTest, PropertiesQueryWhenReportsAreOff) {
    Vekta& arm = open({.enable_report = false});
    // These values are put straight into the simulator, so the session can only learn them by
    // asking when a property is read.
    sim_->model().set_state(sim::ControllerState::SUSPENDED);
    sim_->model().set_error_code(33);
    sim_->model().set_cmd_num(4);
    EXPECT_EQ(arm.state(), 3);
    EXPECT_EQ(arm.error_code(), 33);
    EXPECT_TRUE(arm.has_error());
    EXPECT_TRUE(arm.has_err_warn());
    EXPECT_FALSE(arm.has_warn());
    EXPECT_FALSE(arm.is_stop());
    EXPECT_EQ(arm.cmd_num(), 4);
    // The error and the suspended state are undone first, so that the move below is accepted.
    sim_->model().set_error_code(0);
    sim_->model().set_state(sim::ControllerState::SLEEPING);
    ASSERT_TRUE(motion().submit({.kind = sim::MoveKind::Joint, .joints = {0.5}, .speed = 4}).queued);
    // The queue must be empty before the comparison, since the session's reading and the
    // simulator's own are taken at different moments. The 0.5 rad of the first joint should read
    // as about 28.65 degrees.
    ASSERT_TRUE(eventually([&] { return motion().queued() == 0; }));
    EXPECT_NEAR(arm.angles()[0], motion().joints()[0] / kDeg, 1e-3);
    EXPECT_NEAR(arm.position()[0], motion().pose()[0], 1e-3);
}

TEST_F(MotionTest, PropertiesFollowTheRichReports) {
    Vekta& arm = open();
    sim_->reports()->update_content([](sim::ReportContent& c) {
        // Joint limits are in radians, in the order jerk, lowest and highest acceleration, lowest
        // and highest speed; the TCP limits follow the same order in millimetres.
        c.joint_limits = {30, 0.5f, 10, 0.01f, 2};
        c.tcp_limits = {800, 2, 40000, 0.5f, 900};
        c.world_offset = {1, 2, 3, 0, 0, static_cast<float>(kPi / 2)};
        c.cgpio_reset_enable = 1;
    });
    // Once 900 shows up, a report with the new content has been handled, so the limits below are
    // read without another wait.
    ASSERT_TRUE(eventually([&] { return arm.tcp_speed_limit()[1] == 900; }));
    EXPECT_NEAR(arm.joint_speed_limit()[1], 2 / kDeg, 1e-3) << "degrees, the session's unit";
    EXPECT_NEAR(arm.joint_acc_limit()[0], 0.5 / kDeg, 1e-3);
    EXPECT_NEAR(arm.joint_jerk(), 30 / kDeg, 1e-3);
    EXPECT_EQ(arm.tcp_acc_limit(), (std::array<double, 2>{2, 40000}));
    EXPECT_EQ(arm.tcp_jerk(), 800);
    EXPECT_TRUE(eventually([&] { return std::fabs(arm.world_offset()[5] - 90) < 1e-3; }));
    EXPECT_EQ(arm.gpio_reset_config(), (std::array<int, 2>{1, 0}));
    EXPECT_NEAR(arm.last_used_joint_speed(), 20, 1e-9) << "degrees/s, back from radians";
    EXPECT_EQ(arm.last_used_tcp_speed(), 100);

    // Moves in degrees clamp against the reported limits.
    sim_->requests().clear();
    ASSERT_EQ(arm.set_servo_angle({.servo_id = 1, .angle = 5.0, .speed = 500}), 0);
    // 500 degrees/s is about 8.73 rad/s, above the reported limit of 2, so 2 is sent. Indexes 0 to
    // 6 hold the joints, which puts the speed at 7.
    EXPECT_FLOAT_EQ(floats_of(last_payload(R::MOVE_JOINT), 8)[7], 2);

    // Live values of a moving arm.
    ASSERT_EQ(arm.set_position({.x = 300, .speed = 200}), 0);
    // The move is started without waiting, because the live speed is only above zero while the arm
    // is under way; half of the requested 200 is enough to show it.
    EXPECT_TRUE(eventually([&] { return arm.realtime_tcp_speed() > 100; }));
    EXPECT_EQ(arm.wait_move(), 0);
}
