"""The web-application client, trajectories, and the facade's defaults for them."""
import threading

import pytest

import vekta
from conftest import eventually, session_kwargs


def web_facade(start_sim, *flags, **options):
    ports = start_sim(*flags)
    api = vekta.VektaAPI("127.0.0.1", **session_kwargs(ports, web_port=ports["web"], **options))
    return api, ports


def test_facade_forwards_to_its_web_client(start_sim):
    api, _ = web_facade(start_sim, "--mount-degrees", "30,-90", "--blockly-app", "hello")
    try:
        assert api.get_mount_direction() == (0, [30, -90])
        assert api.set_initial_point([1, 2, 3, 4, 5, 6, 7]) == 0
        assert api.get_initial_point() == (0, [1, 2, 3, 4, 5, 6, 7])
        assert api.delete_blockly_app("hello") == 0
        assert api.delete_blockly_app("hello") == 1
        assert api.delete_trajectory(name="missing") == 1
        with pytest.raises(TypeError):
            api.delete_trajectory(filename="missing")
    finally:
        api.disconnect()


def test_kivo_generic_calls(start_sim):
    ports = start_sim("--no-reports")
    kivo = vekta.Kivo("127.0.0.1", port=ports["web"], ignore_warning=True)
    state = kivo.call_sdk_api(api_name="get_state")
    assert state["code"] == 0 and isinstance(state["data"], int)
    # Positional and named arguments travel as data; unknown names come back with their code.
    answer = kivo.call_kivo_api(1, "two", [3.5, None], api_name="No.such", flag=True, nested={"k": [1]})
    assert answer["code"] == 1 and "No.such" in answer["data"]
    assert kivo.call_kivo_api() is None  # no api_name: skipped
    with pytest.raises(TypeError):
        kivo.call_kivo_api(object(), api_name="x")
    with pytest.raises(TypeError):
        kivo.get_mount_direction(extra=1)


def test_kivo_warns_unless_told_not_to():
    with pytest.warns(UserWarning, match="just for debugging"):
        vekta.Kivo("127.0.0.1")
    assert vekta.Kivo(None, ignore_warning=True).get_mount_direction() == (-3, [0, 0])


@pytest.mark.parametrize("fault,outcome", [
    ("status-500", (-3, [0, 0])),
    ("error-code", (2, "simulated failure")),
    ("not-json", vekta.KivoError),
    ("silent", vekta.KivoError),
])
def test_kivo_faults(start_sim, fault, outcome):
    ports = start_sim("--no-reports", "--web-fault", fault)
    kivo = vekta.Kivo("127.0.0.1", port=ports["web"], read_timeout=1, ignore_warning=True)
    if outcome is vekta.KivoError:
        with pytest.raises(vekta.KivoError):
            kivo.get_mount_direction()
        assert issubclass(vekta.KivoError, RuntimeError)
    else:
        assert kivo.get_mount_direction() == outcome


def test_trajectory_argument_errors(connect):
    api = connect()
    for bad in ("", "   ", 3, None):
        with pytest.raises(ValueError):
            api.save_record_trajectory(bad)
        with pytest.raises(ValueError):
            api.load_trajectory(bad)
    with pytest.raises(ValueError):
        api.save_record_trajectory("\u4e2d")
    with pytest.raises(ValueError):
        api.playback_trajectory(times=1.5)
    with pytest.raises(TypeError):
        api.playback_trajectory(speed=2)
    with pytest.raises(TypeError):
        api.get_trajectories(ip="127.0.0.1")  # the facade lists its own controller only
    assert api.save_record_trajectory("x" * 76, wait=False) == 12


def test_record_list_and_play_back(start_sim):
    api, _ = web_facade(start_sim)
    try:
        assert api.start_record_trajectory() == 0
        assert api.set_servo_angle(servo_id=1, angle=15, speed=60, wait=True) == 0
        assert api.stop_record_trajectory("py_demo") == 0
        code, items = api.get_trajectories()
        assert code == 0
        assert [i["name"] for i in items] == ["py_demo.traj"]
        assert items[0]["duration"] > 0
        assert api.get_trajectory_rw_status() == (0, 5)  # SAVE_SUCCESS

        assert api.set_servo_angle(servo_id=1, angle=-5, speed=90, wait=True) == 0
        # The facade waits for the end of the playback by default.
        assert api.playback_trajectory(filename="py_demo", double_speed=4) == 0
        assert eventually(lambda: api.mode == 0)
        assert abs(api.get_servo_angle(servo_id=1)[1] - 15) < 0.01
        assert api.delete_trajectory("py_demo") == 0
        assert api.get_trajectories() == (0, [])
    finally:
        api.disconnect()


def test_location_subscribers_default_joints_on_the_facade_only(connect):
    api = connect()
    got = {}
    done = threading.Event()

    def on_facade(payload):
        got.setdefault("facade", sorted(payload))
        if len(got) == 2:
            done.set()

    def on_robot(payload):
        got.setdefault("robot", sorted(payload))
        if len(got) == 2:
            done.set()

    assert api.register_report_location_callback(on_facade)
    # `arm` is the facade object itself; the robot object's own default is its class's.
    assert vekta.Vekta.register_report_location_callback(api, on_robot)
    assert done.wait(30)
    assert got["facade"] == ["cartesian", "joints"]
    assert got["robot"] == ["cartesian"]


def test_facade_read_limit_is_the_web_timeout_option(start_sim):
    api, _ = web_facade(start_sim, "--web-fault", "silent", web_timeout=1)
    try:
        with pytest.raises(vekta.KivoError):
            api.get_mount_direction()
        # Listing trajectories reports the failure as a code.
        assert api.get_trajectories() == (-3, [])
    finally:
        api.disconnect()
