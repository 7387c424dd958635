// The names the facade offers in Python: its session operations and
// properties, the rows of every operation family, its own members and its
// aliases. A robot-object member that is not listed here is reached through
// `arm` only; on the facade it is an unknown name like any other.

#include "bindings.hpp"

#include <string_view>

namespace vekta::py_bind {

// Returns one shared list of the exact Python names that are offered on the facade class. The list
// is data alone: nothing here binds an operation or checks that a listed name exists, so a binding
// and its row must be kept in step by hand. A row is needed even for an operation bound on the
// robot class alone, such as robotiq_open, whose bind_robotiq is given no facade object. The
// module start-up calls hide_robot_only_members after the binding functions, once both classes
// have their members. Callers share the same vector and can only read it.
const std::vector<std::string_view>& facade_member_names() {
    // Built on the first call and kept until the program exits; C++ makes that initialisation safe
    // when several threads arrive together. The elements are views that own no text, which works
    // because string literals live as long as the program; a view of a temporary string would
    // dangle. Keep the comma after each name: without it the compiler silently joins neighbours,
    // so "angles" "arm" would become the single entry "anglesarm" and both names would be lost.
    // Rows stand in byte order, where an underscore sorts before lower-case letters: get_version
    // comes before getset_tgpio_modbus_data. The vector does not drop duplicates.
    static const std::vector<std::string_view> names = {
    "angles", "arm", "axis", "calibrate_tcp_coordinate_offset", "calibrate_tcp_orientation_offset",
    "calibrate_user_coordinate_offset", "calibrate_user_orientation_offset", "cgpio_states", "clean_conf",
    "clean_error", "clean_glim_gripper_error", "clean_gripper_error", "clean_linear_track_error",
    "clean_warn", "close_glim_gripper", "close_slen6_gripper", "cmd_num", "collision_sensitivity",
    "config_cgpio_reset_when_stop", "config_force_control", "config_tgpio_reset_when_stop", "connect",
    "connected", "control_box_sn", "count", "currents", "default_is_radian", "delete_blockly_app",
    "delete_trajectory", "device_type", "disconnect", "emergency_stop", "error_code", "ft_ext_force",
    "ft_raw_force", "ft_sensor_app_get", "ft_sensor_app_set", "ft_sensor_cali_load", "ft_sensor_enable",
    "ft_sensor_iden_load", "ft_sensor_set_zero", "get_base_board_version", "get_cgpio_analog",
    "get_cgpio_digital", "get_cgpio_state", "get_checkset_default_baud", "get_cmdnum", "get_err_warn_code",
    "get_fk", "get_forward_kinematics", "get_ft_senfor_config", "get_ft_sensor_config", "get_ft_sensor_data",
    "get_ft_sensor_error", "get_glim_gripper_error", "get_glim_gripper_status", "get_gpio_analog",
    "get_gpio_digital", "get_gripper_err_code", "get_gripper_position", "get_gripper_version",
    "get_harmonic_type", "get_hd_types", "get_ik", "get_initial_point", "get_inverse_kinematics",
    "get_is_moving", "get_joint_states", "get_joints_torque", "get_linear_track_error",
    "get_linear_track_is_enabled", "get_linear_track_on_zero", "get_linear_track_pos",
    "get_linear_track_registers", "get_linear_track_sci", "get_linear_track_sco", "get_linear_track_status",
    "get_mount_direction", "get_pose_offset", "get_position", "get_position_aa", "get_reduced_mode",
    "get_reduced_states", "get_report_tau_or_i", "get_robot_sn", "get_safe_level", "get_servo_angle",
    "get_servo_debug_msg", "get_servo_version", "get_state", "get_suction_cup", "get_tgpio_analog",
    "get_tgpio_digital", "get_tgpio_modbus_baudrate", "get_tgpio_version", "get_trajectories",
    "get_trajectory_rw_status", "get_vacuum_gripper", "get_version", "getset_tgpio_modbus_data",
    "gpio_reset_config", "gravity_direction", "has_err_warn", "has_error", "has_warn", "iden_joint_friction",
    "iden_tcp_load", "is_joint_limit", "is_simulation_robot", "is_tcp_limit", "joint_acc_limit", "joint_jerk",
    "joint_speed_limit", "joints_torque", "last_used_angles", "last_used_joint_acc", "last_used_joint_speed",
    "last_used_position", "last_used_tcp_acc", "last_used_tcp_speed", "load_trajectory", "master_id", "mode",
    "motion_enable", "motor_brake_states", "motor_enable_states", "move_arc_lines", "move_circle",
    "move_gohome", "only_check_result", "open_glim_gripper", "open_slen6_gripper", "playback_trajectory",
    "position", "position_aa", "position_offset", "realtime_joint_speeds", "realtime_tcp_speed",
    "register_cmdnum_changed_callback", "register_connect_changed_callback",
    "register_count_changed_callback", "register_error_warn_changed_callback",
    "register_iden_progress_changed_callback", "register_maable_mtbrake_changed_callback",
    "register_mode_changed_callback", "register_mtable_mtbrake_changed_callback", "register_report_callback",
    "register_report_location_callback", "register_state_changed_callback",
    "register_temperature_changed_callback", "release_cmdnum_changed_callback",
    "release_connect_changed_callback", "release_count_changed_callback",
    "release_error_warn_changed_callback", "release_iden_progress_changed_callback",
    "release_maable_mtbrake_changed_callback", "release_mode_changed_callback",
    "release_mtable_mtbrake_changed_callback", "release_report_callback", "release_report_location_callback",
    "release_state_changed_callback", "release_temperature_changed_callback", "reset", "robotiq_close",
    "robotiq_get_status", "robotiq_open", "robotiq_reset", "robotiq_set_activate", "robotiq_set_position",
    "robotiq_status", "run_blockly_app", "run_gcode_file", "save_conf", "save_record_trajectory",
    "self_collision_params", "send_cmd_sync", "servo_codes", "set_allow_approx_motion",
    "set_baud_checkset_enable", "set_cartesian_velo_continuous", "set_cgpio_analog",
    "set_cgpio_analog_with_xyz", "set_cgpio_digital", "set_cgpio_digital_input_function",
    "set_cgpio_digital_output_function", "set_cgpio_digital_with_xyz", "set_checkset_default_baud",
    "set_collision_rebound", "set_collision_sensitivity", "set_collision_tool_model", "set_counter_increase",
    "set_counter_reset", "set_fence_mode", "set_fense_mode", "set_force_control_pid",
    "set_glim_gripper_enable", "set_glim_gripper_speed", "set_gpio_digital", "set_gravity_direction",
    "set_gripper_enable", "set_gripper_mode", "set_gripper_position", "set_gripper_speed", "set_impedance",
    "set_impedance_config", "set_impedance_mbk", "set_initial_point", "set_joint_jerk", "set_joint_maxacc",
    "set_joints_torque", "set_linear_track_back_origin", "set_linear_track_enable", "set_linear_track_pos",
    "set_linear_track_speed", "set_linear_track_stop", "set_mode", "set_mount_direction",
    "set_only_check_type", "set_pause_time", "set_position", "set_position_aa", "set_reduced_joint_range",
    "set_reduced_max_joint_speed", "set_reduced_max_tcp_speed", "set_reduced_mode",
    "set_reduced_tcp_boundary", "set_report_tau_or_i", "set_safe_level", "set_self_collision_detection",
    "set_servo_angle", "set_servo_angle_j", "set_servo_attach", "set_servo_cartesian",
    "set_servo_cartesian_aa", "set_servo_detach", "set_simulation_robot", "set_sleep_time", "set_state",
    "set_suction_cup", "set_tcp_jerk", "set_tcp_load", "set_tcp_maxacc", "set_tcp_offset",
    "set_teach_sensitivity", "set_tgpio_digital", "set_tgpio_digital_with_xyz", "set_tgpio_modbus_baudrate",
    "set_tgpio_modbus_timeout", "set_timeout", "set_tool_position", "set_vacuum_gripper", "set_world_offset",
    "shutdown_system", "slave_id", "sn", "start_record_trajectory", "state", "stop_record_trajectory",
    "stop_slen6_gripper", "tcp_acc_limit", "tcp_jerk", "tcp_load", "tcp_offset", "tcp_speed_limit",
    "teach_sensitivity", "temperatures", "vc_set_cartesian_velocity", "vc_set_joint_velocity", "version",
    "version_number", "voltages", "warn_code", "world_offset",
    };
    // Returning a reference to the static copies nothing, and the reference stays good after the
    // call. Names are plain strings, so each spelling counts as a separate name and needs its own
    // row: set_fence_mode and set_fense_mode are two entries, as are get_ft_sensor_config and
    // get_ft_senfor_config. Removing one as a seeming typo would take that spelling out of the
    // offered names while leaving the other.
    return names;
}

}  // namespace vekta::py_bind
