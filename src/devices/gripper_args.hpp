#pragma once
// Argument checks and small helpers shared by the gripper operations; each
// check throws std::invalid_argument before anything is sent.

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace vekta::gripper_detail {

inline double finite(double v, const char* what) {
    if (!std::isfinite(v))
        throw std::invalid_argument(std::string("The value of parameter ") + what + " must be a finite number.");
    return v;
}

/// A position travels as a signed 32-bit integer (the fraction is dropped).
inline int pulse_of(double pos) {
    finite(pos, "pos");
    const double t = std::trunc(pos);
    if (t < std::numeric_limits<std::int32_t>::min() || t > std::numeric_limits<std::int32_t>::max())
        throw std::invalid_argument("The value of parameter pos must fit a signed 32-bit integer.");
    return static_cast<int>(t);
}

/// A 16-bit register value (speeds, modes); the fraction is dropped.
inline int u16(double v, const char* what) {
    finite(v, what);
    const double t = std::trunc(v);
    if (t < 0 || t > 0xFFFF)
        throw std::invalid_argument(std::string("The value of parameter ") + what + " can only be 0-65535.");
    return static_cast<int>(t);
}

/// The standard gripper's wait limit: 10 s unless a positive finite number is given.
inline double wait_seconds(std::optional<double> timeout) {
    return timeout && std::isfinite(*timeout) && *timeout > 0 ? *timeout : 10.0;
}

inline const char* py_bool(bool b) { return b ? "True" : "False"; }

inline std::string py_num(std::optional<double> v) { return v ? fmt::format("{}", *v) : "None"; }

using Clock = std::chrono::steady_clock;

inline Clock::time_point deadline_after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace vekta::gripper_detail
