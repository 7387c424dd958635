#pragma once
// Motion: linear Cartesian moves (absolute, relative, in the tool frame, in
// axis-angle form), joint moves, arcs and circles, going home, blended line
// paths, streamed servo targets, velocity control, pauses queued in the
// controller, reset and emergency stop. An operation family of the robot
// object over the one shared session.
//
// Every queued move fills absent arguments from the session's last used
// values, converts angles to radians, checks joint and orientation targets
// locally (when the session follows a TCP report stream), picks the command
// the firmware understands, and turns the reply into a result code; with
// `wait` it blocks until the arm has stopped. With a dry-run type (the
// option only_check_type or set_only_check_type) the controller only checks
// the path: the result is 0 for a clean path, 1 otherwise, and nothing moves.
//
// Argument errors (a short pose, a bad servo_id/angle combination, an empty
// path list, a number that is not finite) are std::invalid_argument, raised
// before anything is sent.

#include "vekta/robot/base.hpp"
#include "vekta/robot/motion_options.hpp"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace vekta {

/// Moving the arm (an operation family of `Vekta`).
///
/// Units: mm, mm/s, mm/s^2 for Cartesian values; degrees, deg/s, deg/s^2 for
/// angles unless the call's `is_radian` (absent: the session's unit) says
/// radians. Results: 0 success; -1 not connected, -2 not ready, -8 a
/// target outside the local limits, -6/-7 a target the controller finds
/// beyond its TCP/joint limits (with `check`), -10 a joint the arm does not
/// have, -9 the arm stopped while waiting, 100 the wait timed out, 1-12 the
/// command channel's outcomes (9 when a motion command is sent while the
/// controller is not ready).
///
/// Threading: operations run on the caller's thread and may be called from
/// several threads; the command channel serialises them. Queued moves first
/// wait while the arm is paused and while the controller's queue is full
/// (neither wait has a time limit; both end on disconnect or interrupt),
/// then send one or a few transactions (each at most one command timeout);
/// with `wait` they then block like `wait_move(timeout)`. Streamed targets
/// and velocity commands never wait.
class Motion : virtual public Base {
public:
    // --- Cartesian --------------------------------------------------------------------------
    /// Absolute (or, with `relative`, incremental) linear move of the TCP.
    int set_position(const SetPositionOptions& o = {});
    /// Linear move by a displacement expressed in the tool frame.
    int set_tool_position(const ToolPositionOptions& o = {});
    /// Linear move to an axis-angle pose [x, y, z, rx, ry, rz] (at least 6 values).
    int set_position_aa(const std::vector<double>& axis_angle_pose, const PositionAaOptions& o = {});

    // --- joints -------------------------------------------------------------------------------
    /// Joint move: servo_id 1-7 with one angle, or absent / 8 with a list.
    /// SERVO_NOT_EXIST for a joint the arm does not have.
    int set_servo_angle(const ServoAngleOptions& o = {});

    // --- servo streams (servo mode; no queue guard, no waiting) ---------------------------
    /// One joint target per joint of the arm at least.
    int set_servo_angle_j(const std::vector<double>& angles, const ServoAngleJOptions& o = {});
    /// One streamed Cartesian target [x, y, z, roll, pitch, yaw] (at least 6 values), servo mode 1.
    int set_servo_cartesian(const std::vector<double>& mvpose, const ServoCartesianOptions& o = {});
    /// One streamed target with axis-angle orientation [x, y, z, rx, ry, rz] (at least 6 values).
    int set_servo_cartesian_aa(const std::vector<double>& axis_angle_pose, const ServoCartesianAaOptions& o = {});

    // --- paths ------------------------------------------------------------------------------
    /// Arc through pose1 to pose2; `percent` of the circle's circumference.
    int move_circle(const std::vector<double>& pose1, const std::vector<double>& pose2, double percent,
                    const CircleOptions& o = {});
    /// Joint speed and acceleration (in the call's angle unit).
    int move_gohome(const GohomeOptions& o = {});
    /// Blended lines through `paths` ([x, y, z, roll, pitch, yaw] or with a
    /// seventh value, the blend radius), optionally repeated. Reports only
    /// through the log.
    void move_arc_lines(const std::vector<std::vector<double>>& paths, const ArcLinesOptions& o = {});

    // --- control ------------------------------------------------------------------------------
    /// Queues a pause of `sltime` seconds in the controller; with `wait` the
    /// caller sleeps as long, otherwise wait_move counts it as busy time.
    int set_pause_time(double sltime, bool wait = false);
    /// Clears warnings and errors, enables the arm and goes home.
    void reset(const ResetOptions& o = {});
    /// Stops the arm (state 4), insisting for up to 3 s; does not clear errors.
    void emergency_stop();

