// Reports applied to a session: what each frame stores, what it leaves
// alone, readiness, peripheral caches, filtering and the notifications.

#include "report_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

using namespace vekta;
using namespace vekta::test;

namespace {

// Feeds two baseline frames so the first-report rule is behind us.
void warm_up(SessionProbe& s, std::size_t size = 145) {
    // A fresh session treats its first report differently: ReadyRule below shows that it clears
    // readiness whatever it carries. Tests about stored values start after both frames, so
    // "previous value" means one taken from a report.
    s.feed(normal_frame(size));
    s.feed(normal_frame(size));
}

}  // namespace

// A 245-byte frame ends with the fixed part. The first group of checks reads fields that lie
// inside it; the second compares later fields with a snapshot of the fresh session, so a read past
// the end would show as a changed value.
TEST(ReportApply, Rich245StopsAtTheServoCodes) {
    SessionProbe s;
    const RobotState before = s.st();
    Frame f = full_rich_frame(245);
    f.u8(89, 0);  // no error, so nothing is frozen
    s.feed(f);
    const RobotState st = s.st();
    EXPECT_EQ(st.state, 1);
    EXPECT_EQ(st.mode, 2);
    EXPECT_EQ(st.cmd_num, 300);
    EXPECT_DOUBLE_EQ(st.position[0], 300.5);
    EXPECT_EQ(st.servo_codes[5], (std::array<int, 2>{15, 35}));
    EXPECT_EQ(st.servo_codes[6], before.servo_codes[6]);  // a 6-joint arm: joint 7 not compared
    EXPECT_EQ(s.axis(), 6);
    EXPECT_EQ(s.device_type(), 11);
    EXPECT_EQ(s.master_id(), 21);
    EXPECT_DOUBLE_EQ(s.limits().tcp_jerk, 100);
    EXPECT_EQ(s.limits().joint_speed_limit, (std::array<double, 2>{7, 8}));
    // Nothing past the fixed part.
    EXPECT_EQ(st.temperatures, before.temperatures);
    EXPECT_EQ(st.realtime_joint_speeds, before.realtime_joint_speeds);
    // A fresh session holds -1 here, which no unsigned counter value of 0 or a little more can be
    // mistaken for. CounterNotifiesFromTheSecondValueOn depends on this starting point.
    EXPECT_EQ(st.count, -1);
    EXPECT_EQ(st.world_offset, before.world_offset);
    EXPECT_EQ(st.cgpio_states, before.cgpio_states);
    EXPECT_EQ(st.ft_ext_force, before.ft_ext_force);
    EXPECT_EQ(st.iden_progress, 0);
    EXPECT_EQ(st.position_aa, before.position_aa);
    EXPECT_FALSE(st.is_simulation_robot);
}

