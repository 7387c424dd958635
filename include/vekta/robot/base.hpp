#pragma once
// The robot session: one object per controller connection. It owns the
// stream ports and the command channel on them, keeps the state record that
// reports and queries fill, runs the session's worker threads and carries
// the callback registry. Operation families derive from it virtually, so a
// robot object holds exactly one session.

#include "vekta/comm/port.hpp"
#include "vekta/error.hpp"
#include "vekta/protocol/vobus_cmd.hpp"
#include "vekta/robot/api_state.hpp"
#include "vekta/robot/events.hpp"
#include "vekta/robot/guard_result.hpp"
#include "vekta/robot/options.hpp"
#include "vekta/robot/robot_state.hpp"
#include "vekta/robot/state_types.hpp"
#include "vekta/utils/thread.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace vekta {

/// The library version; printed once as "SDK_VERSION: 1.11.0" when the library loads.
inline constexpr const char* SDK_VERSION = "1.11.0";

/// The robot session: one connection to a controller and the live state of the arm.
///
/// A session opens the command port (TCP 502, a local stream socket when the
/// controller offers one, or a serial line), follows the report stream
/// (TCP 30001-30003) into its state record, and offers the identity, status
/// and state operations below. Operation families (motion, configuration,
/// servo, GPIO, grippers and other devices) derive from it virtually, so one
/// robot object holds exactly one session.
///
/// Units: lengths in mm, Cartesian speeds in mm/s and accelerations in mm/s^2;
/// angles in degrees unless the session was created with `is_radian` true or
/// a call's `is_radian` asks for radians. The state record itself keeps
/// radians.
///
/// Results: setting operations return a code, reading operations a pair
/// (code, value) whose value is meaningful only when the code is 0. 0 is
/// success, -1 (`APIState::NOT_CONNECTED`) a refusal because the command
/// port is not connected, 1-12 the command channel's outcomes (3 timeout);
/// see `vekta/robot/api_state.hpp`. Operations do not throw for controller
/// or protocol trouble; argument errors throw `std::invalid_argument` before
/// anything is sent; only construction and `connect` throw `ConnectError`.
///
/// Threading: every public operation may be called from several threads at
/// once. Each exchange with the controller holds the command channel's lock
/// from request to reply, so transactions from different threads (including
/// the session's own keep-alive queries) interleave only between
/// transactions; one transaction blocks at most for the command timeout
/// (2 s after connect, see `set_timeout`). State properties copy from the
/// state record under a lock and never block on the network, except those
/// documented to query first when reports are disabled. While connected the
/// session runs its own threads: the command ports' receive threads, the
/// report thread, which reads the report port itself (or, on a serial line, a
/// polling thread), the timed communication thread and, when configured, a
/// callback dispatcher or worker pool.
/// Callbacks registered through `Events` run on the thread that fires the
/// event (the report thread, or the caller of `connect`, `disconnect`,
/// `set_state`, `get_cmdnum` and the like) unless `max_callback_thread_count`
/// selects a dispatcher or pool. `disconnect` and the destructor join the
/// session's threads and never hang; waits end promptly on disconnect and on
/// `vekta::interrupt_requested()`.
class Base : public Events {
public:
    /// Sets up the session and, unless `do_not_open`, connects.
    /// @param port controller IPv4 address or "localhost" (TCP), any other text a serial device;
    ///        may be absent with `do_not_open`.
    /// @param is_radian the session's default angle unit: radians when true, degrees otherwise.
    /// @param do_not_open true to construct without connecting (no network activity).
    /// @param options named options; `max_cmdnum` is capped at 1024, an `axis` other than 5-7 or a
    ///        `type` other than 3, 5, 6, 7, 8, 11 falls back to 7.
    /// @throws ConnectError as `connect` does, when connecting.
    explicit Base(std::optional<std::string> port = std::nullopt, bool is_radian = false, bool do_not_open = false,
                  BaseOptions options = {});
    /// Disconnects and joins every thread of the session.
    ~Base() override;
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;

