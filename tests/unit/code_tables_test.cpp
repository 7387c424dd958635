/*
 * Checks the lookup that turns a code kind, code, status and language into display text, and the
 * console block that shows such titles. A parameterised test compares single lookups with literal
 * text, a second test walks the tables for rules their rows must share, and a third captures
 * standard output. Texts are compared exactly, so odd spellings, double blanks and trailing blanks
 * are part of what is fixed here.
 */
#include "vekta/config/code_tables.hpp"
#include "robot/code_display.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace vekta;

struct EntryCase {
    // Becomes the last part of the test's name, so it must be unique in the list and, by
    // GoogleTest's rules, hold only letters, digits and underscores.
    const char* name;
    CodeKind kind;
    // For ServoError and GripperError the cases with a status of 2 or more expect a communication
    // failure in place of the code's own text: servo code 0 with status 3 does not give Normal.
    // Status 1 still leads to the row for the code, as servo code 10 shows.
    int code, status;
    const char* lang;
    std::string title, description;
};
// GoogleTest finds this overload by argument type, so it must stay in the same namespace as
// EntryCase; without it a failure would dump the struct's raw bytes.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class CodeEntryLookup : public ::testing::TestWithParam<EntryCase> {};

TEST_P(CodeEntryLookup, PicksTheEntryForCodeAndStatus) {
    const auto& c = GetParam();
    // The entry must hand back the code and status it was built with, even where the text comes
    // from a general entry: code 29 is unlisted, yet code() still returns 29.
    const BaseCode entry(c.kind, c.code, c.status);
    EXPECT_EQ(entry.code(), c.code);
    EXPECT_EQ(entry.status(), c.status);
    EXPECT_EQ(entry.title(c.lang), c.title);
    EXPECT_EQ(entry.description(c.lang), c.description);
    // The free function takes the language before the status, unlike the constructor above, and
    // has to reach the same title.
    EXPECT_EQ(code_title(c.kind, c.code, c.lang, c.status), c.title);
}

using K = CodeKind;
// Kinds differ in what a failing status yields. GlimGripperError code 11 gives its own row at
// status 0 but "Other fault" at status 2; RobotIqError code 3 at status 5 and LinearTrackError
// code 13 at status 2 also end in a general text. ControllerError code 0 stays Normal at status 1.
// An unlisted code gets the general entry of its kind, and an unknown language such as "de" gets
// English.
INSTANTIATE_TEST_SUITE_P(
    Tables, CodeEntryLookup,
    ::testing::Values(
        EntryCase{"controller_zero_is_normal", K::ControllerError, 0, 0, "en", "Normal", ""},
        EntryCase{"controller_zero_is_normal_cn", K::ControllerError, 0, 1, "cn", "正常", ""},
        EntryCase{"controller_unlisted", K::ControllerError, 29, 0, "en", "Other Errors",
                  "Please clear the error and re-enable the robot. If it reports the same error repeatedly, please "
                  "contact technical support."},
        EntryCase{"controller_listed", K::ControllerError, 24, 0, "en", "Speed Exceeds Limit",
                  "Please check if the Vekta is out of working range, or reduce the speed and acceleration values."},
        EntryCase{"controller_cn", K::ControllerError, 1, 0, "cn", "控制器急停按钮被按下",
                  "请松开急停按钮，然后重新使能机械臂"},
        EntryCase{"unknown_language_is_english", K::ControllerError, 1, 0, "de",
                  "The Emergency Stop Button on the Vekta Controller is pushed in to stop",
                  "Please release the Emergency Stop Button, and then re-enable the robot"},
        EntryCase{"warning_listed", K::ControllerWarn, 15, 0, "en", "Modbus cmd full", ""},
        EntryCase{"warning_unlisted", K::ControllerWarn, 3, 0, "en", "Other Warnings", ""},
        EntryCase{"servo_unreachable", K::ServoError, 10, 2, "en", "Joint Communication failure",
                  "Please restart the Vekta with the Emergency Stop Button on the Vekta Controller. If multiple "
                  "reboots are not working, please contact technical support."},
        EntryCase{"servo_status_decides_before_code", K::ServoError, 0, 3, "en", "Joint Communication failure",
                  "Please restart the Vekta with the Emergency Stop Button on the Vekta Controller. If multiple "
                  "reboots are not working, please contact technical support."},
        EntryCase{"servo_status_1_is_answered", K::ServoError, 10, 1, "en", "Current Detection Error",
                  "Please restart the Vekta with the Emergency Stop Button on the Vekta Controller. If multiple "
                  "reboots are not working, please contact technical support."},
        EntryCase{"servo_unlisted", K::ServoError, 99, 0, "en", "Joint Error",
                  "Please restart the Vekta with the Emergency Stop Button on the Vekta Controller. If multiple "
                  "reboots are not working, please contact technical support."},
        EntryCase{"servo_trailing_blank_kept", K::ServoError, 18, 0, "en", "Multi-turn Encoder Error ",
                  "Please contact technical support."},
        EntryCase{"servo_double_blank_kept", K::ServoError, 27, 0, "en", "Joint N Negative Overrun",
                  "Please check if the angle value of  joint N is too large, if so, please click Clear Error and "
                  "manually unlock the joint and rotate the joint to the allowed range of motion."},
        EntryCase{"gripper_unreachable", K::GripperError, 25, 4, "en", "Gripper Communication failure",
                  "Please confirm that the mechanical grip is properly installed, or cancel the installation of the "
                  "mechanical claws on the software."},
        EntryCase{"glim_unreachable_has_no_failed_entry", K::GlimGripperError, 11, 2, "en", "GLIM Gripper",
                  "Other fault"},
        EntryCase{"glim_listed_curly_quotes", K::GlimGripperError, 11, 0, "en", "GLIM Gripper Current Overlimit",
                  "Current Overlimit, please click “OK” to re-enable the Gripper. If it reports the same error "
                  "repeatedly, please contact technical support."},
        EntryCase{"robotiq_failed_falls_back_to_other", K::RobotIqError, 3, 5, "en", "Robotiq Gripper", "Other fault"},
        EntryCase{"robotiq_listed", K::RobotIqError, 13, 0, "en", "Robotiq Gripper",
                  "Activation fault, please verify that no interference or other erroro ccurred"},
        EntryCase{"track_spelling_kept", K::LinearTrackError, 40, 0, "en", "Linear Moter undervoltage",
                  "Please clear the Linear Motor error and re-enable the Linear Motor. If it reports the same error "
                  "repeatedly, please contact technical support."},
        EntryCase{"track_unreachable_is_other", K::LinearTrackError, 13, 2, "en", "Linear Motor Error",
                  "Please clear the Linear Motor error and re-enable the Linear Motor. If it reports the same error "
                  "repeatedly, please contact technical support."},
        EntryCase{"ft_sensor_spelling_kept", K::FtSensorError, 68, 0, "en",
                  "Six-axis Force Torque Sensor Z-direction Torque Exceeds Limitrection", ""},
        EntryCase{"ft_sensor_unlisted_cn", K::FtSensorError, 72, 0, "cn", "六维力矩传感器错误", ""}),
    [](const ::testing::TestParamInfo<EntryCase>& p) { return std::string(p.param.name); });

