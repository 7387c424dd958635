#pragma once
// The error-code display: the controller's error and warning codes with their
// titles, as plain lines on standard output.

#include <string_view>

namespace vekta {

/// Prints the outcome of the error/warning query and both codes with their
/// titles; lang "cn" prints Chinese labels and titles, anything else English.
void print_err_warn_code(int status, int error_code, int warn_code, std::string_view lang = "en");

}  // namespace vekta
