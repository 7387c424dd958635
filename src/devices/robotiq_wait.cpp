// Robotiq gripper waits (activation, motion, object) and the millimetre
// calibration.

#include "vekta/devices/robotiq.hpp"

#include "devices/robotiq_frames.hpp"
#include "utils/console.hpp"
#include "vekta/utils/interrupt.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace vekta {

namespace {

constexpr double kPollSeconds = 0.05;
// Counts failures in a row, since a good read resets the counter; the eleventh ends the wait with
// CHECK_FAILED.
constexpr int kMaxFailedReads = 10;
constexpr int kActivationComplete = 3;
constexpr int kFaultActionDelayed = 5;
constexpr int kActivating = 1;

// gFLT 5 (action delayed) while the activation is still running is expected.
bool has_fault(const RobotiqStatus& s) {
    // Fault 5 is tolerated only in state 1. Any other non-zero code ends the wait, including 9,
    // with which robotiq_get_status still marks the gripper activated.
    return s.gFLT != 0 && !(s.gFLT == kFaultActionDelayed && s.gSTA == kActivating);
}

}  // namespace

// Polls the status until the goal, a fault, a lost connection, too many failed reads, an interrupt
// or the deadline ends it. The last two both give WAIT_FINISH_TIMEOUT.
int Robotiq::robotiq_wait(WaitFor what, double timeout) {
    using Clock = std::chrono::steady_clock;
    // Stays empty for a timeout of zero or less, and the loop then has no time limit. The steady
    // clock keeps changes of the system time from moving the deadline.
    std::optional<Clock::time_point> deadline;
    if (timeout > 0)
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    int failed = 0;
    auto epoch = session_epoch();
    while (!deadline || Clock::now() < *deadline) {
        const int code = robotiq_get_status(3).first;
        if (code == 0) {
            failed = 0;
            const RobotiqStatus s = robotiq_status();
            // Tested before the goal, so a gripper that has reached it but reports a fault still
            // returns the fault code.
            if (has_fault(s)) return APIState::END_EFFECTOR_HAS_FAULT;
            switch (what) {
                case WaitFor::Activation:
                    if (s.gSTA == kActivationComplete) return 0;
                    break;
                case WaitFor::Motion:
                    // A gOBJ of 0 keeps the wait going. The value 3 ends a Motion wait but not a
                    // Detection wait, which accepts 1 and 2 only.
                    if (s.gOBJ >= 1 && s.gOBJ <= 3) return 0;
                    break;
                case WaitFor::Detection:
                    if (s.gOBJ == 1 || s.gOBJ == 2) return 0;
                    break;
            }
        } else if (code == APIState::NOT_CONNECTED) {
            return code;
        } else if (++failed > kMaxFailedReads) {
            return APIState::CHECK_FAILED;
        }
        if (!sleep_in_session(kPollSeconds, epoch)) {
            // An interrupt ends the wait as its deadline would; a disconnect
            // is seen by the next status read.
            if (interrupt_requested()) break;
            // Without a fresh epoch, the pauses after a reconnect would still be tied to the ended
            // session and fail, leaving the loop polling without a delay.
            epoch = session_epoch();
        }
    }
    return APIState::WAIT_FINISH_TIMEOUT;
}

int Robotiq::robotiq_wait_activation_completed(double timeout) { return robotiq_wait(WaitFor::Activation, timeout); }

// The fault code is printed whatever the wait returned. Activation is checked only after a
// successful wait, so it never replaces a more specific failure code.
int Robotiq::robotiq_wait_motion_completed(double timeout, bool check_detected) {
    int code = robotiq_wait(check_detected ? WaitFor::Detection : WaitFor::Motion, timeout);
    if (const int fault = robotiq_error_code(); fault != 0)
        console::print(fmt::format("ROBOTIQ Gripper ErrorCode: {}", fault));
    if (code == 0 && !robotiq_is_activated()) code = APIState::END_EFFECTOR_NOT_ENABLED;
    return code;
}

bool Robotiq::check_robotiq_is_catch(double timeout) {
    // A value here is a refusal code, so it means not connected. Every failure of the wait, a
    // timeout included, also comes back as false.
    if (vekta_is_connected()) return false;
    if (check_is_simulation_robot()) return false;
    return robotiq_wait_motion_completed(timeout, true) == 0;
}

