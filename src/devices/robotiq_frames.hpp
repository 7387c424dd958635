#pragma once
// The Robotiq gripper's Modbus RTU requests (without CRC; the controller adds
// it) and the decoding of its status registers.
//
// Request registers from 0x03E8, six bytes: action request, two reserved,
// position, speed, force. Status registers from 0x07D0, six bytes: gripper
// status (gOBJ bits 6-7, gSTA 4-5, gGTO 3, gACT 0), reserved, fault (kFLT
// high nibble, gFLT low nibble), position echo, position, current.

#include "vekta/devices/robotiq.hpp"
#include "vekta/utils/bytes.hpp"

#include <cstdint>

namespace vekta::robotiq {

inline constexpr std::uint8_t SLAVE = 9;
inline constexpr std::uint16_t REQUEST_REGISTERS = 0x03E8;
inline constexpr std::uint16_t STATUS_REGISTERS = 0x07D0;

// Action request bytes.
inline constexpr std::uint8_t ACTION_RESET = 0x00;
inline constexpr std::uint8_t ACTION_ACTIVATE = 0x01;  // rACT
inline constexpr std::uint8_t ACTION_GO_TO = 0x09;     // rACT and rGTO

inline constexpr int POSITION_OPEN = 0;
inline constexpr int POSITION_CLOSED = 255;

/// 09 10 03 E8 00 03 06, then the six request bytes.
Bytes write_request(std::uint8_t action, std::uint8_t pos, std::uint8_t speed, std::uint8_t force);

/// 09 03 07 D0 00 n; n is 1-3.
Bytes status_request(int n);

/// Fills the fields `response` (slave, function, byte count, data) carries:
/// data byte 0 from 5 bytes on, bytes 2-3 from 7 on, bytes 4-5 from 9 on;
/// the others keep their values. False when not even the status byte came.
bool decode_status(ByteView response, RobotiqStatus& status);

}  // namespace vekta::robotiq
