#include "vekta/utils/bytes.hpp"

#include <fmt/format.h>

namespace vekta {

namespace {
// Slicing by eight: table k gives the CRC effect of a byte followed by k zero
// bytes, so eight bytes fold in with eight independent look-ups instead of a
// chain of eight dependent ones (the serial parser checks every frame).
using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;
constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i);
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
        t[0][i] = crc;
    }
    for (std::size_t k = 1; k < t.size(); ++k)
        for (unsigned i = 0; i < 256; ++i) t[k][i] = std::uint16_t((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    return t;
}
constexpr CrcTables kCrc = make_crc_tables();
}  // namespace

std::array<std::uint8_t, 2> crc_modbus(ByteView data) {
    std::uint32_t crc = 0xFFFF;
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    for (; n >= 8; n -= 8, p += 8) {
        const std::uint32_t x = crc ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8);
        crc = kCrc[7][x & 0xFF] ^ kCrc[6][x >> 8] ^ kCrc[5][p[2]] ^ kCrc[4][p[3]] ^ kCrc[3][p[4]] ^ kCrc[2][p[5]] ^
              kCrc[1][p[6]] ^ kCrc[0][p[7]];
    }
    for (; n > 0; --n, ++p) crc = (crc >> 8) ^ kCrc[0][(crc ^ *p) & 0xFF];
    return {std::uint8_t(crc & 0xFF), std::uint8_t(crc >> 8)};
}

std::string to_hex(ByteView data) {
    std::string out;
    out.reserve(data.size() * 3);
    for (std::uint8_t b : data) fmt::format_to(std::back_inserter(out), "{:02x} ", b);
    return out;
}

}  // namespace vekta