    // --- lifecycle ---------------------------------------------------------------------
    /// Connects to the controller; returns at once when already connected.
    ///
    /// Given `args` replace the stored port, baud rate and timeout; an `axis`
    /// of 5-7 and an `arm_type` of 3, 5, 6, 7, 8, 9 or 11 are taken, others
    /// ignored. Resets the state record, identity and peripheral caches,
    /// opens the command port and (TCP) the report port, checks the firmware
    /// version (printing the "FIRMWARE_VERSION" line), starts the session's
    /// threads and sets the command timeout back to 2 s. A report port that
    /// cannot be opened is not an error: the report thread keeps trying.
    /// Blocks until done: opening the TCP connection gives up after 1 s, the
    /// version check after about `version_check_timeout` seconds (10 by
    /// default) plus one command timeout.
    /// With no callback executor the connect-changed callbacks run on this
    /// thread before it returns.
    /// @throws ConnectError with one of the messages "can not connect to port/ip None"
    ///         (no port), "connect socket failed", "connect serail failed" or
    ///         "failed to check version, close" (the session is then disconnected).
    void connect(const ConnectArgs& args = {});
    /// Closes the command, port-503 and report ports, clears `ready`, fires
    /// the connect-changed callbacks with (false, false), wakes paused callers
    /// and joins the session's threads (1 s each at most).
    /// Never fails; may be called repeatedly, from any thread, also on a
    /// session that never connected.
    void disconnect();
    /// Sets both the command and the query timeout, in seconds; values of 0
    /// or less leave the channel's timeouts unchanged. Reset to 2 s at every connect.
    /// @return the timeouts now in effect.
    ChannelTimeouts set_timeout(double timeout);
    /// Sets (command timeout, query timeout) in seconds; a list of one sets
    /// both, an empty list changes nothing.
    /// @return the timeouts now in effect.
    ChannelTimeouts set_timeout(const std::vector<double>& timeouts);
    /// The session's command timeouts as last set.
    ChannelTimeouts current_timeouts() const;

    // --- identity and status ---------------------------------------------------------------
    // Every query here is refused with -1 (value absent or 0) when not
    // connected; codes 1, 2 and 9 of the channel count as success (0).
    /// Reads the controller's version text (the text before the first NUL).
    /// @return (code, version text as now known; the earlier one when the query failed).
    std::pair<int, std::optional<std::string>> get_version();
    /// Reads the robot and control-box serial numbers and stores both.
    /// @return (code, robot serial number as now known).
    std::pair<int, std::optional<std::string>> get_robot_sn();
    /// Reads the controller state: 1 in motion, 2 sleeping, 3 paused, 4 stopping (4 and 5: cannot move).
    /// @return (code, state read; the stored state when the query failed).
    std::pair<int, int> get_state();
    /// Reads the number of commands waiting in the controller's queue; fires
    /// the cmdnum-changed callbacks when it changed.
    /// @return (code, stored count).
    std::pair<int, int> get_cmdnum();
    /// Reads the controller's error and warning codes and stores them.
    /// @param show also print both codes with their titles on standard output.
    /// @param lang language of the printed titles ("en" or "cn").
    /// @return (code, [error code, warning code]); the stored pair when the query failed.
    std::pair<int, std::array<int, 2>> get_err_warn_code(bool show = false, const std::string& lang = "en");
    /// Clears the controller's error, re-reads the state and re-evaluates `ready`.
    /// @return the channel's outcome unchanged (not normalised), or -1 when not connected.
    int clean_error();
    /// Clears the controller's warning.
    /// @return the channel's outcome unchanged (not normalised), or -1 when not connected.
    int clean_warn();