// Feeds the same content as 494 bytes and as 520 bytes, once for each control box setting, because
// that setting decides how many digital input modes are stored.
TEST(ReportApply, Rich494StoresEveryFieldAndIgnoresTrailingBytes) {
    for (const bool box_1300 : {false, true}) {
        SCOPED_TRACE(box_1300);
        SessionProbe s;
        s.set_control_box_1300(box_1300);
        s.feed(full_rich_frame(494));
        const RobotState st = s.st();

        SessionProbe longer;
        longer.set_control_box_1300(box_1300);
        Frame f = full_rich_frame(520);
        // The 26 extra bytes are filled with a non-zero pattern, so a parser that counted its
        // offsets from the end of the frame, or read on past 494, would give values unlike those
        // of the exact-length session.
        for (std::size_t i = 494; i < 520; ++i) f.u8(i, 0xAB);
        longer.feed(f);
        const RobotState lst = longer.st();

        EXPECT_EQ(st.temperatures, (JointArray{40, 41, 42, 43, 44, 45, 46}));
        EXPECT_DOUBLE_EQ(st.realtime_tcp_speed, 9);
        EXPECT_DOUBLE_EQ(st.realtime_joint_speeds[6], 17);
        EXPECT_EQ(st.count, 123456789);
        EXPECT_DOUBLE_EQ(st.world_offset[0], 10);
        // The float nearest 0.1 widens to about 0.10000000149. Rounding to six places brings it
        // back to 0.1, so comparing with the plain widened value would fail.
        EXPECT_DOUBLE_EQ(st.world_offset[3], std::round(double(0.1f) * 1e6) / 1e6);
        EXPECT_EQ(st.cgpio_reset_enable, 1);
        EXPECT_TRUE(st.is_simulation_robot);
        EXPECT_EQ(st.self_collision_params.tool_type, 3);
        EXPECT_DOUBLE_EQ(st.voltages[0], 24.0);
        // Currents are stored without rounding: the expected value is the widened float, about
        // 1.10000002, not 1.1.
        EXPECT_DOUBLE_EQ(st.currents[6], double(1.1f));
        EXPECT_EQ(st.cgpio_states.module_error, 6);
        EXPECT_EQ(st.cgpio_states.do_config_bits, 1003);
        // A raw reading of 4095 stands for 10, so 1007 becomes about 2.459. The 4095.0 keeps the
        // division in floating point; with integers it would give 0.
        EXPECT_DOUBLE_EQ(st.cgpio_states.analog_output1, 1007 / 4095.0 * 10);
        // An ASSERT, since the next line indexes element 7 and must not run on a shorter vector.
        ASSERT_EQ(st.cgpio_states.di_modes.size(), box_1300 ? 16u : 8u);
        EXPECT_EQ(st.cgpio_states.di_modes[7], 7);
        if (box_1300) {
            EXPECT_EQ(st.cgpio_states.do_modes[15], 37);
        }
        EXPECT_DOUBLE_EQ(st.ft_raw_force[5], 12);
        EXPECT_EQ(st.iden_progress, 55);
        EXPECT_DOUBLE_EQ(st.position_aa[0], st.position[0]);
        EXPECT_DOUBLE_EQ(st.position_aa[5], 0.33);
        EXPECT_DOUBLE_EQ(st.tcp_load.mass, 1.25);

        EXPECT_EQ(lst.cgpio_states, st.cgpio_states);
        EXPECT_EQ(lst.position_aa, st.position_aa);
        EXPECT_EQ(lst.iden_progress, st.iden_progress);
    }
}

// Frames of one stream may differ in length: what a shorter frame lacks
// keeps the value the longer one before it stored, and its own fields are
// its own, not the earlier frame's.
TEST(ReportApply, AShorterFrameAfterALongerOneChangesOnlyWhatItCarries) {
    SessionProbe s;
    s.feed(full_rich_frame(494));
    // Copied before the second frame arrives, so it keeps what the long frame stored and can be
    // compared with the state after the short one.
    const RobotState full = s.st();
    Frame shorter = full_rich_frame(288);
    // In 288 bytes the counter, at 284 to 287, is the last field, and the world offset would start
    // at 288, just past the end. Both values differ from the 123456789 and 9 that the long frame
    // left, so stale ones would be noticed.
    shorter.u32(284, 42).f32(252, 3.5f);
    s.feed(shorter);
    const RobotState st = s.st();
    EXPECT_EQ(st.count, 42);
    EXPECT_DOUBLE_EQ(st.realtime_tcp_speed, 3.5);
    EXPECT_EQ(st.world_offset, full.world_offset);
    EXPECT_EQ(st.cgpio_states, full.cgpio_states);
    EXPECT_EQ(st.voltages, full.voltages);
    EXPECT_EQ(st.ft_raw_force, full.ft_raw_force);
    EXPECT_EQ(st.iden_progress, full.iden_progress);
    EXPECT_EQ(st.position_aa, full.position_aa);
}

