"""Arm configuration through the module, against vekta-sim: keyword names
and defaults, the facade's own names, aliases, result shapes, argument
errors, the configuration snapshot as a dictionary, and identification."""
import math
import threading
import time

import pytest

import vekta
from conftest import eventually

NOT_CONNECTED = -1
API_EXCEPTION = -3
NAN = float("nan")


def flat(value):
    """Every number of a nested structure, in order (dictionaries by key order)."""
    if isinstance(value, dict):
        return [n for v in value.values() for n in flat(v)]
    if isinstance(value, (list, tuple)):
        return [n for v in value for n in flat(v)]
    return [value]


@pytest.mark.parametrize("call", [
    lambda a: a.set_collision_sensitivity(6),
    lambda a: a.set_collision_sensitivity(2.0),
    lambda a: a.set_collision_sensitivity(True),
    lambda a: a.set_teach_sensitivity(0),
    lambda a: a.set_teach_sensitivity("3"),
    lambda a: a.set_servo_detach(9),
    lambda a: a.set_servo_detach(),
    lambda a: a.set_world_offset([1, 2, 3, 4, 5]),
    lambda a: a.set_tcp_offset([0, 0, 0, NAN, 0, 0]),
    lambda a: a.set_reduced_tcp_boundary([1, 2, 3]),
    lambda a: a.set_reduced_joint_range([0] * 11),
    lambda a: a.set_collision_tool_model(21, radius=10),
    lambda a: a.set_collision_tool_model(22, 1, 2),
    lambda a: a.calibrate_tcp_coordinate_offset([[0] * 6] * 3),
    lambda a: a.calibrate_user_orientation_offset([[0] * 6, [0] * 6, [0] * 5]),
    lambda a: a.get_inverse_kinematics([0, 0, 0]),
    lambda a: a.set_tcp_jerk(NAN),
])
def test_argument_errors_raise_value_error(connect, call):
    arm = connect(enable_report=False)
    with pytest.raises(ValueError):
        call(arm)


def test_unknown_keywords_are_type_errors(connect):
    arm = connect(enable_report=False)
    with pytest.raises(TypeError):
        arm.set_collision_tool_model(22, 1, 2, 3, depth=4)
    with pytest.raises(TypeError):
        arm.set_tcp_offset([0] * 6, wiat=True)
    with pytest.raises(TypeError):
        arm.set_reduced_mode(on_off=True)  # the facade names it `on`


def test_keyword_names_and_defaults(connect):
    arm = connect(enable_report=False)
    assert arm.set_reduced_mode(on=True) == 0
    assert vekta.Vekta.set_reduced_mode(arm, on_off=False) == 0
    assert arm.set_fence_mode(on=True) == [0]
    assert vekta.Vekta.set_fense_mode(arm, on_off=False) == [0]
    assert arm.set_collision_rebound(on=True) == [0]
    assert vekta.Vekta.set_collision_rebound(arm, on_off=False) == [0]
    assert arm.set_joint_maxacc(acc=500) == 0
    assert vekta.Vekta.set_joint_maxacc(arm, maxacc=8.0, is_radian=True) == 0
    assert arm.set_safe_level() == 0
    assert arm.get_safe_level() == (0, 4)
    assert arm.set_tcp_offset(offset=[0, 0, 100, 0, 0, 0], is_radian=False, wait=True) == 0
    assert arm.set_collision_tool_model(22, 10, 20, z=30) == 0
    assert arm.set_collision_tool_model(tool_type=21, radius=10, height=50) == 0
    assert arm.arm.set_timer(secs_later=5, tid=1, fun_code=2) == 0
    assert arm.arm.cancel_timer(tid=1) == 0
    assert arm.set_counter_increase() == 0
    assert arm.set_report_tau_or_i() == 0
    assert arm.get_report_tau_or_i() == (0, 0)
    code, version = arm.arm.get_power_board_version()
    assert code == 0 and len(version) == 3
    code, radius = arm.arm.get_tcp_rotation_radius()
    assert code == 0 and radius == pytest.approx(100)
    code, velocity = arm.arm.get_max_joint_velocity(eveloc=1.0, joint_pos=[0, 0])
    assert [code, velocity] == [0, 1.0]


def test_aliases_reach_the_kinematics(connect):
    arm = connect(enable_report=False)
    code, pose = arm.get_fk([10, -20, -30, 0, 40, 0])
    assert code == 0 and len(pose) == 6
    assert arm.get_forward_kinematics(angles=[10, -20, -30, 0, 40, 0]) == (code, pose)
    code, joints = arm.get_ik(pose)
    assert code == 0 and len(joints) == 7
    assert joints[:6] == pytest.approx([10, -20, -30, 0, 40, 0], abs=0.05)
    code, joints_rad = arm.get_ik(pose, return_is_radian=True)
    assert joints_rad[0] == pytest.approx(math.radians(10), abs=1e-3)
    assert arm.is_joint_limit([400]) == (0, True)
    assert arm.is_tcp_limit([None, None, None, None, None, None])[0] == 0


