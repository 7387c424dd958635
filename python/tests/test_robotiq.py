"""The Robotiq gripper and the base board through the facade, against the vekta-sim program."""
import pytest

import vekta

NOT_CONNECTED = -1
WAIT_FINISH_TIMEOUT = 100
END_EFFECTOR_HAS_FAULT = 102


@pytest.mark.parametrize("call", [
    lambda a: a.robotiq_set_position(256),
    lambda a: a.robotiq_set_position(10, speed=-1),
    lambda a: a.robotiq_close(force=300),
])
def test_argument_errors(connect, call):
    arm = connect(enable_report=False)
    with pytest.raises(ValueError):
        call(arm)


def test_activate_close_with_object_and_status(connect):
    arm = connect("--robotiq-object-at", "120", enable_report=False)
    assert arm.robotiq_status["gSTA"] == 0
    code, reply = arm.robotiq_reset()
    assert code == 0 and reply[:2] == [9, 16]
    assert arm.robotiq_set_activate(wait=True, timeout=10)[0] == 0
    assert arm.arm.robotiq_is_activated
    code, reply = arm.robotiq_close(speed=255, force=100, wait=True, timeout=10, wait_motion=False)
    assert code == 0
    assert arm.robotiq_status["gOBJ"] == 2 and arm.robotiq_status["gPO"] == 120
    assert arm.arm.check_robotiq_is_catch(timeout=5)
    code, reply = arm.robotiq_get_status(number_of_registers=1)
    assert code == 0 and len(reply) == 5
    assert arm.arm.robotiq_error_code == 0
    with pytest.raises(TypeError):
        arm.robotiq_open(speed=255, detected=True)


def test_calibration_and_millimetres(connect):
    arm = connect(enable_report=False)
    assert arm.arm.robotiq_set_position_mm(40) is None
    assert arm.arm.robotiq_mm_to_bit(40) is None
    assert arm.robotiq_set_activate(timeout=10)[0] == 0
    assert arm.arm.robotiq_calibrate_mm(closemm=0, openmm=85) == 0
    assert arm.arm.robotiq_bit_to_mm(3) == pytest.approx(85)
    code, reply = arm.arm.robotiq_set_position_mm(42.5, wait=True, timeout=10)
    assert code == 0
    assert arm.robotiq_status["gPR"] == 116
    assert arm.arm.robotiq_set_position_mm(pos_mm=90) is None


@pytest.mark.parametrize("fault, expected", [
    ("stall", WAIT_FINISH_TIMEOUT),
    ("error:14", END_EFFECTOR_HAS_FAULT),
])
def test_waits_end_on_faults(connect, fault, expected):
    arm = connect("--robotiq-fault", fault, enable_report=False)
    if fault == "stall":
        assert arm.robotiq_set_activate(timeout=10)[0] == 0
        code, _ = arm.robotiq_close(wait=True, timeout=1, wait_motion=False)
    else:
        code, _ = arm.robotiq_set_activate(wait=True, timeout=10)
        assert arm.arm.robotiq_error_code == 14
    assert code == expected


def test_base_board(connect):
    arm = connect(enable_report=False)
    assert arm.get_base_board_version() == (0, "2.1.7")
    code, acc = arm.arm.get_imu_data(board_id=10)
    assert code == 0 and acc[2] == pytest.approx(9.8)
    code, angle = arm.arm.get_current_angle()
    assert code == 0 and 0 < angle < 1
    assert arm.arm.write_sn(sn="AB34567890123Z", servo_id=9) == 0
    assert arm.arm.get_sn(servo_id=9) == (0, "AB34567890123Z")
    assert arm.arm.write_sn("short") == 0
    assert arm.arm.write_iden_to_base(None) == 1
    assert arm.arm.write_iden_to_base(idens=[[1.5, -2.25], [7.0]]) == 0
    code, idens = arm.arm.read_iden_from_base()
    assert code == 0 and len(idens) == 7
    assert idens[0][:2] == [1.5, -2.25] and idens[1][0] == 7.0
    with pytest.raises(ValueError):
        arm.arm.write_iden_to_base([[1.0]] * 8)
    arm.disconnect()
    assert arm.get_base_board_version()[0] == NOT_CONNECTED
    assert arm.robotiq_get_status()[0] == NOT_CONNECTED
