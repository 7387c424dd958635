#!/usr/bin/python3
"""Runs one example program against a simulator of its own and checks it.

  run_example.py --sim PATH/vekta-sim --expect REGEX -- PROGRAM [ARGS...]
  run_example.py --unreachable --expect REGEX -- PROGRAM [ARGS...]

Starts vekta-sim on free loopback ports (--port 0 --ports-file FILE), runs
PROGRAM ARGS... ADDRESS --sim-ports FILE in a fresh temporary folder, stops
the simulator, and succeeds when the program exited with status 0 and a line
of its standard output matches REGEX. With --unreachable no simulator runs
and the ports file names ports nothing listens on: the program must fail
(non-zero exit status) and say why (REGEX on its output or error output).
The program's output is shown either way.
"""
import socket
import argparse
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

START_TIMEOUT = 20    # seconds for the simulator to write its ports file
RUN_TIMEOUT = 100     # seconds for the example


def start_simulator(sim, folder):
    ports_file = folder / "sim-ports.json"
    log = open(folder / "sim.log", "wb")
    proc = subprocess.Popen([sim, "--port", "0", "--ports-file", str(ports_file),
                             "--parent-pid", str(os.getpid())],
                            stdout=log, stderr=subprocess.STDOUT)
    proc.log = log
    deadline = time.monotonic() + START_TIMEOUT
    while not ports_file.exists():
        if proc.poll() is not None or time.monotonic() > deadline:
            stop_simulator(proc)
            sys.exit(f"run_example: vekta-sim did not start:\n{(folder / 'sim.log').read_text()}")
        time.sleep(0.02)
    return proc, ports_file


def stop_simulator(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    proc.log.close()


def closed_ports_file(folder):
    """A ports file whose ports refuse connections (bound once, then closed)."""
    ports = {}
    for key in ("command", "report_real", "report_normal", "report_rich", "web"):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            ports[key] = s.getsockname()[1]
    ports_file = folder / "closed-ports.json"
    ports_file.write_text(json.dumps({"address": "127.0.0.1", **ports}))
    return ports_file


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sim", help="the vekta-sim program")
    parser.add_argument("--unreachable", action="store_true", help="no simulator: the program must fail")
    parser.add_argument("--expect", required=True, help="a line of the output must match this")
    parser.add_argument("command", nargs="+", help="the example (and its interpreter)")
    args = parser.parse_args()
    if not args.sim and not args.unreachable:
        parser.error("--sim or --unreachable is required")

    with tempfile.TemporaryDirectory(prefix="vekta-example-") as tmp:
        folder = pathlib.Path(tmp)
        proc, ports_file = (None, closed_ports_file(folder)) if args.unreachable \
            else start_simulator(args.sim, folder)
        address = json.loads(ports_file.read_text())["address"]
        command = [*args.command, address, "--sim-ports", str(ports_file)]
        print("run_example:", " ".join(command), flush=True)
        try:
            # Unbuffered Python output keeps its lines in order with the library's
            # notices; no bytecode is written next to the examples' sources.
            env = dict(os.environ, PYTHONUNBUFFERED="1", PYTHONDONTWRITEBYTECODE="1")
            run = subprocess.run(command, cwd=folder, env=env, capture_output=True, text=True,
                                 timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired as e:
            for part in (e.stdout, e.stderr):  # bytes, whatever text=True said
                print(part.decode(errors="replace") if isinstance(part, bytes) else part or "")
            print(f"run_example: no end after {RUN_TIMEOUT} s")
            return 1
        finally:
            if proc:
                stop_simulator(proc)

    print(run.stdout, end="")
    print(run.stderr, end="", file=sys.stderr)
    if args.unreachable:
        if run.returncode == 0:
            print("run_example: exit status 0 without a controller")
            return 1
        if not re.search(args.expect, run.stdout + run.stderr, re.MULTILINE):
            print(f"run_example: nothing matches {args.expect!r}")
            return 1
        print(f"run_example: failed as it should (exit status {run.returncode})")
        return 0
    if run.returncode != 0:
        print(f"run_example: exit status {run.returncode}")
        return 1
    if not re.search(args.expect, run.stdout, re.MULTILINE):
        print(f"run_example: no line matches {args.expect!r}")
        return 1
    print("run_example: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
