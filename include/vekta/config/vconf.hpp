#pragma once
// Configuration constants of the controller protocol. Numbers live here as
// data; the code refers to them by name.

#include <array>
#include <cstdint>

namespace vekta::VCONF {

/// TCP ports, receive queue capacity and read sizes of the socket ports.
namespace SocketConf {
inline constexpr int TCP_CONTROL_PORT = 502;            ///< Command port (the controller's binary command protocol).
inline constexpr int TCP_CONTROL_PORT_503 = 503;        ///< Second command port, for transparent tool-end transmission.
inline constexpr int TCP_REPORT_NORM_PORT = 30001;      ///< Report port of the "normal" reports.
inline constexpr int TCP_REPORT_RICH_PORT = 30002;      ///< Report port of the "rich" reports (the default).
inline constexpr int TCP_REPORT_REAL_PORT = 30003;      ///< Report port of the "real" (real-time) reports.
inline constexpr int TCP_RX_QUE_MAX = 1024;             ///< Capacity of a socket port's receive queue, items.
inline constexpr int TCP_CONTROL_BUF_SIZE = 1024;       ///< Largest single read on the command socket, bytes.
inline constexpr int TCP_REPORT_REAL_BUF_SIZE = 87;     ///< Read size of "real" reports, bytes.
inline constexpr int TCP_REPORT_NORMAL_BUF_SIZE = 133;  ///< Read size of "normal" reports, bytes.
inline constexpr int TCP_REPORT_RICH_BUF_SIZE = 233;    ///< Read size of "rich" reports, bytes.
}  // namespace SocketConf

/// Serial line settings and frame ids.
namespace SerialConf {
inline constexpr int SERIAL_BAUD = 2000000;    ///< Default baud rate of the serial line.
inline constexpr int VOBUS_RXQUE_MAX = 10;     ///< Capacity of the serial port's receive queue, items.
inline constexpr int VOBUS_DEF_FROMID = 0xAA;  ///< This host's id in serial frames.
inline constexpr int VOBUS_DEF_TOID = 0x55;    ///< The controller's id in serial frames.
inline constexpr int VO2_HEX_PROTOCOL = 1;     ///< The serial receive protocol (the only one implemented).
}  // namespace SerialConf

/// Command channel defaults: timeouts, protocol ids, transaction numbers.
namespace VobusConf {
inline constexpr int SET_TIMEOUT = 2000;       ///< Default reply timeout of setting commands, ms.
inline constexpr int GET_TIMEOUT = 2000;       ///< Default reply timeout of reading commands, ms.
inline constexpr int TX2_PROT_CON = 2;         ///< Protocol id of command frames (newer firmware switches to 3).
inline constexpr int TX2_PROT_HEAT = 1;        ///< Protocol id of the heartbeat frame.
inline constexpr int TX2_BUS_FLAG_MIN = 1;     ///< First transaction number; numbers wrap back to it.
inline constexpr int TX2_BUS_FLAG_MAX = 5000;  ///< Last transaction number before wrapping.
}  // namespace VobusConf

/// Register (command) numbers: the register byte of every request frame.
namespace VobusReg {
inline constexpr std::uint8_t GET_VERSION = 1;              ///< Read the controller's version text.
inline constexpr std::uint8_t GET_ROBOT_SN = 2;             ///< Read the robot serial number text.
inline constexpr std::uint8_t RELOAD_DYNAMICS = 4;          ///< Reload the dynamics parameters.
inline constexpr std::uint8_t GET_REPORT_TAU_OR_I = 5;      ///< Read whether reports carry torques or currents.
inline constexpr std::uint8_t GET_TCP_ROTATION_RADIUS = 6;  ///< Read the TCP rotation radius.
inline constexpr std::uint8_t SHUTDOWN_SYSTEM = 10;         ///< Shut the controller's system down.
inline constexpr std::uint8_t MOTION_EN = 11;               ///< Enable or disable joint motors.
inline constexpr std::uint8_t SET_STATE = 12;               ///< Set the controller state (start, pause, stop).
inline constexpr std::uint8_t GET_STATE = 13;               ///< Read the controller state.
inline constexpr std::uint8_t GET_CMDNUM = 14;              ///< Read the depth of the command queue.
inline constexpr std::uint8_t GET_ERROR = 15;               ///< Read the error and warning codes.
inline constexpr std::uint8_t CLEAN_ERR = 16;               ///< Clear the controller's error.
inline constexpr std::uint8_t CLEAN_WAR = 17;               ///< Clear the controller's warning.
inline constexpr std::uint8_t SET_BRAKE = 18;               ///< Engage or release a joint brake.
inline constexpr std::uint8_t SET_MODE = 19;                ///< Set the controller mode.
inline constexpr std::uint8_t MOVE_LINE = 21;               ///< Linear motion to a pose.
inline constexpr std::uint8_t MOVE_LINEB = 22;              ///< Blended linear motion.
inline constexpr std::uint8_t MOVE_JOINT = 23;              ///< Joint motion.
inline constexpr std::uint8_t MOVE_JOINTB = 24;             ///< Blended joint motion.
inline constexpr std::uint8_t MOVE_HOME = 25;               ///< Joint motion to home.
inline constexpr std::uint8_t SLEEP_INSTT = 26;             ///< Queued pause.
inline constexpr std::uint8_t MOVE_CIRCLE = 27;             ///< Circular motion.
inline constexpr std::uint8_t MOVE_LINE_TOOL = 28;          ///< Linear motion in the tool frame.
inline constexpr std::uint8_t MOVE_SERVOJ = 29;             ///< Servo-mode joint target.
inline constexpr std::uint8_t MOVE_SERVO_CART = 30;         ///< Servo-mode Cartesian target.
inline constexpr std::uint8_t SET_TCP_JERK = 31;            ///< TCP jerk.
inline constexpr std::uint8_t SET_TCP_MAXACC = 32;          ///< Largest TCP acceleration.
inline constexpr std::uint8_t SET_JOINT_JERK = 33;          ///< Joint jerk.
inline constexpr std::uint8_t SET_JOINT_MAXACC = 34;        ///< Largest joint acceleration.
inline constexpr std::uint8_t SET_TCP_OFFSET = 35;          ///< TCP offset.
inline constexpr std::uint8_t SET_LOAD_PARAM = 36;          ///< TCP payload mass and centre of mass.
inline constexpr std::uint8_t SET_COLLIS_SENS = 37;         ///< Collision sensitivity.
inline constexpr std::uint8_t SET_TEACH_SENS = 38;          ///< Teach sensitivity.
inline constexpr std::uint8_t CLEAN_CONF = 39;              ///< Restore the default configuration.
inline constexpr std::uint8_t SAVE_CONF = 40;               ///< Store the configuration.
inline constexpr std::uint8_t GET_TCP_POSE = 41;            ///< Read the TCP pose.
inline constexpr std::uint8_t GET_JOINT_POS = 42;           ///< Read joint positions (and, with a count, joint states).
inline constexpr std::uint8_t GET_IK = 43;                  ///< Inverse kinematics.
inline constexpr std::uint8_t GET_FK = 44;                  ///< Forward kinematics.
inline constexpr std::uint8_t IS_JOINT_LIMIT = 45;          ///< Check joint angles against the limits.
inline constexpr std::uint8_t IS_TCP_LIMIT = 46;            ///< Check a pose against the TCP limits.
inline constexpr std::uint8_t SET_REDUCED_TRSV = 47;        ///< Reduced-mode TCP speed.
inline constexpr std::uint8_t SET_REDUCED_P2PV = 48;        ///< Reduced-mode joint speed.
inline constexpr std::uint8_t GET_REDUCED_MODE = 49;        ///< Read whether reduced mode is on.
inline constexpr std::uint8_t SET_REDUCED_MODE = 50;        ///< Reduced mode on or off.
inline constexpr std::uint8_t SET_GRAVITY_DIR = 51;         ///< Gravity direction.
inline constexpr std::uint8_t SET_LIMIT_XYZ = 52;           ///< Reduced-mode Cartesian boundary.
inline constexpr std::uint8_t GET_REDUCED_STATE = 53;       ///< Read the reduced-mode settings.
inline constexpr std::uint8_t SET_SERVOT = 54;              ///< Joint torques.
inline constexpr std::uint8_t GET_JOINT_TAU = 55;           ///< Read joint torques.
inline constexpr std::uint8_t SET_SAFE_LEVEL = 56;          ///< Safety level.
inline constexpr std::uint8_t GET_SAFE_LEVEL = 57;          ///< Read the safety level.
inline constexpr std::uint8_t SET_REDUCED_JRANGE = 58;      ///< Reduced-mode joint ranges.
inline constexpr std::uint8_t SET_FENSE_ON = 59;            ///< Safety fence on or off.
inline constexpr std::uint8_t SET_COLLIS_REB = 60;          ///< Collision rebound on or off.
inline constexpr std::uint8_t SET_TRAJ_RECORD = 61;         ///< Start or stop trajectory recording.
inline constexpr std::uint8_t SAVE_TRAJ = 62;               ///< Save the recorded trajectory to a file.
inline constexpr std::uint8_t LOAD_TRAJ = 63;               ///< Load a trajectory file.
inline constexpr std::uint8_t PLAY_TRAJ = 64;               ///< Play the loaded trajectory.
inline constexpr std::uint8_t GET_TRAJ_RW_STATUS = 65;      ///< Read the trajectory read/write state.
inline constexpr std::uint8_t ALLOW_APPROX_MOTION = 66;     ///< Allow approximate motion near singularities.
inline constexpr std::uint8_t REPORT_TAU_OR_I = 70;         ///< Choose torques or currents in the reports.
inline constexpr std::uint8_t SET_TIMER = 71;               ///< Schedule a command.
inline constexpr std::uint8_t CANCEL_TIMER = 72;            ///< Cancel a scheduled command.
inline constexpr std::uint8_t SET_WORLD_OFFSET = 73;        ///< World frame offset.
inline constexpr std::uint8_t CNTER_RESET = 74;             ///< Reset the counter.
inline constexpr std::uint8_t CNTER_PLUS = 75;              ///< Increase the counter by one.
inline constexpr std::uint8_t CAL_POSE_OFFSET = 76;         ///< Compute the offset between two poses.
inline constexpr std::uint8_t SET_SELF_COLLIS_CHECK = 77;   ///< Self-collision detection on or off.
inline constexpr std::uint8_t SET_COLLIS_TOOL = 78;         ///< Tool model for self-collision detection.
inline constexpr std::uint8_t SET_SIMULATION_ROBOT = 79;    ///< Simulation mode on or off.
inline constexpr std::uint8_t SET_CARTV_CONTINUE = 80;      ///< Continuous Cartesian velocity control on or off.
inline constexpr std::uint8_t VC_SET_JOINTV = 81;           ///< Joint velocity control target.
inline constexpr std::uint8_t VC_SET_CARTV = 82;            ///< Cartesian velocity control target.
inline constexpr std::uint8_t MOVE_RELATIVE = 83;           ///< Relative motion.
inline constexpr std::uint8_t GET_TCP_POSE_AA = 91;         ///< Read the TCP pose in axis-angle form.
inline constexpr std::uint8_t MOVE_LINE_AA = 92;            ///< Linear motion to an axis-angle pose.
inline constexpr std::uint8_t MOVE_SERVO_CART_AA = 93;      ///< Servo-mode axis-angle Cartesian target.
inline constexpr std::uint8_t SERVO_W16B = 101;             ///< Write a 16-bit servo register.
inline constexpr std::uint8_t SERVO_R16B = 102;             ///< Read a 16-bit servo register.
inline constexpr std::uint8_t SERVO_W32B = 103;             ///< Write a 32-bit servo register.
inline constexpr std::uint8_t SERVO_R32B = 104;             ///< Read a 32-bit servo register.
inline constexpr std::uint8_t SERVO_ZERO = 105;             ///< Set a joint's zero position.
inline constexpr std::uint8_t SERVO_DBMSG = 106;            ///< Read the servo debug message.
inline constexpr std::uint8_t SERVO_ERROR = 107;            ///< Read a servo register while the servo is in error.
inline constexpr std::uint8_t CALI_TCP_POSE = 111;          ///< Calibrate the TCP position.
inline constexpr std::uint8_t CALI_TCP_ORIENT = 112;        ///< Calibrate the TCP orientation.
inline constexpr std::uint8_t CALI_WRLD_ORIENT = 113;       ///< Calibrate a user frame's orientation.
inline constexpr std::uint8_t CALI_WRLD_POSE = 114;         ///< Calibrate a user frame's origin.
inline constexpr std::uint8_t IDEN_FRIC = 115;              ///< Identify joint friction.
inline constexpr std::uint8_t TGPIO_MB_TIOUT = 123;         ///< Tool-end Modbus timeout.
inline constexpr std::uint8_t TGPIO_MODBUS = 124;           ///< Tool-end Modbus pass-through (and its replies).
inline constexpr std::uint8_t TGPIO_ERR = 125;              ///< Read the tool-end error code.
inline constexpr std::uint8_t TGPIO_W16B = 127;             ///< Write a 16-bit tool-end board register.
inline constexpr std::uint8_t TGPIO_R16B = 128;             ///< Read a 16-bit tool-end board register.
inline constexpr std::uint8_t TGPIO_W32B = 129;             ///< Write a 32-bit tool-end board register.
inline constexpr std::uint8_t TGPIO_R32B = 130;             ///< Read a 32-bit tool-end board register.
inline constexpr std::uint8_t CGPIO_GET_DIGIT = 131;        ///< Read the controller digital inputs.
inline constexpr std::uint8_t CGPIO_GET_ANALOG1 = 132;      ///< Read controller analog input 1.
inline constexpr std::uint8_t CGPIO_GET_ANALOG2 = 133;      ///< Read controller analog input 2.
inline constexpr std::uint8_t CGPIO_SET_DIGIT = 134;        ///< Set controller digital outputs.
inline constexpr std::uint8_t CGPIO_SET_ANALOG1 = 135;      ///< Set controller analog output 1.
inline constexpr std::uint8_t CGPIO_SET_ANALOG2 = 136;      ///< Set controller analog output 2.
inline constexpr std::uint8_t CGPIO_SET_IN_FUN = 137;       ///< Function of a controller input.
inline constexpr std::uint8_t CGPIO_SET_OUT_FUN = 138;      ///< Function of a controller output.
inline constexpr std::uint8_t CGPIO_GET_STATE = 139;        ///< Read the controller IO module state.
inline constexpr std::uint8_t GET_PWR_VERSION = 140;        ///< Read the power board version.
inline constexpr std::uint8_t GET_HD_TYPES = 141;           ///< Read the hardware (gear) types.
inline constexpr std::uint8_t DELAYED_CGPIO_SET = 142;      ///< Set a controller digital output after a delay.
inline constexpr std::uint8_t DELAYED_TGPIO_SET = 143;      ///< Set a tool digital output after a delay.
inline constexpr std::uint8_t POSITION_CGPIO_SET = 144;     ///< Set a controller digital output at a position.
inline constexpr std::uint8_t POSITION_TGPIO_SET = 145;     ///< Set a tool digital output at a position.
inline constexpr std::uint8_t SET_IO_STOP_RESET = 146;      ///< Whether outputs reset when the arm stops.
inline constexpr std::uint8_t POSITION_CGPIO_SET_ANALOG = 147;  ///< Set a controller analog output at a position.
inline constexpr std::uint8_t FTSENSOR_GET_DATA_OLD = 150;      ///< Read force-torque data (older firmware).
inline constexpr std::uint8_t FTSENSOR_GET_DATA = 200;          ///< Read force-torque data.
inline constexpr std::uint8_t FTSENSOR_ENABLE = 201;            ///< Start or stop force-torque sampling.
inline constexpr std::uint8_t FTSENSOR_SET_APP = 202;           ///< Force mode.
inline constexpr std::uint8_t FTSENSOR_GET_APP = 203;           ///< Read the force mode.
inline constexpr std::uint8_t IDEN_LOAD = 204;                  ///< Identify a load.
inline constexpr std::uint8_t FTSENSOR_CALI_LOAD_OFFSET = 205;  ///< Force-torque load compensation.
inline constexpr std::uint8_t FTSENSOR_SET_ZERO = 206;          ///< Zero the force-torque sensor.
inline constexpr std::uint8_t IMPEDANCE_CONFIG = 207;           ///< Impedance control parameters.
inline constexpr std::uint8_t FORCE_CTRL_PID = 208;             ///< Force-control PID gains.
inline constexpr std::uint8_t FORCE_CTRL_CONFIG = 209;          ///< Force-control configuration.
inline constexpr std::uint8_t IMPEDANCE_CTRL_MBK = 210;         ///< Impedance mass, stiffness and damping.
inline constexpr std::uint8_t IMPEDANCE_CTRL_CONFIG = 211;      ///< Impedance frame and compliant axes.
inline constexpr std::uint8_t FTSENSOR_GET_CONFIG = 212;        ///< Read the force-torque configuration.
inline constexpr std::uint8_t GET_MAX_JOINT_VELOCITY = 231;     ///< Compute the largest joint velocity.
inline constexpr std::uint8_t TGPIO_COM_TIOUT = 240;            ///< Tool-end timeout of transparent transmission.
inline constexpr std::uint8_t TGPIO_COM_DATA = 241;             ///< Tool-end transparent transmission.
}  // namespace VobusReg

/// Transaction outcomes of the command channel.
namespace VobusState {
inline constexpr int SUCCESS = 0;          ///< Success.
inline constexpr int ERR_CODE = 1;         ///< The controller holds an error (values still decoded).
inline constexpr int WAR_CODE = 2;         ///< The controller holds a warning (values still decoded).
inline constexpr int ERR_TOUT = 3;         ///< No acceptable reply within the timeout.
inline constexpr int ERR_LENG = 4;         ///< The reply's length is wrong.
inline constexpr int ERR_NUM = 5;          ///< The reply's transaction number differs.
inline constexpr int ERR_PROT = 6;         ///< The reply's protocol id differs.
inline constexpr int ERR_FUN = 7;          ///< The reply's register differs from the request's.
inline constexpr int ERR_NOTTCP = 8;       ///< The request could not be written.
inline constexpr int STATE_NOT_READY = 9;  ///< The arm is not ready.
inline constexpr int INVALID = 10;         ///< The controller refused the command.
inline constexpr int ERR_OTHER = 11;       ///< Other failure.
inline constexpr int ERR_PARAM = 12;       ///< A parameter was refused before sending.
}  // namespace VobusState

/// Register addresses of the servo drives and the bus boards (group * 256 + index).
namespace ServoConf {
inline constexpr int CON_EN = 0x0100;           ///< Motor enable.
inline constexpr int CON_MODE = 0x0101;         ///< Control mode (see SV3MOD_*; the gripper uses 0, position).
inline constexpr int CON_DIR = 0x0102;          ///< Direction.
inline constexpr int BRAKE = 0x0104;            ///< Brake.
inline constexpr int OVER_TEMP = 0x0108;        ///< Over-temperature limit.
inline constexpr int RESET_ERR = 0x0109;        ///< Write 1 to clear the error.
inline constexpr int POS_KP = 0x0200;           ///< Position loop gain KP.
inline constexpr int POS_FWDKP = 0x0201;        ///< Position loop feed-forward gain.
inline constexpr int POS_PWDTC = 0x0202;        ///< Position loop gain PWDTC.
inline constexpr int SPD_KP = 0x0203;           ///< Speed loop gain KP.
inline constexpr int SPD_KI = 0x0204;           ///< Speed loop gain KI.
inline constexpr int POS_KD = 0x0205;           ///< Position loop gain KD.
inline constexpr int POS_ACCT = 0x0300;         ///< Position-mode acceleration time.
inline constexpr int POS_DECT = 0x0301;         ///< Position-mode deceleration time.
inline constexpr int POS_STHT = 0x0302;         ///< Position-mode STHT setting.
inline constexpr int POS_SPD = 0x0303;          ///< Position-mode speed (gripper: r/min).
inline constexpr int SPD_IFILT = 0x030C;        ///< Speed input filter.
inline constexpr int SPD_OFILT = 0x030D;        ///< Speed output filter.
inline constexpr int POS_CMDILT = 0x030E;       ///< Position command filter.
inline constexpr int CURR_IFILT = 0x0401;       ///< Current input filter.
inline constexpr int TAGET_TOQ = 0x050A;        ///< Target torque.
inline constexpr int CURR_TOQ = 0x050C;         ///< Current torque.
inline constexpr int TOQ_SPD = 0x050E;          ///< Torque-mode speed.
inline constexpr int BAUDRATE = 0x0601;         ///< Servo bus baud rate.
inline constexpr int SOFT_REBOOT = 0x0607;      ///< Write 1 to reboot the board.
inline constexpr int TAGET_POS = 0x0700;        ///< Target position (32-bit).
inline constexpr int CURR_POS = 0x0702;         ///< Current position (32-bit).
inline constexpr int HARD_VER = 0x0800;         ///< Hardware version.
inline constexpr int SOFT_VER = 0x0801;         ///< Software version.
inline constexpr int MT_TYPE = 0x0802;          ///< Motor type.
inline constexpr int CAL_ZERO = 0x080C;         ///< Zero calibration register.
inline constexpr int RESET_PVL = 0x0813;        ///< Write 2 to reset the position-value-lost condition.
inline constexpr int MT_ZERO = 0x0817;          ///< Write 1 to take the current position as zero.
inline constexpr int CURR_KP = 0x090C;          ///< Current loop proportional gain.
inline constexpr int CURR_KI = 0x090D;          ///< Current loop integral gain.
inline constexpr int ERR_SWITCH = 0x0910;       ///< Error switch register.
inline constexpr int BACK_ORIGIN = 0x0A0A;      ///< Return-to-origin register.
inline constexpr int MODBUS_BAUDRATE = 0x0A0B;  ///< Tool-end Modbus baud index (into BAUDRATES).
inline constexpr int TOOL_MB_TIMEOUT = 0x0A0E;  ///< Tool-end Modbus timeout (same address as STOP_TRACK).
inline constexpr int STOP_TRACK = 0x0A0E;       ///< Stop the linear track (same address as TOOL_MB_TIMEOUT).
inline constexpr int TI2_IN = 0x0A12;           ///< Tool input 2 setting (TI2_IN).
inline constexpr int TI2_TIME = 0x0A13;         ///< Tool input 2 time setting (TI2_TIME).
inline constexpr int DIGITAL_IN = 0x0A14;       ///< Tool digital inputs (bit 0 input 1, bit 1 input 2).
inline constexpr int DIGITAL_OUT = 0x0A15;      ///< Tool digital outputs (high byte selects, low byte sets).
inline constexpr int ANALOG_IO1 = 0x0A16;       ///< Tool analog input 1 (0-4095 for 0-3.3 V).
inline constexpr int ANALOG_IO2 = 0x0A17;       ///< Tool analog input 2 (0-4095 for 0-3.3 V).
inline constexpr int MT_ID = 0x1600;            ///< Motor id.
inline constexpr int CURR_CURR = 1;             ///< Servo status address 1.
inline constexpr int GET_TEMP = 14;             ///< Servo temperature.
inline constexpr int ERR_CODE = 15;             ///< Servo (or gripper) alarm code.
inline constexpr int SV3MOD_POS = 0;            ///< Control mode: position.
inline constexpr int SV3MOD_SPD = 1;            ///< Control mode: speed.
inline constexpr int SV3MOD_FOS = 2;            ///< Control mode: force (torque).
/// Added to a register address: the register's permanently stored copy.
inline constexpr int SV3_SAVE = 0x1000;
inline constexpr int SV3_BRO_ID = 255;  ///< Broadcast id.
}  // namespace ServoConf

/// The one-byte answer of the trajectory read/write status query.
namespace TrajState {
inline constexpr int IDLE = 0;          ///< Idle.
inline constexpr int LOADING = 1;       ///< Loading a file.
inline constexpr int LOAD_SUCCESS = 2;  ///< Load finished.
inline constexpr int LOAD_FAIL = 3;     ///< Load failed.
inline constexpr int SAVING = 4;        ///< Saving a file.
inline constexpr int SAVE_SUCCESS = 5;  ///< Save finished.
inline constexpr int SAVE_FAIL = 6;     ///< Save failed.
}  // namespace TrajState

/// Fields of the Glim gripper's status word: bits 0-1 motion, bits 2-3 enabling.
namespace GlimGripperState {
inline constexpr int IS_STOP = 0;         ///< Motion field: stopped.
inline constexpr int IS_MOTION = 1;       ///< Motion field: moving.
inline constexpr int IS_DETECTED = 2;     ///< Motion field: object detected.
inline constexpr int IS_FAULT = 3;        ///< Motion field: fault.
inline constexpr int IS_NOT_ENABLED = 0;  ///< Enabling field: not enabled.
inline constexpr int IS_ENABLING = 1;     ///< Enabling field: enabling.
inline constexpr int IS_ENABLED = 2;      ///< Enabling field: enabled.
}  // namespace GlimGripperState

/// Baud rates by the index that tool-end devices store.
inline constexpr std::array<int, 13> BAUDRATES = {4800,   9600,   19200,   38400,   57600,   115200, 230400,
                                                  460800, 921600, 1000000, 1500000, 2000000, 2500000};

/// @name Limits and bus ids
///@{
inline constexpr int MAX_CMD_NUM = 1024;         ///< Upper bound of the session's command-queue limit.
inline constexpr int TRACK_ID = 1;               ///< Modbus slave id of the linear track.
inline constexpr int GRIPPER_ID = 8;             ///< Bus id and Modbus slave id of the standard gripper.
inline constexpr int TGPIO_HOST_ID = 9;          ///< Host id of the tool IO board on the tool-end bus.
inline constexpr int LINEER_TRACK_HOST_ID = 11;  ///< Host id of the control-box RS-485 bus of the linear track.
///@}

}  // namespace vekta::VCONF
