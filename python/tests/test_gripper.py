"""The grippers through the facade, against the vekta-sim program's gripper models."""
import time

import pytest


def test_standard_gripper_moves_and_waits(connect):
    arm = connect(enable_report=False)
    assert arm.set_gripper_enable(enable=True) == 0
    assert arm.arm.gripper_is_enabled
    assert arm.set_gripper_speed(speed=3000) == 0
    assert arm.set_gripper_position(pos=400, wait=True, timeout=20, wait_motion=False) == 0
    assert arm.get_gripper_position() == (0, 400)
    assert arm.get_gripper_err_code() == (0, 0)
    code, version = arm.get_gripper_version()
    assert code == 0 and version.count(".") == 2
    assert arm.arm.gripper_is_support_status
    assert arm.arm.get_gripper_status() == (0, 0)


def test_stuck_gripper_times_out(connect):
    arm = connect("--device-fault", "gripper:stuck", enable_report=False)
    started = time.monotonic()
    assert arm.set_gripper_position(300, wait=True, auto_enable=True, timeout=1, wait_motion=False) == 100
    assert time.monotonic() - started < 15


def test_glim_gripper_defaults(connect):
    arm = connect("--tool-gripper", "glim", enable_report=False)
    assert arm.set_glim_gripper_enable() == 0, "the facade enables by default and waits"
    assert arm.arm.glim_gripper_is_enabled
    assert arm.close_glim_gripper(timeout=20, wait_motion=False) == 0
    code, reply = arm.arm.get_glim_gripper_register(address=0x0702, number_of_registers=2)
    assert code == 0 and reply == [8, 3, 4, 0, 0, 0, 50]
    assert arm.open_glim_gripper(speed=1000, wait=True, timeout=20, wait_motion=False, auto_enable=False) == 0
    assert arm.get_glim_gripper_error() == (0, 0)
    assert arm.get_glim_gripper_status() == (0, 0b1000)


def test_keywords_and_argument_errors(connect):
    arm = connect(enable_report=False)
    with pytest.raises(TypeError):
        arm.set_gripper_position(10, no_such_option=True)
    with pytest.raises(TypeError):
        arm.open_glim_gripper(5, True, 1, False)  # the named options are keyword-only
    with pytest.raises(ValueError):
        arm.set_gripper_position(float("nan"))
    with pytest.raises(ValueError):
        arm.arm.get_glim_gripper_register(0, 0)


def test_slen6_outputs(connect):
    arm = connect(enable_report=False)
    assert arm.open_slen6_gripper() == 0
    assert arm.close_slen6_gripper() == 0
    assert arm.stop_slen6_gripper() == 0
    assert arm.arm.set_gripper_status(status=True, delay_sec=0) == 0
