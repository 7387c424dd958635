"""Keywords a robot must not guess at: misspelt names and callbacks that cannot be called."""
import pytest

import vekta


def test_unknown_constructor_keyword_names_itself_and_the_accepted_ones():
    with pytest.raises(TypeError) as err:
        vekta.VektaAPI("127.0.0.1", contrl_port=1)
    text = str(err.value)
    assert "'contrl_port'" in text
    for accepted in ("port", "do_not_open", "control_port", "max_callback_thread_count", "version_check_timeout"):
        assert accepted in text


@pytest.mark.parametrize("call, misspelt, expected", [
    (lambda a: a.set_servo_angle(angle=[5] * 6, sped=5, wait=True), "sped", ["speed", "angle", "mvvelo"]),
    (lambda a: a.set_position(x=250, wiat=True), "wiat", ["wait", "relative", "auto_enable"]),
    (lambda a: a.set_position_aa([250, 0, 150, 180, 0, 0], tool=1), "tool", ["is_tool_coord", "mvcoord"]),
    (lambda a: a.move_gohome(speeed=10), "speeed", ["speed", "only_check_type"]),
    (lambda a: a.vc_set_joint_velocity([1] * 6, chek_mode=False), "chek_mode", ["check_mode", "duration"]),
    (lambda a: a.connect(arm_typ=6), "arm_typ", ["arm_type", "port"]),
])
def test_unknown_operation_keyword_raises_before_anything_is_sent(connect, call, misspelt, expected):
    arm = connect()
    with pytest.raises(TypeError) as err:
        call(arm)
    text = str(err.value)
    assert f"'{misspelt}'" in text
    for name in expected:
        assert name in text
    assert arm.get_cmdnum() == (0, 0), "nothing was queued"


def test_named_options_of_the_motion_calls_stay_accepted(connect):
    arm = connect()
    assert arm.set_servo_angle(servo_id=1, angle=5, mvvelo=50, only_check_type=0, auto_enable=False,
                               check=False, wait=True) == 0
    assert arm.set_position_aa([0, 0, -5, 0, 0, 0], relative=True, mvcoord=0, debug=False, wait=True) == 0
    assert isinstance(arm.vc_set_joint_velocity([0] * 6, check_mode=False), int)


@pytest.mark.parametrize("register", [
    "register_report_callback", "register_report_location_callback", "register_state_changed_callback",
    "register_connect_changed_callback", "register_count_changed_callback",
])
def test_a_callback_that_cannot_be_called_is_refused_at_registration(register):
    arm = vekta.VektaAPI(do_not_open=True)
    for not_callable in (42, "print", [print]):
        with pytest.raises(TypeError, match="callable"):
            getattr(arm, register)(not_callable)
    assert getattr(arm, register)(lambda payload: None) is True
