"""Motion through the facade, against vekta-sim: keywords and defaults,
argument errors, waited moves, pause and resume, emergency stop, dry runs."""
import threading

import pytest

from conftest import eventually

NOT_CONNECTED = -1


NAN = float("nan")
INF = float("inf")


@pytest.mark.parametrize("call", [
    lambda a: a.set_servo_angle(),
    lambda a: a.set_servo_angle(servo_id=2),
    lambda a: a.set_servo_angle(servo_id=2, angle=[1, 2]),
    lambda a: a.set_servo_angle(angle=10),
    lambda a: a.set_servo_angle(angle="ten"),
    lambda a: a.set_servo_angle(angle=[1, "two"]),
    lambda a: a.set_position_aa([1, 2, 3, 4, 5]),
    lambda a: a.set_servo_cartesian([1, 2, 3, 4, 5]),
    lambda a: a.set_servo_angle_j([0, 0, 0]),
    lambda a: a.move_arc_lines([]),
    lambda a: a.set_pause_time("1"),
    lambda a: a.set_position(x=NAN),
    lambda a: a.set_position(x=250, speed=INF),
    lambda a: a.set_servo_angle(angle=[0, NAN]),
    lambda a: a.set_servo_angle_j([0, 0, 0, 0, 0, INF]),
    lambda a: a.move_circle([1, 2, 3, 4, 5, 6], [1, 2, 3, 4, 5, 6], NAN),
    lambda a: a.set_pause_time(INF),
    lambda a: a.vc_set_joint_velocity([NAN]),
    lambda a: a.set_position(x=250, only_check_type=5),
])
def test_argument_errors_send_nothing(connect, call):
    arm = connect()
    with pytest.raises(ValueError):
        call(arm)
    assert arm.cmd_num == 0


def test_unopened_facade_refuses_motion():
    import vekta
    arm = vekta.VektaAPI(do_not_open=True)
    assert arm.set_position(x=300) == NOT_CONNECTED
    assert arm.set_servo_angle(angle=[0] * 6) == NOT_CONNECTED
    assert arm.vc_set_joint_velocity([1]) == NOT_CONNECTED
    arm.emergency_stop()


def test_waited_moves_end_at_their_targets(connect):
    arm = connect()
    assert arm.set_servo_angle(angle=[20, 10, -20, 0, 0, 0], speed=180, wait=True) == 0
    assert arm.angles[:3] == pytest.approx([20, 10, -20], abs=1e-3)
    assert arm.set_position(x=300, y=-40, z=120, speed=600, wait=True) == 0
    assert arm.position[:3] == pytest.approx([300, -40, 120], abs=0.01)
    assert arm.last_used_position[:3] == pytest.approx([300, -40, 120], abs=0.01)
    assert arm.set_position(z=20, relative=True, speed=600, wait=True) == 0
    assert arm.position[2] == pytest.approx(140, abs=0.01)
    assert arm.set_tool_position(z=10, speed=600, wait=True) == 0
    assert arm.position[2] == pytest.approx(130, abs=0.01), "the tool points down"
    assert arm.set_position_aa(axis_angle_pose=[0, 0, 5, 0, 0, 0], relative=True, speed=600, wait=True) == 0
    assert arm.position[2] == pytest.approx(135, abs=0.01)
    assert arm.move_gohome(speed=180, wait=True) == 0
    assert arm.angles == pytest.approx([0] * 7, abs=1e-4)


def test_robot_object_names_the_pose_mvpose(connect):
    import vekta
    arm = connect()
    with pytest.raises(TypeError):
        vekta.Vekta.set_position_aa(arm, axis_angle_pose=[0] * 6)
    assert vekta.Vekta.set_position_aa(arm, mvpose=[0, 0, 1, 0, 0, 0], relative=True) == 0
    assert vekta.Vekta.set_servo_cartesian_aa(arm, mvpose=[0] * 6) == 0
    assert arm.set_servo_cartesian_aa(axis_angle_pose=[0] * 6) == 0


