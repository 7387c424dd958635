#pragma once
// The public facade: the one object application code and the parameter dump
// work with.
//
// VektaAPI is the robot object: it derives publicly from Vekta, so every
// operation and property of every family is reachable with the same
// arguments and results, without a forwarding layer to keep in step. What
// the facade adds lives here: `arm` and `core`, the `tcp_offset` property,
// the aliases, and (by hiding the robot's member of the same name) the few
// operations whose defaults differ on the facade.
//
//   vekta::VektaAPI arm("192.168.1.10");
//   auto [code, value] = arm.get_servo_addr_16(3, 0x0105);

#include "vekta/facade/aliases.hpp"
#include "vekta/robot/vekta.hpp"
#include "vekta/web/kivo.hpp"

#include <memory>
#include <optional>
#include <string>

namespace vekta {

/// The public facade: the robot object (every family's operations and
/// properties, see Vekta) plus the client of the controller's web
/// application, the aliases and the few operations whose facade defaults
/// differ. One facade per controller.
///
/// Results: operations return a code (0 success, negative local refusals
/// such as -1 not connected, positive controller and device outcomes) or a
/// (code, value) pair whose value counts only when the code is 0. Argument
/// errors are std::invalid_argument, thrown before anything is sent; the
/// constructor and connect throw ConnectError; web application calls throw
/// KivoError when the web application cannot answer.
///
/// Threading: operations may be called from several threads; every exchange
/// with the controller holds the command channel's lock, so they are
/// serialised. Operations run on the caller's thread and block for their
/// transactions (2 s each by default) and, when asked to wait, at most their
/// timeout; waits end early on disconnect and on an interrupt request.
/// Event callbacks run on the thread that fires them (the report thread for
/// report events; the disconnecting thread for a connection change), or on
/// the session's callback dispatcher or worker pool when the options ask
/// for one (max_callback_thread_count). Destruction
/// disconnects and joins every thread the session started.
class VektaAPI : public Vekta {
public:
    /// Creates the robot object for `port` (an IPv4 address or "localhost",
    /// else a serial device name) and connects unless `do_not_open`; a
    /// connection that cannot be made throws ConnectError.
    explicit VektaAPI(std::optional<std::string> port = std::nullopt, bool is_radian = false, bool do_not_open = false,
                      BaseOptions options = {});
    /// Disconnects and joins the session's threads.
    ~VektaAPI() override;

    /// The robot object.
    Vekta& arm() { return *this; }
    /// The robot object.
    const Vekta& arm() const { return *this; }
    /// The command channel of the current connection (none before the first connect).
    std::shared_ptr<VobusCmd> core() const { return arm_cmd(); }
    /// The robot's position_offset: the TCP offset as last reported, in
    /// millimetres and degrees unless the session works in radians.
    Pose tcp_offset() const { return position_offset(); }
    /// The client of the controller's web application, created after the
    /// robot object for the same port (its web port and read limit from the
    /// options ports.web and web_timeout); it lives as long as the facade.
    Kivo& kivo() { return *kivo_; }

    // --- session: the raw Modbus exchange takes no log switch ----------------------------------
    /// The robot's getset_tgpio_modbus_data without its log switch: `host_id`
    /// comes third (9 the tool-end bus, 11 the control-box bus) and every
    /// exchange logs its "API -> getset_tgpio_modbus_data" line. Results and
    /// argument errors as the robot's.
    std::pair<int, Bytes> getset_tgpio_modbus_data(std::span<const int> datas, int min_res_len = 0,
                                                   int host_id = VCONF::TGPIO_HOST_ID,
                                                   bool is_transparent_transmission = false, bool use_503_port = false,
                                                   std::optional<bool> is_tt = std::nullopt) {
        return Vekta::getset_tgpio_modbus_data(datas, min_res_len, false, host_id, is_transparent_transmission,
                                               use_503_port, is_tt);
    }

    // --- trajectories: the facade waits for a playback by default -----------------------------
    /// The robot's playback_trajectory, waiting for the playback to end by default.
    int playback_trajectory(int times = 1, const std::optional<std::string>& filename = std::nullopt, bool wait = true,
                            int double_speed = 1) {
        return Record::playback_trajectory(times, filename, wait, double_speed);
    }
    /// The controller's own list (no address argument on the facade).
    std::pair<int, std::vector<TrajectoryEntry>> get_trajectories() { return Record::get_trajectories(); }

    // --- event callbacks: location subscribers get the joints too by default ------------------
    /// The robot's register_report_location_callback; by default the
    /// subscriber gets both the Cartesian pose and the joint angles.
    bool register_report_location_callback(Callback callback, const LocationCallbackOptions& options = {
                                                                  .report_cartesian = true, .report_joints = true}) {
        return Vekta::register_report_location_callback(std::move(callback), options);
    }

    // --- the web application (forwarded to kivo(); KivoError when it cannot answer) ------------
    /// Kivo::delete_blockly_app.
    int delete_blockly_app(const std::string& name) { return kivo_->delete_blockly_app(name); }
    /// Kivo::delete_trajectory.
    int delete_trajectory(const std::string& name) { return kivo_->delete_trajectory(name); }
    /// Kivo::get_initial_point.
    std::pair<int, nlohmann::json> get_initial_point() { return kivo_->get_initial_point(); }
    /// Kivo::set_initial_point.
    int set_initial_point(const std::vector<double>& point) { return kivo_->set_initial_point(point); }
    /// Kivo::get_mount_direction.
    std::pair<int, nlohmann::json> get_mount_direction() { return kivo_->get_mount_direction(); }