// One bad field makes the whole frame void: neither the normal part nor the rich part is stored,
// and the report callback stays silent. Each case spoils a single thing in a frame that otherwise
// carries new values.
TEST(ReportApply, InvalidFramesStoreNothing) {
    struct Case {
        const char* what;
        std::function<void(Frame&)> change;
    };
    // The last case writes 200 into the length header of a frame that is 245 bytes long; the
    // others put one field out of range and leave the length alone.
    const Case cases[] = {
        {"state 10", [](Frame& f) { f.state_mode(10, 0); }},
        {"mode 12", [](Frame& f) { f.state_mode(2, 12); }},
        {"collision sensitivity 6", [](Frame& f) { f.u8(131, 6); }},
        {"teach sensitivity 6", [](Frame& f) { f.u8(132, 6); }},
        {"header 200 on 145 bytes", [](Frame& f) { f.u32(0, 200); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionProbe s;
        Recorder any;
        s.register_report_callback(any.cb());
        const RobotState before = s.st();
        Frame f = normal_frame(245);
        // Error 3, command number 9 and 5 joints all differ from a fresh session's 0, 0 and 7, so
        // a partly applied frame would show up in the checks below.
        f.u8(89, 3).u16(5, 9).u8(146, 5);
        c.change(f);
        s.feed(f);
        const RobotState st = s.st();
        EXPECT_EQ(st.state, before.state);
        EXPECT_EQ(st.error_code, 0);
        EXPECT_EQ(st.cmd_num, 0);
        EXPECT_EQ(st.position, before.position);
        EXPECT_EQ(st.motor_enable_states, before.motor_enable_states);
        EXPECT_EQ(s.axis(), 7);  // the rich part is not applied either
        EXPECT_FALSE(s.synced());
        EXPECT_EQ(any.size(), 0u);
    }
}

// The choice is made value by value: one bad float keeps its own predecessor while its neighbours
// in the same array are still taken.
TEST(ReportApply, NonFiniteValuesKeepThePreviousOne) {
    SessionProbe s;
    warm_up(s);
    const RobotState before = s.st();
    Frame f = normal_frame();
    f.f32s(7, {1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 4.0f, 5.0f, 6.0f, 7.0f});
    // Floats are four bytes wide, so 35 is the first position value and 39 the second; the
    // infinity must not hold back the 12.5 beside it.
    f.f32(35, std::numeric_limits<float>::infinity()).f32(39, 12.5f);
    s.feed(f);
    const RobotState st = s.st();
    EXPECT_DOUBLE_EQ(st.angles[2], before.angles[2]);
    EXPECT_DOUBLE_EQ(st.angles[0], 1.0);
    EXPECT_DOUBLE_EQ(st.angles[6], 7.0);
    EXPECT_DOUBLE_EQ(st.position[0], before.position[0]);
    EXPECT_DOUBLE_EQ(st.position[1], 12.5);
}

// The first position value keeps three decimals (1.23456 becomes 1.235), while the fourth and the
// joint angles keep six (0.123456789 becomes 0.123457). One precision for the whole pose would
// fail one of the two checks.
TEST(ReportApply, ValuesAreRoundedByField) {
    SessionProbe s;
    Frame f = normal_frame();
    f.f32s(35, {1.23456f, 2.0f, 3.0f, 0.123456789f, 0.0f, 0.0f});
    f.f32(7, 0.1234567f);
    s.feed(f);
    const RobotState st = s.st();
    EXPECT_DOUBLE_EQ(st.position[0], 1.235);
    EXPECT_DOUBLE_EQ(st.position[3], 0.123457);
    EXPECT_DOUBLE_EQ(st.angles[0], 0.123457);
}

// The TCP and world offsets rarely change, and an unchanged one is not
// rounded again; every change, in any value or only in the sign of a zero,
// must still reach the state, and a non-finite value still keeps the old one.
TEST(ReportApply, OffsetsFollowEveryFrameThroughRepeats) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Step {
        std::array<float, 6> offset;
        std::array<double, 6> expected;
    };
    // The steps share one session and build on each other, so their order matters. The fourth
    // returns to an earlier value after 2.5, so the NaN in the fifth must keep 1.235, the latest
    // finite value, and not 2.5. The sixth repeats the NaN, which compares unequal even to itself,
    // and the last two differ just in the sign of zero.
    const Step steps[] = {
        {{1.23456f, 0, 0, 0.5f, 0, 0}, {1.235, 0, 0, 0.5, 0, 0}},
        {{1.23456f, 0, 0, 0.5f, 0, 0}, {1.235, 0, 0, 0.5, 0, 0}},
        {{2.5f, 0, 0, 0.5f, 0, 0}, {2.5, 0, 0, 0.5, 0, 0}},
        {{1.23456f, 0, 0, 0.5f, 0, 0}, {1.235, 0, 0, 0.5, 0, 0}},
        {{nan, 7, 0, 0.5f, 0, 0}, {1.235, 7, 0, 0.5, 0, 0}},
        {{nan, 7, 0, 0.5f, 0, 0}, {1.235, 7, 0, 0.5, 0, 0}},
        {{-0.0f, 7, 0, 0.5f, 0, 0}, {-0.0, 7, 0, 0.5, 0, 0}},
        {{0.0f, 7, 0, 0.5f, 0, 0}, {0.0, 7, 0, 0.5, 0, 0}},
    };
    SessionProbe s;
    warm_up(s, 494);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const auto& o = steps[i].offset;
        Frame f = full_rich_frame(494);
        // The same six floats go to the TCP offset at 91 and to the world offset at 288, so one
        // table checks both.
        f.f32s(91, {o[0], o[1], o[2], o[3], o[4], o[5]}).f32s(288, {o[0], o[1], o[2], o[3], o[4], o[5]});
        s.feed(f);
        const RobotState st = s.st();
        for (std::size_t k = 0; k < 6; ++k) {
            EXPECT_EQ(st.position_offset[k], steps[i].expected[k]) << k;
            // Negative and positive zero compare equal, so the check above would pass with the
            // wrong one; the sign bit tells them apart.
            EXPECT_EQ(std::signbit(st.position_offset[k]), std::signbit(steps[i].expected[k])) << k;
        }
        // A world offset with a non-finite value is not taken at all.
        const bool finite = std::all_of(o.begin(), o.end(), [](float v) { return std::isfinite(v); });
        // The table fits the world offset in the finite steps alone. In the fifth step the TCP
        // offset takes the 7 in its second value, but the world offset is refused as a whole and
        // still has 0 there.
        if (finite) {
            for (std::size_t k = 0; k < 6; ++k) {
                EXPECT_EQ(st.world_offset[k], steps[i].expected[k]) << k;
                EXPECT_EQ(std::signbit(st.world_offset[k]), std::signbit(steps[i].expected[k])) << k;
            }
        }
    }
}

