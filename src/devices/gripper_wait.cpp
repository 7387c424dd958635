// Waiting for the standard gripper to finish a move: by its status word
// (firmware that has one) or by watching its position arrive or stop.

#include "vekta/devices/gripper.hpp"

#include "gripper_args.hpp"
#include "utils/console.hpp"
#include "vekta/utils/interrupt.hpp"
#include "vekta/utils/log.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vekta {

using namespace gripper_detail;

namespace {
constexpr int kTool = VCONF::TGPIO_HOST_ID;
constexpr double kStatusPoll = 0.1;
constexpr double kPositionPoll = 0.2;
constexpr int kMaxFailedReads = 10;       // more than this many in a row give CHECK_FAILED
constexpr int kStoppedBeforeMotion = 20;  // more than this many "stopped" without motion: done
constexpr int kOvershootReadings = 10;
constexpr int kNoProgressReadings = 8;
constexpr int kNoProgressReadingsRegister = 7;
constexpr int kArrivedWithin = 1;

bool status_moving(int status) { return (status & 0x3) == 1 || (status & 0x3) == 3; }

/// One step of the position rules: which way the reading went.
struct Progress {
    bool increasing;
    int last;
    int no_progress = 0;
    int overshoot = 0;

    void take(int reading, int target) {
        const bool behind = increasing ? reading <= last : reading >= last;
        const bool within = increasing ? reading <= target : reading >= target;
        if (behind) {
            ++no_progress;
        } else if (within) {
            last = reading;
            no_progress = overshoot = 0;
        } else {
            ++overshoot;
        }
    }
};

}  // namespace

int Gripper::wait_by_status(std::optional<double> timeout) {
    const auto deadline = deadline_after(wait_seconds(timeout));
    auto epoch = session_epoch();
    bool moved = false;
    int stopped = 0;
    int failed = 0;
    while (connected() && Clock::now() < deadline && !interrupt_requested()) {
        std::pair<int, int> r;
        {
            auto held = bus_lock(kTool);
            r = modbus_read_status();
        }
        if (r.first == 0) {
            failed = 0;
            if (status_moving(r.second)) {
                if (!moved) stopped = 0;
                moved = true;
            } else if (moved || ++stopped > kStoppedBeforeMotion) {
                // A gripper that stops on a fault reports "stopped" too: ask it.
                {
                    auto held = bus_lock(kTool);
                    modbus_read_errcode();
                }
                if (gripper_error_code_ != 0) {
                    console::printf("Vekta Gripper ErrorCode: {}", gripper_error_code_.load());
                    return APIState::END_EFFECTOR_HAS_FAULT;
                }
                return 0;
            }
        } else if (++failed > kMaxFailedReads) {
            return APIState::CHECK_FAILED;
        }
        if (!sleep_in_session(kStatusPoll, epoch)) epoch = session_epoch();
    }
    return APIState::WAIT_FINISH_TIMEOUT;
}

int Gripper::wait_by_position(int target, std::optional<double> timeout) {
    const auto read = [this] {
        auto held = bus_lock(kTool);
        return modbus_read_position();
    };
    const auto first = read();
    if (first.first == 0 && first.second == target) return 0;
    const int start = first.first == 0 && first.second ? *first.second : 0;
    Progress p{target > start, start};
    const auto deadline = deadline_after(wait_seconds(timeout));
    auto epoch = session_epoch();
    int failed = 0;
    while (connected() && Clock::now() < deadline && !interrupt_requested()) {
        const auto [code, pos] = read();
        if (gripper_error_code_ != 0) {
            console::printf("Vekta Gripper ErrorCode: {}", gripper_error_code_.load());
            return APIState::END_EFFECTOR_HAS_FAULT;
        }
        if (code != 0 || !pos) {
            if (++failed > kMaxFailedReads) return APIState::CHECK_FAILED;
        } else {
            failed = 0;
            if (std::abs(*pos - target) <= kArrivedWithin) return 0;
            p.take(*pos, target);
            if (p.overshoot >= kOvershootReadings || p.no_progress >= kNoProgressReadings) return 0;
        }
        if (!sleep_in_session(kPositionPoll, epoch)) epoch = session_epoch();
    }
    return APIState::WAIT_FINISH_TIMEOUT;
}

