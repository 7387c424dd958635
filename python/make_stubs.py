"""Writes the type stubs of the compiled module vekta._vekta next to it.

mypy's stubgen does the work; its output is then mended where pybind11's
own type names are not valid Python types (fixed-size arrays show as
`float[7]`), the facade's methods that differ from the robot object's are
marked as deliberate overrides, the robot-object members the facade does not
offer are left out of the facade, and `__version__` is declared.
Usage: python3 -P make_stubs.py OUTPUT_DIR   (with the built package importable;
-P keeps this folder, which holds the package sources, off the path)
"""
import inspect
import pathlib
import re
import sys

import mypy.stubgenc
from mypy.stubgen import main as stubgen

# A property's docstring is its header comment, whose first line may read
# "Arm type number: ..."; stubgen would take the words before the colon for
# the property's type. The getter's own signature gives the real type.
mypy.stubgenc.infer_prop_type_from_docstring = lambda docstring: None

import vekta

out = pathlib.Path(sys.argv[1])
stubgen(["--quiet", "-m", "vekta._vekta", "-o", str(out)])
stub = out / "vekta" / "_vekta.pyi"
text = stub.read_text()

# List[float[7]] -> List[float]; Dict[str,int][6] -> Dict[str,int]
text = re.sub(r"(\w+|\])\[(\d+)\]", r"\1", text)

lines = text.splitlines()
methods = {}  # class -> {method name: signature text}
current = None
for line in lines:
    m = re.match(r"class (\w+)", line)
    if m:
        current = m.group(1)
        methods[current] = {}
        continue
    m = re.match(r"    def (\w+)(\(.*)", line)
    if m and current:
        methods[current][m.group(1)] = m.group(2)

# Robot-object members the facade does not offer are shadowed on it by a
# property that raises AttributeError; stubgen shows those as properties.
not_offered = {name for name in dir(vekta.VektaAPI)
               if getattr(inspect.getattr_static(vekta.VektaAPI, name), "__doc__", None)
               == "Not offered by the facade: reach it through arm."}

mended = []
current, bases = None, []
skip_property = False
for line in lines:
    if current == "VektaAPI":
        if line == "    @property":
            skip_property = True
            pending = line
            continue
        if skip_property:
            skip_property = False
            d = re.match(r"    def (\w+)\(", line)
            if d and d.group(1) in not_offered:
                continue
            mended.append(pending)
    m = re.match(r"class (\w+)(?:\((.*)\))?:", line)
    if m:
        current = m.group(1)
        bases = [b.strip().split(".")[-1] for b in (m.group(2) or "").split(",") if b.strip()]
    d = re.match(r"    def (\w+)(\(.*)", line)
    if d and any(d.group(1) in methods.get(b, {}) and methods[b][d.group(1)] != d.group(2) for b in bases):
        line += "  # type: ignore[override]"
    mended.append(line)
mended.append("__version__: str")
stub.write_text("\n".join(mended) + "\n")