// An error code can reset the tool-end caches, reset the linear track caches and freeze the pose,
// and these effects are independent: 19 and 28 touch the tool end, 111 the track, while 1, 5 and
// 17 do all three. Both frame layouts must give the same result.
TEST(ReportApply, ErrorCodesClearPeripheralCaches) {
    struct Case {
        int error;
        bool tool_end, track, frozen;
    };
    // 17 and 18 are neighbours with opposite outcomes, which guards the border between codes that
    // clear everything and those that clear nothing.
    const Case cases[] = {
        {0, false, false, false},  {1, true, true, true},    {5, true, true, true},    {17, true, true, true},
        {18, false, false, false}, {19, true, false, false}, {28, true, false, false}, {111, false, true, false},
    };
    // Every value set here differs from its cleared one, so a cache that was reset can be told
    // from one left alone.
    PeripheralCaches filled;
    filled.modbus_baud = 115200;
    filled.gripper_is_enabled = true;
    filled.gripper_speed = 1500;
    filled.gripper_version_numbers = {1, 2, 3};
    filled.glim_gripper_is_enabled = true;
    filled.glim_gripper_speed = 80;
    filled.robotiq_is_activated = true;
    filled.linear_track_baud = 2000000;
    filled.linear_track_is_enabled = true;
    filled.linear_track_speed = 200;
    for (const bool old : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("error {} old protocol {}", c.error, old));
            SessionProbe s;
            s.set_old_protocol(old);
            s.set_caches(filled);
            Frame f = old ? old_frame() : normal_frame();
            const Pose before = s.st().position;
            // The old layout has the error code at byte 7 and the pose at 37, the normal one at 89
            // and 35. The 777 marks a pose that came from this frame.
            if (old)
                f.u8(7, c.error).f32(37, 777.0f);
            else
                f.u8(89, c.error).f32(35, 777.0f);
            s.feed(f);
            const PeripheralCaches k = s.caches();
            // Each check compares "was cleared" with the expected flag, so it fails both when a
            // needed reset is missing and when an unneeded one happens.
            EXPECT_EQ(k.modbus_baud == -1, c.tool_end);
            EXPECT_EQ(!k.gripper_is_enabled, c.tool_end);
            EXPECT_EQ(k.gripper_speed == 0, c.tool_end);
            EXPECT_EQ(k.gripper_version_numbers == (std::array<int, 3>{-1, -1, -1}), c.tool_end);
            EXPECT_EQ(!k.glim_gripper_is_enabled && k.glim_gripper_speed == 0, c.tool_end);
            EXPECT_EQ(!k.robotiq_is_activated, c.tool_end);
            EXPECT_EQ(k.linear_track_baud == -1, c.track);
            EXPECT_EQ(!k.linear_track_is_enabled, c.track);
            // A reset track speed depends on the protocol: 1 on the old one, 0 on the newer one.
            // Without a reset the 200 stays.
            EXPECT_DOUBLE_EQ(k.linear_track_speed, c.track ? (old ? 1 : 0) : 200);
            EXPECT_DOUBLE_EQ(s.st().position[0], c.frozen ? before[0] : 777.0);
            // The code itself is stored even when it freezes the pose.
            EXPECT_EQ(s.st().error_code, c.error);
        }
    }
}

