// Report frame layouts: fixed offsets, read straight from the frame bytes.

#include "robot/report_frames.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstring>

namespace vekta::report {

namespace {

// Reader over one frame; every offset is checked by the caller's size test.
struct Reader {
    // Borrowed, not owned: the frame bytes must stay alive as long as the reader does.
    const std::uint8_t* p;
    std::uint8_t u8(std::size_t at) const { return p[at]; }
    std::uint16_t u16(std::size_t at) const { return bytes_to_u16(p + at); }
    std::uint32_t u32(std::size_t at) const { return bytes_to_u32(p + at); }
    float f32(std::size_t at) const { return bytes_to_fp32(p + at); }
    // Runs of singles are copied whole where the host is little-endian as
    // the frames are: the per-value loop was a tenth of a frame's handling.
    template <std::size_t N>
    void f32s(std::size_t at, std::array<float, N>& out) const {
        if constexpr (std::endian::native == std::endian::little) {
            // Copying bytes also avoids alignment trouble, since runs start at offsets such as 7
            // that are not multiples of four.
            std::memcpy(out.data(), p + at, sizeof(float) * N);
        } else {
            for (std::size_t i = 0; i < N; ++i) out[i] = bytes_to_fp32(p + at + 4 * i);
        }
    }
    template <std::size_t N>
    void u8s(std::size_t at, std::array<std::uint8_t, N>& out) const {
        std::memcpy(out.data(), p + at, N);
    }
    template <std::size_t N>
    void u16s(std::size_t at, std::array<std::uint16_t, N>& out) const {
#pragma GCC unroll 8
        // Each value takes two bytes, so element 3 of a run starting at 385 is read at 391.
        for (std::size_t i = 0; i < N; ++i) out[i] = u16(at + 2 * i);
    }
    template <std::size_t N>
    void ints(std::size_t at, std::array<int, N>& out) const {
#pragma GCC unroll 8
        // Each value is a single byte widened to int, so the results lie between 0 and 255.
        for (std::size_t i = 0; i < N; ++i) out[i] = p[at + i];
    }
};

// The guard for the unchecked reads in Reader: each parser calls it before creating one. A frame
// of exactly the required size passes.
void require(ByteView frame, std::size_t size, const char* layout) {
    if (frame.size() < size)
        throw ReportDecodeError(fmt::format("{} report of {} bytes is shorter than {}", layout, frame.size(), size));
}

}  // namespace

void parse_real(ByteView frame, RealReport& out) {
    require(frame, RealReport::kMinSize, "real");
    const Reader r{frame.data()};
    out.length = r.u32(0);
    // One byte carries both values, the state in the low four bits and the mode in the high four:
    // 0x12 gives state 2 and mode 1.
    out.state = r.u8(4) & 0x0F;
    out.mode = r.u8(4) >> 4;
    out.cmd_num = r.u16(5);
    // The blocks follow each other without gaps: seven angles fill bytes 7 to 34, six pose values
    // 35 to 58 and seven torques 59 to 86.
    r.f32s(7, out.angles);
    r.f32s(35, out.pose);
    r.f32s(59, out.torques);
    // The two force blocks fill bytes 87 to 134. In a shorter frame the flag is false and the
    // force fields are not written.
    out.has_force = frame.size() >= RealReport::kForceSize;
    if (out.has_force) {
        r.f32s(87, out.ft_ext_force);
        r.f32s(111, out.ft_raw_force);
    }
}

// Shares its first 87 bytes with the real layout. It only decodes; ranges and the length field are
// left to normal_report_valid.
void parse_normal(ByteView frame, NormalReport& out) {
    require(frame, NormalReport::kMinSize, "normal");
    const Reader r{frame.data()};
    out.length = r.u32(0);
    out.state = r.u8(4) & 0x0F;
    out.mode = r.u8(4) >> 4;
    out.cmd_num = r.u16(5);
    r.f32s(7, out.angles);
    r.f32s(35, out.pose);
    r.f32s(59, out.torques);
    out.brake_bits = r.u8(87);
    out.enable_bits = r.u8(88);
    out.error_code = r.u8(89);
    out.warn_code = r.u8(90);
    r.f32s(91, out.tcp_offset);
    // Four values, the mass followed by the three centre coordinates.
    r.f32s(115, out.payload);
    out.collision_sensitivity = r.u8(131);
    out.teach_sensitivity = r.u8(132);
    r.f32s(133, out.gravity_direction);
}

// Reads the bytes after the normal part, which ends at 144, so it takes the same whole frame and
// not a slice. Beyond the minimum size, each optional block has a threshold equal to the offset
// just past its last byte. The thresholds rise, so a frame that holds one block holds all the
// earlier ones too.
void parse_rich_extension(ByteView frame, RichExtension& out) {
    require(frame, RichExtension::kMinSize, "rich");
    const Reader r{frame.data()};
    const std::size_t n = frame.size();
    out.arm_type = r.u8(145);
    out.axis = r.u8(146);
    out.master_id = r.u8(147);
    out.slave_id = r.u8(148);
    out.motor_tid = r.u8(149);
    out.motor_fid = r.u8(150);
    r.f32s(181, out.tcp_limits);
    r.f32s(201, out.joint_limits);
#pragma GCC unroll 8
    // Two bytes per servo: index 2 is read from bytes 233 and 234, and the last pair ends at 244.
    for (std::size_t i = 0; i < 8; ++i) out.servo_codes[i] = {r.u8(229 + 2 * i), r.u8(230 + 2 * i)};

    // Seven one-byte temperatures from 245 end at 251, hence 252. A change of offset or length in
    // any block must be matched in its threshold.
    out.has_temperatures = n >= 252;
    if (out.has_temperatures) r.ints(245, out.temperatures);
    out.has_speeds = n >= 284;
    if (out.has_speeds) {
        out.realtime_tcp_speed = r.f32(252);
        r.f32s(256, out.realtime_joint_speeds);
    }
    out.has_count = n >= 288;
    if (out.has_count) out.count = r.u32(284);
    out.has_world_offset = n >= 312;
    if (out.has_world_offset) r.f32s(288, out.world_offset);
    out.has_reset_enables = n >= 314;
    if (out.has_reset_enables) {
        out.cgpio_reset_enable = r.u8(312);
        out.tgpio_reset_enable = r.u8(313);
    }
    // This block is taken whole or not at all; its last part, eight output modes from 409, ends at
    // 416.
    out.has_extended = n >= 417;
    if (out.has_extended) {
        out.is_simulation_robot = r.u8(314) != 0;
        out.self_collision_enabled = r.u8(315);
        out.collision_tool_type = r.u8(316);
        r.f32s(317, out.collision_tool_params);
        r.u16s(341, out.voltages_raw);
        r.f32s(355, out.currents);
        out.cgpio_module_state = r.u8(383);
        out.cgpio_module_error = r.u8(384);
        r.u16s(385, out.cgpio_words);
        r.u8s(401, out.di_modes);
        r.u8s(409, out.do_modes);
    }
    out.has_io_high = n >= 433;
    if (out.has_io_high) {
        r.u8s(417, out.di_modes_high);
        r.u8s(425, out.do_modes_high);
    }
    out.has_force = n >= 481;
    if (out.has_force) {
        r.f32s(433, out.ft_ext_force);
        r.f32s(457, out.ft_raw_force);
    }
    out.has_iden_progress = n >= 482;
    if (out.has_iden_progress) out.iden_progress = r.u8(481);
    // Three values of four bytes from 482 end at 493; they hold the orientation only.
    out.has_pose_aa = n >= 494;
    if (out.has_pose_aa) r.f32s(482, out.pose_aa_orientation);
}

// Here the state takes the whole byte, as there is no mode to share it, and the command count
// comes after the pose instead of before the angles.
void parse_old_normal(ByteView frame, OldNormalReport& out) {
    require(frame, OldNormalReport::kMinSize, "old normal");
    const Reader r{frame.data()};
    out.length = r.u32(0);
    out.state = r.u8(4);
    out.brake_bits = r.u8(5);
    out.enable_bits = r.u8(6);
    out.error_code = r.u8(7);
    out.warn_code = r.u8(8);
    r.f32s(9, out.angles);
    r.f32s(37, out.pose);
    out.cmd_num = r.u16(61);
    r.f32s(63, out.tcp_offset);
}

void parse_old_rich_extension(ByteView frame, OldRichExtension& out) {
    require(frame, OldRichExtension::kMinSize, "old rich");
    const Reader r{frame.data()};
    // The old normal part ends with the offset at byte 86, so the extension starts here.
    out.arm_type = r.u8(87);
    out.axis = r.u8(88);
    out.master_id = r.u8(89);
    out.slave_id = r.u8(90);
    out.motor_tid = r.u8(91);
    out.motor_fid = r.u8(92);
    r.f32s(123, out.tcp_limits);
    r.f32s(143, out.joint_limits);
}

// The length field must match the bytes received, with one accepted exception: 233 stated and 245
// received. The limits are inclusive. State and mode come from four bits each and could reach 15,
// so states 10 to 15 and modes 12 to 15 are rejected here.
bool normal_report_valid(const NormalReport& r, std::size_t received) {
    const bool length_ok = r.length == received || (r.length == 233 && received == 245);
    return length_ok && r.collision_sensitivity >= 0 && r.collision_sensitivity <= 5 && r.teach_sensitivity >= 0 &&
           r.teach_sensitivity <= 5 && r.mode >= 0 && r.mode <= 11 && r.state >= 0 && r.state <= 9;
}

}  // namespace vekta::report
