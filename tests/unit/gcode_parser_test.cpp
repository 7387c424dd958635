// Number extraction of text commands: the letter and number rules.

#include "vekta/robot/gcode_parser.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace vekta;

namespace {

// A numeric locale whose decimal separator is a comma, built into a scratch
// folder (machines seldom have one installed); active while the object lives.
class CommaLocale {
public:
    CommaLocale() : dir_(std::filesystem::path(::testing::TempDir()) / ("comma_locale_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "comma.src") << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"\"\n"
                                             "grouping -1\nEND LC_NUMERIC\n";
        // localedef warns about the categories left out; the numeric one is all we need.
        const std::string build = "localedef -c -f UTF-8 -i '" + (dir_ / "comma.src").string() + "' '" +
                                  (dir_ / "comma.UTF-8").string() + "' >/dev/null 2>&1";
        [[maybe_unused]] const int rc = std::system(build.c_str());
        ::setenv("LOCPATH", dir_.c_str(), 1);
        active_ = std::setlocale(LC_NUMERIC, "comma.UTF-8") != nullptr && std::strtod("0,5", nullptr) == 0.5;
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        ::unsetenv("LOCPATH");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool active() const { return active_; }

private:
    std::filesystem::path dir_;
    bool active_ = false;
};

}  // namespace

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

TEST(GcodeParser, FractionsDoNotDependOnTheLocale) {
    // A host program may have switched to a decimal-comma locale; the text
    // commands still write their fractions with a point.
    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no decimal-comma locale can be built here (localedef or its charmaps missing)";
    const std::string text = "G1 X300.5 Y-12.25 F0.5 V2.75";
    EXPECT_EQ(GcodeParser::get_poses(text)[0], 300.5);
    EXPECT_EQ(GcodeParser::get_poses(text)[1], -12.25);
    EXPECT_EQ(GcodeParser::get_speed(text), 0.5);
    EXPECT_EQ(GcodeParser::get_float_value(text), 2.75);
}
