"""The servo parameter dump from a script: runs the vekta-getparm program,
which reads every parameter register of every joint and writes one CSV file
per joint to getParm/<YYYYMM>/ in the working directory; then summarises the
files and re-reads one register live with the servo maintenance helper
vekta.Ts_UpData to compare.

    python3 param_dump.py ADDRESS [--sim-ports FILE] [--getparm PROGRAM]

The dump only reads; it changes nothing on the arm (it clears pending errors
first). It pauses 5 s after connecting.
"""
import csv
import pathlib
import subprocess
import sys

import vekta

import example_args


def main():
    parser = example_args.parser(__doc__.splitlines()[0])
    parser.add_argument("--getparm", default="vekta-getparm", help="the vekta-getparm program")
    args = parser.parse_args()
    address, options = example_args.session(args)

    # The program's command line: the address, the ports (for a simulator),
    # and --no-wait so that it does not wait for a key press at the end.
    command = [args.getparm, address, "--no-wait"]
    if "control_port" in options:
        command += ["--control-port", str(options["control_port"]),
                    "--report-port", str(options["report_rich_port"]), "--forbid-uds"]
    # Exit status: 0 every register read, 3 files written but some reads
    # failed ("-None-" rows), 1 the dump failed, 2 a bad command line.
    status = subprocess.run(command, stdout=subprocess.DEVNULL).returncode
    print(f"dump status: {status}")
    if status not in (0, 3):
        return 1

    # One file per joint: rows of (label, value); the label
    # "F{group}{index}__H{index in hex} V:" names the register.
    files = sorted(pathlib.Path("getParm").glob("*/Param_*_J*.csv"))
    missing = 0
    for path in files:
        with open(path, newline="") as f:
            rows = list(csv.reader(f))
        missing += sum(1 for label, value in rows if value == "-None-")
        print(f"{path}: {len(rows)} registers")
    print(f"files written: {len(files)}, registers without a value: {missing}")

    # The same register live: joint 1, address 0x0001 (group 0, index 1).
    helper = vekta.Ts_UpData(".", **options)
    helper.input_ip(address)
    helper.input_id(1)
    code, live = helper.get_servo_addr_16(0x0001)  # code 0: read normally
    with open(next(p for p in files if p.name.endswith("_J1.csv")), newline="") as f:
        dumped = dict(csv.reader(f))["F001__H01 V:"]
    print(f"joint 1 register 0x0001: dumped {dumped}, live {live} (code {code})")
    return 0 if status == 0 and str(live) == dumped else 1


if __name__ == "__main__":
    sys.exit(main())
