#pragma once
// Result codes of every operation: 0 success, negative local refusals and
// failures, 1-12 the command channel's outcomes, the rest device outcomes.

/// Result codes of the operations: 0 success, negative local refusals and
/// failures, 1-12 the command channel's transaction outcomes, 20 and above
/// tool-end bus, trajectory, device and waiting outcomes. There is no -5.
namespace vekta::APIState {

inline constexpr int NOT_CONNECTED = -1;   ///< The session is not connected (or the connection was lost while waiting).
inline constexpr int NOT_READY = -2;       ///< The arm is not ready to move.
inline constexpr int API_EXCEPTION = -3;   ///< An argument or a local step failed.
inline constexpr int CMD_NOT_EXIST = -4;   ///< Unknown text command.
inline constexpr int TCP_LIMIT = -6;       ///< A Cartesian target is outside the limits.
inline constexpr int JOINT_LIMIT = -7;     ///< A joint target is outside the limits.
inline constexpr int OUT_OF_RANGE = -8;    ///< An argument or target is out of range.
inline constexpr int EMERGENCY_STOP = -9;  ///< The arm stopped (state 4 or 5) while waiting.
inline constexpr int SERVO_NOT_EXIST = -10;         ///< No such servo (joint) on this arm.
inline constexpr int CONVERT_FAILED = -11;          ///< A block program could not be converted.
inline constexpr int RUN_BLOCKLY_EXCEPTION = -12;   ///< A converted block program failed while running.
inline constexpr int NORMAL = 0;                    ///< Success.
inline constexpr int HAS_ERROR = 1;                 ///< The controller has an error (command channel outcome).
inline constexpr int HAS_WARN = 2;                  ///< The controller has a warning (command channel outcome).
inline constexpr int RES_TIMEOUT = 3;               ///< No reply within the command timeout.
inline constexpr int RES_LENGTH_ERROR = 4;          ///< Reply length wrong.
inline constexpr int CMD_NUM_ERROR = 5;             ///< Reply transaction number wrong.
inline constexpr int CMD_PROT_ERROR = 6;            ///< Reply protocol id wrong.
inline constexpr int FUN_ERROR = 7;                 ///< Reply register wrong.
inline constexpr int NO_TCP = 8;                    ///< The request could not be sent.
inline constexpr int STATE_NOT_READY = 9;           ///< The controller is not ready for the command.
inline constexpr int RET_IS_INVALID = 10;           ///< The controller marked the reply invalid.
inline constexpr int OTHER = 11;                    ///< Other failure.
inline constexpr int PARAM_ERROR = 12;              ///< The controller rejected a parameter.
inline constexpr int HOST_ID_ERR = 20;              ///< A tool-end bus reply came from the wrong host id.
inline constexpr int MODBUS_BAUD_NOT_SUPPORT = 21;  ///< The requested tool-end baud rate is not supported.
inline constexpr int MODBUS_BAUD_NOT_CORRECT = 22;  ///< The tool-end baud rate could not be set.
inline constexpr int MODBUS_ERR_LENG = 23;          ///< A tool-end bus reply is too short.
inline constexpr int TRAJ_RW_FAILED = 31;           ///< Saving or loading a trajectory failed.
inline constexpr int TRAJ_RW_TOUT = 32;             ///< Saving or loading a trajectory timed out.
inline constexpr int TRAJ_PLAYBACK_TOUT = 33;       ///< Trajectory playback did not start or reach its mode in time.
inline constexpr int SUCTION_CUP_TOUT = 41;         ///< The vacuum gripper did not reach its state in time.
/// The controller is not in the mode the operation needs (defined; no operation returns it).
inline constexpr int MODE_IS_NOT_CORRECT = 51;
inline constexpr int LINEAR_TRACK_HAS_FAULT = 80;   ///< The linear track reports a fault.
inline constexpr int LINEAR_TRACK_SCI_IS_LOW = 81;  ///< The linear track's safety input is low.
inline constexpr int LINEAR_TRACK_NOT_INIT = 82;    ///< The linear track is not initialised.
inline constexpr int WAIT_FINISH_TIMEOUT = 100;     ///< Waiting for a motion to finish timed out.
inline constexpr int CHECK_FAILED = 101;            ///< A device wait gave up after more than 10 failed reads in a row.
inline constexpr int END_EFFECTOR_HAS_FAULT = 102;  ///< The end effector reports a fault.
inline constexpr int END_EFFECTOR_NOT_ENABLED = 103;  ///< The end effector is not enabled.

/// Value half of a "get" result refused by the connection or ready guard.
inline constexpr const char* NOT_CONNECTED_TEXT = "Vekta is not connect";
/// Value half of a "get" result refused by the ready guard.
inline constexpr const char* NOT_READY_TEXT = "Vekta is not ready";

}  // namespace vekta::APIState