    // --- properties -----------------------------------------------------------------------
    /// True while the command port is open and connected.
    bool connected() const;
    /// True while the second command connection (TCP port 503, tool-end transparent transmission) is connected.
    bool connected_503() const;
    /// True while the report stream is connected.
    bool reported() const;
    /// The ready flag: every joint's motor enabled and brake released and the
    /// state not 4 or 5. Kept by reports (the first report after connect leaves
    /// it false) and by set_state, motion_enable and clean_error.
    bool ready() const { return is_ready_; }
    /// The controller's version text; queries the controller first when no version is known yet.
    std::optional<std::string> version();
    /// Firmware version (major, minor, revision); (0, 0, 0) until the version check at connect.
    std::array<int, 3> version_number() const;
    /// Robot serial number from the version text or `get_robot_sn`; absent before.
    std::optional<std::string> sn() const;
    /// Control-box serial number from the version text or `get_robot_sn`; absent before.
    std::optional<std::string> control_box_sn() const;
    /// Joint count (5, 6 or 7): from the options, then `connect`, the version text and rich reports.
    int axis() const { return axis_; }
    /// Arm type number: from the options, then `connect`, the version text and rich reports.
    int device_type() const { return device_type_; }
    /// True for a Slen6 arm (6 joints, arm type 9).
    bool is_slen6() const { return axis_ == 6 && device_type_ == 9; }
    /// The session's angle unit: true for radians, false for degrees.
    bool default_is_radian() const { return default_is_radian_; }
    /// Master id of the controller, from rich reports; 0 before.
    int master_id() const { return master_id_; }
    /// Slave id of the controller, from rich reports; 0 before.
    int slave_id() const { return slave_id_; }
    /// Motor type id, from rich reports; 0 before.
    int motor_tid() const { return motor_tid_; }
    /// Motor firmware id, from rich reports; 0 before.
    int motor_fid() const { return motor_fid_; }
    /// True when the version text names firmware of the old protocol (dated before 2019-02-01).
    bool is_old_protocol() const { return is_old_protocol_; }
    /// True when the control box belongs to the generation with the wider controller IO block
    /// (control-box serial number characters 2-5 read 1300 or more).
    bool control_box_is_1300() const { return control_box_1300_; }
    /// The controller's warning code (queried first when reports are off).
    int warn_code();
    /// The controller's error code (queried first when reports are off).
    int error_code();
    /// The named options as taken at construction (after capping and fallbacks).
    const BaseOptions& options() const { return options_; }
    /// A whole, consistent copy of the state record.
    RobotState robot_state() const;
    /// The command channel of the current connection (exposed by the facade as `core`).
    std::shared_ptr<VobusCmd> arm_cmd() const;

    // --- results and checks ------------------------------------------------------------------
    /// Normalises a channel outcome: queries count 0, 1, 2 and 9 as success;
    /// motion commands count 0 and 2 only while the controller says it is ready.
    /// @param code the channel's outcome.
    /// @param is_move true for a motion command.
    /// @param mode for motion commands, the mode the command expects; a different current
    ///        mode is logged as a warning (-1: no check).
    /// @return 0 for success, 9 (`STATE_NOT_READY`) for a motion command sent while
    ///         the controller is not ready, else `code` unchanged.
    int check_code(int code, bool is_move = false, int mode = -1);
    /// True when the firmware version is at least major.minor.revision; runs
    /// the version check first (one query) when no version is known.
    bool version_is_ge(int major, int minor = 0, int revision = 0);

    // --- waiting and readiness ---------------------------------------------------------------
    /// The ready guard's test: the ready flag when check_is_ready is on and the
    /// firmware is older than 1.5.20, otherwise true.
    bool check_vekta_is_ready();
    /// check_simulation_mode is on and the controller reports a simulation robot.
    bool check_is_simulation_robot() const;
    /// Waits for the end of a motion (no limit when `timeout` is absent): 0,
    /// NOT_CONNECTED, HAS_ERROR, EMERGENCY_STOP or WAIT_FINISH_TIMEOUT.
    ///
    /// Blocks the calling thread; `timeout` is in seconds and is extended by
    /// any remaining motion sleep time. Returns 0 as soon as the mode is not
    /// 0. An interrupt (`vekta::interrupt_requested()`) ends the wait with
    /// WAIT_FINISH_TIMEOUT.
    int wait_move(std::optional<double> timeout = std::nullopt);
    /// True when a fresh get_state finds state 1 (moving).
    bool get_is_moving();
    /// Blocks while the arm is paused (check_is_pause on, connected, reports on,
    /// state 3) until a report, set_state or disconnect ends the pause.
    /// No time limit; an interrupt also ends it. On the report (or polling)
    /// thread itself, from an inline subscriber, it does not wait: only that
    /// thread's own reports could end the pause.
    void wait_until_not_pause();
    /// Waits while the controller's queue holds max_cmdnum commands or more
    /// (check_cmdnum_limit on). No time limit; ends on disconnect or interrupt.
    void wait_until_cmdnum_lt_max();
    /// Commands waiting in the controller's queue (queried first when reports are off).
    int cmd_num();

