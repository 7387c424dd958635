#pragma once
// Result codes of every operation: 0 success, negative local refusals and
// failures, 1-12 the command channel's outcomes, the rest device outcomes.

namespace vekta::APIState {

inline constexpr int NOT_CONNECTED = -1;
inline constexpr int NOT_READY = -2;
inline constexpr int API_EXCEPTION = -3;
inline constexpr int CMD_NOT_EXIST = -4;
inline constexpr int TCP_LIMIT = -6;
inline constexpr int JOINT_LIMIT = -7;
inline constexpr int OUT_OF_RANGE = -8;
inline constexpr int EMERGENCY_STOP = -9;
inline constexpr int SERVO_NOT_EXIST = -10;
inline constexpr int CONVERT_FAILED = -11;
inline constexpr int RUN_BLOCKLY_EXCEPTION = -12;
inline constexpr int NORMAL = 0;
inline constexpr int HAS_ERROR = 1;
inline constexpr int HAS_WARN = 2;
inline constexpr int RES_TIMEOUT = 3;
inline constexpr int RES_LENGTH_ERROR = 4;
inline constexpr int CMD_NUM_ERROR = 5;
inline constexpr int CMD_PROT_ERROR = 6;
inline constexpr int FUN_ERROR = 7;
inline constexpr int NO_TCP = 8;
inline constexpr int STATE_NOT_READY = 9;
inline constexpr int RET_IS_INVALID = 10;
inline constexpr int OTHER = 11;
inline constexpr int PARAM_ERROR = 12;
inline constexpr int HOST_ID_ERR = 20;
inline constexpr int MODBUS_BAUD_NOT_SUPPORT = 21;
inline constexpr int MODBUS_BAUD_NOT_CORRECT = 22;
inline constexpr int MODBUS_ERR_LENG = 23;
inline constexpr int TRAJ_RW_FAILED = 31;
inline constexpr int TRAJ_RW_TOUT = 32;
inline constexpr int TRAJ_PLAYBACK_TOUT = 33;
inline constexpr int SUCTION_CUP_TOUT = 41;
inline constexpr int MODE_IS_NOT_CORRECT = 51;
inline constexpr int LINEAR_TRACK_HAS_FAULT = 80;
inline constexpr int LINEAR_TRACK_SCI_IS_LOW = 81;
inline constexpr int LINEAR_TRACK_NOT_INIT = 82;
inline constexpr int WAIT_FINISH_TIMEOUT = 100;
inline constexpr int CHECK_FAILED = 101;
inline constexpr int END_EFFECTOR_HAS_FAULT = 102;
inline constexpr int END_EFFECTOR_NOT_ENABLED = 103;

/// Value half of a "get" result refused by the connection or ready guard.
inline constexpr const char* NOT_CONNECTED_TEXT = "Vekta is not connect";
inline constexpr const char* NOT_READY_TEXT = "Vekta is not ready";

}  // namespace vekta::APIState
