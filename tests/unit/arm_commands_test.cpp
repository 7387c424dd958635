/*
 * Checks the command channel against a scripted controller on a loopback port: the bytes a command
 * sends, how long it waits, what it refuses locally and how it turns replies into result lists. A
 * test starts a FakeController, connects a FakeChannel to its port, calls commands and then
 * compares the result, the recorded requests or both. The larger groups are tables of cases run
 * through one test body, with the case name as the test name, so names must be unique within a
 * table and use only letters, digits and underscores.
 */
#include "fake_controller.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <functional>
#include <string>

using namespace vekta;
using vekta::test::Answer;
using vekta::test::FakeChannel;
using vekta::test::FakeController;
using vekta::test::Request;
namespace R = VCONF::VobusReg;
using Clock = std::chrono::steady_clock;

namespace {

// Independent encoders for the expected frames.
Bytes f32(std::initializer_list<double> values) {
    // Floats go out as 32 bits, lowest byte first: 1.0 is 0x3F800000 and becomes 00 00 80 3F, the
    // bytes that the move_gohome_literal row spells out by hand as a check on this helper.
    Bytes out;
    for (double v : values) {
        const auto u = std::bit_cast<std::uint32_t>(static_cast<float>(v));
        for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(u >> shift));
    }
    return out;
}
// The conversion to unsigned comes before the shift, so negative values give their two's
// complement bytes: -3 becomes FD FF FF FF.
Bytes i32(std::initializer_list<std::int32_t> values) {
    Bytes out;
    for (std::int32_t v : values)
        for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(std::uint32_t(v) >> shift));
    return out;
}
// A braced number in the list is itself a Bytes, so cat({POSE_F, {1}}) appends one flag byte after
// the floats, not another float.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The vectors go into the calls, and the _F constants are the bytes expected on the wire. Their
// numbers are written out twice, so a change to one must be repeated in the other.
const std::vector<double> POSE = {300, -20.5, 400, 3.1, -0.2, 1.5};
const std::vector<double> POSE2 = {310, 25, 390, 3.0, 0.1, -1.2};
// Seven values, one per joint, against six for a pose; the refusal table relies on this by passing
// POSE where joints are needed.
const std::vector<double> JOINTS = {0.1, -0.2, 0.3, -0.4, 0.5, -0.6, 0.7};
const Bytes POSE_F = f32({300, -20.5, 400, 3.1, -0.2, 1.5});
const Bytes POSE2_F = f32({310, 25, 390, 3.0, 0.1, -1.2});
const Bytes JOINTS_F = f32({0.1, -0.2, 0.3, -0.4, 0.5, -0.6, 0.7});

using Call = std::function<void(VobusCmd&)>;

}  // namespace

// --- request payloads ----------------------------------------------------------------------

struct PayloadCase {
    const char* name;
    // The void signature drops whatever the command returns, so commands with different reply
    // types fit into one table.
    Call call;
    int reg;
    Bytes payload;
};
// GoogleTest finds this overload by argument lookup and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.name; }

// Carries only the parameter type. The controller and channel are built inside the test body, so
// no case sees the requests or the numbering of another.
class RequestPayload : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(RequestPayload, SendsTheRegisterAndExactPayload) {
    const auto& c = GetParam();
    // The default script answers at once with state 0 and no payload. That may be too short for a
    // query, but this test looks only at the request.
    FakeController ctl;
    FakeChannel ch(ctl.port());
    c.call(ch.cmd);
    // The controller records a request before it answers, so once a command has its reply the
    // request is already in this list.
    const auto reqs = ctl.requests();
    // Exactly one frame: a repeated or additional request fails here. It is an assertion because
    // the next lines index the list.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].reg, c.reg);
    EXPECT_EQ(reqs[0].payload, c.payload) << "payload size " << reqs[0].payload.size();
}

// The longest name that is accepted; with one closing zero it fills the 81-byte field. The
// 81-character name further down is refused.
const std::string NAME_80(80, 'n');

