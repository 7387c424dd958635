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


def finish(proc, timeout=SCRIPT_TIMEOUT):
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        pytest.fail(f"the script did not end within {timeout} s\n{out}\n{err}")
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


# Scripts that end while threads of the module are busy: a daemon thread
# inside a call, the log routing thread, callbacks that create or drop a
# facade while the exit hook disconnects. A thread that takes the interpreter
# lock back during shutdown is ended by an unwind that must not meet a
# noexcept frame (the process would abort).
EXIT_SCRIPTS = {
    "daemon threads in calls": """
        import threading
        arm = vekta.VektaAPI("127.0.0.1", **json.loads(sys.argv[1]))
        def poll(call):
            while True:
                call()
        for call in [arm.get_state, arm.get_is_moving, arm.get_servo_angle, arm.get_version] * 2:
            threading.Thread(target=poll, args=(call,), daemon=True).start()
        time.sleep(0.5)
        # Kept until exit: freeing it keeps the interpreter's shutdown busy a while.
        samples = [{"t": i, "joints": [float(i)] * 6} for i in range(300000)]
    """,
    "log routing": """
        import logging
        logging.basicConfig(level=logging.INFO)
        vekta.log_to_python()
        arm = vekta.VektaAPI("127.0.0.1", **json.loads(sys.argv[1]))
        samples = [{"t": i, "joints": [float(i)] * 6} for i in range(300000)]
    """,
    "callback creates a facade": """
        kwargs = json.loads(sys.argv[1])
        arm = vekta.VektaAPI("127.0.0.1", **kwargs)
        spare = []
        def on_connect_changed(payload):
            if not payload["connected"]:
                spare.append(vekta.VektaAPI("127.0.0.1", do_not_open=True, **kwargs))
        arm.register_connect_changed_callback(on_connect_changed)
    """,
    "facades in cycles through their subscribers": """
        class Owner:
            def __init__(self):
                self.arm = vekta.VektaAPI("127.0.0.1", **json.loads(sys.argv[1]))
                self.arm.register_report_callback(self.on_report)
                self.arm.arm.register_state_changed_callback(self.on_report)
            def on_report(self, payload):
                pass
        owners = [Owner() for _ in range(3)]
        Owner()  # garbage at once: left to the collector, which may run during shutdown
        time.sleep(0.2)
    """,
    "callback drops the facade": """
        holder = [vekta.VektaAPI("127.0.0.1", **json.loads(sys.argv[1]))]
        def on_connect_changed(payload):
            if not payload["connected"]:
                holder.clear()
        holder[0].register_connect_changed_callback(on_connect_changed)
    """,
}


@pytest.mark.parametrize("script", EXIT_SCRIPTS.values(), ids=EXIT_SCRIPTS.keys())
def test_the_interpreter_exits_cleanly_while_module_threads_are_busy(start_sim, script):
    kwargs = session_kwargs(start_sim())
    # Twice: a thread that takes the lock back just before shutdown gets away.
    for _ in range(2):
        code, out, err = finish(python_script(textwrap.dedent(script) + 'print("script ends", flush=True)\n',
                                              json.dumps(kwargs)), timeout=60)
        assert code == 0, err
        assert "script ends" in out, (out, err)
        assert "terminate" not in err, err


# A facade whose last reference goes on one of its own session threads: it
# cannot be deleted there (a thread cannot join itself; the session would go
# on running on freed memory), so the module deletes it later. The finalizer
# of the callback object shows the session has really been deleted (it let go
# of its callbacks); the process then runs on and must exit normally. Freed
# memory in use is only seen when it crashes the process (it did so reliably
# before the deletion was deferred); the sanitizer build does not run Python.
def test_a_facade_dropped_in_its_report_callback_is_deleted_later(start_sim):
    script = """
        import threading, weakref
        holder = [vekta.VektaAPI("127.0.0.1", **json.loads(sys.argv[1]))]
        dropped, released = threading.Event(), threading.Event()
        class Subscriber:
            def __call__(self, payload):
                if holder:
                    holder.clear()  # the last reference, on the report thread
                    dropped.set()
        callback = Subscriber()
        weakref.finalize(callback, released.set)
        holder[0].register_report_callback(callback)
        del callback
        print("dropped", dropped.wait(60), flush=True)
        print("deleted", released.wait(60), flush=True)
        # Churn memory while the deleted session's threads would still be running.
        junk = [bytearray(4096) for _ in range(5000)]
        time.sleep(2)
        print("script ends", flush=True)
    """
    code, out, err = finish(python_script(script, json.dumps(session_kwargs(start_sim()))), timeout=90)
    assert code == 0, err
    assert "dropped True" in out and "deleted True" in out, (out, err)
    assert "script ends" in out, (out, err)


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


