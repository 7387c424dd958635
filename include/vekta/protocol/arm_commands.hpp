#pragma once
// The arm command catalogue of the command channel. Every command is one
// transaction over a generic helper of VobusCmd (which derives from this
// class): a declaration here and a single helper call in arm_commands_*.cpp.
//
// Values travel as the caller gives them (millimetres, radians). A list
// argument contributes as many values as the command sends: surplus values
// are ignored, a shorter list is a caller error (std::invalid_argument), as
// is a byte argument outside 0-255.

#include "vekta/protocol/reply.hpp"
#include "vekta/utils/bytes.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vekta {

class VobusCmd;

/// A list of numbers sent as single-precision floats, in order.
using Floats = std::span<const double>;

/// Reduced-mode settings as the controller reports them (register 53).
struct ReducedStates {
    int on = 0;                            ///< Reduced mode on (1) or off (0).
    std::array<int, 6> xyz_limits{};       ///< Cartesian boundary in mm, six values in the order set_xyz_limits sends.
    float tcp_speed = 0;                   ///< Reduced TCP speed, mm/s.
    float joint_speed = 0;                 ///< Reduced joint speed, rad/s.
    std::array<float, 14> joint_ranges{};  ///< Lower and upper bound per joint in radians; long reply only, else 0.
    int fense_on = 0;                      ///< Safety fence on (1) or off (0); long reply only, else 0.
    int collis_reb = 0;                    ///< Collision rebound on (1) or off (0); long reply only, else 0.
    /// Field-wise equality.
    bool operator==(const ReducedStates&) const = default;
};

/// Decodes the reduced-state reply payload: the short layout (21 bytes) or,
/// when `long_layout`, the 79-byte one with joint ranges, fence and rebound.
/// A shorter payload decodes as if padded with zero bytes; never throws.
ReducedStates decode_reduced_states(ByteView payload, bool long_layout);

/// The arm commands of the command channel: motion, motion parameters and
/// configuration, timers, reduced mode and safety, kinematic queries,
/// trajectory files, identification and calibration.
///
/// Each operation is one transaction with the controller (write one request,
/// wait for its reply) and returns the transaction code (0 success, else a
/// `VCONF::VobusState` code: 1 the controller holds an error, 2 a warning,
/// 3 timeout, 4-7 a malformed reply, 8 the request could not be written,
/// 10 refused, 12 a parameter refused locally), alone or at the head of a
/// reply list. Codes 1 and 2 still carry decoded values. Values are sent as
/// given: millimetres for lengths, radians for angles, mm/s and rad/s for
/// speeds; this layer converts nothing and checks no limits.
///
/// Threading: any thread may call any command at any time; the channel's
/// transaction lock serialises them, so a call blocks while another
/// transaction runs and then for at most its own timeout (the channel's set
/// or get timeout, 2 s by default; 10 s for only-check motions; the given
/// timeout for identification). Argument errors are `std::invalid_argument`,
/// thrown before anything is sent.
///
/// Only VobusCmd derives from this class; callers reach these operations
/// through a channel object.
class VobusArmCommands {
public:
    /// Only-check motions wait this long and return the controller's 3 check bytes.
    static constexpr double ONLY_CHECK_TIMEOUT = 10.0;
    /// Reply bytes of an only-check motion and of every `_common` motion.
    static constexpr int ONLY_CHECK_REPLY_BYTES = 3;
    /// Longest trajectory file name in characters.
    static constexpr std::size_t TRAJ_NAME_MAX = 80;
    /// Bytes of the name field in trajectory file requests (name, zero-padded).
    static constexpr std::size_t TRAJ_NAME_FIELD = 81;
    /// Characters of a robot serial number.
    static constexpr std::size_t ROBOT_SN_LENGTH = 14;
    /// Default timeout of load identification, seconds.
    static constexpr double IDEN_LOAD_TIMEOUT = 500.0;
    /// Timeout of TCP load identification, seconds.
    static constexpr double IDEN_TCP_LOAD_TIMEOUT = 300.0;
    /// Default timeout of joint friction identification, seconds.
    static constexpr double IDEN_FRICTION_TIMEOUT = 500.0;
    /// Reply length of the short reduced-state layout, bytes.
    static constexpr int REDUCED_STATES_SHORT = 21;
    /// Reply length of the long reduced-state layout, bytes.
    static constexpr int REDUCED_STATES_LONG = 79;

    // --- motion -------------------------------------------------------------------------
    // A positive only_check_type is sent as one more byte after the payload:
    // the controller only checks the motion and answers 3 bytes, returned
    // after the code. The _common forms always carry their option bytes and
    // always expect the 3 bytes.

