"""Event callbacks with Python callables against the simulator."""
import gc
import os
import threading
import weakref

import pytest

import vekta
from conftest import eventually, session_kwargs


class Recorder:
    def __init__(self):
        self.calls = []
        self.lock = threading.Lock()

    def on_event(self, payload):
        with self.lock:
            self.calls.append(payload)

    def snapshot(self):
        with self.lock:
            return list(self.calls)


def test_registry_rules(connect):
    arm = connect()
    rec = Recorder()

    def plain(payload):
        pass

    # The same callable twice is kept once; a bound method is the same subscriber at every access.
    assert arm.register_state_changed_callback(plain) is True
    assert arm.register_state_changed_callback(plain) is True
    assert arm.register_state_changed_callback(rec.on_event) is True
    assert arm.register_state_changed_callback(rec.on_event) is True
    assert arm.release_state_changed_callback(rec.on_event) is True
    assert arm.release_state_changed_callback(rec.on_event) is False
    assert arm.release_state_changed_callback(plain) is True
    # Not callable: refused at registration, nothing changes.
    with pytest.raises(TypeError, match="callable"):
        arm.register_state_changed_callback(42)
    assert arm.release_state_changed_callback() is True   # empty list cleared
    assert arm.release_temperature_changed_callback(plain) is False
    assert arm.REPORT_IDEN_PROGRESS_CHANGED_ID == "REPORT_IDEN_PROGRESS_CHANGED_ID"


def test_report_payloads_follow_the_flags(connect):
    arm = connect()
    full, location = Recorder(), Recorder()
    assert arm.register_report_callback(full.on_event, report_joints=False, report_cmd_num=False)
    assert arm.register_report_location_callback(location.on_event)
    assert eventually(lambda: full.snapshot() and location.snapshot())
    report = full.snapshot()[-1]
    assert list(report) == ["cartesian", "error_code", "warn_code", "state", "mtable", "mtbrake"]
    assert len(report["cartesian"]) == 6 and len(report["mtable"]) == 8
    assert all(isinstance(b, bool) for b in report["mtbrake"])
    # The facade's location subscribers get the joints by default.
    assert list(location.snapshot()[-1]) == ["cartesian", "joints"]
    assert arm.release_report_callback(full.on_event)
    assert arm.release_report_location_callback()


def test_a_raising_subscriber_does_not_stop_the_others(connect, capfd):
    arm = connect()
    calls = []

    def bad(payload):
        raise RuntimeError("subscriber failed")

    assert arm.register_report_location_callback(bad)
    assert arm.register_report_location_callback(calls.append)
    assert eventually(lambda: len(calls) >= 5)
    assert arm.connected
    out = capfd.readouterr().out
    assert "run location callback exception" in out and "subscriber failed" in out


@pytest.mark.parametrize("executor", [-1, 0, 2])
def test_state_changes_reach_subscribers_on_every_executor(connect, executor):
    arm = connect(max_callback_thread_count=executor)
    states = []
    assert arm.register_state_changed_callback(lambda p: states.append(p["state"]))
    assert arm.set_state(3) == 0     # pause
    assert eventually(lambda: 3 in states)
    assert arm.set_state(0) == 0
    assert eventually(lambda: states and states[-1] != 3)


def test_connect_changed_on_disconnect(connect):
    arm = connect()
    seen = []
    assert arm.register_connect_changed_callback(seen.append)
    arm.disconnect()
    assert {"connected": False, "reported": False} in seen


def os_threads():
    return len(os.listdir("/proc/self/task"))


class ArmOwner:
    """Holds a facade that holds this object's bound methods as subscribers: a cycle."""

    def __init__(self, kwargs, through_robot_view):
        self.arm = vekta.VektaAPI("127.0.0.1", **kwargs)
        self.reports = 0
        target = self.arm.arm if through_robot_view else self.arm
        target.register_report_callback(self.on_report)
        target.register_state_changed_callback(self.on_state)

    def on_report(self, payload):
        self.reports += 1

    def on_state(self, payload):
        pass


@pytest.mark.parametrize("executor", [0, -1, 2], ids=["inline", "dispatcher", "worker-pool"])
@pytest.mark.parametrize("through_robot_view", [False, True], ids=["facade", "robot view"])
def test_a_facade_in_a_cycle_through_its_subscribers_is_collected(start_sim, executor, through_robot_view):
    kwargs = session_kwargs(start_sim(), max_callback_thread_count=executor)
    gc.collect()
    before = os_threads()
    owner = ArmOwner(kwargs, through_robot_view)
    assert eventually(lambda: owner.reports > 3)
    assert os_threads() > before
    alive = weakref.ref(owner)
    del owner
    gc.collect()
    # The cycle is gone, and with it the session: its threads are joined.
    assert alive() is None
    assert eventually(lambda: os_threads() == before), (os_threads(), before)


def test_collections_while_reports_are_delivered(start_sim):
    kwargs = session_kwargs(start_sim())
    gc.collect()
    before = os_threads()
    for _ in range(5):
        owners = [ArmOwner(kwargs, False) for _ in range(3)]
        assert eventually(lambda: all(o.reports > 2 for o in owners))
        refs = [weakref.ref(o) for o in owners]
        del owners
        gc.collect()  # reports keep arriving meanwhile, on every session thread
        assert all(r() is None for r in refs)
    assert eventually(lambda: os_threads() == before), (os_threads(), before)