// A row holds the name, the call, the register and the expected payload. Commands may share a
// register and differ only in length: on 21, move_line sends 9 floats (36 bytes), the checked form
// adds one byte (37), and move_line_common sends 10 floats and three option bytes (43). Leaving
// out an optional argument can therefore change the size of the frame and not just a value in it,
// which is why whole payloads are compared.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, RequestPayload,
    ::testing::Values(
        // Motion: 9 floats, one more byte only when checking.
        PayloadCase{"move_line", [](VobusCmd& c) { c.move_line(POSE, 100, 2000, 0); }, 21,
                    cat({POSE_F, f32({100, 2000, 0})})},
        PayloadCase{"move_line_checked", [](VobusCmd& c) { c.move_line(POSE, 100, 2000, 0, 1); }, 21,
                    cat({POSE_F, f32({100, 2000, 0}), {1}})},
        PayloadCase{"move_line_surplus_pose_values_ignored",
                    [](VobusCmd& c) {
                        // Eight pose values go in and the two 9s must not come out: the payload
                        // stays at 36 bytes, with 1, 2 and 3 directly after the sixth pose value.
                        c.move_line(std::vector<double>{300, -20.5, 400, 3.1, -0.2, 1.5, 9, 9}, 1, 2, 3);
                    },
                    21, cat({POSE_F, f32({1, 2, 3})})},
        PayloadCase{"move_line_common_defaults", [](VobusCmd& c) { c.move_line_common(POSE, 100, 2000, 0); }, 21,
                    cat({POSE_F, f32({100, 2000, 0, -1}), {0, 0, 0}})},
        PayloadCase{"move_line_common_options",
                    [](VobusCmd& c) { c.move_line_common(POSE, 100, 2000, 0, 5, 1, true, 2); }, 21,
                    cat({POSE_F, f32({100, 2000, 0, 5}), {1, 1, 2}})},
        PayloadCase{"move_lineb", [](VobusCmd& c) { c.move_lineb(POSE, 50, 500, 0, 10); }, 22,
                    cat({POSE_F, f32({50, 500, 0, 10})})},
        PayloadCase{"move_joint", [](VobusCmd& c) { c.move_joint(JOINTS, 0.5, 5, 0); }, 23,
                    cat({JOINTS_F, f32({0.5, 5, 0})})},
        PayloadCase{"move_jointb_checked", [](VobusCmd& c) { c.move_jointb(JOINTS, 0.5, 5, 2, 3); }, 24,
                    cat({JOINTS_F, f32({0.5, 5, 2}), {3}})},
        PayloadCase{"move_gohome_literal",
                    [](VobusCmd& c) { c.move_gohome(1.0, 2.0, 0.5); },
                    25,
                    {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x3F}},
        PayloadCase{"sleep_instruction", [](VobusCmd& c) { c.sleep_instruction(1.5); }, 26, f32({1.5})},
        PayloadCase{"move_circle", [](VobusCmd& c) { c.move_circle(POSE, POSE2, 80, 800, 0, 50); }, 27,
                    cat({POSE_F, POSE2_F, f32({80, 800, 0, 50})})},
        PayloadCase{"move_circle_common",
                    [](VobusCmd& c) { c.move_circle_common(POSE, POSE2, 80, 800, 0, 50, 1, false, 0); }, 27,
                    cat({POSE_F, POSE2_F, f32({80, 800, 0, 50}), {1, 0, 0}})},
        PayloadCase{"move_line_tool", [](VobusCmd& c) { c.move_line_tool(POSE, 10, 100, 0); }, 28,
                    cat({POSE_F, f32({10, 100, 0})})},
        PayloadCase{"move_servoj", [](VobusCmd& c) { c.move_servoj(JOINTS, 0, 0, 0); }, 29,
                    cat({JOINTS_F, f32({0, 0, 0})})},
        PayloadCase{"move_servo_cartesian", [](VobusCmd& c) { c.move_servo_cartesian(POSE, 0, 0, 0); }, 30,
                    cat({POSE_F, f32({0, 0, 0})})},
        PayloadCase{"set_servot", [](VobusCmd& c) { c.set_servot(JOINTS); }, 54, JOINTS_F},
        // Velocity control: the duration only when it is 0 or more (29 / 33 bytes).
        PayloadCase{"vc_set_jointv_no_duration", [](VobusCmd& c) { c.vc_set_jointv(JOINTS, true); }, 81,
                    cat({JOINTS_F, {1}})},
        PayloadCase{"vc_set_jointv_duration", [](VobusCmd& c) { c.vc_set_jointv(JOINTS, false, 0.5); }, 81,
                    cat({JOINTS_F, {0}, f32({0.5})})},
        PayloadCase{"vc_set_jointv_zero_duration", [](VobusCmd& c) { c.vc_set_jointv(JOINTS, true, 0); }, 81,
                    cat({JOINTS_F, {1}, f32({0})})},
        PayloadCase{"vc_set_linev", [](VobusCmd& c) { c.vc_set_linev(POSE, 1); }, 82, cat({POSE_F, {1}})},
        PayloadCase{"vc_set_linev_duration", [](VobusCmd& c) { c.vc_set_linev(POSE, 0, 2); }, 82,
                    cat({POSE_F, {0}, f32({2})})},
        // move_relative pads a 6-value pose with a seventh 0 and cuts longer ones at 7.
        PayloadCase{"move_relative_pads", [](VobusCmd& c) { c.move_relative(POSE, 10, 100, 0, -1); }, 83,
                    cat({POSE_F, f32({0, 10, 100, 0, -1}), {0, 0}})},
        PayloadCase{
            "move_relative_joint_checked",
            [](VobusCmd&
                   c) { c.move_relative(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}, 10, 100, 0, 5, true, false, 1); },
            83, cat({f32({1, 2, 3, 4, 5, 6, 7, 10, 100, 0, 5}), {1, 0, 1}})},
        PayloadCase{"move_line_aa", [](VobusCmd& c) { c.move_line_aa(POSE, 10, 100, 0, 1, true); }, 92,
                    cat({POSE_F, f32({10, 100, 0}), {1, 1}})},
        PayloadCase{"move_line_aa_checked", [](VobusCmd& c) { c.move_line_aa(POSE, 10, 100, 0, 0, false, 2); }, 92,
                    cat({POSE_F, f32({10, 100, 0}), {0, 0, 2}})},
        PayloadCase{"move_servo_cart_aa_tool_coord_as_float",
                    [](VobusCmd& c) { c.move_servo_cart_aa(POSE, 10, 100, 1, true); }, 93,
                    cat({POSE_F, f32({10, 100, 1}), {1}})},
        // Configuration.
        PayloadCase{"set_tcp_jerk", [](VobusCmd& c) { c.set_tcp_jerk(1000); }, 31, f32({1000})},
        PayloadCase{"set_joint_maxacc", [](VobusCmd& c) { c.set_joint_maxacc(20); }, 34, f32({20})},
        PayloadCase{"set_tcp_offset", [](VobusCmd& c) { c.set_tcp_offset(POSE); }, 35, POSE_F},
        PayloadCase{"set_tcp_load", [](VobusCmd& c) { c.set_tcp_load(1.5, std::vector<double>{0, 0, 30}); }, 36,
                    f32({1.5, 0, 0, 30})},
        PayloadCase{"set_collis_sens", [](VobusCmd& c) { c.set_collis_sens(3); }, 37, {3}},
        PayloadCase{"clean_conf", [](VobusCmd& c) { c.clean_conf(); }, 39, {}},
        PayloadCase{"set_gravity_dir", [](VobusCmd& c) { c.set_gravity_dir(std::vector<double>{0, 0, -1}); }, 51,
                    f32({0, 0, -1})},
        PayloadCase{"set_allow_approx_motion", [](VobusCmd& c) { c.set_allow_approx_motion(true); }, 66, {1}},
        PayloadCase{"set_world_offset", [](VobusCmd& c) { c.set_world_offset(POSE); }, 73, POSE_F},
        PayloadCase{"set_collision_tool_model_params_then_type",
                    [](VobusCmd& c) { c.set_collision_tool_model(22, std::vector<double>{0.5, 0.25}); }, 78,
                    cat({f32({0.5, 0.25}), {22}})},
        PayloadCase{"set_collision_tool_model_type_alone", [](VobusCmd& c) { c.set_collision_tool_model(1); }, 78, {1}},
        PayloadCase{"shutdown_system", [](VobusCmd& c) { c.shutdown_system(1); }, 10, {1}},
        PayloadCase{"reload_dynamics", [](VobusCmd& c) { c.reload_dynamics(); }, 4, {}},
        PayloadCase{"set_timer", [](VobusCmd& c) { c.set_timer(5, 2, 1, -3, 7); }, 71, i32({5, 2, 1, -3, 7})},
        PayloadCase{"cancel_timer", [](VobusCmd& c) { c.cancel_timer(2); }, 72, i32({2})},
        // Reduced mode and limits.
        PayloadCase{"set_reduced_linespeed", [](VobusCmd& c) { c.set_reduced_linespeed(250); }, 47, f32({250})},
        PayloadCase{"set_xyz_limits_int32",
                    [](VobusCmd& c) { c.set_xyz_limits(std::vector<int>{500, -500, 600, -600, 700, -70000}); }, 52,
                    i32({500, -500, 600, -600, 700, -70000})},
        PayloadCase{
            "set_reduced_jrange",
            [](VobusCmd&
                   c) { c.set_reduced_jrange(std::vector<double>{-1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7}); },
            58, f32({-1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7})},
        PayloadCase{"set_fense_on", [](VobusCmd& c) { c.set_fense_on(true); }, 59, {1}},
        PayloadCase{"get_reduced_states", [](VobusCmd& c) { c.get_reduced_states(); }, 53, {}},
        // Queries and kinematics.
        PayloadCase{"get_tcp_rotation_radius", [](VobusCmd& c) { c.get_tcp_rotation_radius(1); }, 6, {1}},
        PayloadCase{"get_joint_states", [](VobusCmd& c) { c.get_joint_states(); }, 42, {3}},
        PayloadCase{"get_ik", [](VobusCmd& c) { c.get_ik(POSE); }, 43, POSE_F},
        PayloadCase{"get_fk", [](VobusCmd& c) { c.get_fk(JOINTS); }, 44, JOINTS_F},
        PayloadCase{"is_tcp_limit", [](VobusCmd& c) { c.is_tcp_limit(POSE); }, 46, POSE_F},
        PayloadCase{"get_pose_offset", [](VobusCmd& c) { c.get_pose_offset(POSE, POSE2, 1, 2); }, 76,
                    cat({POSE_F, POSE2_F, {1, 2}})},
        PayloadCase{"get_max_joint_velocity", [](VobusCmd& c) { c.get_max_joint_velocity(2.5, JOINTS); }, 231,
                    cat({f32({2.5}), JOINTS_F})},
        PayloadCase{"get_power_board_version", [](VobusCmd& c) { c.get_power_board_version(); }, 140, {}},
        // Trajectories: the name zero-padded to 81 bytes.
        PayloadCase{"save_traj_short_name", [](VobusCmd& c) { c.save_traj("ab", 0); }, 62,
                    cat({{'a', 'b'}, Bytes(79, 0)})},
        PayloadCase{"load_traj_80_characters", [](VobusCmd& c) { c.load_traj(NAME_80, 0); }, 63,
                    cat({Bytes(80, 'n'), {0}})},
        PayloadCase{"playback_traj", [](VobusCmd& c) { c.playback_traj(3, 2); }, 64, i32({3, 2})},
        PayloadCase{"playback_traj_old", [](VobusCmd& c) { c.playback_traj_old(-1); }, 64, i32({-1})},
        // Identification and calibration.
        PayloadCase{"iden_load_without_mass", [](VobusCmd& c) { c.iden_load(0, 10, 1); }, 204, {0}},
        PayloadCase{"iden_tcp_load_with_mass", [](VobusCmd& c) { c.iden_tcp_load(1.5); }, 204, cat({{1}, f32({1.5})})},
        PayloadCase{"iden_joint_friction_14_characters",
                    [](VobusCmd& c) { c.iden_joint_friction("AB1234567890CDxyz", 1); }, 115,
                    Bytes{'A', 'B', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'C', 'D'}},
        PayloadCase{"cali_tcp_pose",
                    [](VobusCmd& c) { c.cali_tcp_pose(std::vector<std::vector<double>>{POSE, POSE2, POSE, POSE2}); },
                    111, cat({POSE_F, POSE2_F, POSE_F, POSE2_F})},
        PayloadCase{"cali_tcp_orient",
                    [](VobusCmd& c) { c.cali_tcp_orient(std::vector<double>{1, 2, 3}, std::vector<double>{4, 5, 6}); },
                    112, f32({1, 2, 3, 4, 5, 6})},
        PayloadCase{"cali_user_orient",
                    [](VobusCmd& c) { c.cali_user_orient(std::vector<std::vector<double>>{POSE, POSE2, POSE}, 1, 1); },
                    113, cat({POSE_F, POSE2_F, POSE_F, {1, 1}})},
        PayloadCase{"cali_user_pos",
                    [](VobusCmd& c) { c.cali_user_pos(std::vector<double>{1, 2, 3}, std::vector<double>{4, 5, 6}); },
                    114, f32({1, 2, 3, 4, 5, 6})}),
    [](const ::testing::TestParamInfo<PayloadCase>& p) { return std::string(p.param.name); });