    /// Linear motion to a Cartesian pose (register 21).
    /// @param pose x, y, z (mm), roll, pitch, yaw (rad); the first 6 values are sent.
    /// @param speed TCP speed, mm/s. @param acc TCP acceleration, mm/s².
    /// @param time motion time, seconds (0 lets speed and acc decide).
    /// @param only_check_type above 0: the controller only checks the motion (10 s timeout).
    /// @return the code; with only-check, followed by the 3 check bytes.
    /// @throws std::invalid_argument pose shorter than 6, or only_check_type above 255.
    RawReply move_line(Floats pose, double speed, double acc, double time, int only_check_type = 0);
    /// Linear motion with blending radius, coordinate frame and orientation form
    /// (register 21): always 3 reply bytes, 10 s timeout.
    /// @param radius blending radius in mm; below 0 means no blending.
    /// @param coord 0 base frame, 1 tool frame. @param is_axis_angle orientation given as axis-angle.
    /// @throws std::invalid_argument pose shorter than 6, or coord / only_check_type outside 0-255.
    /// @param pose, speed, acc, time, only_check_type as move_line.
    RawReply move_line_common(Floats pose, double speed, double acc, double time, double radius = -1, int coord = 0,
                              bool is_axis_angle = false, int only_check_type = 0);
    /// Linear motion blended into the next one with `radius` mm (register 22);
    /// otherwise as move_line.
    RawReply move_lineb(Floats pose, double speed, double acc, double time, double radius, int only_check_type = 0);
    /// Joint motion (register 23).
    /// @param joints target angles in radians; the first 7 values are sent (unused joints 0).
    /// @param speed joint speed, rad/s. @param acc joint acceleration, rad/s². @param time seconds.
    /// @throws std::invalid_argument joints shorter than 7.
    /// @param only_check_type above 0: the controller only checks the motion.
    RawReply move_joint(Floats joints, double speed, double acc, double time, int only_check_type = 0);
    /// Joint motion blended into the next one with `radius` mm (register 24).
    RawReply move_jointb(Floats joints, double speed, double acc, double radius, int only_check_type = 0);
    /// Joint motion to the home position (register 25); speed rad/s, acc rad/s², time s.
    RawReply move_gohome(double speed, double acc, double time, int only_check_type = 0);
    /// Queues a pause of `seconds` in the controller's command queue (register 26).
    /// @return the code.
    int sleep_instruction(double seconds);
    /// Circular motion through pose1 to pose2 (register 27).
    /// @param percent how much of the full circle to run, percent (100 = whole circle).
    /// @throws std::invalid_argument pose1 or pose2 shorter than 6.
    /// @param pose1, pose2 the pose passed through and the end pose: x, y, z (mm), roll, pitch, yaw (rad).
    /// @param speed TCP speed, mm/s. @param acc TCP acceleration, mm/s². @param time motion time, seconds.
    /// @param only_check_type above 0: the controller only checks the motion.
    RawReply move_circle(Floats pose1, Floats pose2, double speed, double acc, double time, double percent,
                         int only_check_type = 0);
    /// Circular motion with coordinate frame and orientation form (register 27):
    /// always 3 reply bytes, 10 s timeout.
    RawReply move_circle_common(Floats pose1, Floats pose2, double speed, double acc, double time, double percent,
                                int coord = 0, bool is_axis_angle = false, int only_check_type = 0);
    /// Linear motion in the tool frame (register 28); as move_line.
    RawReply move_line_tool(Floats pose, double speed, double acc, double time, int only_check_type = 0);
    /// Servo-mode joint target (register 29): 7 angles in radians, speed, acc, time.
    /// @return the code. @throws std::invalid_argument joints shorter than 7.
    int move_servoj(Floats joints, double speed, double acc, double time);
    /// Servo-mode Cartesian target (register 30): pose (mm, rad), speed, acc, time.
    /// @return the code. @throws std::invalid_argument pose shorter than 6.
    int move_servo_cartesian(Floats pose, double speed, double acc, double time);
    /// Joint torques, one per joint (register 54); the first 7 values are sent.
    /// @return the code. @throws std::invalid_argument torques shorter than 7.
    int set_servot(Floats torques);
    /// Joint velocity control target (register 81).
    /// @param velocities rad/s per joint; the first 7 are sent.
    /// @param sync all joints start and stop together.
    /// @param duration seconds the velocity holds; a duration below 0 is not sent.
    /// @return the code. @throws std::invalid_argument velocities shorter than 7.
    int vc_set_jointv(Floats velocities, bool sync, double duration = -1);
    /// Cartesian velocity control target (register 82): 6 values (mm/s, rad/s),
    /// `coord` 0 base / 1 tool frame, `duration` seconds (below 0 not sent).
    /// @return the code. @throws std::invalid_argument velocities shorter than 6, coord outside 0-255.
    int vc_set_linev(Floats velocities, int coord, double duration = -1);
    /// Relative motion (register 83): the pose's first 7 values; a shorter pose is padded with zeros.
    /// @param radius blending radius, mm. @param is_joint_motion the offset is in joint space.
    /// @param is_angle_axis the orientation offset is axis-angle.
    /// @param pose the offset: mm and rad, or rad per joint.
    /// @param speed, acc, time, only_check_type as move_line (rad/s and rad/s² for joint motion).
    RawReply move_relative(Floats pose, double speed, double acc, double time, double radius,
                           bool is_joint_motion = false, bool is_angle_axis = false, int only_check_type = 0);
    /// Linear motion to an axis-angle pose (register 92).
    /// @param coord 0 base / 1 tool frame. @param relative the pose is an offset.
    /// @throws std::invalid_argument pose shorter than 6, coord outside 0-255.
    /// @param pose, speed, acc, time, only_check_type as move_line.
    RawReply move_line_aa(Floats pose, double speed, double acc, double time, int coord, bool relative,
                          int only_check_type = 0);
    /// Servo-mode axis-angle Cartesian target (register 93); `tool_coord` travels as a float.
    /// @return the code. @throws std::invalid_argument pose shorter than 6.
    int move_servo_cart_aa(Floats pose, double speed, double acc, int tool_coord, bool relative);