def test_joints_torque_shapes(connect):
    arm = connect(enable_report=False)
    assert arm.set_joints_torque([1, 2, 3, 4, 5, 6, 7]) == 0
    assert arm.get_joints_torque() == (0, [1, 2, 3, 4, 5, 6, 7])
    assert vekta.Vekta.get_joints_torque(arm, servo_id=3) == (0, 3)
    assert vekta.Vekta.get_joints_torque(arm, 9) == (0, [1, 2, 3, 4, 5, 6, 7])
    with pytest.raises(TypeError):
        arm.get_joints_torque(3)  # the facade's takes no argument


@pytest.mark.parametrize("name", ["set_fence_mode", "set_fense_mode"])
def test_fence_mode_and_its_alias_are_the_facades(connect, name):
    arm = connect(enable_report=False)
    assert getattr(arm, name)(on=True) == [0]
    assert getattr(arm, name)(False) == [0]


def test_disconnected_results():
    arm = vekta.VektaAPI(do_not_open=True)
    assert arm.arm.get_tcp_rotation_radius() == NOT_CONNECTED
    assert arm.get_reduced_states() == (NOT_CONNECTED, "Vekta is not connect")
    assert arm.set_fence_mode(True) == [NOT_CONNECTED]
    assert arm.iden_joint_friction("VI1234567890AB") == (NOT_CONNECTED, "Vekta is not connect")


def test_reduced_states_list(connect):
    arm = connect(enable_report=False)
    assert arm.set_reduced_tcp_boundary([-500, 500, 300, -300, 0, 800]) == 0
    assert arm.set_reduced_max_joint_speed(45) == 0
    code, states = arm.get_reduced_states()
    assert code == 0
    assert len(states) == 7
    assert states[1] == [500, -500, 300, -300, 800, 0]
    assert states[3] == 45.0
    assert len(states[4]) == 14


def test_firmware_config_round_trip(connect):
    arm = connect()
    code, before = arm.arm.get_firmware_config()
    assert code == 0
    assert list(before) == ["COLL_SENS", "TEACH_SENS", "GRAV_DIR", "TCP_LOAD", "TCP_OFFSET", "TCP_MAXACC",
                            "TCP_JERK", "JOINT_MAXACC", "JOINT_JERK", "WORLD_OFFSET", "REPORT_TAU_OR_I",
                            "CGPIO_INPUT_FUNC_CONFIG", "CGPIO_OUTPUT_FUNC_CONFIG", "REDUCED_STATES",
                            "GPIO_RESET_CONFIG", "COLL_PARAMS"]
    wanted = dict(before, COLL_SENS=1, TEACH_SENS=5, TCP_OFFSET=[0, 0, 60, 0, 0, 90],
                  WORLD_OFFSET=[5, 0, 0, 0, 0, 0], COLL_PARAMS=[0, 21, [30, 70, 0, 0, 0, 0]])
    wanted["REDUCED_STATES"] = [1] + before["REDUCED_STATES"][1:]
    assert arm.arm.set_firmware_config(wanted) is None
    # Angles come back through single-precision radians: equal within rounding.
    now = {}
    assert eventually(lambda: now.update(arm.arm.get_firmware_config()[1]) or flat(now) == pytest.approx(flat(wanted))), \
        {k: (now.get(k), v) for k, v in wanted.items() if now.get(k) != v}
    assert list(now) == list(wanted)
    with pytest.raises(TypeError):
        arm.arm.set_firmware_config([1, 2])


def test_friction_serial_number_check(connect):
    arm = connect("--robot-sn", "VI0000000000AA", enable_report=False)
    assert arm.iden_joint_friction() == (0, 0)
    assert arm.iden_joint_friction(sn="vi1234567890ab") == (0, 0)
    assert arm.iden_joint_friction("VS1234567890AB") == (API_EXCEPTION, -1)
    assert arm.iden_joint_friction("VI123") == (API_EXCEPTION, -1)
    other = connect("--robot-sn", "QI0000000000AA", enable_report=False, sn_family="Q")
    assert other.iden_joint_friction() == (0, 0)


def test_disconnect_ends_identification(connect):
    arm = connect("--iden-delay-ms", "600000")
    result = {}
    worker = threading.Thread(target=lambda: result.setdefault("load", arm.iden_tcp_load(estimated_mass=1)))
    worker.start()
    # Whether or not the request has gone out yet, the call must end at once
    # (the loopback tests check the in-flight case through the request log).
    arm.disconnect()
    worker.join(timeout=20)
    assert not worker.is_alive()
    assert result["load"][0] != 0


def test_identification_answers_after_the_delay(connect):
    arm = connect("--iden-delay-ms", "300", enable_report=False)
    start = time.monotonic()
    code, load = arm.iden_tcp_load()
    assert code == 0
    assert len(load) == 4 and load[0] > 0
    assert time.monotonic() - start >= 0.3