// --- millimetres ---------------------------------------------------------------------------------

int Robotiq::robotiq_calibrate_mm(double closemm, double openmm) {
    if (!std::isfinite(closemm) || !std::isfinite(openmm))
        throw std::invalid_argument("The values of parameters closemm and openmm must be numbers.");
    const int open_code = robotiq_open().first;
    if (open_code != 0) return open_code;
    // Comes from the cached status, so it must be copied before closing, whose status reads
    // overwrite gPO.
    const int open_reading = robotiq_status().gPO;
    const int close_code = robotiq_close().first;
    if (close_code != 0) return close_code;
    const int close_reading = robotiq_status().gPO;
    // Equal readings would make the span zero, and the divisions below need it non-zero.
    if (open_reading == close_reading)
        throw std::invalid_argument(fmt::format(
            "The gripper read position {} both open and closed, so it cannot be calibrated.", open_reading));
    const double span = close_reading - open_reading;
    RobotiqCalibration c;
    c.open_mm = openmm;
    c.close_mm = closemm;
    // Fits mm = a * bit + b through the two readings. With 80 mm at reading 10 and 0 mm at reading
    // 210, the span is 200, a is -0.4 and b is 84; reading 10 then gives 80 mm again.
    c.a = (closemm - openmm) / span;
    c.b = (openmm * close_reading - closemm * open_reading) / span;
    // Locked only for the store, since the moves above take robotiq_m_ themselves when they read
    // the status. A calibration that fails earlier leaves the previous one in place.
    std::lock_guard lk(robotiq_m_);
    robotiq_calibration_ = c;
    return 0;
}

std::optional<RobotiqCalibration> Robotiq::robotiq_calibration() const {
    std::lock_guard lk(robotiq_m_);
    return robotiq_calibration_;
}

std::optional<double> Robotiq::robotiq_mm_to_bit(double mm) const {
    const auto c = robotiq_calibration();
    if (!c) {
        console::print("You have to calibrate the gripper before using the function robotiq_mm_to_bit()");
        return std::nullopt;
    }
    // Inverts the fitted line and neither rounds nor limits the result, so it can be fractional or
    // outside 0-255.
    return (mm - c->b) / c->a;
}

std::optional<double> Robotiq::robotiq_bit_to_mm(double bit) const {
    const auto c = robotiq_calibration();
    if (!c) {
        console::print("You have to calibrate the gripper before using the function robotiq_bit_to_mm()");
        return std::nullopt;
    }
    return c->a * bit + c->b;
}

// An empty optional means that nothing was sent, because there is no calibration or the width is
// above the open one. Bus and gripper failures come back as a code inside the result.
std::optional<RobotiqResult> Robotiq::robotiq_set_position_mm(double pos_mm, int speed, int force, bool wait,
                                                              double timeout, bool check_detected) {
    if (!std::isfinite(pos_mm)) throw std::invalid_argument("The value of parameter pos_mm must be a number.");
    const auto c = robotiq_calibration();
    if (!c) {
        console::print("You have to calibrate the gripper before using the function robotiq_set_position_mm()");
        return std::nullopt;
    }
    if (pos_mm > c->open_mm) {
        console::print(fmt::format("The maximum opening is {}", c->open_mm));
        return std::nullopt;
    }
    // Equal widths put every position at the same width: no width tells one from another.
    if (c->a == 0)
        throw std::invalid_argument(fmt::format(
            "The gripper was calibrated with closemm equal to openmm ({}), so no width converts to a position.",
            c->open_mm));
    // Drops the fraction: with a = -0.4 and b = 84, a width of 39.9 mm gives 110.25 and so
    // position 110.
    const double bits = std::trunc((pos_mm - c->b) / c->a);
    // A width below the closed one lands beyond 255 and is refused as such.
    const int pos = bits > 1e6 ? 1000000 : bits < -1e6 ? -1000000 : int(bits);
    return robotiq_set_position(pos, speed, force, wait, timeout, {.check_detected = check_detected});
}

}  // namespace vekta
