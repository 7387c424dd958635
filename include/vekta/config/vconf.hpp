#pragma once
// Configuration constants of the controller protocol. Numbers live here as
// data; the code refers to them by name.

#include <array>
#include <cstdint>

namespace vekta::VCONF {

namespace SocketConf {
inline constexpr int TCP_CONTROL_PORT = 502;
inline constexpr int TCP_CONTROL_PORT_503 = 503;
inline constexpr int TCP_REPORT_NORM_PORT = 30001;
inline constexpr int TCP_REPORT_RICH_PORT = 30002;
inline constexpr int TCP_REPORT_REAL_PORT = 30003;
inline constexpr int TCP_RX_QUE_MAX = 1024;
inline constexpr int TCP_CONTROL_BUF_SIZE = 1024;
inline constexpr int TCP_REPORT_REAL_BUF_SIZE = 87;
inline constexpr int TCP_REPORT_NORMAL_BUF_SIZE = 133;
inline constexpr int TCP_REPORT_RICH_BUF_SIZE = 233;
}  // namespace SocketConf

namespace SerialConf {
inline constexpr int SERIAL_BAUD = 2000000;
inline constexpr int VOBUS_RXQUE_MAX = 10;
inline constexpr int VOBUS_DEF_FROMID = 0xAA;
inline constexpr int VOBUS_DEF_TOID = 0x55;
inline constexpr int VO2_HEX_PROTOCOL = 1;
}  // namespace SerialConf

namespace VobusConf {
inline constexpr int SET_TIMEOUT = 2000;  // ms
inline constexpr int GET_TIMEOUT = 2000;  // ms
inline constexpr int TX2_PROT_CON = 2;
inline constexpr int TX2_PROT_HEAT = 1;
inline constexpr int TX2_BUS_FLAG_MIN = 1;
inline constexpr int TX2_BUS_FLAG_MAX = 5000;
}  // namespace VobusConf

/// Register (command) numbers: the register byte of every request frame.
namespace VobusReg {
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
inline constexpr std::uint8_t SET_TRAJ_RECORD = 61;
inline constexpr std::uint8_t SAVE_TRAJ = 62;
inline constexpr std::uint8_t LOAD_TRAJ = 63;
inline constexpr std::uint8_t PLAY_TRAJ = 64;
inline constexpr std::uint8_t GET_TRAJ_RW_STATUS = 65;
inline constexpr std::uint8_t ALLOW_APPROX_MOTION = 66;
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
inline constexpr std::uint8_t GET_TCP_POSE_AA = 91;
inline constexpr std::uint8_t MOVE_LINE_AA = 92;
inline constexpr std::uint8_t MOVE_SERVO_CART_AA = 93;
inline constexpr std::uint8_t SERVO_W16B = 101;
inline constexpr std::uint8_t SERVO_R16B = 102;
inline constexpr std::uint8_t SERVO_W32B = 103;
inline constexpr std::uint8_t SERVO_R32B = 104;
inline constexpr std::uint8_t SERVO_ZERO = 105;
inline constexpr std::uint8_t SERVO_DBMSG = 106;
inline constexpr std::uint8_t SERVO_ERROR = 107;
inline constexpr std::uint8_t CALI_TCP_POSE = 111;
inline constexpr std::uint8_t CALI_TCP_ORIENT = 112;
inline constexpr std::uint8_t CALI_WRLD_ORIENT = 113;
inline constexpr std::uint8_t CALI_WRLD_POSE = 114;
inline constexpr std::uint8_t IDEN_FRIC = 115;
inline constexpr std::uint8_t TGPIO_MB_TIOUT = 123;
inline constexpr std::uint8_t TGPIO_MODBUS = 124;
inline constexpr std::uint8_t TGPIO_ERR = 125;
inline constexpr std::uint8_t TGPIO_W16B = 127;
inline constexpr std::uint8_t TGPIO_R16B = 128;
inline constexpr std::uint8_t TGPIO_W32B = 129;
inline constexpr std::uint8_t TGPIO_R32B = 130;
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
inline constexpr std::uint8_t GET_MAX_JOINT_VELOCITY = 231;
inline constexpr std::uint8_t TGPIO_COM_TIOUT = 240;
inline constexpr std::uint8_t TGPIO_COM_DATA = 241;
}  // namespace VobusReg

/// Transaction outcomes of the command channel.
namespace VobusState {
inline constexpr int SUCCESS = 0;
inline constexpr int ERR_CODE = 1;
inline constexpr int WAR_CODE = 2;
inline constexpr int ERR_TOUT = 3;
inline constexpr int ERR_LENG = 4;
inline constexpr int ERR_NUM = 5;
inline constexpr int ERR_PROT = 6;
inline constexpr int ERR_FUN = 7;
inline constexpr int ERR_NOTTCP = 8;
inline constexpr int STATE_NOT_READY = 9;
inline constexpr int INVALID = 10;
inline constexpr int ERR_OTHER = 11;
inline constexpr int ERR_PARAM = 12;
}  // namespace VobusState

/// Register addresses of the servo drives and the bus boards (group * 256 + index).
namespace ServoConf {
inline constexpr int CON_EN = 0x0100;
inline constexpr int CON_MODE = 0x0101;
inline constexpr int CON_DIR = 0x0102;
inline constexpr int BRAKE = 0x0104;
inline constexpr int OVER_TEMP = 0x0108;
inline constexpr int RESET_ERR = 0x0109;
inline constexpr int POS_KP = 0x0200;
inline constexpr int POS_FWDKP = 0x0201;
inline constexpr int POS_PWDTC = 0x0202;
inline constexpr int SPD_KP = 0x0203;
inline constexpr int SPD_KI = 0x0204;
inline constexpr int POS_KD = 0x0205;
inline constexpr int POS_ACCT = 0x0300;
inline constexpr int POS_DECT = 0x0301;
inline constexpr int POS_STHT = 0x0302;
inline constexpr int POS_SPD = 0x0303;
inline constexpr int SPD_IFILT = 0x030C;
inline constexpr int SPD_OFILT = 0x030D;
inline constexpr int POS_CMDILT = 0x030E;
inline constexpr int CURR_IFILT = 0x0401;
inline constexpr int TAGET_TOQ = 0x050A;
inline constexpr int CURR_TOQ = 0x050C;
inline constexpr int TOQ_SPD = 0x050E;
inline constexpr int BAUDRATE = 0x0601;
inline constexpr int SOFT_REBOOT = 0x0607;
inline constexpr int TAGET_POS = 0x0700;
inline constexpr int CURR_POS = 0x0702;
inline constexpr int HARD_VER = 0x0800;
inline constexpr int SOFT_VER = 0x0801;
inline constexpr int MT_TYPE = 0x0802;
inline constexpr int CAL_ZERO = 0x080C;
inline constexpr int RESET_PVL = 0x0813;
inline constexpr int MT_ZERO = 0x0817;
inline constexpr int CURR_KP = 0x090C;
inline constexpr int CURR_KI = 0x090D;
inline constexpr int ERR_SWITCH = 0x0910;
inline constexpr int BACK_ORIGIN = 0x0A0A;
inline constexpr int MODBUS_BAUDRATE = 0x0A0B;
inline constexpr int TOOL_MB_TIMEOUT = 0x0A0E;
inline constexpr int STOP_TRACK = 0x0A0E;
inline constexpr int TI2_IN = 0x0A12;
inline constexpr int TI2_TIME = 0x0A13;
inline constexpr int DIGITAL_IN = 0x0A14;
inline constexpr int DIGITAL_OUT = 0x0A15;
inline constexpr int ANALOG_IO1 = 0x0A16;
inline constexpr int ANALOG_IO2 = 0x0A17;
inline constexpr int MT_ID = 0x1600;
inline constexpr int CURR_CURR = 1;
inline constexpr int GET_TEMP = 14;
inline constexpr int ERR_CODE = 15;
inline constexpr int SV3MOD_POS = 0;
inline constexpr int SV3MOD_SPD = 1;
inline constexpr int SV3MOD_FOS = 2;
/// Added to a register address: the register's permanently stored copy.
inline constexpr int SV3_SAVE = 0x1000;
inline constexpr int SV3_BRO_ID = 255;
}  // namespace ServoConf

/// The one-byte answer of the trajectory read/write status query.
namespace TrajState {
inline constexpr int IDLE = 0;
inline constexpr int LOADING = 1;
inline constexpr int LOAD_SUCCESS = 2;
inline constexpr int LOAD_FAIL = 3;
inline constexpr int SAVING = 4;
inline constexpr int SAVE_SUCCESS = 5;
inline constexpr int SAVE_FAIL = 6;
}  // namespace TrajState

/// Fields of the Glim gripper's status word: bits 0-1 motion, bits 2-3 enabling.
namespace GlimGripperState {
inline constexpr int IS_STOP = 0;
inline constexpr int IS_MOTION = 1;
inline constexpr int IS_DETECTED = 2;
inline constexpr int IS_FAULT = 3;
inline constexpr int IS_NOT_ENABLED = 0;
inline constexpr int IS_ENABLING = 1;
inline constexpr int IS_ENABLED = 2;
}  // namespace GlimGripperState

/// Baud rates by the index that tool-end devices store.
inline constexpr std::array<int, 13> BAUDRATES = {4800,    9600,    19200,   38400,   57600,   115200, 230400,
                                                  460800,  921600,  1000000, 1500000, 2000000, 2500000};

inline constexpr int MAX_CMD_NUM = 1024;
inline constexpr int TRACK_ID = 1;
inline constexpr int GRIPPER_ID = 8;
inline constexpr int TGPIO_HOST_ID = 9;
inline constexpr int LINEER_TRACK_HOST_ID = 11;

}  // namespace vekta::VCONF
