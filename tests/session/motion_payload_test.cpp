// What the motion operations put on the wire: the command chosen for the
// firmware, unit conversion, last used values filling absent arguments, and
// the speed and acceleration clamps.

#include "motion_fixture.hpp"

using namespace vekta;
using namespace vekta::test;

namespace {

// Checks the bytes that motion calls send, by making each call on a live session and reading the
// logged request back from the simulator. Tables of cases pair a firmware and a call with the
// expected payload. run() starts a new simulator and arm for each case, so last used values begin
// at the home pose and default speeds, and expect_wire then compares the singles and the bytes
// left after them. The last two tests use the plain fixture instead, for the limits and for the
// values one move hands on to the next.
struct WireCase {
    const char* name;
    sim::FirmwareVersion firmware;
    std::function<int(Vekta&)> call;
    int reg;
    std::size_t payload_size;
    std::vector<double> floats;  ///< the leading singles of the payload
    Bytes tail{};                ///< the bytes after the singles
};

// An ASSERT here leaves only this function, so run() still goes on to its next case.
void expect_wire(MotionTest& t, const WireCase& c, const Bytes& payload) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(payload.size(), c.payload_size);
    const auto got = floats_of(payload, c.floats.size());
    // floats_of stops at the end of the payload, so a shorter result means the case lists more
    // singles than were sent. Stopping here keeps the loop and the iterator arithmetic below in
    // range.
    ASSERT_EQ(got.size(), c.floats.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.floats[i]) << "single " << i;
    // With 10 singles in a 43-byte payload the tail starts at byte 40 and has 3 bytes. A case that
    // names no tail expects an empty one.
    const Bytes tail(payload.begin() + static_cast<long>(4 * c.floats.size()), payload.end());
    EXPECT_EQ(tail, c.tail);
    (void)t;
}

class MotionWireTest : public MotionTest {
protected:
    // A register that did not get exactly one request ends the whole run, because there would be
    // no clear payload to compare.
    void run(const std::vector<WireCase>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The arm goes before the old simulator does, and the new one reports the case's
            // firmware, which decides the command the session picks.
            start_sim(sim::Identity{.firmware = c.firmware});
            Vekta& arm = open();
            EXPECT_GE(c.call(arm), 0);
            // open() emptied the request log after connecting, so whatever is found here was sent
            // by the call under test.
            const auto requests = sent(c.reg);
            ASSERT_EQ(requests.size(), 1u) << "register " << c.reg;
            expect_wire(*this, c, requests.back().payload);
        }
    }
};

constexpr sim::FirmwareVersion kNew{2, 4, 0};
constexpr sim::FirmwareVersion kFw1_10{1, 10, 0};
constexpr sim::FirmwareVersion kFw1_8_0{1, 8, 0};
constexpr sim::FirmwareVersion kFw1_5_0{1, 5, 0};

// Home pose and the initial last used values: speed 100 mm/s, acceleration
// 2000 mm/s², joint speed 20°/s, joint acceleration 500°/s², move time 0.
constexpr double kHomeX = 201.5, kHomeZ = 140.5;
// The first report synchronises the last used pose: the arm's roll of pi, to 6 places.
constexpr double kRoll = 3.141593;
// In radians, as sent: 20 * pi / 180 = 0.349 and 500 * pi / 180 = 8.727.
constexpr double kJointSpeed = 0.3490658503988659, kJointAcc = 8.726646259971648;

}  // namespace

