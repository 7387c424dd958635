"""The tool-end Modbus channel and the pass-through commands of core, against vekta-sim."""

import pytest


def test_baud_check_and_raw_exchange_by_keyword(connect):
    arm = connect()
    assert arm.arm.checkset_modbus_baud(baudrate=2000000, check=True, host_id=9) == 0
    assert arm.get_tgpio_modbus_baudrate() == (0, 2000000)
    assert arm.arm.checkset_modbus_baud(12345) == 21
    # No device answers slave 7: the controller flags the bus error.
    code, data = arm.arm.getset_tgpio_modbus_data(datas=[7, 3, 0, 0, 0, 1], min_res_len=0, ignore_log=True,
                                                  host_id=9, is_transparent_transmission=False, use_503_port=False)
    assert code == 1
    assert arm.get_checkset_default_baud(3) == (0, 115200)
    assert arm.set_checkset_default_baud(type=5, baud=9600) == -3


@pytest.mark.parametrize("host, answer", [
    (9, (1, [])),                         # no slave 1 on the tool-end bus
    (11, (0, [1, 3, 4, 0, 0, 0, 0])),     # the linear track at position 0
])
def test_facade_raw_exchange_takes_the_host_third(connect, host, answer):
    arm = connect(enable_report=False)
    assert arm.getset_tgpio_modbus_data([1, 3, 0x0A, 0x20, 0, 2], 0, host) == answer
    with pytest.raises(TypeError):
        arm.getset_tgpio_modbus_data([1, 3, 0x0A, 0x20, 0, 2], ignore_log=True)  # the robot's switch, not the facade's


def test_argument_errors_raise_value_error(connect):
    arm = connect()
    with pytest.raises(ValueError):
        arm.getset_tgpio_modbus_data([9, 300, 0, 0])
    with pytest.raises(ValueError):
        arm.core.cgpio_set_auxdigit(16, True)
    with pytest.raises(TypeError):
        arm.getset_tgpio_modbus_data([9, 3], unknown_keyword=1)


def test_core_offers_the_pass_through_commands(connect):
    arm = connect("--modbus-fault", "exception:9")
    core = arm.core
    assert core.tgpio_addr_r16(0x0A0B) == [0, 11]
    # The channel's own baud setting is redirected to the checked one.
    assert core.set_modbus_baudrate(2000000) == [0, 2000000]
    assert core.set_modbus_baudrate_old(2000000) == [0, 11]
    assert core.set_modbus_timeout(500) == 0
