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

using Floats = std::span<const double>;

/// Reduced-mode settings as the controller reports them (register 53).
struct ReducedStates {
    int on = 0;                          // reduced mode on (1) or off (0)
    std::array<int, 6> xyz_limits{};     // Cartesian boundary
    float tcp_speed = 0;                 // reduced TCP speed
    float joint_speed = 0;               // reduced joint speed
    std::array<float, 14> joint_ranges{};  // lower, upper per joint; long reply only
    int fense_on = 0;                    // long reply only
    int collis_reb = 0;                  // long reply only
    bool operator==(const ReducedStates&) const = default;
};

/// Decodes the reduced-state reply payload: the short layout (21 bytes) or,
/// when `long_layout`, the 79-byte one with joint ranges, fence and rebound.
ReducedStates decode_reduced_states(ByteView payload, bool long_layout);

class VobusArmCommands {
public:
    /// Only-check motions wait this long and return the controller's 3 check bytes.
    static constexpr double ONLY_CHECK_TIMEOUT = 10.0;
    static constexpr int ONLY_CHECK_REPLY_BYTES = 3;
    static constexpr std::size_t TRAJ_NAME_MAX = 80;
    static constexpr std::size_t TRAJ_NAME_FIELD = 81;
    static constexpr std::size_t ROBOT_SN_LENGTH = 14;
    static constexpr double IDEN_LOAD_TIMEOUT = 500.0;
    static constexpr double IDEN_TCP_LOAD_TIMEOUT = 300.0;
    static constexpr double IDEN_FRICTION_TIMEOUT = 500.0;
    static constexpr int REDUCED_STATES_SHORT = 21;
    static constexpr int REDUCED_STATES_LONG = 79;

    // --- motion -------------------------------------------------------------------------
    // A positive only_check_type is sent as one more byte after the payload:
    // the controller only checks the motion and answers 3 bytes, returned
    // after the code. The _common forms always carry their option bytes and
    // always expect the 3 bytes.
    RawReply move_line(Floats pose, double speed, double acc, double time, int only_check_type = 0);
    RawReply move_line_common(Floats pose, double speed, double acc, double time, double radius = -1, int coord = 0,
                              bool is_axis_angle = false, int only_check_type = 0);
    RawReply move_lineb(Floats pose, double speed, double acc, double time, double radius, int only_check_type = 0);
    RawReply move_joint(Floats joints, double speed, double acc, double time, int only_check_type = 0);
    RawReply move_jointb(Floats joints, double speed, double acc, double radius, int only_check_type = 0);
    RawReply move_gohome(double speed, double acc, double time, int only_check_type = 0);
    int sleep_instruction(double seconds);
    RawReply move_circle(Floats pose1, Floats pose2, double speed, double acc, double time, double percent,
                         int only_check_type = 0);
    RawReply move_circle_common(Floats pose1, Floats pose2, double speed, double acc, double time, double percent,
                                int coord = 0, bool is_axis_angle = false, int only_check_type = 0);
    RawReply move_line_tool(Floats pose, double speed, double acc, double time, int only_check_type = 0);
    int move_servoj(Floats joints, double speed, double acc, double time);
    int move_servo_cartesian(Floats pose, double speed, double acc, double time);
    int set_servot(Floats torques);
    /// A duration below 0 is not sent.
    int vc_set_jointv(Floats velocities, bool sync, double duration = -1);
    int vc_set_linev(Floats velocities, int coord, double duration = -1);
    /// The pose's first 7 values; a shorter pose is padded with zeros.
    RawReply move_relative(Floats pose, double speed, double acc, double time, double radius,
                           bool is_joint_motion = false, bool is_angle_axis = false, int only_check_type = 0);
    RawReply move_line_aa(Floats pose, double speed, double acc, double time, int coord, bool relative,
                          int only_check_type = 0);
    int move_servo_cart_aa(Floats pose, double speed, double acc, int tool_coord, bool relative);