// A plain line is 9 singles, 36 bytes: six coordinates, speed, acceleration and move time. The
// blended line adds the radius for 40, and the unified line three more bytes for 43. An absent
// radius goes out as -1 in the unified form.
TEST_F(MotionWireTest, CartesianMovesPickTheirCommandByFirmware) {
    run({
        {"unified line, absent coordinates from the last used pose, degrees converted", kNew,
         [](Vekta& a) { return a.set_position({.x = 300, .yaw = 90, .speed = 50}); }, R::MOVE_LINE, 43,
         as_sent({300, 0, kHomeZ, kRoll, 0, kPi / 2, 50, 2000, 0, -1}), Bytes{0, 0, 0}},
        {"older firmware with a radius: blended line", kFw1_10,
         [](Vekta& a) { return a.set_position({.x = 250, .radius = 0}); }, R::MOVE_LINEB, 40,
         as_sent({250, 0, kHomeZ, kRoll, 0, 0, 100, 2000, 0, 0})},
        {"older firmware, negative radius: plain line", kFw1_10,
         [](Vekta& a) { return a.set_position({.x = 250, .radius = -3}); }, R::MOVE_LINE, 36,
         as_sent({250, 0, kHomeZ, kRoll, 0, 0, 100, 2000, 0})},
        {"debug forces the unified command on older firmware", kFw1_10,
         [](Vekta& a) { return a.set_position({.z = 100, .radius = 5, .debug = true}); }, R::MOVE_LINE, 43,
         as_sent({kHomeX, 0, 100, kRoll, 0, 0, 100, 2000, 0, 5}), Bytes{0, 0, 0}},
        {"radians taken as given", kNew, [](Vekta& a) { return a.set_position({.roll = 3.0, .is_radian = true}); },
         R::MOVE_LINE, 43, as_sent({kHomeX, 0, kHomeZ, 3.0, 0, 0, 100, 2000, 0, -1}), Bytes{0, 0, 0}},
        {"relative on new firmware: increments, absent ones 0, padded to 7", kNew,
         [](Vekta& a) { return a.set_position({.x = 10, .pitch = 90, .relative = true}); }, R::MOVE_RELATIVE, 46,
         as_sent({10, 0, 0, 0, kPi / 2, 0, 0, 100, 2000, 0, -1}), Bytes{0, 0}},
        {"relative on older firmware: the last used pose plus the increment", kFw1_8_0,
         [](Vekta& a) { return a.set_position({.x = 10, .relative = true}); }, R::MOVE_LINE, 36,
         as_sent({kHomeX + 10, 0, kHomeZ, kRoll, 0, 0, 100, 2000, 0})},
        {"tool frame, unified", kNew, [](Vekta& a) { return a.set_tool_position({.z = 20, .roll = 10}); }, R::MOVE_LINE,
         43, as_sent({0, 0, 20, 10 * kDeg, 0, 0, 100, 2000, 0, -1}), Bytes{1, 0, 0}},
        {"tool frame, older firmware", kFw1_10, [](Vekta& a) { return a.set_tool_position({.x = 5}); },
         R::MOVE_LINE_TOOL, 36, as_sent({5, 0, 0, 0, 0, 0, 100, 2000, 0})},
        {"axis-angle in the tool frame, unified", kNew,
         [](Vekta& a) {
             // Of the tail bytes the first marks the tool frame and the second axis-angle; the
             // plain tool move above has 1, 0, 0 where this one has 1, 1, 0.
             return a.set_position_aa({0, 0, 10, 0, 0, 90}, {.is_tool_coord = true});
         },
         R::MOVE_LINE, 43, as_sent({0, 0, 10, 0, 0, kPi / 2, 100, 2000, 0, -1}), Bytes{1, 1, 0}},
        {"axis-angle relative, unified", kNew,
         [](Vekta& a) {
             // Eleven singles and two bytes make 46. The first byte is 0 for a Cartesian move,
             // where a relative joint move sends 1, and the second marks axis-angle.
             return a.set_position_aa({0, 0, 10, 0, 0, 0}, {.relative = true});
         },
         R::MOVE_RELATIVE, 46, as_sent({0, 0, 10, 0, 0, 0, 0, 100, 2000, 0, -1}), Bytes{0, 1}},
        {"axis-angle on older firmware: coordinate byte from mvcoord", kFw1_10,
         [](Vekta& a) {
             // Nine singles and two bytes make 38; the rotation of 180 degrees travels as pi.
             return a.set_position_aa({0, 0, 5, 0, 0, 180}, {.relative = true, .mvcoord = 1});
         },
         R::MOVE_LINE_AA, 38, as_sent({0, 0, 5, 0, 0, kPi, 100, 2000, 0}), Bytes{1, 1}},
        {"circle, unified with coordinate and axis-angle bytes", kNew,
         [](Vekta& a) {
             // Two poses, speed, acceleration, move time and the value 50 are 16 singles, or 64
             // bytes; the three bytes after them make 67. Only the rotations are converted.
             return a.move_circle({250, 50, 140, 180, 0, 0}, {300, 0, 140, 180, 0, 0}, 50,
                                  {.speed = 40, .is_tool_coord = true, .is_axis_angle = true});
         },
         R::MOVE_CIRCLE, 67, as_sent({250, 50, 140, kPi, 0, 0, 300, 0, 140, kPi, 0, 0, 40, 2000, 0, 50}),
         Bytes{1, 1, 0}},
        {"circle on older firmware", kFw1_10,
         [](Vekta& a) {
             return a.move_circle({250, 50, 140, 180, 0, 0}, {300, 0, 140, 180, 0, 0}, 25);
         },
         R::MOVE_CIRCLE, 64, as_sent({250, 50, 140, kPi, 0, 0, 300, 0, 140, kPi, 0, 0, 100, 2000, 0, 25})},
    });
}

