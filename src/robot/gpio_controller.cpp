// Control-box IO module: digital lines, analog lines, line functions, the
// module state with its cache, position-triggered outputs and reset on stop.

#include "vekta/robot/gpio.hpp"

#include "cgpio_lines.hpp"
#include "gpio_args.hpp"

#include <fmt/format.h>

namespace vekta {

namespace {

std::string xyz_text(const std::vector<double>& xyz) { return fmt::format("[{}]", fmt::join(xyz, ", ")); }

/// An input configured for a function reads as active whatever its bit says.
bool is_plain_input(int fun) { return fun == CgpioInputFun::GENERAL || fun == CgpioInputFun::UNSET; }

}  // namespace

// Argument checks come before the connection test, so a bad line number throws even while
// disconnected. With a line given, the reading is a single int; without one, it is a vector in
// which the index is the line number.
std::pair<int, IoReading<int>> GPIO::get_cgpio_digital(std::optional<int> ionum) {
    const int lines = cgpio_channel_count();
    if (ionum) {
        gpio_args::cgpio_line(*ionum);
        if (*ionum >= lines) throw std::invalid_argument("");
    }
    if (auto refused = vekta_is_connected()) return {*refused, 0};
    if (check_is_simulation_robot()) {
        // Parentheses matter here: they build a vector of `lines` ones, while braces would build a
        // two-element list. In simulation each line reads 1 and no digital read is sent.
        if (!ionum) return {0, std::vector<int>(static_cast<std::size_t>(lines), 1)};
        return {0, 1};
    }
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, 0};
    const auto r = cmd->cgpio_get_auxdigit();
    const unsigned word = r.values.at(0);
    if (ionum) return {r.code, static_cast<int>((word >> *ionum) & 1U)};
    std::vector<int> levels;
    for (int i = 0; i < lines; ++i) levels.push_back(static_cast<int>((word >> i) & 1U));
    // The levels are decoded whatever r.code is, so a caller has to look at the code before using
    // them.
    return {r.code, std::move(levels)};
}

std::pair<int, IoReading<double>> GPIO::get_cgpio_analog(std::optional<int> ionum) { return read_analog(ionum, false); }

// Any value other than 0 switches the line on, so 2 acts like 1, though the log shows the number
// as given. Both checks sit outside the chain, so a bad argument throws before output_chain is
// entered.
int GPIO::set_cgpio_digital(int ionum, int value, std::optional<double> delay_sec) {
    gpio_args::cgpio_line(ionum);
    gpio_args::delay(delay_sec);
    return output_chain([&] {
        auto cmd = arm_cmd();
        if (!cmd) return int(APIState::NOT_CONNECTED);
        const bool on = value != 0;
        // A missing, zero or negative delay falls through to the immediate command, and its log
        // line then leaves the delay out.
        if (delay_sec && *delay_sec > 0) {
            const int code = cmd->cgpio_delay_set_digital(ionum, on, *delay_sec);
            api_log(fmt::format("set_cgpio_digital(ionum={}, value={}, delay_sec={})", ionum, value, *delay_sec), code);
            return code;
        }
        const int code = cmd->cgpio_set_auxdigit(ionum, on);
        api_log(fmt::format("set_cgpio_digital(ionum={}, value={})", ionum, value), code);
        return code;
    });
}

int GPIO::set_cgpio_analog(int ionum, double value) {
    gpio_args::ionum_0_1(ionum);
    gpio_args::finite(value, "value");
    return output_chain([&] {
        auto cmd = arm_cmd();
        if (!cmd) return int(APIState::NOT_CONNECTED);
        const int code = ionum == 0 ? cmd->cgpio_set_analog1(value) : cmd->cgpio_set_analog2(value);
        api_log(fmt::format("set_cgpio_analog(ionum={}, value={})", ionum, value), code);
        return code;
    });
}

// Unlike the output setters, this tests the connection itself and does not go through
// output_chain. The function number is only held to 0-255; its meaning is not examined here.
int GPIO::set_cgpio_digital_input_function(int ionum, int fun) {
    gpio_args::cgpio_line(ionum);
    gpio_args::byte(fun, "fun");
    if (auto refused = vekta_is_connected()) return *refused;
    auto cmd = arm_cmd();
    if (!cmd) return APIState::NOT_CONNECTED;
    const int code = cmd->cgpio_set_infun(ionum, fun);
    api_log(fmt::format("set_cgpio_digital_input_function(ionum={}, fun={})", ionum, fun), code);
    return code;
}

int GPIO::set_cgpio_digital_output_function(int ionum, int fun) {
    gpio_args::cgpio_line(ionum);
    gpio_args::byte(fun, "fun");
    if (auto refused = vekta_is_connected()) return *refused;
    auto cmd = arm_cmd();
    if (!cmd) return APIState::NOT_CONNECTED;
    const int code = cmd->cgpio_set_outfun(ionum, fun);
    api_log(fmt::format("set_cgpio_digital_output_function(ionum={}, fun={})", ionum, fun), code);
    return code;
}

