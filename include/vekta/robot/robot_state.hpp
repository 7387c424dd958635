#pragma once
// The session's live picture of the robot, in millimetres and radians.
// Filled by reports and queries; readers always get a whole copy.

#include <array>
#include <vector>

namespace vekta {

using Pose = std::array<double, 6>;        ///< x, y, z (mm), roll, pitch, yaw (or rx, ry, rz)
using JointArray = std::array<double, 7>;  ///< One value per joint 1-7.
using BitList = std::array<int, 8>;        ///< Entry i: bit i (joint i+1; the eighth is spare).

/// The pose the state record starts with, until the first report or query (mm, radians).
inline constexpr Pose kInitialPose = {201.5, 0, 140.5, 3.1415926, 0, 0};

/// Payload of the end effector.
struct TcpLoad {
    double mass = 0;                                  ///< Mass, kg.
    std::array<double, 3> center{};                   ///< Centre of gravity [x, y, z], mm.
    bool operator==(const TcpLoad&) const = default;  ///< Field by field.
};

/// The controller IO block as rich reports carry it.
struct CgpioStates {
    int module_state = 0;        ///< IO module state.
    int module_error = 0;        ///< IO module error code.
    int di_function_bits = 256;  ///< Digital inputs, functional block (one bit per input).
    int di_config_bits = 65533;  ///< Digital inputs, configurable block (one bit per input).
    int do_function_bits = 0;    ///< Digital outputs, functional block (one bit per output).
    int do_config_bits = 65280;  ///< Digital outputs, configurable block (one bit per output).
    double analog_input0 = 0 /**< Analog input 0, V (0-10). */, analog_input1 = 0 /**< Analog input 1, V (0-10). */;
    double analog_output0 = 0.0 /**< Analog output 0, V (0-10). */,
           analog_output1 = 0.0 /**< Analog output 1, V (0-10). */;
    /// Function of each digital input (8 entries, 16 on a 1300 control box).
    std::vector<int> di_modes = std::vector<int>(8, 0);
    /// Function of each digital output (8 entries, 16 on a 1300 control box).
    std::vector<int> do_modes = std::vector<int>(8, 0);
    bool operator==(const CgpioStates&) const = default;  ///< Field by field.
};

/// Self-collision detection settings as rich reports carry them.
struct SelfCollisionParams {
    int enabled = 1;    ///< 1 detection on, 0 off.
    int tool_type = 0;  ///< Collision model of the tool (VCONF::CollisionToolType; 0 none).
    /// Parameters of a primitive tool model (mm), e.g. radius and height of a cylinder.
    std::array<double, 6> tool_params{};
    bool operator==(const SelfCollisionParams&) const = default;  ///< Field by field.
};

/// The state record: everything reports and queries learn about the robot.
/// Angles in radians, lengths in mm; read a consistent copy with `Base::robot_state()`.
struct RobotState {
    Pose position = kInitialPose;     ///< TCP pose [x, y, z, roll, pitch, yaw].
    Pose position_aa = kInitialPose;  ///< TCP pose with axis-angle orientation [x, y, z, rx, ry, rz].
    JointArray angles{};              ///< Joint angles.
    Pose position_offset{};           ///< TCP offset.
    Pose world_offset{};              ///< World offset.
    int state = 4;                    ///< 1 moving, 2 sleeping, 3 suspended, 4 stopping (4 and 5: cannot move)
    int mode = 0;                     ///< Controller mode.
    JointArray joints_torque{};       ///< Joint torques (or currents).
    TcpLoad tcp_load{};               ///< Payload mass and centre of gravity.
    int collision_sensitivity = 0;    ///< Collision sensitivity.
    int teach_sensitivity = 0;        ///< Teach sensitivity.
    int error_code = 0;               ///< Controller error code (0 none).
    int warn_code = 0;                ///< Controller warning code (0 none).
    std::array<std::array<int, 2>, 8> servo_codes{};                 ///< (status, servo error code) per joint
    int cmd_num = 0;                                                 ///< Commands waiting in the controller's queue.
    BitList motor_brake_states = {-1, -1, -1, -1, -1, -1, -1, -1};   ///< Brake released per joint; -1 unknown.
    BitList motor_enable_states = {-1, -1, -1, -1, -1, -1, -1, -1};  ///< Motor enabled per joint; -1 unknown.
    std::array<double, 3> gravity_direction = {0, 0, -1};            ///< Gravity direction vector.
    JointArray temperatures{};                                       ///< Joint temperatures.
    JointArray voltages{};                                           ///< Joint voltages, V.
    JointArray currents{};                                           ///< Joint currents.
    double realtime_tcp_speed = 0;                                   ///< Measured TCP speed, mm/s.
    JointArray realtime_joint_speeds{};                              ///< Measured joint speeds, rad/s.
    long long count = -1;                                            ///< -1: not yet known
    CgpioStates cgpio_states{};                                      ///< Controller IO block.
    int cgpio_reset_enable = 0;                                      ///< Controller IO reset on stop enabled.
    int tgpio_reset_enable = 0;                                      ///< Tool IO reset on stop enabled.
    int iden_progress = 0;                                           ///< Identification progress.
    bool is_simulation_robot = false;                                ///< The controller runs a simulation robot.
    SelfCollisionParams self_collision_params{};                     ///< Self-collision detection settings.
    Pose ft_ext_force{};                                             ///< Force-torque sensor, external force.
    Pose ft_raw_force{};                                             ///< Force-torque sensor, raw values.
};

/// Motion limits: set at construction, overwritten by rich reports.
struct MotionLimits {
    std::array<double, 2> tcp_speed_limit = {0.1, 1000};      ///< [min, max] TCP speed, mm/s.
    std::array<double, 2> tcp_acc_limit = {1.0, 50000};       ///< [min, max] TCP acceleration, mm/s^2.
    double tcp_jerk = 1000;                                   ///< TCP jerk, mm/s^3.
    std::array<double, 2> joint_speed_limit = {0.0001, 4.0};  ///< rad/s
    std::array<double, 2> joint_acc_limit = {0.01, 20.0};     ///< rad/s^2
    double joint_jerk = 20.0;                                 ///< rad/s^3
};

/// Last-used motion parameters (radians, millimetres).
struct LastUsedMotion {
    Pose position = kInitialPose;             ///< Target of the last absolute Cartesian move.
    JointArray angles{};                      ///< Target of the last absolute joint move.
    double tcp_speed = 100;                   ///< TCP speed, mm/s.
    double tcp_acc = 2000;                    ///< TCP acceleration, mm/s^2.
    double joint_speed = 0.3490658503988659;  ///< 20 deg/s
    double joint_acc = 8.726646259971648;     ///< 500 deg/s^2
    double move_time = 0;                     ///< Move time (a value the controller reserves).
};

/// Caches of the tool-end and control-box bus devices.
struct PeripheralCaches {
    int modbus_baud = -1;                                       ///< Tool-end bus baud rate as last read; -1 unknown.
    bool gripper_is_enabled = false;                            ///< Standard gripper enabled.
    double gripper_speed = 0;                                   ///< Standard gripper speed as last set.
    std::array<int, 3> gripper_version_numbers = {-1, -1, -1};  ///< Standard gripper firmware version; -1 unknown.
    bool glim_gripper_is_enabled = false;                       ///< Glim gripper enabled.
    double glim_gripper_speed = 0;                              ///< Glim gripper speed as last set.
    int glim_gripper_error_code = 0;                            ///< Glim gripper error code as last read.
    bool robotiq_is_activated = false;                          ///< Robotiq gripper activated.
    int linear_track_baud = -1;            ///< Linear track bus baud rate as last read; -1 unknown.
    double linear_track_speed = 1;         ///< Linear track speed as last set.
    bool linear_track_is_enabled = false;  ///< Linear track enabled.
};

}  // namespace vekta
