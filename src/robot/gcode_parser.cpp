/*
 * Reads command numbers and arguments out of a G-code text, where an argument is a letter followed
 * directly by a number. Every getter searches the text afresh for its own letter, so arguments may
 * come in any order and no parse state is kept between calls. Most go through number_after, which
 * returns the matched digits as text for a strict integer or float conversion; addresses have
 * their own hexadecimal scan. An absent argument yields the caller's default, while a malformed
 * one throws. The one shared state is the remembered integer value, which get_int_value reads and
 * updates when called without a default.
 */
#include "vekta/robot/gcode_parser.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace vekta {

namespace {

// One value for the whole process, shared by all threads and all texts; it is 0 until something
// sets it.
std::atomic<long long> g_remembered{0};

// "-?\d+(\.\d*)?" starting at text[i]; the length matched, 0 for none.
std::size_t match_number(std::string_view text, std::size_t i) {
    // Examples from index 0: "-12.5F" matches 5 characters, "12." matches 3, and ".5" or a lone
    // "-" match none, since a digit must come before the point. An index at the end of the text
    // also gives 0.
    std::size_t j = i;
    if (j < text.size() && text[j] == '-') ++j;
    const std::size_t digits = j;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j == digits) return 0;
    if (j < text.size() && text[j] == '.') {
        ++j;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    }
    return j - i;
}

long long to_integer(const std::string& s, char letter) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end check rejects a fraction: for "3.0" the conversion stops at the point, so this
    // throws even though the value is whole. Overflow throws too.
    if (ec != std::errc{} || end != s.data() + s.size())
        throw std::invalid_argument(fmt::format("{}{} is not an integer", letter, s));
    return v;
}

double to_float(const std::string& s) {
    // The matched text is always a decimal number with a point. from_chars,
    // unlike stod, ignores the process locale: under a decimal-comma locale
    // stod would stop at the point and drop the fraction.
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Too large a magnitude gets its own exception type, apart from text that is not a number.
    if (ec == std::errc::result_out_of_range) throw std::out_of_range(fmt::format("{} is out of range", s));
    if (ec != std::errc{} || end != s.data() + s.size())
        throw std::invalid_argument(fmt::format("{} is not a number", s));
    return v;
}

constexpr std::array<char, 6> kPoseLetters = {'X', 'Y', 'Z', 'A', 'B', 'C'};
constexpr std::array<char, 7> kJointLetters = {'I', 'J', 'K', 'L', 'M', 'N', 'O'};
// Command letters can double as argument letters: in "M17 M5", a search for joint M from the start
// would find 17, while from index 2 it finds 5.
constexpr std::size_t kArgsFrom = 2;  // past the command letter and its first digit

std::optional<double> float_after(std::string_view text, char letter, std::optional<double> def, std::size_t from = 0) {
    if (auto n = GcodeParser::number_after(text, letter, from)) return to_float(*n);
    return def;
}

bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Hexadecimal digits with single underscores between them, as an integer literal allows.
long long hex_value(const std::string& s) {
    // Examples: "1F0" gives 496, "-1F0" gives -496 and "1_0" gives 16. The sign is taken off first
    // and applied at the end, and a "0x" prefix fails on the x.
    std::string digits;
    bool negative = false;
    std::size_t i = 0;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        i = 1;
    }
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '_') {
            // Refuses a leading, trailing or doubled underscore.
            if (digits.empty() || i + 1 >= s.size() || s[i + 1] == '_')
                throw std::invalid_argument(fmt::format("D{}: not a hexadecimal address", s));
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw std::invalid_argument(fmt::format("D{}: not a hexadecimal address", s));
        digits += c;
    }
    const long long v = std::stoll(digits, nullptr, 16);
    return negative ? -v : v;
}

}  // namespace

std::optional<std::string> GcodeParser::number_after(std::string_view text, char letter, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] != letter) continue;
        // A letter with no number after it does not end the search: in "X X5" the first X is
        // passed over and the result is "5".
        if (const std::size_t n = match_number(text, i + 1); n > 0) return std::string(text.substr(i + 1, n));
    }
    return std::nullopt;
}

long long GcodeParser::remembered_value() { return g_remembered.load(); }
void GcodeParser::set_remembered_value(long long v) { g_remembered = v; }

int GcodeParser::get_command(std::string_view text, char letter, int def) {
    const auto n = number_after(text, letter);
    if (!n) return def;
    long long v = 0;
    const auto [end, ec] = std::from_chars(n->data(), n->data() + n->size(), v);
    // Besides fractions such as "G1.5", this keeps the value within plus or minus 2147483647, so
    // the cast to int below loses nothing.
    if (ec != std::errc{} || end != n->data() + n->size() || v > 0x7FFFFFFF || v < -0x7FFFFFFF)
        throw std::invalid_argument(fmt::format("command number {}{} is not an integer (in \"{}\")", letter, *n, text));
    return static_cast<int>(v);
}

// With a default, the remembered value is neither read nor changed. Without one, "V5" returns 5
// and stores it, and a following text with no V returns 5 again.
long long GcodeParser::get_int_value(std::string_view text, std::optional<long long> def) {
    const auto n = number_after(text, 'V');
    if (def) return n ? to_integer(*n, 'V') : *def;
    const long long v = n ? to_integer(*n, 'V') : g_remembered.load();
    g_remembered = v;
    return v;
}

// The dereference holds because a default is passed, so float_after has a value to return in
// either case.
double GcodeParser::get_float_value(std::string_view text, double def) { return *float_after(text, 'V', def); }

// Takes D, an optional minus and three or four word characters: "D1000" gives 4096, "D12" is too
// short and the search goes on, and in "D10203" only "1020" is read.
long long GcodeParser::get_addr(std::string_view text, long long def) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != 'D') continue;
        std::size_t j = i + 1;
        if (j < text.size() && text[j] == '-') ++j;
        std::size_t k = j;
        while (k < text.size() && k - j < 4 && is_word(text[k])) ++k;
        // The scan accepts any word characters, not just hexadecimal ones, so "D12G" throws in
        // hex_value and does not fall back to the default.
        if (k - j >= 3) return hex_value(std::string(text.substr(i + 1, k - i - 1)));
    }
    return def;
}

std::optional<double> GcodeParser::get_speed(std::string_view text, std::optional<double> def) {
    return float_after(text, 'F', def);
}
std::optional<double> GcodeParser::get_acc(std::string_view text, std::optional<double> def) {
    return float_after(text, 'Q', def);
}
std::optional<double> GcodeParser::get_mvtime(std::string_view text, std::optional<double> def) {
    return float_after(text, 'T', def);
}
std::optional<double> GcodeParser::get_radius(std::string_view text, std::optional<double> def) {
    return float_after(text, 'R', def);
}
std::optional<long long> GcodeParser::get_id(std::string_view text, std::optional<long long> def) {
    if (auto n = number_after(text, 'I')) return to_integer(*n, 'I');
    return def;
}

// Results follow kPoseLetters, not the text: "G1 Y20 X10" gives 10, 20 and then four defaults.
std::array<std::optional<double>, 6> GcodeParser::get_poses(std::string_view text, std::optional<double> def) {
    std::array<std::optional<double>, 6> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = float_after(text, kPoseLetters[i], def, kArgsFrom);
    return out;
}

std::array<std::optional<double>, 7> GcodeParser::get_joints(std::string_view text, std::optional<double> def) {
    std::array<std::optional<double>, 7> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = float_after(text, kJointLetters[i], def, kArgsFrom);
    return out;
}

}  // namespace vekta
