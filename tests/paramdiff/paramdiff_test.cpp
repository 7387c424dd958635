// vekta-paramdiff: dump rows as the dump writes them, the verdict per
// register (a failed, reserved or differently read register is never a
// change), pairing of files and folders, the printed table and exit status.

#include "paramdiff/cli.hpp"
#include "paramdiff/compare.hpp"
#include "paramdiff/dump_file.hpp"
#include "paramdiff/pairing.hpp"
#include "paramdiff/report.hpp"

#include "temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace vekta::paramdiff;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text) {
    // Parents are created first, so tests can name folders that do not exist yet. Binary mode
    // keeps \r\n as given on any platform, and an existing file is replaced, which the report test
    // uses to change one side.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

TEST(DumpRows, KindsAndValues) {
    struct Case {
        const char* label;
        const char* value;
        Register reg;
        ReadKind kind;
        std::int64_t number;
    };
    // After F comes the group as one hex digit, then the index in decimal, then the same index in
    // hex after H: FA15__H0F is group 10, index 15, and F079__H4F is index 79 = 0x4F. V: marks a
    // plain value, E: one from the error path, and a failed read has the short label alone.
    const Case cases[] = {
        {"F105__H05 V:", "4097", {1, 5}, ReadKind::Value, 4097},
        {"FA15__H0F V:", "-12", {10, 15}, ReadKind::Value, -12},
        {"F079__H4F V:", "0", {0, 79}, ReadKind::Value, 0},
        {"F105__H05 E: ", "-5", {1, 5}, ReadKind::ErrorPath, -5},
        {"F105__H05 E:", "7", {1, 5}, ReadKind::ErrorPath, 7},  // trailing space lost in a spreadsheet
        {"F105__H05 V:", "-rsvd-data-: 0X12C", {1, 5}, ReadKind::Reserved, 0},
        {"FC16", "-None-", {12, 16}, ReadKind::Failed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto e = parse_row(c.label, c.value);
        EXPECT_EQ(e.reg, c.reg);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.number, c.number);
        // The raw text is kept next to the number, so a reserved row still shows 0X12C although
        // its number is 0.
        EXPECT_EQ(e.text, c.value);
    }
    // Refused here are trailing characters, an empty value, a short label with a number, an index
    // whose decimal and hex forms disagree (05 against H06), malformed or unknown labels, the
    // header row, and a number too large for 64 bits, which must throw instead of being clamped.
    const std::pair<const char*, const char*> bad[] = {
        {"F105__H05 V:", "12x"}, {"F105__H05 V:", ""},   {"F105", "12"},
        {"F105__H06 V:", "12"},  {"G105__H05 V:", "12"}, {"F1__H01 V:", "1"},
        {"Label", "Value"},      {"F105__H05 X:", "1"},  {"F105__H05 V:", "99999999999999999999"},
    };
    for (const auto& [label, value] : bad) EXPECT_THROW(parse_row(label, value), DumpFormatError) << label << value;
}

