"""The servo family through the facade, against the vekta-sim program."""
import pytest


@pytest.mark.parametrize("call, message", [
    (lambda a: a.arm.get_servo_addr_16(8, 0x0105), "The value of parameter servo_id can only be 1-7."),
    (lambda a: a.arm.set_servo_addr_32(0, 1, 1), "The value of parameter servo_id can only be 1-7."),
    (lambda a: a.arm.get_servo_addr_16(1), "The value of parameter addr cannot be None."),
    (lambda a: a.arm.set_servo_addr_16(1, 0x0109), "The value of parameter value cannot be None."),
    (lambda a: a.arm.set_servo_zero(9), "The value of parameter servo_id can only be 1-8."),
    (lambda a: a.get_servo_version(0), "The value of parameter servo_id can only be 1-8."),
    (lambda a: a.arm.get_servo_error_code(0), "The value of parameter servo_id can only be greater than 0."),
    (lambda a: a.arm.get_servo_current(None), "The value of parameter servo_id can only be 1-7."),
])
def test_argument_errors(connect, call, message):
    arm = connect(enable_report=False)
    with pytest.raises(ValueError) as err:
        call(arm)
    assert str(err.value) == message


def test_id_check_off_reaches_servo_8(connect):
    arm = connect(enable_report=False)
    assert arm.arm.get_servo_addr_16(8, 0x0105, id_check=False) == (0, 0x8105)
    assert arm.arm.get_servo_addr_16(servo_id=2, addr=0x0105) == (0, 0x2105)


def test_write_then_read_signed(connect):
    arm = connect(enable_report=False)
    assert arm.arm.set_servo_addr_16(3, 0x0203, -7) == 0
    assert arm.arm.get_servo_addr_16(3, 0x0203) == (0, -7)


def test_current_is_scaled(connect):
    arm = connect("--servo-value", "1:3=250", enable_report=False)
    assert arm.arm.get_servo_current(1) == (0, 2.5)


def test_versions_and_gear_types(connect):
    arm = connect(enable_report=False)
    assert arm.get_servo_version() == (0, "3.1.0")
    assert arm.get_servo_version(8) == (0, ["3.1.0"] * 6)
    assert arm.get_harmonic_type() == (0, 1)
    assert arm.get_harmonic_type(8) == (0, [1] * 6)


def test_timed_out_version_part(connect):
    arm = connect("--servo-silent", "2:0x0802", enable_report=False)
    arm.set_timeout(0.3)
    code, texts = arm.get_servo_version(8)
    assert code == 3
    assert texts[1] == "3.*.0"
    assert texts[0] == texts[2] == "3.1.0"


def test_error_code_per_joint(connect):
    # Controller error 13 names joint 3; its 0x0702 read yields the servo's code.
    arm = connect("--error-code", "13", "--servo-value", "3:0x0702=33", enable_report=False)
    assert arm.arm.get_servo_error_code() == (0, [0, 0, 33, 0, 0, 0])
    assert arm.arm.get_servo_error_code(3) == (0, 33)
    assert arm.arm.get_servo_error_code(2) == (0, 0)


def test_pid_dump_marks_failed_reads(connect):
    arm = connect("--servo-silent", "2:0x0203", enable_report=False)
    arm.set_timeout(0.3)
    code, lists = arm.arm.get_servo_all_pids()
    assert code == 0
    assert len(lists) == 6 and all(len(values) == 14 for values in lists)
    assert lists[1][3] == 9999
    assert [v for joint in lists for v in joint].count(9999) == 1
    assert lists[0][0] == 0x1200  # 0x0200 of joint 1
    code, one = arm.arm.get_servo_all_pids(4)
    assert code == 0 and one[0] == 0x4200 and len(one) == 14


def test_debug_message_languages(connect, capfd):
    arm = connect(enable_report=False)
    code, entries = arm.get_servo_debug_msg(lang="de")
    assert code == 0
    assert [e["name"] for e in entries] == [f"Servo-{i}" for i in range(1, 8)] + ["Gripper"]
    assert entries == arm.get_servo_debug_msg(lang="en")[1]
    assert set(entries[0]) == {"name", "servo_id", "status", "code", "title", "desc"}
    code, cn = arm.get_servo_debug_msg(show=True, lang="cn")
    assert cn[0]["name"] == "伺服-1" and cn[7]["name"] == "机械爪"
    out = capfd.readouterr().out
    assert "************* 获取伺服信息, 状态: 0 **************" in out
    assert "*" * 50 in out
