/*
 * Turns the text of servo scenario flags into joints, register references and preset values. The
 * compound forms are split at their separators, and each piece goes through one strict number
 * parser that checks the whole text and its range. Bad input ends in a CliError, so callers never
 * receive a partial result.
 */
#include "servo_scenario_cli.hpp"

#include "vekta_sim/cli.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

namespace vekta::sim {

namespace {

// Decimal or 0x-prefixed hexadecimal, with an optional minus sign.
long long number(std::string_view flag, std::string_view text, long long lo, long long hi) {
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative) digits.remove_prefix(1);
    int base = 10;
    // Needs at least one character after the prefix. A bare "0x" is therefore read as decimal,
    // stops at the x and is rejected.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    unsigned long long v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    // Unsigned parsing accepts no sign, so "--5" and "0x-5" fail here, and so does trailing text
    // such as "5a". The upper limit keeps the signed conversion and negation below from
    // overflowing.
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() ||
        v > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        throw CliError(fmt::format("{}: \"{}\" is not a number", flag, text));
    const long long signed_v = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
    if (signed_v < lo || signed_v > hi) throw CliError(fmt::format("{}: {} is not in {}..{}", flag, signed_v, lo, hi));
    return signed_v;
}

}  // namespace

int parse_scenario_joint(std::string_view flag, std::string_view text) {
    return static_cast<int>(number(flag, text, 1, 8));
}

ServoRegisterRef parse_scenario_register(std::string_view flag, std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) throw CliError(fmt::format("{}: \"{}\" is not J:ADDR", flag, text));
    // Joint 8 passes whatever the robot's joint count; servo_scenario_problems() compares it with
    // the real axis count.
    return {static_cast<int>(number(flag, text.substr(0, colon), 1, 8)),
            static_cast<std::uint16_t>(number(flag, text.substr(colon + 1), 0, 0xFFFF))};
}

std::pair<ServoRegisterRef, std::int32_t> parse_scenario_value(std::string_view flag, std::string_view text) {
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) throw CliError(fmt::format("{}: \"{}\" is not J:ADDR=VALUE", flag, text));
    // Values must fit a signed 32-bit integer, so 0xFFFFFFFF is rejected as 4294967295; the same
    // bit pattern is written as -1.
    return {parse_scenario_register(flag, text.substr(0, eq)),
            static_cast<std::int32_t>(number(flag, text.substr(eq + 1), std::numeric_limits<std::int32_t>::min(),
                                             std::numeric_limits<std::int32_t>::max()))};
}

}  // namespace vekta::sim
