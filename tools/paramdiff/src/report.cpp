/*
 * Prints the comparison of each file pair and derives the exit status from the totals. run_diff()
 * reads and compares one pair at a time and writes its heading, table and counts before going on
 * to the next, so output from earlier pairs remains when a later file throws. After the pairs come
 * the files without a partner and a summary line. print_table() first collects the rows to show,
 * because the column widths depend on all of them.
 */
#include "paramdiff/report.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vekta::paramdiff {

namespace {

struct Line {
    std::string label, old_value, new_value, note;
};

std::string note_of(const DiffRow& r) {
    if (r.verdict == Verdict::Changed) return "changed";
    return r.note;
}

}  // namespace

void print_table(std::ostream& out, const Comparison& c, const ReportOptions& options) {
    std::vector<Line> lines;
    for (const auto& r : c.rows) {
        // Rows that could not be compared are kept without --all too, so "no differences" below
        // means that no row was changed or left uncompared.
        if (r.verdict == Verdict::Same && !options.all) continue;
        lines.push_back({register_label(r.reg), shown_value(r.old_entry), shown_value(r.new_entry),
                         r.verdict == Verdict::Same ? std::string() : note_of(r)});
    }
    if (lines.empty()) {
        out << "  no differences\n";
        return;
    }
    // The starting widths are the lengths of the headings "Label", "Old" and "New", so a column is
    // never narrower than its heading.
    std::size_t w_label = 5, w_old = 3, w_new = 3;
    for (const auto& l : lines) {
        w_label = std::max(w_label, l.label.size());
        w_old = std::max(w_old, l.old_value.size());
        w_new = std::max(w_new, l.new_value.size());
    }
    auto row = [&](const Line& l) {
        // Labels are aligned left and values right; each width is passed as the argument after its
        // text.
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
    for (const auto& pair : pairing.pairs) {
        const auto a = read_dump(pair.old_file);
        const auto b = read_dump(pair.new_file);
        const auto c = compare(a, b);
        out << fmt::format("{}{}{} -> {}\n", pair.title, pair.title.empty() ? "" : ": ", pair.old_file.string(),
                           pair.new_file.string());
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
        "{} file pair(s): {} registers same, {} changed, {} not compared, {} file(s) without a partner\n",
        pairing.pairs.size(), same, changed, not_compared, unpaired);
    // The order sets the precedence: one changed value gives kExitChanged even if other registers
    // were not compared or files lack a partner. With no change, a single unpaired file is enough
    // for kExitNotCompared.
    if (changed > 0) return kExitChanged;
    if (not_compared > 0 || unpaired > 0) return kExitNotCompared;
    return kExitSame;
}

}  // namespace vekta::paramdiff
