"""Event callbacks: the session calls your functions when a report arrives,
when the controller's state changes and when its error or warning codes
change. This program registers three, moves the arm to make the state change,
waits for the events, and unregisters them.

    python3 callbacks.py ADDRESS [--sim-ports FILE]

Callbacks run on the session's report thread (unless the named option
max_callback_thread_count gives them threads of their own): keep them short,
and never call blocking operations (moves with wait=True) from them.
"""
import sys
import threading

import vekta

from example_args import parse


def main():
    address, options = parse(__doc__.splitlines()[0])
    try:
        arm = vekta.VektaAPI(address, **options)
    except vekta.ConnectError as e:
        print(e, file=sys.stderr)
        return 1

    changed = threading.Condition()
    reports = []
    states = []  # every state the controller reported, in order

    # A callback receives a dict of named values ("state", "cartesian", ...).
    def on_report(payload):
        if not reports:
            print(f"first report: x = {payload['cartesian'][0]:.1f} mm")
        reports.append(1)

    def on_state(payload):
        with changed:
            states.append(payload["state"])  # 1 moving, 2 sleeping, 3 paused, 4 stopped
            print(f"state changed: {states[-1]}")
            changed.notify_all()

    def on_error_warn(payload):
        print(f"error code {payload['error_code']}, warning code {payload['warn_code']}")

    arm.register_report_callback(on_report)
    arm.register_state_changed_callback(on_state)
    arm.register_error_warn_changed_callback(on_error_warn)

    # Make something happen: start a joint move without waiting. The state
    # goes to 1 (moving) and back to 2 (sleeping) when it ends.
    arm.motion_enable(True)
    arm.set_mode(0)
    arm.set_state(0)
    code = arm.set_servo_angle(servo_id=1, angle=15, speed=30)
    print(f"set_servo_angle: code {code}")

    # Wait (at most 30 s) until a move started and ended, as the callback saw it.
    def moved():
        return any(a == 1 and b == 2 for a, b in zip(states, states[1:]))
    with changed:
        seen = changed.wait_for(moved, timeout=30)
    print(f"reports received: {len(reports)}")

    # Unregister (the same function given at registration), then go home.
    released = (arm.release_report_callback(on_report) and arm.release_state_changed_callback(on_state)
                and arm.release_error_warn_changed_callback(on_error_warn))
    print(f"callbacks released: {released}")
    arm.move_gohome(speed=30, wait=True, timeout=30)
    arm.disconnect()
    return 0 if code == 0 and seen and released else 1


if __name__ == "__main__":
    sys.exit(main())
