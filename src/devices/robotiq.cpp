// Robotiq gripper commands: the request registers, the status registers and
// what the status read keeps.

#include "vekta/devices/robotiq.hpp"

#include "devices/robotiq_frames.hpp"
#include "vekta/utils/log.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <stdexcept>

namespace vekta {

namespace {

constexpr int kMinWriteReply = 6;  // slave, function, address, count

// Must run before the values are narrowed to bytes, where 256 would wrap to 0 and turn a close
// request into an open one.
void check_byte(int v, const char* name) {
    if (v < 0 || v > 255) throw std::invalid_argument(fmt::format("The value of parameter {} must be in 0-255.", name));
}

std::vector<int> as_ints(const Bytes& b) { return {b.begin(), b.end()}; }

void log_result(const char* what, const RobotiqResult& r) {
    const auto line = fmt::format("API -> {}code={}, response={}", what, r.first, as_ints(r.second));
    if (r.first == 0)
        VLOG_INFO("{}", line);
    else
        VLOG_ERROR("{}", line);
}

}  // namespace

// All gripper traffic in this class's shown commands passes here, at the gripper's default baud
// rate. min_len is the shortest reply to accept, counted from the slave byte.
RobotiqResult Robotiq::robotiq_send(ByteView frame, int min_len) {
    return modbus_exchange(VCONF::TGPIO_HOST_ID, default_baud(BaudDevice::ROBOTIQ), frame,
                           {.min_res_len = min_len, .ignore_log = true});
}

// The casts wrap silently, so pos, speed and force must already be within 0-255;
// robotiq_set_position checks them for its callers.
RobotiqResult Robotiq::robotiq_write(std::uint8_t action, int pos, int speed, int force) {
    const Bytes frame = robotiq::write_request(action, std::uint8_t(pos), std::uint8_t(speed), std::uint8_t(force));
    return robotiq_send(frame, kMinWriteReply);
}

RobotiqResult Robotiq::robotiq_reset() {
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    if (auto skipped = vekta_is_not_simulation_mode(0)) return {*skipped, {}};
    auto r = robotiq_write(robotiq::ACTION_RESET, 0, 0, 0);
    log_result("robotiq_reset -> ", r);
    return r;
}

// Without wait, a success means only that the request was answered; the activated flag then
// changes when a later status read decodes it. With wait, the code becomes that of the wait while
// the bytes remain the write reply.
RobotiqResult Robotiq::robotiq_set_activate(bool wait, double timeout) {
    // NaN would fail the timeout > 0 test in robotiq_wait and so mean no deadline at all.
    if (std::isnan(timeout)) throw std::invalid_argument("The value of parameter timeout must be a number.");
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    if (auto skipped = vekta_is_not_simulation_mode(0)) return {*skipped, {}};
    auto r = robotiq_write(robotiq::ACTION_ACTIVATE, 0, 0, 0);
    if (wait && r.first == 0) {
        r.first = robotiq_wait_activation_completed(timeout);
        if (r.first == 0) set_robotiq_activated(true);
    }
    log_result("robotiq_set_activate ->", r);
    return r;
}

// Arguments are checked first, so a bad value throws even when disconnected or simulated. The arm
// wait comes before the simulation check and therefore also runs for a simulated robot.
RobotiqResult Robotiq::robotiq_set_position(int pos, int speed, int force, bool wait, double timeout,
                                            const RobotiqMoveOptions& options) {
    check_byte(pos, "pos");
    check_byte(speed, "speed");
    check_byte(force, "force");
    if (std::isnan(timeout)) throw std::invalid_argument("The value of parameter timeout must be a number.");
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    if (options.wait_motion) {
        // Queued arm motion ends first; an arm that was already stopped or
        // already in error does not hold the gripper back.
        const bool had_error = has_error();
        // Both flags must be sampled before wait_move, because afterwards an old stop or error
        // could not be told from one that arose during the wait.
        const bool was_stopped = is_stop();
        const int code = wait_move();
        // An EMERGENCY_STOP result lets the gripper move only if the arm was stopped beforehand;
        // if the stop came during the wait, the call returns that code and sends nothing.
        const bool go_on = code == 0 || (was_stopped && code == APIState::EMERGENCY_STOP) ||
                           (had_error && code == APIState::HAS_ERROR);
        if (!go_on) return {code, {}};
    }
    if (check_is_simulation_robot()) return {0, {}};
    // The reset writes action 0 before activation is requested, and the activation is waited for
    // so that the go-to request does not overtake it.
    if (options.auto_enable && !robotiq_is_activated()) {
        robotiq_reset();
        robotiq_set_activate(true);
    }
    auto r = robotiq_write(robotiq::ACTION_GO_TO, pos, speed, force);
    if (wait && r.first == 0) r.first = robotiq_wait_motion_completed(timeout, options.check_detected);
    log_result("robotiq_set_position ->", r);
    return r;
}

RobotiqResult Robotiq::robotiq_open(int speed, int force, bool wait, double timeout,
                                    const RobotiqMoveOptions& options) {
    return robotiq_set_position(robotiq::POSITION_OPEN, speed, force, wait, timeout, options);
}

RobotiqResult Robotiq::robotiq_close(int speed, int force, bool wait, double timeout,
                                     const RobotiqMoveOptions& options) {
    return robotiq_set_position(robotiq::POSITION_CLOSED, speed, force, wait, timeout, options);
}

// A count outside 1-3 reads all three registers. The minimum reply grows with it: 5 bytes for one
// register, 9 for three.
RobotiqResult Robotiq::robotiq_get_status(int number_of_registers) {
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    if (auto skipped = vekta_is_not_simulation_mode(0)) return {*skipped, {}};
    const int n = (number_of_registers >= 1 && number_of_registers <= 3) ? number_of_registers : 3;
    auto r = robotiq_send(robotiq::status_request(n), 3 + 2 * n);
    if (r.first == 0) {
        // The lock covers both the decoding and the flag update, so the activated flag is derived
        // from the status just stored, not from another thread's read.
        std::lock_guard lk(robotiq_m_);
        if (robotiq::decode_status(r.second, robotiq_status_)) {
            const auto& s = robotiq_status_;
            // State 3 with fault 0 or 9 counts as activated; state 3 with fault 5 does not. A
            // one-register read brings no fault byte, so gFLT is then the value kept from earlier.
            set_robotiq_activated(s.gSTA == 3 && (s.gFLT == 0 || s.gFLT == 9));
        }
    }
    return r;
}

// Returns a copy, so a caller can test several fields against the same reading while other threads
// poll.
RobotiqStatus Robotiq::robotiq_status() const {
    std::lock_guard lk(robotiq_m_);
    return robotiq_status_;
}

bool Robotiq::robotiq_is_activated() const {
    return read_state([this](const RobotState&) { return caches_.robotiq_is_activated; });
}

void Robotiq::set_robotiq_activated(bool on) {
    update_state([&](RobotState&) { caches_.robotiq_is_activated = on; });
}

}  // namespace vekta