    // --- motion parameters and configuration ---------------------------------------------
    // Each returns the code; timeout is the channel's set timeout.

    /// TCP jerk, mm/s³ (register 31).
    int set_tcp_jerk(double jerk);
    /// Largest TCP acceleration, mm/s² (register 32).
    int set_tcp_maxacc(double acc);
    /// Joint jerk, rad/s³ (register 33).
    int set_joint_jerk(double jerk);
    /// Largest joint acceleration, rad/s² (register 34).
    int set_joint_maxacc(double acc);
    /// TCP offset from the flange: x, y, z (mm), roll, pitch, yaw (rad) (register 35).
    /// @throws std::invalid_argument offset shorter than 6.
    int set_tcp_offset(Floats offset);
    /// TCP payload (register 36): mass in kg, centre of mass x, y, z in mm.
    /// @throws std::invalid_argument centre shorter than 3.
    int set_tcp_load(double mass, Floats centre);
    /// Collision sensitivity 0-5 (register 37). @throws std::invalid_argument outside 0-255.
    int set_collis_sens(int sensitivity);
    /// Teach (free-drive) sensitivity 1-5 (register 38). @throws std::invalid_argument outside 0-255.
    int set_teach_sens(int sensitivity);
    /// Restores the controller's default configuration (register 39).
    int clean_conf();
    /// Stores the current configuration permanently (register 40).
    int save_conf();
    /// Gravity direction as a vector x, y, z in the base frame (register 51).
    /// @throws std::invalid_argument direction shorter than 3.
    int set_gravity_dir(Floats direction);
    /// Safety level byte (register 56). @throws std::invalid_argument outside 0-255.
    int set_safe_level(int level);
    /// Allows approximate motion near singularities (register 66).
    int set_allow_approx_motion(bool on);
    /// What the reports carry per joint: 0 torque, 1 current (register 70).
    int set_report_tau_or_i(int tau_or_i);
    /// World frame offset: x, y, z (mm), roll, pitch, yaw (rad) (register 73).
    /// @throws std::invalid_argument offset shorter than 6.
    int set_world_offset(Floats offset);
    /// Self-collision detection on or off (register 77).
    int set_self_collision_detection(bool on);
    /// Tool model for self-collision checks (register 78): the parameters
    /// (possibly none) as floats, then the tool type byte.
    /// @throws std::invalid_argument tool_type outside 0-255.
    int set_collision_tool_model(int tool_type, Floats params = {});
    /// Simulation mode (the arm does not move) on or off (register 79).
    int set_simulation_robot(bool on);
    /// Continuous Cartesian velocity control on or off (register 80).
    int set_cartesian_velo_continuous(bool on);
    /// Shuts the controller's system down (register 10); value byte as the controller defines it.
    int shutdown_system(int value);
    /// Makes the controller reload its dynamics parameters (register 4).
    int reload_dynamics();

    // --- timers and counters ---------------------------------------------------------------

