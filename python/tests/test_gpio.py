"""Tool and controller IO through the facade, against the vekta-sim program."""
import pytest


@pytest.mark.parametrize("call, message", [
    (lambda a: a.set_tgpio_digital(2, 1), "The value of parameter ionum can only be 0 or 1."),
    (lambda a: a.get_tgpio_digital(3), "The value of parameter ionum can only be 0, 1 or None."),
    (lambda a: a.set_cgpio_analog(2, 1.0), "The value of parameter ionum can only be 0 or 1."),
    (lambda a: a.set_tgpio_digital_with_xyz(0, 1, [0, 0, 0], -1),
     "The value of parameter fault_tolerance_radius must be greater than or equal to 0."),
])
def test_argument_errors(connect, call, message):
    arm = connect(enable_report=False)
    with pytest.raises(ValueError) as err:
        call(arm)
    assert str(err.value) == message


def test_reads_and_writes_with_keywords(connect):
    arm = connect(enable_report=False)
    assert arm.set_tgpio_digital(ionum=1, value=1) == 0
    assert arm.set_cgpio_digital(ionum=9, value=True, delay_sec=None) == 0
    assert arm.set_cgpio_analog(ionum=0, value=5.0) == 0
    code, levels = arm.get_tgpio_digital()
    assert code == 0 and levels == [0, 0]
    assert arm.arm.tgpio_state["digital"] == [0, 0]
    code, states = arm.get_cgpio_state()
    assert code == 0 and len(states) == 12
    assert states[4] & (1 << 9), "output 9 is high"
    assert states[8] == pytest.approx(2047 * 10 / 4095)
    assert arm.get_tgpio_version() == (0, "1.2.3")
    assert arm.config_tgpio_reset_when_stop(on_off=True) == 0
    assert arm.config_cgpio_reset_when_stop(False) == 0


def test_aliases_and_unknown_keywords(connect):
    arm = connect(enable_report=False)
    assert arm.get_gpio_digital(0) == (0, 0)
    assert arm.set_gpio_digital(0, 1) == 0
    code, volts = arm.get_gpio_analog()
    assert code == 0 and len(volts) == 2
    with pytest.raises(TypeError):
        arm.set_tgpio_digital(0, 1, delay=1)


def test_simulation_robot_answers_itself(connect):
    arm = connect()
    import time
    deadline = time.monotonic() + 10
    while not arm.is_simulation_robot and time.monotonic() < deadline:
        time.sleep(0.02)
    assert arm.get_cgpio_digital() == (0, [1] * 16)
    assert arm.get_tgpio_digital() == (0, [0, 0])
    assert arm.set_tgpio_digital(0, 1) == 0
