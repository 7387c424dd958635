// Applying normal and rich reports (new protocol) and real reports.

#include "report_handler.hpp"

#include "robot/convert.hpp"
#include "utils/console.hpp"
#include "vekta/utils/log.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace vekta {

using namespace report;

namespace {

// States 4 and 5 count as stopped. The ready rule, the real report and the first sync all rest on
// this test. State 3 does not count as stopped; pause_wake treats it separately.
constexpr bool stopped(int state) { return state == 4 || state == 5; }
// While the stored error code lies in 1 to 17, a reported pose and joint angles are parsed but not
// stored. The world offset in apply_rich has its own, narrower range of 10 to 17.
constexpr bool error_freezes_pose(int error_code) { return error_code >= 1 && error_code <= 17; }

// The identity and readiness values hardly ever change from one frame to the
// next; an ordered store costs as much as the rest of their handling, a load
// next to nothing. A store skipped because the value is already there is the
// same as one made at the time of the load, whoever else writes the value.
template <class T>
void store_if_changed(std::atomic<T>& a, T v) {
    if (a.load(std::memory_order_relaxed) != v) a.store(v);
}

// Bits, not values: -0.0 equals 0.0 but rounds to a different zero.
bool same_bits(const F6& a, const F6& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
    return true;
}

template <std::size_t N>
std::array<bool, N> as_bools(const std::array<int, N>& bits) {
    std::array<bool, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = bits[i] != 0;
    return out;
}

}  // namespace

// --- shared steps ---------------------------------------------------------------------------

Pose ReportHandler::filtered_pose(const F6& raw, const Pose& stored) {
    // Rounds the first three elements to 3 digits and the last three to 6, with the stored pose as
    // the fallback for each element. The stored pose is live state, so callers hold state_m_.
    return filter_invaild_numbers(raw, {3, 3, 3, 6, 6, 6}, stored);
}

// Rounds like filtered_pose but skips the work when the raw bits match the previous call, which
// suits offsets that rarely change. It has no fallback values, so one non-finite element yields
// nullopt and the caller decides: the TCP offset goes through filtered_pose, the world offset
// keeps its old value. The memo has no lock of its own; both callers hold state_m_.
std::optional<Pose> ReportHandler::rounded_pose(Base::RoundedPose& memo, const F6& raw) {
    if (memo.valid && same_bits(memo.raw, raw)) return memo.rounded;
    Pose out;
    for (std::size_t i = 0; i < 6; ++i) {
        // Leaving here keeps the memo as it was, so it only ever holds finite input.
        if (!std::isfinite(raw[i])) return std::nullopt;
        out[i] = round_digits(raw[i], i < 3 ? 3 : 6);
    }
    memo = {raw, out, true};
    return out;
}

JointArray ReportHandler::filtered_angles(const F7& raw, const JointArray& stored) {
    return filter_invaild_numbers(raw, {6, 6, 6, 6, 6, 6, 6}, stored);
}

// Each array holds jerk, then lower and upper acceleration, then lower and upper speed. The order
// of the pairs matters because clamp_into in motion_params.cpp takes element 0 as the lower bound
// and element 1 as the upper. The caller must hold state_m_, under which tcp_params and
// joint_params read these limits.
void ReportHandler::store_limits(const std::array<float, 5>& tcp, const std::array<float, 5>& joint) {
    MotionLimits& l = b_.limits_;
    l.tcp_jerk = tcp[0];
    l.tcp_acc_limit = {tcp[1], tcp[2]};
    l.tcp_speed_limit = {tcp[3], tcp[4]};
    l.joint_jerk = joint[0];
    l.joint_acc_limit = {joint[1], joint[2]};
    l.joint_speed_limit = {joint[3], joint[4]};
}