    /// Schedules command `fun_code` with two parameters `sec_later` seconds
    /// from now under `timer_id` (register 71). @return the code.
    int set_timer(int sec_later, int timer_id, int fun_code, int param1 = 0, int param2 = 0);
    /// Cancels a timer set by set_timer (register 72). @return the code.
    int cancel_timer(int timer_id);
    /// Resets the controller's counter to 0 (register 74). @return the code.
    int cnter_reset();
    /// Adds 1 to the controller's counter (register 75). @return the code.
    int cnter_plus();

    // --- reduced mode, limits and safety ----------------------------------------------------

    /// Reduced-mode TCP speed, mm/s (register 47). @return the code.
    int set_reduced_linespeed(double speed);
    /// Reduced-mode joint speed, rad/s (register 48). @return the code.
    int set_reduced_jointspeed(double speed);
    /// Code, then one byte: reduced mode on (1) or off (0) (register 49).
    RawReply get_reduced_mode();
    /// Reduced mode on or off (register 50). @return the code.
    int set_reduced_mode(bool on);
    /// Cartesian boundary in whole mm: x max, x min, y max, y min, z max, z min
    /// as 32-bit integers (register 52). @return the code.
    /// @throws std::invalid_argument fewer than 6 values.
    int set_xyz_limits(std::span<const int> limits);
    /// Reduced-mode settings (register 53). Asks for `length` reply bytes; 79
    /// adds joint ranges, fence and rebound, any other length leaves them 0.
    /// @return the code and the decoded settings (meaningful for codes 0-2).
    std::pair<int, ReducedStates> get_reduced_states(int length = REDUCED_STATES_SHORT);
    /// Reduced-mode joint ranges: lower and upper bound per joint, radians (register 58).
    /// @return the code. @throws std::invalid_argument fewer than 14 values.
    int set_reduced_jrange(Floats ranges);
    /// Safety fence on or off (register 59). @return the code.
    int set_fense_on(bool on);
    /// Collision rebound on or off (register 60). @return the code.
    int set_collis_reb(bool on);
    /// Code, then the safety level byte (register 57).
    RawReply get_safe_level();

    // --- queries and kinematics ------------------------------------------------------------
    // Reads use the channel's get timeout. A read whose request could not be
    // written gives code 8; most then carry 8s as values (how many depends on
    // the helper, see VobusCmd), get_joint_states none.

    /// Code, then one byte: reports carry torques (0) or currents (1) (register 5).
    RawReply get_report_tau_or_i();
    /// TCP rotation radius for `value` (register 6): code and one float; a
    /// failed write gives code 8 and 0.
    ReplyList<float> get_tcp_rotation_radius(int value);
    /// Code, then the TCP pose x, y, z (mm), roll, pitch, yaw (rad) (register 41).
    ReplyList<float> get_tcp_pose();
    /// Code, then 7 joint angles in radians (register 42).
    ReplyList<float> get_joint_pos();
    /// Joint states (register 42): num groups of 7 joint values: positions (rad),
    /// velocities (rad/s), efforts. @throws std::invalid_argument num outside 0-255.
    ReplyList<float> get_joint_states(int num = 3);
    /// Inverse kinematics (register 43): code, then 7 joint angles (rad) for a pose (mm, rad).
    /// @throws std::invalid_argument pose shorter than 6.
    ReplyList<float> get_ik(Floats pose);
    /// Forward kinematics (register 44): code, then the pose (mm, rad) of 7 joint angles (rad).
    /// @throws std::invalid_argument joints shorter than 7.
    ReplyList<float> get_fk(Floats joints);
    /// Code, then one byte: non-zero when the joint angles (rad) break a joint limit (register 45).
    RawReply is_joint_limit(Floats joints);
    /// Code, then one byte: non-zero when the pose (mm, rad) breaks the TCP limits (register 46).
    RawReply is_tcp_limit(Floats pose);
    /// Code, then 7 joint torques (register 55).
    ReplyList<float> get_joint_tau();
    /// Offset from pose1 to pose2 (register 76): six floats; a failed write
    /// gives code 8 followed by 24 eights.
    /// @param orient_type_in, orient_type_out orientation form bytes of the poses and of the result.
    /// @param pose1, pose2 the two poses, mm and rad.
    ReplyList<float> get_pose_offset(Floats pose1, Floats pose2, int orient_type_in = 0, int orient_type_out = 0);
    /// Code, then the TCP pose in axis-angle form: x, y, z (mm), rx, ry, rz (rad) (register 91).
    ReplyList<float> get_position_aa();
    /// Code, then the largest joint velocity (rad/s) for TCP speed `eveloc`
    /// (mm/s) at the 7 joint angles `joints` (rad) (register 231).
    ReplyList<float> get_max_joint_velocity(double eveloc, Floats joints);
    /// Code, then the 2 hardware type bytes (register 141).
    RawReply get_hd_types();
    /// Code, then the power board's version: 3 bytes (register 140).
    RawReply get_power_board_version();

