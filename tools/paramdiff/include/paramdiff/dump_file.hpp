#pragma once
// Reading the CSV files the parameter dump writes: one row per register,
// the label and the value. The label names the register (function group as
// one hexadecimal digit, index in decimal) and how it was read:
//   "F105__H05 V:",4097                  read normally
//   "F105__H05 E: ",-5                   read through the error path
//   "F105__H05 V:",-rsvd-data-: 0X12C    reserved register
//   "F105",-None-                        the read failed

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vekta::paramdiff {

enum class ReadKind {
    Value,      ///< a value read normally
    ErrorPath,  ///< a value read through the error path (the high half of the word)
    Reserved,   ///< the servo marked the register reserved
    Failed,     ///< no value: the read failed
};

struct Register {
    int group = 0;
    int index = 0;
    constexpr int address() const { return group * 256 + index; }
    auto operator<=>(const Register&) const = default;
};

struct DumpEntry {
    Register reg;
    ReadKind kind = ReadKind::Value;
    std::int64_t number = 0;  ///< for Value and ErrorPath
    std::string text;         ///< the value field as written
    int line = 0;             ///< 1-based line in the file
};

struct DumpFile {
    std::filesystem::path path;
    std::map<Register, DumpEntry> entries;
};

/// A file that is not a parameter dump, with the file and line in the message.
class DumpFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Parses one row; throws DumpFormatError (without file or line) when it is not a dump row.
DumpEntry parse_row(const std::string& label, const std::string& value);
/// Splits one CSV line into fields (commas, double-quoted fields with doubled quotes).
std::vector<std::string> csv_fields(const std::string& line);
/// Reads a whole dump file. Throws DumpFormatError for rows that are not dump
/// rows or a register listed twice, std::runtime_error when it cannot be read.
DumpFile read_dump(const std::filesystem::path& path);
/// The text of a dump file; a UTF-8 byte-order mark at its very start is skipped.
DumpFile parse_dump(const std::string& text, const std::filesystem::path& name);

/// "F105__H05": the register as the dump labels it, without the read mark.
std::string register_label(Register r);

}  // namespace vekta::paramdiff
