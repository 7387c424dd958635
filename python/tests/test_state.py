"""State operations and properties through the facade, against vekta-sim."""
import math

import pytest

from conftest import eventually


def test_pose_queries_in_the_callers_unit(connect):
    arm = connect()
    code, pose = arm.get_position()
    assert code == 0
    assert pose[:3] == [201.5, 0.0, 140.5]
    assert pose[3] == pytest.approx(180.0, abs=1e-4)
    assert arm.get_position(is_radian=True)[1][3] == pytest.approx(math.pi, abs=1e-6)
    assert arm.get_position_aa()[1][3] == pytest.approx(180.0, abs=1e-4)
    assert arm.position == pytest.approx([201.5, 0, 140.5, 180, 0, 0], abs=1e-3)


def test_servo_angle_one_or_all(connect):
    arm = connect()
    assert arm.set_servo_angle(angle=[10, 20, -30, 0, 0, 0], speed=180, wait=True) == 0
    code, one = arm.get_servo_angle(servo_id=3)
    assert code == 0 and one == pytest.approx(-30, abs=1e-4)
    for servo_id in (None, 8, 9):
        code, all_seven = arm.get_servo_angle(servo_id)
        assert code == 0 and len(all_seven) == 7
        assert all_seven[1] == pytest.approx(20, abs=1e-4)
    assert arm.angles[:3] == pytest.approx([10, 20, -30], abs=1e-4)
    assert arm.get_servo_angle(2, is_radian=True)[1] == pytest.approx(math.radians(20), abs=1e-6)
    with pytest.raises(ValueError):
        arm.get_servo_angle(0)


@pytest.mark.parametrize("num", [1, 2, 3])
def test_joint_states_as_far_as_asked(connect, num):
    arm = connect()
    code, groups = arm.get_joint_states(num=num)
    assert code == 0
    assert len(groups) == num and all(len(g) == 7 for g in groups)


def test_pose_offset(connect):
    arm = connect()
    code, offset = arm.get_pose_offset([200, 0, 100, 180, 0, 0], [210, 0, 100, 180, 0, 90])
    assert code == 0
    assert offset == pytest.approx([10, 0, 0, 0, 0, -90], abs=1e-3)
    with pytest.raises(ValueError):
        arm.get_pose_offset([0] * 5, [0] * 6)


def test_payload_reaches_the_reports(connect):
    arm = connect()
    assert arm.set_tcp_load(1.5, [0, 0, 50]) == 0
    assert eventually(lambda: arm.tcp_load == [1.5, [0.0, 0.0, 50.0]])
    with pytest.raises(ValueError):
        arm.set_tcp_load(1.5, [0, 0])


def test_simulation_robot_flag(connect):
    arm = connect()
    assert eventually(lambda: arm.is_simulation_robot is True)
    assert arm.set_simulation_robot(False) == 0
    assert eventually(lambda: arm.is_simulation_robot is False)


def test_state_and_codes_query_when_reports_are_off(connect):
    arm = connect("--state", "3", "--error-code", "33", enable_report=False)
    assert arm.state == 3
    assert arm.error_code == 33
    assert arm.has_error and arm.has_err_warn and not arm.has_warn
    assert not arm.arm.is_stop
    assert arm.set_state(4) == 0
    assert arm.arm.is_stop


def test_properties_have_their_shapes(connect):
    arm = connect()
    assert eventually(lambda: arm.tcp_speed_limit == [0.1, 1000.0] or arm.tcp_speed_limit[1] == 1000.0)
    assert arm.joint_speed_limit[1] == pytest.approx(math.degrees(4), rel=1e-6)
    assert arm.last_used_joint_speed == pytest.approx(20)
    assert arm.last_used_tcp_speed == 100
    assert len(arm.cgpio_states) == 12
    assert len(arm.servo_codes) == 8 and arm.servo_codes[0] == [0, 0]
    assert arm.gpio_reset_config == [0, 0]
    assert arm.self_collision_params[:2] == [1, 0]
    assert arm.only_check_result == 0
    assert len(arm.motor_enable_states) == 8
