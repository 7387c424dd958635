#pragma once
// The printed comparison and the program's exit status.

#include "paramdiff/compare.hpp"
#include "paramdiff/pairing.hpp"

#include <ostream>

namespace vekta::paramdiff {

/// Exit status of vekta-paramdiff.
inline constexpr int kExitSame = 0;     ///< every register compared and equal
inline constexpr int kExitChanged = 1;  ///< at least one value changed
/// Bad command line, a missing path, two files of which one cannot be used,
/// or two folders of which no file pair could be read.
inline constexpr int kExitTrouble = 2;
inline constexpr int kExitNotCompared = 3;  ///< no value changed, but some registers or files could not be compared

struct ReportOptions {
    /// Also list the registers whose values are the same.
    bool all = false;
};

/// Table of one pair: "Label", "Old", "New", "Note" columns.
void print_table(std::ostream& out, const Comparison& c, const ReportOptions& options);

/// Compares every pair, prints everything, returns the exit status.
/// Two files given as they are: throws DumpFormatError or std::runtime_error
/// when one cannot be used, before anything is printed. Files of two folders:
/// a pair with a file that cannot be used is listed as not compared, with the
/// file and why, and the other pairs are compared (kExitTrouble only when no
/// pair could be read).
int run_diff(std::ostream& out, const Pairing& pairing, const ReportOptions& options);

}  // namespace vekta::paramdiff
