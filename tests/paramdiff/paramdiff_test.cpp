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

// Binary mode keeps "\r\n" and a byte-order mark exactly as given. An existing file is replaced,
// which lets a test rewrite one side and compare again. The stream is a temporary, so it is
// flushed and closed at the end of the statement and a read straight afterwards sees the whole
// text.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Feeds label and value pairs to parse_row. The label's suffix tells a plain value from an
// error-path one, while the value's text marks reserved and failed reads.
TEST(DumpRows, KindsAndValues) {
    struct Case {
        const char* label;
        const char* value;
        Register reg;
        ReadKind kind;
        // Stays 0 for reserved and failed rows, where it means nothing; a reader has to look at
        // the kind first.
        std::int64_t number;
    };
    // A label holds one hexadecimal digit for the first part of the register and two decimal
    // digits for the second, which is then repeated in hexadecimal after "__H". So "FA15__H0F"
    // gives {10, 15}: A is 10, and 15 and 0F are the same number. A failed read carries just the
    // short form, as in "FC16".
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
        // The value is also kept as written, so a reserved row's "0X12C" is still there although
        // its number is 0.
        EXPECT_EQ(e.text, c.value);
    }
    // Near misses that must be refused, not half read: trailing characters after a number, an
    // empty value, a short label with a real value, a hexadecimal part that disagrees with the
    // decimal one (05 against H06), a header row, and a number too large for 64 bits.
    const std::pair<const char*, const char*> bad[] = {
        {"F105__H05 V:", "12x"}, {"F105__H05 V:", ""},   {"F105", "12"},
        {"F105__H06 V:", "12"},  {"G105__H05 V:", "12"}, {"F1__H01 V:", "1"},
        {"Label", "Value"},      {"F105__H05 X:", "1"},  {"F105__H05 V:", "99999999999999999999"},
    };
    for (const auto& [label, value] : bad) EXPECT_THROW(parse_row(label, value), DumpFormatError) << label << value;
}

