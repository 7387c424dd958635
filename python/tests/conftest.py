"""Runs the vekta-sim program on free loopback ports for the module's tests.

The simulator comes from $VEKTA_SIM, else <build>/sim/vekta-sim next to the
<build>/python/vekta package the module was imported from."""
import json
import os
import pathlib
import subprocess
import time

import pytest

import vekta


def simulator_path():
    env = os.environ.get("VEKTA_SIM")
    if env:
        return env
    return str(pathlib.Path(vekta.__file__).resolve().parents[2] / "sim" / "vekta-sim")


@pytest.fixture
def start_sim(tmp_path):
    """start_sim(*flags) starts a simulator and returns its ports (the --ports-file JSON)."""
    procs = []

    def start(*flags):
        ports_file = tmp_path / f"ports{len(procs)}.json"
        proc = subprocess.Popen(
            [simulator_path(), "--port", "0", "--ports-file", str(ports_file),
             "--parent-pid", str(os.getpid()), *flags],
            stdout=subprocess.DEVNULL)
        procs.append(proc)
        deadline = time.monotonic() + 10
        while not ports_file.exists():
            assert proc.poll() is None, f"vekta-sim exited with {proc.returncode}"
            assert time.monotonic() < deadline, "vekta-sim did not start"
            time.sleep(0.02)
        return json.loads(ports_file.read_text())

    yield start
    for proc in procs:
        proc.terminate()
        proc.wait(timeout=10)


def eventually(cond, seconds=30.0):
    """True once cond() holds, asked every 10 ms; after `seconds`, cond()'s last answer.
    The deadline only bounds a failing test: CI runs on a busy machine."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(0.01)
    return bool(cond())


def session_kwargs(ports, **kwargs):
    """Named options that point a facade at the simulator."""
    return dict(control_port=ports["command"], report_rich_port=ports["report_rich"],
                report_normal_port=ports["report_normal"], report_real_port=ports["report_real"],
                forbid_uds=True, **kwargs)


@pytest.fixture
def connect(start_sim):
    """connect(*sim_flags, **options) starts a simulator and returns a connected facade."""
    arms = []

    def open_arm(*flags, **options):
        ports = start_sim(*flags)
        arm = vekta.VektaAPI("127.0.0.1", **session_kwargs(ports, **options))
        arms.append(arm)
        return arm

    yield open_arm
    for arm in arms:
        arm.disconnect()
