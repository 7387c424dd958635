#pragma once
// Fault code tables: the controller, the joint servos and the devices on the
// tool-end and control-box buses report faults as small integers; these
// tables give each code a short title and a longer description in English
// ("en") and Chinese ("cn").

#include <span>
#include <string_view>

namespace vekta {

/// Which code table a code belongs to.
enum class CodeKind {
    ControllerError,   ///< Error codes of the controller (reports and the error query).
    ControllerWarn,    ///< Warning codes of the controller.
    ServoError,        ///< Alarm codes of a joint servo.
    GripperError,      ///< Error codes of the standard gripper.
    GlimGripperError,  ///< Error codes of the Glim gripper.
    RobotIqError,      ///< Fault codes of the Robotiq gripper.
    LinearTrackError,  ///< Error codes of the linear track.
    FtSensorError,     ///< Error codes of the force-torque sensor.
};

/// One text in both languages.
struct LangText {
    std::string_view en;  ///< English text.
    std::string_view cn;  ///< Chinese text.
    /// "cn" selects Chinese; any other key English.
    constexpr std::string_view in(std::string_view lang) const { return lang == "cn" ? cn : en; }
};

/// The texts of one code: a short title and a longer description.
struct CodeEntry {
    LangText title;        ///< Short title.
    LangText description;  ///< Longer description; may be empty.
};

/// One listed code of a table and its texts.
struct CodeRow {
    int code;         ///< The code as the device reports it.
    CodeEntry entry;  ///< Its texts.
};

/// The entry for a code as reported with a status. Status 0 or 1: code 0 is
/// "Normal", a listed code has its own entry, any other the table's "other"
/// entry. Any other status means the device could not be reached: the
/// table's "failed" entry, or "other" when the table has none.
/// The tables are constant data: safe from any thread; the reference stays valid.
const CodeEntry& code_entry(CodeKind kind, int code, int status = 0);

/// The title of a code in `lang` ("cn" Chinese, else English); see code_entry.
inline std::string_view code_title(CodeKind kind, int code, std::string_view lang = "en", int status = 0) {
    return code_entry(kind, code, status).title.in(lang);
}
/// The description of a code in `lang` ("cn" Chinese, else English); may be empty.
inline std::string_view code_description(CodeKind kind, int code, std::string_view lang = "en", int status = 0) {
    return code_entry(kind, code, status).description.in(lang);
}

/// The codes a table lists, in ascending order (without "other" and "failed").
std::span<const CodeRow> code_rows(CodeKind kind);

/// A code together with the status it came with and the entry they select.
/// An immutable value: safe to copy and to share between threads.
class BaseCode {
public:
    /// Looks up the entry of `code` in table `kind` (see code_entry for `status`).
    BaseCode(CodeKind kind, int code, int status = 0)
        : kind_(kind), code_(code), status_(status), entry_(&code_entry(kind, code, status)) {}

    CodeKind kind() const { return kind_; }  ///< The table.
    int code() const { return code_; }       ///< The code as given.
    int status() const { return status_; }   ///< The status as given (0 or 1: the device answered).
    /// The title in both languages.
    const LangText& title() const { return entry_->title; }
    /// The description in both languages (may be empty).
    const LangText& description() const { return entry_->description; }
    /// The title in `lang` ("cn" Chinese, else English).
    std::string_view title(std::string_view lang) const { return entry_->title.in(lang); }
    /// The description in `lang` ("cn" Chinese, else English).
    std::string_view description(std::string_view lang) const { return entry_->description.in(lang); }

private:
    CodeKind kind_;
    int code_;
    int status_;
    const CodeEntry* entry_;
};

/// A code of the fixed table K.
template <CodeKind K>
class CodeOf : public BaseCode {
public:
    /// Looks up `code` (with `status`, see code_entry) in table K.
    explicit CodeOf(int code, int status = 0) : BaseCode(K, code, status) {}
};

using ControllerError = CodeOf<CodeKind::ControllerError>;  ///< A controller error code.
using ControllerWarn = CodeOf<CodeKind::ControllerWarn>;    ///< A controller warning code.
/// Built from a servo's error code and its status byte.
using ServoError = CodeOf<CodeKind::ServoError>;
using GripperError = CodeOf<CodeKind::GripperError>;          ///< A standard gripper error code.
using GlimGripperError = CodeOf<CodeKind::GlimGripperError>;  ///< A Glim gripper error code.
using RobotIqError = CodeOf<CodeKind::RobotIqError>;          ///< A Robotiq gripper fault code.
using LinearTrackError = CodeOf<CodeKind::LinearTrackError>;  ///< A linear track error code.
using FtSensorError = CodeOf<CodeKind::FtSensorError>;        ///< A force-torque sensor error code.

}  // namespace vekta