void ReportHandler::store_identity(int arm_type, int axis, int master_id, int slave_id, int motor_tid, int motor_fid) {
    store_if_changed(b_.device_type_, arm_type);
    store_if_changed(b_.master_id_, master_id);
    store_if_changed(b_.slave_id_, slave_id);
    store_if_changed(b_.motor_tid_, motor_tid);
    store_if_changed(b_.motor_fid_, motor_fid);
    // An axis count other than 5, 6 or 7 is ignored and the earlier one stays, since the count
    // sets loop bounds and selects the limit tables.
    if (axis == 5 || axis == 6 || axis == 7) store_if_changed(b_.axis_, axis);
}

// Resets cached accessory settings for as long as a matching error is reported, not just when it
// first appears. Codes 1 to 17 reset both groups, 19 and 28 only the tool-end group, and 111 only
// the linear track. With code 19, for instance, modbus_baud goes back to -1 while
// linear_track_baud keeps its value.
void ReportHandler::clear_caches(int error_code, double linear_track_speed) {
    const bool tool_end = (error_code >= 1 && error_code <= 17) || error_code == 19 || error_code == 28;
    const bool track = (error_code >= 1 && error_code <= 17) || error_code == 111;
    auto& c = b_.caches_;
    if (tool_end) {
        c.modbus_baud = -1;
        c.robotiq_is_activated = false;
        c.gripper_is_enabled = false;
        c.glim_gripper_is_enabled = false;
        c.glim_gripper_speed = 0;
        c.gripper_speed = 0;
        c.gripper_version_numbers = {-1, -1, -1};
    }
    if (track) {
        c.linear_track_baud = -1;
        c.linear_track_is_enabled = false;
        c.linear_track_speed = linear_track_speed;
    }
}

// Works out readiness from one frame. The first report never makes the arm ready; after that the
// state must not be stopped, and each joint in use needs both its brake and its enable entry
// non-zero. With 6 axes, entries 6 and 7 are not looked at.
void ReportHandler::apply_ready_rule(int state, const std::array<int, 8>& brake, const std::array<int, 8>& enable) {
    bool ready = false;
    // The plain load comes first so that later frames skip the costlier exchange; the exchange
    // lets just one caller consume the flag.
    const bool first = b_.first_report_.load() && b_.first_report_.exchange(false);
    if (!first) {
        ready = !stopped(state);
        // The clamp keeps the index inside the 8-element arrays. With an axis count of 0 the loop
        // does not run and the state alone decides.
        const int axis = std::clamp(b_.axis_.load(), 0, 8);
        for (int i = 0; i < axis && ready; ++i)
            ready = brake[static_cast<std::size_t>(i)] != 0 && enable[static_cast<std::size_t>(i)] != 0;
    }
    store_if_changed(b_.is_ready_, ready);
    if (!ready) store_if_changed(b_.sleep_finish_time_, 0.0);
}

// Wakes callers waiting for a pause to end as soon as a frame shows a state other than 3. The
// atomic count lets the usual frame, with nobody waiting, return without touching the gate; the
// count is looked at again under the gate's mutex. Call it after the new state is stored, so that
// a woken caller sees it.
void ReportHandler::pause_wake(int state) {
    if (state == 3 || b_.pause_waiters_.load() == 0) return;
    auto gate = b_.pause_gate();
    std::lock_guard lock(gate->m);
    if (gate->waiters > 0) gate->cv.notify_all();
}

// Copies the values under state_m_ and fires after releasing it, so subscribers run without the
// lock and both events carry the same snapshot. Without subscribers to either event, nothing is
// copied.
void ReportHandler::fire_location_and_report() {
    if (!b_.has_subscribers(EventId::Location) && !b_.has_subscribers(EventId::Report)) return;
    ReportValues v;
    {
        std::lock_guard lock(b_.state_m_);
        const RobotState& s = b_.state_;
        for (std::size_t i = 0; i < 6; ++i) v.cartesian[i] = s.position[i];
        for (std::size_t i = 0; i < 7; ++i) v.joints[i] = s.angles[i];
        v.error_code = s.error_code;
        v.warn_code = s.warn_code;
        v.state = s.state;
        v.mtable = as_bools(s.motor_enable_states);
        v.mtbrake = as_bools(s.motor_brake_states);
        v.cmdnum = s.cmd_num;
    }
    // Only the orientation elements 3 to 5 and the joints are angles; elements 0 to 2 stay as they
    // are. A stored joint angle of pi/2 reaches the subscriber as 90.
    if (!b_.default_is_radian_) {
        constexpr double kRadToDeg = 180.0 / std::numbers::pi;
        for (std::size_t i = 3; i < 6; ++i) v.cartesian[i] *= kRadToDeg;
        for (auto& j : v.joints) j *= kRadToDeg;
    }
    b_.fire_location(v);
    b_.fire_report(v);
}

