#pragma once
// Text commands: one line such as "G1 X300 Y0 Z200 F100" selects an operation
// of the robot object by its letter and number and supplies its arguments.
// Families: G motion, H controller commands (the numbers are the command
// register numbers), M tool end, D servo diagnostics, S servo information,
// C controller IO. The command table lives in one place (gcode_table.cpp):
// a row maps (letter, number) to a handler.

#include "vekta/robot/gcode_parser.hpp"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vekta {

class Vekta;

/// A value in a command's result: none, an integer, a number, a text or a list.
struct CmdValue {
    using List = std::vector<CmdValue>;  ///< A list of values (pairs and arrays become lists).
    std::variant<std::monostate, long long, double, std::string, List> v;  ///< The value; monostate for none.
    bool operator==(const CmdValue&) const = default;                      ///< Same alternative and value.
};

/// What the selected operation returned: its code alone, or (code, value).
struct CmdResult {
    int code = 0;                                       ///< The operation's result code (0 success).
    std::optional<CmdValue> value{};                    ///< absent: the operation returns a code alone
    bool is_pair() const { return value.has_value(); }  ///< True for the (code, value) form.
    bool operator==(const CmdResult&) const = default;  ///< Same code and value.
};

// --- building results from what operations return ------------------------------------------
inline CmdValue to_cmd_value(std::monostate) { return {}; }                   ///< None.
inline CmdValue to_cmd_value(bool b) { return {static_cast<long long>(b)}; }  ///< 0 or 1.
inline CmdValue to_cmd_value(int i) { return {static_cast<long long>(i)}; }   ///< An integer.
inline CmdValue to_cmd_value(long long i) { return {i}; }                     ///< An integer.
inline CmdValue to_cmd_value(double d) { return {d}; }                        ///< A number.
inline CmdValue to_cmd_value(float f) { return {static_cast<double>(f)}; }    ///< A number.
inline CmdValue to_cmd_value(const std::string& s) { return {s}; }            ///< A text.
/// The value, or none when absent.
template <class T>
CmdValue to_cmd_value(const std::optional<T>& o) {
    return o ? to_cmd_value(*o) : CmdValue{};
}
template <class T>
CmdValue to_cmd_value(const std::vector<T>& list);
template <class T, std::size_t N>
CmdValue to_cmd_value(const std::array<T, N>& list);
template <class... T>
CmdValue to_cmd_value(const std::variant<T...>& v);
/// A list of the two values.
template <class A, class B>
CmdValue to_cmd_value(const std::pair<A, B>& p) {
    return {CmdValue::List{to_cmd_value(p.first), to_cmd_value(p.second)}};
}
/// A list of the converted elements.
template <class T>
CmdValue to_cmd_value(const std::vector<T>& list) {
    CmdValue::List out;
    out.reserve(list.size());
    for (const auto& x : list) out.push_back(to_cmd_value(x));
    return {std::move(out)};
}
/// A list of the converted elements.
template <class T, std::size_t N>
CmdValue to_cmd_value(const std::array<T, N>& list) {
    CmdValue::List out;
    for (const auto& x : list) out.push_back(to_cmd_value(x));
    return {std::move(out)};
}
/// The converted alternative held.
template <class... T>
CmdValue to_cmd_value(const std::variant<T...>& v) {
    return std::visit([](const auto& x) { return to_cmd_value(x); }, v);
}
// Any struct with a to_cmd_value overload found by lookup works the same way.

/// The result of an operation that returns a code alone.
inline CmdResult cmd_result(int code) { return {code, std::nullopt}; }
/// The result of an operation that returns (code, value).
template <class T>
CmdResult cmd_result(const std::pair<int, T>& r) {
    return {r.first, to_cmd_value(r.second)};
}

/// The arguments of one command, read from its (upper-cased) text.
class GcodeArgs {
public:
    explicit GcodeArgs(std::string text) : text_(std::move(text)) {}  ///< Takes the command line (already upper-cased).
    const std::string& text() const { return text_; }                 ///< The command line.
    /// V as an integer: remembered when `def` is absent.
    long long v_int(std::optional<long long> def = std::nullopt) const {
        return GcodeParser::get_int_value(text_, def);
    }
    /// V as a number, or `def`.
    double v_float(double def = 0.0) const { return GcodeParser::get_float_value(text_, def); }
    /// Hexadecimal address D, or `def`.
    long long addr(long long def = 0) const { return GcodeParser::get_addr(text_, def); }
    std::optional<double> speed() const { return GcodeParser::get_speed(text_); }    ///< Speed F.
    std::optional<double> acc() const { return GcodeParser::get_acc(text_); }        ///< Acceleration Q.
    std::optional<double> mvtime() const { return GcodeParser::get_mvtime(text_); }  ///< Move time T.
    /// Blending radius R, or `def`.
    std::optional<double> radius(std::optional<double> def = std::nullopt) const {
        return GcodeParser::get_radius(text_, def);
    }
    /// T as a time in seconds (pauses, delays), or `def`.
    std::optional<double> time(std::optional<double> def = std::nullopt) const {
        return GcodeParser::get_mvtime(text_, def);
    }
    /// I as an integer id.
    std::optional<int> id(std::optional<int> def = std::nullopt) const;
    /// X Y Z A B C, each absent (or `def`) when not given.
    std::array<std::optional<double>, 6> poses(std::optional<double> def = std::nullopt) const {
        return GcodeParser::get_poses(text_, def);
    }
    /// I J K L M N O, each absent (or `def`) when not given.
    std::array<std::optional<double>, 7> joints(std::optional<double> def = std::nullopt) const {
        return GcodeParser::get_joints(text_, def);
    }

private:
    std::string text_;
};

/// Runs one command on the robot object.
using GcodeHandler = std::function<CmdResult(Vekta&, const GcodeArgs&)>;
/// (family letter, command number) -> handler.
using GcodeTable = std::map<std::pair<char, int>, GcodeHandler>;

/// The command table (built once).
const GcodeTable& gcode_table();
/// The family letters, in the order a command's letter is looked for.
inline constexpr std::array<char, 6> kGcodeFamilies = {'G', 'H', 'M', 'D', 'S', 'C'};

/// Named options of run_gcode_file.
struct GcodeFileOptions {
    int times = 1;  ///< Passes over the file (default 1).
    /// Clear errors and warnings, enable every joint, then set `mode` and `state`.
    bool init = false;
    int mode = 0;   ///< Mode set when `init` (default 0, position control).
    int state = 0;  ///< State set when `init` (default 0, start).
    /// Pause before the first line (seconds).
    double wait_seconds = 0;
};

}  // namespace vekta
