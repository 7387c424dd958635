/*
 * Names the register numbers of the configuration commands as typed constants, in ascending order
 * and without duplicates. They are one byte wide, like the register field of a request, and being
 * inline they can be included from several source files without clashing definitions. The numbers
 * are part of the protocol, so changing one changes which command a client reaches.
 */
#pragma once
// Register numbers of the configuration commands, as the controller
// defines them.

#include <cstdint>

namespace vekta::sim::config_reg {

inline constexpr std::uint8_t RELOAD_DYNAMICS = 4;
// The reading side of REPORT_TAU_OR_I, which is numbered far away at 70.
inline constexpr std::uint8_t GET_REPORT_TAU_OR_I = 5;
inline constexpr std::uint8_t GET_TCP_ROTATION_RADIUS = 6;
inline constexpr std::uint8_t SHUTDOWN_SYSTEM = 10;
inline constexpr std::uint8_t SET_TCP_JERK = 31;
inline constexpr std::uint8_t SET_TCP_MAXACC = 32;
inline constexpr std::uint8_t SET_JOINT_JERK = 33;
inline constexpr std::uint8_t SET_JOINT_MAXACC = 34;
inline constexpr std::uint8_t SET_TCP_OFFSET = 35;
inline constexpr std::uint8_t SET_COLLIS_SENS = 37;
inline constexpr std::uint8_t SET_TEACH_SENS = 38;
inline constexpr std::uint8_t CLEAN_CONF = 39;
inline constexpr std::uint8_t SAVE_CONF = 40;
inline constexpr std::uint8_t SET_REDUCED_TRSV = 47;
inline constexpr std::uint8_t SET_REDUCED_P2PV = 48;
// Answers with the on/off flag alone, while GET_REDUCED_STATE returns the limits and speeds as
// well.
inline constexpr std::uint8_t GET_REDUCED_MODE = 49;
inline constexpr std::uint8_t SET_REDUCED_MODE = 50;
inline constexpr std::uint8_t SET_GRAVITY_DIR = 51;
inline constexpr std::uint8_t SET_LIMIT_XYZ = 52;
inline constexpr std::uint8_t GET_REDUCED_STATE = 53;
// Carries seven joint torques as floats, not a single value.
inline constexpr std::uint8_t SET_SERVOT = 54;
inline constexpr std::uint8_t GET_JOINT_TAU = 55;
inline constexpr std::uint8_t SET_SAFE_LEVEL = 56;
inline constexpr std::uint8_t GET_SAFE_LEVEL = 57;
inline constexpr std::uint8_t SET_REDUCED_JRANGE = 58;
inline constexpr std::uint8_t SET_FENSE_ON = 59;
inline constexpr std::uint8_t SET_COLLIS_REB = 60;
inline constexpr std::uint8_t REPORT_TAU_OR_I = 70;
inline constexpr std::uint8_t SET_TIMER = 71;
inline constexpr std::uint8_t CANCEL_TIMER = 72;
inline constexpr std::uint8_t SET_WORLD_OFFSET = 73;
inline constexpr std::uint8_t CNTER_RESET = 74;
inline constexpr std::uint8_t CNTER_PLUS = 75;
inline constexpr std::uint8_t SET_SELF_COLLIS_CHECK = 77;
inline constexpr std::uint8_t SET_COLLIS_TOOL = 78;
inline constexpr std::uint8_t CALI_TCP_POSE = 111;
inline constexpr std::uint8_t CALI_TCP_ORIENT = 112;
inline constexpr std::uint8_t CALI_WRLD_ORIENT = 113;
inline constexpr std::uint8_t CALI_WRLD_POSE = 114;
inline constexpr std::uint8_t IDEN_FRIC = 115;
inline constexpr std::uint8_t CGPIO_SET_IN_FUN = 137;
inline constexpr std::uint8_t CGPIO_SET_OUT_FUN = 138;
inline constexpr std::uint8_t CGPIO_GET_STATE = 139;
inline constexpr std::uint8_t GET_PWR_VERSION = 140;
inline constexpr std::uint8_t GET_HD_TYPES = 141;
inline constexpr std::uint8_t SET_IO_STOP_RESET = 146;
// One register for two identifications: the first payload byte picks the force-torque sensor (0)
// or the tool load (1).
inline constexpr std::uint8_t IDEN_LOAD = 204;
inline constexpr std::uint8_t GET_MAX_JOINT_VELOCITY = 231;

}  // namespace vekta::sim::config_reg
