/*
 * Checks how controller version texts are turned into numbers, and tests the helpers for serial
 * numbers, text cleanup and comparison by direct calls. The parser runs over a table: each
 * VersionCase becomes one run of the Parses body, which compares the result with the row's
 * expectations. Rows cover complete comma-separated texts, texts with just a version number, and
 * texts where a date or its absence decides the result.
 */
#include "robot/version_text.hpp"

#include <gtest/gtest.h>

using namespace vekta;

struct VersionCase {
    const char* text;
    // Also decides whether axis, type and the two serial numbers are compared; for a partial text
    // those columns are ignored.
    bool full;
    int axis, type;
    const char* sn;
    const char* cb;
    // Without a version number in the text, a valid date before 2019-02-01 gives 0.0.1 and the old
    // protocol. A later, impossible or absent date gives 0.1.0.
    std::array<int, 3> version;
    bool old_protocol;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the text instead of the
// struct's raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.text; }

class VersionTextTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTextTest, Parses) {
    const auto& c = GetParam();
    const VersionInfo info = parse_version_text(c.text);
    EXPECT_EQ(info.full, c.full) << c.text;
    EXPECT_EQ(info.version, c.version) << c.text;
    EXPECT_EQ(info.old_protocol, c.old_protocol) << c.text;
    if (c.full) {
        EXPECT_EQ(info.axis, c.axis);
        EXPECT_EQ(info.device_type, c.type);
        EXPECT_EQ(info.sn, c.sn);
        EXPECT_EQ(info.control_box_sn, c.cb);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VersionTextTest,
                         ::testing::Values(
                             VersionCase{
                                 "VK,6,9,VKA0601,VC1300B2,v1.8.6", true, 6, 9, "VKA0601", "VC1300B2", {1, 8, 6}, false},
                             VersionCase{"6,7,SN1,CB1,V2.3.0", true, 6, 7, "SN1", "CB1", {2, 3, 0}, false},
                             // Greedy matching: a two-digit first version number yields its last digit.
                             VersionCase{"7,7,SN,CB,v12.3.4", true, 7, 7, "SN", "CB", {2, 3, 4}, false},
                             // The leading ".*" also eats digits of the joint count field.
                             VersionCase{"17,5,SN,CB,v1.0.0", true, 7, 5, "SN", "CB", {1, 0, 0}, false},
                             VersionCase{"firmware v1.2.3", false, 0, 0, "", "", {1, 2, 3}, false},
                             VersionCase{"controller-2019-01-31", false, 0, 0, "", "", {0, 0, 1}, true},
                             VersionCase{"controller-2019-02-01", false, 0, 0, "", "", {0, 1, 0}, false},
                             VersionCase{"no date here", false, 0, 0, "", "", {0, 1, 0}, false},
                             VersionCase{"x-2019-02-30", false, 0, 0, "", "", {0, 1, 0}, false},
                             VersionCase{"x-2018-1-5", false, 0, 0, "", "", {0, 0, 1}, true}));

// The four characters after the two-letter prefix must be digits and amount to at least 1300: 1300
// and 2001 pass, 1299 and 13A0 do not, and "VC13" is too short.
TEST(VersionText, ControlBoxGeneration) {
    EXPECT_TRUE(control_box_is_1300("VC1300AB"));
    EXPECT_TRUE(control_box_is_1300("VC2001"));
    EXPECT_FALSE(control_box_is_1300("VC1299AB"));
    EXPECT_FALSE(control_box_is_1300("VC13A0AB"));
    EXPECT_FALSE(control_box_is_1300("VC13"));
}

// The explicit length 7 keeps the bytes behind the NUL in the view; without it the view would
// already end at "abc". Text with no NUL comes back whole.
TEST(VersionText, TextBeforeNulAndTrim) {
    EXPECT_EQ(text_before_nul(std::string_view("abc\0def", 7)), "abc");
    EXPECT_EQ(text_before_nul(std::string(40, 'x')).size(), 40u);
    EXPECT_EQ(trim("  CB1 \t"), "CB1");
}

// Both comparisons are strict, so equal inputs give false, as does an unreadable date. Version
// 2.0.0 beats 1.9.9 because the first number that differs decides.
TEST(VersionText, CompareTimeAndVersion) {
    EXPECT_TRUE(compare_time("2019-02-01", "2019-01-31"));
    EXPECT_FALSE(compare_time("2019-02-01", "2019-02-01"));
    EXPECT_FALSE(compare_time("2019-02-01", "garbage"));
    EXPECT_TRUE(compare_version({1, 8, 6}, {1, 8, 5}));
    EXPECT_FALSE(compare_version({1, 8, 6}, {1, 8, 6}));
    EXPECT_TRUE(compare_version({2, 0, 0}, {1, 9, 9}));
}
