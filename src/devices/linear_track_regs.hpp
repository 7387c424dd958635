#pragma once
// Registers of the linear track (16-bit holding registers of slave 1).

namespace vekta::track_reg {

inline constexpr int POSITION = 0x0A20;  // 2 registers, signed 32-bit, high word first
inline constexpr int STATUS = 0x0A22;    // bit 0 in motion, bit 1 stopped
inline constexpr int ERROR = 0x0A23;
inline constexpr int ENABLED = 0x0A24;  // bit 0
inline constexpr int ON_ZERO = 0x0A25;  // bit 0
inline constexpr int SCI = 0x0A26;      // bit 1
inline constexpr int SCO = 0x0A27;      // bits 0 and 1
inline constexpr int ENABLE = 0x0100;
inline constexpr int BACK_ORIGIN = 0x0A0A;
inline constexpr int TARGET = 0x0700;  // 2 registers, signed 32-bit, high word first
inline constexpr int SPEED = 0x0303;
inline constexpr int STOP = 0x0A0E;
inline constexpr int CLEAR_ERROR = 0x0109;
inline constexpr int VERSION = 0x0801;  // 3 registers: major, minor, revision
inline constexpr int SN_READ = 0x0B10;  // 14 registers, one character each
inline constexpr int SN_WRITE = 0x1B10;

inline constexpr double COUNTS_PER_MM = 2000;
inline constexpr double SPEED_COUNTS_PER_MM_S = 6.667;
inline constexpr int SN_LENGTH = 14;

}  // namespace vekta::track_reg
