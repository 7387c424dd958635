// Frame layouts decoded from bytes: offsets, optional groups by frame size,
// short frames and the normal report's validation.

#include "report_test_support.hpp"
#include "robot/report_frames.hpp"

#include <gtest/gtest.h>

using namespace vekta;
using namespace vekta::report;
using vekta::test::Frame;
using vekta::test::full_rich_frame;

// Both parsers get the same 494-byte buffer and take their fields from absolute offsets in it. For
// many arrays the last element is checked, since a wrong start, stride or element width shows up
// there even when the first element happens to be right.
TEST(ReportLayout, RichFrameFieldsAtTheirOffsets) {
    const Frame f = full_rich_frame();
    NormalReport n;
    RichExtension x;
    parse_normal(f.view(), n);
    parse_rich_extension(f.view(), x);

    EXPECT_EQ(n.length, 494u);
    EXPECT_EQ(n.state, 1);
    EXPECT_EQ(n.mode, 2);
    EXPECT_EQ(n.cmd_num, 300);
    EXPECT_FLOAT_EQ(n.angles[6], 0.7f);
    EXPECT_FLOAT_EQ(n.pose[2], 150.125f);
    EXPECT_FLOAT_EQ(n.torques[6], 7);
    EXPECT_EQ(n.brake_bits, 0x0F);
    EXPECT_EQ(n.enable_bits, 0xF0);
    EXPECT_EQ(n.error_code, 19);
    EXPECT_EQ(n.warn_code, 7);
    EXPECT_FLOAT_EQ(n.tcp_offset[0], 1.5f);
    EXPECT_FLOAT_EQ(n.tcp_offset[5], 0.3f);
    EXPECT_FLOAT_EQ(n.payload[0], 1.25f);
    EXPECT_FLOAT_EQ(n.payload[3], 0.03f);
    EXPECT_EQ(n.collision_sensitivity, 4);
    EXPECT_EQ(n.teach_sensitivity, 5);
    EXPECT_FLOAT_EQ(n.gravity_direction[2], -0.75f);

    EXPECT_EQ(x.arm_type, 11);
    EXPECT_EQ(x.axis, 6);
    EXPECT_EQ(x.master_id, 21);
    EXPECT_EQ(x.motor_fid, 24);
    EXPECT_FLOAT_EQ(x.tcp_limits[0], 100);
    EXPECT_FLOAT_EQ(x.tcp_limits[4], 4);
    EXPECT_FLOAT_EQ(x.joint_limits[0], 200);
    EXPECT_FLOAT_EQ(x.joint_limits[4], 8);
    // One entry per servo holds two codes: entry 0 is 10 and 30, entry 7 is 17 and 37. Checking
    // both ends catches a swapped pair as well as a wrong step between entries.
    EXPECT_EQ(x.servo_codes[0], (std::array<int, 2>{10, 30}));
    EXPECT_EQ(x.servo_codes[7], (std::array<int, 2>{17, 37}));
    EXPECT_EQ(x.temperatures[6], 46);
    EXPECT_FLOAT_EQ(x.realtime_tcp_speed, 9);
    EXPECT_FLOAT_EQ(x.realtime_joint_speeds[6], 17);
    EXPECT_EQ(x.count, 123456789u);
    EXPECT_FLOAT_EQ(x.world_offset[2], 30);
    EXPECT_EQ(x.cgpio_reset_enable, 1);
    EXPECT_TRUE(x.is_simulation_robot);  // any non-zero byte
    EXPECT_EQ(x.collision_tool_type, 3);
    EXPECT_FLOAT_EQ(x.collision_tool_params[5], 6);
    EXPECT_EQ(x.voltages_raw[6], 2406);
    EXPECT_FLOAT_EQ(x.currents[6], 1.1f);
    EXPECT_EQ(x.cgpio_module_state, 1);
    EXPECT_EQ(x.cgpio_module_error, 6);
    EXPECT_EQ(x.cgpio_words[7], 1007);
    EXPECT_EQ(x.di_modes[7], 7);
    // The values checked in the four mode tables are 7, 10, 20 and 37, so a table read from a
    // neighbour's offset cannot pass by coincidence.
    EXPECT_EQ(x.do_modes[0], 10);
    EXPECT_EQ(x.di_modes_high[0], 20);
    EXPECT_EQ(x.do_modes_high[7], 37);
    EXPECT_FLOAT_EQ(x.ft_ext_force[5], 6);
    EXPECT_FLOAT_EQ(x.ft_raw_force[0], 7);
    EXPECT_EQ(x.iden_progress, 55);
    EXPECT_FLOAT_EQ(x.pose_aa_orientation[2], 0.33f);
}

