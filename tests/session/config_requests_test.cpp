// Configuration operations against the simulator: what travels on the wire
// for each operation group, unit conversion, and the results they return.

#include "config_fixture.hpp"

#include "config/robot_limits.hpp"
#include "vekta/config/vconf.hpp"

using namespace vekta;
using namespace vekta::test;
namespace R = VCONF::VobusReg;
namespace CT = VCONF::CollisionToolType;

namespace {

// One operation and the single request it must produce: the register and the exact payload bytes.
struct RequestCase {
    const char* what;
    std::function<int(VektaAPI&)> call;  // the operation's code
    std::uint8_t reg;
    Bytes payload;
};

// Runs each row against the same open session. The payload reader comes in as a function because
// ConfigTest::payloads is protected and a free function cannot call it.
void run_request_cases(ConfigTest& t, VektaAPI& arm, sim::Simulator& sim, const std::vector<RequestCase>& cases,
                       const std::function<std::vector<Bytes>(std::uint8_t)>& payloads) {
    (void)t;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing for each row lets the comparison below demand exactly one request, so a missing
        // or repeated one fails as well as a wrong payload.
        sim.requests().clear();
        EXPECT_EQ(c.call(arm), 0);
        EXPECT_EQ(payloads(c.reg), std::vector<Bytes>{c.payload});
    }
}

}  // namespace

