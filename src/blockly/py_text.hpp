#pragma once
// Turning field texts of a block program into pieces of the emitted script.
// Field texts come from a file and end up in code that runs, so nothing is
// pasted in raw: texts become escaped string literals, numbers are checked
// and rewritten in a form the script language accepts, and comment texts are
// kept on comment lines.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vekta::blockly {

/// A double-quoted string literal of `text`: quotes, backslashes and control
/// characters escaped, other characters kept (invalid UTF-8 becomes U+FFFD).
std::string py_str(std::string_view text);

/// The number `text` as a literal of the script (decimal integers and reals
/// with optional exponent, "Infinity", "-Infinity", "NaN"); absent when the
/// text is not a number.
std::optional<std::string> py_number(std::string_view text);

/// The number literal, or a ConvertError naming `what`.
std::string require_number(std::string_view text, std::string_view what);

/// A non-negative decimal integer (IO numbers that also become part of
/// method names), normalised; ConvertError otherwise.
std::string require_index(std::string_view text, std::string_view what);

/// The text of a comment split into lines with control characters removed,
/// so it cannot leave the comment. Never empty (an empty text is one empty line).
std::vector<std::string> comment_lines(std::string_view text);

/// `text` for the inside of a triple-quoted documentation string.
std::string doc_text(std::string_view text);

/// True for a simple number literal as produced by py_number (no operator
/// that binds weaker than a unary minus).
bool is_plain_number(std::string_view expr);

}  // namespace vekta::blockly
