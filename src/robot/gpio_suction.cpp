// The vacuum gripper: switched by the two tool outputs, sensed on tool input 0.

#include "vekta/robot/gpio.hpp"

#include "gpio_args.hpp"
#include "vekta/utils/interrupt.hpp"

#include <fmt/format.h>

#include <chrono>

namespace vekta {

namespace {

constexpr double kPollSeconds = 0.1;
constexpr int kStopped = 4;

const char* py_bool(bool b) { return b ? "True" : "False"; }

std::string delay_text(std::optional<double> d) { return d ? fmt::format("{}", *d) : "None"; }

}  // namespace

std::pair<int, int> GPIO::get_suction_cup() {
    auto [code, level] = get_tgpio_digital(0);
    return {code, std::get<int>(level)};
}

std::optional<int> GPIO::vacuum_poll(int want) {
    // The read comes first: a controller error usually stops the arm too, and
    // then its code (1, clear the error) says more than the stop does.
    const auto [code, level] = get_suction_cup();
    if (code == APIState::HAS_ERROR) return APIState::HAS_ERROR;
    if (code == 0 && level == want) return 0;
    if (!connected()) return APIState::EMERGENCY_STOP;
    // Without reports the stored state is not live: only a reported stop counts.
    if (reported() && read_state([](const RobotState& s) { return s.state; }) == kStopped)
        return APIState::EMERGENCY_STOP;
    return std::nullopt;
}

int GPIO::set_suction_cup(bool on, bool wait, double timeout, std::optional<double> delay_sec) {
    gpio_args::finite(timeout, "timeout");
    gpio_args::delay(delay_sec);
    return output_chain([&] {
        const int code0 = set_tgpio_digital(0, on ? 1 : 0, delay_sec);
        const int code1 = set_tgpio_digital(1, on ? 0 : 1, delay_sec);
        int result = code1 != 0 ? code1 : code0;
        if (result == 0 && wait) {
            result = APIState::SUCTION_CUP_TOUT;
            const double limit = timeout + (delay_sec && *delay_sec > 0 ? *delay_sec : 0.0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
            const auto epoch = session_epoch();
            while (std::chrono::steady_clock::now() < deadline && !interrupt_requested()) {
                if (auto done = vacuum_poll(on ? 1 : 0)) {
                    result = *done;
                    break;
                }
                // A disconnect ends the sleep at once; the next poll sees it.
                sleep_in_session(kPollSeconds, epoch);
            }
        }
        api_log(fmt::format("set_suction_cup(on={}, wait={}, delay_sec={})", py_bool(on), py_bool(wait),
                            delay_text(delay_sec)),
                result);
        return result;
    });
}

bool GPIO::check_air_pump_state(int state, double timeout) {
    gpio_args::finite(timeout, "timeout");
    if (auto refused = vekta_is_connected()) return false;
    if (check_is_simulation_robot()) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    const auto epoch = session_epoch();
    do {
        if (auto done = vacuum_poll(state)) return *done == 0;
        if (!sleep_in_session(kPollSeconds, epoch)) return false;
    } while (std::chrono::steady_clock::now() < deadline && !interrupt_requested());
    return false;
}

}  // namespace vekta