// Lengths go out as given and angles in radians, whatever unit the caller used. The expected bytes
// come from the fixture's own encoders, not from the client's, so an encoding error in the client
// cannot cancel itself out.
TEST_F(ConfigTest, SettingsTravelInControllerUnits) {
    auto arm = open({.enable_report = false});
    const double r30 = deg(30), r45 = deg(45), r10 = deg(10);
    const std::vector<RequestCase> cases = {
        {"boundary pairs larger first",
         [](VektaAPI& a) {
             // Each pair is ordered on its own with the larger value first: -500, 500 becomes 500,
             // -500, while 300, -300 is already in order and stays.
             return a.set_reduced_tcp_boundary({-500, 500, 300, -300, 0, 800});
         },
         R::SET_LIMIT_XYZ, le_i32s({500, -500, 300, -300, 800, 0})},
        {"boundary truncates toward zero",
         [](VektaAPI& a) {
             // Truncation gives -100 for -100.7, where rounding down would give -101. The seventh
             // value, 99, is dropped, and 1, 2 is still swapped to 2, 1.
             return a.set_reduced_tcp_boundary({100.7, -100.7, 1, 2, 3, 4, 99});
         },
         R::SET_LIMIT_XYZ, le_i32s({100, -100, 2, 1, 4, 3})},
        {"world offset orientation to radians",
         [](VektaAPI& a) {
             return a.set_world_offset({1, 2, 3, 30, 45, 10});
         },
         R::SET_WORLD_OFFSET, le_f32s({1, 2, 3, r30, r45, r10})},
        {"tcp offset in radians stays",
         [](VektaAPI& a) {
             // The flag says the angles are already radians, so 0.1, 0.2 and 0.3 must not be
             // converted a second time.
             return a.set_tcp_offset({0, 0, 50, 0.1, 0.2, 0.3}, true);
         },
         R::SET_TCP_OFFSET, le_f32s({0, 0, 50, 0.1, 0.2, 0.3})},
        {"tcp jerk unconverted", [](VektaAPI& a) { return a.set_tcp_jerk(5000); }, R::SET_TCP_JERK, le_f32s({5000})},
        {"tcp maxacc unconverted", [](VektaAPI& a) { return a.set_tcp_maxacc(20000); }, R::SET_TCP_MAXACC,
         le_f32s({20000})},
        {"joint jerk to radians", [](VektaAPI& a) { return a.set_joint_jerk(30); }, R::SET_JOINT_JERK, le_f32s({r30})},
        {"joint maxacc radians given", [](VektaAPI& a) { return a.set_joint_maxacc(2.5, true); }, R::SET_JOINT_MAXACC,
         le_f32s({2.5})},
        {"collision sensitivity", [](VektaAPI& a) { return a.set_collision_sensitivity(0); }, R::SET_COLLIS_SENS, {0}},
        {"teach sensitivity", [](VektaAPI& a) { return a.set_teach_sensitivity(5); }, R::SET_TEACH_SENS, {5}},
        {"gravity first three",
         [](VektaAPI& a) {
             return a.set_gravity_direction({0, 1, 0, 7});
         },
         R::SET_GRAVITY_DIR, le_f32s({0, 1, 0})},
        {"reduced tcp speed", [](VektaAPI& a) { return a.set_reduced_max_tcp_speed(300); }, R::SET_REDUCED_TRSV,
         le_f32s({300})},
        {"reduced joint speed to rad/s", [](VektaAPI& a) { return a.set_reduced_max_joint_speed(45); },
         R::SET_REDUCED_P2PV, le_f32s({r45})},
        {"reduced mode on", [](VektaAPI& a) { return a.set_reduced_mode(true); }, R::SET_REDUCED_MODE, {1}},
        {"safe level default", [](VektaAPI& a) { return a.set_safe_level(); }, R::SET_SAFE_LEVEL, {4}},
        {"timer, five integers in order", [](VektaAPI& a) { return a.set_timer(5, 2, 17, -1, 3); }, R::SET_TIMER,
         le_i32s({5, 2, 17, -1, 3})},
        {"cancel timer", [](VektaAPI& a) { return a.cancel_timer(2); }, R::CANCEL_TIMER, le_i32s({2})},
        {"counter increase ignores val", [](VektaAPI& a) { return a.set_counter_increase(5); }, R::CNTER_PLUS, {}},
        {"report currents", [](VektaAPI& a) { return a.set_report_tau_or_i(1); }, R::REPORT_TAU_OR_I, {1}},
        {"self collision off",
         [](VektaAPI& a) { return a.set_self_collision_detection(false); },
         R::SET_SELF_COLLIS_CHECK,
         {0}},
        {"known tool ignores parameters",
         [](VektaAPI& a) {
             // For this tool type the three parameters are accepted but not sent; the payload is
             // the type byte alone.
             return a.set_collision_tool_model(CT::ROBOTIQ_2F85, {1, 2, 3});
         },
         R::SET_COLLIS_TOOL,
         {CT::ROBOTIQ_2F85}},
        {"box: named y over the positional one",
         [](VektaAPI& a) {
             // The named value replaces only its own position, so 10, 20, 30 becomes 10, 5, 30.
             // The type byte comes after the floats.
             return a.set_collision_tool_model(CT::BOX, {10, 20, 30}, {.y = 5});
         },
         R::SET_COLLIS_TOOL, joined({le_f32s({10, 5, 30}), Bytes{CT::BOX}})},
        {"cylinder by name only",
         [](VektaAPI& a) { return a.set_collision_tool_model(CT::CYLINDER, {}, {.radius = 40, .height = 90}); },
         R::SET_COLLIS_TOOL, joined({le_f32s({40, 90}), Bytes{CT::CYLINDER}})},
        {"primitive type takes every positional value",
         [](VektaAPI& a) {
             // Unlike the box, this type has no fixed parameter count here: all four floats go
             // out, followed by the type byte.
             return a.set_collision_tool_model(25, {1, 2, 3, 4});
         },
         R::SET_COLLIS_TOOL, joined({le_f32s({1, 2, 3, 4}), Bytes{25}})},
        {"joints torque first seven",
         [](VektaAPI& a) {
             // The request has room for seven torques, so the eighth value is dropped without an
             // error.
             return a.set_joints_torque({1, 2, 3, 4, 5, 6, 7, 8});
         },
         R::SET_SERVOT, le_f32s({1, 2, 3, 4, 5, 6, 7})},
        {"detach releases one brake", [](VektaAPI& a) { return a.set_servo_detach(3); }, R::SET_BRAKE, {3, 1}},
    };
    // The lambda is written inside the test body, which is where the protected payloads() can be
    // reached.
    run_request_cases(*this, *arm, *sim_, cases, [this](std::uint8_t reg) { return payloads(reg); });
}

