// Tool IO board: version, digital inputs and outputs, analog inputs, and the
// caches the reads refresh.

#include "vekta/robot/gpio.hpp"

#include "gpio_args.hpp"

#include <fmt/format.h>

namespace vekta {

namespace {

namespace SC = VCONF::ServoConf;

// Tool IO board registers (host 9).
constexpr int kVersionRegs[] = {0x0801, 0x0802, 0x0803};  // major, minor, revision
constexpr int kThirdInputReg = SC::TI2_IN;                // bit 0: the read-only input 2

// Shifts bit n down to position 0 and masks off the rest, so the result is 0 or 1. With word 5
// (binary 101), n = 2 gives 1 and n = 1 gives 0.
constexpr int bit(std::int64_t word, int n) { return static_cast<int>((word >> n) & 1); }

}  // namespace

// Returns a copy made under cache_m_, so the caller holds a snapshot that later reads do not
// change, and never sees digital or analog values half written.
TgpioCache GPIO::tgpio_state() const {
    std::lock_guard lk(cache_m_);
    return tgpio_cache_;
}

CgpioCache GPIO::cgpio_state() const {
    std::lock_guard lk(cache_m_);
    return cgpio_cache_;
}

// Builds the version from three separate register reads. A part that cannot be read becomes "*"
// and its code is kept, so reads of 2, a failure and 7 give "2.*.7" with the failure's code. If
// several parts fail, the code of the last one is returned.
std::pair<int, std::string> GPIO::get_tgpio_version() {
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, {}};
    int code = 0;
    std::vector<std::string> parts;
    for (int reg : kVersionRegs) {  // every part is read, even after a failure
        const auto r = cmd->tgpio_addr_r16(reg);
        if (r.code == 0) {
            parts.push_back(std::to_string(r.values.at(0)));
        } else {
            parts.emplace_back("*");
            code = r.code;
        }
    }
    return {code, fmt::format("{}", fmt::join(parts, "."))};
}

std::pair<int, IoReading<int>> GPIO::get_tgpio_digital(std::optional<int> ionum) {
    // The argument is tested before the connection, so a bad ionum throws even when the arm is not
    // connected.
    if (ionum && *ionum != 0 && *ionum != 1 && *ionum != 2) throw std::invalid_argument(GpioArgText::IONUM_0_1_NONE);
    if (auto refused = vekta_is_connected()) return {*refused, 0};
    if (check_is_simulation_robot()) {
        if (!ionum) return {0, std::vector<int>{0, 0}};
        return {0, 0};
    }
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, 0};
    // Input 2 has its own register and is returned straight from it: it is neither cached nor part
    // of the list given when ionum is empty, which holds inputs 0 and 1 only.
    if (ionum == 2) {
        const auto r = cmd->tgpio_addr_r16(kThirdInputReg);
        return {r.code, bit(r.values.at(0), 0)};
    }
    // One request brings both levels, so asking for a single input refreshes the cache for both.
    const auto r = cmd->tgpio_get_digital();
    const std::array<int, 2> levels = {r.values.at(0), r.values.at(1)};
    // A failed read leaves the last good levels in the cache. The caller still gets the reply's
    // values, so the code must be looked at first.
    if (r.code == 0) {
        std::lock_guard lk(cache_m_);
        tgpio_cache_.digital = levels;
    }
    if (!ionum) return {r.code, std::vector<int>(levels.begin(), levels.end())};
    return {r.code, levels[static_cast<std::size_t>(*ionum)]};
}

int GPIO::set_tgpio_digital(int ionum, int value, std::optional<double> delay_sec) {
    gpio_args::ionum_0_1(ionum);
    gpio_args::delay(delay_sec);
    // The argument checks above throw before output_chain is entered. Inside it, failures come
    // back as codes.
    return output_chain([&] {
        auto cmd = arm_cmd();
        if (!cmd) return int(APIState::NOT_CONNECTED);
        // Any value other than 0 switches the output on, so 2 and -1 act like 1.
        const bool on = value != 0;
        if (delay_sec && *delay_sec > 0) {
            const int code = cmd->tgpio_delay_set_digital(ionum, on, *delay_sec);
            api_log(fmt::format("set_tgpio_digital(ionum={}, value={}, delay_sec={})", ionum, value, *delay_sec), code);
            return code;
        }
        // The command layer numbers the tool outputs from 1.
        const int code = cmd->tgpio_set_digital(ionum + 1, on).code;
        api_log(fmt::format("set_tgpio_digital(ionum={}, value={})", ionum, value), code);
        return code;
    });
}

std::pair<int, IoReading<double>> GPIO::get_tgpio_analog(std::optional<int> ionum) { return read_analog(ionum, true); }

// Common path for tool and control box inputs; the flag picks the commands. A single input returns
// one number, an empty ionum a list of two.
std::pair<int, IoReading<double>> GPIO::read_analog(std::optional<int> ionum, bool tool) {
    if (ionum && *ionum != 0 && *ionum != 1) throw std::invalid_argument(GpioArgText::IONUM_0_1);
    if (auto refused = vekta_is_connected()) return {*refused, 0.0};
    if (check_is_simulation_robot()) {
        if (!ionum) return {0, std::vector<double>{0.0, 0.0}};
        return {0, 0.0};
    }
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, 0.0};
    auto read = [&](int n) {
        auto r = tool ? (n == 0 ? cmd->tgpio_get_analog1() : cmd->tgpio_get_analog2())
                      : (n == 0 ? cmd->cgpio_get_analog1() : cmd->cgpio_get_analog2());
        const double volts = r.values.at(0);
        // Only tool readings are cached here, and only when the read succeeded. The lock covers
        // just the store, not the exchange with the controller.
        if (tool && r.code == 0) {
            std::lock_guard lk(cache_m_);
            tgpio_cache_.analog[static_cast<std::size_t>(n)] = volts;
        }
        return std::pair<int, double>{r.code, volts};
    };
    if (ionum) return read(*ionum);
    const auto [code0, v0] = read(0);
    const auto [code1, v1] = read(1);  // read even when input 0 failed
    // The first failure wins: if input 0 succeeds and input 1 fails, input 1's code is returned,
    // and if both fail, input 0's. Both values are in the list either way.
    return {code0 != 0 ? code0 : code1, std::vector<double>{v0, v1}};
}

}  // namespace vekta