// --- the only-check rule and timeouts -----------------------------------------------------

TEST(OnlyCheck, CheckedMotionReturnsTheThreeCheckBytes) {
    // The same three bytes answer every call, so a difference between the results below comes from
    // how the command reads its reply, not from what the controller sent.
    FakeController ctl([](const Request&) { return std::optional<Answer>(Answer{0, {4, 5, 6}}); });
    FakeChannel ch(ctl.port());
    EXPECT_EQ(ch.cmd.move_line(POSE, 100, 2000, 0, 1), (RawReply{0, {4, 5, 6}}));
    // With check type 0 the command does not ask for check bytes, so 4, 5 and 6 are left out of
    // the result although they arrived.
    EXPECT_EQ(ch.cmd.move_line(POSE, 100, 2000, 0, 0), (RawReply{0, {}}));
    EXPECT_EQ(ch.cmd.move_gohome(1, 1, 0, 2), (RawReply{0, {4, 5, 6}}));
    // The _common forms expect the bytes whatever the check type.
    EXPECT_EQ(ch.cmd.move_circle_common(POSE, POSE2, 1, 1, 0, 50), (RawReply{0, {4, 5, 6}}));
    // A controller error still carries the check bytes.
    FakeController err([](const Request&) { return std::optional<Answer>(Answer{0x40, {7, 8, 9}}); });
    // A second controller is needed because the script is fixed at construction, and a channel
    // stays tied to the port it was given.
    FakeChannel ch2(err.port());
    // State byte 0x40 is reported as code 1, not passed through as 64; the three bytes follow it
    // in the list.
    EXPECT_EQ(ch2.cmd.move_line_common(POSE, 1, 1, 0), (RawReply{1, {7, 8, 9}}));
}

