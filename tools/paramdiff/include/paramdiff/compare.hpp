#pragma once
// Register-by-register comparison of two dumps of one joint. Only two values
// of the same kind are compared; a register that failed, was reserved, was
// read through another path, or is missing on either side is reported as not
// compared, never as a changed value.

#include "paramdiff/dump_file.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vekta::paramdiff {

enum class Verdict { Same, Changed, NotCompared };

struct DiffRow {
    Register reg;
    std::optional<DumpEntry> old_entry;
    std::optional<DumpEntry> new_entry;
    Verdict verdict = Verdict::Same;
    /// Why the register was not compared, e.g. "failed read (new)"; empty otherwise.
    std::string note;
};

struct Comparison {
    /// Every register of either side, in address order.
    std::vector<DiffRow> rows;
    int same = 0;
    int changed = 0;
    int not_compared = 0;
};

Comparison compare(const DumpFile& old_dump, const DumpFile& new_dump);

/// The value as shown in the table: the number, "E: n" for an error-path
/// value, the file's text for reserved and failed reads, "(missing)".
std::string shown_value(const std::optional<DumpEntry>& e);

}  // namespace vekta::paramdiff
