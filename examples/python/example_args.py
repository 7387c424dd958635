"""The command line every example shares:

    python3 EXAMPLE.py ADDRESS [--sim-ports FILE]

ADDRESS is the controller's IPv4 address (or "localhost"). Against a real arm
the controller's standard ports are used. A simulator started with

    vekta-sim --port 0 --ports-file FILE

listens on free ports instead and writes them to FILE as JSON
({"command": 40123, "report_rich": 40129, ...}); --sim-ports FILE points the
session at those ports.
"""
import argparse
import json

# Keys of the ports file, and the named option of vekta.VektaAPI each one sets.
PORT_OPTIONS = {
    "command": "control_port",
    "command_503": "control_503_port",
    "report_normal": "report_normal_port",
    "report_rich": "report_rich_port",
    "report_real": "report_real_port",
    "web": "web_port",
}


def parser(description):
    """The shared command line, for an example that adds arguments of its own."""
    p = argparse.ArgumentParser(description=description)
    p.add_argument("address", help="the controller's IP address")
    p.add_argument("--sim-ports", metavar="FILE", help="ports file written by vekta-sim --ports-file")
    return p


def session(args):
    """(address, named options for vekta.VektaAPI) from the parsed command line."""
    options = {}
    if args.sim_ports:
        with open(args.sim_ports) as f:
            ports = json.load(f)
        for key, option in PORT_OPTIONS.items():
            if isinstance(ports.get(key), int) and ports[key] > 0:
                options[option] = ports[key]
        options["forbid_uds"] = True  # a simulator on free ports has no local socket
    return args.address, options


def parse(description):
    """Returns (address, named options for vekta.VektaAPI)."""
    return session(parser(description).parse_args())
