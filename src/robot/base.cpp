/*
 * Builds, resets and tears down the session state that the robot operations share, and answers
 * questions about it. Construction goes through init, which corrects the options, clears the
 * cached state and then connects unless told not to. Streams and the command object are handed out
 * as shared_ptr copies taken under conn_m_, so a caller's object stays alive even if the member is
 * replaced meanwhile. Robot state, identity, connection and pause data each have their own mutex,
 * and the methods here release one before they take the next. Operations pass their result codes
 * through check_code, which decides what counts as a failure.
 */
#include "vekta/robot/base.hpp"

#include "utils/console.hpp"
#include "vekta/utils/log.hpp"

#include <algorithm>

namespace vekta {

namespace {
// Printed once when the session code is loaded.
const bool g_sdk_banner = (console::print(fmt::format("SDK_VERSION: {}", SDK_VERSION)), true);

bool one_of(int v, std::initializer_list<int> allowed) {
    return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}
}  // namespace

Base::Base(std::optional<std::string> port, bool is_radian, bool do_not_open, BaseOptions options) {
    init(std::move(port), is_radian, do_not_open, std::move(options));
}

Base::~Base() {
    // Comes before the joins because it closes the port and wakes pause waiters, so threads
    // blocked there can finish.
    disconnect();
    stop_timed_comm();
    std::shared_ptr<ManagedThread> report;
    {
        // The handle is moved out under the lock but joined after its release; joining while
        // holding it would deadlock if the thread needed report_thread_m_ to finish.
        std::lock_guard lock(report_thread_m_);
        report = std::exchange(report_thread_, nullptr);
    }
    if (report) report->join();
    thread_manage_.join_all();
    close_callback_executor();
}

void Base::init(std::optional<std::string> port, bool is_radian, bool do_not_open, BaseOptions options) {
    (void)g_sdk_banner;
    bind_suppression_flags(&ignore_state_, &ignore_error_);
    options_ = std::move(options);
    options_.max_cmdnum = std::min(options_.max_cmdnum, VCONF::MAX_CMD_NUM);
    // Unsupported values fall back to 7 without an error: axis 4 becomes 7, and so does type 9.
    if (!one_of(options_.axis, {5, 6, 7})) options_.axis = 7;
    if (!one_of(options_.type, {3, 5, 6, 7, 8, 11})) options_.type = 7;
    port_ = std::move(port);
    baudrate_ = options_.baudrate;
    timeout_ = options_.timeout;
    default_is_radian_ = is_radian;
    axis_ = options_.axis;
    device_type_ = options_.type;
    only_check_type_ = options_.only_check_type;
    // Must precede connect: a later reset would wipe whatever connecting had stored.
    reset_state();
    if (!do_not_open) connect();
}

void Base::reset_state() {
    {
        std::lock_guard lock(state_m_);
        state_ = RobotState{};
        last_used_ = LastUsedMotion{};
        caches_ = PeripheralCaches{};
    }
    {
        std::lock_guard lock(id_m_);
        version_text_.reset();
        sn_.reset();
        control_box_sn_.reset();
        // Needs id_m_ held, as it is here; 0.0.0 stands for a version not yet read.
        store_version_numbers({0, 0, 0});
    }
    is_old_protocol_ = false;
    control_box_1300_ = false;
    master_id_ = slave_id_ = motor_tid_ = motor_fid_ = 0;
    is_ready_ = false;
    is_sync_ = false;
    first_report_ = true;
    const double now = monotonic_seconds();
    sleep_finish_time_ = now;
    last_report_time_ = now;
    ignore_error_ = false;
    ignore_state_ = false;
    keep_heart_ = true;
    has_motion_cmd_ = false;
    need_sync_ = false;
    only_check_result_ = 0;
    {
        std::lock_guard conn_lock(conn_m_);
        cmd_timeout_ = ChannelTimeouts{};
    }
    // Fresh pause condition; waiters on the old one were woken by disconnect.
    std::lock_guard lock(pause_m_);
    // Swapping the pointer leaves the old gate alive for threads that still hold a copy of it.
    pause_ = std::make_shared<PauseGate>();
}

// --- connection objects ------------------------------------------------------------------

std::shared_ptr<Port> Base::main_stream() const {
    std::lock_guard lock(conn_m_);
    return stream_;
}
std::shared_ptr<Port> Base::report_stream() const {
    std::lock_guard lock(conn_m_);
    return stream_report_;
}
std::shared_ptr<VobusCmd> Base::arm_cmd() const {
    std::lock_guard lock(conn_m_);
    return arm_cmd_;
}

bool Base::connected() const {
    auto s = main_stream();
    return s && s->connected();
}
bool Base::connected_503() const {
    std::lock_guard lock(conn_m_);
    return stream_503_ && stream_503_->connected();
}
bool Base::reported() const {
    auto s = report_stream();
    return s && s->connected();
}

// --- identity properties --------------------------------------------------------------------

std::optional<std::string> Base::version() {
    {
        std::lock_guard lock(id_m_);
        if (version_text_) return version_text_;
    }
    // Called with id_m_ released, so a slow query does not block other readers. The second lock
    // then reads what the query left, still nullopt if it stored nothing.
    get_version();
    std::lock_guard lock(id_m_);
    return version_text_;
}
// Arrays compare element by element from the left, so cog_in_metres_ is true up to and including
// 0.2.0 and false from 0.2.1 on. The caller holds id_m_.
void Base::store_version_numbers(const std::array<int, 3>& version) {
    version_numbers_ = version;
    cog_in_metres_ = !(version > std::array<int, 3>{0, 2, 0});
}

std::array<int, 3> Base::version_number() const {
    std::lock_guard lock(id_m_);
    return version_numbers_;
}
std::optional<std::string> Base::sn() const {
    std::lock_guard lock(id_m_);
    return sn_;
}
std::optional<std::string> Base::control_box_sn() const {
    std::lock_guard lock(id_m_);
    return control_box_sn_;
}

RobotState Base::robot_state() const {
    std::lock_guard lock(state_m_);
    return state_;
}

// --- pause condition ---------------------------------------------------------------------

std::shared_ptr<Base::PauseGate> Base::pause_gate() const {
    std::lock_guard lock(pause_m_);
    return pause_;
}

// The empty lock closes a gap: a waiter that has tested its condition but not yet blocked still
// holds the mutex, so the notify cannot slip in between. Change the condition before calling this,
// or the waiter goes back to sleep.
void Base::wake_pause_waiters() {
    auto gate = pause_gate();
    { std::lock_guard lock(gate->m); }
    gate->cv.notify_all();
}

// --- timeouts ------------------------------------------------------------------------------

ChannelTimeouts Base::set_timeout(double timeout) { return set_timeout(std::vector<double>{timeout}); }

// One value serves both timeouts, and an empty list changes nothing. With a command object, the
// pair it returns replaces the requested one. The lock comes last because arm_cmd() takes conn_m_
// itself.
ChannelTimeouts Base::set_timeout(const std::vector<double>& timeouts) {
    ChannelTimeouts stored;
    if (timeouts.size() >= 2)
        stored = {timeouts[0], timeouts[1]};
    else if (timeouts.size() == 1)
        stored = {timeouts[0], timeouts[0]};
    else
        return current_timeouts();
    if (auto cmd = arm_cmd()) stored = cmd->set_timeout(std::span<const double>(timeouts));
    std::lock_guard lock(conn_m_);
    cmd_timeout_ = stored;
    return stored;
}

ChannelTimeouts Base::current_timeouts() const {
    std::lock_guard lock(conn_m_);
    return cmd_timeout_;
}

// --- checks ----------------------------------------------------------------------------------

int Base::check_code(int code, bool is_move, int mode) {
    // For a non-motion call, error, warning and not-ready codes still mean the request was
    // answered, so they become 0. A motion lets only 0 and HAS_WARN through and then also needs a
    // ready state. A differing mode is merely logged, and a negative mode skips that check.
    if (!is_move) {
        return (code == 0 || code == APIState::HAS_ERROR || code == APIState::HAS_WARN ||
                code == APIState::STATE_NOT_READY)
                   ? 0
                   : code;
    }
    if (code != 0 && code != APIState::HAS_WARN) return code;
    auto cmd = arm_cmd();
    if (!cmd || !cmd->state_is_ready()) return APIState::STATE_NOT_READY;
    if (mode >= 0) {
        const int current = read_state([](const RobotState& s) { return s.mode; });
        if (current != mode)
            VLOG_WARNING("The mode may be incorrect, just as a reminder, mode: {} ({})", mode, current);
    }
    return 0;
}

bool Base::version_is_ge(int major, int minor, int revision) {
    bool known;
    {
        std::lock_guard lock(id_m_);
        known = version_text_.has_value();
    }
    if (!known) check_version(false);
    // Compared number by number, so 1.10.0 passes a minimum of 1.9.100 because 10 is greater than
    // 9.
    return version_number() >= std::array<int, 3>{major, minor, revision};
}

bool Base::vekta_is_connected_check() const {
    if (connected()) return true;
    VLOG_ERROR("Vekta is not connected");
    return false;
}

void Base::api_log(std::string_view what, int code) const {
    if (code == 0)
        VLOG_INFO("API -> {} -> code={}", what, code);
    else
        VLOG_ERROR("API -> {} -> code={}", what, code);
}

void Base::reevaluate_ready(std::string_view prefix) {
    const int state = read_state([](const RobotState& s) { return s.state; });
    if (state == 4 || state == 5) {
        sleep_finish_time_ = 0;
        // The exchange returns the previous flag, so the message appears on a change of readiness
        // and not on each call.
        if (is_ready_.exchange(false)) console::print(fmt::format("{}, Vekta is not ready to move", prefix), "red");
    } else if (!is_ready_.exchange(true)) {
        console::print(fmt::format("{}, Vekta is ready to move", prefix), "blue");
    }
}

}  // namespace vekta
