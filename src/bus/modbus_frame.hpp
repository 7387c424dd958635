#pragma once
// Modbus RTU frames: the CRC trailer, and the structural check of a response
// against the request it answers. A response is data from the wire: nothing
// in it is used before this check has passed.

#include "vekta/utils/bytes.hpp"

#include <cstdint>

namespace vekta::bus {

namespace ModbusFunction {
inline constexpr std::uint8_t READ_COILS = 1;
inline constexpr std::uint8_t READ_DISCRETE_INPUTS = 2;
inline constexpr std::uint8_t READ_HOLDING_REGISTERS = 3;
inline constexpr std::uint8_t READ_INPUT_REGISTERS = 4;
inline constexpr std::uint8_t WRITE_SINGLE_REGISTER = 6;
inline constexpr std::uint8_t WRITE_MULTIPLE_REGISTERS = 16;
inline constexpr std::uint8_t READ_WRITE_MULTIPLE_REGISTERS = 23;
/// Set in the function code of an exception response.
inline constexpr std::uint8_t EXCEPTION_FLAG = 0x80;
}  // namespace ModbusFunction

/// The request (slave id, function code, fields) followed by its CRC-16/MODBUS,
/// low byte first.
Bytes modbus_rtu_frame(ByteView request);
/// True when the frame is at least 4 bytes and its last two are the CRC of the rest.
bool modbus_crc_ok(ByteView frame);

enum class ModbusReplyFault {
    None,           ///< well formed and answering the request
    Exception,      ///< a well-formed exception response (function | 0x80, one code byte)
    Empty,          ///< fewer than 2 bytes
    WrongSlave,     ///< another slave answered
    WrongFunction,  ///< neither the request's function nor its exception
    WrongLength,    ///< the size disagrees with the function (or its byte count)
};

/// Checks a response (slave id on, without CRC) against the request it
/// answers: slave id, function code, and for the functions the bus uses
/// (1-4, 6, 16, 23) the exact size. Other functions are checked up to the
/// function code. Never reads outside either span.
ModbusReplyFault check_modbus_response(ByteView request, ByteView response);

/// The exception code of an exception response, 0 for any other.
int modbus_exception_code(ByteView response);

}  // namespace vekta::bus