    // --- aliases (the rest of the alias table arrives with its targets) ----------------------
    // position_offset (for tcp_offset) is the robot's own property of that name.
    /// Alias of register_mtable_mtbrake_changed_callback.
    bool register_maable_mtbrake_changed_callback(Callback callback) {
        return register_mtable_mtbrake_changed_callback(std::move(callback));
    }
    /// Alias of release_mtable_mtbrake_changed_callback.
    bool release_maable_mtbrake_changed_callback(const std::optional<Callback>& callback = std::nullopt) {
        return release_mtable_mtbrake_changed_callback(callback);
    }
    /// Alias of set_pause_time (seconds).
    int set_sleep_time(double sltime, bool wait = false) { return set_pause_time(sltime, wait); }
    /// Alias of get_inverse_kinematics.
    std::pair<int, std::vector<double>> get_ik(const std::vector<double>& pose,
                                               std::optional<bool> input_is_radian = std::nullopt,
                                               std::optional<bool> return_is_radian = std::nullopt) {
        return get_inverse_kinematics(pose, input_is_radian, return_is_radian);
    }
    /// Alias of get_forward_kinematics.
    std::pair<int, std::vector<double>> get_fk(const std::vector<double>& angles,
                                               std::optional<bool> input_is_radian = std::nullopt,
                                               std::optional<bool> return_is_radian = std::nullopt) {
        return get_forward_kinematics(angles, input_is_radian, return_is_radian);
    }

    // --- configuration operations whose facade form differs ---------------------------------------
    /// The robot's set_fense_mode: the reply list, code first.
    std::vector<int> set_fence_mode(bool on) { return set_fense_mode(on); }
    /// Always the whole list of seven torques.
    std::pair<int, JointArray> get_joints_torque() {
        auto [code, torques] = Vekta::get_joints_torque();
        return {code, std::get<JointArray>(torques)};
    }

    /// Alias of get_tgpio_digital.
    std::pair<int, IoReading<int>> get_gpio_digital(std::optional<int> ionum = std::nullopt) {
        return get_tgpio_digital(ionum);
    }
    /// Alias of set_tgpio_digital.
    int set_gpio_digital(int ionum, int value, std::optional<double> delay_sec = std::nullopt) {
        return set_tgpio_digital(ionum, value, delay_sec);
    }
    /// Alias of get_tgpio_analog.
    std::pair<int, IoReading<double>> get_gpio_analog(std::optional<int> ionum = std::nullopt) {
        return get_tgpio_analog(ionum);
    }

    // --- tool and controller IO: the facade's own defaults and selectors ----------------------
    /// An absent delay switches at once.
    int set_tgpio_digital(int ionum, int value, std::optional<double> delay_sec = std::nullopt) {
        return Vekta::set_tgpio_digital(ionum, value, delay_sec);
    }
    /// The robot's set_cgpio_digital; an absent delay switches at once.
    int set_cgpio_digital(int ionum, int value, std::optional<double> delay_sec = std::nullopt) {
        return Vekta::set_cgpio_digital(ionum, value, delay_sec);
    }
    /// Reset of the tool outputs when the robot stops.
    int config_tgpio_reset_when_stop(bool on_off) { return config_io_reset_when_stop(1, on_off); }
    /// Reset of the controller outputs when the robot stops.
    int config_cgpio_reset_when_stop(bool on_off) { return config_io_reset_when_stop(0, on_off); }
    /// The robot's get_suction_cup.
    std::pair<int, int> get_vacuum_gripper() { return Vekta::get_suction_cup(); }
    /// The robot's set_suction_cup, without waiting unless asked.
    int set_vacuum_gripper(bool on, bool wait = false, double timeout = 3.0,
                           std::optional<double> delay_sec = std::nullopt) {
        return Vekta::set_suction_cup(on, wait, timeout, delay_sec);
    }
    /// Aliases of the two above (the facade's, not the robot's, defaults).
    std::pair<int, int> get_suction_cup() { return get_vacuum_gripper(); }
    /// Alias of set_vacuum_gripper.
    int set_suction_cup(bool on, bool wait = false, double timeout = 3.0,
                        std::optional<double> delay_sec = std::nullopt) {
        return set_vacuum_gripper(on, wait, timeout, delay_sec);
    }

    // --- grippers: the Glim gripper is enabled unless told otherwise ---------------------------
    /// The robot's set_glim_gripper_enable, enabling by default.
    int set_glim_gripper_enable(bool enable = true, bool wait = true, double timeout = 3) {
        return Vekta::set_glim_gripper_enable(enable, wait, timeout);
    }

    // --- force-torque sensor and linear track ------------------------------------------------
    /// Alias of get_ft_sensor_config.
    std::pair<int, FtSensorConfig> get_ft_senfor_config() { return get_ft_sensor_config(); }

private:
    std::unique_ptr<Kivo> kivo_;
};

}  // namespace vekta