// The two timeouts lie on either side of the controller's 0.6 s delay: 0.25 is too short and 5 is
// long enough. The resulting code thus tells which of them the command used.
struct TimeoutCase {
    const char* name;
    double set_timeout, get_timeout;
    // Returns the code alone, so that commands with different reply types can share the table.
    std::function<int(VobusCmd&)> call;
    int code;  // 0 when the late answer was still awaited, 3 when it came too late
};
void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }

class CommandTimeout : public ::testing::TestWithParam<TimeoutCase> {};

// The controller answers after 0.6 s: only commands that wait longer than the
// channel timeout they are not meant to use still see the answer.
TEST_P(CommandTimeout, WaitsAsLongAsTheCommandSays) {
    const auto& c = GetParam();
    // The 24 zero bytes are the six floats get_pose_offset reads, so a code other than 0 there
    // comes from the waiting and not from a short payload.
    FakeController ctl([](const Request&) { return std::optional<Answer>(Answer{0, Bytes(24, 0), 0.6}); });
    FakeChannel ch(ctl.port());
    // The first value is for settings and motions, the second for queries. With {0.25, 5},
    // get_tcp_rotation_radius ends with 3 because it follows the first, while get_pose_offset ends
    // with 0 because it follows the second.
    ch.cmd.set_timeout(std::vector<double>{c.set_timeout, c.get_timeout});
    EXPECT_EQ(c.call(ch.cmd), c.code);
}

