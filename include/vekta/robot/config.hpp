#pragma once
// Arm configuration: the operations of the robot object that configure,
// query or maintain the arm without moving it. Safety limits (reduced mode,
// Cartesian boundary, joint ranges, fence, collision rebound, self-collision
// detection and the tool's collision model), dynamics (jerk, maximum
// accelerations, collision and teach sensitivity, gravity and mounting),
// frames (TCP and world offset), kinematics and limit queries, timers and
// the user counter, servo attach and detach, joint torques, the safe level,
// saving and resetting the controller configuration, a whole-configuration
// snapshot and restore, calibration of tool and user frames, and load and
// friction identification. An operation family over the one shared session.
//
// Units: millimetres; angles in degrees unless the call's is_radian (or
// input_is_radian / return_is_radian) says radians; absent means the
// session's unit. Poses and offsets are [x, y, z, roll, pitch, yaw]; only
// elements 3-5 are angles. Everything goes to the controller in radians.
//
// Results: a code (0 success) or a (code, value) pair whose value means
// something only for code 0. A disconnected session gets -1 (NOT_CONNECTED)
// without anything being sent. "raw" operations return the channel's code
// unchanged; "checked" ones fold the controller's error (1), warning (2) and
// not-ready (9) flags into 0.
//
// Argument errors (std::invalid_argument, before anything is sent): short
// sequences, sensitivities out of range, servo ids out of range, incomplete
// collision-model parameters, numbers that are not finite.

#include "vekta/config/collision_tool.hpp"
#include "vekta/robot/base.hpp"
#include "vekta/robot/state_types.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vekta {

/// The reduced-mode settings in the caller's units. Before firmware 1.2.11
/// the controller reports only the first four; the rest are then 0. In a
/// configuration given to set_firmware_config the last three may be absent.
struct ReducedStatesInfo {
    int on = 0;                         ///< reduced mode on (1) or off (0)
    std::array<int, 6> tcp_boundary{};  ///< mm: x max, x min, y max, y min, z max, z min
    double tcp_speed = 0;               ///< reduced maximum TCP speed, mm/s
    double joint_speed = 0;             ///< reduced maximum joint speed, deg/s (1 decimal) or rad/s
    std::optional<std::array<double, 14>> joint_ranges = std::array<double, 14>{};  ///< min, max per joint
    std::optional<int> fense_on = 0;                                                ///< fence (safety boundary) on
    std::optional<int> collision_rebound = 0;                                       ///< collision rebound on
    bool operator==(const ReducedStatesInfo&) const = default;                      ///< Field by field.
};

/// The whole configuration snapshot. get_firmware_config fills every entry;
/// set_firmware_config applies the entries present. Angles in the session's
/// unit.
struct FirmwareConfig {
    std::optional<int> coll_sens{};                          ///< "COLL_SENS", 0-5
    std::optional<int> teach_sens{};                         ///< "TEACH_SENS", 1-5
    std::optional<std::array<double, 3>> grav_dir{};         ///< "GRAV_DIR"
    std::optional<TcpLoad> tcp_load{};                       ///< "TCP_LOAD": kg, [x, y, z] mm
    std::optional<Pose> tcp_offset{};                        ///< "TCP_OFFSET"
    std::optional<double> tcp_maxacc{};                      ///< "TCP_MAXACC", mm/s^2
    std::optional<double> tcp_jerk{};                        ///< "TCP_JERK", mm/s^3
    std::optional<double> joint_maxacc{};                    ///< "JOINT_MAXACC"
    std::optional<double> joint_jerk{};                      ///< "JOINT_JERK"
    std::optional<Pose> world_offset{};                      ///< "WORLD_OFFSET"
    std::optional<int> report_tau_or_i{};                    ///< "REPORT_TAU_OR_I"
    std::optional<std::vector<int>> cgpio_input_func{};      ///< "CGPIO_INPUT_FUNC_CONFIG"
    std::optional<std::vector<int>> cgpio_output_func{};     ///< "CGPIO_OUTPUT_FUNC_CONFIG"
    std::optional<ReducedStatesInfo> reduced_states{};       ///< "REDUCED_STATES"
    std::optional<std::array<int, 2>> gpio_reset{};          ///< "GPIO_RESET_CONFIG": controller IO, tool IO
    std::optional<SelfCollisionParams> coll_params{};        ///< "COLL_PARAMS"
    bool operator==(const FirmwareConfig&) const = default;  ///< Entry by entry.
};

