/*
 * Holds the calculations and text formats behind servo maintenance, without talking to a servo:
 * rounding and modulo helpers, PID values per joint, and the CSV rows that store registers. The
 * presets are tables with one column per motor group, picked by joint number. conf_row and
 * parse_conf_rows are the two ends of one row format, so a change to one needs a matching change
 * in the other.
 */
#include "getparm/servo_upkeep.hpp"

#include <fmt/format.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace vekta::getparm {

// std::round moves halves away from zero, so exact halves take another route: 2.5 gives 2 *
// round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
double round_half_even(double x) {
    const double r = std::round(x);  // halves away from zero
    if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
    return r;
}

// The result takes the sign of m, where fmod takes that of a: for a = -1 and m = 65536 fmod gives
// -1, and adding m makes it 65535.
double floor_mod(double a, double m) {
    const double r = std::fmod(a, m);
    return (r != 0 && ((r < 0) != (m < 0))) ? r + m : r;
}

long long floor_mod(long long a, long long m) {
    const long long r = a % m;
    return (r != 0 && ((r < 0) != (m < 0))) ? r + m : r;
}

// Whole values below 1e16 keep one decimal, so 3 prints as 3.0.
std::string py_number(double v) {
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e16) return fmt::format("{:.1f}", v);
    return fmt::format("{}", v);
}