// Besides returning the module state, a good reading refreshes the cached input levels and analog
// values as a side effect.
std::pair<int, CgpioState> GPIO::get_cgpio_state() {
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, {}};
    auto [code, states] = cmd->cgpio_get_state();
    // Runs before the cache is filled, so the cache and the caller get the same version of the
    // states.
    keep_box_lines(states, control_box_is_1300());
    // All three codes must be 0 for the cache to change; otherwise it keeps its earlier values
    // while the caller still receives this reply.
    if (code == 0 && states.state == 0 && states.error_code == 0) {
        const int configured = states.digital[1];  // inputs, configuring state
        std::vector<int> levels;
        // Example: with configured = 5 and only input 3 given a special function, inputs 0 to 3
        // become 1, 0, 1, 1. Input 3 reads 1 although its bit is 0.
        for (std::size_t i = 0; i < states.input_functions.size(); ++i)
            levels.push_back(is_plain_input(states.input_functions[i]) ? (configured >> i) & 1 : 1);
        // The levels are built before locking, so the mutex is held just for the assignments.
        // Digital and analog values change under one lock, so a reader holding it never sees a mix
        // of two readings.
        std::lock_guard lk(cache_m_);
        cgpio_cache_.digital = std::move(levels);
        cgpio_cache_.analog = {states.analog[0], states.analog[1]};
    }
    // The move has to stay last, since the cache is filled from states above.
    return {code, std::move(states)};
}

// The trigger point must be exactly three finite numbers and the radius finite and not negative; a
// radius of 0 is accepted. Bad arguments throw before the chain starts.
int GPIO::set_tgpio_digital_with_xyz(int ionum, int value, const std::vector<double>& xyz,
                                     double fault_tolerance_radius) {
    if (ionum != 0 && ionum != 1) throw std::invalid_argument("");
    gpio_args::position_trigger(xyz, fault_tolerance_radius);
    return output_chain([&] {
        auto cmd = arm_cmd();
        if (!cmd) return int(APIState::NOT_CONNECTED);
        const int code = cmd->tgpio_position_set_digital(ionum, value != 0, xyz, fault_tolerance_radius);
        api_log(fmt::format("set_tgpio_digital_with_xyz(ionum={}, value={}, xyz={}, fault_tolerance_radius={})", ionum,
                            value, xyz_text(xyz), fault_tolerance_radius),
                code);
        return code;
    });
}

int GPIO::set_cgpio_digital_with_xyz(int ionum, int value, const std::vector<double>& xyz,
                                     double fault_tolerance_radius) {
    gpio_args::cgpio_line(ionum);
    gpio_args::position_trigger(xyz, fault_tolerance_radius);
    return output_chain([&] {
        auto cmd = arm_cmd();
        if (!cmd) return int(APIState::NOT_CONNECTED);
        const int code = cmd->cgpio_position_set_digital(ionum, value != 0, xyz, fault_tolerance_radius);
        api_log(fmt::format("set_cgpio_digital_with_xyz(ionum={}, value={}, xyz={}, fault_tolerance_radius={})", ionum,
                            value, xyz_text(xyz), fault_tolerance_radius),
                code);
        return code;
    });
}

int GPIO::set_cgpio_analog_with_xyz(int ionum, double value, const std::vector<double>& xyz,
                                    double fault_tolerance_radius) {
    gpio_args::ionum_0_1(ionum);
    gpio_args::finite(value, "value");
    gpio_args::position_trigger(xyz, fault_tolerance_radius);
    return output_chain([&] {
        auto cmd = arm_cmd();
        if (!cmd) return int(APIState::NOT_CONNECTED);
        // One command serves both analog lines here, so the line number is passed on instead of
        // choosing between two commands as set_cgpio_analog does.
        const int code = cmd->cgpio_position_set_analog(ionum, value, xyz, fault_tolerance_radius);
        api_log(fmt::format("set_cgpio_analog_with_xyz(ionum={}, value={}, xyz={}, fault_tolerance_radius={})", ionum,
                            value, xyz_text(xyz), fault_tolerance_radius),
                code);
        return code;
    });
}

// A wrong io_type throws even when disconnected; after that, the controller command's code is
// returned unchanged.
int GPIO::config_io_reset_when_stop(int io_type, bool on_off) {
    if (io_type != 0 && io_type != 1) throw std::invalid_argument("The value of parameter io_type can only be 0 or 1.");
    if (auto refused = vekta_is_connected()) return *refused;
    auto cmd = arm_cmd();
    if (!cmd) return APIState::NOT_CONNECTED;
    return cmd->config_io_stop_reset(io_type, on_off);
}

}  // namespace vekta
