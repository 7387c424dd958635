// The dump's fixed rules: which registers it reads, labels, classification,
// the error-path decoding, progress figures, CSV rows, file names, the command line.

#include "getparm/classify.hpp"
#include "getparm/cli.hpp"
#include "getparm/csv_rows.hpp"
#include "getparm/dump_layout.hpp"
#include "getparm/dump_program.hpp"
#include "getparm/safe_name.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sstream>

using namespace vekta::getparm;

// An address is group * 256 + index, so the first skipped one, 266, is group 1 index 10, and the
// last, 3135, is group 12 index 63. The walk must stay within each group's count in kFunGroupNum
// and leave out the skipped addresses.
TEST(DumpLayout, SkipListAndWalk) {
    const auto& skip = skip_list();
    EXPECT_EQ(skip.size(), 213u);
    EXPECT_EQ((std::vector<int>(skip.begin(), skip.begin() + 9)),
              (std::vector<int>{266, 267, 268, 269, 270, 271, 518, 519, 522}));
    EXPECT_EQ((std::vector<int>(skip.end() - 3, skip.end())), (std::vector<int>{3133, 3134, 3135}));

    const auto& regs = dump_registers();
    EXPECT_EQ(regs.size(), 283u);
    for (const auto& r : regs) {
        EXPECT_LT(r.index, kFunGroupNum[std::size_t(r.group)]);
        EXPECT_FALSE(is_skipped(r.address()));
    }
    // Group 0 has no skipped index; group 12 reads only 16-31.
    EXPECT_EQ(std::count_if(regs.begin(), regs.end(), [](auto r) { return r.group == 0; }), 80);
    EXPECT_EQ(std::count_if(regs.begin(), regs.end(), [](auto r) { return r.group == 12; }), 16);
    auto read = [&](int g, int k) { return std::find(regs.begin(), regs.end(), RegisterSlot{g, k}) != regs.end(); };
    EXPECT_FALSE(read(1, 63));   // outside the 16 indexes of group 1
    EXPECT_FALSE(read(11, 63));  // skipped
    EXPECT_TRUE(is_skipped(11 * 256 + 63));
    EXPECT_TRUE(read(1, 9));
    EXPECT_TRUE(read(6, 0));  // the identification register is dumped too
}

// A label holds the group as one hex digit, then the index twice: in two decimal digits and, after
// the H, in two hex digits. Group 10 index 15 thus gives FA15__H0F. The error label ends in a
// space where the read label does not, and the failed label stops before the hex part.
TEST(DumpLayout, Labels) {
    struct Case {
        int group, index;
        const char* read;
        const char* error;
        const char* failed;
    };
    const Case cases[] = {
        {1, 9, "F109__H09 V:", "F109__H09 E: ", "F109"},
        {10, 15, "FA15__H0F V:", "FA15__H0F E: ", "FA15"},
        {0, 79, "F079__H4F V:", "F079__H4F E: ", "F079"},
        {12, 16, "FC16__H10 V:", "FC16__H10 E: ", "FC16"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_label(c.group, c.index), c.read);
        EXPECT_EQ(error_label(c.group, c.index), c.error);
        EXPECT_EQ(failed_label(c.group, c.index), c.failed);
    }
}

// Code 0 is a plain value in either mode. Code 1 becomes an error row, with errors to clear, only
// in error mode; otherwise it is kept as an ordinary value. Code 2 gives reserved-data text in
// either mode, with 300 shown as 0X12C. The other codes here give a -None- row and a reported
// failure.
TEST(DumpClassify, RowsAndFollowUps) {
    struct Case {
        int c;
        std::int64_t v;
        bool error_mode;
        Classified expected;
    };
    using A = AfterRead;
    const Case cases[] = {
        {0, 4097, false, {{"F105__H05 V:", 4097}, A::Nothing}},
        {0, 4097, true, {{"F105__H05 V:", 4097}, A::Nothing}},
        {1, 5, true, {{"F105__H05 E: ", 5}, A::ClearErrors}},
        {1, -5, true, {{"F105__H05 E: ", -5}, A::ClearErrors}},
        {1, 77, false, {{"F105__H05 V:", 77}, A::Nothing}},  // the controller holds an error
        {2, 300, false, {{"F105__H05 V:", std::string("-rsvd-data-: 0X12C")}, A::ClearErrors}},
        {2, 512, true, {{"F105__H05 V:", std::string("-rsvd-data-: 0X200")}, A::ClearErrors}},
        {3, 0, false, {{"F105", std::string("-None-")}, A::ReportFailure}},
        {-1, 0, false, {{"F105", std::string("-None-")}, A::ReportFailure}},
        {10, 0, true, {{"F105", std::string("-None-")}, A::ReportFailure}},
    };
    for (const auto& c : cases) EXPECT_EQ(classify(c.c, c.v, c.error_mode, 1, 5), c.expected) << c.c << " " << c.v;
}