    // --- state changes the ready guard's auto-enable path uses -------------------------------
    /// Sets the controller state (0 start, 3 pause, 4 stop), re-reads it and
    /// re-evaluates readiness. Fires the state-changed callbacks when the
    /// state changed and wakes callers waiting on a pause once it is over.
    /// @return 0, -1 when not connected, or the channel's outcome.
    int set_state(int state = 0);
    /// Sets the controller mode (with the detection parameter on firmware 1.10.0+).
    /// @param mode 0 position control, 1 servo motion, 2 joint teaching, 3 Cartesian teaching,
    ///        4 joint velocity, 5 Cartesian velocity, 6 joint online planning, 7 Cartesian online planning.
    /// @param detection_param sent on firmware 1.10.0 or later (negative values send 0).
    /// @return 0, -1 when not connected, or the channel's outcome.
    int set_mode(int mode = 0, int detection_param = 0);
    /// Enables (or disables) joint `servo_id` 1-7, or all joints when absent or 8;
    /// std::invalid_argument for any other id. Skipped (returns 0) on a
    /// simulation robot while check_simulation_mode is on.
    /// @return 0, -1 when not connected, or the channel's outcome.
    int motion_enable(bool enable = true, std::optional<int> servo_id = std::nullopt);

    // --- pose, joints, payload (state_*.cpp) ---------------------------------------------------
    // Angles are degrees unless `is_radian` (absent: the session's unit) asks
    // for radians; lengths millimetres. A failed query returns the last known
    // values with its code; a refused one (-1) returns zeros. Each query is
    // one transaction (blocks at most one command timeout).
    /// (code, TCP pose [x, y, z, roll, pitch, yaw]), rounded to 6 decimals.
    std::pair<int, Pose> get_position(std::optional<bool> is_radian = std::nullopt);
    /// (code, TCP pose with axis-angle orientation [x, y, z, rx, ry, rz]).
    std::pair<int, Pose> get_position_aa(std::optional<bool> is_radian = std::nullopt);
    /// All seven angles (servo_id absent, 8 or above 7) or joint servo_id's;
    /// `is_real` reads the measured positions (firmware 1.9.110 on).
    /// std::invalid_argument for a servo_id below 1.
    std::pair<int, ServoAngles> get_servo_angle(std::optional<int> servo_id = std::nullopt,
                                                std::optional<bool> is_radian = std::nullopt, bool is_real = false);
    /// `num` 1-3 groups of seven: positions, velocities, efforts (efforts are
    /// never converted). Nothing is stored. std::invalid_argument for another num.
    std::pair<int, JointStates> get_joint_states(std::optional<bool> is_radian = std::nullopt, int num = 3);
    /// The offset of pose2 from pose1 (six values each, else
    /// std::invalid_argument); on failure the controller's raw values.
    /// @param pose1 reference pose [x, y, z, roll, pitch, yaw] (mm, angles in the call's unit).
    /// @param pose2 pose whose offset from pose1 is wanted, in the same form.
    /// @param orient_type_in orientation type of both poses, passed to the controller (default 0).
    /// @param orient_type_out orientation type of the result, passed to the controller (default 0).
    /// @param is_radian angles in radians when true, degrees when false; absent: the session's unit.
    std::pair<int, std::vector<double>> get_pose_offset(const std::vector<double>& pose1,
                                                        const std::vector<double>& pose2, int orient_type_in = 0,
                                                        int orient_type_out = 0,
                                                        std::optional<bool> is_radian = std::nullopt);
    /// Payload mass (kg) and centre of gravity ([x, y, z] mm); the channel's
    /// outcome unchanged. std::invalid_argument for a short centre or a
    /// value that is not finite.
    int set_tcp_load(double weight, const std::vector<double>& center_of_gravity);
    /// Switches the controller's simulation robot on or off.
    /// @return 0, -1 when not connected, or the channel's outcome.
    int set_simulation_robot(bool on_off);
    /// The dry-run type of later motions (OnlyCheckType); other values store 0.
    void set_only_check_type(int only_check_type = 0);

