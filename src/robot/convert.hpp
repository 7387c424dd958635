#pragma once
// Small conversions shared by every operation: rounding to a number of
// decimal places (ties to even, on the exact binary value), filtering
// non-finite values, and degrees to radians.
//
// Rounding is inline: the report handler rounds some thirty values a frame,
// with the digit count known at each call.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vekta {

namespace convert_detail {

inline constexpr std::array<double, 16> kPow10 = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

/// The exact (formatted) rounding, for ties and digit counts beyond the table.
double round_exact(double value, int digits);

}  // namespace convert_detail

/// `value` rounded to `digits` decimal places, ties to even, as decimal
/// rounding of the exact binary value gives it; a negative digit count
/// rounds to a whole number. Non-finite values are returned unchanged.
inline double round_digits(double value, int digits) {
    using convert_detail::kPow10;
    if (!std::isfinite(value)) return value;
    if (digits < 0) digits = 0;
    if (digits >= static_cast<int>(kPow10.size())) return convert_detail::round_exact(value, digits);
    const double scale = kPow10[static_cast<std::size_t>(digits)];
    const double scaled = value * scale;
    // Beyond 2^52 every double is a whole number at this scale already.
    if (std::fabs(scaled) >= 4503599627370496.0) return value;
    // Below 2^52 the integer conversion truncates exactly and, unlike trunc
    // and rint, needs no library call on the baseline instruction set.
    const double whole = static_cast<double>(static_cast<std::int64_t>(scaled));
    const double frac = std::fabs(scaled - whole);
    // Scaling can move a value across a tie only when it lands within a few
    // units in the last place of one; those take the exact path.
    if (std::fabs(frac - 0.5) <= 8 * std::numeric_limits<double>::epsilon() * std::fabs(scaled) + 1e-300)
        return convert_detail::round_exact(value, digits);
    // Not a tie: the nearest integer is the truncated one or the next away
    // from zero; the division of two exact values is the nearest double to
    // the decimal result.
    const double nearest = frac > 0.5 ? whole + std::copysign(1.0, scaled) : whole;
    const double rounded = nearest / scale;
    return rounded == 0 ? std::copysign(0.0, value) : rounded;
}

/// `default_value` when `number` is NaN or infinite, else `number` rounded
/// to `digits` places.
inline double filter_invaild_number(double number, int digits = 3, double default_value = 0.0) {
    if (!std::isfinite(number)) return default_value;
    return round_digits(number, digits);
}

namespace convert_detail {

#if defined(__SSE2__)
/// Two values rounded at once, by the same operations as round_digits'
/// common path, when both lanes take it: finite, under 2^31 once scaled (so
/// the 32-bit truncation is exact) and not near a tie. False when a lane
/// does not, and `out` is left alone.
inline bool round_pair(__m128d value, __m128d scale, double* out) {
    const __m128d sign_bit = _mm_set1_pd(-0.0);
    const __m128d scaled = _mm_mul_pd(value, scale);
    const __m128d magnitude = _mm_andnot_pd(sign_bit, scaled);
    // NaN and infinity fail this test too.
    if (_mm_movemask_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(2147483648.0))) != 3) return false;
    const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(scaled));
    const __m128d frac = _mm_andnot_pd(sign_bit, _mm_sub_pd(scaled, whole));
    const __m128d tie_distance = _mm_andnot_pd(sign_bit, _mm_sub_pd(frac, _mm_set1_pd(0.5)));
    const __m128d tie_band =
        _mm_add_pd(_mm_mul_pd(_mm_set1_pd(8 * std::numeric_limits<double>::epsilon()), magnitude), _mm_set1_pd(1e-300));
    if (_mm_movemask_pd(_mm_cmple_pd(tie_distance, tie_band)) != 0) return false;
    const __m128d away = _mm_or_pd(_mm_and_pd(sign_bit, scaled), _mm_set1_pd(1.0));
    const __m128d up = _mm_cmpgt_pd(frac, _mm_set1_pd(0.5));
    const __m128d nearest = _mm_add_pd(whole, _mm_and_pd(up, away));
    // A non-zero result already has the value's sign; a zero takes it.
    const __m128d rounded = _mm_or_pd(_mm_div_pd(nearest, scale), _mm_and_pd(sign_bit, value));
    _mm_storeu_pd(out, rounded);
    return true;
}
#endif

}  // namespace convert_detail

/// filter_invaild_number over a run of values: `out[i]` is `values[i]`
/// rounded to `digits[i]` places, or `defaults[i]` when it is not
/// finite. Results are those of filter_invaild_number, bit for bit; the
/// report handler calls it on every pose and joint list, two values at a
/// time where the host allows.
template <class In, std::size_t N>
std::array<double, N> filter_invaild_numbers(const std::array<In, N>& values, const std::array<int, N>& digits,
                                             const std::array<double, N>& defaults) {
    std::array<double, N> out;
    std::size_t i = 0;
#if defined(__SSE2__)
    using convert_detail::kPow10;
    // Unrolled, the digit counts of a call fold into constants.
#pragma GCC unroll 8
    for (; i + 1 < N; i += 2) {
        if (static_cast<unsigned>(digits[i]) >= kPow10.size() || static_cast<unsigned>(digits[i + 1]) >= kPow10.size())
            break;
        const __m128d v = _mm_set_pd(static_cast<double>(values[i + 1]), static_cast<double>(values[i]));
        const __m128d scale =
            _mm_set_pd(kPow10[static_cast<std::size_t>(digits[i + 1])], kPow10[static_cast<std::size_t>(digits[i])]);
        if (!convert_detail::round_pair(v, scale, &out[i])) {
            out[i] = filter_invaild_number(static_cast<double>(values[i]), digits[i], defaults[i]);
            out[i + 1] = filter_invaild_number(static_cast<double>(values[i + 1]), digits[i + 1], defaults[i + 1]);
        }
    }
#endif
    for (; i < N; ++i) out[i] = filter_invaild_number(static_cast<double>(values[i]), digits[i], defaults[i]);
    return out;
}

/// `default_value` when `value` is absent; the value itself when `is_radian`;
/// otherwise the value converted from degrees to radians.
double to_radian(std::optional<double> value, bool is_radian = false, double default_value = 0);

}  // namespace vekta
