#pragma once
// The session's live picture of the robot, in millimetres and radians.
// Filled by reports and queries; readers always get a whole copy.

#include <array>
#include <vector>

namespace vekta {

using Pose = std::array<double, 6>;          // x, y, z, roll, pitch, yaw (or rx, ry, rz)
using JointArray = std::array<double, 7>;    // one value per joint 1-7
using BitList = std::array<int, 8>;          // entry i: bit i (joint i+1; the eighth is spare)

inline constexpr Pose kInitialPose = {201.5, 0, 140.5, 3.1415926, 0, 0};

struct TcpLoad {
    double mass = 0;
    std::array<double, 3> center{};
    bool operator==(const TcpLoad&) const = default;
};

/// The controller IO block as rich reports carry it.
struct CgpioStates {
    int module_state = 0;
    int module_error = 0;
    int di_function_bits = 256;
    int di_config_bits = 65533;
    int do_function_bits = 0;
    int do_config_bits = 65280;
    double analog_input0 = 0, analog_input1 = 0;
    double analog_output0 = 0.0, analog_output1 = 0.0;
    std::vector<int> di_modes = std::vector<int>(8, 0);
    std::vector<int> do_modes = std::vector<int>(8, 0);
    bool operator==(const CgpioStates&) const = default;
};

struct SelfCollisionParams {
    int enabled = 1;
    int tool_type = 0;
    std::array<double, 6> tool_params{};
    bool operator==(const SelfCollisionParams&) const = default;
};

struct RobotState {
    Pose position = kInitialPose;
    Pose position_aa = kInitialPose;
    JointArray angles{};
    Pose position_offset{};
    Pose world_offset{};
    int state = 4;  // 1 moving, 2 sleeping, 3 suspended, 4 stopping (4 and 5: cannot move)
    int mode = 0;
    JointArray joints_torque{};
    TcpLoad tcp_load{};
    int collision_sensitivity = 0;
    int teach_sensitivity = 0;
    int error_code = 0;
    int warn_code = 0;
    std::array<std::array<int, 2>, 8> servo_codes{};  // (status, servo error code) per joint
    int cmd_num = 0;
    BitList motor_brake_states = {-1, -1, -1, -1, -1, -1, -1, -1};
    BitList motor_enable_states = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<double, 3> gravity_direction = {0, 0, -1};
    JointArray temperatures{};
    JointArray voltages{};
    JointArray currents{};
    double realtime_tcp_speed = 0;
    JointArray realtime_joint_speeds{};
    long long count = -1;  // -1: not yet known
    CgpioStates cgpio_states{};
    int cgpio_reset_enable = 0;
    int tgpio_reset_enable = 0;
    int iden_progress = 0;
    bool is_simulation_robot = false;
    SelfCollisionParams self_collision_params{};
    Pose ft_ext_force{};
    Pose ft_raw_force{};
};

/// Motion limits: set at construction, overwritten by rich reports.
struct MotionLimits {
    std::array<double, 2> tcp_speed_limit = {0.1, 1000};
    std::array<double, 2> tcp_acc_limit = {1.0, 50000};
    double tcp_jerk = 1000;
    std::array<double, 2> joint_speed_limit = {0.0001, 4.0};  // rad/s
    std::array<double, 2> joint_acc_limit = {0.01, 20.0};      // rad/s^2
    double joint_jerk = 20.0;                                  // rad/s^3
};

/// Last-used motion parameters (radians, millimetres).
struct LastUsedMotion {
    Pose position = kInitialPose;
    JointArray angles{};
    double tcp_speed = 100;
    double tcp_acc = 2000;
    double joint_speed = 0.3490658503988659;  // 20 deg/s
    double joint_acc = 8.726646259971648;     // 500 deg/s^2
    double move_time = 0;
};

/// Caches of the tool-end and control-box bus devices.
struct PeripheralCaches {
    int modbus_baud = -1;
    bool gripper_is_enabled = false;
    double gripper_speed = 0;
    std::array<int, 3> gripper_version_numbers = {-1, -1, -1};
    bool glim_gripper_is_enabled = false;
    double glim_gripper_speed = 0;
    int glim_gripper_error_code = 0;
    bool robotiq_is_activated = false;
    int linear_track_baud = -1;
    double linear_track_speed = 1;
    bool linear_track_is_enabled = false;
};

}  // namespace vekta
