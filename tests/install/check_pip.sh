#!/bin/sh
# `pip install .` into a scratch virtual environment, offline, reusing the
# configured build tree; then imports the installed package from elsewhere,
# checks that it carries its type stubs, and uninstalls it again (which needs
# a correct RECORD).
#   check_pip.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR PYTHON
set -eu
build=$1
src=$2
scratch=$3
python=$4
rm -rf "$scratch"
mkdir -p "$scratch"
"$python" -m venv "$scratch/venv"
"$scratch/venv/bin/python" -m pip install --quiet --no-index --disable-pip-version-check \
    --config-settings "build-dir=$build" "$src"
cd "$scratch"
"$scratch/venv/bin/python" - "$src" <<'PY'
import os
import re
import sys

import vekta

where = os.path.dirname(vekta.__file__)
assert where.startswith(os.path.realpath(sys.prefix)) or where.startswith(sys.prefix), where
cmake = open(os.path.join(sys.argv[1], "CMakeLists.txt"), encoding="utf-8").read()
version = re.search(r"project\(\s*vekta\s+VERSION\s+([0-9.]+)", cmake).group(1)
assert vekta.__version__ == version, (vekta.__version__, version)
for name in ("__init__.py", "_vekta.pyi", "py.typed"):
    assert os.path.isfile(os.path.join(where, name)), name
assert vekta.VektaAPI.__doc__
print("installed", vekta.__version__, "in", where)
PY
"$scratch/venv/bin/python" -m pip uninstall --quiet --yes vekta
if "$scratch/venv/bin/python" -c "import vekta" 2>/dev/null; then
    echo "check_pip: vekta is still importable after uninstalling it" >&2
    exit 1
fi
echo "check_pip: installed, imported and uninstalled"
