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

inline constexpr const char* SDK_VERSION = "1.11.0";

class Base : public Events {
public:
    /// Connects unless `do_not_open`; then fails with the errors of `connect`.
    explicit Base(std::optional<std::string> port = std::nullopt, bool is_radian = false, bool do_not_open = false,
                  BaseOptions options = {});
    ~Base() override;
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;

    // --- lifecycle ---------------------------------------------------------------------
    void connect(const ConnectArgs& args = {});
    /// Never fails; may be called repeatedly.
    void disconnect();
    /// Command timeout (seconds) for both the command and the query timeout.
    ChannelTimeouts set_timeout(double timeout);
    /// (command timeout, query timeout); one value sets both.
    ChannelTimeouts set_timeout(const std::vector<double>& timeouts);
    /// The session's command timeouts as last set.
    ChannelTimeouts current_timeouts() const;

    // --- identity and status ---------------------------------------------------------------
    std::pair<int, std::optional<std::string>> get_version();
    std::pair<int, std::optional<std::string>> get_robot_sn();
    std::pair<int, int> get_state();
    std::pair<int, int> get_cmdnum();
    std::pair<int, std::array<int, 2>> get_err_warn_code(bool show = false, const std::string& lang = "en");
    int clean_error();
    int clean_warn();

    // --- properties -----------------------------------------------------------------------
    bool connected() const;
    bool connected_503() const;
    bool reported() const;
    bool ready() const { return is_ready_; }
    /// Queries the controller first when no version is known yet.
    std::optional<std::string> version();
    std::array<int, 3> version_number() const;
    std::optional<std::string> sn() const;
    std::optional<std::string> control_box_sn() const;
    int axis() const { return axis_; }
    int device_type() const { return device_type_; }
    bool is_slen6() const { return axis_ == 6 && device_type_ == 9; }
    bool default_is_radian() const { return default_is_radian_; }
    int master_id() const { return master_id_; }
    int slave_id() const { return slave_id_; }
    int motor_tid() const { return motor_tid_; }
    int motor_fid() const { return motor_fid_; }
    bool is_old_protocol() const { return is_old_protocol_; }
    bool control_box_is_1300() const { return control_box_1300_; }
    /// The controller's warning and error codes (queried first when reports are off).
    int warn_code();
    int error_code();
    const BaseOptions& options() const { return options_; }
    /// A whole, consistent copy of the state record.
    RobotState robot_state() const;
    /// The command channel of the current connection (exposed by the facade as `core`).
    std::shared_ptr<VobusCmd> arm_cmd() const;

    // --- results and checks ------------------------------------------------------------------
    /// Normalises a channel outcome: queries count 0, 1, 2 and 9 as success;
    /// motion commands count 0 and 2 only while the controller says it is ready.
    int check_code(int code, bool is_move = false, int mode = -1);
    bool version_is_ge(int major, int minor = 0, int revision = 0);

    // --- waiting and readiness ---------------------------------------------------------------
    /// The ready guard's test: the ready flag when check_is_ready is on and the
    /// firmware is older than 1.5.20, otherwise true.
    bool check_vekta_is_ready();
    /// check_simulation_mode is on and the controller reports a simulation robot.
    bool check_is_simulation_robot() const;
    /// Waits for the end of a motion (no limit when `timeout` is absent): 0,
    /// NOT_CONNECTED, HAS_ERROR, EMERGENCY_STOP or WAIT_FINISH_TIMEOUT.
    int wait_move(std::optional<double> timeout = std::nullopt);
    /// True when a fresh get_state finds state 1 (moving).
    bool get_is_moving();
    /// Blocks while the arm is paused (check_is_pause on, connected, reports on,
    /// state 3) until a report, set_state or disconnect ends the pause.
    void wait_until_not_pause();
    /// Waits while the controller's queue holds max_cmdnum commands or more.
    void wait_until_cmdnum_lt_max();
    /// Commands waiting in the controller's queue (queried first when reports are off).
    int cmd_num();