/// Named parameters of set_collision_tool_model (mm). Each takes precedence
/// over the positional value in its place.
struct CollisionModelParams {
    std::optional<double> x{} /**< Box edge along x, mm. */, y{} /**< Box edge along y, mm. */,
        z{} /**< Box edge along z, mm. */;
    std::optional<double> radius{} /**< Cylinder radius, mm. */, height{} /**< Cylinder height, mm. */;
};

/// set_tcp_offset's named option: wait for motion to end first.
struct TcpOffsetOptions {
    bool wait = false;  ///< Wait for the arm's motion to end before setting (default false).
};

/// Argument error texts of the configuration operations.
namespace ConfigArgText {
/// set_servo_detach: servo_id outside 1-8.
inline constexpr const char* DETACH_ID = "The value of parameter servo_id can only be 1-8.";
/// Not four taught poses.
inline constexpr const char* FOUR_POINTS = "The parameter four_points must contain 4 TCP points";
/// A taught pose with fewer than six values (four-point calibration).
inline constexpr const char* FOUR_POINTS_EACH =
    "Each TCP point in the parameter four_points must contain x/y/z/roll/pitch/yaw";
/// Not three taught poses.
inline constexpr const char* THREE_POINTS = "The parameter three_points must contain 3 TCP points";
/// A taught pose with fewer than six values (three-point calibration).
inline constexpr const char* THREE_POINTS_EACH =
    "Each TCP point in the parameter three_points must contain x/y/z/roll/pitch/yaw";
/// BOX model without x, y and z.
inline constexpr const char* BOX_PARAMS = "params error, must specify x,y,z parameter";
/// CYLINDER model without radius and height.
inline constexpr const char* CYLINDER_PARAMS = "params error, must specify radius,height parameter";
}  // namespace ConfigArgText

/// Arm configuration, safety settings, frames, kinematics queries,
/// calibration and identification (an operation family of `Vekta`).
///
/// Units and result conventions are in the note at the top of this header:
/// mm and the session's angle unit; "raw" codes are the channel's outcome
/// unchanged, "checked" ones fold 1, 2 and 9 into 0; -1 when not connected.
/// Every operation runs on the caller's thread and may be called from any
/// thread (the command channel serialises transactions). Most are one
/// transaction (blocking at most one command timeout); the identification
/// operations hold the command channel for minutes (at most 500 s) until
/// the controller answers, and end at once when the session disconnects.
class Config : virtual public Base {
public:
    // --- servo power, torque, safe level --------------------------------------------------------
    /// Enables joint servo_id (1 to the joint count; 8 or absent: every
    /// joint), starts the controller and synchronises the last used pose and
    /// angles. The code of the enable.
    int set_servo_attach(std::optional<int> servo_id = std::nullopt);
    /// Releases the brake of joint servo_id (1-8, 8: every joint); raw code.
    int set_servo_detach(std::optional<int> servo_id = std::nullopt);
    /// Remote shutdown of the controller (value 1); raw code.
    int shutdown_system(int value = 1);
    /// Joint torques: at least 7 values (first 7 sent). Ready guard; raw code.
    int set_joints_torque(const std::vector<double>& joints_torque);
    /// The joint torques (stored in the session): all seven when servo_id is
    /// absent, 8 or above 7, else joint servo_id's. Checked code.
    std::pair<int, ServoAngles> get_joints_torque(std::optional<int> servo_id = std::nullopt);
    /// (raw code, safe level).
    std::pair<int, int> get_safe_level();
    /// Sets the controller's safe level (default 4); raw code.
    int set_safe_level(int level = 4);

