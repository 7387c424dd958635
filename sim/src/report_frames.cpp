// Report frame encoders of the simulated controller: fixed offsets, u16/u32
// big-endian, singles little-endian.

#include "vekta_sim/report_frames.hpp"

#include <cstring>

namespace vekta::sim {

namespace {

// A zero-filled buffer written at absolute offsets: the order of writes does not matter, and bytes
// nobody writes stay zero. Offsets are not checked, so each one plus its field width must lie
// within the size given to the constructor.
class Writer {
public:
    explicit Writer(std::size_t size) : b_(size, 0) {}
    void u8(std::size_t at, int v) { b_[at] = static_cast<std::uint8_t>(v); }
    void u16(std::size_t at, unsigned v) {
        b_[at] = static_cast<std::uint8_t>(v >> 8);
        b_[at + 1] = static_cast<std::uint8_t>(v);
    }
    void u32(std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i) b_[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
    // Copies the bit pattern into an integer and emits its lowest byte first, whatever the host's
    // byte order: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
    void f32(std::size_t at, float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        for (std::size_t i = 0; i < 4; ++i) b_[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
    }
    template <std::size_t N>
    void f32s(std::size_t at, const std::array<float, N>& vs) {
        for (std::size_t i = 0; i < N; ++i) f32(at + 4 * i, vs[i]);
    }
    Bytes take() { return std::move(b_); }

private:
    Bytes b_;
};

// Starts at byte 4 because encode_report fills in the length prefix last. The torques begin at 59
// and end where the shorter real-time frame does, at 87.
void new_core(Writer& w, const ReportContent& c) {
    // Mode goes in the high four bits and state in the low four: mode 1 with state 2 gives 0x12.
    w.u8(4, (c.mode & 0x0F) << 4 | (c.state & 0x0F));
    w.u16(5, static_cast<unsigned>(c.cmd_num));
    w.f32s(7, c.angles);
    w.f32s(35, c.pose);
    w.f32s(59, c.torques);
}

// Includes the core fields itself, so a rich frame needs only this call followed by rich_part.
void normal_part(Writer& w, const ReportContent& c) {
    new_core(w, c);
    w.u8(87, c.brake_bits);
    w.u8(88, c.enable_bits);
    w.u8(89, c.error_code);
    w.u8(90, c.warn_code);
    w.f32s(91, c.tcp_offset);
    w.f32s(115, c.payload);
    w.u8(131, c.collision_sensitivity);
    w.u8(132, c.teach_sensitivity);
    w.f32s(133, c.gravity_direction);
}

// Shared by both rich layouts, at 145 and at 87. In each, the next field starts 36 bytes after
// this block, so the 30 bytes behind these six stay zero.
void ids(Writer& w, std::size_t at, const ReportContent& c) {
    w.u8(at, c.arm_type);
    w.u8(at + 1, c.axis);
    w.u8(at + 2, c.master_id);
    w.u8(at + 3, c.slave_id);
    w.u8(at + 4, c.motor_tid);
    w.u8(at + 5, c.motor_fid);
}

void rich_part(Writer& w, const ReportContent& c) {
    ids(w, 145, c);
    w.f32s(181, c.tcp_limits);
    w.f32s(201, c.joint_limits);
    // Two bytes per entry, interleaved: entry 0 fills 229 and 230, entry 7 fills 243 and 244,
    // right before the temperatures at 245.
    for (std::size_t j = 0; j < 8; ++j) {
        w.u8(229 + 2 * j, c.servo_codes[j][0]);
        w.u8(230 + 2 * j, c.servo_codes[j][1]);
    }
    for (std::size_t j = 0; j < 7; ++j) w.u8(245 + j, c.temperatures[j]);
    w.f32(252, c.realtime_tcp_speed);
    w.f32s(256, c.realtime_joint_speeds);
    w.u32(284, c.counter);
    w.f32s(288, c.world_offset);
    w.u8(312, c.cgpio_reset_enable);
    w.u8(313, c.tgpio_reset_enable);
    w.u8(314, c.simulation_robot ? 1 : 0);
    w.u8(315, c.self_collision);
    w.u8(316, c.collision_tool_type);
    w.f32s(317, c.collision_tool_params);
    for (std::size_t j = 0; j < 7; ++j) w.u16(341 + 2 * j, c.voltages[j]);
    w.f32s(355, c.currents);
    w.u8(383, c.cgpio_state);
    w.u8(384, c.cgpio_error);
    for (std::size_t j = 0; j < 8; ++j) w.u16(385 + 2 * j, c.cgpio_words[j]);
    // The modes lie in four runs of eight: inputs 0-7 from 401, outputs 0-7 from 409, inputs 8-15
    // from 417, outputs 8-15 from 425.
    for (std::size_t j = 0; j < 8; ++j) {
        w.u8(401 + j, c.di_modes[j]);
        w.u8(409 + j, c.do_modes[j]);
        w.u8(417 + j, c.di_modes[8 + j]);
        w.u8(425 + j, c.do_modes[8 + j]);
    }
    w.f32s(433, c.ft_ext_force);
    w.f32s(457, c.ft_raw_force);
    w.u8(481, c.iden_progress);
    w.f32s(482, c.pose_aa);
}

// Unlike the newer core, state takes a whole byte, no mode or torques are sent, and the command
// number follows the pose.
void old_normal_part(Writer& w, const ReportContent& c) {
    w.u8(4, c.state);
    w.u8(5, c.brake_bits);
    w.u8(6, c.enable_bits);
    w.u8(7, c.error_code);
    w.u8(8, c.warn_code);
    w.f32s(9, c.angles);
    w.f32s(37, c.pose);
    w.u16(61, static_cast<unsigned>(c.cmd_num));
    w.f32s(63, c.tcp_offset);
}

void old_rich_part(Writer& w, const ReportContent& c) {
    ids(w, 87, c);
    w.f32s(123, c.tcp_limits);
    w.f32s(143, c.joint_limits);
}

}  // namespace

// Must agree with the offsets used above, since encode_report sizes the writer from it. A layout
// value outside the enum yields 0.
std::size_t natural_size(ReportLayout layout) {
    switch (layout) {
        case ReportLayout::Real:
            return 135;
        case ReportLayout::Normal:
            return 145;
        case ReportLayout::Rich:
            return 494;
        case ReportLayout::OldNormal:
            return 87;
        case ReportLayout::OldRich:
            return 187;
    }
    return 0;
}

Bytes encode_report(ReportLayout layout, const ReportContent& c, std::optional<std::size_t> size,
                    std::optional<std::uint32_t> header) {
    std::size_t natural = natural_size(layout);
    // Without force data the real-time frame ends after the torques. The size test in the switch
    // below then skips the force fields, which would run past this shorter buffer.
    if (layout == ReportLayout::Real && !c.real_with_force) natural = 87;
    Writer w(natural);
    switch (layout) {
        case ReportLayout::Real:
            new_core(w, c);
            if (natural >= 135) {
                w.f32s(87, c.ft_ext_force);
                w.f32s(111, c.ft_raw_force);
            }
            break;
        case ReportLayout::Normal:
            normal_part(w, c);
            break;
        case ReportLayout::Rich:
            normal_part(w, c);
            rich_part(w, c);
            break;
        case ReportLayout::OldNormal:
            old_normal_part(w, c);
            break;
        case ReportLayout::OldRich:
            old_normal_part(w, c);
            old_rich_part(w, c);
            break;
    }
    Bytes out = w.take();
    // A requested size cuts the frame or pads it with zeros, but never below the four bytes the
    // prefix needs: a normal frame with size 200 gains 55 zero bytes, and size 2 gives 4.
    const std::size_t final_size = size.value_or(natural);
    out.resize(final_size < 4 ? 4 : final_size, 0);
    // The length counts its own four bytes and is taken after resizing, so an unaltered normal
    // frame starts 00 00 00 91 (145). A given header replaces it and may differ from the real
    // size.
    const std::uint32_t length = header.value_or(static_cast<std::uint32_t>(out.size()));
    for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    return out;
}

}  // namespace vekta::sim