TEST_F(ConfigTest, MountDirectionGivesTheGravityVector) {
    auto arm = open({.enable_report = false});
    struct Case {
        double tilt, rotation;
        std::array<float, 3> gravity;
    };
    // The rows fit x = sin(tilt)cos(rotation), y = -sin(tilt)sin(rotation), z = -cos(tilt). For
    // 90/90 that is 1·0, -1·1 and 0, giving 0, -1, 0.
    const Case cases[] = {{0, 0, {0, 0, -1}}, {90, 0, {1, 0, 0}}, {90, 90, {0, -1, 0}}, {180, 0, {0, 0, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tilt << "/" << c.rotation);
        sim_->requests().clear();
        EXPECT_EQ(arm->set_mount_direction(c.tilt, c.rotation), 0);
        const auto sent = payloads(R::SET_GRAVITY_DIR);
        ASSERT_EQ(sent.size(), 1u);
        // Each float takes four bytes, hence the offset. The comparison needs a tolerance because
        // the sine and cosine of a converted angle such as 90 degrees are not exactly 0.
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(bytes_to_fp32(sent[0].data() + 4 * i), c.gravity[i], 1e-6);
    }
}

TEST_F(ConfigTest, ReducedJointRangeIsOrderedClampedOrRefused) {
    start();
    auto arm = open({.enable_report = false});
    // The limits are in radians and indexed from 0, so table[1].second is the maximum of joint 2.
    const auto table = *VCONF::Robot::joint_limits(6, 6);
    // Joint 1 given backwards; joint 2 reaching past its table maximum.
    sim_->requests().clear();
    // Joint 1 is swapped to -200, 200, and joint 2 keeps -10 but has 150 cut to its table maximum.
    // The payload has 14 floats whatever the joint count, so six joints fill twelve and the last
    // two are 0.
    EXPECT_EQ(arm->set_reduced_joint_range({200, -200, -10, 150, -90, 0, -10, 10, -10, 10, -10, 10}), 0);
    EXPECT_EQ(payloads(R::SET_REDUCED_JRANGE),
              std::vector<Bytes>{le_f32s({deg(-200), deg(200), deg(-10), table[1].second, deg(-90), 0, deg(-10),
                                          deg(10), deg(-10), deg(10), deg(-10), deg(10), 0, 0})});
    // Joint 3 wholly above its table maximum: nothing is sent.
    sim_->requests().clear();
    // Cutting 20 to 30 down to a maximum below 20 would leave no range at all, so the whole call
    // is refused, including the five valid joints.
    EXPECT_EQ(arm->set_reduced_joint_range({-10, 10, -10, 10, 20, 30, -10, 10, -10, 10, -10, 10}),
              APIState::OUT_OF_RANGE);
    EXPECT_EQ(sim_->requests().total(), 0u);
}

TEST_F(ConfigTest, ReducedStatesDecodeInTheCallersUnit) {
    auto arm = open({.enable_report = false});
    sim_->model().config().edit([](sim::ArmSettings& s) {
        // The simulator holds angles in radians, as the controller does; the lengths and speeds
        // beside them need no conversion.
        s.reduced = {true, {500, -500, 300, -300, 800, 0}, 250, float(deg(90)), {}, true, false};
        s.reduced.joint_ranges[0] = float(deg(-100));
        s.reduced.joint_ranges[1] = float(deg(100));
    });
    const auto [code, r] = arm->get_reduced_states();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(r.on, 1);
    EXPECT_EQ(r.tcp_boundary, (std::array<int, 6>{500, -500, 300, -300, 800, 0}));
    EXPECT_EQ(r.tcp_speed, 250);
    // An exact comparison on purpose: 90 degrees stored as a float in radians converts back to
    // about 90.0000025, so the client has to round to return 90.0.
    EXPECT_EQ(r.joint_speed, 90.0);
    EXPECT_EQ((*r.joint_ranges)[0], -100.0);
    EXPECT_EQ((*r.joint_ranges)[1], 100.0);
    EXPECT_EQ(r.fense_on, 1);
    EXPECT_EQ(r.collision_rebound, 0);
    const auto [rad_code, rad] = arm->get_reduced_states(true);
    EXPECT_EQ(rad_code, 0);
    EXPECT_FLOAT_EQ(static_cast<float>(rad.joint_speed), float(deg(90)));
    EXPECT_EQ(arm->get_reduced_mode(), (std::pair<int, int>{0, 1}));
}

TEST_F(ConfigTest, OldFirmwareReducedStatesAreShort) {
    sim::Identity old;
    old.firmware = {1, 2, 10};
    start({}, old);
    auto arm = open({.enable_report = false});
    // The ranges and the fence are set to non-zero values, so the zeros expected below show that
    // this firmware's reply leaves them out, not that they happened to be zero.
    sim_->model().config().edit([](sim::ArmSettings& s) {
        s.reduced.joint_speed = float(deg(45));
        s.reduced.joint_ranges.fill(1.0f);
        s.reduced.fence_on = true;
    });
    const auto [code, r] = arm->get_reduced_states();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(r.joint_speed, 45.0);
    // The ranges are present but all zero, so a caller cannot tell from them alone that the
    // firmware did not report any.
    EXPECT_EQ(r.joint_ranges, (std::array<double, 14>{}));
    EXPECT_EQ(r.fense_on, 0);
    EXPECT_EQ(r.collision_rebound, 0);
}

TEST_F(ConfigTest, ReplyListsAndShapes) {
    auto arm = open({.enable_report = false});
    // These setters return a list holding one code instead of a plain integer. Both spellings
    // write the same register, as the payloads 1 and 0 below show.
    EXPECT_EQ(arm->set_fense_mode(true), std::vector<int>{0});
    EXPECT_EQ(arm->set_fence_mode(false), std::vector<int>{0});
    EXPECT_EQ(arm->set_collision_rebound(true), std::vector<int>{0});
    EXPECT_EQ(payloads(R::SET_FENSE_ON), (std::vector<Bytes>{{1}, {0}}));
    // Torques: stored, whole list for an id past the joints, one value otherwise.
    sim_->model().config().set_joint_torques({1.5f, -2.25f, 0, 0, 0, 0, 7});
    // Id 9 lies past the last joint and gives the whole list, while id 2 gives the second value
    // alone. std::get throws if the result holds the other alternative.
    const auto [code, all] = arm->arm().get_joints_torque(9);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::get<JointArray>(all), (JointArray{1.5, -2.25, 0, 0, 0, 0, 7}));
    EXPECT_EQ(std::get<double>(arm->arm().get_joints_torque(2).second), -2.25);
    // The query for a single joint has not disturbed the stored list.
    EXPECT_EQ(arm->joints_torque(), (JointArray{1.5, -2.25, 0, 0, 0, 0, 7}));
    EXPECT_EQ(arm->get_joints_torque().second, (JointArray{1.5, -2.25, 0, 0, 0, 0, 7}));  // facade: always all
    EXPECT_EQ(arm->get_safe_level(), (std::pair<int, int>{0, 4}));
    // The expected number is the float nearest to 3.14 widened to double, so the velocity comes
    // back without conversion or rounding.
    EXPECT_EQ(arm->get_max_joint_velocity(10, {0, 0}), (std::pair<int, double>{0, 3.140000104904175}));
    // Eight floats: the first argument, then seven angles, of which the caller gave two and the
    // rest are 0.
    EXPECT_EQ(payloads(R::GET_MAX_JOINT_VELOCITY), std::vector<Bytes>{le_f32s({10, 0, 0, 0, 0, 0, 0, 0})});
}