    // --- reduced mode and safety boundary -----------------------------------------------------------
    /// Switches reduced mode (lower speed limits and the safety boundary) on or off; raw code.
    int set_reduced_mode(bool on_off);
    /// (checked code, 0/1).
    std::pair<int, int> get_reduced_mode();
    /// mm/s; raw code.
    int set_reduced_max_tcp_speed(double speed);
    /// deg/s or rad/s; raw code.
    int set_reduced_max_joint_speed(double speed, std::optional<bool> is_radian = std::nullopt);
    /// At least 6 values (mm): x pair, y pair, z pair, each sent larger first
    /// and truncated to integers. Raw code.
    int set_reduced_tcp_boundary(const std::vector<double>& boundary);
    /// At least 2 x joint-count values: (min, max) per joint. Each pair is
    /// cut to the joint's table range; a pair wholly outside it gives
    /// OUT_OF_RANGE (-8) without sending. Raw code.
    int set_reduced_joint_range(const std::vector<double>& joint_range, std::optional<bool> is_radian = std::nullopt);
    /// (checked code, the reduced states in the call's unit).
    std::pair<int, ReducedStatesInfo> get_reduced_states(std::optional<bool> is_radian = std::nullopt);
    /// The reply list itself: [raw code].
    std::vector<int> set_fense_mode(bool on_off);
    /// The reply list itself: [raw code].
    std::vector<int> set_collision_rebound(bool on_off);

    // --- timers and the counter ------------------------------------------------------------------
    /// The controller runs function fun_code(param1, param2) secs_later
    /// seconds from now under timer id tid. Raw code.
    int set_timer(int secs_later, int tid, int fun_code, int param1 = 0, int param2 = 0);
    /// Cancels timer `tid`; raw code.
    int cancel_timer(int tid);
    /// Checked code. The counter's value arrives in the reports (count).
    int set_counter_reset();
    /// `val` is ignored: the counter always goes up by one. Checked code.
    int set_counter_increase(int val = 1);

    // --- frames ---------------------------------------------------------------------------------
    /// At least 6 values; raw code.
    int set_world_offset(const std::vector<double>& offset, std::optional<bool> is_radian = std::nullopt);
    /// At least 6 values; with `wait` the arm's motion ends first. Raw code.
    int set_tcp_offset(const std::vector<double>& offset, std::optional<bool> is_radian = std::nullopt,
                       const TcpOffsetOptions& o = {});

    // --- dynamics -----------------------------------------------------------------------------
    int set_tcp_jerk(double jerk);                                                      ///< mm/s^3
    int set_tcp_maxacc(double acc);                                                     ///< mm/s^2
    int set_joint_jerk(double jerk, std::optional<bool> is_radian = std::nullopt);      ///< deg or rad /s^3
    int set_joint_maxacc(double maxacc, std::optional<bool> is_radian = std::nullopt);  ///< deg or rad /s^2
    /// An integer 0-5.
    int set_collision_sensitivity(int value);
    /// An integer 1-5.
    int set_teach_sensitivity(int value);
    /// The first 3 values [x, y, z].
    int set_gravity_direction(const std::vector<double>& direction);
    /// Gravity from the base tilt and the rotation about z:
    /// [sin t1 cos t2, -sin t1 sin t2, -cos t1].
    int set_mount_direction(double base_tilt_deg, double rotation_deg, std::optional<bool> is_radian = std::nullopt);

    // --- persistence and the whole-configuration snapshot ----------------------------------------------
    /// Clears the configuration saved on the controller; raw code.
    int clean_conf();
    /// Saves the current settings on the controller; raw code.
    int save_conf();
    /// Checked code.
    int reload_dynamics();
    /// (code, every entry); the code tells which of the three queries failed.
    std::pair<int, FirmwareConfig> get_firmware_config();
    /// Calls the setter of every present entry that differs from the current
    /// snapshot (the reduced mode always), then save_conf. Failures of single
    /// setters do not stop the later ones.
    void set_firmware_config(const FirmwareConfig& config);

    // --- kinematics and limits -----------------------------------------------------------------
    /// (checked code, 7 joint angles; empty unless 0). At least 6 pose values.
    std::pair<int, std::vector<double>> get_inverse_kinematics(const std::vector<double>& pose,
                                                               std::optional<bool> input_is_radian = std::nullopt,
                                                               std::optional<bool> return_is_radian = std::nullopt);
    /// (checked code, pose; empty unless 0). Up to 7 angles, missing ones 0.
    std::pair<int, std::vector<double>> get_forward_kinematics(const std::vector<double>& angles,
                                                               std::optional<bool> input_is_radian = std::nullopt,
                                                               std::optional<bool> return_is_radian = std::nullopt);
    /// (checked code, true when beyond the limits; absent unless 0). At least
    /// 6 elements; an absent one takes the last used position's.
    std::pair<int, std::optional<bool>> is_tcp_limit(const std::vector<std::optional<double>>& pose,
                                                     std::optional<bool> is_radian = std::nullopt);
    /// Up to 7 elements; an absent one takes the joint's last used angle,
    /// places beyond the list are 0.
    std::pair<int, std::optional<bool>> is_joint_limit(const std::vector<std::optional<double>>& joint,
                                                       std::optional<bool> is_radian = std::nullopt);
    /// (checked code, the radius). Disconnected: (-1, 0) here; the Python
    /// binding returns the bare -1.
    std::pair<int, double> get_tcp_rotation_radius(int value = 6);
    /// The reply list: (raw code, the velocity). eveloc is sent unconverted.
    std::pair<int, double> get_max_joint_velocity(double eveloc, const std::vector<double>& joint_pos,
                                                  std::optional<bool> is_radian = std::nullopt);

