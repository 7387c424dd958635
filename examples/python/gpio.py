"""IO of the tool (the board at the end of the arm) and of the control box:
reads the digital and analog inputs, switches a digital output on and off,
and sets an analog output.

    python3 gpio.py ADDRESS [--sim-ports FILE]

On a real arm: tool output 0 and control-box output 2 switch on for a moment,
and control-box analog output 0 is left at 0 V. Make sure nothing dangerous
is wired to them.
"""
import sys

import vekta

from example_args import parse


def main():
    address, options = parse(__doc__.splitlines()[0])
    try:
        arm = vekta.VektaAPI(address, **options)
    except vekta.ConnectError as e:
        print(e, file=sys.stderr)
        return 1
    failures = 0

    def check(what, code):
        # Codes: 0 success; 1 or 2 the command went through but the controller
        # holds an error or a warning; -1 not connected, -2 not ready (writes
        # need a ready arm); 3 timeout and the rest: the command failed.
        nonlocal failures
        print(f"{what}: code {code}")
        failures += code != 0

    # Reads without an IO number return every line as a list.
    code, levels = arm.get_tgpio_digital()
    check("tool digital inputs", code)
    print(f"  levels: {levels}")
    code, volts = arm.get_tgpio_analog()  # volts, 0-3.3
    check("tool analog inputs", code)
    print(f"  volts: {[round(v, 2) for v in volts]}")

    code, levels = arm.get_cgpio_digital()  # 8 or 16 inputs
    check("control box digital inputs", code)
    print(f"  levels: {levels}")
    code, volts = arm.get_cgpio_analog(0)  # one input: a plain number, volts 0-10
    check("control box analog input 0", code)
    print(f"  volts: {volts:.2f}")

    # Outputs: IO number, then the level (1 on, 0 off).
    check("tool output 0 on", arm.set_tgpio_digital(0, 1))
    check("tool output 0 off", arm.set_tgpio_digital(0, 0))
    check("control box output 2 on", arm.set_cgpio_digital(2, 1))
    check("control box analog output 0 to 2.5 V", arm.set_cgpio_analog(0, 2.5))

    # The module's own view: (state, error, input bits, input config bits,
    # output bits, output config bits, analog in 0, in 1, out 0, out 1, ...).
    code, box = arm.get_cgpio_state()
    check("control box state", code)
    print(f"  output bits: {box[4]:#06x}, analog output 0: {box[8]:.2f} V")

    check("control box output 2 off", arm.set_cgpio_digital(2, 0))
    check("control box analog output 0 to 0 V", arm.set_cgpio_analog(0, 0.0))
    arm.disconnect()
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
