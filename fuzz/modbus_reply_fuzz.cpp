// The Modbus reply path on arbitrary bytes: the response check against a
// request, the CRC test, and the decoders of the IO module state and the
// force-torque configuration must never read out of bounds, and a response
// judged well formed really has the size its function promises.

#include "bus/modbus_frame.hpp"
#include "vekta/protocol/bus_commands.hpp"

#include <cstdlib>

using namespace vekta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // First byte: how many of the following bytes form the request.
    const std::size_t req_len = std::min<std::size_t>(data[0] % 16, size - 1);
    const ByteView request(data + 1, req_len);
    const ByteView response(data + 1 + req_len, size - 1 - req_len);

    const auto fault = bus::check_modbus_response(request, response);
    if (fault == bus::ModbusReplyFault::None && request.size() >= 2) {
        if (response.size() < 2 || response[0] != request[0] || response[1] != request[1]) std::abort();
        const std::uint8_t fc = request[1];
        if ((fc == 3 || fc == 4) && response.size() != std::size_t(3) + response[2]) std::abort();
        if ((fc == 6 || fc == 16) && response.size() != 6) std::abort();
    }
    if (fault == bus::ModbusReplyFault::Exception && bus::modbus_exception_code(response) != response[2]) std::abort();
    (void)bus::modbus_crc_ok(response);

    if (auto s = decode_cgpio_state(response)) {
        if (s->input_functions.size() != 8 && s->input_functions.size() != 16) std::abort();
        if (s->input_functions.size() != s->output_functions.size()) std::abort();
    }
    (void)decode_ft_sensor_config(response);
    return 0;
}