    // --- self-collision ------------------------------------------------------------------------
    /// Switches self-collision detection on or off; checked code.
    int set_self_collision_detection(bool on_off);
    /// Types below USE_PRIMITIVES take no parameters (any given are
    /// ignored); CYLINDER takes radius and height, BOX x, y and z (named or
    /// positional); other types from USE_PRIMITIVES up take every positional
    /// value. Checked code.
    int set_collision_tool_model(int tool_type, const std::vector<double>& params = {},
                                 const CollisionModelParams& named = {});

    // --- report content and hardware -----------------------------------------------------------------
    /// 0 joint torques, 1 motor currents in the reports. Checked code.
    int set_report_tau_or_i(int tau_or_i = 0);
    /// (raw code, flag).
    std::pair<int, int> get_report_tau_or_i();
    /// (checked code, three version numbers).
    std::pair<int, std::array<int, 3>> get_power_board_version();
    /// (raw code, two gear type numbers).
    std::pair<int, std::array<int, 2>> get_hd_types();

    // --- calibration (checked codes; values meaningful only for 0) ---------------------------------
    /// [x, y, z] TCP position offset (mm) from 4 taught poses.
    std::pair<int, std::vector<double>> calibrate_tcp_coordinate_offset(
        const std::vector<std::vector<double>>& four_points, std::optional<bool> is_radian = std::nullopt);
    /// [roll, pitch, yaw] TCP orientation offset.
    std::pair<int, std::vector<double>> calibrate_tcp_orientation_offset(
        const std::vector<double>& rpy_be, const std::vector<double>& rpy_bt,
        std::optional<bool> input_is_radian = std::nullopt, std::optional<bool> return_is_radian = std::nullopt);
    /// [roll, pitch, yaw] of a user frame from 3 taught poses (origin, +x, +y side).
    std::pair<int, std::vector<double>> calibrate_user_orientation_offset(
        const std::vector<std::vector<double>>& three_points, int mode = 0, int trust_ind = 0,
        std::optional<bool> input_is_radian = std::nullopt, std::optional<bool> return_is_radian = std::nullopt);
    /// [x, y, z] of the user frame's origin (mm).
    std::pair<int, std::vector<double>> calibrate_user_coordinate_offset(const std::vector<double>& rpy_ub,
                                                                         const std::vector<double>& pos_b_uorg,
                                                                         std::optional<bool> is_radian = std::nullopt);

    // --- identification (minutes on the controller; disconnect ends the wait) --------------------------
    /// (checked code, [mass kg, centre x, y, z mm]).
    std::pair<int, std::vector<double>> iden_tcp_load(double estimated_mass = 0);
    /// (checked code, 0 success or -1 failure as the controller reports it);
    /// (API_EXCEPTION, -1) when the serial number (absent: the robot's) is
    /// not one of this arm's family and joint count; nothing is sent then.
    std::pair<int, int> iden_joint_friction(std::optional<std::string> sn = std::nullopt);

protected:
    /// @cond INTERNAL
    Config() : Base(DeferInit{}) {}

private:
    /// The controller IO function lists (inputs, outputs) with the query's code.
    std::pair<int, std::array<std::vector<int>, 2>> cgpio_function_lists();
    int write_cgpio_function(bool output, int ionum, int fun);
    int write_io_reset_when_stop(int io_type, bool on_off);
    void restore_reduced_states(const ReducedStatesInfo& want, const ReducedStatesInfo& now);
    /// @endcond
};

}  // namespace vekta