// The signed value sits in the upper 16 bits: 0xFFFB is 65531, and 65531 - 65536 gives -5. It
// comes back with code 1 even when the read returned 0, because classify makes an E row from code
// 1 in error mode. The failure codes here pass through with the value set to 0, so the word 8 that
// came with code 8 is dropped.
TEST(DumpClassify, ErrorPathWord) {
    struct Case {
        int code;
        std::int32_t w;
        std::pair<int, std::int64_t> expected;
    };
    const Case cases[] = {
        {0, 0x00050000, {1, 5}},
        {1, 0x00050000, {1, 5}},  // the controller holds the servo's error: still a value
        {0, static_cast<std::int32_t>(0xFFFB0000u), {1, -5}},
        {0, 0x7FFF0200, {2, 512}},  // 0x02 in bits 8-15: reserved, whatever the high half
        {0, static_cast<std::int32_t>(0x80000200u), {2, 512}},
        {0, 0x00050201, {2, 512}},
        {0, 0x00050100, {1, 5}},
        {3, 0, {3, 0}},  // no reply: a failed read, not a value of 0
        {8, 8, {8, 0}},
        {10, 0, {10, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(error_path_result(c.code, c.w), c.expected) << c.code << " " << c.w;
}

// The arguments are the register group, a position counted from 1 and the total; the figure is
// ((position - 1) + group / 13) / total. For (12, 6, 6) that is (5 + 12/13) / 6, or 98.72%. Groups
// run from 0 to 12, so even the last one stays below 100%.
TEST(DumpProgress, Figures) {
    EXPECT_EQ(progress_line(0, 2, 6), "Progress: ----16.67% ----");
    EXPECT_EQ(progress_line(0, 1, 6), "Progress: ----0.00% ----");
    EXPECT_EQ(progress_line(12, 6, 6), "Progress: ----98.72% ----");
    EXPECT_EQ(progress_line(1, 1, 5), "Progress: ----1.54% ----");
    EXPECT_EQ(progress_line(12, 7, 7), "Progress: ----98.90% ----");
}

TEST(DumpMonth, LocalYearAndMonth) {
    // One minute before midnight at the end of the month: converting to UTC instead of local time
    // would land in February in zones behind UTC.
    std::tm t{};
    t.tm_year = 2031 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    // With -1, mktime works out itself whether daylight saving applies on that date.
    t.tm_isdst = -1;
    EXPECT_EQ(month_folder(std::chrono::system_clock::from_time_t(std::mktime(&t))), "203101");
    // tm counts months from 0, so 11 must come out as 12. Day 31 exists in December too, so mktime
    // does not roll over into another month.
    t.tm_mon = 11;
    EXPECT_EQ(month_folder(std::chrono::system_clock::from_time_t(std::mktime(&t))), "203112");
}

TEST(DumpCsv, RowsEndWithCrLfAndQuoteOnlyWhenNeeded) {
    EXPECT_EQ(csv_row({"F105__H05 V:", 4097}), "F105__H05 V:,4097\r\n");
    EXPECT_EQ(csv_row({"F105__H05 E: ", -5}), "F105__H05 E: ,-5\r\n");
    EXPECT_EQ(csv_row({"F105", std::string("-None-")}), "F105,-None-\r\n");
    EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
    // An embedded quote is doubled and the whole field is then wrapped in quotes.
    EXPECT_EQ(csv_field("say \"x\""), "\"say \"\"x\"\"\"");
    std::ostringstream out;
    EXPECT_TRUE(write_csv_rows(out, {{"A", 1}, {"B", std::string("x")}}));
    EXPECT_EQ(out.str(), "A,1\r\nB,x\r\n");
    // Unlike the CSV form, this one looks like a Python list of lists: text in single quotes,
    // numbers bare.
    EXPECT_EQ(format_rows({{"F000__H00 V:", 0}, {"F001", std::string("-None-")}}),
              "[['F000__H00 V:', 0], ['F001', '-None-']]");
}

// Replacement works byte by byte, so the two-byte UTF-8 letter in the last case gives two
// underscores and the stray 0xE9 byte gives one. Two dots alone can stay, because the name built
// around them, Param_.._J3.csv, is still a single path component.
TEST(DumpFileNames, SerialNumbersCannotLeaveTheFolder) {
    struct Case {
        std::string sn;
        const char* safe;
    };
    const Case cases[] = {
        {"VK6A24010001", "VK6A24010001"},
        {"ok-1.2_3", "ok-1.2_3"},
        {"../../etc/x", ".._.._etc_x"},
        {"..", ".."},
        {"a/b\\c", "a_b_c"},
        {"/abs", "_abs"},
        {std::string("a\nb\x01\x7f", 5), "a_b__"},
        {"sp ace", "sp_ace"},
        {"\xc3\xa9t\xe9", "__t_"},
    };
    const std::filesystem::path folder = "/data/getParm/203101";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sn);
        EXPECT_EQ(safe_serial(c.sn), c.safe);
        const auto path = param_file_path(folder, c.sn, 3);
        // This holds only if no slash survived, since one in the serial would add a directory
        // level.
        EXPECT_EQ(path.parent_path(), folder);
        EXPECT_EQ(path.filename().string(), std::string("Param_") + c.safe + "_J3.csv");
    }
    EXPECT_FALSE(has_serial(std::nullopt));
    EXPECT_FALSE(has_serial(std::string()));
    EXPECT_TRUE(has_serial(std::string("x")));
}

TEST(DumpCli, Arguments) {
    auto parse = [](std::vector<std::string> a) { return parse_cli(a); };
    const auto none = parse({});
    EXPECT_FALSE(none.settings.address);
    EXPECT_TRUE(none.settings.wait_at_end);
    EXPECT_EQ(none.ports.control, 502);
    EXPECT_EQ(none.ports.report_rich, 30002);

    // A port may follow as the next argument or after an equals sign; both forms are used here.
    const auto full = parse({"10.0.0.5", "--control-port", "4100", "--report-port=4101", "--no-wait", "--forbid-uds"});
    EXPECT_EQ(full.settings.address, "10.0.0.5");
    EXPECT_FALSE(full.settings.wait_at_end);
    EXPECT_EQ(full.ports.control, 4100);
    EXPECT_EQ(full.ports.report_rich, 4101);
    EXPECT_TRUE(full.forbid_uds);

    EXPECT_TRUE(parse({"-h"}).show_help);
    EXPECT_TRUE(parse({"--version"}).show_version);

    // After --fleet, positional arguments gather in one list, even with an option and its value
    // between them. The single address stays unset, and the wait at the end is off without
    // --no-wait.
    const auto fleet = parse({"--fleet", "10.0.0.5", "10.0.0.6", "--control-port", "4100", "10.0.0.7"});
    EXPECT_EQ(fleet.fleet, (std::vector<std::string>{"10.0.0.5", "10.0.0.6", "10.0.0.7"}));
    EXPECT_FALSE(fleet.settings.address);
    EXPECT_FALSE(fleet.settings.wait_at_end);
    EXPECT_EQ(fleet.ports.control, 4100);
    EXPECT_TRUE(parse({"10.0.0.5"}).fleet.empty());
    // Refused are ports that are missing, not numeric or out of range (0, and 70000, which exceeds
    // 16 bits), a value given to a plain flag, an unknown option, two addresses without --fleet,
    // and a fleet that is empty or repeats an address.
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--control-port"},
                                                                 {"--control-port", "0"},
                                                                 {"--control-port", "70000"},
                                                                 {"--report-port", "x"},
                                                                 {"--no-wait=1"},
                                                                 {"--bogus"},
                                                                 {"1.2.3.4", "5.6.7.8"},
                                                                 {"--fleet"},
                                                                 {"--fleet=1", "1.2.3.4"},
                                                                 {"--fleet", "1.2.3.4", "1.2.3.4"}})
        EXPECT_THROW(parse(bad), CliError) << bad.front();
    const std::string help = help_text();
    for (const char* word : {"ADDRESS", "--no-wait", "--control-port", "--report-port", "getParm/YYYYMM", "--fleet",
                             "--version", "3  every file was written"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}
