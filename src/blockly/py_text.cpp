/*
 * Checks and rewrites text so that it can stand in Python source as a string, a number or a
 * comment. Strings and comments take one path: the bytes are decoded to code points, each is kept,
 * escaped or replaced, and the result is encoded as UTF-8 again. Numbers take another: py_number
 * parses the text by hand and rebuilds it, and require_number and require_index turn its empty
 * result into a ConvertError that quotes the text through py_str. The functions share no state and
 * can be called in any order.
 */
#include "py_text.hpp"

#include "convert_error.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace vekta::blockly {

namespace {

/// Calls `out(code_point)` for every character of `text`; a byte that does not
/// start a well-formed UTF-8 sequence gives U+FFFD and decoding goes on after it.
template <class Out>
void each_code_point(std::string_view text, Out&& out) {
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    while (i < text.size()) {
        const std::uint8_t b = byte(i);
        // len stays 0 for a byte that cannot start a sequence, such as a lone continuation byte.
        // min is the smallest code point that needs this length and serves to reject overlong
        // forms.
        std::size_t len = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        if (b < 0x80) {
            out(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, cp = b & 0x07, min = 0x10000;
        }
        // The length is compared with the remaining text before any further byte is read, so a
        // sequence cut off at the end fails without reading past it.
        bool ok = len != 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (byte(i + k) & 0x3F);
        }
        // Rejects sequences with a correct bit pattern but a forbidden value: overlong forms (C0
        // 80 would decode to 0, below 0x80), values above U+10FFFF and surrogates.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out(0xFFFD);
            // Skips one byte, not the whole expected length, so that a good character after a
            // broken start is kept. The bytes E2 82 41 give U+FFFD twice and then "A".
            ++i;
            continue;
        }
        out(cp);
        i += len;
    }
}

// Encodes one code point using the same length limits as the decoder. U+00E9 becomes C3 A9: 0xC0 |
// 3, then 0x80 | 0x29. It does not check the range and relies on each_code_point for valid values.
void append_utf8(std::string& s, std::uint32_t cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

/// Characters that some tools treat as line ends; kept out of source lines.
bool is_line_like(std::uint32_t cp) { return cp == 0x85 || cp == 0x2028 || cp == 0x2029; }

/// Escapes for the inside of a double-quoted (or triple-quoted) literal;
/// `keep_newline` leaves line feeds as they are (documentation strings).
std::string escape(std::string_view text, bool keep_newline) {
    std::string s;
    s.reserve(text.size() + 2);
    each_code_point(text, [&](std::uint32_t cp) {
        switch (cp) {
            case '\\':
                s += "\\\\";
                return;
            case '"':
                // Escaping every quote also protects documentation strings, since three quotes in
                // the text can no longer close the literal.
                s += "\\\"";
                return;
            case '\n':
                s += keep_newline ? "\n" : "\\n";
                return;
            case '\r':
                // Escaped even when line feeds are kept, because Python treats a raw carriage
                // return in source as a line end and would change the text.
                s += "\\r";
                return;
            case '\t':
                s += "\\t";
                return;
            default:
                break;
        }
        if (cp < 0x20 || cp == 0x7F)
            s += fmt::format("\\x{:02x}", cp);
        else if (is_line_like(cp))
            s += fmt::format("\\u{:04x}", cp);
        else
            append_utf8(s, cp);
    });
    return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string py_str(std::string_view text) { return "\"" + escape(text, false) + "\""; }

std::string doc_text(std::string_view text) { return escape(text, true); }

std::optional<std::string> py_number(std::string_view raw) {
    // Surrounding blanks are what an editor or a hand-written file may leave.
    std::string_view t = raw;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
        t.remove_suffix(1);
    std::string sign;
    std::string_view body = t;
    // A plus sign is dropped, so "+5" becomes "5". A minus is kept apart and put back in front of
    // the rebuilt number.
    if (!body.empty() && (body.front() == '-' || body.front() == '+')) {
        if (body.front() == '-') sign = "-";
        body.remove_prefix(1);
    }
    // Python has no literal for infinity or NaN, so a float call is emitted. The sign survives for
    // infinity and is dropped for NaN.
    if (body == "Infinity" || body == "inf") return sign + "float(\"inf\")";
    if (body == "NaN" || body == "nan") return "float(\"nan\")";

    std::size_t i = 0;
    std::string int_part, frac_part, exp_part;
    while (i < body.size() && is_digit(body[i])) int_part += body[i++];
    bool has_point = false;
    if (i < body.size() && body[i] == '.') {
        has_point = true;
        ++i;
        while (i < body.size() && is_digit(body[i])) frac_part += body[i++];
    }
    // At least one digit is needed on either side of the point. This rejects the empty text, a
    // lone sign, "." and "e5".
    if (int_part.empty() && frac_part.empty()) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        std::string exp_sign;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) exp_sign = body[i++];
        std::string digits;
        while (i < body.size() && is_digit(body[i])) digits += body[i++];
        // An exponent mark without digits, as in "1e", is not a number.
        if (digits.empty()) return std::nullopt;
        exp_part = "e" + exp_sign + digits;
    }
    // Anything left over makes the whole text invalid, so "12abc" or "1+2" cannot slip through as
    // its leading number.
    if (i != body.size()) return std::nullopt;
    // The script language refuses leading zeros in integer literals ("007").
    if (!has_point && exp_part.empty()) {
        // "007" becomes "7", and a text of zeros only, where no other digit is found, becomes "0".
        const auto nz = int_part.find_first_not_of('0');
        int_part = nz == std::string::npos ? "0" : int_part.substr(nz);
        return sign + int_part;
    }
    // Missing digits around the point are filled in: ".5" becomes "0.5" and "5." becomes "5.0".
    // Leading zeros may stay here, as Python accepts them in reals.
    std::string out = sign + (int_part.empty() ? "0" : int_part);
    if (has_point) out += "." + (frac_part.empty() ? "0" : frac_part);
    return out + exp_part;
}