// Prints only for codes that changed, so an error repeated over many frames appears once. A change
// to 0 is announced as cleared.
void ReportHandler::announce_codes(const Changes& c, int error_code, int warn_code, bool old_protocol) {
    if (c.error) {
        if (error_code != 0)
            console::print(fmt::format("{}, code: {}", old_protocol ? "Error" : "ControllerError", error_code), "red");
        else
            console::print(old_protocol ? "Error had clean" : "ControllerError had clean", "blue");
    }
    if (c.warn) {
        if (warn_code != 0)
            console::print(fmt::format("{}, code: {}", old_protocol ? "Warn" : "ControllerWarning", warn_code),
                           "yellow");
        else
            console::print(old_protocol ? "Warnning had clean" : "ControllerWarning had clean", "blue");
    }
}

// --- normal and rich ---------------------------------------------------------------------------

void ReportHandler::normal(ByteView frame, bool rich) {
    // Stamped before parsing, so a frame that is later rejected still counts as an arrival.
    stamp_arrival(b_.last_report_time_);
    // Scratch records of this thread, not fresh ones: clearing 600 bytes cost
    // a seventh of a frame. The parsers write every field a frame carries and
    // the flags of the groups it lacks, and only flagged groups are read, so
    // nothing of an earlier frame shows through. A thread handles one frame
    // at a time: nothing this handler calls, subscribers included, handles
    // frames (a report thread's next frame waits for this one).
    thread_local NormalReport r;
    thread_local RichExtension x;
    parse_normal(frame, r);
    // The extension is read only after the base part has passed its check and been stored, because
    // apply_rich builds on the error code and position set there.
    if (!apply_normal(r, frame.size()) || !rich) return;
    parse_rich_extension(frame, x);
    apply_rich(x);
}