    // --- state properties ----------------------------------------------------------------------
    // Angles in degrees unless the session works in radians. Those that name
    // a query run it first when reports are disabled.
    Pose position();                      ///< get_position
    Pose position_aa();                   ///< get_position_aa
    JointArray angles();                  ///< get_servo_angle
    Pose last_used_position() const;      ///< Target pose of the last Cartesian motion (mm, session angle unit).
    JointArray last_used_angles() const;  ///< Target angles of the last joint motion (session angle unit).
    double last_used_tcp_speed() const;   ///< Last Cartesian speed, mm/s (100 after connect).
    double last_used_tcp_acc() const;     ///< Last Cartesian acceleration, mm/s^2 (2000 after connect).
    /// Last joint speed, deg/s or rad/s by the session's unit (20 deg/s after connect).
    double last_used_joint_speed() const;
    /// Last joint acceleration, deg/s^2 or rad/s^2 (500 deg/s^2 after connect).
    double last_used_joint_acc() const;
    /// Joint jerk, deg/s^3 or rad/s^3 by the session's unit (20 rad/s^3 until a rich report).
    double joint_jerk() const;
    std::array<double, 2> joint_speed_limit() const;  ///< [min, max] joint speed, deg/s or rad/s by the session's unit.
    std::array<double, 2> joint_acc_limit() const;    ///< [min, max] joint acceleration, deg/s^2 or rad/s^2.
    double tcp_jerk() const;                          ///< Cartesian jerk, mm/s^3 (1000 until a rich report).
    /// [min, max] Cartesian speed, mm/s ([0.1, 1000] until a rich report).
    std::array<double, 2> tcp_speed_limit() const;
    /// [min, max] Cartesian acceleration, mm/s^2 ([1, 50000] until a rich report).
    std::array<double, 2> tcp_acc_limit() const;
    Pose position_offset() const;  ///< TCP offset [x, y, z, roll, pitch, yaw] from reports.
    Pose world_offset() const;     ///< World offset [x, y, z, roll, pitch, yaw] from rich reports.
    int state();                   ///< get_state
    int mode() const;  ///< Controller mode from reports (0 position control ... 7 Cartesian online planning).
    JointArray joints_torque() const;     ///< Joint torques (or currents) from reports, one per joint 1-7.
    TcpLoad tcp_load() const;             ///< Payload mass (kg) and centre of gravity (mm) from reports.
    int collision_sensitivity() const;    ///< Collision sensitivity (0-5) from reports.
    int teach_sensitivity() const;        ///< Teach sensitivity (1-5) from reports.
    BitList motor_brake_states() const;   ///< Per joint: 1 brake released, 0 engaged; -1 until a report.
    BitList motor_enable_states() const;  ///< Per joint: 1 motor enabled, 0 disabled; -1 until a report.
    /// Joint temperatures (whole degrees, as the controller reports them) from rich reports.
    JointArray temperatures() const;
    std::array<double, 3> gravity_direction() const;  ///< Gravity direction vector from reports ([0, 0, -1] before).
    long long count() const;                          ///< The controller's counter from rich reports; -1 not yet known.
    std::array<std::array<int, 2>, 8> servo_codes() const;  ///< Per joint (status, servo error code) from rich reports.
    JointArray voltages() const;                            ///< Joint voltages, V, from rich reports.
    JointArray currents() const;       ///< Joint currents as the controller reports them, from rich reports.
    CgpioStates cgpio_states() const;  ///< The controller IO block from rich reports.
    /// Force-torque sensor, external force [fx, fy, fz, tx, ty, tz] from real and rich reports.
    Pose ft_ext_force() const;
    /// Force-torque sensor, raw values [fx, fy, fz, tx, ty, tz] from real and rich reports.
    Pose ft_raw_force() const;
    double realtime_tcp_speed() const;  ///< Measured Cartesian speed, mm/s, from rich reports.
    /// Measured joint speeds, deg/s or rad/s by the session's unit, from rich reports.
    JointArray realtime_joint_speeds() const;
    bool is_simulation_robot() const;  ///< True when rich reports say the controller runs a simulation robot.
    bool has_error();                  ///< get_err_warn_code
    bool has_warn();                   ///< get_err_warn_code
    /// An error, a stored warning, or the channel's error-or-warning indicator.
    bool has_err_warn();
    bool is_stop();  ///< state 4 or above; get_state
    /// [controller IO reset enable, tool IO reset enable].
    std::array<int, 2> gpio_reset_config() const;
    /// Self-collision detection (on/off), tool type and tool parameters from rich reports.
    SelfCollisionParams self_collision_params() const;
    /// The controller's answer to the last motion dry run.
    int only_check_result() const { return only_check_result_; }

protected:
    /// Whether the calling thread is this connection's report (or polling) thread,
    /// as it is for inline subscribers of report events.
    bool on_report_thread() const;
    /// @cond INTERNAL
    // Implementation shared with the operation families; not for callers.

