"""Serial sessions, text commands and the servo maintenance helper from Python."""
import pytest

import vekta
from conftest import session_kwargs


def test_serial_address_opens_a_serial_session(start_sim):
    ports = start_sim("--serial", "--no-reports", "--state", "3")
    assert ports["serial"].startswith("/dev/")
    arm = vekta.VektaAPI(ports["serial"], enable_report=False)
    try:
        assert arm.connected
        assert arm.get_state() == (0, 3)
        assert arm.send_cmd_sync("h13") == (0, 3)
    finally:
        arm.disconnect()
    assert not arm.connected


def test_device_that_cannot_be_opened():
    with pytest.raises(vekta.ConnectError, match="connect serail failed"):
        vekta.VektaAPI("/nonexistent/tty-vekta")


def test_text_commands(connect, tmp_path):
    arm = connect()
    assert arm.send_cmd_sync() == 0
    assert arm.send_cmd_sync("X1") == (-4, "command X1 is not exist")
    assert isinstance(arm.send_cmd_sync("H16"), int)  # a code alone, not a pair
    with pytest.raises(ValueError, match="G1.5"):
        arm.send_cmd_sync("G1.5 X10")
    code, value = arm.send_cmd_sync("H102 I1 D0A10")
    assert code == 0 and isinstance(value, int)

    good = tmp_path / "ok.txt"
    good.write_text("H13\n\nX1\n")
    assert arm.run_gcode_file(str(good), times=2) == 0
    assert arm.run_gcode_file(str(tmp_path / "missing.txt")) == -3
    with pytest.raises(TypeError):
        arm.run_gcode_file(str(good), repeat=2)


def test_maintenance_helper(start_sim, tmp_path):
    ports = start_sim()
    up = vekta.Ts_UpData(str(tmp_path), **session_kwargs(ports))
    assert (tmp_path / "conf").is_dir()
    assert up.old_to_new_encoder(0, 0) == (65535.0, 32768.0)
    assert up.out_single == 32768
    assert up.new_to_old_encoder(0, 0) == (65535.0, 65536.0)
    up.input_ip("127.0.0.1")
    up.input_id(1)
    assert up.servo_id == 1
    code, _ = up.get_servo_mu_value(0x11)
    assert code == 0
    assert up.recreate_file("ID1,0x0024,5\r\nID7,0x0024,6\r\n")
    up.get_csv_file()
    assert up.id_reg[0] == {"0x0024": 5}
    assert up.id_reg[5] == {}


def test_maintenance_helper_identifies_the_robot(start_sim, tmp_path):
    ports = start_sim("--axis", "5", "--robot-sn", "VK5072301")
    up = vekta.Ts_UpData(str(tmp_path), **session_kwargs(ports))
    # Before input_ip there is no controller to ask: an error, not a crash.
    for call in (up.get_robot_sn, up.get_robot_max_axis, up.clean_error, lambda: up.get_servo_addr_16(0x0105)):
        with pytest.raises(RuntimeError, match="input_ip"):
            call()
    up.input_ip("127.0.0.1")
    assert up.get_robot_sn() == (0, "VK5072301")
    assert up.max_serov_id == 0
    assert up.get_robot_max_axis() == 5
    assert up.max_serov_id == 5