// Takes one frame through four steps: check it, compare it with the stored state, store it, then
// notify. Comparing and storing share one hold of state_m_, so readers that lock it do not see a
// half-applied frame. Waking, callbacks and sync follow once the lock is released. Returns false
// for a rejected frame, which leaves the stored robot state untouched.
bool ReportHandler::apply_normal(const NormalReport& r, std::size_t received) {
    if (!normal_report_valid(r, received)) {
        if (auto s = b_.report_stream()) s->close();  // the report thread opens it again
        VLOG_WARNING(
            "ReportDataException: length={}, data_len={}, state={}, mode={}, collis_sens={}, teach_sens={}, "
            "error_code={}, warn_code={}",
            r.length, received, r.state, r.mode, r.collision_sensitivity, r.teach_sensitivity, r.error_code,
            r.warn_code);
        return false;
    }
    // Brings the load's centre to one unit whichever one the controller sends: 0.05 with
    // cog_in_metres_ set is stored as 50. The mass, payload[0], is not scaled.
    const double cog_scale = b_.cog_in_metres_ ? 1000.0 : 1.0;
    const auto brake = bit_list(r.brake_bits);
    const auto enable = bit_list(r.enable_bits);

    Changes c;
    {
        std::lock_guard lock(b_.state_m_);
        RobotState& s = b_.state_;
        s.gravity_direction = {r.gravity_direction[0], r.gravity_direction[1], r.gravity_direction[2]};
        clear_caches(r.error_code, 0);
        // The comparisons must come before the assignments below; afterwards old and new would be
        // equal and no change event would fire.
        c.error = s.error_code != r.error_code;
        c.warn = s.warn_code != r.warn_code;
        c.cmdnum = s.cmd_num != r.cmd_num;
        c.state = s.state != r.state;
        // Only leaving states 0 and 1 counts. Going from 1 to 2 passes this test, while 0 to 1 and
        // 2 to 4 do not.
        if (c.state && (s.state == 0 || s.state == 1) && r.state != 0 && r.state != 1) {
            // The arm came to rest: without a motion command since it started
            // moving, the last-used targets are stale and get resynchronised.
            if (!b_.has_motion_cmd_) b_.need_sync_ = true;
            b_.has_motion_cmd_ = false;
        }
        c.mode = s.mode != r.mode;
        c.bits = s.motor_brake_states != brake || s.motor_enable_states != enable;
        apply_ready_rule(r.state, brake, enable);
        s.error_code = r.error_code;
        s.warn_code = r.warn_code;
        s.state = r.state;
        s.mode = r.mode;
        s.cmd_num = r.cmd_num;
        s.motor_brake_states = brake;
        s.motor_enable_states = enable;
        for (std::size_t i = 0; i < 7; ++i) s.joints_torque[i] = r.torques[i];
        // Each value its own default: a non-finite one is kept as it came.
        const std::array<double, 4> load = {r.payload[0], r.payload[1] * cog_scale, r.payload[2] * cog_scale,
                                            r.payload[3] * cog_scale};
        const auto rounded_load = filter_invaild_numbers(load, {3, 3, 3, 3}, load);
        s.tcp_load.mass = rounded_load[0];
        for (std::size_t i = 0; i < 3; ++i) s.tcp_load.center[i] = rounded_load[1 + i];
        s.collision_sensitivity = r.collision_sensitivity;
        s.teach_sensitivity = r.teach_sensitivity;
        // Pose, angles and offset are computed from the stored values first and assigned together
        // below, or not at all.
        const Pose pose = filtered_pose(r.pose, s.position);
        const JointArray angles = filtered_angles(r.angles, s.angles);
        const auto finite_offset = rounded_pose(b_.tcp_offset_memo_, r.tcp_offset);
        const Pose offset = finite_offset ? *finite_offset : filtered_pose(r.tcp_offset, s.position_offset);
        // The error code tested is already the one from this frame, so the freeze starts with the
        // frame that brings the error and ends with the first one without it.
        if (!error_freezes_pose(s.error_code)) {
            s.position = pose;
            s.angles = angles;
            s.position_offset = offset;
        }
    }
    // Passes on whether an error or warning is present, with every accepted frame and not just on
    // a change. The pointer is null when the handler was given no command connection.
    if (cmd_) cmd_->set_has_err_warn(r.error_code != 0 || r.warn_code != 0);
    pause_wake(r.state);

    if (c.error || c.warn) {
        announce_codes(c, r.error_code, r.warn_code, false);
        b_.fire_error_warn_changed(r.error_code, r.warn_code);
        VLOG_INFO("OnReport -> err={}, warn={}, state={}, cmdnum={}, mtbrake={}, mtable={}, mode={}", r.error_code,
                  r.warn_code, r.state, r.cmd_num, r.brake_bits, r.enable_bits, r.mode);
    }
    if (c.cmdnum) b_.fire_cmdnum_changed(r.cmd_num);
    if (c.state) b_.fire_state_changed(r.state);
    if (c.mode) b_.fire_mode_changed(r.mode);
    if (c.bits) b_.fire_mtable_mtbrake_changed(as_bools(enable), as_bools(brake));
    fire_location_and_report();

    // The first sync waits for a frame without error and with the arm not stopped. Later ones
    // happen when need_sync_ was raised, often by this same frame: a move from state 1 to 2
    // without a motion command sets the flag above and uses it up here. sync() locks state_m_
    // itself, so it must stay outside the block above.
    if (!b_.is_sync_ && r.error_code == 0 && !stopped(r.state)) {
        b_.sync();
        b_.is_sync_ = true;
    } else if (b_.need_sync_.load(std::memory_order_relaxed) && b_.need_sync_.exchange(false)) {
        b_.sync();
    }
    return true;
}

