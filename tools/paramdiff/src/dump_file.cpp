/*
 * Turns the text of a dump file into a map from register to entry, and rejects whatever is not a
 * dump row. read_dump loads the bytes and hands them to parse_dump, which splits the lines with
 * csv_fields and has parse_row judge each label and value. parse_row knows nothing of files, so
 * parse_dump catches its error and throws it again with file and line in front.
 */
#include "paramdiff/dump_file.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <system_error>

namespace vekta::paramdiff {

namespace {

constexpr std::string_view kFailedValue = "-None-";
constexpr std::string_view kReservedPrefix = "-rsvd-data-: 0X";
// Spreadsheet programs put a UTF-8 byte-order mark in front of a dump they saved.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// F, group (one hex digit), index (decimal, two digits at least), then for a
// value "__H", the index in hex and the read mark ("V:" or "E: "; the space
// after "E:" may have been lost to a spreadsheet).
const std::regex& label_pattern() {
    // Groups 1 and 2 are the function group and the decimal index; 3 and 4, the hexadecimal index
    // and the read mark, stay unmatched for a bare label such as "F105". Static, so the expression
    // is compiled once.
    static const std::regex re(R"(^F([0-9A-F])([0-9]{2,3})(?:__H([0-9A-F]{2}) (V:|E: ?))?$)");
    return re;
}

// Accepts a field only if all of it is one decimal number that fits 64 bits: "-5" passes, while
// "12a", " 12", "+12" and an empty field give nullopt.
std::optional<std::int64_t> integer(std::string_view text) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

// Group 1, index 100 gives "F1100__H64": the decimal index is padded to two digits but may take
// three.
std::string register_label(Register r) { return fmt::format("F{:X}{:0>2d}__H{:0>2X}", r.group, r.index, r.index); }

DumpEntry parse_row(const std::string& label, const std::string& value) {
    std::smatch m;
    if (!std::regex_match(label, m, label_pattern()))
        throw DumpFormatError(fmt::format("\"{}\" is not a register label", label));
    DumpEntry e;
    e.reg.group = std::stoi(m[1].str(), nullptr, 16);
    e.reg.index = std::stoi(m[2].str());
    e.text = value;
    // Three digits could say up to 999. Above 255, address() would run into the next group: group
    // 1, index 256 would equal group 2, index 0.
    if (e.reg.index > 255) throw DumpFormatError(fmt::format("\"{}\": index above 255", label));
    const bool marked = m[3].matched;
    // The index is written twice and both must agree: "F116__H10" passes because hexadecimal 10 is
    // 16, "F110__H10" does not.
    if (marked && std::stoi(m[3].str(), nullptr, 16) != e.reg.index)
        throw DumpFormatError(fmt::format("\"{}\": decimal and hexadecimal index disagree", label));

    // Has to come before the check for the read mark, because a failed read is the one value a
    // bare label may hold.
    if (value == kFailedValue) {
        e.kind = ReadKind::Failed;
        return e;
    }
    if (!marked) throw DumpFormatError(fmt::format("\"{}\" without a read mark holds a value", label));
    const bool error_path = m[4].str().starts_with("E");
    // Tested before the number is parsed, since this text would be refused as an integer. The
    // entry keeps number 0 and the text as written.
    if (value.starts_with(kReservedPrefix)) {
        e.kind = ReadKind::Reserved;
        return e;
    }
    const auto n = integer(value);
    if (!n) throw DumpFormatError(fmt::format("\"{}\": \"{}\" is not a register value", label, value));
    e.kind = error_path ? ReadKind::ErrorPath : ReadKind::Value;
    e.number = *n;
    return e;
}

std::vector<std::string> csv_fields(const std::string& line) {
    // Starts with one empty field and adds one per comma outside quotes, so an empty line gives
    // one field and "a," gives two.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Looks one character ahead: inside quotes a doubled quote stands for one quote
            // character, a single one ends the quoted part.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

DumpFile parse_dump(const std::string& text, const std::filesystem::path& name) {
    DumpFile dump{name, {}};
    std::string_view body = text;
    // Left in place, the mark would become part of the first label, which would then not match the
    // pattern.
    if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
    std::istringstream in{std::string(body)};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank lines are skipped, so reported numbers match the file's real lines.
        ++number;
        // The file is read in binary mode, so a CRLF ending leaves a carriage return that would
        // otherwise end up in the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const auto where = [&] { return fmt::format("{}:{}", name.string(), number); };
        const auto fields = csv_fields(line);
        if (fields.size() != 2)
            throw DumpFormatError(fmt::format("{}: expected two fields, found {}", where(), fields.size()));
        DumpEntry e;
        try {
            e = parse_row(fields[0], fields[1]);
        } catch (const DumpFormatError& err) {
            throw DumpFormatError(fmt::format("{}: {}", where(), err.what()));
        }
        e.line = number;
        // emplace leaves an existing entry untouched, so on a duplicate the iterator still gives
        // the line of the first one.
        const auto [it, fresh] = dump.entries.emplace(e.reg, e);
        if (!fresh)
            throw DumpFormatError(
                fmt::format("{}: {} already listed on line {}", where(), register_label(e.reg), it->second.line));
    }
    if (dump.entries.empty()) throw DumpFormatError(fmt::format("{}: no register rows", name.string()));
    return dump;
}

DumpFile read_dump(const std::filesystem::path& path) {
    // Cleared first so that a stale error from an earlier call is not reported as the reason when
    // opening fails without setting errno.
    errno = 0;
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        const int why = errno;
        if (why == 0) throw std::runtime_error(fmt::format("cannot read {}", path.string()));
        throw std::runtime_error(
            fmt::format("cannot read {}: {}", path.string(), std::generic_category().message(why)));
    }
    std::ostringstream text;
    text << f.rdbuf();
    if (f.bad()) throw std::runtime_error(fmt::format("cannot read {}", path.string()));
    return parse_dump(text.str(), path);
}

}  // namespace vekta::paramdiff
