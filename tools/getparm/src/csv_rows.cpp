/*
 * Formats dump rows as CSV text with CRLF line ends and writes them to a stream.
 */
#include "getparm/csv_rows.hpp"

namespace vekta::getparm {

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char ch : text) {
        // A quote inside a quoted field is doubled: a"b becomes "a""b".
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

std::string csv_row(const DumpRow& row) {
    const std::string value = std::holds_alternative<std::int64_t>(row.value)
                                  ? std::to_string(std::get<std::int64_t>(row.value))
                                  : std::get<std::string>(row.value);
    return csv_field(row.label) + "," + csv_field(value) + "\r\n";
}

bool write_csv_rows(std::ostream& out, const std::vector<DumpRow>& rows) {
    for (const auto& row : rows) out << csv_row(row);
    // Flushing first lets a write error that was still hidden in the buffer show in the returned
    // stream state.
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace vekta::getparm
