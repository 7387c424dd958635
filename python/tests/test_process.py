"""The module in a Python process of its own: ending a script without
disconnecting, Ctrl-C during long calls, and connecting to a controller that
accepts but never answers."""
import json
import os
import signal
import socket
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import vekta
from conftest import session_kwargs

# The folder holding the vekta package.
MODULE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(vekta.__file__)))
# Far above anything these scripts need; they only hit it when something hangs.
SCRIPT_TIMEOUT = 120


def python_script(body, *args):
    """Starts `body` in a fresh interpreter that imports the module under test."""
    env = dict(os.environ, PYTHONPATH=MODULE_DIR + os.pathsep + os.environ.get("PYTHONPATH", ""))
    code = "import json, sys, time\nimport vekta\n" + textwrap.dedent(body)
    # A shell running this suite in the background hands its children SIGINT
    # ignored; the scripts get the default, so Python installs its own handler.
    return subprocess.Popen([sys.executable, "-c", code, *args], env=env, text=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))


def finish(proc):
    out, err = proc.communicate(timeout=SCRIPT_TIMEOUT)
    return proc.returncode, out, err


@pytest.mark.parametrize("executor", [0, -1, 2], ids=["inline", "dispatcher", "worker-pool"])
def test_a_script_may_end_without_disconnecting(start_sim, executor):
    kwargs = session_kwargs(start_sim(), max_callback_thread_count=executor)
    script = """
        arm = vekta.VektaAPI("127.0.0.1", **json.loads(sys.argv[1]))
        seen = []
        def on_report(payload):
            seen.append(payload["state"])
            time.sleep(0.002)  # keep the delivering thread busy near the interpreter lock
        arm.register_report_callback(on_report)
        arm.register_state_changed_callback(lambda payload: None)
        deadline = time.monotonic() + 30
        while len(seen) < 20 and time.monotonic() < deadline:
            time.sleep(0.01)
        print("reports", len(seen), flush=True)
        # no disconnect: the interpreter exits with the session live
    """
    for _ in range(3):
        code, out, err = finish(python_script(script, json.dumps(kwargs)))
        assert code == 0, err
        # The library's version line comes first; then the script's own line.
        counts = [int(line.split()[1]) for line in out.splitlines() if line.startswith("reports ")]
        assert counts and counts[0] >= 20, out
        assert "FATAL" not in err and "terminate" not in err, err


class SilentController:
    """Accepts connections and never answers."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(8)
        self.port = self.server.getsockname()[1]
        self.accepted = threading.Event()
        self.clients = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            self.clients.append(client)
            self.accepted.set()

    def close(self):
        self.server.close()
        for c in self.clients:
            c.close()

    def kwargs(self, **extra):
        return dict(control_port=self.port, report_rich_port=self.port, report_normal_port=self.port,
                    report_real_port=self.port, forbid_uds=True, **extra)


@pytest.fixture
def silent():
    controller = SilentController()
    yield controller
    controller.close()


def test_connect_to_a_silent_controller_gives_up_at_its_deadline(silent):
    started = time.monotonic()
    with pytest.raises(vekta.ConnectError):
        vekta.VektaAPI("127.0.0.1", **silent.kwargs(version_check_timeout=1))
    # Without the deadline, a hundred version attempts wait out their timeouts (minutes).
    assert time.monotonic() - started < 60
    assert silent.accepted.is_set()


# The marker is one write: with PYTHONUNBUFFERED print() writes the text and
# its newline apart, and the library's own notices may land in between.
INTERRUPTIBLE = """
    started = time.monotonic()
    try:
        {setup}
        sys.stdout.write("calling\\n"); sys.stdout.flush()
        {call}
        print("returned", flush=True)
    except KeyboardInterrupt:
        print("interrupted after", round(time.monotonic() - started, 1), flush=True)
"""


def run_until_interrupted(proc, in_call):
    """Sends SIGINT once `in_call()` says the script is inside its long call; the script's output."""
    reached = []
    waiter = threading.Thread(target=lambda: reached.append(in_call()), daemon=True)
    waiter.start()
    waiter.join(SCRIPT_TIMEOUT)
    try:
        assert reached == [True], "the script never reached its long call"
        proc.send_signal(signal.SIGINT)
        return finish(proc)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def test_ctrl_c_ends_a_connect_to_a_silent_controller(silent):
    script = INTERRUPTIBLE.format(
        setup="pass",
        call='vekta.VektaAPI("127.0.0.1", **json.loads(sys.argv[1]))')
    proc = python_script(script, json.dumps(silent.kwargs(version_check_timeout=600, enable_report=False)))
    # Accepted means the script is inside connect, waiting for a version answer.
    code, out, err = run_until_interrupted(proc, lambda: silent.accepted.wait(SCRIPT_TIMEOUT))
    assert code == 0, err
    assert "interrupted after" in out, (out, err)


SLOW_MOVE = "arm.set_servo_angle(servo_id=1, angle=90, speed=1)"
# Reports built before the pause may still arrive; the call starts once they show it.
PAUSED = """arm.set_state(3)
        import threading
        paused = threading.Event()
        arm.register_report_callback(lambda report: report["state"] == 3 and paused.set())
        assert paused.wait(60)"""


@pytest.mark.parametrize("setup, call", [
    (SLOW_MOVE, "arm.arm.wait_move()"),
    (SLOW_MOVE, "arm.set_servo_angle(servo_id=2, angle=90, speed=1, wait=True)"),
    ("pass", "arm.set_pause_time(600, wait=True)"),
    (SLOW_MOVE + "\n        " + PAUSED, "arm.set_servo_angle(servo_id=3, angle=-10)"),
], ids=["wait_move", "waited move", "pause", "move on a paused arm"])
def test_ctrl_c_ends_a_long_call_and_raises_keyboard_interrupt(start_sim, setup, call):
    kwargs = session_kwargs(start_sim())
    script = INTERRUPTIBLE.format(
        setup='arm = vekta.VektaAPI("127.0.0.1", **json.loads(sys.argv[1]))\n        ' + setup,
        call=call)
    proc = python_script(script, json.dumps(kwargs))

    def in_call():
        # "calling" comes right before the call (after the library's version
        # line); the call itself blocks for minutes.
        for line in proc.stdout:
            if "calling" in line:
                return True
        return False

    code, out, err = run_until_interrupted(proc, in_call)
    assert code == 0, err
    assert "interrupted after" in out, (out, err)
    assert "returned" not in out
