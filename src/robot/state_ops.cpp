// Changing the controller state and mode and enabling the motors. Each
// re-reads the state afterwards so the ready flag follows the controller.

#include "vekta/robot/base.hpp"
#include "vekta/utils/log.hpp"

#include <stdexcept>

namespace vekta {

// The refreshed record, not the requested value, decides what happens next: the callback, the gate
// and the logged state all use `after`, so a command that failed or took no effect reports no
// false change.
int Base::set_state(int state) {
    if (auto refused = vekta_is_connected()) return *refused;
    const int before = read_state([](const RobotState& s) { return s.state; });
    const int code = check_code(arm_cmd()->set_state(state));
    // Once state 4 is accepted, the remaining sleep time is void; left in place, it would keep
    // lengthening the deadline in wait_move and hold its loop back.
    if (state == 4 && code == 0) sleep_finish_time_ = 0;
    get_state();
    const int after = read_state([](const RobotState& s) { return s.state; });
    if (after != before) fire_state_changed(after);
    // Threads parked on the gate may go on once the state is no longer 3. The waiter count covers
    // the case where the record had already left 3 before this call, and it is read under the
    // gate's mutex.
    if (after != 3) {
        auto gate = pause_gate();
        std::lock_guard lock(gate->m);
        if (before == 3 || gate->waiters > 0) gate->cv.notify_all();
    }
    reevaluate_ready("[set_state]");
    if (code == 0)
        VLOG_INFO("API -> set_state({}) -> code={}, state={}", state, code, after);
    else
        VLOG_ERROR("API -> set_state({}) -> code={}, state={}", state, code, after);
    return code;
}

int Base::set_mode(int mode, int detection_param) {
    if (auto refused = vekta_is_connected()) return *refused;
    // Only firmware from 1.10.0 is sent the detection parameter, with negative values raised to 0;
    // older firmware gets the mode alone and the argument is dropped.
    const int ret =
        version_is_ge(1, 10, 0) ? arm_cmd()->set_mode(mode, std::max(detection_param, 0)) : arm_cmd()->set_mode(mode);
    const int code = check_code(ret);
    if (code == 0)
        VLOG_INFO("API -> set_mode({}) -> code={}", mode, code);
    else
        VLOG_ERROR("API -> set_mode({}) -> code={}", mode, code);
    return code;
}

int Base::motion_enable(bool enable, std::optional<int> servo_id) {
    // A bad id throws before the connection is checked, so it is reported even when disconnected.
    // An absent id is sent as 8.
    if (servo_id && (*servo_id < 1 || *servo_id > 8))
        throw std::invalid_argument("servo_id must be absent or 1-8, got " + std::to_string(*servo_id));
    if (auto refused = vekta_is_connected()) return *refused;
    if (auto skipped = vekta_is_not_simulation_mode(0)) return *skipped;
    const int code = check_code(arm_cmd()->motion_en(servo_id.value_or(8), enable));
    if (code == 0) is_ready_ = enable;
    get_state();
    reevaluate_ready("[motion_enable]");
    api_log("motion_enable", code);
    return code;
}

}  // namespace vekta
