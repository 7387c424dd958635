/*
 * Pins the wire-level byte helpers to literal byte sequences. The CRC is checked against fixed
 * results and then against a slow reference written in the test, so an error in the block-wise
 * path shows at the length where it starts. The codec tests fix which functions put the low byte
 * first and which the high byte, then feed the decoders both hand-written bytes and encoder
 * output.
 */
#include "vekta/utils/bytes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace vekta;

TEST(CrcModbus, CatalogueCheckValueAndSerialStateQuery) {
    const std::string check = "123456789";
    const auto crc = crc_modbus(ByteView(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()));
    EXPECT_EQ(crc[0] | crc[1] << 8, 0x4B37);  // low byte travels first
    EXPECT_EQ(crc[0], 0x37);

    const Bytes query = {0xAA, 0x55, 0x01, 0x0D};
    EXPECT_EQ(crc_modbus(query), (std::array<std::uint8_t, 2>{0xF1, 0xB9}));
    EXPECT_EQ(crc_modbus(ByteView{}), (std::array<std::uint8_t, 2>{0xFF, 0xFF}));
}

// The CRC folds eight bytes at a time: every length up to a few blocks, with
// every tail, must agree with the bit-by-bit definition.
TEST(CrcModbus, AgreesWithTheBitwiseDefinitionForEveryLength) {
    // Starts from 0xFFFF, shifts right with the reflected polynomial 0xA001 and returns the low
    // byte first; empty input therefore gives FF FF.
    auto bitwise = [](const Bytes& data) {
        std::uint16_t crc = 0xFFFF;
        for (auto b : data) {
            crc ^= b;
            for (int i = 0; i < 8; ++i) crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
        }
        return std::array<std::uint8_t, 2>{std::uint8_t(crc & 0xFF), std::uint8_t(crc >> 8)};
    };
    Bytes data;
    std::uint32_t seed = 12345;
    for (std::size_t n = 0; n <= 40; ++n) {
        EXPECT_EQ(crc_modbus(data), bitwise(data)) << n << " bytes";
        seed = seed * 1103515245u + 12345u;
        // Appended after the comparison, so pass n tests exactly n bytes, from the empty input up
        // to 40.
        data.push_back(std::uint8_t(seed >> 16));
    }
    // 37 bytes make four full blocks of eight and a tail of five.
    const Bytes ones(37, 0xFF);
    EXPECT_EQ(crc_modbus(ones), bitwise(ones));
}

TEST(ByteCodecs, EncodersFollowTheWireByteOrder) {
    EXPECT_EQ(fp32_to_bytes(1.0f), (Bytes{0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(fp32_to_bytes_be(1.0f), (Bytes{0x3F, 0x80, 0x00, 0x00}));
    EXPECT_EQ(int32_to_bytes(-2), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(u16_to_bytes(0x0105), (Bytes{0x01, 0x05}));
    EXPECT_EQ(u16_to_bytes(-1), (Bytes{0xFF, 0xFF}));
    // 65543 does not fit in 16 bits; only the low 16 bits, 7, are kept.
    EXPECT_EQ(u16_to_bytes(65536 + 7), (Bytes{0x00, 0x07}));
    const std::vector<double> v = {1.0, 2.0, 3.0};
    EXPECT_EQ(fp32s_to_bytes(v, 2).size(), 8u);
    EXPECT_EQ(fp32s_to_bytes(v).size(), 12u);
    const std::vector<int> none;
    EXPECT_TRUE(u16s_to_bytes(std::span<const int>(none)).empty());
}

TEST(ByteCodecs, DecodersRoundTripAndSign) {
    // FFFFFE0C is 2^32 - 500, so the same bytes read as -500 signed and 4294966796 unsigned.
    const Bytes be = {0xFF, 0xFF, 0xFE, 0x0C};
    EXPECT_EQ(bytes_to_long_big(be.data()), -500);
    EXPECT_EQ(bytes_to_num32(be.data()), -500);
    EXPECT_EQ(bytes_to_num32(be.data(), Num32Layout::BigUnsigned), 0xFFFFFE0Cll);
    EXPECT_EQ(bytes_to_u32(be.data()), 0xFFFFFE0Cu);
    EXPECT_EQ(bytes_to_16s(be.data() + 2), static_cast<std::int16_t>(0xFE0C));
    EXPECT_EQ(bytes_to_u16(be.data() + 2), 0xFE0C);
    const Bytes u64 = {0, 0, 0, 1, 0, 0, 0, 2};
    EXPECT_EQ(bytes_to_u64(u64.data()), (1ull << 32) | 2);

    const Bytes f = fp32_to_bytes(-12.5f);
    EXPECT_FLOAT_EQ(bytes_to_fp32(f.data()), -12.5f);
    EXPECT_EQ(bytes_to_int32(int32_to_bytes(-123456).data()), -123456);
    EXPECT_EQ(to_hex(Bytes{0x00, 0x0a, 0xff}), "00 0a ff ");
}