// The first 5 replaces the initial -1 without a call and the repeats are silent, so five frames
// give two calls, for 6 and for 2. The drop from 6 to 2 counts as a change like any rise.
TEST(ReportApply, CounterNotifiesFromTheSecondValueOn) {
    SessionProbe s;
    Recorder counts;
    s.register_count_changed_callback(counts.cb());
    for (const std::uint32_t v : {5u, 5u, 6u, 6u, 2u}) s.feed(Frame(normal_frame(288)).u32(284, v));
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts.at(0).get_int("count"), 6);
    EXPECT_EQ(counts.at(1).get_int("count"), 2);
    EXPECT_EQ(s.st().count, 2);
}

TEST(ReportApply, ReadyRule) {
    SessionProbe s;  // 7 joints
    // A value far from 0, so that a report that clears readiness can be seen to reset this one
    // too.
    s.set_sleep_finish(1e12);
    s.feed(normal_frame());
    EXPECT_FALSE(s.ready()) << "the first report after connect always clears";
    EXPECT_EQ(s.sleep_finish(), 0);
    s.feed(normal_frame());
    EXPECT_TRUE(s.ready());

    struct Case {
        const char* what;
        int state, brake, enable, axis;
        bool ready;
    };
    // In both masks bit 0 belongs to joint 1, and a clear brake bit means braked. 0x3F leaves out
    // joint 7, which matters on a 7-joint arm and not on a 6-joint one; 0x1F leaves out joint 6 as
    // well. 0x7F covers all seven joints and clears just the unused top bit.
    const Case cases[] = {
        {"all set", 2, 0xFF, 0xFF, 7, true},
        {"state 4", 4, 0xFF, 0xFF, 7, false},
        {"state 5", 5, 0xFF, 0xFF, 7, false},
        {"state 3", 3, 0xFF, 0xFF, 7, true},
        {"joint 7 disabled", 2, 0xFF, 0x3F, 7, false},
        {"joint 7 braked on a 6-joint arm", 2, 0x3F, 0xFF, 6, true},
        {"joint 6 braked on a 6-joint arm", 2, 0x1F, 0xFF, 6, false},
        {"spare bit clear", 2, 0x7F, 0x7F, 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Frame f = normal_frame(245);
        f.state_mode(c.state, 0).u8(87, c.brake).u8(88, c.enable).u8(146, c.axis);
        // The cases share a session, so this first feed still judges by the joint count of the
        // case before. With 0x3F on a 6-joint arm it would use 7 joints and say not ready; the
        // second feed uses 6 and says ready.
        s.feed(f);  // the joint count of a rich frame applies after its ready rule
        s.set_sleep_finish(1e12);
        s.feed(f);
        EXPECT_EQ(s.ready(), c.ready);
        EXPECT_EQ(s.sleep_finish() == 0, !c.ready);
    }
}

TEST(ReportApply, RealReportsDecideReadinessByStateAlone) {
    SessionProbe s(BaseOptions{.report_type = "real"});
    // The code is put into the state by hand because a real report cannot bring one, yet a stored
    // code must still freeze the pose when such a report arrives.
    s.edit([](RobotState& st) { st.error_code = 7; });
    Frame f(87);
    f.state_mode(2, 1).u16(5, 4).f32s(35, {5, 6, 7, 0, 0, 0});
    s.feed(f);
    EXPECT_TRUE(s.ready()) << "no first-report rule for real reports";
    EXPECT_EQ(s.st().mode, 1);
    EXPECT_EQ(s.st().cmd_num, 4);
    EXPECT_EQ(s.st().error_code, 7) << "real reports carry no codes";
    EXPECT_DOUBLE_EQ(s.st().position[0], 201.5) << "error 7 keeps the pose";
    s.feed(Frame(87).state_mode(4, 1));
    EXPECT_FALSE(s.ready());
}

TEST(ReportApply, PayloadCentreFollowsTheFirmware) {
    struct Case {
        std::array<int, 3> version;
        double scale;
    };
    // 1.9.0 ends in a number below that of 0.2.1 and still counts as newer, so the three numbers
    // have to be compared in order, the first one deciding before the last.
    const Case cases[] = {{{0, 1, 0}, 1000}, {{0, 2, 0}, 1000}, {{0, 2, 1}, 1}, {{1, 9, 0}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}.{}.{}", c.version[0], c.version[1], c.version[2]));
        SessionProbe s;
        s.set_version(c.version[0], c.version[1], c.version[2]);
        s.feed(Frame(normal_frame()).f32s(115, {1.5f, 0.0f, 0.0f, 0.05f}));
        EXPECT_DOUBLE_EQ(s.st().tcp_load.mass, 1.5);
        EXPECT_DOUBLE_EQ(s.st().tcp_load.center[2], std::round(double(0.05f) * c.scale * 1000) / 1000);
    }
}

// Each callback fires on a difference from the stored value, not on each report. The first frame
// therefore reports state 2, since a fresh session holds 4, but says nothing of the codes, mode
// and temperatures that already match.
TEST(ReportApply, ChangeNotificationsCarryTheirKeys) {
    SessionProbe s;
    Recorder errs, states, modes, bits, cmds, temps, iden;
    s.register_error_warn_changed_callback(errs.cb());
    s.register_state_changed_callback(states.cb());
    s.register_mode_changed_callback(modes.cb());
    s.register_mtable_mtbrake_changed_callback(bits.cb());
    s.register_cmdnum_changed_callback(cmds.cb());
    s.register_temperature_changed_callback(temps.cb());
    s.register_iden_progress_changed_callback(iden.cb());
    Frame f = normal_frame(494);
    s.feed(f);
    s.feed(f);  // nothing changed: no notifications
    EXPECT_EQ(errs.size(), 0u);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states.at(0).get_int("state"), 2);
    EXPECT_EQ(modes.size(), 0u);  // mode 0 was stored already
    ASSERT_EQ(bits.size(), 1u);
    EXPECT_EQ(bits.at(0).keys(), (std::vector<std::string>{"mtable", "mtbrake"}));
    EXPECT_EQ(bits.at(0).get_bools("mtable"), std::vector<bool>(8, true));
    EXPECT_EQ(temps.size(), 0u);  // all zero, as stored

    // Changes one value for each callback at once. The temperatures start at 245, so byte 250 is
    // the sixth of them, and 0x7F in the enable byte clears the last of the eight flags.
    f.u8(89, 22).u8(90, 3).state_mode(1, 4).u16(5, 12).u8(88, 0x7F).u8(250, 31).u8(481, 9);
    s.feed(f);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs.at(0).keys(), (std::vector<std::string>{"warn_code", "error_code"}));
    EXPECT_EQ(errs.at(0).get_int("error_code"), 22);
    EXPECT_EQ(errs.at(0).get_int("warn_code"), 3);
    EXPECT_EQ(states.at(1).get_int("state"), 1);
    EXPECT_EQ(modes.at(0).get_int("mode"), 4);
    EXPECT_EQ(cmds.at(0).get_int("cmdnum"), 12);
    EXPECT_FALSE(bits.at(1).get_bools("mtable")[7]);
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_DOUBLE_EQ(temps.at(0).get_doubles("temperatures")[5], 31);
    EXPECT_EQ(iden.at(0).get_int("progress"), 9);
}

