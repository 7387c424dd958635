#include "vekta/utils/bytes.hpp"

#include <fmt/format.h>

namespace vekta {

namespace {
constexpr std::array<std::uint16_t, 256> make_crc_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i);
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
        table[i] = crc;
    }
    return table;
}
constexpr auto kCrcTable = make_crc_table();
}  // namespace

std::array<std::uint8_t, 2> crc_modbus(ByteView data) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : data) crc = std::uint16_t((crc >> 8) ^ kCrcTable[(crc ^ b) & 0xFF]);
    return {std::uint8_t(crc & 0xFF), std::uint8_t(crc >> 8)};
}

std::string to_hex(ByteView data) {
    std::string out;
    out.reserve(data.size() * 3);
    for (std::uint8_t b : data) fmt::format_to(std::back_inserter(out), "{:02x} ", b);
    return out;
}

}  // namespace vekta