TEST(DumpRows, Files) {
    // One input mixes CRLF and LF line ends, quoted fields and a blank last line; the blank line
    // must not count as a row.
    const auto d = parse_dump("F100__H00 V:,1\r\n\"F101__H01 V:\",\"2\"\r\nF102,-None-\n\r\n", "x.csv");
    ASSERT_EQ(d.entries.size(), 3u);
    EXPECT_EQ(d.entries.at({1, 1}).number, 2);
    EXPECT_EQ(d.entries.at({1, 2}).line, 3);
    EXPECT_EQ(csv_fields("\"a,\"\"b\"\"\",c"), (std::vector<std::string>{"a,\"b\"", "c"}));

    // A register may occur once per file, since a second value would leave it unclear which one to
    // compare. The message carries the line of the repeat and that of the first row, both counted
    // from 1; an empty file has no line to name.
    const std::pair<const char*, const char*> bad[] = {
        {"F100__H00 V:,1\r\nF100__H00 V:,2\r\n", "x.csv:2: F100__H00 already listed on line 1"},
        {"F100__H00 V:,1,3\r\n", "x.csv:1: expected two fields, found 3"},
        {"F100__H00 V:,1\r\nnonsense\r\n", "x.csv:2: expected two fields, found 1"},
        {"", "x.csv: no register rows"},
    };
    for (const auto& [text, message] : bad) {
        try {
            parse_dump(text, "x.csv");
            ADD_FAILURE() << text;
        } catch (const DumpFormatError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(DumpCompare, OnlyLikeReadsAreCompared) {
    struct Case {
        std::optional<std::pair<const char*, const char*>> old_row, new_row;
        Verdict verdict;
        const char* note;
    };
    using P = std::pair<const char*, const char*>;
    // Numbers are compared only when both sides were read the same way, so 5 by value against 5
    // through the error path is neither same nor changed. Rows are matched by register, not by
    // label: F105 and F105__H05 V: are both {1, 5}. The first reserved case holds 0X12C against
    // 300, which is the same number, and is still not compared.
    const Case cases[] = {
        {P{"F105__H05 V:", "7"}, P{"F105__H05 V:", "7"}, Verdict::Same, ""},
        {P{"F105__H05 V:", "7"}, P{"F105__H05 V:", "8"}, Verdict::Changed, ""},
        {P{"F105__H05 E: ", "3"}, P{"F105__H05 E: ", "4"}, Verdict::Changed, ""},
        {P{"F105__H05 E: ", "3"}, P{"F105__H05 E: ", "3"}, Verdict::Same, ""},
        {P{"F105", "-None-"}, P{"F105__H05 V:", "0"}, Verdict::NotCompared, "failed read (old)"},
        {P{"F105__H05 V:", "0"}, P{"F105", "-None-"}, Verdict::NotCompared, "failed read (new)"},
        {P{"F105", "-None-"}, P{"F105", "-None-"}, Verdict::NotCompared, "failed read (both)"},
        {P{"F105__H05 V:", "-rsvd-data-: 0X12C"}, P{"F105__H05 V:", "300"}, Verdict::NotCompared, "reserved (old)"},
        {P{"F105__H05 V:", "-rsvd-data-: 0X200"}, P{"F105__H05 V:", "-rsvd-data-: 0X12C"}, Verdict::NotCompared,
         "reserved (both)"},
        {P{"F105__H05 V:", "-rsvd-data-: 0X200"}, P{"F105", "-None-"}, Verdict::NotCompared,
         "reserved (old), failed read (new)"},
        {P{"F105__H05 V:", "5"}, P{"F105__H05 E: ", "5"}, Verdict::NotCompared, "read through the error path (new)"},
        {P{"F105__H05 E: ", "5"}, P{"F105__H05 V:", "5"}, Verdict::NotCompared, "read through the error path (old)"},
        {std::nullopt, P{"F105__H05 V:", "5"}, Verdict::NotCompared, "missing (old)"},
        {P{"F105__H05 V:", "5"}, std::nullopt, Verdict::NotCompared, "missing (new)"},
    };
    for (const auto& c : cases) {
        DumpFile a{"a", {}}, b{"b", {}};
        // A second register equal on both sides, so there is always something to compare.
        a.entries[{0, 0}] = b.entries[{0, 0}] = parse_row("F000__H00 V:", "1");
        // std::nullopt leaves the register out of that side's dump, which must still yield a row,
        // noted as missing.
        if (c.old_row) a.entries[{1, 5}] = parse_row(c.old_row->first, c.old_row->second);
        if (c.new_row) b.entries[{1, 5}] = parse_row(c.new_row->first, c.new_row->second);
        const auto cmp = compare(a, b);
        ASSERT_EQ(cmp.rows.size(), 2u);
        // Register {0, 0} sorts ahead of {1, 5}, so the case under test is the second row. The
        // size is asserted first because indexing past the end would be undefined.
        const auto& row = cmp.rows[1];
        SCOPED_TRACE(shown_value(row.old_entry) + " / " + shown_value(row.new_entry));
        EXPECT_EQ(row.reg, (Register{1, 5}));
        EXPECT_EQ(row.verdict, c.verdict);
        EXPECT_EQ(row.note, c.note);
        // The extra register adds one to the same count in each case, so Verdict::Same gives 2 and
        // the others give 1.
        EXPECT_EQ(cmp.same, 1 + (c.verdict == Verdict::Same));
        EXPECT_EQ(cmp.changed, int(c.verdict == Verdict::Changed));
        EXPECT_EQ(cmp.not_compared, int(c.verdict == Verdict::NotCompared));
    }
}

TEST(DumpReport, TableAndExitStatus) {
    vekta::sim::test::TempDir dir;
    const fs::path a = fs::path(dir.path()) / "a" / "Param_SN1_J2.csv";
    const fs::path b = fs::path(dir.path()) / "b" / "Param_SN1_J2.csv";
    write(a, "F000__H00 V:,1\r\nF001__H01 V:,10\r\nF002__H02 V:,5\r\nF003,-None-\r\nFA15__H0F E: ,-3\r\n");
    write(b, "F000__H00 V:,1\r\nF001__H01 V:,12345\r\nF002,-None-\r\nF003__H03 V:,9\r\nFA15__H0F E: ,-3\r\n");
    std::ostringstream out;
    // F001 differs and two registers have a failed read on one side; a change outranks reads that
    // could not be compared, so the status is kExitChanged. F000 and FA15 are equal and stay out
    // of the table unless asked for.
    EXPECT_EQ(run_diff(out, pair_dumps(a, b), {}), kExitChanged);
    EXPECT_EQ(out.str(),
              "J2: " + a.string() + " -> " + b.string() +
                  "\n"
                  "  Label         Old     New  Note\n"
                  "  F001__H01      10   12345  changed\n"
                  "  F002__H02       5  -None-  failed read (new)\n"
                  "  F003__H03  -None-       9  failed read (old)\n"
                  "  5 registers: 2 same, 1 changed, 2 not compared\n"
                  "1 file pair(s): 2 registers same, 1 changed, 2 not compared, 0 file(s) without a partner\n");

    // Failed reads alone are not a change, and not "the same" either.
    write(b, "F000__H00 V:,1\r\nF001__H01 V:,10\r\nF002,-None-\r\nF003,-None-\r\nFA15__H0F E: ,-3\r\n");
    std::ostringstream quiet;
    // F001 is equal again, F002 failed on the new side and F003 on both, so nothing changed but
    // two registers remain undecided.
    EXPECT_EQ(run_diff(quiet, pair_dumps(a, b), {}), kExitNotCompared);
    // A dump with a failed read is not "the same" even as itself.
    std::ostringstream itself;
    EXPECT_EQ(run_diff(itself, pair_dumps(a, a), {}), kExitNotCompared);

    const fs::path c = fs::path(dir.path()) / "c" / "Param_SN1_J2.csv";
    write(c, "F000__H00 V:,1\r\nFA15__H0F E: ,-3\r\n");
    std::ostringstream same;
    EXPECT_EQ(run_diff(same, pair_dumps(c, c), {}), kExitSame);
    EXPECT_NE(same.str().find("\n  no differences\n  2 registers: 2 same, 0 changed, 0 not compared\n"),
              std::string::npos)
        << same.str();
    std::ostringstream all;
    EXPECT_EQ(run_diff(all, pair_dumps(c, c), {.all = true}), kExitSame);
    // With all set, equal rows are printed too, and error-path values carry E: to set them apart
    // from plain ones.
    EXPECT_NE(all.str().find("\n  FA15__H0F  E: -3  E: -3\n"), std::string::npos) << all.str();
}

TEST(DumpPairing, FilesAndFolders) {
    vekta::sim::test::TempDir dir;
    const fs::path root = dir.path();
    const std::string row = "F000__H00 V:,1\r\n";
    for (int j = 1; j <= 3; ++j) {
        write(root / "before" / fmt::format("Param_SNA_J{}.csv", j), row);
        write(root / "other" / fmt::format("Param_SNB_J{}.csv", j), row);
        write(root / "fleet1" / fmt::format("Param_SNA_J{}.csv", j), row);
        write(root / "fleet1" / fmt::format("Param_SNB_J{}.csv", j), row);
    }
    write(root / "other" / "Param_SNB_J4.csv", row);
    // A file not named like a dump is skipped: it must not turn up in only_new below.
    write(root / "other" / "notes.txt", "not a dump");
    write(root / "fleet2" / "Param_SNB_J2.csv", row);
    write(root / "fleet2" / "Param_SNC_J1.csv", row);
    fs::create_directories(root / "empty");

    // One arm on each side: by joint, whatever the serial numbers.
    const auto two_arms = pair_dumps(root / "before", root / "other");
    ASSERT_EQ(two_arms.pairs.size(), 3u);
    // With one serial number per folder the title is the joint alone; several arms put the serial
    // number in front, as in SNB J2.
    EXPECT_EQ(two_arms.pairs[2].title, "J3");
    EXPECT_EQ(two_arms.pairs[2].old_file, root / "before" / "Param_SNA_J3.csv");
    EXPECT_EQ(two_arms.pairs[2].new_file, root / "other" / "Param_SNB_J3.csv");
    EXPECT_TRUE(two_arms.only_old.empty());
    EXPECT_EQ(two_arms.only_new, (std::vector<fs::path>{root / "other" / "Param_SNB_J4.csv"}));

    // Several arms: by serial number and joint.
    const auto fleet = pair_dumps(root / "fleet1", root / "fleet2");
    ASSERT_EQ(fleet.pairs.size(), 1u);
    EXPECT_EQ(fleet.pairs[0].title, "SNB J2");
    // fleet1 holds six files and only SNB J2 has a partner, which leaves five.
    EXPECT_EQ(fleet.only_old.size(), 5u);
    EXPECT_EQ(fleet.only_new, (std::vector<fs::path>{root / "fleet2" / "Param_SNC_J1.csv"}));
    std::ostringstream out;
    EXPECT_EQ(run_diff(out, fleet, {}), kExitNotCompared);  // equal pair, but files without a partner

    const auto one = pair_dumps(root / "before" / "Param_SNA_J2.csv", root / "other" / "Param_SNB_J2.csv");
    ASSERT_EQ(one.pairs.size(), 1u);
    EXPECT_EQ(one.pairs[0].title, "J2");

    const std::pair<fs::path, fs::path> refused[] = {
        {root / "before" / "Param_SNA_J1.csv", root / "before" / "Param_SNA_J2.csv"},  // different joints
        {root / "before", root / "other" / "Param_SNB_J1.csv"},                        // a folder and a file
        {root / "before", root / "empty"},                                             // no dump files
        {root / "before", root / "missing"},
    };
    for (const auto& [a, b] : refused) EXPECT_THROW(pair_dumps(a, b), PairingError) << a << " " << b;

    // The joint is taken from the end of the name, so the serial number may itself contain
    // underscores; it may not be empty, and nothing may follow .csv.
    EXPECT_EQ(parse_dump_name("Param_VK6_A_J12.csv"), (DumpName{"VK6_A", 12}));
    EXPECT_FALSE(parse_dump_name("Param_VK6_J1.csv.bak"));
    EXPECT_FALSE(parse_dump_name("Param__J1.csv"));
}

TEST(DumpDiffCli, Arguments) {
    auto parse = [](std::vector<std::string> a) { return parse_cli(a); };
    const auto o = parse({"--all", "a", "b"});
    EXPECT_EQ(o.old_path, "a");
    EXPECT_EQ(o.new_path, "b");
    EXPECT_TRUE(o.report.all);
    // After -- a leading dash no longer makes an option, so a path such as -a can be given.
    EXPECT_EQ(parse({"--", "-a", "b"}).old_path, "-a");
    EXPECT_TRUE(parse({"--version"}).show_version);
    EXPECT_TRUE(parse({"x", "-h"}).show_help);
    for (const auto& bad : std::vector<std::vector<std::string>>{{}, {"a"}, {"a", "b", "c"}, {"--bogus", "a", "b"}})
        EXPECT_THROW(parse(bad), CliError);
    const auto help = help_text();
    for (const char* word : {"OLD NEW", "--all", "Exit status", "3  no value differs"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
