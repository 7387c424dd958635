"""Servo streaming: in servo mode (1) the controller takes each joint target
at once instead of planning a move, so the application sends a dense
trajectory at a fixed period. Here joint 1 swings out by 10 degrees and back
over 2 seconds (200 targets, one every 10 ms); then the arm goes back to
position mode (0).

    python3 servo_stream.py ADDRESS [--sim-ports FILE]

Consecutive targets must be close together: the controller follows them
without smoothing. Here they are at most 0.16 degrees apart.
"""
import math
import sys
import time

import vekta

from example_args import parse

STEPS = 200
PERIOD = 0.010  # seconds


def main():
    address, options = parse(__doc__.splitlines()[0])
    try:
        arm = vekta.VektaAPI(address, **options)
    except vekta.ConnectError as e:
        print(e, file=sys.stderr)
        return 1

    # Servo mode (1) takes effect once the state is set to start (0).
    if arm.motion_enable(True) != 0 or arm.set_mode(1) != 0 or arm.set_state(0) != 0:
        print("could not switch to servo mode", file=sys.stderr)
        return 1
    # The mode is confirmed by the report stream: wait for it (at most 5 s).
    deadline = time.monotonic() + 5
    while arm.mode != 1 and time.monotonic() < deadline:
        time.sleep(0.02)
    print(f"mode: {arm.mode}")

    # Stream: one target per joint (degrees) every 10 ms, on a monotonic clock
    # so that a slow call does not stretch the trajectory.
    target = [0.0] * arm.axis
    sent = 0
    next_time = time.monotonic()
    for k in range(1, STEPS + 1):
        target[0] = 5.0 * (1 - math.cos(2 * math.pi * k / STEPS))  # 0 -> 10 -> 0 degrees
        # 0: sent and accepted. Outside servo mode the controller ignores the
        # target (the library only logs a reminder), so check the mode first.
        code = arm.set_servo_angle_j(target)
        if code != 0:
            print(f"set_servo_angle_j failed at target {k}: code {code}")
            break
        sent += 1
        if k == STEPS // 2:  # the turning point: where the arm really is (degrees)
            print(f"joint 1 at the turning point: {arm.angles[0]:.1f} deg")
        next_time += PERIOD
        time.sleep(max(0.0, next_time - time.monotonic()))
    print(f"streamed {sent} of {STEPS} targets")
    print(f"joint 1 now at {arm.angles[0]:.1f} deg")

    # Back to position mode, so that ordinary (planned) moves work again.
    back = arm.set_mode(0) == 0 and arm.set_state(0) == 0
    print(f"back to mode 0: {'yes' if back else 'no'}")
    arm.disconnect()
    return 0 if sent == STEPS and back else 1


if __name__ == "__main__":
    sys.exit(main())