    // --- guards --------------------------------------------------------------------------------
    // One line at the top of an operation; an engaged result is the refusal code:
    //   if (auto refused = vekta_is_connected()) return *refused;          // "set" shape
    //   if (auto refused = vekta_is_connected()) return {*refused, {}};    // "get" shape
    // or wrap the operation and let its return type pick the shape:
    //   return guarded_motion(auto_enable, [&] { ...; return code; });
    /// -1 (logging "Vekta is not connected") unless the main stream is connected.
    std::optional<int> vekta_is_connected() const;
    /// The ready guard: -1 when not connected, -2 (with two log lines) when not
    /// ready; with `auto_enable` on a not-ready arm it enables the motors and
    /// sets mode 0 and state 0 first.
    std::optional<int> vekta_is_ready(bool auto_enable = false);
    void vekta_wait_until_not_pause() { wait_until_not_pause(); }
    void vekta_wait_until_cmdnum_lt_max() { wait_until_cmdnum_lt_max(); }
    /// `result` when the simulation check applies, so the operation is skipped.
    std::optional<int> vekta_is_not_simulation_mode(int result = 0) const;

    template <class F>
    auto guarded_connected(F&& op) -> decltype(op()) {
        if (auto refused = vekta_is_connected()) return guard_refusal<decltype(op())>(*refused);
        return op();
    }
    template <class F>
    auto guarded_ready(bool auto_enable, F&& op) -> decltype(op()) {
        if (auto refused = vekta_is_ready(auto_enable)) return guard_refusal<decltype(op())>(*refused);
        return op();
    }
    /// Motion operations: wait while paused, wait for queue room, then the ready guard.
    template <class F>
    auto guarded_motion(bool auto_enable, F&& op) -> decltype(op()) {
        wait_until_not_pause();
        wait_until_cmdnum_lt_max();
        return guarded_ready(auto_enable, std::forward<F>(op));
    }
    template <class F>
    auto guarded_not_simulation(int result, F&& op) -> decltype(op()) {
        if (auto skipped = vekta_is_not_simulation_mode(result)) return guard_refusal<decltype(op())>(*skipped);
        return op();
    }
    /// A long transaction (identifications that take minutes): the channel is
    /// held, the protocol flag is 2 and keep-alive traffic is off while it
    /// lasts, both restored afterwards. Not connected: `{NOT_CONNECTED, {}}`.
    /// Defined in the library's sources, for the operations that need it.
    template <class F>
    auto long_transaction(F&& transaction) -> decltype(transaction(std::declval<VobusCmd&>()));
    /// The connection guard with the command channel in hand: `op(VobusCmd&)`
    /// runs only while connected; a session closed between the guard and the
    /// call refuses with NOT_CONNECTED instead of reaching a dead channel.
    template <class F>
    auto guarded_cmd(F&& op) -> decltype(op(std::declval<VobusCmd&>())) {
        using Result = decltype(op(std::declval<VobusCmd&>()));
        if (auto refused = vekta_is_connected()) return guard_refusal<Result>(*refused);
        const auto cmd = arm_cmd();
        if (!cmd) return guard_refusal<Result>(APIState::NOT_CONNECTED);
        return op(*cmd);
    }

