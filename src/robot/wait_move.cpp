// Waiting for the end of a motion. The arm may take a moment to start after
// a motion command, so "not moving" must be seen on several passes in a row
// (and confirmed by a fresh query) before the motion counts as finished.

#include "vekta/robot/base.hpp"
#include "vekta/utils/interrupt.hpp"
#include "vekta/utils/log.hpp"

namespace vekta {

namespace {
constexpr double kReportStale = 0.4;  // seconds without a report before querying
constexpr double kShortPause = 0.02;
constexpr double kPassPause = 0.05;
}  // namespace

int Base::wait_move(std::optional<double> timeout) {
    std::optional<double> deadline;
    if (timeout) {
        const double now = monotonic_seconds();
        deadline = now + *timeout + std::max(0.0, sleep_finish_time_.load() - now);
    }
    const auto [first_code, first_state] = get_state();
    const int confirm = (first_code == 0 && first_state == 1) ? 4 : 10;
    int still = 0;
    std::uint64_t epoch = session_epoch();
    auto pause = [&](double s) {
        if (!sleep_in_session(s, epoch)) epoch = session_epoch();
    };
    auto stored = [&] {
        return read_state([](const RobotState& s) { return std::array{s.state, s.mode, s.error_code}; });
    };

    while (!deadline || monotonic_seconds() < *deadline) {
        if (interrupt_requested()) return APIState::WAIT_FINISH_TIMEOUT;  // as if the time were up
        if (!connected()) {
            VLOG_ERROR("wait_move, vekta is disconnect");
            return APIState::NOT_CONNECTED;
        }
        if (!options_.enable_report || monotonic_seconds() - last_report_time_ > kReportStale) {
            get_state();
            get_err_warn_code();
        }
        auto [state, mode, error] = stored();
        if (error != 0) {
            VLOG_ERROR("wait_move, vekta has error, error={}", error);
            return APIState::HAS_ERROR;
        }
        if (mode != 0) return 0;
        if (state >= 4) {
            const auto [code, now_state] = get_state();
            if (code != 0 || (now_state != 4 && now_state != 5)) {
                pause(kShortPause);
                continue;
            }
            sleep_finish_time_ = 0;
            VLOG_ERROR("wait_move, vekta is stop, state={}", now_state);
            return APIState::EMERGENCY_STOP;
        }
        if (sleep_finish_time_ > monotonic_seconds() || state == 3) {
            still = 0;
            pause(kShortPause);
            continue;
        }
        if (state != 1) {
            if (++still >= confirm) {
                const auto [code, now_state] = get_state();
                get_err_warn_code();
                if (code == 0 && now_state != 1) return 0;
                still = 0;
            }
        } else {
            still = 0;
        }
        pause(kPassPause);
    }
    return APIState::WAIT_FINISH_TIMEOUT;
}

bool Base::get_is_moving() {
    const auto [code, state] = get_state();
    return code == 0 && state == 1;
}

}  // namespace vekta
