"""Connects to a controller (or to vekta-sim) and prints who it is and how it
is: firmware version, serial numbers, state, error and warning codes, joint
angles and the tool centre point's pose.

    python3 connect_info.py ADDRESS [--sim-ports FILE]
"""
import sys

import vekta

from example_args import parse


def main():
    address, options = parse(__doc__.splitlines()[0])
    try:
        # Connecting happens here: the command port (TCP 502), the report
        # stream, and the arm's identity. is_radian=False: angles in degrees.
        arm = vekta.VektaAPI(address, is_radian=False, **options)
    except vekta.ConnectError as e:
        print(e, file=sys.stderr)
        return 1

    # Identity, learned at connect.
    major, minor, revision = arm.version_number
    print(f"version: {major}.{minor}.{revision} ({arm.version})")
    print(f"robot serial number: {arm.sn}")
    print(f"control box serial number: {arm.control_box_sn}")
    print(f"joints: {arm.axis}, arm type: {arm.device_type}")

    # Every query returns (code, value); the value means something only when
    # the code is 0 (a query also succeeds while the controller holds an
    # error or a warning). A negative code is a local refusal (-1 not
    # connected); 3 is a timeout, 8 a failed send, and so on.
    state_code, state = arm.get_state()
    # States: 1 moving, 2 sleeping (idle), 3 paused, 4 stopped.
    print(f"state: {state} (code {state_code})")

    codes_code, (error, warning) = arm.get_err_warn_code()
    print(f"error code: {error}, warning code: {warning} (code {codes_code})")

    # Degrees; seven values, those beyond the arm's joints are 0.
    angles_code, angles = arm.get_servo_angle()
    print(f"joint angles (deg): {[round(a, 2) for a in angles[:arm.axis]]} (code {angles_code})")

    # x, y, z in millimetres, then roll, pitch, yaw in degrees.
    pose_code, pose = arm.get_position()
    print(f"pose (mm, deg): {[round(p, 2) for p in pose]} (code {pose_code})")

    arm.disconnect()
    return 0 if state_code == codes_code == angles_code == pose_code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
