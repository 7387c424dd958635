#include "bus/modbus_frame.hpp"

namespace vekta::bus {

namespace F = ModbusFunction;

Bytes modbus_rtu_frame(ByteView request) {
    Bytes out(request.begin(), request.end());
    const auto crc = crc_modbus(request);
    out.insert(out.end(), crc.begin(), crc.end());
    return out;
}

bool modbus_crc_ok(ByteView frame) {
    if (frame.size() < 4) return false;
    const auto crc = crc_modbus(frame.first(frame.size() - 2));
    return crc[0] == frame[frame.size() - 2] && crc[1] == frame[frame.size() - 1];
}

namespace {
// Size of a normal response to `request` for the functions with a fixed
// shape; 0 when the shape is not known here.
std::size_t expected_size(ByteView request, ByteView response) {
    const std::uint8_t fc = request[1];
    switch (fc) {
        case F::READ_COILS:
        case F::READ_DISCRETE_INPUTS:
        case F::READ_HOLDING_REGISTERS:
        case F::READ_INPUT_REGISTERS:
        case F::READ_WRITE_MULTIPLE_REGISTERS:
            // slave, function, byte count, data
            return response.size() >= 3 ? std::size_t(3) + response[2] : 3;
        case F::WRITE_SINGLE_REGISTER:
        case F::WRITE_MULTIPLE_REGISTERS:
            return 6;  // slave, function, address, value or count
        default:
            return 0;
    }
}

// For register reads the byte count must also agree with the registers asked for.
bool count_matches(ByteView request, ByteView response) {
    const std::uint8_t fc = request[1];
    if (fc != F::READ_HOLDING_REGISTERS && fc != F::READ_INPUT_REGISTERS) return true;
    if (request.size() < 6) return true;
    const std::size_t registers = bytes_to_u16(request.data() + 4);
    return response[2] == registers * 2;
}
}  // namespace

ModbusReplyFault check_modbus_response(ByteView request, ByteView response) {
    if (response.size() < 2 || request.size() < 2) return ModbusReplyFault::Empty;
    if (response[0] != request[0]) return ModbusReplyFault::WrongSlave;
    if (response[1] == (request[1] | F::EXCEPTION_FLAG))
        return response.size() == 3 ? ModbusReplyFault::Exception : ModbusReplyFault::WrongLength;
    if (response[1] != request[1]) return ModbusReplyFault::WrongFunction;
    const std::size_t want = expected_size(request, response);
    if (want == 0) return ModbusReplyFault::None;
    if (response.size() != want || !count_matches(request, response)) return ModbusReplyFault::WrongLength;
    return ModbusReplyFault::None;
}

int modbus_exception_code(ByteView response) {
    if (response.size() == 3 && (response[1] & F::EXCEPTION_FLAG)) return response[2];
    return 0;
}

}  // namespace vekta::bus