    // --- velocity control ------------------------------------------------------------------
    /// Up to 7 joint speeds (surplus ignored, missing ones 0).
    int vc_set_joint_velocity(const std::vector<double>& speeds, const JointVelocityOptions& o = {});
    /// Up to 6 speeds: mm/s for x, y, z, then angular speeds.
    int vc_set_cartesian_velocity(const std::vector<double>& speeds, const CartesianVelocityOptions& o = {});
    /// Switches continuous Cartesian velocity on or off; -1 when not connected, else the checked code.
    int set_cartesian_velo_continuous(bool on_off);
    /// Allows or forbids approximate motion; -1 when not connected, else the checked code.
    int set_allow_approx_motion(bool on_off);

protected:
    /// @cond INTERNAL
    Motion() : Base(DeferInit{}) {}

    /// Before set_position and set_servo_angle send: waits until the last used
    /// pose and angles have been synchronised with the arm. NOT_CONNECTED,
    /// HAS_ERROR or NOT_READY when that cannot happen, else 0.
    int wait_until_synced();

private:
    struct MoveParams {
        double speed = 0;
        double acc = 0;
        double mvtime = 0;
    };
    enum class ParamKind { Tcp, Joint };
    /// What a queued move leaves behind and how it ends.
    struct Completion {
        ParamKind kind = ParamKind::Tcp;
        MoveParams params;
        int only_check_type = 0;
        bool wait = false;
        std::optional<double> timeout{};
        std::optional<Pose> position_target{};      ///< absolute Cartesian moves
        std::optional<JointArray> angles_target{};  ///< absolute joint moves
        bool keep_last_used = false;                ///< going home touches no last used value
    };

    /// A consistent copy of the last used values (radians, millimetres).
    LastUsedMotion last_used() const {
        std::lock_guard lock(state_m_);
        return last_used_;
    }
    MoveParams tcp_params(std::optional<double> speed, std::optional<double> mvacc, std::optional<double> mvtime,
                          std::optional<double> mvvelo) const;
    MoveParams joint_params(std::optional<double> speed, std::optional<double> mvacc, std::optional<double> mvtime,
                            std::optional<double> mvvelo, bool is_radian) const;
    bool local_checks_apply() const;
    /// False (after logging) when joint `i` at `angle` radians is out of range.
    bool joint_in_range(std::size_t i, double angle);
    /// False (after logging) when orientation element `i` is out of range.
    bool tcp_in_range(std::size_t i, double value);
    /// How a queued move starts.
    struct MoveStart {
        std::string_view op;                   ///< operation name in argument errors
        bool auto_enable = false;              ///< enable a not-ready arm first
        bool wait = false;                     ///< the caller waits for the move
        std::optional<double> timeout{};       ///< the caller's wait limit, seconds
        std::optional<int> only_check_type{};  ///< the call's dry-run type
        bool sync = false;                     ///< synchronise with the arm before sending

        /// The start of operation `op` from its named options `o` (any motion
        /// options struct with `auto_enable`, `wait`, `timeout` and `only_check_type`).
        template <class Options>
        static MoveStart of(std::string_view op, const Options& o, bool sync = false) {
            return {.op = op,
                    .auto_enable = o.auto_enable,
                    .wait = o.wait,
                    .timeout = o.timeout,
                    .only_check_type = o.only_check_type,
                    .sync = sync};
        }
    };
    /// The common start of every queued move: checks the timeout and dry-run
    /// type (throwing before anything is sent), then under the motion guard
    /// resolves the dry-run type, waits for earlier motion in a waited dry
    /// run, synchronises when asked, and returns `send(only_check_type)`.
    int queued_move(const MoveStart& start, const std::function<int(int)>& send);
    /// The call's dry-run type, else the session's.
    int resolve_only_check(std::optional<int> only_check_type) const;
    /// In dry-run mode with wait: earlier motion is waited for first.
    void dry_run_prewait(int only_check_type, bool wait, std::optional<double> timeout);
    /// Maps the reply, logs, and handles dry runs, waiting and last used values.
    int complete_move(const RawReply& reply, const Completion& c, const std::function<void(int)>& log_line);
    /// A motion command stream reply under the mode check.
    int stream_code(int code, int expected_mode);

    int set_position_absolute(const SetPositionOptions& o, const Pose& target, int only_check_type);
    int set_position_relative(const SetPositionOptions& o, int only_check_type);
    int servo_angle_absolute(const ServoAngleOptions& o, const std::array<std::optional<double>, 7>& targets,
                             bool is_radian, int only_check_type);
    int servo_angle_relative(const ServoAngleOptions& o, const std::array<std::optional<double>, 7>& increments,
                             bool is_radian, int only_check_type);
    /// One pass of move_arc_lines; false when it ended early (api_failed
    /// tells an operation failure from an error or stop of the arm).
    bool arc_lines_pass(const std::vector<std::vector<double>>& paths, bool is_radian, const MoveParams& params,
                        const std::optional<JointArray>& home_angles, double joint_speed, bool& api_failed);
    /// @endcond
};

}  // namespace vekta
