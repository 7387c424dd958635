#pragma once
// Argument checks shared by the IO operations; each throws
// std::invalid_argument before anything is sent.

#include "vekta/robot/gpio.hpp"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vekta::gpio_args {

inline void ionum_0_1(int ionum) {
    if (ionum != 0 && ionum != 1) throw std::invalid_argument(GpioArgText::IONUM_0_1);
}

/// The controller's digital lines carry no message of their own.
inline void cgpio_line(int ionum) {
    if (ionum < 0 || ionum > 15) throw std::invalid_argument("");
}

inline double finite(double v, const char* what) {
    if (!std::isfinite(v))
        throw std::invalid_argument(std::string("The value of parameter ") + what + " must be a finite number.");
    return v;
}

/// A delay that is given must be a real number; 0 or less means "at once".
inline std::optional<double> delay(std::optional<double> delay_sec) {
    if (delay_sec) finite(*delay_sec, "delay_sec");
    return delay_sec;
}

inline void position_trigger(const std::vector<double>& xyz, double radius) {
    if (xyz.size() != 3) throw std::invalid_argument("The value of parameter xyz must be 3 numbers [x, y, z].");
    for (double v : xyz) finite(v, "xyz");
    finite(radius, "fault_tolerance_radius");
    if (radius < 0) throw std::invalid_argument(GpioArgText::RADIUS);
}

inline void byte(int v, const char* what) {
    if (v < 0 || v > 255)
        throw std::invalid_argument(std::string("The value of parameter ") + what + " can only be 0-255.");
}

}  // namespace vekta::gpio_args
