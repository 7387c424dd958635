#pragma once
// Fault code tables: the controller, the joint servos and the devices on the
// tool-end and control-box buses report faults as small integers; these
// tables give each code a short title and a longer description in English
// ("en") and Chinese ("cn").

#include <span>
#include <string_view>

namespace vekta {

enum class CodeKind {
    ControllerError,
    ControllerWarn,
    ServoError,
    GripperError,
    GlimGripperError,
    RobotIqError,
    LinearTrackError,
    FtSensorError,
};

/// One text in both languages.
struct LangText {
    std::string_view en;
    std::string_view cn;
    /// "cn" selects Chinese; any other key English.
    constexpr std::string_view in(std::string_view lang) const { return lang == "cn" ? cn : en; }
};

struct CodeEntry {
    LangText title;
    LangText description;  // may be empty
};

struct CodeRow {
    int code;
    CodeEntry entry;
};

/// The entry for a code as reported with a status. Status 0 or 1: code 0 is
/// "Normal", a listed code has its own entry, any other the table's "other"
/// entry. Any other status means the device could not be reached: the
/// table's "failed" entry, or "other" when the table has none.
const CodeEntry& code_entry(CodeKind kind, int code, int status = 0);

inline std::string_view code_title(CodeKind kind, int code, std::string_view lang = "en", int status = 0) {
    return code_entry(kind, code, status).title.in(lang);
}
inline std::string_view code_description(CodeKind kind, int code, std::string_view lang = "en", int status = 0) {
    return code_entry(kind, code, status).description.in(lang);
}

/// The codes a table lists, in ascending order (without "other" and "failed").
std::span<const CodeRow> code_rows(CodeKind kind);

/// A code together with the status it came with and the entry they select.
class BaseCode {
public:
    BaseCode(CodeKind kind, int code, int status = 0)
        : kind_(kind), code_(code), status_(status), entry_(&code_entry(kind, code, status)) {}

    CodeKind kind() const { return kind_; }
    int code() const { return code_; }
    int status() const { return status_; }
    const LangText& title() const { return entry_->title; }
    const LangText& description() const { return entry_->description; }
    std::string_view title(std::string_view lang) const { return entry_->title.in(lang); }
    std::string_view description(std::string_view lang) const { return entry_->description.in(lang); }

private:
    CodeKind kind_;
    int code_;
    int status_;
    const CodeEntry* entry_;
};

template <CodeKind K>
class CodeOf : public BaseCode {
public:
    explicit CodeOf(int code, int status = 0) : BaseCode(K, code, status) {}
};

using ControllerError = CodeOf<CodeKind::ControllerError>;
using ControllerWarn = CodeOf<CodeKind::ControllerWarn>;
/// Built from a servo's error code and its status byte.
using ServoError = CodeOf<CodeKind::ServoError>;
using GripperError = CodeOf<CodeKind::GripperError>;
using GlimGripperError = CodeOf<CodeKind::GlimGripperError>;
using RobotIqError = CodeOf<CodeKind::RobotIqError>;
using LinearTrackError = CodeOf<CodeKind::LinearTrackError>;
using FtSensorError = CodeOf<CodeKind::FtSensorError>;

}  // namespace vekta
