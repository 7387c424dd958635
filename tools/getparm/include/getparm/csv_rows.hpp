#pragma once
// CSV rows as a standard CSV writer writes them: comma separated, a field
// quoted only when it holds a comma, a quote or a line break (quotes
// doubled), every row ending with CR LF.

#include "getparm/classify.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace vekta::getparm {

std::string csv_field(const std::string& text);
std::string csv_row(const DumpRow& row);
/// Writes every row; false when the stream failed.
bool write_csv_rows(std::ostream& out, const std::vector<DumpRow>& rows);

}  // namespace vekta::getparm