TEST(ReportApply, LocationFiresBeforeReportInInterfaceUnits) {
    for (const bool radians : {false, true}) {
        SCOPED_TRACE(radians);
        // A local subclass, because the unit flag has to be set from inside the session class, and
        // before the first report is converted for the callbacks.
        struct Probe : SessionProbe {
            explicit Probe(bool r) { default_is_radian_ = r; }
        } s(radians);
        // Both callbacks append to the same list, which is what makes their relative order
        // visible.
        std::vector<std::string> order;
        std::vector<EventPayload> seen;
        s.register_report_location_callback(Callback([&](const EventPayload& p) {
            order.push_back("location");
            seen.push_back(p);
        }));
        s.register_report_callback(Callback([&](const EventPayload& p) {
            order.push_back("report");
            seen.push_back(p);
        }));
        s.feed(normal_frame());
        ASSERT_EQ(order, (std::vector<std::string>{"location", "report"}));
        EXPECT_EQ(seen[0].keys(), (std::vector<std::string>{"cartesian"}));
        EXPECT_EQ(seen[1].keys(), (std::vector<std::string>{"cartesian", "joints", "error_code", "warn_code", "state",
                                                            "mtable", "mtbrake", "cmdnum"}));
        // Reports carry radians and the payload follows the session's unit. In degrees the 3.0
        // becomes about 171.89 and the joint's 0.2 about 11.46, while the distance 300.5 is the
        // same in both.
        const double k = radians ? 1.0 : 180.0 / std::numbers::pi;
        EXPECT_DOUBLE_EQ(seen[1].get_doubles("cartesian")[0], 300.5);
        EXPECT_DOUBLE_EQ(seen[1].get_doubles("cartesian")[3], 3.0 * k);
        EXPECT_DOUBLE_EQ(seen[1].get_doubles("joints")[1], 0.2 * k);
        EXPECT_EQ(seen[1].get_int("state"), 2);
    }
}