// Stores the extra groups of a rich frame. A group whose flag is unset leaves its earlier values
// in place. Changes are noted under state_m_ and announced after it is released.
void ReportHandler::apply_rich(const RichExtension& r) {
    store_identity(r.arm_type, r.axis, r.master_id, r.slave_id, r.motor_tid, r.motor_fid);
    // Read after store_identity, so a new axis count already applies to the servo codes of this
    // frame.
    const int axis = b_.axis_;

    std::array<bool, 8> servo_changed{};
    bool temperatures_changed = false, count_changed = false, iden_changed = false;
    JointArray temperatures{};
    long long count = 0;
    // The upper eight inputs and outputs count only if the frame carries them and
    // control_box_1300_ is set.
    const bool io_high = r.has_io_high && b_.control_box_1300_;
    {
        std::lock_guard lock(b_.state_m_);
        RobotState& s = b_.state_;
        store_limits(r.tcp_limits, r.joint_limits);
        // Entries beyond the axis count are neither compared nor stored, so they cannot trigger a
        // message.
        for (std::size_t i = 0; i < static_cast<std::size_t>(std::clamp(axis, 0, 8)); ++i) {
            servo_changed[i] = s.servo_codes[i] != r.servo_codes[i];
            s.servo_codes[i] = r.servo_codes[i];
        }
        if (r.has_temperatures) {
            for (std::size_t i = 0; i < 7; ++i) temperatures[i] = r.temperatures[i];
            temperatures_changed = s.temperatures != temperatures;
            if (temperatures_changed) s.temperatures = temperatures;
        }
        if (r.has_speeds) {
            s.realtime_tcp_speed = r.realtime_tcp_speed;
            for (std::size_t i = 0; i < 7; ++i) s.realtime_joint_speeds[i] = r.realtime_joint_speeds[i];
        }
        if (r.has_count) {
            count = r.count;
            // The first value after a connect is taken without a notification.
            count_changed = s.count != -1 && s.count != count;
            s.count = count;
        }
        if (r.has_world_offset) {
            const auto world = rounded_pose(b_.world_offset_memo_, r.world_offset);
            // A world offset with a non-finite element is dropped as a whole. The stored one
            // matters beyond display: tcp_in_range adds it to the table limits.
            if (world && !(s.error_code >= 10 && s.error_code <= 17)) s.world_offset = *world;
        }
        if (r.has_reset_enables) {
            s.cgpio_reset_enable = r.cgpio_reset_enable;
            s.tgpio_reset_enable = r.tgpio_reset_enable;
        }
        if (r.has_extended) {
            s.is_simulation_robot = r.is_simulation_robot;
            s.self_collision_params.enabled = r.self_collision_enabled;
            s.self_collision_params.tool_type = r.collision_tool_type;
            for (std::size_t i = 0; i < 6; ++i) s.self_collision_params.tool_params[i] = r.collision_tool_params[i];
            for (std::size_t i = 0; i < 7; ++i) {
                // The raw value is in hundredths: 4812 becomes 48.12. The floating-point divisor
                // keeps the fraction.
                s.voltages[i] = r.voltages_raw[i] / 100.0;
                s.currents[i] = r.currents[i];
            }
            CgpioStates& io = s.cgpio_states;
            io.module_state = r.cgpio_module_state;
            io.module_error = r.cgpio_module_error;
            io.di_function_bits = r.cgpio_words[0];
            io.di_config_bits = r.cgpio_words[1];
            io.do_function_bits = r.cgpio_words[2];
            io.do_config_bits = r.cgpio_words[3];
            // Scales a raw word so that 4095 gives 10; 2048 comes out at about 5.001.
            io.analog_input0 = r.cgpio_words[4] / 4095.0 * 10;
            io.analog_input1 = r.cgpio_words[5] / 4095.0 * 10;
            io.analog_output0 = r.cgpio_words[6] / 4095.0 * 10;
            io.analog_output1 = r.cgpio_words[7] / 4095.0 * 10;
            const std::size_t modes = io_high ? 16 : 8;
            // The size follows each frame: 16 entries with the upper half, 8 without, so stale
            // upper modes do not linger. Resizing has to precede the indexed writes below.
            io.di_modes.resize(modes);
            io.do_modes.resize(modes);
            for (std::size_t i = 0; i < 8; ++i) {
                io.di_modes[i] = r.di_modes[i];
                io.do_modes[i] = r.do_modes[i];
                if (io_high) {
                    io.di_modes[8 + i] = r.di_modes_high[i];
                    io.do_modes[8 + i] = r.do_modes_high[i];
                }
            }
        }
        if (r.has_force) {
            for (std::size_t i = 0; i < 6; ++i) {
                s.ft_ext_force[i] = r.ft_ext_force[i];
                s.ft_raw_force[i] = r.ft_raw_force[i];
            }
        }
        if (r.has_iden_progress) {
            iden_changed = s.iden_progress != r.iden_progress;
            s.iden_progress = r.iden_progress;
        }
        if (r.has_pose_aa) {
            const auto orientation = filter_invaild_numbers(r.pose_aa_orientation, {6, 6, 6},
                                                            {s.position_aa[3], s.position_aa[4], s.position_aa[5]});
            for (std::size_t i = 0; i < 3; ++i) {
                // The translation is shared with the normal pose, already rounded and held back
                // during errors 1 to 17. Only the orientation comes from this group.
                s.position_aa[i] = s.position[i];
                s.position_aa[3 + i] = orientation[i];
            }
        }
    }
    // Done after the lock is released, so console output does not hold up readers of the state.
    // Servo ids start at 1: index 0 is reported as servo_id=1.
    for (std::size_t i = 0; i < 8; ++i)
        if (servo_changed[i])
            console::print(fmt::format("servo_error_code, servo_id={}, status={}, code={}", i + 1, r.servo_codes[i][0],
                                       r.servo_codes[i][1]),
                           "red");
    if (temperatures_changed) b_.fire_temperature_changed(temperatures);
    if (count_changed) b_.fire_count_changed(count);
    if (iden_changed) b_.fire_iden_progress_changed(r.iden_progress);
}