// A joint move holds seven joints, speed, acceleration and one last single, which is the move time
// in MOVE_JOINT and the radius in MOVE_JOINTB. The arm starts with every joint at 0, so a joint
// taken from the last used angles shows up as 0.
TEST_F(MotionWireTest, JointMovesPickTheirCommandByFirmware) {
    run({
        {"all joints in degrees, last used speed and acceleration", kNew,
         [](Vekta& a) {
             return a.set_servo_angle({.angle = {10, 20, -30}});
         },
         R::MOVE_JOINT, 40, as_sent({10 * kDeg, 20 * kDeg, -30 * kDeg, 0, 0, 0, 0, kJointSpeed, kJointAcc, 0})},
        {"one joint, the rest from the last used angles", kNew,
         [](Vekta& a) { return a.set_servo_angle({.servo_id = 3, .angle = -45.0, .speed = 30}); }, R::MOVE_JOINT, 40,
         as_sent({0, 0, -kPi / 4, 0, 0, 0, 0, 30 * kDeg, kJointAcc, 0})},
        {"absent list entries keep their joint", kNew,
         [](Vekta& a) {
             // The empty first entry leaves joint 1 at its last used 0, and 0.5 reaches joint 2
             // unconverted because is_radian is set.
             return a.set_servo_angle(
                 {.angle = std::vector<std::optional<double>>{std::nullopt, 0.5}, .is_radian = true});
         },
         R::MOVE_JOINT, 40, as_sent({0, 0.5, 0, 0, 0, 0, 0, kJointSpeed, kJointAcc, 0})},
        {"radius on 1.5.20 and later: blended joint move, no move time", kNew,
         [](Vekta& a) { return a.set_servo_angle({.servo_id = 1, .angle = 10.0, .radius = 2}); }, R::MOVE_JOINTB, 40,
         as_sent({10 * kDeg, 0, 0, 0, 0, 0, 0, kJointSpeed, kJointAcc, 2})},
        {"radius before 1.5.20: plain joint move", kFw1_5_0,
         [](Vekta& a) { return a.set_servo_angle({.servo_id = 1, .angle = 10.0, .radius = 2}); }, R::MOVE_JOINT, 40,
         as_sent({10 * kDeg, 0, 0, 0, 0, 0, 0, kJointSpeed, kJointAcc, 0})},
        {"a seventh value on a 6-joint arm is not sent", kNew,
         [](Vekta& a) {
             // The seventh slot is still sent, but as 0 and not as 90 degrees.
             return a.set_servo_angle({.angle = {0, 0, 0, 0, 0, 0, 90}});
         },
         R::MOVE_JOINT, 40, as_sent({0, 0, 0, 0, 0, 0, 0, kJointSpeed, kJointAcc, 0})},
        {"relative on new firmware: increments, joint motion byte", kNew,
         [](Vekta& a) { return a.set_servo_angle({.angle = {10}, .relative = true}); }, R::MOVE_RELATIVE, 46,
         as_sent({10 * kDeg, 0, 0, 0, 0, 0, 0, kJointSpeed, kJointAcc, 0, -1}), Bytes{1, 0}},
        {"relative on older firmware: the last used angle plus the increment", kFw1_8_0,
         [](Vekta& a) { return a.set_servo_angle({.angle = {10}, .speed = 30, .relative = true}); }, R::MOVE_JOINT, 40,
         as_sent({10 * kDeg, 0, 0, 0, 0, 0, 0, 30 * kDeg, kJointAcc, 0})},
        {"home: joint speed and acceleration in the call's unit", kNew,
         [](Vekta& a) { return a.move_gohome({.speed = 60, .mvacc = 600}); }, R::MOVE_HOME, 12,
         as_sent({60 * kDeg, 600 * kDeg, 0})},
    });
}