int Gripper::register_set_position(int target, bool wait, std::optional<double> speed, bool auto_enable,
                                   std::optional<double> timeout) {
    int code = 0;
    {
        auto held = bus_lock(kTool);
        if (int c = gripper_baud_check()) return c;
        auto cmd = arm_cmd();
        if (!cmd) return APIState::NOT_CONNECTED;
        // The results of the enable and speed commands are not used: the move tells.
        if (auto_enable) cmd->gripper_set_en(1);
        if (speed) cmd->gripper_set_posspd(u16(*speed, "speed"));
        code = cmd->gripper_set_pos(target).code;
        if (code == 0)
            VLOG_INFO("API -> set_gripper_position(pos={}) -> code={}", target, code);
        else
            VLOG_ERROR("API -> set_gripper_position(pos={}) -> code={}", target, code);
    }
    // A move that was not accepted has nothing to wait for.
    if (!wait || code != 0) return code;
    // A read on a lost session fails with the session's own code, so a wait
    // that a disconnect wakes ends as a failed read, never as a success.
    const auto read = [this]() -> std::pair<int, std::optional<int>> {
        if (auto refused = vekta_is_connected()) return {*refused, std::nullopt};
        auto held = bus_lock(kTool);
        return register_read_position();
    };
    const auto first = read();
    if (first.first != 0 || !first.second) return first.first != 0 ? first.first : code;
    if (*first.second == target) return 0;
    // A negative limit ends at once; 0, absent or not a number mean 10 s.
    double limit = timeout.value_or(0);
    if (!std::isfinite(limit) || limit == 0) limit = 10;
    Progress p{target > *first.second, *first.second};
    const auto deadline = deadline_after(std::max(limit, 0.0));
    auto epoch = session_epoch();
    while (Clock::now() < deadline && !interrupt_requested()) {
        // Cut short by a disconnect, the read below fails and ends the wait.
        if (!sleep_in_session(kPositionPoll, epoch)) epoch = session_epoch();
        const auto [c, pos] = read();
        if (c != 0 || !pos) return c != 0 ? c : APIState::RES_LENGTH_ERROR;
        if (std::abs(*pos - target) <= kArrivedWithin) break;
        p.take(*pos, target);
        if (p.overshoot >= kOvershootReadings || p.no_progress >= kNoProgressReadingsRegister) break;
    }
    return code;
}

std::pair<int, std::optional<int>> Gripper::register_read_position() {
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, std::nullopt};
    const auto r = cmd->gripper_get_pos();
    int code = r.code;
    if (check_code(code) != 0) return {code, std::nullopt};
    if (code == APIState::HAS_ERROR || code == APIState::HAS_WARN) {
        get_err_warn_code();
        const int ec = read_state([](const RobotState& s) { return s.error_code; });
        if (ec == 19 || ec == 28) return {code, std::nullopt};
        code = 0;
    }
    if (code != 0) return {code, std::nullopt};
    return {0, static_cast<int>(r.values.at(0))};
}

std::pair<int, int> Gripper::register_read_errcode() {
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, 0};
    const auto r = cmd->gripper_get_errcode();
    if (check_code(r.code) != 0) return {r.code, 0};
    const int err = r.values.empty() ? 0 : r.values[0];
    gripper_error_code_ = err;
    if (r.code == APIState::HAS_ERROR) {
        get_err_warn_code();
        const int ec = read_state([](const RobotState& s) { return s.error_code; });
        if (ec == 19 || ec == 28) {
            console::printf("gripper/tgpio error, code=C{}, G{}", ec, err);
            return {APIState::HAS_ERROR, err};
        }
    }
    return {0, err};
}

}  // namespace vekta
