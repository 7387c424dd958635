/*
 * Checks the Modbus RTU helpers that append and verify the CRC, match a response to its request
 * and read the code of an exception response. Complete known frames test the CRC in both
 * directions. A table of named request and response pairs, without CRC bytes, drives one
 * parameterized test that expects one fault value per pair, so a new kind of reply is covered by
 * adding a row.
 */
#include "bus/modbus_frame.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace vekta;
using namespace vekta::bus;

namespace {

// Published Modbus RTU example frames (request body, then the CRC low byte first).
struct FrameCase {
    const char* name;
    Bytes body;
    Bytes crc;
};

const FrameCase FRAMES[] = {
    {"read_10_holding_registers_of_slave_1", {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, {0xC5, 0xCD}},
    {"write_single_register_1_of_slave_1", {0x01, 0x06, 0x00, 0x01, 0x00, 0x03}, {0x98, 0x0B}},
    {"read_3_registers_from_107_of_slave_17", {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03}, {0x76, 0x87}},
};

}  // namespace

TEST(ModbusFrame, CrcOfPublishedExamples) {
    for (const auto& c : FRAMES) {
        SCOPED_TRACE(c.name);
        Bytes want = c.body;
        want.insert(want.end(), c.crc.begin(), c.crc.end());
        EXPECT_EQ(modbus_rtu_frame(c.body), want);
        EXPECT_TRUE(modbus_crc_ok(want));
        // Flipping one bit of the CRC's second byte (0xCD becomes 0xCC in the first case) must be
        // enough for a refusal.
        want.back() ^= 0x01;
        EXPECT_FALSE(modbus_crc_ok(want));
    }
    EXPECT_FALSE(modbus_crc_ok(Bytes{0x01, 0x03, 0xC5}));
}

struct ResponseCase {
    const char* name;
    Bytes request;
    Bytes response;
    ModbusReplyFault fault;
};
// GoogleTest finds this through the type's namespace and prints the case name instead of its
// bytes.
void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }

class ModbusResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ModbusResponse, IsCheckedAgainstItsRequest) {
    const auto& c = GetParam();
    EXPECT_EQ(check_modbus_response(c.request, c.response), c.fault);
}

// Asks for two registers, so a good reply carries byte count 4 and is 3 + 4 = 7 bytes long.
const Bytes READ2 = {0x08, 0x03, 0x07, 0x02, 0x00, 0x02};
// A good reply to this write repeats only its first six bytes, without the byte count and data.
const Bytes WRITE1 = {0x08, 0x10, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01};

// An exception reply has 0x80 added to the function code (0x03 becomes 0x83) and is exactly three
// bytes long. The lambda turns the case names into test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Frames, ModbusResponse,
    ::testing::Values(
        ResponseCase{"read_ok", READ2, {0x08, 0x03, 0x04, 0, 0, 1, 0}, ModbusReplyFault::None},
        ResponseCase{"read_one_byte_short", READ2, {0x08, 0x03, 0x04, 0, 0, 1}, ModbusReplyFault::WrongLength},
        ResponseCase{"read_byte_count_lies", READ2, {0x08, 0x03, 0x06, 0, 0, 1, 0}, ModbusReplyFault::WrongLength},
        ResponseCase{
            "read_count_disagrees_with_request", READ2, {0x08, 0x03, 0x02, 0, 1}, ModbusReplyFault::WrongLength},
        ResponseCase{"read_without_byte_count", READ2, {0x08, 0x03}, ModbusReplyFault::WrongLength},
        ResponseCase{"other_slave", READ2, {0x09, 0x03, 0x04, 0, 0, 1, 0}, ModbusReplyFault::WrongSlave},
        ResponseCase{"other_function", READ2, {0x08, 0x04, 0x04, 0, 0, 1, 0}, ModbusReplyFault::WrongFunction},
        ResponseCase{"exception", READ2, {0x08, 0x83, 0x02}, ModbusReplyFault::Exception},
        ResponseCase{"exception_too_long", READ2, {0x08, 0x83, 0x02, 0x00}, ModbusReplyFault::WrongLength},
        ResponseCase{"empty", READ2, {}, ModbusReplyFault::Empty},
        ResponseCase{"one_byte", READ2, {0x08}, ModbusReplyFault::Empty},
        ResponseCase{"write_multiple_echo", WRITE1, {0x08, 0x10, 0x01, 0x00, 0x00, 0x01}, ModbusReplyFault::None},
        ResponseCase{"write_multiple_echo_long",
                     WRITE1,
                     {0x08, 0x10, 0x01, 0x00, 0x00, 0x01, 0x00},
                     ModbusReplyFault::WrongLength},
        ResponseCase{"write_single_echo",
                     {0x09, 0x06, 0x00, 0x01, 0x00, 0x03},
                     {0x09, 0x06, 0x00, 0x01, 0x00, 0x03},
                     ModbusReplyFault::None},
        ResponseCase{"unknown_function_checked_to_its_code",
                     {0x09, 0x2B, 0x0E},
                     {0x09, 0x2B, 1, 2, 3, 4, 5},
                     ModbusReplyFault::None}),
    [](const ::testing::TestParamInfo<ResponseCase>& p) { return std::string(p.param.name); });

// The third byte is a code only when the function byte has its top bit set; 0 stands for a normal
// reply and for one cut short before the code.
TEST(ModbusFrame, ExceptionCodeOnlyFromExceptionResponses) {
    EXPECT_EQ(modbus_exception_code(Bytes{0x08, 0x83, 0x02}), 2);
    EXPECT_EQ(modbus_exception_code(Bytes{0x08, 0x03, 0x02}), 0);
    EXPECT_EQ(modbus_exception_code(Bytes{0x08, 0x83}), 0);
}