TEST_F(MotionWireTest, StreamsAndVelocities) {
    run({
        {"joint servo targets padded to 7", kNew,
         [](Vekta& a) {
             return a.set_servo_angle_j({1, 2, 3, 4, 5, 6}, {.speed = 90});
         },
         R::MOVE_SERVOJ, 40,
         as_sent({1 * kDeg, 2 * kDeg, 3 * kDeg, 4 * kDeg, 5 * kDeg, 6 * kDeg, 0, 90 * kDeg, kJointAcc, 0})},
        {"Cartesian servo target: the frame rides in the move-time slot", kNew,
         [](Vekta& a) {
             // The ninth single, the move time in other moves, is 1 here for the tool frame.
             return a.set_servo_cartesian({250, 0, 140, 180, 0, 0}, {.is_tool_coord = true});
         },
         R::MOVE_SERVO_CART, 36, as_sent({250, 0, 140, kPi, 0, 0, 100, 2000, 1})},
        {"axis-angle servo target: coordinate value and relative byte", kNew,
         [](Vekta& a) {
             // The coordinate value takes the ninth single, and the relative flag follows as one
             // byte: 36 + 1 = 37.
             return a.set_servo_cartesian_aa({1, 0, 0, 0, 0, 0}, {.relative = true, .tool_coord = 1});
         },
         R::MOVE_SERVO_CART_AA, 37, as_sent({1, 0, 0, 0, 0, 0, 100, 2000, 1}), Bytes{1}},
        {"8 joint speeds: the first 7, and the duration", kNew,
         [](Vekta& a) {
             // Seven singles, the sync byte and the duration give 28 + 1 + 4 = 33 bytes. The
             // duration 0.5 is a little-endian single, 00 00 00 3F, and the eighth speed is
             // dropped.
             return a.vc_set_joint_velocity({1, 2, 3, 4, 5, 6, 7, 8}, {.duration = 0.5});
         },
         R::VC_SET_JOINTV, 33, as_sent({1 * kDeg, 2 * kDeg, 3 * kDeg, 4 * kDeg, 5 * kDeg, 6 * kDeg, 7 * kDeg}),
         Bytes{1, 0x00, 0x00, 0x00, 0x3F}},
        {"3 joint speeds: the others 0; no duration before 1.8.0", kFw1_5_0,
         [](Vekta& a) {
             // Without the duration the payload ends at the sync byte, 28 + 1 = 29, and is_sync =
             // false makes that byte 0.
             return a.vc_set_joint_velocity({1, 2, 3}, {.is_sync = false, .duration = 2});
         },
         R::VC_SET_JOINTV, 29, as_sent({1 * kDeg, 2 * kDeg, 3 * kDeg, 0, 0, 0, 0}), Bytes{0}},
        {"Cartesian velocity: millimetres as given, angular speeds converted", kNew,
         [](Vekta& a) {
             return a.vc_set_cartesian_velocity({10, 0, -5, 0, 0, 30}, {.is_tool_coord = true});
         },
         R::VC_SET_CARTV, 25, as_sent({10, 0, -5, 0, 0, 30 * kDeg}), Bytes{1}},
        {"pause instruction", kNew, [](Vekta& a) { return a.set_pause_time(0.25); }, R::SLEEP_INSTT, 4,
         as_sent({0.25})},
    });
}

// speed_at counts singles: 6 follows six coordinates and 7 follows seven joints. The acceleration
// is the single right after the speed.
struct ClampCase {
    const char* name;
    std::function<int(Vekta&)> call;
    int reg;
    std::size_t speed_at;
    double speed, acc;
};

