// Guards that operations put in front of themselves, and the waits they use:
// refuse when not connected or not ready, wait while paused or while the
// controller's queue is full, skip on a simulation robot.

#include "vekta/robot/base.hpp"
#include "vekta/utils/interrupt.hpp"
#include "vekta/utils/log.hpp"

namespace vekta {

std::optional<int> Base::vekta_is_connected() const {
    if (vekta_is_connected_check()) return std::nullopt;
    return APIState::NOT_CONNECTED;
}

std::optional<int> Base::vekta_is_ready(bool auto_enable) {
    if (connected() && auto_enable && !is_ready_) auto_enable_arm();
    if (!connected()) {
        VLOG_ERROR("Vekta is not connected");
        return APIState::NOT_CONNECTED;
    }
    // A pause or queue wait cut short by an interrupt: nothing is sent.
    if (interrupt_requested()) return APIState::NOT_READY;
    if (check_vekta_is_ready()) return std::nullopt;
    VLOG_ERROR("Vekta is not ready");
    VLOG_INFO(
        "Please check the arm for errors. If so, please clear the error first. Then enable the motor, set the mode "
        "and set the state");
    return APIState::NOT_READY;
}

std::optional<int> Base::vekta_is_not_simulation_mode(int result) const {
    if (check_is_simulation_robot()) return result;
    return std::nullopt;
}

void Base::auto_enable_arm() {
    // Results are not checked: the ready test below decides.
    motion_enable(true);
    set_mode(0);
    set_state(0);
}

bool Base::check_vekta_is_ready() {
    if (options_.check_is_ready && !version_is_ge(1, 5, 20)) return is_ready_;
    return true;
}

bool Base::check_is_simulation_robot() const {
    return options_.check_simulation_mode && read_state([](const RobotState& s) { return s.is_simulation_robot; });
}

int Base::cmd_num() {
    if (!options_.enable_report) get_cmdnum();
    return read_state([](const RobotState& s) { return s.cmd_num; });
}

void Base::wait_until_not_pause() {
    if (!options_.check_is_pause || !options_.enable_report || !connected()) return;
    // A subscriber on the report thread would wait for a report only that thread reads.
    if (on_report_thread()) return;
    auto paused = [&] { return read_state([](const RobotState& s) { return s.state; }) == 3; };
    if (!paused()) return;
    auto gate = pause_gate();
    std::unique_lock lock(gate->m);
    ++gate->waiters;
    ++pause_waiters_;
    // The state is tested under the gate's lock and every waker takes that
    // lock after storing the new state, so no wake is missed. Waking ends the
    // wait when the pause is over or the connection is gone.
    // Interrupted, the wait ends; the ready guard then refuses the operation.
    wait_interruptible(gate->cv, lock, std::chrono::steady_clock::time_point::max(),
                       [&] { return !paused() || !connected(); });
    --pause_waiters_;
    --gate->waiters;
}

void Base::wait_until_cmdnum_lt_max() {
    if (!options_.check_cmdnum_limit) return;
    std::uint64_t epoch = session_epoch();
    while (connected() && cmd_num() >= options_.max_cmdnum && !interrupt_requested()) {
        if (monotonic_seconds() - last_report_time_ > 0.4) get_cmdnum();
        if (!sleep_in_session(0.05, epoch)) epoch = session_epoch();
    }
}

}  // namespace vekta
