"""The facade: construction and its options, results and refusals, names."""
import socket
import re
import threading
import time

import pytest

import vekta
from conftest import session_kwargs

NOT_CONNECTED = (-1, "Vekta is not connect")


def test_unopened_facade_refuses_with_the_guard_text():
    arm = vekta.VektaAPI(do_not_open=True)
    assert arm.connected is False
    assert arm.core is None
    assert arm.get_state() == NOT_CONNECTED
    assert arm.get_version() == NOT_CONNECTED
    assert arm.get_err_warn_code() == NOT_CONNECTED
    assert arm.arm.get_servo_addr_16(1, 0x0105) == NOT_CONNECTED
    assert arm.get_servo_version(8) == NOT_CONNECTED
    assert arm.get_servo_debug_msg() == NOT_CONNECTED
    assert arm.arm.set_servo_addr_16(1, 0x0105, 3) == -1
    assert arm.clean_error() == -1


def test_unknown_names_raise_attribute_error():
    arm = vekta.VektaAPI(do_not_open=True)
    with pytest.raises(AttributeError) as err:
        arm.does_not_exist
    assert str(err.value) == "'VektaAPI' has not attribute 'does_not_exist'"
    assert not hasattr(arm, "does_not_exist")
    with pytest.raises(AttributeError):
        arm.does_not_exist()


def test_aliases_and_the_robot_object():
    arm = vekta.VektaAPI(do_not_open=True)
    assert arm.arm == arm.arm
    assert isinstance(arm, vekta.Vekta)
    assert arm.position_offset == arm.tcp_offset == [0.0] * 6


@pytest.mark.parametrize("name", ["wait_move", "get_servo_addr_16", "set_servo_addr_32", "set_timer",
                                  "get_firmware_config", "checkset_modbus_baud", "is_stop"])
def test_robot_only_operations_are_reached_through_arm(name):
    api = vekta.VektaAPI(do_not_open=True)
    with pytest.raises(AttributeError) as err:
        getattr(api, name)
    assert str(err.value) == f"'VektaAPI' has not attribute '{name}'"
    assert not hasattr(api, name)
    assert hasattr(api.arm, name)


def test_the_robot_object_is_the_same_session():
    api = vekta.VektaAPI(do_not_open=True)
    assert api.arm.get_servo_addr_16(1, 0x0105) == NOT_CONNECTED
    assert api.arm.state == api.state
    with pytest.raises(AttributeError):
        api.arm.does_not_exist


def default_of(function, keyword):
    """The default of `keyword` as the bound function's signature line shows it."""
    found = re.search(rf"\b{keyword}: [^=,)]+ = ([^,)]+)", function.__doc__.splitlines()[0])
    assert found, function.__doc__.splitlines()[0]
    return found.group(1)


@pytest.mark.parametrize("facade_name, robot_name, keyword, on_facade, on_robot", [
    ("playback_trajectory", "playback_trajectory", "wait", "True", "False"),
    ("register_report_location_callback", "register_report_location_callback", "report_joints", "True", "False"),
    ("set_tgpio_digital", "set_tgpio_digital", "delay_sec", "None", "0"),
    ("set_cgpio_digital", "set_cgpio_digital", "delay_sec", "None", "0"),
    ("set_vacuum_gripper", "set_suction_cup", "wait", "False", "True"),
    ("set_only_check_type", "set_only_check_type", "only_check_type", "0", "0"),
    ("get_servo_version", "get_servo_version", "servo_id", "1", "1"),
])
def test_facade_and_robot_defaults(facade_name, robot_name, keyword, on_facade, on_robot):
    api = vekta.VektaAPI(do_not_open=True)
    assert default_of(getattr(api, facade_name), keyword) == on_facade
    assert default_of(getattr(api.arm, robot_name), keyword) == on_robot


def test_named_option_coercions():
    resolved = vekta._resolved_options
    assert resolved()["max_cmdnum"] == 512
    assert resolved(max_cmdnum="many")["max_cmdnum"] == 512
    assert resolved(max_cmdnum=2.5)["max_cmdnum"] == 512
    assert resolved(max_cmdnum=700)["max_cmdnum"] == 700
    assert resolved(axis="6")["axis"] == 7
    assert resolved(axis=5)["axis"] == 5
    assert resolved(report_type=3)["report_type"] == "rich"
    assert resolved(report_type="real")["report_type"] == "real"
    assert resolved(enable_report=0)["enable_report"] is False
    assert resolved(timed_comm_interval=2)["timed_comm_interval"] == 2.0
    assert resolved(control_port=4100)["control_port"] == 4100
    assert resolved()["version_check_timeout"] == 10.0
    assert resolved(version_check_timeout=2)["version_check_timeout"] == 2.0


def test_connect_error_carries_the_session_message(start_sim):
    ports = start_sim()
    kwargs = session_kwargs(ports)
    with socket.socket() as s:  # bound, never listening: a closed port
        s.bind(("127.0.0.1", 0))
        kwargs["control_port"] = s.getsockname()[1]
    with pytest.raises(vekta.ConnectError, match="^connect socket failed$") as err:
        vekta.VektaAPI("127.0.0.1", **kwargs)
    assert isinstance(err.value, ConnectionError)
    with pytest.raises(TypeError):
        vekta.VektaAPI(5, do_not_open=True)


def test_connect_returns_nothing_and_disconnect_is_repeatable(start_sim):
    arm = vekta.VektaAPI("127.0.0.1", do_not_open=True, **session_kwargs(start_sim()))
    assert arm.connect() is None
    assert arm.connected
    assert arm.axis == 6
    assert arm.version_number == (2, 4, 0)
    arm.disconnect()
    arm.disconnect()
    assert not arm.connected


def test_controller_texts_decode_byte_for_byte(start_sim):
    text = b"6,6,VK\xe9\xff1,CB1300240001,v2.4.0"
    arm = vekta.VektaAPI("127.0.0.1", **session_kwargs(start_sim(b"--version-text", text)))
    assert arm.sn == "VK\u00e9\u00ff1"
    assert arm.version == text.decode("latin-1")
    assert arm.get_version() == (0, text.decode("latin-1"))
    arm.disconnect()


def test_core_reaches_the_error_path_read(connect):
    arm = connect("--servo-ident-fail", "2", enable_report=False)
    assert arm.core.servo_addr_r16(2, 0x0600) == [0, 0]
    assert arm.core.servo_error_addr_r32(2, 0x0105) == [0, 0x2105 << 16]
    assert arm.core.servo_addr_r16(3, 0x0600) == [0, 3]


def test_blocking_calls_release_the_interpreter(connect):
    arm = connect("--servo-silent", "1:0x0105", enable_report=False)
    arm.set_timeout(5.0)  # the worker is still waiting below, however loaded the machine
    result = []
    worker = threading.Thread(target=lambda: result.append(arm.arm.get_servo_addr_16(1, 0x0105)))
    worker.start()
    time.sleep(0.1)
    spins = 0
    started = time.monotonic()
    while time.monotonic() - started < 0.2:
        spins += 1
    # This thread ran Python while the read was still waiting for its reply.
    assert worker.is_alive()
    assert spins > 0
    worker.join()
    assert result == [(3, 0)]