namespace {

// Columns: 470 W (joints 1, 2), 300 W (3), 150 W (4), 60 W of joint 5, 60 W (6).
struct PresetRow {
    int addr;
    std::array<int, 5> values;
};

// clang-format off
constexpr std::array<PresetRow, 30> kNewPid = {{
    {0x120D, {0, 0, 0, 0, 0}},           {0x120E, {1, 1, 1, 1, 1}},
    {0x120F, {1024, 1024, 1024, 1024, 1024}}, {0x1210, {200, 300, 300, 300, 300}},
    {0x1211, {3500, 4500, 4500, 4500, 4500}}, {0x1212, {500, 500, 500, 500, 500}},
    {0x1213, {512, 512, 512, 512, 512}},  {0x1214, {8192, 8192, 8192, 8192, 8192}},
    {0x1215, {500, 500, 500, 500, 500}},  {0x1216, {400, 400, 400, 400, 400}},
    {0x1217, {2048, 2048, 2048, 2048, 2048}}, {0x1218, {8192, 8192, 8192, 8192, 8192}},
    {0x1219, {500, 500, 500, 500, 500}},  {0x121A, {400, 400, 400, 400, 400}},
    {0x121B, {2048, 2048, 2048, 2048, 2048}}, {0x121C, {8192, 8192, 8192, 8192, 8192}},
    {0x1509, {50, 50, 50, 50, 50}},       {0x1804, {0, 1, 2, 3, 3}},
    {0x1901, {0, 1, 1, 2, 2}},            {0x123D, {200, 300, 300, 300, 300}},
    {0x123E, {3500, 4500, 4500, 4500, 4500}}, {0x123F, {400, 400, 400, 400, 400}},
    {0x1911, {2, 2, 2, 2, 2}},            {0x191C, {4, 3, 3, 2, 2}},
    {0x191D, {4, 3, 3, 2, 2}},            {0x191E, {2, 2, 2, 2, 2}},
    {0x110A, {1, 1, 1, 0, 1}},            {0x1102, {1, 1, 1, 1, 1}},
    {0x1A0C, {1500, 1500, 1500, 1500, 1500}}, {0x1A0B, {400, 400, 400, 400, 400}},
}};

// 0x1102 stands here twice, and preset keeps both rows in order: joint 5 gets 1 first and 0 at the
// end. Sorting the table or merging rows by address could change the value that remains.
constexpr std::array<PresetRow, 26> kOldPid = {{
    {0x1804, {718, 719, 717, 716, 716}},  {0x1901, {16, 17, 17, 18, 18}},
    {0x1102, {1, 1, 1, 1, 1}},            {0x1210, {200, 200, 200, 200, 200}},
    {0x1211, {1500, 1000, 1000, 500, 500}}, {0x1212, {400, 400, 400, 400, 400}},
    {0x1A06, {0, 0, 0, 0, 0}},            {0x123D, {300, 300, 300, 400, 400}},
    {0x123E, {1500, 1000, 1000, 1000, 1000}}, {0x123F, {400, 400, 400, 400, 400}},
    {0x191A, {260, 260, 260, 260, 260}},  {0x191B, {200, 200, 200, 200, 200}},
    {0x1A00, {15, 15, 15, 15, 15}},       {0x1A01, {50, 50, 50, 50, 50}},
    {0x1A05, {1, 1, 1, 1, 1}},            {0x1507, {120, 160, 160, 160, 160}},
    {0x1508, {60, 60, 60, 60, 60}},       {0x1509, {6, 6, 6, 6, 6}},
    {0x1911, {2, 2, 2, 2, 2}},            {0x191C, {4, 3, 3, 2, 2}},
    {0x191D, {4, 3, 3, 2, 2}},            {0x190E, {150, 150, 150, 150, 150}},
    {0x1821, {1563, 1563, 1320, 1320, 1320}}, {0x1822, {1563, 1563, 1320, 1320, 1320}},
    {0x191E, {2, 2, 2, 2, 2}},            {0x1102, {1, 1, 1, 0, 1}},
}};
// clang-format on

std::optional<std::size_t> column_for(int joint) {
    switch (joint) {
        case 1:
        case 2:
            return 0;
        case 3:
            return 1;
        case 4:
            return 2;
        case 5:
            return 3;
        case 6:
            return 4;
        default:
            return std::nullopt;
    }
}

template <std::size_t N>
std::optional<PidPreset> preset(const std::array<PresetRow, N>& table, int joint) {
    const auto col = column_for(joint);
    if (!col) return std::nullopt;
    PidPreset out;
    for (const auto& row : table) out.emplace_back(row.addr, row.values[*col]);
    return out;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

long long to_int(const std::string& field, const char* what) {
    const std::string t = trim(field);
    std::size_t used = 0;
    long long v = 0;
    try {
        v = std::stoll(t, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    // An empty t needs its own test because used and size are both 0 then. "12a" stops at used = 2
    // of 3 and is refused; a number too large for long long also ends here, through the catch.
    if (t.empty() || used != t.size())
        throw std::invalid_argument(fmt::format("{} \"{}\" is not an integer", what, field));
    return v;
}

// Fields of one CSV line: commas separate, double quotes group (a doubled quote is a quote).
std::vector<std::string> csv_fields(const std::string& line) {
    // Starts with one empty field, so a line without commas still gives one. As an example,
    // a,"b,""c""" splits into a and b,"c".
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                out.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                out.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else if (c != '\r') {
            // A carriage return outside quotes is dropped, which keeps the \r\n written by
            // conf_row out of the last field.
            out.back() += c;
        }
    }
    return out;
}

}  // namespace

std::optional<PidPreset> new_pid_preset(int joint) { return preset(kNewPid, joint); }
std::optional<PidPreset> old_pid_preset(int joint) { return preset(kOldPid, joint); }

std::string conf_row(int joint, int addr, long long value) {
    return fmt::format("ID{},0x{:04x},{}\r\n", joint, addr, value);
}

// Registers are keyed by the address text exactly as written, so lookups must use the same
// lowercase 0x form as conf_row. A repeated address keeps its last value, so in a file that was
// appended to, the newest rows win.
JointRegisters parse_conf_rows(const std::string& text) {
    JointRegisters regs;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (trim(line).empty()) continue;
        const auto f = csv_fields(line);
        if (f.size() < 3) continue;
        bool empty = false;
        for (const auto& field : f) empty = empty || field.empty();
        if (empty) continue;
        if (f[0].rfind("ID", 0) != 0) continue;
        const long long joint = to_int(f[0].substr(2), "joint");
        const long long value = to_int(f[2], "value");
        // The numbers are parsed before the joint range is checked: a row for joint 7 is ignored,
        // but a malformed value in it still throws.
        if (joint >= 1 && joint <= 6) regs[static_cast<std::size_t>(joint - 1)][f[1]] = value;
    }
    return regs;
}

}  // namespace vekta::getparm