// The flags are cumulative: once a group is present at some size, it stays present in every larger
// row. A new group needs its own flag, a row at its exact end and a true in all rows after that.
TEST(ReportLayout, RichGroupsFollowTheFrameSize) {
    struct Case {
        std::size_t size;
        bool temps, speeds, count, world, reset, extended, io_high, force, iden, aa;
    };
    // At 288 bytes the count is present but the world offset is not; at 312 both are. The 493 row
    // is one byte short of the last group, which must then be reported absent rather than partly
    // read, and the 600 row shows that extra trailing bytes do no harm.
    const Case cases[] = {
        {245, false, false, false, false, false, false, false, false, false, false},
        {252, true, false, false, false, false, false, false, false, false, false},
        {284, true, true, false, false, false, false, false, false, false, false},
        {288, true, true, true, false, false, false, false, false, false, false},
        {312, true, true, true, true, false, false, false, false, false, false},
        {314, true, true, true, true, true, false, false, false, false, false},
        {417, true, true, true, true, true, true, false, false, false, false},
        {433, true, true, true, true, true, true, true, false, false, false},
        {481, true, true, true, true, true, true, true, true, false, false},
        {482, true, true, true, true, true, true, true, true, true, false},
        {493, true, true, true, true, true, true, true, true, true, false},
        {494, true, true, true, true, true, true, true, true, true, true},
        {600, true, true, true, true, true, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // A fresh result for each row keeps a flag set by an earlier size from leaking into the
        // next one.
        RichExtension x;
        parse_rich_extension(Frame(c.size).view(), x);
        EXPECT_EQ(x.has_temperatures, c.temps);
        EXPECT_EQ(x.has_speeds, c.speeds);
        EXPECT_EQ(x.has_count, c.count);
        EXPECT_EQ(x.has_world_offset, c.world);
        EXPECT_EQ(x.has_reset_enables, c.reset);
        EXPECT_EQ(x.has_extended, c.extended);
        EXPECT_EQ(x.has_io_high, c.io_high);
        EXPECT_EQ(x.has_force, c.force);
        EXPECT_EQ(x.has_iden_progress, c.iden);
        EXPECT_EQ(x.has_pose_aa, c.aa);
    }
}

TEST(ReportLayout, ShortFramesAreDecodeErrors) {
    struct Case {
        const char* layout;
        // The parsers fill different result types, so each lambda owns a local result and hides it
        // behind one common signature. Only whether the call throws matters here.
        std::function<void(ByteView)> parse;
        std::size_t min;
    };
    const Case cases[] = {
        {"real",
         [](ByteView f) {
             // The minimum of 87 is where the seven torque floats end: they start at 59, and 59 +
             // 7 * 4 = 87. The force groups behind them are optional.
             RealReport r;
             parse_real(f, r);
         },
         87},
        {"normal",
         [](ByteView f) {
             NormalReport r;
             parse_normal(f, r);
         },
         145},
        {"rich",
         [](ByteView f) {
             RichExtension r;
             parse_rich_extension(f, r);
         },
         245},
        {"old normal",
         [](ByteView f) {
             // Here 87 is the end of the six TCP offset floats, 63 + 6 * 4, so it equals the real
             // report's minimum although the layouts differ.
             OldNormalReport r;
             parse_old_normal(f, r);
         },
         87},
        {"old rich",
         [](ByteView f) {
             OldRichExtension r;
             parse_old_rich_extension(f, r);
         },
         187},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        // The limit is tested from both sides: for the real report 86 bytes must throw and 87 must
        // parse.
        EXPECT_THROW(c.parse(Frame(c.min - 1).view()), ReportDecodeError);
        EXPECT_NO_THROW(c.parse(Frame(c.min).view()));
    }
}

// Decoding and validation are separate steps. Out-of-range values still parse without an
// exception, and only normal_report_valid turns them down.
TEST(ReportLayout, NormalValidation) {
    struct Case {
        const char* what;
        std::function<void(Frame&)> change;
        std::size_t size;
        bool valid;
    };
    // State and mode are tested on both sides of their limits: 9 passes and 10 fails, 11 passes
    // and 12 fails. A header of 200 on 145 bytes is refused, yet 233 on 245 bytes is accepted, so
    // a plain equality test between header and size would break this table.
    const Case cases[] = {
        {"baseline", [](Frame&) {}, 145, true},
        {"state 9", [](Frame& f) { f.state_mode(9, 0); }, 145, true},
        {"state 10", [](Frame& f) { f.state_mode(10, 0); }, 145, false},
        {"mode 11", [](Frame& f) { f.state_mode(2, 11); }, 145, true},
        {"mode 12", [](Frame& f) { f.state_mode(2, 12); }, 145, false},
        {"collision sensitivity 6", [](Frame& f) { f.u8(131, 6); }, 145, false},
        {"teach sensitivity 6", [](Frame& f) { f.u8(132, 6); }, 145, false},
        {"header 200 on 145 bytes", [](Frame& f) { f.u32(0, 200); }, 145, false},
        {"header 233 on 245 bytes", [](Frame& f) { f.u32(0, 233); }, 245, true},
        {"header 233 on 233 bytes", [](Frame&) {}, 233, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Frame f = vekta::test::normal_frame(c.size);
        c.change(f);
        NormalReport n;
        parse_normal(f.view(), n);
        // The received size is passed separately because the parsed length is only what the header
        // claims, and the two can differ.
        EXPECT_EQ(normal_report_valid(n, f.b.size()), c.valid);
    }
}

TEST(ReportLayout, RealAndOldLayouts) {
    Frame real(135);
    // Each setter takes the byte offset first. The float runs meet without gaps: seven from 7 end
    // at 35, six from there end at 59, and seven more end at 87, where the force groups begin.
    real.state_mode(3, 4).u16(5, 17).f32s(7, {1, 2, 3, 4, 5, 6, 7}).f32s(35, {10, 11, 12, 13, 14, 15});
    real.f32s(59, {21, 22, 23, 24, 25, 26, 27}).f32s(87, {31, 32, 33, 34, 35, 36}).f32s(111, {41, 42, 43, 44, 45, 46});
    RealReport r;
    parse_real(real.view(), r);
    EXPECT_EQ(r.state, 3);
    EXPECT_EQ(r.mode, 4);
    EXPECT_EQ(r.cmd_num, 17);
    EXPECT_FLOAT_EQ(r.pose[5], 15);
    EXPECT_FLOAT_EQ(r.torques[0], 21);
    EXPECT_TRUE(r.has_force);
    EXPECT_FLOAT_EQ(r.ft_raw_force[5], 46);
    // The result object is reused on purpose. Its force flag is still true from the 135-byte
    // frame, so the parser has to clear it when one byte is missing from the second force group,
    // which ends at 111 + 6 * 4 = 135.
    parse_real(Frame(134).view(), r);
    EXPECT_FALSE(r.has_force);

    // 187 bytes is the old rich minimum, so one buffer serves both old parsers.
    Frame old(187);
    old.u8(4, 6).u8(5, 0x3F).u8(6, 0x1F).u8(7, 11).u8(8, 12).f32s(9, {1, 2, 3, 4, 5, 6, 7});
    // 513 is 2 * 256 + 1, so its two bytes differ and a swapped byte order would give 258 instead.
    old.f32s(37, {10, 11, 12, 13, 14, 15}).u16(61, 513).f32s(63, {20, 21, 22, 23, 24, 25});
    old.u8(87, 5).u8(88, 7).u8(89, 1).u8(90, 2).u8(91, 3).u8(92, 4);
    old.f32s(123, {1000, 1, 2, 3, 4}).f32s(143, {20, 5, 6, 7, 8});
    OldNormalReport o;
    OldRichExtension ox;
    parse_old_normal(old.view(), o);
    parse_old_rich_extension(old.view(), ox);
    EXPECT_EQ(o.state, 6);
    EXPECT_EQ(o.brake_bits, 0x3F);
    EXPECT_EQ(o.enable_bits, 0x1F);
    EXPECT_EQ(o.error_code, 11);
    EXPECT_EQ(o.warn_code, 12);
    EXPECT_FLOAT_EQ(o.angles[6], 7);
    EXPECT_FLOAT_EQ(o.pose[0], 10);
    EXPECT_EQ(o.cmd_num, 513);
    EXPECT_FLOAT_EQ(o.tcp_offset[5], 25);
    EXPECT_EQ(ox.arm_type, 5);
    EXPECT_EQ(ox.axis, 7);
    EXPECT_EQ(ox.motor_fid, 4);
    EXPECT_FLOAT_EQ(ox.tcp_limits[0], 1000);
    EXPECT_FLOAT_EQ(ox.joint_limits[4], 8);
}

// Index 0 is the lowest bit. The pattern has bits 0, 2 and 7 set and is not symmetric, so a list
// built from the highest bit down would not match.
TEST(ReportLayout, BitListsHoldBitI) { EXPECT_EQ(bit_list(0b10000101), (std::array<int, 8>{1, 0, 1, 0, 0, 0, 0, 1})); }