TEST(DumpRows, Files) {
    // Mixes quoted and bare fields and both line endings. The blank line at the end is not a row,
    // which leaves three entries.
    const auto d = parse_dump("F100__H00 V:,1\r\n\"F101__H01 V:\",\"2\"\r\nF102,-None-\n\r\n", "x.csv");
    ASSERT_EQ(d.entries.size(), 3u);
    EXPECT_EQ(d.entries.at({1, 1}).number, 2);
    // Lines count from 1 over the file's text, so that error messages point at the row an editor
    // shows.
    EXPECT_EQ(d.entries.at({1, 2}).line, 3);
    // Inside quotes a comma belongs to the field and a doubled quote stands for one quote
    // character.
    EXPECT_EQ(csv_fields("\"a,\"\"b\"\"\",c"), (std::vector<std::string>{"a,\"b\"", "c"}));

    // The whole message is compared, including the name passed as the second argument. A repeated
    // register is refused instead of letting the later row win, and the message names both lines.
    // A text without rows has no line to point at, so its message gives the name alone.
    const std::pair<const char*, const char*> bad[] = {
        {"F100__H00 V:,1\r\nF100__H00 V:,2\r\n", "x.csv:2: F100__H00 already listed on line 1"},
        {"F100__H00 V:,1,3\r\n", "x.csv:1: expected two fields, found 3"},
        {"F100__H00 V:,1\r\nnonsense\r\n", "x.csv:2: expected two fields, found 1"},
        {"", "x.csv: no register rows"},
    };
    for (const auto& [text, message] : bad) {
        try {
            parse_dump(text, "x.csv");
            // Reached when parse_dump returns instead of throwing; without it an accepted bad text
            // would pass unnoticed.
            ADD_FAILURE() << text;
        } catch (const DumpFormatError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(DumpRows, ByteOrderMark) {
    // Spreadsheet programs start the files they save with a UTF-8 byte-order
    // mark; only there is it skipped.
    struct Case {
        const char* what;
        std::string text;
        std::size_t entries;  // 0: refused with `message`
        std::string message;
    };
    // Kept in a string of its own because a hexadecimal escape takes in all the hexadecimal digits
    // that follow: written in one literal, "\xBF" and the F of "F000" would run together.
    const std::string bom = "\xEF\xBB\xBF";
    const Case cases[] = {
        {"at the start", bom + "F000__H00 V:,1\r\nF001__H01 V:,2\r\n", 2, ""},
        {"before a quoted label", bom + "\"F000__H00 V:\",\"1\"\r\n", 1, ""},
        {"before a failed read", bom + "F000,-None-\r\n", 1, ""},
        {"at the start of a later line", "F000__H00 V:,1\r\n" + bom + "F001__H01 V:,2\r\n", 0,
         "x.csv:2: \"" + bom + "F001__H01 V:\" is not a register label"},
        {"twice at the start", bom + bom + "F000__H00 V:,1\r\n", 0,
         "x.csv:1: \"" + bom + "F000__H00 V:\" is not a register label"},
        {"in a value", bom + "F000__H00 V:," + bom + "1\r\n", 0,
         "x.csv:1: \"F000__H00 V:\": \"" + bom + "1\" is not a register value"},
        {"alone", bom, 0, "x.csv: no register rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Zero doubles as the marker for refusal, since a dump without rows is itself an error and
        // no accepted case can have zero entries.
        if (c.entries == 0) {
            try {
                parse_dump(c.text, "x.csv");
                ADD_FAILURE() << "accepted";
            } catch (const DumpFormatError& e) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
            continue;
        }
        const auto d = parse_dump(c.text, "x.csv");
        ASSERT_EQ(d.entries.size(), c.entries);
        // Every accepted case begins with F000, so the first entry shows that the mark did not end
        // up in the label.
        const auto& first = d.entries.begin()->second;
        EXPECT_EQ(first.reg, (Register{0, 0}));
        // Skipping the mark does not shift the line count.
        EXPECT_EQ(first.line, 1);
    }
}

TEST(DumpCompare, OnlyLikeReadsAreCompared) {
    struct Case {
        // nullopt leaves the register out of that side's dump, which is different from a row that
        // says the read failed.
        std::optional<std::pair<const char*, const char*>> old_row, new_row;
        Verdict verdict;
        // Empty for Same and Changed; otherwise it says why there was no comparison and which side
        // is the cause.
        const char* note;
    };
    using P = std::pair<const char*, const char*>;
    // Equal numbers are not enough for Same: 5 read plainly and 5 read through the error path are
    // not compared. Nor is a reserved 0X12C set against 300, although both are the same number.
    // When both sides have the same reason the note says "(both)"; with different reasons the old
    // side's comes first.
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
        // The entry is stored under {1, 5} whatever the label says, so the short "F105" of a
        // failed read meets the full label of the other side.
        if (c.old_row) a.entries[{1, 5}] = parse_row(c.old_row->first, c.old_row->second);
        if (c.new_row) b.entries[{1, 5}] = parse_row(c.new_row->first, c.new_row->second);
        const auto cmp = compare(a, b);
        ASSERT_EQ(cmp.rows.size(), 2u);
        // Rows cover the registers of both sides in register order: row 0 is the shared F000, row
        // 1 is the case's own, even where one side lacks it.
        const auto& row = cmp.rows[1];
        SCOPED_TRACE(shown_value(row.old_entry) + " / " + shown_value(row.new_entry));
        EXPECT_EQ(row.reg, (Register{1, 5}));
        EXPECT_EQ(row.verdict, c.verdict);
        EXPECT_EQ(row.note, c.note);
        // The shared F000 accounts for the 1. A Changed case therefore gives 1 same, 1 changed and
        // 0 not compared, and a Same case gives 2, 0 and 0.
        EXPECT_EQ(cmp.same, 1 + (c.verdict == Verdict::Same));
        EXPECT_EQ(cmp.changed, int(c.verdict == Verdict::Changed));
        EXPECT_EQ(cmp.not_compared, int(c.verdict == Verdict::NotCompared));
    }
}

TEST(DumpReport, TableAndExitStatus) {
    vekta::sim::test::TempDir dir;
    const fs::path a = fs::path(dir.path()) / "a" / "Param_SN1_J2.csv";
    const fs::path b = fs::path(dir.path()) / "b" / "Param_SN1_J2.csv";
    // Between them the two dumps give each verdict: F000 and FA15 are equal, F001 goes from 10 to
    // 12345, F002 failed in the new dump and F003 in the old one. That makes 2 same, 1 changed and
    // 2 not compared.
    write(a, "F000__H00 V:,1\r\nF001__H01 V:,10\r\nF002__H02 V:,5\r\nF003,-None-\r\nFA15__H0F E: ,-3\r\n");
    write(b, "F000__H00 V:,1\r\nF001__H01 V:,12345\r\nF002,-None-\r\nF003__H03 V:,9\r\nFA15__H0F E: ,-3\r\n");
    std::ostringstream out;
    // A change decides the exit status even when other registers could not be compared.
    EXPECT_EQ(run_diff(out, pair_dumps(a, b), {}), kExitChanged);
    // The output is compared in full, so spacing counts. Equal registers are left out of the table
    // but still counted below it. The failed rows print the full label although the dump holds
    // just "F003", and both value columns are as wide as "-None-".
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
    EXPECT_EQ(run_diff(quiet, pair_dumps(a, b), {}), kExitNotCompared);
    // A dump with a failed read is not "the same" even as itself.
    std::ostringstream itself;
    EXPECT_EQ(run_diff(itself, pair_dumps(a, a), {}), kExitNotCompared);

    // Without a failed read on either side nothing stands in the way of kExitSame.
    const fs::path c = fs::path(dir.path()) / "c" / "Param_SN1_J2.csv";
    write(c, "F000__H00 V:,1\r\nFA15__H0F E: ,-3\r\n");
    std::ostringstream same;
    EXPECT_EQ(run_diff(same, pair_dumps(c, c), {}), kExitSame);
    EXPECT_NE(same.str().find("\n  no differences\n  2 registers: 2 same, 0 changed, 0 not compared\n"),
              std::string::npos)
        << same.str();
    std::ostringstream all;
    // With `all` set, equal registers are listed too. Error-path values keep their "E:" prefix, so
    // they can't be mistaken for plain ones, and an equal row has no note.
    EXPECT_EQ(run_diff(all, pair_dumps(c, c), {.all = true}), kExitSame);
    EXPECT_NE(all.str().find("\n  FA15__H0F  E: -3  E: -3\n"), std::string::npos) << all.str();
}

// Takes the byte-order mark through real files, on one side or both, to show that it neither hides
// a change nor makes one.
TEST(DumpReport, ByteOrderMarkFiles) {
    vekta::sim::test::TempDir dir;
    const fs::path root = dir.path();
    const std::string rows = "F000__H00 V:,1\r\nF001__H01 V:,10\r\nF002,-None-\r\n";
    const std::string changed_rows = "F000__H00 V:,2\r\nF001__H01 V:,10\r\nF002,-None-\r\n";
    const fs::path plain = root / "plain" / "Param_SN1_J1.csv";
    const fs::path marked = root / "marked" / "Param_SN1_J1.csv";
    const fs::path marked_changed = root / "marked_changed" / "Param_SN1_J1.csv";
    write(plain, rows);
    write(marked, "\xEF\xBB\xBF" + rows);
    write(marked_changed, "\xEF\xBB\xBF" + changed_rows);
    struct Case {
        fs::path old_file, new_file;
        int exit;
        const char* table;
    };
    // F002 failed in both dumps, so even a file compared with itself ends as not compared: 2 same,
    // 0 changed, 1 not compared.
    const char* unchanged =
        "  Label         Old     New  Note\n"
        "  F002__H02  -None-  -None-  failed read (both)\n"
        "  3 registers: 2 same, 0 changed, 1 not compared\n";
    const Case cases[] = {
        {marked, marked, kExitNotCompared, unchanged},
        {marked, plain, kExitNotCompared, unchanged},
        {plain, marked, kExitNotCompared, unchanged},
        {plain, marked_changed, kExitChanged,
         "  Label         Old     New  Note\n"
         "  F000__H00       1       2  changed\n"
         "  F002__H02  -None-  -None-  failed read (both)\n"
         "  3 registers: 1 same, 1 changed, 1 not compared\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.old_file.string() + " -> " + c.new_file.string());
        std::ostringstream out;
        EXPECT_EQ(run_diff(out, pair_dumps(c.old_file, c.new_file), {}), c.exit);
        EXPECT_NE(out.str().find(c.table), std::string::npos) << out.str();
    }
    // Without the failed read, a marked file and a plain one are the same.
    write(plain, "F000__H00 V:,1\r\n");
    // The literal is split after the mark so that its last escape ends there and does not take in
    // the F of "F000".
    write(marked,
          "\xEF\xBB\xBF"
          "F000__H00 V:,1\r\n");
    for (const auto& [a, b] : {std::pair{marked, plain}, std::pair{marked, marked}}) {
        std::ostringstream out;
        EXPECT_EQ(run_diff(out, pair_dumps(a, b), {}), kExitSame) << out.str();
    }
}

TEST(DumpReport, BadFileInFolders) {
    // Joint 3 of one folder cannot be used; joints 1 and 2 are still compared.
    struct Case {
        const char* what;
        bool bad_in_new;
        std::optional<std::string> bad_text;  // nullopt: the file is gone by the time it is read
        std::string reason;                   // after the file's path
        // Joint 2 alone decides between the two exit statuses, which shows that a bad joint 3
        // neither hides a change nor counts as one.
        bool j2_changed;
        int exit;
    };
    // A pair that can't be read rules out kExitSame: with the rest equal the result is
    // kExitNotCompared, and with a change in joint 2 it is kExitChanged. An empty text and nullopt
    // are different cases, since an empty file can be read but has no rows.
    const Case cases[] = {
        {"malformed row, J2 changed", true, "F000__H00 V:,1\r\nnonsense\r\n", ":2: expected two fields, found 1", true,
         kExitChanged},
        {"malformed row, rest equal", true, "F000__H00 V:,1\r\nnonsense\r\n", ":2: expected two fields, found 1", false,
         kExitNotCompared},
        {"empty old file, J2 changed", false, "", ": no register rows", true, kExitChanged},
        {"empty old file, rest equal", false, "", ": no register rows", false, kExitNotCompared},
        {"foreign label, rest equal", true, "Label,Value\r\n", ":1: \"Label\" is not a register label", false,
         kExitNotCompared},
        {"unreadable new file, J2 changed", true, std::nullopt, "", true, kExitChanged},
        {"unreadable old file, rest equal", false, std::nullopt, "", false, kExitNotCompared},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so no bad or changed file is left over from the one before.
        vekta::sim::test::TempDir dir;
        const fs::path old_dir = fs::path(dir.path()) / "old", new_dir = fs::path(dir.path()) / "new";
        // Start from three equal pairs; the case then spoils joint 3 and, if asked, changes joint
        // 2.
        for (int j = 1; j <= 3; ++j) {
            write(old_dir / fmt::format("Param_SN1_J{}.csv", j), "F000__H00 V:,1\r\nF001__H01 V:,5\r\n");
            write(new_dir / fmt::format("Param_SN1_J{}.csv", j), "F000__H00 V:,1\r\nF001__H01 V:,5\r\n");
        }
        if (c.j2_changed) write(new_dir / "Param_SN1_J2.csv", "F000__H00 V:,1\r\nF001__H01 V:,6\r\n");
        const fs::path bad = (c.bad_in_new ? new_dir : old_dir) / "Param_SN1_J3.csv";
        if (c.bad_text) write(bad, *c.bad_text);
        // Pairing has to come before the removal. With the file already gone, joint 3 would be
        // listed as a file without a partner and the failing read would not be exercised.
        const auto pairing = pair_dumps(old_dir, new_dir);
        if (!c.bad_text) fs::remove(bad);
        // A parse error starts with the file's path and the case's reason is appended to it; a
        // read error names the path in the middle and ends with the system's own text.
        const std::string reason =
            c.bad_text ? bad.string() + c.reason : "cannot read " + bad.string() + ": No such file or directory";

        std::ostringstream out;
        EXPECT_EQ(run_diff(out, pairing, {}), c.exit);
        const std::string text = out.str();
        // The pair keeps its title line, and the reason stands where the table and the register
        // counts would be.
        EXPECT_NE(text.find(fmt::format("J3: {} -> {}\n  not compared: {}\n", (old_dir / "Param_SN1_J3.csv").string(),
                                        (new_dir / "Param_SN1_J3.csv").string(), reason)),
                  std::string::npos)
            << text;
        // Ending the match with "J2: " shows that joint 1 was reported in full and that joint 2
        // follows it.
        EXPECT_NE(text.find("\n  2 registers: 2 same, 0 changed, 0 not compared\nJ2: "), std::string::npos) << text;
        if (c.j2_changed) {
            // The columns shrink to the width of their headings here, as the values 5 and 6 are
            // shorter than "Old" and "New".
            EXPECT_NE(text.find("\n  F001__H01    5    6  changed\n  2 registers: 1 same, 1 changed, 0 not compared\n"),
                      std::string::npos)
                << text;
        }
        // The unread pair is among the 3 file pairs but adds no registers. The other two hold 2
        // registers each, so 4 are the same, or 3 with 1 changed when joint 2 differs.
        EXPECT_NE(text.find(fmt::format("\n3 file pair(s): {} registers same, {} changed, 0 not compared, 0 file(s) "
                                        "without a partner, 1 file pair(s) not read\n",
                                        c.j2_changed ? 3 : 4, c.j2_changed ? 1 : 0)),
                  std::string::npos)
            << text;
    }

    vekta::sim::test::TempDir dir;
    const fs::path root = dir.path();
    write(root / "old" / "Param_SN1_J1.csv", "F000__H00 V:,1\r\n");
    write(root / "new" / "Param_SN1_J1.csv", "F000__H00 V:,x\r\n");
    // Joint 2 exists in the new folder alone, which on its own would give kExitNotCompared.
    write(root / "new" / "Param_SN1_J2.csv", "F000__H00 V:,1\r\n");
    // No pair could be read: trouble, even with a file without a partner.
    std::ostringstream none;
    EXPECT_EQ(run_diff(none, pair_dumps(root / "old", root / "new"), {}), kExitTrouble);
    EXPECT_NE(none.str().find("J1: " + (root / "old" / "Param_SN1_J1.csv").string() + " -> " +
                              (root / "new" / "Param_SN1_J1.csv").string() +
                              "\n  not compared: " + (root / "new" / "Param_SN1_J1.csv").string() +
                              ":1: \"F000__H00 V:\": \"x\" is not a register value\n"),
              std::string::npos)
        << none.str();
    // Both files of a pair bad: both reasons.
    write(root / "old" / "Param_SN1_J1.csv", "");
    // The new file is still malformed from above, so now neither side can be read. The reasons get
    // a line each, the old file's first.
    std::ostringstream both;
    EXPECT_EQ(run_diff(both, pair_dumps(root / "old", root / "new"), {}), kExitTrouble);
    EXPECT_NE(
        both.str().find("\n  not compared: " + (root / "old" / "Param_SN1_J1.csv").string() +
                        ": no register rows\n  not compared: " + (root / "new" / "Param_SN1_J1.csv").string() + ":1: "),
        std::string::npos)
        << both.str();
    // Two files given as they are: the bad one is refused before anything is printed.
    std::ostringstream files;
    // With two named files there is no other pair to go on with, so the error reaches the caller
    // instead of becoming a line in the report.
    EXPECT_THROW(run_diff(files, pair_dumps(root / "old" / "Param_SN1_J1.csv", root / "new" / "Param_SN1_J1.csv"), {}),
                 DumpFormatError);
    // Both files must be parsed before the title is written, or a refused comparison would leave
    // half a report behind.
    EXPECT_EQ(files.str(), "");
}

TEST(DumpPairing, FilesAndFolders) {
    vekta::sim::test::TempDir dir;
    const fs::path root = dir.path();
    const std::string row = "F000__H00 V:,1\r\n";
    // "before" and "other" hold one serial number each, "fleet1" holds two; that difference
    // selects how folders are paired.
    for (int j = 1; j <= 3; ++j) {
        write(root / "before" / fmt::format("Param_SNA_J{}.csv", j), row);
        write(root / "other" / fmt::format("Param_SNB_J{}.csv", j), row);
        write(root / "fleet1" / fmt::format("Param_SNA_J{}.csv", j), row);
        write(root / "fleet1" / fmt::format("Param_SNB_J{}.csv", j), row);
    }
    write(root / "other" / "Param_SNB_J4.csv", row);
    // A name that is not a dump name is ignored: it appears neither in a pair nor in only_new.
    write(root / "other" / "notes.txt", "not a dump");
    write(root / "fleet2" / "Param_SNB_J2.csv", row);
    write(root / "fleet2" / "Param_SNC_J1.csv", row);
    fs::create_directories(root / "empty");

    // One arm on each side: by joint, whatever the serial numbers.
    const auto two_arms = pair_dumps(root / "before", root / "other");
    ASSERT_EQ(two_arms.pairs.size(), 3u);
    EXPECT_EQ(two_arms.pairs[2].title, "J3");
    EXPECT_EQ(two_arms.pairs[2].old_file, root / "before" / "Param_SNA_J3.csv");
    EXPECT_EQ(two_arms.pairs[2].new_file, root / "other" / "Param_SNB_J3.csv");
    EXPECT_TRUE(two_arms.only_old.empty());
    EXPECT_EQ(two_arms.only_new, (std::vector<fs::path>{root / "other" / "Param_SNB_J4.csv"}));

    // Several arms: by serial number and joint.
    const auto fleet = pair_dumps(root / "fleet1", root / "fleet2");
    // Of the six files in fleet1 only SNB J2 has a counterpart, which leaves 5 on the old side and
    // SNC J1 on the new. Pairing by joint alone would be ambiguous here, so the title carries the
    // serial number too.
    ASSERT_EQ(fleet.pairs.size(), 1u);
    EXPECT_EQ(fleet.pairs[0].title, "SNB J2");
    EXPECT_EQ(fleet.only_old.size(), 5u);
    EXPECT_EQ(fleet.only_new, (std::vector<fs::path>{root / "fleet2" / "Param_SNC_J1.csv"}));
    std::ostringstream out;
    EXPECT_EQ(run_diff(out, fleet, {}), kExitNotCompared);  // equal pair, but files without a partner

    // Files named directly may come from different arms, but their joints must agree; the first
    // refused case below breaks that rule.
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

    // The serial number may itself contain underscores, so the joint is taken from the end of the
    // name: "VK6_A" and 12. It may not be empty, and nothing may follow ".csv".
    EXPECT_EQ(parse_dump_name("Param_VK6_A_J12.csv"), (DumpName{"VK6_A", 12}));
    EXPECT_FALSE(parse_dump_name("Param_VK6_J1.csv.bak"));
    EXPECT_FALSE(parse_dump_name("Param__J1.csv"));
}

TEST(DumpDiffCli, Arguments) {
    // The named vector parameter lets the braced lists below be passed directly.
    auto parse = [](std::vector<std::string> a) { return parse_cli(a); };
    const auto o = parse({"--all", "a", "b"});
    EXPECT_EQ(o.old_path, "a");
    EXPECT_EQ(o.new_path, "b");
    EXPECT_TRUE(o.report.all);
    // After "--" a leading dash no longer marks an option, so a path such as "-a" can be given.
    EXPECT_EQ(parse({"--", "-a", "b"}).old_path, "-a");
    EXPECT_TRUE(parse({"--version"}).show_version);
    // Asking for help or the version lifts the need for two paths; a lone "x" without "-h" would
    // be refused, as "a" is below.
    EXPECT_TRUE(parse({"x", "-h"}).show_help);
    // No path, one path, three paths and an unknown option are all refused, the last even though
    // its two paths are in order.
    for (const auto& bad : std::vector<std::vector<std::string>>{{}, {"a"}, {"a", "b", "c"}, {"--bogus", "a", "b"}})
        EXPECT_THROW(parse(bad), CliError);
    const auto help = help_text();
    // Checks a few fixed fragments, which leaves the rest of the wording free to change.
    for (const char* word : {"OLD NEW", "--all", "Exit status", "3  no value differs"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
