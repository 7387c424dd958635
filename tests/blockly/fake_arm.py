"""Runs a converted block program against a recording stand-in for the facade.

usage: fake_arm.py SCRIPT [CONFIG_JSON]

The script runs the way the in-process runner runs it (names arm,
highlight_callback and print bound). Every facade call is recorded; the
result is one JSON object on standard output: {"calls": [[name, args, kwargs],
...], "printed": [[text, ...], ...], "highlighted": [...], "error": text or null}.

CONFIG_JSON may give "results": {operation: value} (default 0) and
"sequences": {operation: [value, ...]} (values returned in turn; the last one
repeats), "stop_after": seconds after which the arm reports state 4, and
"hold_sequences": true, which keeps every sequence at its first value until
the program's main loop first asks for the arm's state (so a value change
cannot race the program's setup); "stop_after" then counts from that moment.
"""
import json
import sys
import threading
import time
import types


class FakeArm:
    def __init__(self, config):
        self._config = config
        self._lock = threading.Lock()
        self._calls = []
        self._sequences = {k: list(v) for k, v in config.get("sequences", {}).items()}
        self._start = time.monotonic()
        self._running = not config.get("hold_sequences", False)
        self.connected = True
        self.error_code = 0

    @property
    def state(self):
        if not self._running:  # held sequences: "stop_after" counts from here
            self._running = True
            self._start = time.monotonic()
        stop_after = self._config.get("stop_after")
        if stop_after is not None and time.monotonic() - self._start > stop_after:
            return 4
        return 0

    @property
    def arm(self):
        return self

    def _result(self, name):
        seq = self._sequences.get(name)
        if seq:
            return seq.pop(0) if len(seq) > 1 and self._running else seq[0]
        return self._config.get("results", {}).get(name, 0)

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)

        def op(*args, **kwargs):
            with self._lock:
                self._calls.append([name, list(args), kwargs])
            r = self._result(name)
            return tuple(r) if isinstance(r, list) else r
        return op

    def calls(self):
        with self._lock:
            return list(self._calls)


def plain(value):
    """JSON without the non-standard Infinity and NaN tokens."""
    if isinstance(value, float) and (value != value or value in (float("inf"), float("-inf"))):
        return repr(value)
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (int, float, str, bool)) or value is None:
        return value
    return str(value)


def main():
    script = open(sys.argv[1], encoding="utf-8").read()
    config = json.loads(open(sys.argv[2]).read()) if len(sys.argv) > 2 else {}
    fake_vekta = types.ModuleType("vekta")
    fake_vekta.__version__ = "test"
    fake_vekta.VektaAPI = None
    sys.modules["vekta"] = fake_vekta

    arm = FakeArm(config)
    printed = []
    highlighted = []

    def record_print(*args, **kwargs):
        printed.append([str(a) for a in args])

    env = {"__name__": "__blockly__", "arm": arm, "print": record_print,
           "highlight_callback": highlighted.append}
    error = None
    try:
        exec(compile(script, "script", "exec"), env)
    except Exception as e:  # reported, not raised: the test looks at it
        error = "{}: {}".format(type(e).__name__, e)
    if "robot_main" in env:
        env["robot_main"].alive = False
    json.dump(plain({"calls": arm.calls(), "printed": printed, "highlighted": highlighted, "error": error}),
              sys.stdout)


if __name__ == "__main__":
    main()