// Where the two timeouts differ, the row shows which one applies. Where both are 0.25, code 0
// shows that neither does: the command waited by its own limit or by the one passed in the call,
// such as the 2.0 given to iden_load. A new row needs limits well clear of 0.6 s, or a busy
// machine can tip the result.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, CommandTimeout,
    ::testing::Values(
        TimeoutCase{"plain_motion_uses_set_timeout", 0.25, 5,
                    [](VobusCmd& c) { return c.move_line(POSE, 1, 1, 0).code; }, 3},
        TimeoutCase{"checked_motion_waits_10s", 0.25, 0.25,
                    [](VobusCmd& c) { return c.move_line(POSE, 1, 1, 0, 1).code; }, 0},
        TimeoutCase{"common_motion_waits_10s", 0.25, 0.25,
                    [](VobusCmd& c) { return c.move_line_common(POSE, 1, 1, 0).code; }, 0},
        TimeoutCase{"configuration_uses_set_timeout", 5, 0.25, [](VobusCmd& c) { return c.set_tcp_jerk(1); }, 0},
        TimeoutCase{"pose_offset_is_a_query", 5, 0.25, [](VobusCmd& c) { return c.get_pose_offset(POSE, POSE2).code; },
                    3},
        TimeoutCase{"pose_offset_get_timeout", 0.25, 5, [](VobusCmd& c) { return c.get_pose_offset(POSE, POSE2).code; },
                    0},
        TimeoutCase{"rotation_radius_uses_set_timeout", 0.25, 5,
                    [](VobusCmd& c) { return c.get_tcp_rotation_radius(1).code; }, 3},
        TimeoutCase{"user_orient_uses_set_timeout", 5, 0.25,
                    [](VobusCmd& c) {
                        return c.cali_user_orient(std::vector<std::vector<double>>{POSE, POSE, POSE}).code;
                    },
                    0},
        TimeoutCase{"iden_load_given_timeout", 0.25, 0.25, [](VobusCmd& c) { return c.iden_load(0, 1, 2.0).code; }, 0},
        TimeoutCase{"iden_friction_given_timeout", 0.25, 0.25,
                    [](VobusCmd& c) { return c.iden_joint_friction("AB1234567890CD", 2.0).code; }, 0}),
    [](const ::testing::TestParamInfo<TimeoutCase>& p) { return std::string(p.param.name); });

