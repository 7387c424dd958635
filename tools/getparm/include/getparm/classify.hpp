#pragma once
// What the dump makes of one register read: the row it appends and what it
// does afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vekta::getparm {

/// One CSV row: the label and the value (a number, or a text such as "-None-").
struct DumpRow {
    std::string label;
    std::variant<std::int64_t, std::string> value;
    bool operator==(const DumpRow&) const = default;
};

enum class AfterRead {
    Nothing,
    /// A pause, clearing the controller's errors, a longer pause.
    ClearErrors,
    /// Print the failed read's diagnostics.
    ReportFailure,
};

struct Classified {
    DumpRow row;
    AfterRead after = AfterRead::Nothing;
    bool operator==(const Classified&) const = default;
};

/// Classification codes of a dump read.
inline constexpr int kReadOk = 0;
inline constexpr int kReadError = 1;  // controller error (normal read) or an error-path read
inline constexpr int kReadReserved = 2;

/// Classifies the result (c, v) of reading index `index` of group `group`.
Classified classify(int c, std::int64_t v, bool error_mode, int group, int index);

/// The result of an error-path read of word `w` whose transaction ended with `code`:
/// (2, 512) when bits 8-15 of the word are 0x02 (a reserved register), else
/// (1, the word's high half, signed). A transaction that brought no reply
/// (timeout, send failure, malformed or refused reply) keeps its code, so it
/// is recorded as a failed read rather than as a value of 0.
std::pair<int, std::int64_t> error_path_result(int code, std::int32_t w);

/// Python-like rendering of a row list for the failure diagnostics:
/// [['F000__H00 V:', 0], ['F001__H01 V:', 4097]]
std::string format_rows(const std::vector<DumpRow>& rows);

}  // namespace vekta::getparm