    // --- report stream ---------------------------------------------------------------------------
    /// One complete report frame (length header included); never throws.
    void handle_report_frame(ByteView frame);
    /// The same with the session's command channel in hand (null when there
    /// is none): the report thread keeps it for its session, so a frame takes
    /// no connection lock.
    void handle_report_frame(ByteView frame, VobusCmd* cmd);
    /// Copies the current pose and joint angles into the last-used ones,
    /// querying both first when no report stream is connected.
    void sync();

    // Session waits: sleeps that end early when the session is disconnected.
    /// Increases at every disconnect (and when a report thread is retired).
    std::uint64_t session_epoch() const;
    /// Sleeps `seconds`; false when the epoch ended meanwhile (or had already).
    bool sleep_in_session(double seconds, std::uint64_t epoch);

    // Hook of the callback registry.
    std::pair<bool, bool> current_connection_states() const override { return {connected(), reported()}; }

    /// For operation families: the robot object runs `init` once, after every
    /// family has set up its own fields.
    struct DeferInit {};
    explicit Base(DeferInit) {}
    void init(std::optional<std::string> port, bool is_radian, bool do_not_open, BaseOptions options);

    /// The connection guard: logs "Vekta is not connected" when refusing.
    bool vekta_is_connected_check() const;
    /// "API -> {what} -> code={}" at info level for 0, error level otherwise.
    void api_log(std::string_view what, int code) const;
    /// "[prefix], Vekta is (not) ready to move" when the ready flag flips.
    void reevaluate_ready(std::string_view prefix);

    template <class F>
    void update_state(F&& f) {
        std::lock_guard lock(state_m_);
        f(state_);
    }
    template <class F>
    auto read_state(F&& f) const {
        std::lock_guard lock(state_m_);
        return f(state_);
    }

    // Connection objects; replaced at every connect, shared with callers in flight.
    mutable std::mutex conn_m_;
    std::shared_ptr<Port> stream_;
    std::shared_ptr<VobusCmd> arm_cmd_;
    std::shared_ptr<Port> stream_503_;
    std::shared_ptr<VobusCmd> arm_cmd_503_;
    std::shared_ptr<Port> stream_report_;
    std::string stream_type_ = "serial";
    std::shared_ptr<Port> main_stream() const;
    std::shared_ptr<Port> report_stream() const;

    // Stored connection parameters.
    std::optional<std::string> port_;
    int baudrate_ = VCONF::SerialConf::SERIAL_BAUD;
    std::optional<double> timeout_;
    BaseOptions options_;
    std::atomic<bool> default_is_radian_{false};
    ChannelTimeouts cmd_timeout_{};  // guarded by conn_m_
    std::atomic<int> only_check_type_{0};

    // Identity.
    mutable std::mutex id_m_;
    std::optional<std::string> version_text_;
    std::optional<std::string> sn_;
    std::optional<std::string> control_box_sn_;
    std::array<int, 3> version_numbers_{0, 0, 0};
    /// Firmware up to 0.2.0 (or not known yet) reports the centre of gravity
    /// in metres; kept beside the version for the report thread, lock-free.
    std::atomic<bool> cog_in_metres_{true};
    /// Stores the version numbers and what follows from them (id_m_ held).
    void store_version_numbers(const std::array<int, 3>& version);
    std::atomic<bool> is_old_protocol_{false};
    std::atomic<bool> control_box_1300_{false};
    std::atomic<int> axis_{7};
    std::atomic<int> device_type_{7};
    std::atomic<int> master_id_{0}, slave_id_{0}, motor_tid_{0}, motor_fid_{0};