TEST(CodeTables, EveryListedEntryHasBothLanguages) {
    for (const auto kind : {K::ControllerError, K::ControllerWarn, K::ServoError, K::GripperError, K::GlimGripperError,
                            K::RobotIqError, K::LinearTrackError, K::FtSensorError}) {
        const auto rows = code_rows(kind);
        // An empty table would let the row loop pass without checking anything, so the test stops
        // here instead.
        ASSERT_FALSE(rows.empty());
        std::set<int> seen;
        // Bound by reference because the address of row.entry is compared below; a copied row
        // could never match.
        for (const CodeRow& row : rows) {
            SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(kind) << " code " << row.code);
            EXPECT_TRUE(seen.insert(row.code).second) << "duplicate code";
            EXPECT_NE(row.code, 0) << "code 0 is always Normal";
            EXPECT_FALSE(row.entry.title.en.empty());
            EXPECT_FALSE(row.entry.title.cn.empty());
            // A title is required in both languages, while a description may be empty, but then it
            // has to be empty in both.
            EXPECT_EQ(row.entry.description.en.empty(), row.entry.description.cn.empty());
            // Every listed code is found by lookup.
            EXPECT_EQ(&code_entry(kind, row.code), &row.entry);
        }
    }
    // Adding or removing a row in one of these three tables means changing its count here as well.
    EXPECT_EQ(code_rows(K::ControllerError).size(), 37u);
    EXPECT_EQ(code_rows(K::ServoError).size(), 24u);
    EXPECT_EQ(code_rows(K::LinearTrackError).size(), 16u);
}

// --- the error-code display ---------------------------------------------------------------

TEST(ErrWarnDisplay, PrintsStatusCodesAndTitles) {
    const std::string stars(50, '*');
    struct Case {
        // The status appears only in the heading; error and warn are looked up separately, each in
        // its own table, so status 3 with error 0 still prints Normal.
        int status, error, warn;
        const char* lang;
        std::string expected;
    };
    // The three cases cover listed codes in English, an unknown language with an unlisted warning,
    // and Chinese. "xx" must give English labels as well as English titles, and "cn" must
    // translate the labels too.
    const Case cases[] = {
        {0, 22, 11, "en",
         "************* GetErrorWarnCode, Status: 0 **************\n"
         "* ErrorCode: 22, Info: Self-Collision Error\n"
         "* WarnCode: 11, Info: Current controller cache is full\n" +
             stars + "\n"},
        {3, 0, 99, "xx",
         "************* GetErrorWarnCode, Status: 3 **************\n"
         "* ErrorCode: 0, Info: Normal\n"
         "* WarnCode: 99, Info: Other Warnings\n" +
             stars + "\n"},
        {0, 1, 0, "cn",
         "************* 获取错误警告码, 状态: 0 **************\n"
         "* 错误码: 1, 信息: 控制器急停按钮被按下\n"
         "* 警告码: 0, 信息: 正常\n" +
             stars + "\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        // Has to run between the start of the capture and GetCapturedStdout, which ends it and
        // returns the text; GoogleTest allows one stdout capture at a time.
        print_err_warn_code(c.status, c.error, c.warn, c.lang);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.expected) << c.lang;
    }
}
