// How a queued move ends: the reply's code, the dry-run answer, waiting for
// the arm to stop, and the last used values the move leaves behind. Also the
// synchronisation wait that absolute moves run before they send.

#include "motion_args.hpp"

#include "vekta/robot/motion.hpp"
#include "vekta/utils/interrupt.hpp"
#include "vekta/utils/log.hpp"

namespace vekta {

namespace {

constexpr double kSyncPoll = 0.05;

// Outcomes that mean the command may never have reached the controller (or
// its answer was lost): a target stored after them would not be where the
// arm goes.
bool transport_failure(int code) { return code >= APIState::RES_TIMEOUT && code <= APIState::NO_TCP; }

}  // namespace

int Motion::wait_until_synced() {
    std::uint64_t epoch = session_epoch();
    while (!is_sync_ || need_sync_) {
        if (!connected()) return APIState::NOT_CONNECTED;
        if (interrupt_requested()) return APIState::NOT_READY;  // nothing was sent
        // Only reports synchronise by themselves. Without a report stream the
        // state record is not kept current either: query it, then synchronise
        // from a fresh pose and joint query. The same on the report thread (an
        // inline subscriber moving the arm): no report comes while it waits.
        const bool follows_reports = reported() && !on_report_thread();
        // Until the first report arrives the stored state is the placeholder
        // of a fresh connection (4), not the arm's: ask the controller.
        if (!follows_reports || first_report_) {
            get_state();
            get_err_warn_code();
        }
        const auto [state, error] = read_state([](const RobotState& s) { return std::pair{s.state, s.error_code}; });
        if (error != 0) return APIState::HAS_ERROR;
        if (state >= 4) return APIState::NOT_READY;
        if (!follows_reports) {
            sync();
            need_sync_ = false;
            is_sync_ = true;
            return 0;
        }
        if (!sleep_in_session(kSyncPoll, epoch)) epoch = session_epoch();
    }
    return 0;
}

int Motion::queued_move(const MoveStart& s, const std::function<int(int)>& send) {
    motion_args::require_timeout(s.op, s.timeout);
    motion_args::require_only_check_type(s.op, s.only_check_type);
    return guarded_motion(s.auto_enable, [&] {
        const int only_check = resolve_only_check(s.only_check_type);
        dry_run_prewait(only_check, s.wait, s.timeout);
        if (s.sync)
            if (const int synced = wait_until_synced(); synced != 0) return synced;
        return send(only_check);
    });
}

int Motion::complete_move(const RawReply& reply, const Completion& c, const std::function<void(int)>& log_line) {
    const int code = check_code(reply.code, true);
    log_line(code);
    only_check_result_ = 0;

    if (c.only_check_type > 0) {
        if (code != 0) return code;
        const int result = reply.values.size() >= 3 ? reply.values[2] : 0;
        only_check_result_ = result;
        return result != 0 ? APIState::HAS_ERROR : 0;
    }

    auto store_params = [&] {
        if (c.keep_last_used) return;
        std::lock_guard lock(state_m_);
        if (c.kind == ParamKind::Tcp) {
            last_used_.tcp_speed = c.params.speed;
            last_used_.tcp_acc = c.params.acc;
        } else {
            last_used_.joint_speed = c.params.speed;
            last_used_.joint_acc = c.params.acc;
        }
        last_used_.move_time = c.params.mvtime;
    };

    if (c.wait && code == 0) {
        const int waited = wait_move(c.timeout);
        store_params();
        sync();
        return waited;
    }
    if (c.keep_last_used) return code;
    const bool arrived = code >= 0 && !transport_failure(code);
    if (arrived || get_is_moving()) {
        store_params();
        std::lock_guard lock(state_m_);
        if (c.position_target) last_used_.position = *c.position_target;
        if (c.angles_target) last_used_.angles = *c.angles_target;
    }
    return code;
}

}  // namespace vekta