TEST(Trajectory, SleepsTheWaitTimeAfterTheReply) {
    // The controller replies at once with an error, so the delay measured below comes from the
    // wait argument alone, and the test shows that an error reply does not cut it short.
    FakeController ctl([](const Request&) { return std::optional<Answer>(Answer{0x40, {}}); });
    FakeChannel ch(ctl.port());
    const auto start = Clock::now();
    EXPECT_EQ(ch.cmd.save_traj("t", 0.3), 1);
    // Only a lower bound is checked: a sleep may run over on a busy machine, but must not end
    // early.
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.3);
}

// --- local refusals: nothing is sent --------------------------------------------------------

TEST(LocalRefusal, OverlongTrajectoryNameIsRefusedWithCode12) {
    // This controller would answer and record any request, so the empty list at the end shows that
    // the refusal happened on this side.
    FakeController ctl;
    FakeChannel ch(ctl.port());
    // One character over the limit, so the boundary itself is tested together with the
    // 80-character row of the payload table.
    const std::string name(81, 'x');
    // Both members take a name and a wait time, so one loop runs the same checks on saving and
    // loading through a member pointer.
    for (auto op : {&VobusCmd::save_traj, &VobusCmd::load_traj}) {
        ::testing::internal::CaptureStdout();
        // The wait argument is 2 s, so returning within 1 s proves that the wait was skipped and
        // still leaves room for a slow machine.
        const auto start = Clock::now();
        EXPECT_EQ((ch.cmd.*op)(name, 2), VCONF::VobusState::ERR_PARAM);
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0) << "no wait after a refusal";
        // Compares the complete output, newline included, so any further printing fails too.
        // Reading it also ends the capture, which must happen before the next round starts a new
        // one.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "name length should not exceed 80 characters!\n");
    }
    // Still 1 after two refusals, the same value ArgumentError expects after one, so a refused
    // call does not advance it.
    EXPECT_EQ(ch.cmd.bus_flag(), 1);
    EXPECT_TRUE(ctl.requests().empty());
}

// Holds no expected result, because every row must end in the same exception type.
struct RefusalCase {
    const char* name;
    Call call;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ArgumentError : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ArgumentError, ThrowsBeforeSending) {
    FakeController ctl;
    FakeChannel ch(ctl.port());
    // Malformed arguments throw, whereas an overlong trajectory name returns ERR_PARAM; callers
    // have to handle both ways.
    EXPECT_THROW(GetParam().call(ch.cmd), std::invalid_argument);
    // The arguments must be checked before the channel's state changes, so that a caller can catch
    // the exception and go on using the channel.
    EXPECT_EQ(ch.cmd.bus_flag(), 1);
    EXPECT_TRUE(ctl.requests().empty());
}

// One value short of a pose, the smallest shortage that must be noticed.
const std::vector<double> FIVE = {1, 2, 3, 4, 5};

