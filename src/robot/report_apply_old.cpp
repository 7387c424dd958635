// Applying old-protocol reports (firmware whose version text ends in a date
// before 2019-02-01): no mode, no validation, and the joint count follows
// the arm type.

#include "report_handler.hpp"

#include "vekta/utils/log.hpp"

#include <algorithm>

namespace vekta {

using namespace report;

// Turns an old-protocol frame into session state, then into notifications. The normal part is
// parsed, compared with the stored record and written under the state lock; change callbacks fire
// once that lock is released. A rich frame then adds identity, joint count and limits, so
// subscribers hear of the normal part before those are stored.
void ReportHandler::old_normal(ByteView frame, bool rich) {
    stamp_arrival(b_.last_report_time_);
    OldNormalReport r;
    parse_old_normal(frame, r);
    apply_old_normal(r);
    if (!rich) return;
    // A rich frame shorter than 187 bytes throws below, after its normal part has been applied and
    // announced.
    OldRichExtension x;
    parse_old_rich_extension(frame, x);
    apply_old_rich(x);
}

void ReportHandler::apply_old_normal(const OldNormalReport& r) {
    const auto brake = bit_list(r.brake_bits);
    const auto enable = bit_list(r.enable_bits);
    Changes c;
    {
        std::lock_guard lock(b_.state_m_);
        RobotState& s = b_.state_;
        clear_caches(r.error_code, 1);
        // The comparisons must precede the assignments below, or no change would ever be seen.
        c.error = s.error_code != r.error_code;
        c.warn = s.warn_code != r.warn_code;
        c.cmdnum = s.cmd_num != r.cmd_num;
        c.state = s.state != r.state;
        c.bits = s.motor_brake_states != brake || s.motor_enable_states != enable;
        apply_ready_rule(r.state, brake, enable);
        s.error_code = r.error_code;
        s.warn_code = r.warn_code;
        s.state = r.state;
        s.cmd_num = r.cmd_num;
        s.motor_brake_states = brake;
        s.motor_enable_states = enable;
        const Pose pose = filtered_pose(r.pose, s.position);
        const JointArray angles = filtered_angles(r.angles, s.angles);
        const Pose offset = filtered_pose(r.tcp_offset, s.position_offset);
        // The record already holds the new code here. Codes 1 to 17 keep the last pose, angles and
        // offset; 0 or 18 stores the filtered ones.
        if (!(s.error_code >= 1 && s.error_code <= 17)) {
            s.position = pose;
            s.angles = angles;
            s.position_offset = offset;
        }
    }
    if (cmd_) cmd_->set_has_err_warn(r.error_code != 0 || r.warn_code != 0);
    pause_wake(r.state);

    if (c.error || c.warn) {
        announce_codes(c, r.error_code, r.warn_code, true);
        b_.fire_error_warn_changed(r.error_code, r.warn_code);
        VLOG_INFO("OnReport -> err={}, warn={}, state={}, cmdnum={}, mtbrake={}, mtable={}", r.error_code, r.warn_code,
                  r.state, r.cmd_num, r.brake_bits, r.enable_bits);
    }
    if (c.cmdnum) b_.fire_cmdnum_changed(r.cmd_num);
    if (c.state) b_.fire_state_changed(r.state);
    if (c.bits) {
        std::array<bool, 8> mtable{}, mtbrake{};
        for (std::size_t i = 0; i < 8; ++i) {
            // Entry i is joint i+1: enable bits 0x05 give true for joints 1 and 3.
            mtable[i] = enable[i] != 0;
            mtbrake[i] = brake[i] != 0;
        }
        b_.fire_mtable_mtbrake_changed(mtable, mtbrake);
    }
    fire_location_and_report();

    // Runs until one sync completes; if sync() throws, the flag stays false and a later report
    // tries again.
    if (!b_.is_sync_ && r.error_code == 0 && r.state != 4 && r.state != 5 && r.state != 6) {
        b_.sync();
        b_.is_sync_ = true;
    }
}

void ReportHandler::apply_old_rich(const OldRichExtension& r) {
    store_identity(r.arm_type, r.axis, r.master_id, r.slave_id, r.motor_tid, r.motor_fid);
    // Old firmware reports the joint count unreliably; the arm type decides.
    if (r.arm_type == 5) b_.axis_ = 5;
    // Must follow store_identity, which receives the reported count. Types other than 3, 5 and 6
    // get no override.
    if (r.arm_type == 6) b_.axis_ = 6;
    if (r.arm_type == 3) b_.axis_ = 7;
    // store_limits expects the caller to hold this lock.
    std::lock_guard lock(b_.state_m_);
    store_limits(r.tcp_limits, r.joint_limits);
}

}  // namespace vekta
