#pragma once
// Small conversions shared by every operation: rounding to a number of
// decimal places (ties to even, on the exact binary value), filtering
// non-finite values, and degrees to radians.

#include <optional>

namespace vekta {

/// `value` rounded to `digits` decimal places, ties to even, as decimal
/// rounding of the exact binary value gives it; a negative digit count
/// rounds to a whole number. Non-finite values are returned unchanged.
double round_digits(double value, int digits);

/// `default_value` when `number` is NaN or infinite, else `number` rounded
/// to `digits` places.
double filter_invaild_number(double number, int digits = 3, double default_value = 0.0);

/// `default_value` when `value` is absent; the value itself when `is_radian`;
/// otherwise the value converted from degrees to radians.
double to_radian(std::optional<double> value, bool is_radian = false, double default_value = 0);

}  // namespace vekta
