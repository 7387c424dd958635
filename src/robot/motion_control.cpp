// Pauses queued in the controller, reset and emergency stop.

#include "api_line.hpp"
#include "motion_args.hpp"

#include "vekta/robot/motion.hpp"
#include "vekta/utils/log.hpp"

namespace vekta {

namespace {
constexpr double kStopInsist = 3.0;  // seconds emergency_stop keeps asking for state 4
constexpr double kStopRetry = 0.1;
constexpr int kStateStop = 4;
constexpr int kAllJoints = 8;
}  // namespace

int Motion::set_pause_time(double sltime, bool wait) {
    motion_args::require_finite("set_pause_time", "sltime", sltime);
    return guarded_motion(false, [&] {
        const int code = arm_cmd()->sleep_instruction(sltime);
        if (wait) {
            sleep_in_session(sltime, session_epoch());
        } else {
            // wait_move treats the arm as busy until the queued pauses are over.
            const double now = monotonic_seconds();
            double expected = sleep_finish_time_.load();
            while (!sleep_finish_time_.compare_exchange_weak(expected,
                                                             expected <= now ? now + sltime : expected + sltime)) {
            }
        }
        VEKTA_API_LINE(code, "API -> set_pause_time -> code={}, sltime={}", code, sltime);
        return code;
    });
}

void Motion::reset(const ResetOptions& o) {
    motion_args::require_finite_params("reset", o.speed, o.mvacc, o.mvtime, std::nullopt);
    motion_args::require_timeout("reset", o.timeout);
    VLOG_INFO("reset--begin");
    const bool rad = o.is_radian.value_or(default_is_radian_);
    bool tcp;
    {
        std::lock_guard lock(conn_m_);
        tcp = stream_type_ == "socket";
    }
    // Without reports the codes and the state are not kept current.
    if (!options_.enable_report || !tcp) {
        get_err_warn_code();
        get_state();
    }
    const auto [error, warn] = read_state([](const RobotState& s) { return std::pair{s.error_code, s.warn_code}; });
    if (warn != 0) clean_warn();
    if (error != 0) {
        clean_error();
        motion_enable(true, kAllJoints);
        set_state(0);
    }
    if (!is_ready_) {
        motion_enable(true, kAllJoints);
        set_state(0);
    }
    // The stored codes would otherwise say "error" until the next report, and
    // the wait below would end at once.
    if (error != 0 || warn != 0) get_err_warn_code();
    move_gohome({.speed = o.speed,
                 .mvacc = o.mvacc,
                 .mvtime = o.mvtime,
                 .is_radian = rad,
                 .wait = o.wait,
                 .timeout = o.timeout});
    VLOG_INFO("reset--end");
}

void Motion::emergency_stop() {
    VLOG_INFO("emergency_stop--begin");
    set_state(kStateStop);
    const double until = monotonic_seconds() + kStopInsist;
    std::uint64_t epoch = session_epoch();
    while (monotonic_seconds() < until && connected() &&
           read_state([](const RobotState& s) { return s.state; }) != kStateStop) {
        set_state(kStateStop);
        if (!sleep_in_session(kStopRetry, epoch)) break;
    }
    sleep_finish_time_ = 0;
    sync();
    VLOG_INFO("emergency_stop--end");
}

}  // namespace vekta