def test_named_options_and_dry_runs(connect):
    arm = connect()
    assert arm.set_position(wait=True) == 0  # the last used pose, synchronised
    before = arm.last_used_position
    assert arm.set_position(x=2000, only_check_type=1) == 1
    assert arm.only_check_result == 1
    assert arm.set_position(x=260, only_check_type=1) == 0
    assert arm.last_used_position == before
    assert arm.set_position(x=260, mvvelo=77) == 0
    assert arm.last_used_tcp_speed == 77
    arm.set_only_check_type(1)
    assert arm.set_servo_angle(servo_id=3, angle=-150, is_radian=False) in (0, 1)
    arm.set_only_check_type()


def test_pause_blocks_motion_calls_until_resumed(connect):
    arm = connect()
    assert arm.set_servo_angle(servo_id=1, angle=60, speed=30) == 0
    assert eventually(lambda: arm.angles[0] > 2)
    assert arm.set_state(3) == 0
    results = []
    caller = threading.Thread(target=lambda: results.append(arm.set_servo_angle(servo_id=2, angle=5)))
    caller.start()
    caller.join(0.3)
    assert caller.is_alive(), "a motion call waits while the arm is paused"
    assert arm.set_state(0) == 0
    caller.join(10)
    assert results == [0]
    assert arm.arm.wait_move() == 0
    assert arm.angles[:2] == pytest.approx([60, 5], abs=1e-3)


def test_emergency_stop_ends_a_waiting_call(connect):
    arm = connect()
    results = []
    mover = threading.Thread(
        target=lambda: results.append(arm.set_servo_angle(servo_id=1, angle=90, speed=20, wait=True)))
    mover.start()
    assert eventually(lambda: arm.angles[0] > 1)
    arm.emergency_stop()
    mover.join(10)
    assert results == [-9]
    assert arm.state == 4
    assert arm.last_used_angles[0] < 90


def test_controller_error_on_a_target_out_of_reach(connect):
    arm = connect()
    assert arm.set_position(x=2000) == 1
    assert eventually(lambda: arm.error_code == 25)
    assert arm.clean_error() == 0


def test_pauses_and_their_alias(connect):
    arm = connect()
    assert arm.set_pause_time(0.2) == 0
    assert arm.set_sleep_time(0.2) == 0
    assert eventually(lambda: arm.cmd_num == 0 and arm.state == 2)


def test_without_reports_the_first_move_synchronises(connect):
    arm = connect(enable_report=False)
    assert arm.set_position(z=150, speed=500, wait=True) == 0
    assert arm.get_position()[1][2] == pytest.approx(150, abs=0.01)


def test_streams_and_velocity(connect):
    arm = connect()
    assert arm.set_mode(1) == 0 and arm.set_state(0) == 0
    assert eventually(lambda: arm.mode == 1)
    assert arm.set_servo_angle_j([5, 0, 0, 0, 0, 0]) == 0
    assert arm.get_servo_angle(1)[1] == pytest.approx(5, abs=1e-4)
    assert arm.set_servo_cartesian_aa(axis_angle_pose=[0, 0, -5, 0, 0, 0], relative=True) == 0
    assert arm.set_mode(4) == 0 and arm.set_state(0) == 0
    assert eventually(lambda: arm.mode == 4)
    assert arm.vc_set_joint_velocity([10], False, True, 0.2) == 0, "facade order: speeds, is_radian, is_sync, duration"
    assert eventually(lambda: arm.state == 2)
    assert arm.vc_set_cartesian_velocity([0] * 6, check_mode=False) == 0
    assert arm.set_cartesian_velo_continuous(True) == 0
    assert arm.set_allow_approx_motion(False) == 0


def test_arc_lines_and_reset(connect):
    arm = connect()
    paths = [[260, 0, 150, 180, 0, 0], [280, 30, 150, 180, 0, 0, 5], [300, 0, 150, 180, 0, 0]]
    assert arm.move_arc_lines(paths, times=2, first_pause_time=0, speed=800, wait=True) is None
    assert arm.position[:3] == pytest.approx([300, 0, 150], abs=0.01)
    assert arm.reset(speed=180, wait=True) is None
    assert arm.angles == pytest.approx([0] * 7, abs=1e-4)
