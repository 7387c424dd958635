/*
 * Compares two parsed dumps register by register and gives each register one verdict with a note.
 * compare() takes the union of the registers on both sides, looks each one up in both dumps and
 * hands the two optional entries to judge(). An empty optional stands for a register the dump does
 * not list. shown_value() turns the same optional entries into the text of the table's value
 * columns.
 */
#include "paramdiff/compare.hpp"

#include <fmt/format.h>

#include <set>

namespace vekta::paramdiff {

namespace {

// Why a value of this side cannot be compared; empty when it can.
std::string trouble(const std::optional<DumpEntry>& e) {
    if (!e) return "missing";
    switch (e->kind) {
        case ReadKind::Failed:
            return "failed read";
        case ReadKind::Reserved:
            return "reserved";
        case ReadKind::Value:
        case ReadKind::ErrorPath:
            return {};
    }
    return {};
}

DiffRow judge(Register reg, const std::optional<DumpEntry>& a, const std::optional<DumpEntry>& b) {
    DiffRow row{reg, a, b, Verdict::Same, {}};
    // The empty string means "comparable", so the note follows from which side is non-empty. A
    // failed read on the old side and a reserved register on the new one give "failed read (old),
    // reserved (new)".
    const std::string ta = trouble(a), tb = trouble(b);
    if (!ta.empty() || !tb.empty()) {
        row.verdict = Verdict::NotCompared;
        if (ta == tb)
            row.note = ta + " (both)";
        else if (tb.empty())
            row.note = ta + " (old)";
        else if (ta.empty())
            row.note = tb + " (new)";
        else
            row.note = fmt::format("{} (old), {} (new)", ta, tb);
        return row;
    }
    // From here both optionals hold an entry, because trouble() reports an absent one as
    // "missing"; that is what allows the dereferences below.
    if (a->kind != b->kind) {
        // A normal read and an error-path read give different things (the
        // register, the high half of the servo's word).
        row.verdict = Verdict::NotCompared;
        row.note =
            a->kind == ReadKind::ErrorPath ? "read through the error path (old)" : "read through the error path (new)";
        return row;
    }
    // Two error-path reads also get here and are compared by number, so "E: -5" on both sides
    // counts as Same.
    row.verdict = a->number == b->number ? Verdict::Same : Verdict::Changed;
    return row;
}

}  // namespace

std::string shown_value(const std::optional<DumpEntry>& e) {
    if (!e) return "(missing)";
    switch (e->kind) {
        case ReadKind::Value:
            // Printed from the parsed number, not the field as written: "007" shows as 7.
            return std::to_string(e->number);
        case ReadKind::ErrorPath:
            return fmt::format("E: {}", e->number);
        case ReadKind::Reserved:
        case ReadKind::Failed:
            return e->text;
    }
    return e->text;
}

Comparison compare(const DumpFile& old_dump, const DumpFile& new_dump) {
    // The set removes duplicates and orders by group, then index, which fixes the row order of the
    // report.
    std::set<Register> regs;
    for (const auto& [r, e] : old_dump.entries) regs.insert(r);
    for (const auto& [r, e] : new_dump.entries) regs.insert(r);
    auto find = [](const DumpFile& d, Register r) -> std::optional<DumpEntry> {
        const auto it = d.entries.find(r);
        if (it == d.entries.end()) return std::nullopt;
        return it->second;
    };
    Comparison c;
    for (const Register r : regs) {
        c.rows.push_back(judge(r, find(old_dump, r), find(new_dump, r)));
        // Each row raises exactly one counter, so the three add up to rows.size().
        switch (c.rows.back().verdict) {
            case Verdict::Same:
                ++c.same;
                break;
            case Verdict::Changed:
                ++c.changed;
                break;
            case Verdict::NotCompared:
                ++c.not_compared;
                break;
        }
    }
    return c;
}

}  // namespace vekta::paramdiff