    // The state record and its companions, guarded by one mutex.
    mutable std::mutex state_m_;
    RobotState state_;
    MotionLimits limits_;
    LastUsedMotion last_used_;
    PeripheralCaches caches_;

    // Session flags and timers.
    std::atomic<bool> is_ready_{false};
    std::atomic<bool> is_sync_{false};
    std::atomic<bool> first_report_{true};
    std::atomic<double> sleep_finish_time_{0};
    std::atomic<double> last_report_time_{0};
    std::atomic<bool> ignore_error_{false};
    std::atomic<bool> ignore_state_{false};
    std::atomic<bool> keep_heart_{true};
    std::atomic<bool> has_motion_cmd_{false};
    std::atomic<bool> need_sync_{false};
    std::atomic<int> only_check_result_{0};

    /// Pause condition: paused motion calls wait here until the state leaves 3.
    struct PauseGate {
        std::mutex m;
        std::condition_variable cv;
        int waiters = 0;
    };
    std::shared_ptr<PauseGate> pause_gate() const;
    /// Threads waiting on any pause gate. A waiter counts itself before it
    /// reads the state, a report after it stores one, so a report that sees
    /// none here can skip the gate: a waiter that came later sees its state.
    std::atomic<int> pause_waiters_{0};

    /// Report thread only: a pose from the reports as last rounded (its raw
    /// bits and the result), so one that did not change is not rounded again.
    struct RoundedPose {
        std::array<float, 6> raw{};
        std::array<double, 6> rounded{};
        bool valid = false;
    };
    RoundedPose tcp_offset_memo_, world_offset_memo_;
    /// Wakes every thread waiting on the pause condition.
    void wake_pause_waiters();

    ThreadManage thread_manage_;

private:
    void reset_state();
    void connect_tcp();
    void connect_serial();
    void finish_connect();
    /// 0 on success, negative on failure.
    int check_version(bool first_check);
    void apply_version_text(const std::string& text);
    void start_timed_comm();
    void stop_timed_comm();
    void timed_comm_loop();

    /// Prints the query's result code and the codes with their titles.
    void show_err_warn_code(int status, int error_code, int warn_code, const std::string& lang);

    // Report stream (opened by connect, followed by the report thread).
    void connect_report();
    void start_report_thread();
    /// Reopening from the report thread: its 2 s pause ends with the session `epoch`.
    void connect_report(std::uint64_t epoch);
    void report_loop(std::shared_ptr<Port> main, std::shared_ptr<VobusCmd> cmd, std::uint64_t epoch);
    /// Ends the session's waits and tells the report thread to stop (disconnect).
    void end_session_waits();
    /// Stops and joins the report thread of an earlier connection (connect).
    void end_report_thread();
    /// The end of a session lost by the connection, called on its report or polling thread.
    void disconnect_from_report_thread();
    /// The ready guard's auto-enable path.
    void auto_enable_arm();
    /// Reads pose and joint angles from the controller into the state record.
    void query_pose_and_angles();
    friend class ReportHandler;

    mutable std::mutex pause_m_;
    std::shared_ptr<PauseGate> pause_;

    std::mutex timed_m_;
    std::condition_variable timed_cv_;
    bool timed_alive_ = false;
    std::shared_ptr<ManagedThread> timed_comm_thread_;  // guarded by timed_m_
    mutable std::mutex report_thread_m_;
    std::shared_ptr<ManagedThread> report_thread_;  // guarded by report_thread_m_
    mutable std::mutex session_wait_m_;
    std::condition_variable session_wait_cv_;
    std::uint64_t session_epoch_ = 0;  // guarded by session_wait_m_
    /// @endcond
};

}  // namespace vekta