    // --- trajectory recording -------------------------------------------------------------

    /// Starts (1) or stops (0) trajectory recording (register 61). @return the code.
    int set_record_traj(int value);
    /// Saves the recorded trajectory under `name` on the controller (register 62).
    /// Names longer than 80 characters are refused (code 12) without sending;
    /// otherwise sleeps wait_time seconds after the transaction, whatever the
    /// code (an interrupt request ends that sleep early).
    /// @return the code of the transaction.
    int save_traj(std::string_view name, double wait_time = 2);
    /// Loads the trajectory file `name` on the controller (register 63); as save_traj.
    int load_traj(std::string_view name, double wait_time = 2);
    /// Plays the loaded trajectory `times` times (register 64) at `speed_factor`
    /// (1 recorded speed). @return the code.
    int playback_traj(int times, int speed_factor = 1);
    /// Firmware before the speed factor existed.
    int playback_traj_old(int times);
    /// Code, then the trajectory read/write state byte (`VCONF::TrajState`) (register 65).
    RawReply get_traj_rw_status();

    // --- identification and calibration ---------------------------------------------------

    /// Load identification (register 204): code, then `n` floats. The
    /// estimated mass (kg) is sent only when above 0. Blocks up to `timeout`
    /// seconds (500 by default) while the arm identifies.
    /// @throws std::invalid_argument type outside 0-255.
    ReplyList<float> iden_load(int type, int n, double timeout = IDEN_LOAD_TIMEOUT, double estimated_mass = 0);
    /// TCP load identification (up to 300 s): code, then mass (kg) and the centre of mass x, y, z (mm).
    ReplyList<float> iden_tcp_load(double estimated_mass = 0);
    /// Joint friction identification (register 115): code, then one float.
    /// Blocks up to `timeout` seconds.
    /// @param robot_sn the robot serial number; its first 14 characters are sent.
    /// @throws std::invalid_argument robot_sn shorter than 14 characters.
    /// @param timeout how long to wait for the answer, seconds.
    ReplyList<float> iden_joint_friction(std::string_view robot_sn, double timeout = IDEN_FRICTION_TIMEOUT);
    /// TCP position calibration from four flange poses of 6 values (mm, rad)
    /// (register 111): code, then the TCP offset x, y, z (mm).
    /// @throws std::invalid_argument fewer than 4 points or a point shorter than 6.
    ReplyList<float> cali_tcp_pose(std::span<const std::vector<double>> four_points);
    /// TCP orientation calibration (register 112) from the roll, pitch, yaw (rad)
    /// of a taught point without (rpy_be) and with (rpy_bt) the TCP offset:
    /// code, then the TCP's orientation offset, 3 angles (rad).
    /// @throws std::invalid_argument a list shorter than 3.
    ReplyList<float> cali_tcp_orient(Floats rpy_be, Floats rpy_bt);
    /// User frame orientation from three taught poses of 6 values (mm, rad): its
    /// origin, a point on its +x axis, a point on its +y side (register 113):
    /// code and three angles (rad); a failed write gives code 8 and zeros.
    /// @throws std::invalid_argument fewer than 3 points, a point shorter than 6, mode or trust_ind outside 0-255.
    ReplyList<float> cali_user_orient(std::span<const std::vector<double>> three_points, int mode = 0,
                                      int trust_ind = 0);
    /// User frame origin (register 114) from the frame's roll, pitch, yaw (rad,
    /// as cali_user_orient gives them) and its origin in the base frame (mm):
    /// code, then x, y, z of the origin offset (mm).
    /// @throws std::invalid_argument a list shorter than 3.
    ReplyList<float> cali_user_pos(Floats rpy_ub, Floats origin);

private:
    // Only the channel itself derives from the catalogue.
    friend class VobusCmd;
    VobusArmCommands() = default;
    ~VobusArmCommands() = default;

    VobusCmd& channel();
    /// A motion under the only-check rule.
    RawReply motion(std::uint8_t reg, const std::vector<double>& values, Bytes extra, int only_check_type);
    /// A _common motion: option bytes always, 3 reply bytes, 10 s.
    RawReply motion_common(std::uint8_t reg, const std::vector<double>& values, Bytes options);
    int traj_file(std::uint8_t reg, std::string_view name, double wait_time);
};

}  // namespace vekta