// The last used pose follows the reports at two moments: the first one without an error, and when
// the arm goes from moving to rest with no command of this session behind it. In between, reports
// change the state but not the last used pose, so 200 and 300 leave it at 100.
TEST(ReportApply, SynchronisesOnceAndAgainAfterAnUncommandedStop) {
    SessionProbe s;
    Frame f = normal_frame();
    f.u8(89, 9);  // an error: not yet
    s.feed(f);
    EXPECT_FALSE(s.synced());
    f.u8(89, 0).f32(35, 100.0f);
    s.feed(f);
    EXPECT_TRUE(s.synced());
    EXPECT_DOUBLE_EQ(s.last_used().position[0], 100.0);

    f.f32(35, 200.0f);
    s.feed(f);
    EXPECT_DOUBLE_EQ(s.last_used().position[0], 100.0) << "synchronised at most once";

    // Moving, then coming to rest without a motion command from this session.
    f.state_mode(1, 0).f32(35, 300.0f);
    s.feed(f);
    EXPECT_DOUBLE_EQ(s.last_used().position[0], 100.0);
    f.state_mode(2, 0).f32(35, 400.0f);
    s.feed(f);
    EXPECT_DOUBLE_EQ(s.last_used().position[0], 400.0);
    EXPECT_DOUBLE_EQ(s.last_used().angles[6], s.st().angles[6]);
}

