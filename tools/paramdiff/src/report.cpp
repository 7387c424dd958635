/*
 * Prints the comparison of each file pair and derives the exit status from the totals. run_diff
 * reads both files of a pair, has compare judge them, passes the result to print_table and adds up
 * the counts. Pairs that cannot be read and files without a partner are counted separately,
 * because they affect the status without adding registers. The status is chosen last, from the
 * most serious finding down.
 */
#include "paramdiff/report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace vekta::paramdiff {

namespace {

struct Line {
    std::string label, old_value, new_value, note;
};

// Reads a dump; when it cannot be used, adds why to `trouble` instead.
std::optional<DumpFile> try_read(const std::filesystem::path& path, std::vector<std::string>& trouble) {
    // DumpFormatError derives from runtime_error, so a file that cannot be read and one that is
    // not a dump both end here. Other exceptions pass through.
    try {
        return read_dump(path);
    } catch (const std::runtime_error& e) {
        trouble.emplace_back(e.what());
        return std::nullopt;
    }
}

std::string note_of(const DiffRow& r) {
    if (r.verdict == Verdict::Changed) return "changed";
    return r.note;
}

}  // namespace

void print_table(std::ostream& out, const Comparison& c, const ReportOptions& options) {
    std::vector<Line> lines;
    for (const auto& r : c.rows) {
        // Registers that were not compared are listed even without the option; only equal ones are
        // held back.
        if (r.verdict == Verdict::Same && !options.all) continue;
        lines.push_back({register_label(r.reg), shown_value(r.old_entry), shown_value(r.new_entry),
                         r.verdict == Verdict::Same ? std::string() : note_of(r)});
    }
    if (lines.empty()) {
        out << "  no differences\n";
        return;
    }
    // The starting widths are the lengths of the headings "Label", "Old" and "New", so a column is
    // never narrower than its heading. The rows are collected first because the widths depend on
    // all of them.
    std::size_t w_label = 5, w_old = 3, w_new = 3;
    for (const auto& l : lines) {
        w_label = std::max(w_label, l.label.size());
        w_old = std::max(w_old, l.old_value.size());
        w_new = std::max(w_new, l.new_value.size());
    }
    // Labels are aligned left and values right. An empty note would leave the column gap at the
    // end of the line, hence the trimming of trailing spaces.
    auto row = [&](const Line& l) {
        std::string text = fmt::format("  {:<{}}  {:>{}}  {:>{}}  {}", l.label, w_label, l.old_value, w_old,
                                       l.new_value, w_new, l.note);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out << text << '\n';
    };
    row({"Label", "Old", "New", "Note"});
    for (const auto& l : lines) row(l);
}

int run_diff(std::ostream& out, const Pairing& pairing, const ReportOptions& options) {
    int changed = 0, not_compared = 0, same = 0;
    std::size_t unread = 0;  // pairs of which a file could not be used
    for (const auto& pair : pairing.pairs) {
        std::vector<std::string> trouble;
        std::optional<DumpFile> a, b;
        if (pairing.folders) {
            // One bad file of a folder must not hide the other joints.
            a = try_read(pair.old_file, trouble);
            // Read even if the old file failed, so that both reasons are listed when both files
            // are bad.
            b = try_read(pair.new_file, trouble);
        } else {
            // Errors go straight to the caller here. Both reads come before the heading of the
            // pair is printed, so a failure leaves no partial output.
            a = read_dump(pair.old_file);
            b = read_dump(pair.new_file);
        }
        out << fmt::format("{}{}{} -> {}\n", pair.title, pair.title.empty() ? "" : ": ", pair.old_file.string(),
                           pair.new_file.string());
        if (!trouble.empty()) {
            for (const auto& why : trouble) out << fmt::format("  not compared: {}\n", why);
            // Counts pairs, not files: two bad files in one pair add one, which keeps the number
            // comparable with pairs.size() at the end.
            ++unread;
            continue;
        }
        // Both optionals hold a value here, since a failed read would have left an entry in
        // trouble.
        const auto c = compare(*a, *b);
        print_table(out, c, options);
        out << fmt::format("  {} registers: {} same, {} changed, {} not compared\n", c.rows.size(), c.same, c.changed,
                           c.not_compared);
        changed += c.changed;
        not_compared += c.not_compared;
        same += c.same;
    }
    for (const auto& f : pairing.only_old) out << fmt::format("only in old: {}\n", f.string());
    for (const auto& f : pairing.only_new) out << fmt::format("only in new: {}\n", f.string());
    const auto unpaired = pairing.only_old.size() + pairing.only_new.size();
    out << fmt::format(
        "{} file pair(s): {} registers same, {} changed, {} not compared, {} file(s) without a partner{}\n",
        pairing.pairs.size(), same, changed, not_compared, unpaired,
        unread > 0 ? fmt::format(", {} file pair(s) not read", unread) : std::string());
    // With three pairs, three unread give kExitTrouble, while one unread and a changed value in
    // another give kExitChanged. The test for more than zero matters when two folders share no
    // pair at all: 0 equals 0, yet the files without a partner should lead to kExitNotCompared.
    if (unread > 0 && unread == pairing.pairs.size()) return kExitTrouble;  // nothing could be compared
    if (changed > 0) return kExitChanged;
    if (not_compared > 0 || unpaired > 0 || unread > 0) return kExitNotCompared;
    return kExitSame;
}

}  // namespace vekta::paramdiff