// --- real ---------------------------------------------------------------------------------------

void ReportHandler::real(ByteView frame) {
    RealReport r;
    parse_real(frame, r);
    Changes c;
    {
        std::lock_guard lock(b_.state_m_);
        RobotState& s = b_.state_;
        c.cmdnum = s.cmd_num != r.cmd_num;
        c.state = s.state != r.state;
        c.mode = s.mode != r.mode;
        s.cmd_num = r.cmd_num;
        s.state = r.state;
        s.mode = r.mode;
        const Pose pose = filtered_pose(r.pose, s.position);
        const JointArray angles = filtered_angles(r.angles, s.angles);
        // No error code is taken from a real report, so this tests the one already stored.
        if (!error_freezes_pose(s.error_code)) {
            s.position = pose;
            s.angles = angles;
        }
        for (std::size_t i = 0; i < 7; ++i) s.joints_torque[i] = r.torques[i];
        if (r.has_force) {
            for (std::size_t i = 0; i < 6; ++i) {
                s.ft_ext_force[i] = r.ft_ext_force[i];
                s.ft_raw_force[i] = r.ft_raw_force[i];
            }
        }
    }
    // Readiness follows from the state alone here; brake and enable bits play no part, unlike in
    // apply_ready_rule.
    b_.is_ready_ = !stopped(r.state);
    pause_wake(r.state);
    if (c.cmdnum) b_.fire_cmdnum_changed(r.cmd_num);
    if (c.state) b_.fire_state_changed(r.state);
    if (c.mode) b_.fire_mode_changed(r.mode);
    fire_location_and_report();
    // As in apply_normal, the first sync waits until the arm is not stopped, and runs after the
    // lock is released because sync() takes it. The error code is not part of the condition here.
    if (!b_.is_sync_ && !stopped(r.state)) {
        b_.sync();
        b_.is_sync_ = true;
    }
}

}  // namespace vekta