    // --- state changes the ready guard's auto-enable path uses -------------------------------
    /// Sets the controller state (0 start, 3 pause, 4 stop), re-reads it and
    /// re-evaluates readiness.
    int set_state(int state = 0);
    /// Sets the controller mode (with the detection parameter on firmware 1.10.0+).
    int set_mode(int mode = 0, int detection_param = 0);
    /// Enables (or disables) joint `servo_id` 1-7, or all joints when absent or 8;
    /// std::invalid_argument for any other id.
    int motion_enable(bool enable = true, std::optional<int> servo_id = std::nullopt);

    // --- pose, joints, payload (state_*.cpp) ---------------------------------------------------
    // Angles are degrees unless `is_radian` (absent: the session's unit) asks
    // for radians; lengths millimetres. A failed query returns the last known
    // values with its code.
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
    std::pair<int, std::vector<double>> get_pose_offset(const std::vector<double>& pose1,
                                                        const std::vector<double>& pose2, int orient_type_in = 0,
                                                        int orient_type_out = 0,
                                                        std::optional<bool> is_radian = std::nullopt);
    /// Payload mass (kg) and centre of gravity ([x, y, z] mm); the channel's
    /// outcome unchanged. std::invalid_argument for a short centre or a
    /// value that is not finite.
    int set_tcp_load(double weight, const std::vector<double>& center_of_gravity);
    int set_simulation_robot(bool on_off);
    /// The dry-run type of later motions (OnlyCheckType); other values store 0.
    void set_only_check_type(int only_check_type = 0);

    // --- state properties ----------------------------------------------------------------------
    // Angles in degrees unless the session works in radians. Those that name
    // a query run it first when reports are disabled.
    Pose position();     ///< get_position
    Pose position_aa();  ///< get_position_aa
    JointArray angles(); ///< get_servo_angle
    Pose last_used_position() const;
    JointArray last_used_angles() const;
    double last_used_tcp_speed() const;
    double last_used_tcp_acc() const;
    double last_used_joint_speed() const;
    double last_used_joint_acc() const;
    double joint_jerk() const;
    std::array<double, 2> joint_speed_limit() const;
    std::array<double, 2> joint_acc_limit() const;
    double tcp_jerk() const;
    std::array<double, 2> tcp_speed_limit() const;
    std::array<double, 2> tcp_acc_limit() const;
    Pose position_offset() const;
    Pose world_offset() const;
    int state();  ///< get_state
    int mode() const;
    JointArray joints_torque() const;
    TcpLoad tcp_load() const;
    int collision_sensitivity() const;
    int teach_sensitivity() const;
    BitList motor_brake_states() const;
    BitList motor_enable_states() const;
    JointArray temperatures() const;
    std::array<double, 3> gravity_direction() const;
    long long count() const;
    std::array<std::array<int, 2>, 8> servo_codes() const;
    JointArray voltages() const;
    JointArray currents() const;
    CgpioStates cgpio_states() const;
    Pose ft_ext_force() const;
    Pose ft_raw_force() const;
    double realtime_tcp_speed() const;
    JointArray realtime_joint_speeds() const;
    bool is_simulation_robot() const;
    bool has_error();  ///< get_err_warn_code
    bool has_warn();   ///< get_err_warn_code
    /// An error, a stored warning, or the channel's error-or-warning indicator.
    bool has_err_warn();
    bool is_stop();  ///< state 4 or above; get_state
    /// [controller IO reset enable, tool IO reset enable].
    std::array<int, 2> gpio_reset_config() const;
    SelfCollisionParams self_collision_params() const;
    /// The controller's answer to the last motion dry run.
    int only_check_result() const { return only_check_result_; }

protected:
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
    void report_loop(std::shared_ptr<Port> main, std::uint64_t epoch);
    /// Ends the session's waits and tells the report thread to stop (disconnect).
    void end_session_waits();
    /// Stops and joins the report thread of an earlier connection (connect).
    void end_report_thread();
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
    std::shared_ptr<ManagedThread> timed_comm_thread_;
    std::shared_ptr<ManagedThread> report_thread_;
    mutable std::mutex session_wait_m_;
    std::condition_variable session_wait_cv_;
    std::uint64_t session_epoch_ = 0;  // guarded by session_wait_m_
};

}  // namespace vekta
