"""Build backend of the Python package `vekta`, for `pip install .`.

pip calls these hooks (the standard build-backend interface) with this folder
on its path, so a build needs nothing beyond the standard library, CMake and
the C++ dependencies the project's setup script installs: nothing is fetched.
The wheel holds the package as the CMake build makes it (`__init__.py`, the
compiled `_vekta` module, its type stubs and `py.typed`).

Settings (`pip install . --config-settings KEY=VALUE`):
  build-dir  a CMake build folder to use. A configured one is only built (so
             an existing developer build is reused as it is); the default is
             `build/pip` in the source tree, configured for a release build.
  jobs       parallel build jobs (default: the number of processors).
"""

from __future__ import annotations

import base64
import csv
import hashlib
import io
import os
import re
import subprocess
import sys
import sysconfig
import tarfile
import zipfile
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
NAME = "vekta"
SUMMARY = "Client of the Vekta robot-arm controller (C++ library bindings)"


def _version() -> str:
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*vekta\s+VERSION\s+([0-9.]+)", text)
    if not found:
        raise RuntimeError("the project version is missing from CMakeLists.txt")
    return found.group(1)


def _dist_info() -> str:
    return f"{NAME}-{_version()}.dist-info"


def _metadata() -> str:
    return (
        "Metadata-Version: 2.1\n"
        f"Name: {NAME}\n"
        f"Version: {_version()}\n"
        f"Summary: {SUMMARY}\n"
        "License: BSD-3-Clause\n"
        "Requires-Python: >=3.9\n"
    )


def _tag() -> str:
    interpreter = f"cp{sys.version_info.major}{sys.version_info.minor}"
    abi = interpreter + getattr(sys, "abiflags", "")
    platform = re.sub(r"[^A-Za-z0-9]", "_", sysconfig.get_platform())
    return f"{interpreter}-{abi}-{platform}"


def _wheel_file() -> str:
    return f"Wheel-Version: 1.0\nGenerator: {NAME}-build\nRoot-Is-Purelib: false\nTag: {_tag()}\n"


def _settings(config_settings: dict | None) -> dict:
    return dict(config_settings or {})


def _interpreter() -> str:
    # In a virtual environment, the interpreter it was made from: the same
    # one for the module's ABI, and it sees the system's packages (mypy's
    # stubgen makes the type stubs).
    return getattr(sys, "_base_executable", None) or sys.executable


def _run(cmd: list[str]) -> None:
    # pip points PYTHONPATH at its isolated environment, which hides the
    # system's packages from every interpreter the build starts.
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONNOUSERSITE", "PYTHONHOME")}
    # The build's own output goes to stderr: pip shows it with -v and on failure.
    print("+ " + " ".join(cmd), file=sys.stderr, flush=True)
    subprocess.run(cmd, check=True, stdout=sys.stderr, env=env)


def _build_package(settings: dict) -> Path:
    """Builds the module with CMake; returns the package folder it made."""
    build = Path(settings.get("build-dir") or SOURCE / "build" / "pip")
    if not build.is_absolute():
        build = SOURCE / build
    cache = build / "CMakeCache.txt"
    if cache.exists():
        if re.search(r"^BUILD_SHARED_LIBS:BOOL=(ON|TRUE|1)$", cache.read_text(encoding="utf-8"), re.M):
            raise RuntimeError(f"{build} builds libvekta as a shared library; a wheel needs the static one")
    else:
        configure = [
            "cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
            "-DVEKTA_BUILD_TESTS=OFF", "-DVEKTA_BUILD_BENCH=OFF", f"-DPython_EXECUTABLE={_interpreter()}",
        ]
        if subprocess.run(["ninja", "--version"], capture_output=True).returncode == 0:
            configure += ["-G", "Ninja"]
        _run(configure)
    jobs = str(settings.get("jobs") or os.cpu_count() or 2)
    _run(["cmake", "--build", str(build), "--target", "vekta_python", "-j", jobs])
    package = build / "python" / NAME
    if not any(package.glob("_vekta*.so")):
        raise RuntimeError(f"the build made no compiled module in {package}")
    if not (package / "_vekta.pyi").exists():
        print("vekta_build: no type stubs (mypy's stubgen is missing); the package works without them",
              file=sys.stderr)
    return package


def _record_row(arcname: str, data: bytes) -> list[str]:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return [arcname, f"sha256={digest}", str(len(data))]


# --- the hooks -------------------------------------------------------------------------------


def get_requires_for_build_wheel(config_settings=None) -> list[str]:
    return []


def get_requires_for_build_sdist(config_settings=None) -> list[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None) -> str:
    folder = Path(metadata_directory) / _dist_info()
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "METADATA").write_text(_metadata(), encoding="utf-8")
    (folder / "WHEEL").write_text(_wheel_file(), encoding="utf-8")
    return folder.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None) -> str:
    package = _build_package(_settings(config_settings))
    files = sorted(p for p in package.iterdir() if p.is_file() and (p.suffix in (".py", ".pyi", ".so") or p.name == "py.typed"))
    name = f"{NAME}-{_version()}-{_tag()}.whl"
    dist_info = _dist_info()
    rows = []
    Path(wheel_directory).mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(Path(wheel_directory) / name, "w", zipfile.ZIP_DEFLATED) as wheel:
        def add(arcname: str, data: bytes, mode: int = 0o644) -> None:
            info = zipfile.ZipInfo(arcname, date_time=(2020, 1, 1, 0, 0, 0))
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
            rows.append(_record_row(arcname, data))

        for f in files:
            add(f"{NAME}/{f.name}", f.read_bytes(), 0o755 if f.suffix == ".so" else 0o644)
        add(f"{dist_info}/METADATA", _metadata().encode())
        add(f"{dist_info}/WHEEL", _wheel_file().encode())
        license_file = SOURCE / "LICENSE"
        if license_file.exists():
            add(f"{dist_info}/LICENSE", license_file.read_bytes())
        record = io.StringIO()
        writer = csv.writer(record, lineterminator="\n")
        writer.writerows(rows)
        writer.writerow([f"{dist_info}/RECORD", "", ""])
        add(f"{dist_info}/RECORD", record.getvalue().encode())
    return name


def build_sdist(sdist_directory, config_settings=None) -> str:
    """The tracked source files (as git lists them) with a PKG-INFO."""
    base = f"{NAME}-{_version()}"
    listed = subprocess.run(["git", "-C", str(SOURCE), "ls-files", "-z"], capture_output=True, check=True).stdout
    names = [n for n in listed.decode().split("\0") if n and (SOURCE / n).is_file()]
    name = f"{base}.tar.gz"
    Path(sdist_directory).mkdir(parents=True, exist_ok=True)
    with tarfile.open(Path(sdist_directory) / name, "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for n in names:
            sdist.add(SOURCE / n, arcname=f"{base}/{n}", recursive=False)
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata().encode()
        info.size = len(data)
        info.mode = 0o644
        sdist.addfile(info, io.BytesIO(data))
    return name
