"""Moves the arm and waits for each move to end: a joint move, a linear move
of the tool centre point, and back home. Every operation returns a result
code; 0 is success.

    python3 waited_motion.py ADDRESS [--sim-ports FILE]

On a real arm: keep the working area clear. The moves are small (20 degrees,
30 mm) and slow.
"""
import sys

import vekta

from example_args import parse


def step(what, code):
    """Prints the result of one step; True when it succeeded. With wait=True a
    motion's code also tells how the wait ended: 1 the controller raised an
    error, -9 the arm was stopped, 100 the timeout ran out, -1 the connection
    was lost, -2 the arm is not ready to move."""
    print(f"{what}: code {code}")
    return code == 0


def main():
    address, options = parse(__doc__.splitlines()[0])
    try:
        arm = vekta.VektaAPI(address, **options)
    except vekta.ConnectError as e:
        print(e, file=sys.stderr)
        return 1

    # Get ready: motors on (all joints), position mode (0), state "start" (0).
    if not (step("motion_enable", arm.motion_enable(True)) and step("set_mode(0)", arm.set_mode(0))
            and step("set_state(0)", arm.set_state(0))):
        return 1

    # A joint move: one target angle per joint, in degrees; speed in degrees
    # per second. wait=True blocks until the arm has stopped (at most
    # `timeout` seconds).
    angles = [0.0] * arm.axis
    angles[0] = 20  # turn the base by 20 degrees
    if not step("set_servo_angle", arm.set_servo_angle(angle=angles, speed=30, wait=True, timeout=30)):
        return 1

    # A linear move to an absolute pose: x, y, z in millimetres, roll, pitch,
    # yaw in degrees; speed in mm/s. Here: 30 mm above where the tool is now.
    code, (x, y, z, roll, pitch, yaw) = arm.get_position()
    if not step("get_position", code):
        return 1
    print(f"pose before (mm, deg): {[round(v, 1) for v in (x, y, z, roll, pitch, yaw)]}")
    if not step("set_position", arm.set_position(x=x, y=y, z=z + 30, roll=roll, pitch=pitch, yaw=yaw,
                                                 speed=50, wait=True, timeout=30)):
        return 1
    print(f"pose after (mm, deg): {[round(v, 1) for v in arm.get_position()[1]]}")

    # Home: every joint at 0 degrees (joint speed in degrees per second).
    if not step("move_gohome", arm.move_gohome(speed=30, wait=True, timeout=30)):
        return 1
    print(f"home angles (deg): {[round(a, 1) for a in arm.get_servo_angle()[1][:arm.axis]]}")
    arm.disconnect()
    return 0


if __name__ == "__main__":
    sys.exit(main())