// Two kinds of mistake are covered: lists that are too short, and numbers that do not fit a byte
// (256, 300, -1, -2), which a plain cast would silently wrap, 256 to 0 for example. In
// common_coord_not_a_byte the first -1 is the ordinary default of a float argument, and only the
// second one is refused.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, ArgumentError,
    ::testing::Values(RefusalCase{"short_pose", [](VobusCmd& c) { c.move_line(FIVE, 1, 1, 0); }},
                      RefusalCase{"short_second_pose", [](VobusCmd& c) { c.move_circle(POSE, FIVE, 1, 1, 0, 50); }},
                      RefusalCase{"six_joints", [](VobusCmd& c) { c.move_joint(POSE, 1, 1, 0); }},
                      RefusalCase{"short_velocities", [](VobusCmd& c) { c.vc_set_linev(FIVE, 0); }},
                      RefusalCase{"short_centre",
                                  [](VobusCmd& c) {
                                      // Two values where three are needed, since the payload is
                                      // the mass followed by three floats.
                                      c.set_tcp_load(1, std::vector<double>{1, 2});
                                  }},
                      RefusalCase{"short_limits",
                                  [](VobusCmd& c) {
                                      // Five of the six limits.
                                      c.set_xyz_limits(std::vector<int>{1, 2, 3, 4, 5});
                                  }},
                      RefusalCase{"short_joint_ranges", [](VobusCmd& c) { c.set_reduced_jrange(JOINTS); }},
                      RefusalCase{"three_points_for_four",
                                  [](VobusCmd& c) {
                                      // Each point is complete here; it is the number of points
                                      // that falls short, three instead of four.
                                      c.cali_tcp_pose(std::vector<std::vector<double>>{POSE, POSE, POSE});
                                  }},
                      RefusalCase{"short_point",
                                  [](VobusCmd& c) {
                                      // The short point sits in the middle, so checking only the
                                      // first point, or only how many there are, would not be
                                      // enough.
                                      c.cali_user_orient(std::vector<std::vector<double>>{POSE, FIVE, POSE});
                                  }},
                      RefusalCase{"short_serial_number", [](VobusCmd& c) { c.iden_joint_friction("AB123", 1); }},
                      RefusalCase{"check_type_not_a_byte", [](VobusCmd& c) { c.move_line(POSE, 1, 1, 0, 256); }},
                      RefusalCase{"common_coord_not_a_byte",
                                  [](VobusCmd& c) { c.move_line_common(POSE, 1, 1, 0, -1, -1); }},
                      RefusalCase{"sensitivity_not_a_byte", [](VobusCmd& c) { c.set_collis_sens(300); }},
                      RefusalCase{"tool_type_not_a_byte", [](VobusCmd& c) { c.set_collision_tool_model(-2); }}),
    [](const ::testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

// --- reply decoding ---------------------------------------------------------------------------

namespace {
// Builds the long reply: 1 flag byte, six 16-bit limits (12 bytes), two speeds (8), fourteen joint
// range floats (56) and two more flags, 79 bytes in all. The short form is its first 21 bytes, up
// to and including the speeds.
Bytes reduced_reply() {
    Bytes p = {1};
    for (int v : {-100, 200, -300, 400, -500, 600}) {
        // The limits travel high byte first, unlike the floats: -100 is 0xFF9C and goes out as FF
        // 9C. A decoder that takes one byte order for the whole reply fails on one or the other.
        p.push_back(std::uint8_t(std::uint16_t(v) >> 8));
        p.push_back(std::uint8_t(v));
    }
    p = cat({p, f32({250.5, 3.25}), f32({-1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7}), {1, 0}});
    return p;  // 79 bytes
}
}  // namespace

TEST(ReducedStates, LongReplyCarriesJointRangesFenceAndRebound) {
    const Bytes payload = reduced_reply();
    // Guards the hand-built layout, so that a mistake in the helper shows up here and not as a
    // puzzling decoding failure below.
    ASSERT_EQ(payload.size(), 79u);
    // The script holds the payload by reference. As the payload is declared first, it is destroyed
    // last, after the controller has joined its thread.
    FakeController ctl([&](const Request&) { return std::optional<Answer>(Answer{0, payload}); });
    FakeChannel ch(ctl.port());

    // The argument is the reply size to read; 79 selects the long form, and leaving it out selects
    // the short one.
    const auto [code, s] = ch.cmd.get_reduced_states(79);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(s.on, 1);
    EXPECT_EQ(s.xyz_limits, (std::array<int, 6>{-100, 200, -300, 400, -500, 600}));
    EXPECT_FLOAT_EQ(s.tcp_speed, 250.5f);
    EXPECT_FLOAT_EQ(s.joint_speed, 3.25f);
    // Exact comparison works because these whole numbers have exact float values.
    EXPECT_EQ(s.joint_ranges, (std::array<float, 14>{-1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6, -7, 7}));
    // This flag is 1 and the next is 0, so swapping the two last bytes would be noticed.
    EXPECT_EQ(s.fense_on, 1);
    EXPECT_EQ(s.collis_reb, 0);

    // The short form reads 21 bytes and leaves the long-only fields 0, even
    // when the controller sends more.
    const auto [code21, s21] = ch.cmd.get_reduced_states();
    // The controller still sends 79 bytes, and the 58 left over must not turn the reply into an
    // error.
    EXPECT_EQ(code21, 0);
    EXPECT_EQ(s21.xyz_limits, s.xyz_limits);
    EXPECT_FLOAT_EQ(s21.joint_speed, 3.25f);
    // Zeros and not the earlier ranges: a short read must not carry anything over from the long
    // one before it.
    EXPECT_EQ(s21.joint_ranges, (std::array<float, 14>{}));
    EXPECT_EQ(s21.fense_on, 0);
    EXPECT_EQ(s21.collis_reb, 0);
}

TEST(ReplyDecoding, FloatRepliesBeyondTheHelpers) {
    const Bytes six = f32({1, 2, 3, 4, 5, 6});
    // Answers by register; the pose offset, inverse kinematics and joint state queries share the
    // six-float reply. Every branch names std::optional<Answer>, because a lambda without a
    // declared return type needs the same type from all its returns.
    FakeController ctl([&](const Request& r) {
        if (r.reg == R::GET_TCP_ROTATION_RADIUS) return std::optional<Answer>(Answer{0, f32({12.5})});
        if (r.reg == R::CALI_WRLD_ORIENT) return std::optional<Answer>(Answer{0x20, f32({0.5, -0.5, 1})});
        return std::optional<Answer>(Answer{0, six});
    });
    FakeChannel ch(ctl.port());
    // A reply list compares as the code followed by the values, so its length is checked as well.
    EXPECT_EQ(ch.cmd.get_tcp_rotation_radius(1), (ReplyList<float>{0, {12.5f}}));
    // A warning (code 2) still carries the values.
    EXPECT_EQ(ch.cmd.cali_user_orient(std::vector<std::vector<double>>{POSE, POSE, POSE}),
              (ReplyList<float>{2, {0.5f, -0.5f, 1.0f}}));
    // The pose offset has six values and gets all six from the 24-byte reply, so nothing is
    // padded, in contrast to the next two queries.
    EXPECT_EQ(ch.cmd.get_pose_offset(POSE, POSE2), (ReplyList<float>{0, {1, 2, 3, 4, 5, 6}}));
    // Seven joint values are expected but the reply holds only six, so the seventh is filled with
    // 0 and the code stays 0.
    EXPECT_EQ(ch.cmd.get_ik(POSE), (ReplyList<float>{0, {1, 2, 3, 4, 5, 6, 0}}));
    EXPECT_EQ(ch.cmd.get_joint_states(1), (ReplyList<float>{0, {1, 2, 3, 4, 5, 6, 0}}));
}

// Results are flattened to doubles so that single codes, byte lists and float lists can share one
// table and one comparison.
struct FailureCase {
    const char* name;
    std::function<std::vector<double>(VobusCmd&)> call;  // the reply list as numbers
    std::vector<double> expected;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Index 0 of a reply list is the code and size() counts it, so a reply with no values becomes a
// list of one number.
template <class T>
std::vector<double> as_list(const ReplyList<T>& r) {
    std::vector<double> out;
    for (std::size_t i = 0; i < r.size(); ++i) out.push_back(r[i]);
    return out;
}

class WriteFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WriteFailure, ReturnsCode8WithTheCommandsFixedList) {
    FakeController ctl;
    FakeChannel ch(ctl.port());
    // Closing this side's stream makes the write itself fail, which gives code 8; a reply that
    // never comes in time gives 3, as the timeout table shows.
    ch.stream->close();
    EXPECT_EQ(GetParam().call(ch.cmd), GetParam().expected);
}

// After a failed write a list can still have its fixed length, so a caller that indexes it stays
// within bounds. The fill differs by command: get_pose_offset repeats the code 25 times and
// is_joint_limit twice, while get_tcp_rotation_radius and cali_user_orient put zeros after it.
// Only the first entry tells failure from a real value, so callers must look at it first.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, WriteFailure,
    ::testing::Values(
        FailureCase{"motion", [](VobusCmd& c) { return as_list(c.move_line(POSE, 1, 1, 0, 1)); }, {8}},
        FailureCase{"setting", [](VobusCmd& c) { return std::vector<double>{double(c.set_tcp_jerk(1))}; }, {8}},
        FailureCase{"pose_offset_25_eights", [](VobusCmd& c) { return as_list(c.get_pose_offset(POSE, POSE2)); },
                    std::vector<double>(25, 8)},
        FailureCase{"rotation_radius", [](VobusCmd& c) { return as_list(c.get_tcp_rotation_radius(0)); }, {8, 0}},
        FailureCase{"user_orient",
                    [](VobusCmd& c) {
                        // Three complete points are passed so that the argument check succeeds and
                        // the call gets as far as writing; the result is the code and three zeros.
                        return as_list(c.cali_user_orient(std::vector<std::vector<double>>{POSE, POSE, POSE}));
                    },
                    {8, 0, 0, 0}},
        FailureCase{"limit_check", [](VobusCmd& c) { return as_list(c.is_joint_limit(JOINTS)); }, {8, 8}},
        FailureCase{"reduced_states",
                    [](VobusCmd& c) { return std::vector<double>{double(c.get_reduced_states().first)}; },
                    {8}},
        FailureCase{"traj_save", [](VobusCmd& c) { return std::vector<double>{double(c.save_traj("t", 0))}; }, {8}}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });
