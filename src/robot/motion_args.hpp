#pragma once
// Argument checks of the motion operations. A number that is not finite
// would travel to the controller as a NaN or infinite single (and a NaN
// slips through every range check, since it compares false), so every
// number a caller gives is checked before anything is sent.

#include "robot/convert.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vekta::motion_args {

inline void require_finite(std::string_view op, std::string_view what, double v) {
    if (!std::isfinite(v))
        throw std::invalid_argument(fmt::format("{}: {} must be a finite number, got {}", op, what, v));
}

inline void require_finite(std::string_view op, std::string_view what, const std::optional<double>& v) {
    if (v) require_finite(op, what, *v);
}

inline void require_finite(std::string_view op, std::string_view what, std::span<const double> values) {
    for (double v : values) require_finite(op, what, v);
}

inline void require_finite(std::string_view op, std::string_view what,
                           const std::vector<std::optional<double>>& values) {
    for (const auto& v : values) require_finite(op, what, v);
}

/// Speed, acceleration, move time and radius of a move.
inline void require_finite_params(std::string_view op, const std::optional<double>& speed,
                                  const std::optional<double>& mvacc, const std::optional<double>& mvtime,
                                  const std::optional<double>& mvvelo, const std::optional<double>& radius = {}) {
    require_finite(op, "speed", speed);
    require_finite(op, "mvacc", mvacc);
    require_finite(op, "mvtime", mvtime);
    require_finite(op, "mvvelo", mvvelo);
    require_finite(op, "radius", radius);
}

inline void require_size(std::string_view op, std::string_view what, std::size_t size, std::size_t at_least) {
    if (size < at_least)
        throw std::invalid_argument(fmt::format("{}: {} needs at least {} values, got {}", op, what, at_least, size));
}

inline void require_only_check_type(std::string_view op, const std::optional<int>& t) {
    if (t && (*t < 0 || *t > 3))
        throw std::invalid_argument(fmt::format("{}: only_check_type must be 0-3, got {}", op, *t));
}

inline void require_timeout(std::string_view op, const std::optional<double>& timeout) {
    if (timeout && std::isnan(*timeout)) throw std::invalid_argument(fmt::format("{}: timeout must be a number", op));
}

}  // namespace vekta::motion_args
