// The Robotiq gripper's requests and the decoding of its status registers.

#include "devices/robotiq_frames.hpp"

#include <gtest/gtest.h>

using namespace vekta;

// The first argument lands in the eighth byte, after the fixed Modbus header, and the other three
// fill the last three bytes. The second case shows that the leading 0x09 does not follow the
// argument.
TEST(RobotiqFrames, Requests) {
    EXPECT_EQ(robotiq::write_request(0x09, 0xFF, 0xFF, 0xFF),
              (Bytes{0x09, 0x10, 0x03, 0xE8, 0x00, 0x03, 0x06, 0x09, 0x00, 0x00, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(robotiq::write_request(0x01, 0, 0, 0),
              (Bytes{0x09, 0x10, 0x03, 0xE8, 0x00, 0x03, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // The requested register count goes into the last two bytes; a count of 4 is refused.
    EXPECT_EQ(robotiq::status_request(2), (Bytes{0x09, 0x03, 0x07, 0xD0, 0x00, 0x02}));
    EXPECT_THROW(robotiq::status_request(4), std::invalid_argument);
}

// Byte 3 packs four fields: 0xF9 is 11 11 1 00 1, which gives gOBJ 3, gSTA 3, gGTO 1 and gACT 1.
// In the fault byte 0xA9 the high half is kFLT and the low half gFLT.
TEST(RobotiqFrames, StatusDecodesWhatTheResponseHolds) {
    struct Case {
        const char* name;
        Bytes response;
        bool decoded;
        RobotiqStatus expected;
    };
    // Distinct nonzero values show which fields a short response leaves alone.
    const RobotiqStatus before{.gOBJ = 2, .gSTA = 1, .kFLT = 4, .gFLT = 5, .gPR = 7, .gPO = 8, .gCU = 9};
    const Case cases[] = {
        {"status byte only",
         {9, 3, 2, 0xF9, 0x00},
         true,
         {.gOBJ = 3, .gSTA = 3, .gGTO = 1, .gACT = 1, .kFLT = 4, .gFLT = 5, .gPR = 7, .gPO = 8, .gCU = 9}},
        {"with fault and echo",
         {9, 3, 4, 0x31, 0x00, 0xA9, 0x80},
         true,
         {.gOBJ = 0, .gSTA = 3, .gGTO = 0, .gACT = 1, .kFLT = 0x0A, .gFLT = 9, .gPR = 0x80, .gPO = 8, .gCU = 9}},
        {"all three registers",
         {9, 3, 6, 0xB9, 0x00, 0x00, 0xFF, 0xE6, 0x21},
         true,
         {.gOBJ = 2, .gSTA = 3, .gGTO = 1, .gACT = 1, .kFLT = 0, .gFLT = 0, .gPR = 0xFF, .gPO = 0xE6, .gCU = 0x21}},
        {"too short", {9, 3, 2, 0xF9}, false, before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RobotiqStatus s = before;
        EXPECT_EQ(robotiq::decode_status(c.response, s), c.decoded);
        EXPECT_EQ(s, c.expected);
    }
}