TEST_F(ConfigTest, KinematicsConvertOnlyAngles) {
    auto arm = open({.enable_report = false});
    const std::vector<double> joints_deg = {10, -20, -30, 5, 40, 0};
    const auto [fk_code, pose] = arm->get_forward_kinematics(joints_deg);
    ASSERT_EQ(fk_code, 0);
    ASSERT_EQ(pose.size(), 6u);
    EXPECT_EQ(payloads(R::GET_FK), std::vector<Bytes>{le_f32s({deg(10), deg(-20), deg(-30), deg(5), deg(40), 0, 0})});
    // The two flags are separate: the input is still in degrees, and only the returned pose is in
    // radians.
    const auto [fk_rad_code, pose_rad] = arm->get_forward_kinematics(joints_deg, false, true);
    ASSERT_EQ(fk_rad_code, 0);
    // Positions are in millimetres in both calls, so they must match exactly; only the last three
    // elements differ by the unit.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(pose_rad[i], pose[i]);
    for (std::size_t i = 3; i < 6; ++i) EXPECT_NEAR(pose[i], pose_rad[i] * 180 / std::numbers::pi, 1e-9);
    // Back through the inverse: the same joints, in degrees.
    const auto [ik_code, q] = arm->get_ik(pose);
    ASSERT_EQ(ik_code, 0);
    ASSERT_EQ(q.size(), 7u);
    // The tolerance allows for angles and pose having passed through 32-bit floats and two
    // solvers. The result has seven entries, but only the six given joints are compared.
    for (std::size_t i = 0; i < joints_deg.size(); ++i) EXPECT_NEAR(q[i], joints_deg[i], 0.05) << i;
}

