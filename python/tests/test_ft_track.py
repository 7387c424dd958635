"""The force-torque sensor and the linear track through the facade, against
the vekta-sim program."""
import pytest


@pytest.mark.parametrize("call, error, message", [
    (lambda a: a.get_linear_track_registers(addr=2593), ValueError,
     "parameters error, only support (addr == 0x0A20 and number_of_registers >= 2) or "
     "(0x0A22 <= addr <= 0x0A27 and number_of_registers >= 1)"),
    (lambda a: a.get_linear_track_registers(addr=2592, number_of_registers=1), ValueError, None),
    (lambda a: a.arm.set_linear_track_sn("LT123"), ValueError, "The length of SN is wrong"),
    (lambda a: a.arm.set_ft_sensor_sn("AI"), ValueError, "The length of SN is wrong"),
    (lambda a: a.get_linear_track_registers(2592), TypeError, None),
    (lambda a: a.set_linear_track_pos(10, speed_mm=5), TypeError, None),
    (lambda a: a.ft_sensor_cali_load([0] * 10, False, 0.3), TypeError, None),
])
def test_argument_errors(connect, call, error, message):
    arm = connect(enable_report=False)
    with pytest.raises(error) as err:
        call(arm)
    if message is not None:
        assert str(err.value) == message


def test_track_goes_to_origin_then_positions(connect):
    arm = connect(enable_report=False)
    assert arm.set_linear_track_pos(10) == 82, "no position before the origin"
    assert arm.set_linear_track_back_origin(wait=True, timeout=30) == 0
    assert arm.set_linear_track_pos(pos=12.5, speed=500, wait=True, timeout=30) == 0
    assert arm.get_linear_track_pos() == (0, 12)
    code, status = arm.get_linear_track_registers()
    assert code == 0
    assert status == {"pos": 12, "status": 0, "error": 0, "is_enabled": 1, "on_zero": 1, "sci": 1, "sco": [0, 0]}
    assert arm.arm.linear_track_status == status
    assert arm.get_linear_track_sco() == (0, [0, 0])
    assert arm.arm.get_linear_track_version() == (0, "1.4.2")
    arm.arm.linear_track_error_code = 7
    assert arm.arm.linear_track_status["error"] == 7


@pytest.mark.parametrize("fault, result", [("stuck", 100), ("error", 80)])
def test_track_faults_end_the_wait(connect, fault, result):
    arm = connect("--linear-track-fault", fault, enable_report=False)
    assert arm.set_linear_track_back_origin(True, auto_enable=False, timeout=0.5) == result


def test_sensor_settings_and_configuration(connect):
    arm = connect(enable_report=False)
    assert arm.ft_sensor_enable(on_off=1) == 0
    assert arm.ft_sensor_set_zero() == 0
    code, data = arm.get_ft_sensor_data()
    assert code == 0 and len(data) == 6
    assert arm.set_impedance(1, [0, 0, 1, 0, 0, 0], [0.02] * 3 + [0.0001] * 3, [0] * 6, [0] * 6) == 0
    assert arm.set_impedance(0, [1] * 6, [0.019] + [0.02] * 2 + [0.0001] * 3, [0] * 6, [0] * 6) == -3
    assert arm.set_impedance(0, [1] * 6, [5] * 6, [5] * 6, [5] * 6, params_limit=False) == 0
    assert arm.ft_sensor_app_set(app_code=1) == 0
    assert arm.ft_sensor_app_get() == (0, 1)
    code, config = arm.get_ft_sensor_config()
    assert code == 0 and len(config) == 22
    assert config[0] == 1 and config[1] == 1
    assert config[11] == pytest.approx([5] * 6)
    assert arm.get_ft_senfor_config() == (code, config)


def test_identification_and_calibration(connect):
    arm = connect("--iden-delay-ms", "50", enable_report=False)
    code, iden = arm.ft_sensor_iden_load()
    assert code == 0 and len(iden) == 10
    assert iden[1] == pytest.approx(10, abs=1e-3), "the centroid comes in millimetres"
    assert arm.ft_sensor_cali_load(iden, association_setting_tcp_load=True, m=0.3, x=0, y=0, z=0) == 0
    assert arm.ft_sensor_cali_load(iden[:9]) == 12