    // --- motion parameters and configuration ---------------------------------------------
    int set_tcp_jerk(double jerk);
    int set_tcp_maxacc(double acc);
    int set_joint_jerk(double jerk);
    int set_joint_maxacc(double acc);
    int set_tcp_offset(Floats offset);
    int set_tcp_load(double mass, Floats centre);
    int set_collis_sens(int sensitivity);
    int set_teach_sens(int sensitivity);
    int clean_conf();
    int save_conf();
    int set_gravity_dir(Floats direction);
    int set_safe_level(int level);
    int set_allow_approx_motion(bool on);
    int set_report_tau_or_i(int tau_or_i);
    int set_world_offset(Floats offset);
    int set_self_collision_detection(bool on);
    /// The parameters (possibly none) as floats, then the tool type byte.
    int set_collision_tool_model(int tool_type, Floats params = {});
    int set_simulation_robot(bool on);
    int set_cartesian_velo_continuous(bool on);
    int shutdown_system(int value);
    int reload_dynamics();

    // --- timers and counters ---------------------------------------------------------------
    int set_timer(int sec_later, int timer_id, int fun_code, int param1 = 0, int param2 = 0);
    int cancel_timer(int timer_id);
    int cnter_reset();
    int cnter_plus();

    // --- reduced mode, limits and safety ----------------------------------------------------
    int set_reduced_linespeed(double speed);
    int set_reduced_jointspeed(double speed);
    RawReply get_reduced_mode();
    int set_reduced_mode(bool on);
    int set_xyz_limits(std::span<const int> limits);
    /// Asks for `length` reply bytes; 79 adds joint ranges, fence and rebound.
    std::pair<int, ReducedStates> get_reduced_states(int length = REDUCED_STATES_SHORT);
    int set_reduced_jrange(Floats ranges);
    int set_fense_on(bool on);
    int set_collis_reb(bool on);
    RawReply get_safe_level();

    // --- queries and kinematics ------------------------------------------------------------
    RawReply get_report_tau_or_i();
    /// Code and one float; a failed write gives code 8 and 0.
    ReplyList<float> get_tcp_rotation_radius(int value);
    ReplyList<float> get_tcp_pose();
    ReplyList<float> get_joint_pos();
    /// num groups of 7 joint values: positions, velocities, efforts.
    ReplyList<float> get_joint_states(int num = 3);
    ReplyList<float> get_ik(Floats pose);
    ReplyList<float> get_fk(Floats joints);
    RawReply is_joint_limit(Floats joints);
    RawReply is_tcp_limit(Floats pose);
    ReplyList<float> get_joint_tau();
    /// Six floats; a failed write gives code 8 followed by 24 eights.
    ReplyList<float> get_pose_offset(Floats pose1, Floats pose2, int orient_type_in = 0, int orient_type_out = 0);
    ReplyList<float> get_position_aa();
    ReplyList<float> get_max_joint_velocity(double eveloc, Floats joints);
    RawReply get_hd_types();
    RawReply get_power_board_version();

    // --- trajectory recording -------------------------------------------------------------
    int set_record_traj(int value);
    /// Names longer than 80 characters are refused (code 12) without sending;
    /// otherwise sleeps wait_time seconds after the transaction.
    int save_traj(std::string_view name, double wait_time = 2);
    int load_traj(std::string_view name, double wait_time = 2);
    int playback_traj(int times, int speed_factor = 1);
    /// Firmware before the speed factor existed.
    int playback_traj_old(int times);
    RawReply get_traj_rw_status();

    // --- identification and calibration ---------------------------------------------------
    /// The estimated mass is sent only when above 0.
    ReplyList<float> iden_load(int type, int n, double timeout = IDEN_LOAD_TIMEOUT, double estimated_mass = 0);
    /// Mass, then the centre of mass.
    ReplyList<float> iden_tcp_load(double estimated_mass = 0);
    ReplyList<float> iden_joint_friction(std::string_view robot_sn, double timeout = IDEN_FRICTION_TIMEOUT);
    ReplyList<float> cali_tcp_pose(std::span<const std::vector<double>> four_points);
    ReplyList<float> cali_tcp_orient(Floats rpy_be, Floats rpy_bt);
    /// Code and three floats; a failed write gives code 8 and zeros.
    ReplyList<float> cali_user_orient(std::span<const std::vector<double>> three_points, int mode = 0,
                                      int trust_ind = 0);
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