def test_ctrl_c_ends_a_web_call_to_a_silent_web_application(silent):
    script = INTERRUPTIBLE.format(
        setup='kivo = vekta.Kivo("127.0.0.1", port=int(sys.argv[1]), read_timeout=600, ignore_warning=True)',
        call="kivo.get_initial_point()")
    proc = python_script(script, str(silent.port))
    # Accepted means the call has opened its connection; the answer would take the read limit.
    code, out, err = run_until_interrupted(proc, lambda: silent.accepted.wait(SCRIPT_TIMEOUT))
    assert code == 0, err
    assert "interrupted after" in out, (out, err)
    assert "returned" not in out, (out, err)


SLOW_MOVE = "arm.set_servo_angle(servo_id=1, angle=90, speed=1)"
# Reports built before the pause may still arrive; the call starts once they show it.
PAUSED = """arm.set_state(3)
        import threading
        paused = threading.Event()
        arm.register_report_callback(lambda report: report["state"] == 3 and paused.set())
        assert paused.wait(60)"""


FIXTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                        "tests", "blockly", "fixtures")
# A state subscriber that blocks when the call runs it inline on the main
# thread; it says when it has started.
SLOW_SUBSCRIBER = """import threading
        arm.disconnect()  # without reports, only the call itself sees the new state
        arm = vekta.VektaAPI("127.0.0.1", enable_report=False, **json.loads(sys.argv[1]))
        arm.get_state()  # the state before the call
        def on_state(payload):
            if threading.current_thread() is threading.main_thread():
                sys.stdout.write("in subscriber\\n"); sys.stdout.flush()
                time.sleep(600)
        arm.register_state_changed_callback(on_state)"""


@pytest.mark.parametrize("setup, call, marker", [
    (SLOW_MOVE, "arm.arm.wait_move()", "calling"),
    (SLOW_MOVE, "arm.set_servo_angle(servo_id=2, angle=90, speed=1, wait=True)", "calling"),
    ("pass", "arm.set_pause_time(600, wait=True)", "calling"),
    (SLOW_MOVE + "\n        " + PAUSED, "arm.set_servo_angle(servo_id=3, angle=-10)", "calling"),
    # The program prints its first line from inside the call; its initialisation then waits wait_seconds.
    ("pass", f"arm.run_blockly_app({os.path.join(FIXTURES, 'motion.xml')!r}, wait_seconds=600)", "SDK version"),
    (SLOW_SUBSCRIBER, "arm.set_state(4)", "in subscriber"),
], ids=["wait_move", "waited move", "pause", "move on a paused arm", "block program", "inline subscriber"])
def test_ctrl_c_ends_a_long_call_and_raises_keyboard_interrupt(start_sim, setup, call, marker):
    kwargs = session_kwargs(start_sim())
    script = INTERRUPTIBLE.format(
        setup='arm = vekta.VektaAPI("127.0.0.1", **json.loads(sys.argv[1]))\n        ' + setup,
        call=call)
    proc = python_script(script, json.dumps(kwargs))

    def in_call():
        # The marker comes right before the call or from inside it (after
        # the library's version line); the call itself blocks for minutes.
        for line in proc.stdout:
            if marker in line:
                return True
        return False

    code, out, err = run_until_interrupted(proc, in_call)
    assert code == 0, err
    assert "interrupted after" in out, (out, err)
    assert "returned" not in out, (out, err)