TEST(ReportApply, OldProtocolLayouts) {
    SessionProbe s;
    s.set_old_protocol(true);
    Recorder states;
    s.register_state_changed_callback(states.cb());
    Frame f = old_frame(187);
    f.u8(4, 1).u16(61, 40).u8(87, 3).u8(88, 6);  // arm type 3 forces 7 joints over the reported 6
    f.f32s(123, {1000, 1, 2, 3, 4});
    // Fed twice because the first report clears readiness, which is checked below. The repeat also
    // shows that an unchanged state is notified once.
    s.feed(f);
    s.feed(f);
    EXPECT_EQ(s.st().state, 1);
    EXPECT_EQ(s.st().cmd_num, 40);
    EXPECT_EQ(s.st().mode, 0);
    EXPECT_EQ(s.axis(), 7);
    EXPECT_EQ(s.device_type(), 3);
    EXPECT_DOUBLE_EQ(s.limits().tcp_jerk, 1000);
    EXPECT_TRUE(s.ready());
    EXPECT_EQ(states.size(), 1u);

    struct Case {
        int arm_type, reported_axis, axis;
    };
    // Types 5 and 6 set the joint count themselves and override the reported 7, while type 7 ends
    // with the reported 5. The last case reports 9 and the count stays at the 5 of the case
    // before, so the order of the cases matters.
    for (const Case c : {Case{5, 7, 5}, Case{6, 7, 6}, Case{7, 5, 5}, Case{8, 9, 5}}) {
        s.feed(Frame(old_frame(187)).u8(87, c.arm_type).u8(88, c.reported_axis));
        EXPECT_EQ(s.axis(), c.axis) << c.arm_type;
    }

    // A new session, because the one above has already taken reports and could have synchronised
    // from them.
    SessionProbe later;
    later.set_old_protocol(true);
    Frame stopped = old_frame();
    stopped.u8(4, 6);
    later.feed(stopped);
    EXPECT_FALSE(later.synced()) << "state 6 does not synchronise on old firmware";
}

// Each part of a frame is applied on its own: one too short for the normal part changes nothing,
// and one of 200 bytes gets its normal part stored while the rich part, which needs 245, is left
// out. Neither error reaches the caller of feed.
TEST(ReportApply, ShortFrameErrorsAreContained) {
    SessionProbe s;
    s.feed(Frame(100));  // shorter than the normal layout: logged, nothing applied
    EXPECT_EQ(s.st().state, 4);
    Frame rich = normal_frame(200);  // a valid normal part, too short for the rich part
    // Asks for 5 joints in the rich part, so the 7 checked at the end shows that this byte was not
    // used.
    rich.u8(146, 5);
    s.feed(rich);
    EXPECT_EQ(s.st().state, 2);
    EXPECT_EQ(s.axis(), 7);
}
