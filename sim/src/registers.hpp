#pragma once
// The controller's command registers: the register byte of every request
// frame, one constant per command, grouped as the controller numbers them.
//
// The simulator keeps its own numbers, written from the controller's
// protocol, rather than sharing the client's table: with one shared table a
// wrong number would be wrong on both sides at once and every exchange would
// still agree. Kept apart, a wrong number on either side makes the client's
// command fail against the simulator, where the session tests see it.

#include <cstdint>

namespace vekta::sim::reg {

// Identity, state, mode, errors, enable and brakes.
inline constexpr std::uint8_t GET_VERSION = 1;
inline constexpr std::uint8_t GET_ROBOT_SN = 2;
inline constexpr std::uint8_t RELOAD_DYNAMICS = 4;
inline constexpr std::uint8_t GET_REPORT_TAU_OR_I = 5;
inline constexpr std::uint8_t GET_TCP_ROTATION_RADIUS = 6;
inline constexpr std::uint8_t SHUTDOWN_SYSTEM = 10;
inline constexpr std::uint8_t MOTION_EN = 11;
inline constexpr std::uint8_t SET_STATE = 12;
inline constexpr std::uint8_t GET_STATE = 13;
inline constexpr std::uint8_t GET_CMDNUM = 14;
inline constexpr std::uint8_t GET_ERROR = 15;
inline constexpr std::uint8_t CLEAN_ERR = 16;
inline constexpr std::uint8_t CLEAN_WAR = 17;
inline constexpr std::uint8_t SET_BRAKE = 18;
inline constexpr std::uint8_t SET_MODE = 19;

// Queued and streamed moves.
inline constexpr std::uint8_t MOVE_LINE = 21;
inline constexpr std::uint8_t MOVE_LINEB = 22;
inline constexpr std::uint8_t MOVE_JOINT = 23;
inline constexpr std::uint8_t MOVE_JOINTB = 24;
inline constexpr std::uint8_t MOVE_HOME = 25;
inline constexpr std::uint8_t SLEEP_INSTT = 26;
inline constexpr std::uint8_t MOVE_CIRCLE = 27;
inline constexpr std::uint8_t MOVE_LINE_TOOL = 28;
inline constexpr std::uint8_t MOVE_SERVOJ = 29;
inline constexpr std::uint8_t MOVE_SERVO_CART = 30;

// Motion parameters, payload, sensitivities and the stored configuration.
inline constexpr std::uint8_t SET_TCP_JERK = 31;
inline constexpr std::uint8_t SET_TCP_MAXACC = 32;
inline constexpr std::uint8_t SET_JOINT_JERK = 33;
inline constexpr std::uint8_t SET_JOINT_MAXACC = 34;
inline constexpr std::uint8_t SET_TCP_OFFSET = 35;
inline constexpr std::uint8_t SET_LOAD_PARAM = 36;
inline constexpr std::uint8_t SET_COLLIS_SENS = 37;
inline constexpr std::uint8_t SET_TEACH_SENS = 38;
inline constexpr std::uint8_t CLEAN_CONF = 39;
inline constexpr std::uint8_t SAVE_CONF = 40;

// Pose and joint queries, kinematics, limit checks, reduced mode.
inline constexpr std::uint8_t GET_TCP_POSE = 41;
inline constexpr std::uint8_t GET_JOINT_POS = 42;
inline constexpr std::uint8_t GET_IK = 43;
inline constexpr std::uint8_t GET_FK = 44;
inline constexpr std::uint8_t IS_JOINT_LIMIT = 45;
inline constexpr std::uint8_t IS_TCP_LIMIT = 46;
inline constexpr std::uint8_t SET_REDUCED_TRSV = 47;
inline constexpr std::uint8_t SET_REDUCED_P2PV = 48;
inline constexpr std::uint8_t GET_REDUCED_MODE = 49;
inline constexpr std::uint8_t SET_REDUCED_MODE = 50;

// Mounting, boundaries, joint torques, safety.
inline constexpr std::uint8_t SET_GRAVITY_DIR = 51;
inline constexpr std::uint8_t SET_LIMIT_XYZ = 52;
inline constexpr std::uint8_t GET_REDUCED_STATE = 53;
inline constexpr std::uint8_t SET_SERVOT = 54;
inline constexpr std::uint8_t GET_JOINT_TAU = 55;
inline constexpr std::uint8_t SET_SAFE_LEVEL = 56;
inline constexpr std::uint8_t GET_SAFE_LEVEL = 57;
inline constexpr std::uint8_t SET_REDUCED_JRANGE = 58;
inline constexpr std::uint8_t SET_FENSE_ON = 59;
inline constexpr std::uint8_t SET_COLLIS_REB = 60;

// Trajectory recording and playback; approximate motion.
inline constexpr std::uint8_t SET_TRAJ_RECORD = 61;
inline constexpr std::uint8_t SAVE_TRAJ = 62;
inline constexpr std::uint8_t LOAD_TRAJ = 63;
inline constexpr std::uint8_t PLAY_TRAJ = 64;
inline constexpr std::uint8_t GET_TRAJ_RW_STATUS = 65;
inline constexpr std::uint8_t ALLOW_APPROX_MOTION = 66;

// Report contents, timers, counters, offsets, collision model, velocity control.
inline constexpr std::uint8_t REPORT_TAU_OR_I = 70;
inline constexpr std::uint8_t SET_TIMER = 71;
inline constexpr std::uint8_t CANCEL_TIMER = 72;
inline constexpr std::uint8_t SET_WORLD_OFFSET = 73;
inline constexpr std::uint8_t CNTER_RESET = 74;
inline constexpr std::uint8_t CNTER_PLUS = 75;
inline constexpr std::uint8_t CAL_POSE_OFFSET = 76;
inline constexpr std::uint8_t SET_SELF_COLLIS_CHECK = 77;
inline constexpr std::uint8_t SET_COLLIS_TOOL = 78;
inline constexpr std::uint8_t SET_SIMULATION_ROBOT = 79;
inline constexpr std::uint8_t SET_CARTV_CONTINUE = 80;
inline constexpr std::uint8_t VC_SET_JOINTV = 81;
inline constexpr std::uint8_t VC_SET_CARTV = 82;
inline constexpr std::uint8_t MOVE_RELATIVE = 83;

// Axis-angle pose and moves.
inline constexpr std::uint8_t GET_TCP_POSE_AA = 91;
inline constexpr std::uint8_t MOVE_LINE_AA = 92;
inline constexpr std::uint8_t MOVE_SERVO_CART_AA = 93;

// Servo drive registers (joints 1-7, 8 for the end effector or all joints).
inline constexpr std::uint8_t SERVO_W16B = 101;
inline constexpr std::uint8_t SERVO_R16B = 102;
inline constexpr std::uint8_t SERVO_W32B = 103;
inline constexpr std::uint8_t SERVO_R32B = 104;
inline constexpr std::uint8_t SERVO_ZERO = 105;
inline constexpr std::uint8_t SERVO_DBMSG = 106;
inline constexpr std::uint8_t SERVO_ERROR = 107;

// Calibration of tool and user frames, friction identification.
inline constexpr std::uint8_t CALI_TCP_POSE = 111;
inline constexpr std::uint8_t CALI_TCP_ORIENT = 112;
inline constexpr std::uint8_t CALI_WRLD_ORIENT = 113;
inline constexpr std::uint8_t CALI_WRLD_POSE = 114;
inline constexpr std::uint8_t IDEN_FRIC = 115;

// Tool-end bus: Modbus timeout and pass-through, board registers.
inline constexpr std::uint8_t TGPIO_MB_TIOUT = 123;
inline constexpr std::uint8_t TGPIO_MODBUS = 124;
inline constexpr std::uint8_t TGPIO_ERR = 125;
inline constexpr std::uint8_t TGPIO_W16B = 127;
inline constexpr std::uint8_t TGPIO_R16B = 128;
inline constexpr std::uint8_t TGPIO_W32B = 129;
inline constexpr std::uint8_t TGPIO_R32B = 130;

// Control box IO module, power board and hardware types, armed outputs.
inline constexpr std::uint8_t CGPIO_GET_DIGIT = 131;
inline constexpr std::uint8_t CGPIO_GET_ANALOG1 = 132;
inline constexpr std::uint8_t CGPIO_GET_ANALOG2 = 133;
inline constexpr std::uint8_t CGPIO_SET_DIGIT = 134;
inline constexpr std::uint8_t CGPIO_SET_ANALOG1 = 135;
inline constexpr std::uint8_t CGPIO_SET_ANALOG2 = 136;
inline constexpr std::uint8_t CGPIO_SET_IN_FUN = 137;
inline constexpr std::uint8_t CGPIO_SET_OUT_FUN = 138;
inline constexpr std::uint8_t CGPIO_GET_STATE = 139;
inline constexpr std::uint8_t GET_PWR_VERSION = 140;
inline constexpr std::uint8_t GET_HD_TYPES = 141;
inline constexpr std::uint8_t DELAYED_CGPIO_SET = 142;
inline constexpr std::uint8_t DELAYED_TGPIO_SET = 143;
inline constexpr std::uint8_t POSITION_CGPIO_SET = 144;
inline constexpr std::uint8_t POSITION_TGPIO_SET = 145;
inline constexpr std::uint8_t SET_IO_STOP_RESET = 146;
inline constexpr std::uint8_t POSITION_CGPIO_SET_ANALOG = 147;

// Force-torque sensor, load identification, impedance and force control.
// (207 is named IMPEDANCE_CONFIG although it carries the whole impedance
// setting; 211 carries only its coordinate and axes.)
inline constexpr std::uint8_t FTSENSOR_GET_DATA_OLD = 150;
inline constexpr std::uint8_t FTSENSOR_GET_DATA = 200;
inline constexpr std::uint8_t FTSENSOR_ENABLE = 201;
inline constexpr std::uint8_t FTSENSOR_SET_APP = 202;
inline constexpr std::uint8_t FTSENSOR_GET_APP = 203;
inline constexpr std::uint8_t IDEN_LOAD = 204;
inline constexpr std::uint8_t FTSENSOR_CALI_LOAD_OFFSET = 205;
inline constexpr std::uint8_t FTSENSOR_SET_ZERO = 206;
inline constexpr std::uint8_t IMPEDANCE_CONFIG = 207;
inline constexpr std::uint8_t FORCE_CTRL_PID = 208;
inline constexpr std::uint8_t FORCE_CTRL_CONFIG = 209;
inline constexpr std::uint8_t IMPEDANCE_CTRL_MBK = 210;
inline constexpr std::uint8_t IMPEDANCE_CTRL_CONFIG = 211;
inline constexpr std::uint8_t FTSENSOR_GET_CONFIG = 212;

// Joint velocity limit; the transparent tool-end channel.
inline constexpr std::uint8_t GET_MAX_JOINT_VELOCITY = 231;
inline constexpr std::uint8_t TGPIO_COM_TIOUT = 240;
inline constexpr std::uint8_t TGPIO_COM_DATA = 241;

}  // namespace vekta::sim::reg
