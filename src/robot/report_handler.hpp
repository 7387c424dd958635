#pragma once
// Applies decoded report frames to the session: validation, value filtering,
// the state record, readiness, the pause wake, peripheral caches and the
// change notifications. One apply routine per layout; notifications fire
// after the record is updated, in the order subscribers expect, and never
// while a session lock is held.

#include "vekta/robot/base.hpp"
#include "robot/report_frames.hpp"

#include <optional>

#include <time.h>

namespace vekta {

/// The time a report arrived, on the clock of monotonic_seconds() but read
/// from its last tick (a few milliseconds coarse): readers only ask whether
/// reports stopped for tenths of a second, and the exact clock would cost a
/// tenth of a frame's handling.
inline double report_arrival_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

/// Stamps a report's arrival. Readers compare the stamp with the clock and
/// nothing else is published through it, so the store needs no ordering (a
/// sequentially consistent one is a locked exchange on every frame).
inline void stamp_arrival(std::atomic<double>& at) { at.store(report_arrival_seconds(), std::memory_order_relaxed); }

class ReportHandler {
public:
    /// `cmd` (may be null) is told whether reports show an error or warning.
    ReportHandler(Base& base, VobusCmd* cmd) : b_(base), cmd_(cmd) {}

    void real(ByteView frame);
    /// The normal layout, followed by the rich fields when `rich`.
    void normal(ByteView frame, bool rich);
    /// The old-protocol normal layout, followed by the old rich fields when `rich`.
    void old_normal(ByteView frame, bool rich);

    /// The polling thread of a serial session (no report stream there): asks
    /// the controller for the core values in turn until the line is lost or
    /// the session ends, then disconnects when the line went by itself.
    void poll_loop(const std::shared_ptr<Port>& main, std::uint64_t epoch);

private:
    /// What an apply step changed, for the notifications after it.
    struct Changes {
        bool error = false;
        bool warn = false;
        bool cmdnum = false;
        bool state = false;
        bool mode = false;
        bool bits = false;
    };

    /// False when the frame failed validation (nothing applied).
    bool apply_normal(const report::NormalReport& r, std::size_t received);
    void apply_rich(const report::RichExtension& r);
    void apply_old_normal(const report::OldNormalReport& r);
    void apply_old_rich(const report::OldRichExtension& r);

    /// A pose filtered against the stored one (3 digits for x, y, z; 6 for angles).
    static Pose filtered_pose(const report::F6& raw, const Pose& stored);
    static JointArray filtered_angles(const report::F7& raw, const JointArray& stored);
    /// `raw` rounded (3 digits for x, y, z; 6 for angles) when every value
    /// is finite, through `memo`; nothing when one is not.
    static std::optional<Pose> rounded_pose(Base::RoundedPose& memo, const report::F6& raw);
    /// The five TCP and five joint limits of the rich layouts (state lock held).
    void store_limits(const std::array<float, 5>& tcp, const std::array<float, 5>& joint);
    /// Arm type, ids and joint count of the rich layouts.
    void store_identity(int arm_type, int axis, int master_id, int slave_id, int motor_tid, int motor_fid);
    /// Tool-end and linear track caches by controller error code.
    void clear_caches(int error_code, double linear_track_speed);
    /// The ready rule of the normal layouts.
    void apply_ready_rule(int state, const std::array<int, 8>& brake, const std::array<int, 8>& enable);
    /// Wakes pause waiters when the new state is not 3 and someone waits.
    void pause_wake(int state);
    void fire_location_and_report();
    void announce_codes(const Changes& c, int error_code, int warn_code, bool old_protocol);
    /// One pass of the polling thread.
    void poll_pass(std::uint64_t epoch);

    Base& b_;
    VobusCmd* cmd_;
};

}  // namespace vekta