TEST_F(ConfigTest, LimitQueriesFillAbsentElementsFromLastUsedValues) {
    auto arm = open({.enable_report = false});
    // Read before the query, so these are the values that the absent elements should be filled
    // from.
    const Pose last = arm->last_used_position();  // mm and degrees
    const auto [code, limit] = arm->is_tcp_limit({std::nullopt, 0, 300, std::nullopt, 0, 0});
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(limit.has_value());
    const auto sent = payloads(R::IS_TCP_LIMIT);
    ASSERT_EQ(sent.size(), 1u);
    // The absent x is sent as stored, in millimetres, while the absent fourth element is an angle
    // and is converted from degrees like a given one.
    EXPECT_EQ(sent[0], le_f32s({last[0], 0, 300, deg(last[3]), 0, 0}));
    const auto [jcode, jlimit] = arm->is_joint_limit({5, std::nullopt});
    EXPECT_EQ(jcode, 0);
    EXPECT_EQ(jlimit, false);
    // Only joint 1 was given a value; the other six entries go out as 0.
    EXPECT_EQ(payloads(R::IS_JOINT_LIMIT), std::vector<Bytes>{le_f32s({deg(5), 0, 0, 0, 0, 0, 0})});
    EXPECT_EQ(arm->is_joint_limit({400}).second, true);
}

TEST_F(ConfigTest, CalibrationsSolveFromTaughtPoints) {
    auto arm = open({.enable_report = false});
    // A tool 100 mm along the flange's z, taught from four orientations
    // around the same tip at (300, 0, 100).
    const std::vector<std::vector<double>> four = {
        {300, 0, 200, 180, 0, 0}, {300, 100, 100, 90, 0, 0}, {300, -100, 100, -90, 0, 0}, {400, 0, 100, 180, 90, 0}};
    // In the first pose a roll of 180 degrees points the tool's z axis downwards, so 100 mm from
    // (300, 0, 200) ends at (300, 0, 100), the shared tip. An offset of 0, 0, 100 has to satisfy
    // all four poses.
    const auto [code, offset] = arm->calibrate_tcp_coordinate_offset(four);
    ASSERT_EQ(code, 0);
    EXPECT_NEAR(offset[0], 0, 1e-3);
    EXPECT_NEAR(offset[1], 0, 1e-3);
    EXPECT_NEAR(offset[2], 100, 1e-3);
    // The two orientations differ by 30 degrees about z alone, so that is the whole offset.
    const auto [ocode, rpy] = arm->calibrate_tcp_orientation_offset({0, 0, 0}, {0, 0, 30});
    ASSERT_EQ(ocode, 0);
    EXPECT_NEAR(rpy[2], 30, 1e-3);
    const auto [ucode, user] =
        arm->calibrate_user_orientation_offset({{0, 0, 0, 0, 0, 0}, {0, 100, 0, 0, 0, 0}, {-100, 50, 0, 0, 0, 0}});
    ASSERT_EQ(ucode, 0);
    EXPECT_NEAR(user[0], 0, 1e-3);
    EXPECT_NEAR(user[1], 0, 1e-3);
    // The line from the first point to the second runs along the base's y, so the user x axis is
    // turned by 90 degrees about z. The third point lies on the negative x side, where the user y
    // axis then points, which keeps z upright.
    EXPECT_NEAR(user[2], 90, 1e-3);
    const auto sent = payloads(R::CALI_WRLD_ORIENT);
    ASSERT_EQ(sent.size(), 1u);
    // Three points of six floats each take 72 bytes, and two more bytes make 74.
    EXPECT_EQ(sent[0].size(), 18u * 4 + 2);
}

TEST_F(ConfigTest, NotConnectedRefusesWithoutSending) {
    // The simulator runs although the session never connects to it: its options are needed below,
    // and its log shows that nothing arrived.
    start();
    VektaAPI arm("127.0.0.1", false, true, session_options(*sim_));
    EXPECT_EQ(arm.set_reduced_mode(true), APIState::NOT_CONNECTED);
    // The refusal keeps the shape of the normal return value, here a list with one code.
    EXPECT_EQ(arm.set_fense_mode(true), std::vector<int>{APIState::NOT_CONNECTED});
    EXPECT_EQ(arm.get_tcp_rotation_radius().first, APIState::NOT_CONNECTED);
    EXPECT_EQ(arm.get_reduced_states().first, APIState::NOT_CONNECTED);
    EXPECT_EQ(arm.iden_tcp_load().first, APIState::NOT_CONNECTED);
    // This serial number is well formed, so the refusal comes from the missing connection and not
    // from the serial-number check.
    EXPECT_EQ(arm.iden_joint_friction("VI1234567890AB").first, APIState::NOT_CONNECTED);
    EXPECT_EQ(arm.set_tcp_jerk(1000), APIState::NOT_CONNECTED);
    EXPECT_EQ(sim_->requests().total(), 0u);
}
