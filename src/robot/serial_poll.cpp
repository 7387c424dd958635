// The polling thread of a serial session: the serial line carries no report
// stream, so the session asks for the same core values itself.

#include "report_handler.hpp"

#include "vekta/utils/log.hpp"

namespace vekta {

namespace {
bool stopped(int state) { return state == 4 || state == 5; }
}  // namespace

void ReportHandler::poll_loop(const std::shared_ptr<Port>& main, std::uint64_t epoch) {
    VLOG_DEBUG("get report thread start");
    while (main->connected() && b_.session_epoch() == epoch) {
        try {
            poll_pass(epoch);
        } catch (const std::exception& e) {
            VLOG_DEBUG("poll: {}", e.what());  // the next pass starts after the usual pauses
        }
        int max_cmdnum = b_.options_.max_cmdnum;
        if (b_.read_state([](const RobotState& s) { return s.cmd_num; }) >= max_cmdnum) b_.sleep_in_session(1.0, epoch);
        b_.sleep_in_session(0.1, epoch);
    }
    // Ended by the line itself (not by disconnect or a new connect).
    if (b_.session_epoch() == epoch) {
        b_.wake_pause_waiters();
        if (b_.main_stream() == main) b_.disconnect_from_report_thread();
    }
    VLOG_DEBUG("get report thread stopped");
}

void ReportHandler::poll_pass(std::uint64_t epoch) {
    struct Snapshot {
        int cmdnum, state, error, warn;
    };
    auto snapshot = [&] {
        return b_.read_state([](const RobotState& s) {
            return Snapshot{s.cmd_num, s.state, s.error_code, s.warn_code};
        });
    };
    const Snapshot before = snapshot();
    const auto pause = [&] { return b_.sleep_in_session(0.01, epoch); };
    b_.get_cmdnum();
    if (!pause()) return;
    b_.get_state();
    if (!pause()) return;
    b_.get_err_warn_code();
    if (!pause()) return;
    b_.get_servo_angle();
    if (!pause()) return;
    b_.get_position();
    const Snapshot now = snapshot();

    // The pause wake, judged against the state before the pass.
    if (now.state != 3) {
        auto gate = b_.pause_gate();
        std::lock_guard lock(gate->m);
        if (before.state == 3 || gate->waiters > 0) gate->cv.notify_all();
    }
    // get_cmdnum fires its own change notification when the count moves.
    if (now.state != before.state) b_.fire_state_changed(now.state);
    if (stopped(now.state)) {
        b_.sleep_finish_time_ = 0;
        b_.is_ready_ = false;
    } else {
        b_.is_ready_ = true;
    }
    if (now.error != before.error || now.warn != before.warn) b_.fire_error_warn_changed(now.error, now.warn);
    fire_location_and_report();
}

}  // namespace vekta
