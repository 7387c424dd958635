/*
 * Turns the controller's version text into a VersionInfo by trying three readings, from the most
 * detailed to the least. parse_version_text tries the full pattern, then a bare version, and falls
 * back to a date taken from the end of the text. That fallback goes through compare_time and
 * parse_date, which treat an unreadable date as no answer rather than an error. The regexes are
 * function-local statics, compiled once on first use.
 */
#include "robot/version_text.hpp"

#include <regex>
#include <vector>

namespace vekta {

namespace {

// Greedy and backtracking: the leading ".*" takes all it can, so a two-digit
// first field yields only its last digit. The controller's texts rely on it.
const std::regex& full_pattern() {
    static const std::regex re(R"(.*(\d+),(\d+),(\S+),(\S+),.*[vV]*(\d+)\.(\d+)\.(\d+))");
    return re;
}
const std::regex& version_pattern() {
    // "v12.5.10" therefore reads as 2, 5, 10: only the first field is cut short.
    static const std::regex re(R"(.*[vV]*(\d+)\.(\d+)\.(\d+))");
    return re;
}

int to_int(const std::ssub_match& m) {
    // Digits only by construction; keep the last nine so a silly length can't overflow.
    std::string s = m.str();
    if (s.size() > 9) s = s.substr(s.size() - 9);
    return std::stoi(s);
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::string trim(std::string_view s) {
    const auto* ws = " \t\n\r\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

std::string text_before_nul(std::string_view bytes) {
    const auto pos = bytes.find('\0');
    // Without a NUL, pos is npos, which substr takes as "up to the end".
    return std::string(bytes.substr(0, pos));
}

bool control_box_is_1300(std::string_view cb) {
    if (cb.size() < 6) return false;
    int value = 0;
    // The first two characters are skipped unchecked: "AB1305" gives 1305 and passes, "AB1299"
    // does not. A non-digit among the four rejects the text.
    for (std::size_t i = 2; i < 6; ++i) {
        if (cb[i] < '0' || cb[i] > '9') return false;
        value = value * 10 + (cb[i] - '0');
    }
    return value >= 1300;
}

std::optional<std::array<int, 3>> parse_date(std::string_view text) {
    // The day may be padded with a space, as in "2019-02- 1"; std::stoi skips that space when the
    // field is read.
    static const std::regex re(R"((\d\d\d\d)-(1[0-2]|0[1-9]|[1-9])-(3[01]|[12]\d|0[1-9]|[1-9]| [1-9]))");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_match(text.begin(), text.end(), m, re)) return std::nullopt;
    const int y = std::stoi(m[1].str());
    const int mo = std::stoi(m[2].str());
    const int d = std::stoi(m[3].str());
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February gets 29 days in 2020 but 28 in 1900, which is divisible by 100 and not by 400.
    const int max_day = days[mo - 1] + (mo == 2 && is_leap(y) ? 1 : 0);
    if (y < 1 || d > max_day) return std::nullopt;
    return std::array<int, 3>{y, mo, d};
}

bool compare_time(std::string_view a, std::string_view b) {
    const auto da = parse_date(a);
    const auto db = parse_date(b);
    // Arrays compare element by element, so the year decides first, then month, then day.
    return da && db && *da > *db;
}

// Fields compare as numbers from the left, so 1.10.0 is greater than 1.9.110.
bool compare_version(const std::array<int, 3>& a, const std::array<int, 3>& b) { return a > b; }

VersionInfo parse_version_text(std::string_view text) {
    VersionInfo info;
    const std::string s(text);
    std::smatch m;
    if (std::regex_search(s, m, full_pattern(), std::regex_constants::match_continuous)) {
        info.full = true;
        info.axis = to_int(m[1]);
        info.device_type = to_int(m[2]);
        info.sn = m[3].str();
        info.control_box_sn = trim(m[4].str());
        info.version = {to_int(m[5]), to_int(m[6]), to_int(m[7])};
        return info;
    }
    if (std::regex_search(s, m, version_pattern(), std::regex_constants::match_continuous)) {
        info.version = {to_int(m[1]), to_int(m[2]), to_int(m[3])};
        return info;
    }
    // The text ends in a date: its last three "-"-separated fields.
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const auto pos = text.find('-', start);
        // At the last field pos is npos; the huge count that results is clamped by substr to the
        // rest of the text.
        fields.push_back(text.substr(start, pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    std::string date;
    // "x-y-2019-01-15" splits into five fields, so joining starts at index 2 and gives
    // "2019-01-15", which selects 0.0.1.
    const std::size_t first = fields.size() > 3 ? fields.size() - 3 : 0;
    for (std::size_t i = first; i < fields.size(); ++i) {
        if (i > first) date += '-';
        date += fields[i];
    }
    // An unreadable date makes the comparison false and so yields 0.1.0, as does 2019-02-01
    // itself.
    info.old_protocol = compare_time("2019-02-01", date);
    info.version = info.old_protocol ? std::array<int, 3>{0, 0, 1} : std::array<int, 3>{0, 1, 0};
    return info;
}

}  // namespace vekta
