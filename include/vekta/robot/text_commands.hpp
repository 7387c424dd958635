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
    using List = std::vector<CmdValue>;
    std::variant<std::monostate, long long, double, std::string, List> v;
    bool operator==(const CmdValue&) const = default;
};

/// What the selected operation returned: its code alone, or (code, value).
struct CmdResult {
    int code = 0;
    std::optional<CmdValue> value{};  ///< absent: the operation returns a code alone
    bool is_pair() const { return value.has_value(); }
    bool operator==(const CmdResult&) const = default;
};

// --- building results from what operations return ------------------------------------------
inline CmdValue to_cmd_value(std::monostate) { return {}; }
inline CmdValue to_cmd_value(bool b) { return {static_cast<long long>(b)}; }
inline CmdValue to_cmd_value(int i) { return {static_cast<long long>(i)}; }
inline CmdValue to_cmd_value(long long i) { return {i}; }
inline CmdValue to_cmd_value(double d) { return {d}; }
inline CmdValue to_cmd_value(float f) { return {static_cast<double>(f)}; }
inline CmdValue to_cmd_value(const std::string& s) { return {s}; }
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
template <class A, class B>
CmdValue to_cmd_value(const std::pair<A, B>& p) {
    return {CmdValue::List{to_cmd_value(p.first), to_cmd_value(p.second)}};
}
template <class T>
CmdValue to_cmd_value(const std::vector<T>& list) {
    CmdValue::List out;
    out.reserve(list.size());
    for (const auto& x : list) out.push_back(to_cmd_value(x));
    return {std::move(out)};
}
template <class T, std::size_t N>
CmdValue to_cmd_value(const std::array<T, N>& list) {
    CmdValue::List out;
    for (const auto& x : list) out.push_back(to_cmd_value(x));
    return {std::move(out)};
}
template <class... T>
CmdValue to_cmd_value(const std::variant<T...>& v) {
    return std::visit([](const auto& x) { return to_cmd_value(x); }, v);
}
/// Any struct with a to_cmd_value overload found by lookup works the same way.

inline CmdResult cmd_result(int code) { return {code, std::nullopt}; }
template <class T>
CmdResult cmd_result(const std::pair<int, T>& r) {
    return {r.first, to_cmd_value(r.second)};
}

/// The arguments of one command, read from its (upper-cased) text.
class GcodeArgs {
public:
    explicit GcodeArgs(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }
    /// V as an integer: remembered when `def` is absent.
    long long v_int(std::optional<long long> def = std::nullopt) const { return GcodeParser::get_int_value(text_, def); }
    double v_float(double def = 0.0) const { return GcodeParser::get_float_value(text_, def); }
    long long addr(long long def = 0) const { return GcodeParser::get_addr(text_, def); }
    std::optional<double> speed() const { return GcodeParser::get_speed(text_); }
    std::optional<double> acc() const { return GcodeParser::get_acc(text_); }
    std::optional<double> mvtime() const { return GcodeParser::get_mvtime(text_); }
    std::optional<double> radius(std::optional<double> def = std::nullopt) const {
        return GcodeParser::get_radius(text_, def);
    }
    std::optional<double> time(std::optional<double> def = std::nullopt) const {
        return GcodeParser::get_mvtime(text_, def);
    }
    /// I as an integer id.
    std::optional<int> id(std::optional<int> def = std::nullopt) const;
    std::array<std::optional<double>, 6> poses(std::optional<double> def = std::nullopt) const {
        return GcodeParser::get_poses(text_, def);
    }
    std::array<std::optional<double>, 7> joints(std::optional<double> def = std::nullopt) const {
        return GcodeParser::get_joints(text_, def);
    }

private:
    std::string text_;
};

using GcodeHandler = std::function<CmdResult(Vekta&, const GcodeArgs&)>;
/// (family letter, command number) -> handler.
using GcodeTable = std::map<std::pair<char, int>, GcodeHandler>;

/// The command table (built once).
const GcodeTable& gcode_table();
/// The family letters, in the order a command's letter is looked for.
inline constexpr std::array<char, 6> kGcodeFamilies = {'G', 'H', 'M', 'D', 'S', 'C'};

/// Named options of run_gcode_file.
struct GcodeFileOptions {
    int times = 1;
    /// Clear errors and warnings, enable every joint, then set `mode` and `state`.
    bool init = false;
    int mode = 0;
    int state = 0;
    /// Pause before the first line (seconds).
    double wait_seconds = 0;
};

}  // namespace vekta
