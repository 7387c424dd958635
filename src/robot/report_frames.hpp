#pragma once
// Report frame layouts. One routine per layout turns a frame (length header
// included) into a plain record of raw values; the session then validates,
// filters and stores them. Parsing allocates nothing.
//
// Offsets count from the frame's first byte: u8, u16/u32 big-endian,
// fp32 little-endian. Angles are radians, lengths millimetres.

#include "vekta/utils/bytes.hpp"

#include <array>
#include <cstdint>
#include <stdexcept>

namespace vekta::report {

/// A frame shorter than a field its layout always carries.
class ReportDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using F6 = std::array<float, 6>;
using F7 = std::array<float, 7>;

/// Real report (port 30003), both protocols.
struct RealReport {
    static constexpr std::size_t kMinSize = 87;
    static constexpr std::size_t kForceSize = 135;
    std::uint32_t length = 0;
    int state = 0;
    int mode = 0;
    int cmd_num = 0;
    F7 angles{};
    F6 pose{};
    F7 torques{};
    bool has_force = false;  // 135 bytes or more
    F6 ft_ext_force{};
    F6 ft_raw_force{};
};

/// Normal report, new protocol; also the first 145 bytes of the rich report.
struct NormalReport {
    static constexpr std::size_t kMinSize = 145;
    std::uint32_t length = 0;
    int state = 0;
    int mode = 0;
    int cmd_num = 0;
    F7 angles{};
    F6 pose{};
    F7 torques{};
    std::uint8_t brake_bits = 0;   // bit i: brake of joint i+1 released
    std::uint8_t enable_bits = 0;  // bit i: motor of joint i+1 enabled
    int error_code = 0;
    int warn_code = 0;
    F6 tcp_offset{};
    std::array<float, 4> payload{};  // mass, centre of gravity x, y, z
    int collision_sensitivity = 0;
    int teach_sensitivity = 0;
    std::array<float, 3> gravity_direction{};
};

/// The rich report's fields from offset 145 on. Each group is present only
/// when the frame reaches it.
struct RichExtension {
    static constexpr std::size_t kMinSize = 245;  // the fixed part
    int arm_type = 0;
    int axis = 0;
    int master_id = 0;
    int slave_id = 0;
    int motor_tid = 0;
    int motor_fid = 0;
    /// TCP jerk, acceleration minimum, maximum, speed minimum, maximum.
    std::array<float, 5> tcp_limits{};
    /// Joint jerk, acceleration minimum, maximum, speed minimum, maximum.
    std::array<float, 5> joint_limits{};
    std::array<std::array<int, 2>, 8> servo_codes{};  // (status, code) per joint 1-8

    bool has_temperatures = false;  // 252
    std::array<int, 7> temperatures{};
    bool has_speeds = false;  // 284
    float realtime_tcp_speed = 0;
    F7 realtime_joint_speeds{};
    bool has_count = false;  // 288
    std::uint32_t count = 0;
    bool has_world_offset = false;  // 312
    F6 world_offset{};
    bool has_reset_enables = false;  // 314
    int cgpio_reset_enable = 0;
    int tgpio_reset_enable = 0;
    bool has_extended = false;  // 417
    bool is_simulation_robot = false;
    int self_collision_enabled = 0;
    int collision_tool_type = 0;
    F6 collision_tool_params{};
    std::array<std::uint16_t, 7> voltages_raw{};  // hundredths of a volt
    F7 currents{};
    int cgpio_module_state = 0;
    int cgpio_module_error = 0;
    /// DI function bits, DI config bits, DO function bits, DO config bits,
    /// AI0, AI1, AO0, AO1 (analog values in raw counts, full scale 4095).
    std::array<std::uint16_t, 8> cgpio_words{};
    std::array<std::uint8_t, 8> di_modes{};       // inputs 0-7
    std::array<std::uint8_t, 8> do_modes{};       // outputs 0-7
    bool has_io_high = false;                     // 433
    std::array<std::uint8_t, 8> di_modes_high{};  // inputs 8-15
    std::array<std::uint8_t, 8> do_modes_high{};  // outputs 8-15
    bool has_force = false;                       // 481
    F6 ft_ext_force{};
    F6 ft_raw_force{};
    bool has_iden_progress = false;  // 482
    int iden_progress = 0;
    bool has_pose_aa = false;  // 494
    std::array<float, 3> pose_aa_orientation{};
};

/// Old-protocol normal report (87 bytes); also the start of the old rich report.
struct OldNormalReport {
    static constexpr std::size_t kMinSize = 87;
    std::uint32_t length = 0;
    int state = 0;  // the whole byte; there is no mode
    std::uint8_t brake_bits = 0;
    std::uint8_t enable_bits = 0;
    int error_code = 0;
    int warn_code = 0;
    F7 angles{};
    F6 pose{};
    int cmd_num = 0;
    F6 tcp_offset{};
};

/// Old-protocol rich report fields from offset 87 on.
struct OldRichExtension {
    static constexpr std::size_t kMinSize = 187;
    int arm_type = 0;
    int axis = 0;
    int master_id = 0;
    int slave_id = 0;
    int motor_tid = 0;
    int motor_fid = 0;
    std::array<float, 5> tcp_limits{};
    std::array<float, 5> joint_limits{};
};

// Each throws ReportDecodeError when the frame is shorter than its layout's
// fixed part; the record is then left unchanged.
void parse_real(ByteView frame, RealReport& out);
void parse_normal(ByteView frame, NormalReport& out);
void parse_rich_extension(ByteView frame, RichExtension& out);
void parse_old_normal(ByteView frame, OldNormalReport& out);
void parse_old_rich_extension(ByteView frame, OldRichExtension& out);

/// The normal report's checks: the length header matches the bytes received
/// (233 on 245 bytes is also fine), sensitivities 0-5, mode 0-11, state 0-9.
bool normal_report_valid(const NormalReport& r, std::size_t received);

/// A brake or enable byte as eight 0/1 values, entry i holding bit i.
inline std::array<int, 8> bit_list(std::uint8_t byte) {
    std::array<int, 8> out{};
    for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = (byte >> i) & 1;
    return out;
}

}  // namespace vekta::report
