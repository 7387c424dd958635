"""The arm commands of the command channel `core`, against vekta-sim."""

import math

import pytest

# The arm catalogue of the command channel, by name.
ARM_COMMANDS = """
get_version get_robot_sn motion_en set_state get_state get_cmdnum get_err_code clean_err clean_war set_brake
set_mode servo_addr_w16 servo_addr_r16 servo_addr_w32 servo_addr_r32 servo_set_zero servo_get_dbmsg
servo_error_addr_r32
move_line move_line_common move_lineb move_joint move_jointb move_gohome sleep_instruction move_circle
move_circle_common move_line_tool move_servoj move_servo_cartesian set_servot vc_set_jointv vc_set_linev
move_relative move_line_aa move_servo_cart_aa
set_tcp_jerk set_tcp_maxacc set_joint_jerk set_joint_maxacc set_tcp_offset set_tcp_load set_collis_sens
set_teach_sens clean_conf save_conf set_gravity_dir set_safe_level set_allow_approx_motion set_report_tau_or_i
set_world_offset set_self_collision_detection set_collision_tool_model set_simulation_robot
set_cartesian_velo_continuous shutdown_system reload_dynamics
set_reduced_linespeed set_reduced_jointspeed get_reduced_mode set_reduced_mode set_xyz_limits get_reduced_states
set_reduced_jrange set_fense_on set_collis_reb get_safe_level
get_report_tau_or_i get_tcp_rotation_radius get_tcp_pose get_joint_pos get_joint_states get_ik get_fk
is_joint_limit is_tcp_limit get_joint_tau get_pose_offset get_position_aa get_max_joint_velocity get_hd_types
get_power_board_version
set_record_traj save_traj load_traj playback_traj playback_traj_old get_traj_rw_status
set_timer cancel_timer cnter_reset cnter_plus
iden_load iden_tcp_load iden_joint_friction cali_tcp_pose cali_tcp_orient cali_user_orient cali_user_pos
""".split()

HOME = [201.5, 0.0, 140.5, math.pi, 0.0, 0.0]  # the simulated tool with every joint at 0
BOUNDARY = [500, -500, 400, -400, 300, -300]
RANGES = [-1.0, 1.0] * 7


def test_every_arm_command_is_on_core(connect):
    core = connect().core
    missing = [name for name in ARM_COMMANDS if not callable(getattr(core, name, None))]
    assert missing == []


def close(a, b):
    return len(a) == len(b) and all(math.isclose(abs(x), abs(y), abs_tol=1e-3) for x, y in zip(a, b))


# (write by keyword, expected write result, read back, check of the reply list)
SEND_THEN_READ = [
    (lambda c: c.set_safe_level(level=3), 0, lambda c: c.get_safe_level(), lambda r: r == [0, 3]),
    (lambda c: c.set_report_tau_or_i(tau_or_i=1), 0, lambda c: c.get_report_tau_or_i(), lambda r: r == [0, 1]),
    (lambda c: c.set_reduced_mode(on=True), 0, lambda c: c.get_reduced_mode(), lambda r: r == [0, 1]),
    (lambda c: c.set_xyz_limits(limits=BOUNDARY), 0, lambda c: c.get_reduced_states(),
     lambda r: len(r) == 8 and r[0] == 0 and r[2] == BOUNDARY and r[5:] == [0, 0, 0]),
    (lambda c: c.set_reduced_linespeed(speed=123.5), 0, lambda c: c.get_reduced_states(),
     lambda r: math.isclose(r[3], 123.5)),
    (lambda c: c.set_reduced_jrange(ranges=RANGES + [9.0]), 0, lambda c: c.get_reduced_states(length=79),
     lambda r: len(r) == 8 and close(r[5], RANGES)),
    (lambda c: c.set_state(value=3), 0, lambda c: c.get_state(), lambda r: r == [0, 3]),
]


@pytest.mark.parametrize("write,written,read,check", SEND_THEN_READ)
def test_commands_send_and_read_back(connect, write, written, read, check):
    core = connect().core
    assert write(core) == written
    reply = read(core)
    assert check(reply), reply


# (call, check of the reply list)
QUERIES = [
    (lambda c: c.get_fk(joints=[0.0] * 7), lambda r: r[0] == 0 and close(r[1:], HOME)),
    (lambda c: c.get_ik(pose=HOME), lambda r: r[0] == 0 and close(r[1:], [0.0] * 7)),
    (lambda c: c.is_joint_limit(joints=[7.0] + [0.0] * 6), lambda r: r == [0, 1]),
    (lambda c: c.is_joint_limit(joints=[0.0] * 7), lambda r: r == [0, 0]),
    (lambda c: c.get_joint_states(num=3), lambda r: r[0] == 0 and len(r) == 1 + 21),
    (lambda c: c.get_tcp_pose(), lambda r: r[0] == 0 and len(r) == 7),
    (lambda c: c.get_pose_offset(pose1=HOME, pose2=HOME, orient_type_in=0, orient_type_out=0),
     lambda r: r[0] == 0 and close(r[1:], [0.0] * 6)),
    (lambda c: c.get_power_board_version(), lambda r: r[0] == 0 and len(r) == 4),
    # Only-check motion: one more byte, three check bytes back.
    (lambda c: c.move_line(pose=HOME, speed=50, acc=500, time=0, only_check_type=1),
     lambda r: r[0] in (0, 1, 2) and len(r) == 4),
    # A name over 80 characters is refused without sending.
    (lambda c: c.save_traj(name="x" * 81, wait_time=0), lambda r: r == 12),
]


@pytest.mark.parametrize("call,check", QUERIES)
def test_commands_return_their_reply_lists(connect, call, check):
    reply = call(connect().core)
    assert check(reply), reply


def test_argument_errors(connect):
    core = connect().core
    with pytest.raises(ValueError):
        core.get_fk(joints=[0.0, 0.0])  # seven values are sent
    with pytest.raises(ValueError):
        core.set_collis_sens(value=300)  # one byte
    with pytest.raises(TypeError):
        core.set_tcp_jerk(jerk=1.0, unknown=2)
    with pytest.raises(TypeError):
        core.get_ik([0.0] * 6, radians=True)
