#pragma once
// Report frames as the simulated controller sends them: the values of one
// report and the encoder for each layout (real, normal and rich on the new
// protocol; normal and rich on the old one).

#include "vekta/utils/bytes.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace vekta::sim {

enum class ReportLayout { Real, Normal, Rich, OldNormal, OldRich };

/// Natural frame size of a layout (real 87, or 135 with force values; normal
/// 145; rich 494; old normal 87; old rich 187).
std::size_t natural_size(ReportLayout layout);

/// Everything one report carries. State, mode, codes, queue count and the
/// motor bits come from the robot model when the server builds a frame; so do
/// the joint angles, pose and speeds once the arm has been commanded (and the
/// payload and simulation flag once set by command). The rest is set by
/// whoever drives the simulation.
struct ReportContent {
    int state = 2;
    int mode = 0;
    int cmd_num = 0;
    int error_code = 0;
    int warn_code = 0;
    std::uint8_t brake_bits = 0xFF;
    std::uint8_t enable_bits = 0xFF;
    std::array<float, 7> angles{};
    std::array<float, 6> pose{201.5f, 0, 140.5f, 3.1415926f, 0, 0};
    std::array<float, 7> torques{};
    std::array<float, 6> tcp_offset{};
    std::array<float, 4> payload{};  // mass, centre of gravity
    int collision_sensitivity = 3;
    int teach_sensitivity = 3;
    std::array<float, 3> gravity_direction{0, 0, -1};
    int arm_type = 6;
    int axis = 6;
    int master_id = 0, slave_id = 0, motor_tid = 0, motor_fid = 0;
    std::array<float, 5> tcp_limits{1000, 1, 50000, 0.1f, 1000};
    std::array<float, 5> joint_limits{20, 0.01f, 20, 0.0001f, 4};
    std::array<std::array<std::uint8_t, 2>, 8> servo_codes{};
    std::array<std::uint8_t, 7> temperatures{30, 30, 30, 30, 30, 30, 30};
    float realtime_tcp_speed = 0;
    std::array<float, 7> realtime_joint_speeds{};
    std::uint32_t counter = 0;
    std::array<float, 6> world_offset{};
    std::uint8_t cgpio_reset_enable = 0, tgpio_reset_enable = 0;
    bool simulation_robot = true;
    std::uint8_t self_collision = 1;
    std::uint8_t collision_tool_type = 0;
    std::array<float, 6> collision_tool_params{};
    std::array<std::uint16_t, 7> voltages{4800, 4800, 4800, 4800, 4800, 4800, 4800};  // hundredths of a volt
    std::array<float, 7> currents{};
    std::uint8_t cgpio_state = 0, cgpio_error = 0;
    std::array<std::uint16_t, 8> cgpio_words{0, 0xFFFF, 0, 0xFFFF, 0, 0, 0, 0};
    std::array<std::uint8_t, 16> di_modes{}, do_modes{};
    std::array<float, 6> ft_ext_force{}, ft_raw_force{};
    std::uint8_t iden_progress = 0;
    std::array<float, 3> pose_aa{3.1415926f, 0, 0};
    bool real_with_force = true;  // real reports of 135 bytes
};

/// One frame of `layout`; `size` cuts or pads it (zeros), `header` replaces
/// the length field (which otherwise is the frame size).
Bytes encode_report(ReportLayout layout, const ReportContent& c, std::optional<std::size_t> size = std::nullopt,
                    std::optional<std::uint32_t> header = std::nullopt);

}  // namespace vekta::sim