// Joint limits apply after conversion to radians: 1000 degrees/s is about 17.5 rad/s and is sent
// as 4, and 100000 degrees/s² is about 1745 rad/s² and is sent as 20.
TEST_F(MotionTest, SpeedsAndAccelerationsAreClampedIntoTheReportedLimits) {
    const ClampCase cases[] = {
        {"TCP speed above the maximum", [](Vekta& a) { return a.set_position({.x = 250, .speed = 5000}); },
         R::MOVE_LINE, 6, 1000, 2000},
        {"TCP speed 0 is the minimum", [](Vekta& a) { return a.set_position({.x = 250, .speed = 0}); }, R::MOVE_LINE, 6,
         0.1, 2000},
        {"mvvelo stands in for an absent speed", [](Vekta& a) { return a.set_position({.x = 250, .mvvelo = 70}); },
         R::MOVE_LINE, 6, 70, 2000},
        {"TCP acceleration clamped", [](Vekta& a) { return a.set_position({.x = 250, .mvacc = 1e6}); }, R::MOVE_LINE, 6,
         100, 50000},
        {"1000 degrees/s is the joint maximum 4 rad/s",
         [](Vekta& a) { return a.set_servo_angle({.servo_id = 1, .angle = 5.0, .speed = 1000}); }, R::MOVE_JOINT, 7,
         4.0, kJointAcc},
        {"joint acceleration clamped to 20 rad/s²",
         [](Vekta& a) { return a.set_servo_angle({.servo_id = 1, .angle = 5.0, .mvacc = 100000}); }, R::MOVE_JOINT, 7,
         kJointSpeed, 20.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case keeps one case's speed from becoming the last used speed of
        // the next.
        start_sim();
        c.call(open());
        // The offset is in bytes: single 6 starts at byte 24, single 7 at byte 28.
        const auto got = floats_of(last_payload(c.reg), 2, 4 * c.speed_at);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_FLOAT_EQ(got[0], c.speed);
        EXPECT_FLOAT_EQ(got[1], c.acc);
    }
}

// Runs on one session throughout, since each move must build on what the one before it left
// behind.
TEST_F(MotionTest, LastUsedValuesCarryIntoTheNextMove) {
    Vekta& arm = open();
    ASSERT_EQ(arm.set_position({.x = 250, .y = 10, .speed = 80, .mvacc = 900}), 0);
    EXPECT_EQ(arm.last_used_tcp_speed(), 80);
    EXPECT_EQ(arm.last_used_tcp_acc(), 900);
    const Pose lu = arm.last_used_position();
    EXPECT_DOUBLE_EQ(lu[0], 250);
    EXPECT_DOUBLE_EQ(lu[1], 10);
    // Every coordinate absent: the last used target again, with its speed.
    sim_->requests().clear();
    ASSERT_EQ(arm.set_position({}), 0);
    // An exact comparison works because as_sent rounds the expected values to singles, just as the
    // payload did.
    EXPECT_EQ(floats_of(last_payload(R::MOVE_LINE), 8), as_sent({250, 10, kHomeZ, kRoll, 0, 0, 80, 900}));

    ASSERT_EQ(arm.set_servo_angle({.servo_id = 2, .angle = 5.0, .speed = 45}), 0);
    // The speed goes to radians and back, so it is compared with a tolerance.
    EXPECT_NEAR(arm.last_used_joint_speed(), 45, 1e-9);  // degrees: the session's unit
    EXPECT_NEAR(arm.last_used_angles()[1], 5, 1e-9);
    sim_->requests().clear();
    ASSERT_EQ(arm.set_servo_angle({.servo_id = 1, .angle = 1.0}), 0);
    // Only joint 1 was given. Joint 2 keeps the 5 degrees and the speed keeps the 45 degrees/s of
    // the previous call.
    EXPECT_EQ(floats_of(last_payload(R::MOVE_JOINT), 8), as_sent({1 * kDeg, 5 * kDeg, 0, 0, 0, 0, 0, 45 * kDeg}));
}