std::string require_number(std::string_view text, std::string_view what) {
    if (auto n = py_number(text)) return *n;
    throw ConvertError(fmt::format("{} is not a number: {}", what, py_str(text)));
}

std::string require_index(std::string_view text, std::string_view what) {
    const auto n = py_number(text);
    // Works on the normalised text: "+7" and "007" pass as "7", while "-1", "1.5", "1e2" and
    // infinity contain a character that is not a digit. The limit of nine digits keeps the value
    // within a 32-bit integer.
    if (!n || n->empty() || !std::all_of(n->begin(), n->end(), is_digit) || n->size() > 9)
        throw ConvertError(fmt::format("{} is not an IO number: {}", what, py_str(text)));
    return *n;
}

std::vector<std::string> comment_lines(std::string_view text) {
    // "\r\n" is one line end.
    std::string normal;
    normal.reserve(text.size());
    // Drops a carriage return only if a line feed follows. A lone one stays and splits the line
    // below, so "a\r\nb\rc" gives three lines.
    for (std::size_t k = 0; k < text.size(); ++k)
        if (!(text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n')) normal += text[k];
    // Starting with one empty line makes lines.back() valid from the first character on.
    std::vector<std::string> lines(1);
    each_code_point(normal, [&](std::uint32_t cp) {
        if (cp == '\n' || cp == '\r') {
            lines.emplace_back();
        } else if (is_line_like(cp) || cp == 0x0B || cp == 0x0C) {
            lines.emplace_back();
        } else if (cp < 0x20 || cp == 0x7F) {
            // Other control characters, tabs and null bytes included, become one space each, which
            // keeps the words around them apart.
            lines.back() += ' ';
        } else {
            append_utf8(lines.back(), cp);
        }
    });
    return lines;
}

// Looks at characters and sign positions only, so it tells a literal from an expression but does
// not validate a number. "-5" and "1e-3" pass, while "3-2" and float("inf") do not.
bool is_plain_number(std::string_view expr) {
    if (expr.empty()) return false;
    for (char c : expr)
        if (!is_digit(c) && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return false;
    // A sign is allowed only at the front or after an exponent mark.
    for (std::size_t k = 1; k < expr.size(); ++k)
        if ((expr[k] == '+' || expr[k] == '-') && expr[k - 1] != 'e' && expr[k - 1] != 'E') return false;
    return true;
}

}  // namespace vekta::blockly
