// Number extraction of text commands: the letter and number rules.

#include "vekta/robot/gcode_parser.hpp"

#include <gtest/gtest.h>

using namespace vekta;

TEST(GcodeParser, NumbersFollowTheirLetter) {
    struct Case {
        const char* text;
        char letter;
        std::optional<std::string> number;
    };
    const Case cases[] = {
        {"G1 X300", 'X', "300"},        {"G1 X-2.5", 'X', "-2.5"},   {"G1 X5.", 'X', "5."},
        {"G1 X.5", 'X', std::nullopt},                         // ".5" is not a number
        {"G1 X Y2", 'X', std::nullopt}, {"G1 XX7", 'X', "7"},  // a bare letter does not count
        {"G1 X1 X2", 'X', "1"},         {"H102 I2 D0A10", 'I', "2"}, {"G1 X-", 'X', std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(GcodeParser::number_after(c.text, c.letter), c.number) << c.text;
}

TEST(GcodeParser, CommandNumbersAreWholeNumbers) {
    EXPECT_EQ(GcodeParser::get_command("G1 X1", 'G'), 1);
    EXPECT_EQ(GcodeParser::get_command("X1", 'G'), -1);
    EXPECT_EQ(GcodeParser::get_command("C131", 'C'), 131);
    EXPECT_EQ(GcodeParser::get_command("G-3", 'G'), -3);
    try {
        GcodeParser::get_command("G1.5 X1", 'G');
        ADD_FAILURE() << "G1.5 taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("G1.5"), std::string::npos) << e.what();
    }
    EXPECT_THROW(GcodeParser::get_command("G99999999999", 'G'), std::invalid_argument);
}

TEST(GcodeParser, PoseAndJointLettersSkipTheCommand) {
    // "C90" is yaw; the C of a C-family command is not a pose value.
    const auto p = GcodeParser::get_poses("G1 X10 C90");
    EXPECT_EQ(p[0], 10.0);
    EXPECT_FALSE(p[1]);
    EXPECT_EQ(p[5], 90.0);
    EXPECT_FALSE(GcodeParser::get_poses("C131")[5]);
    EXPECT_EQ(GcodeParser::get_poses("C131 C5")[5], 5.0);
    const auto j = GcodeParser::get_joints("G7 I1 O7.5", 0.0);
    EXPECT_EQ(j[0], 1.0);
    EXPECT_EQ(j[1], 0.0);
    EXPECT_EQ(j[6], 7.5);
    // The id I is looked for everywhere, and must be an integer.
    EXPECT_EQ(GcodeParser::get_id("I3"), 3);
    EXPECT_THROW(GcodeParser::get_id("H11 I1.5"), std::invalid_argument);
}

TEST(GcodeParser, AddressesAreThreeOrFourHexCharacters) {
    const std::pair<const char*, long long> cases[] = {
        {"H102 I2 D0A10", 0x0A10}, {"H102 D10", 0},      {"H102 D123", 0x123},     {"H102 D12345", 0x1234},
        {"H102 D-0A1", -0xA1},     {"H102 D0_A1", 0xA1}, {"D11 I2 D0C10", 0x0C10},
    };
    for (auto [text, want] : cases) EXPECT_EQ(GcodeParser::get_addr(text), want) << text;
    EXPECT_EQ(GcodeParser::get_addr("H102", 7), 7);
    EXPECT_THROW(GcodeParser::get_addr("H102 DXYZ1"), std::invalid_argument);
}

TEST(GcodeParser, RememberedIntegerValue) {
    GcodeParser::set_remembered_value(0);
    EXPECT_EQ(GcodeParser::get_int_value("M116 V1"), 1);
    EXPECT_EQ(GcodeParser::get_int_value("M116"), 1);    // remembered
    EXPECT_EQ(GcodeParser::get_int_value("H12", 0), 0);  // a default neither reads nor changes it
    EXPECT_EQ(GcodeParser::get_int_value("H12 V4", 0), 4);
    EXPECT_EQ(GcodeParser::remembered_value(), 1);
    EXPECT_EQ(GcodeParser::get_int_value("M116 V-2"), -2);
    EXPECT_EQ(GcodeParser::get_int_value("M116"), -2);
    EXPECT_THROW(GcodeParser::get_int_value("M116 V2.5"), std::invalid_argument);
    EXPECT_EQ(GcodeParser::remembered_value(), -2) << "a failed read changes nothing";
    EXPECT_EQ(GcodeParser::get_float_value("H31 V2.5"), 2.5);
    EXPECT_EQ(GcodeParser::get_float_value("H31", -1), -1);
    GcodeParser::set_remembered_value(0);
}
