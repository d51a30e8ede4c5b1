"""The package's build backend: a wheel that carries its own libaswf.so.1.

pip runs it from this folder (pyproject.toml's backend-path), with nothing
to install first: it needs neither setuptools nor wheel, so `pip install
./python` works offline, with or without build isolation, in any virtual
environment. The wheel's library is compiled from the source tree around
python/ with CMake, or taken as given:

    pip install ./python            # compiles it (CMake 3.25, a C++20 compiler)
    pip install --config-settings aswf-library=build/release/src/libaswf.so.1 ./python
                                    # bundles that file
    pip install --config-settings aswf-library=system ./python
                                    # bundles none: the system's is used

(ASWF_WHEEL_LIBRARY=PATH or =system does the same for a pip without
--config-settings.)

A wheel without a library (from an sdist, which holds python/ alone, or
with aswf-library=system) is pure Python, and the package finds the
system's library at run time (the .deb's /usr/lib/libaswf.so.1).
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile
from pathlib import Path
from typing import Dict, List, Optional, Tuple

PROJECT = Path(__file__).resolve().parents[1]
SOURCE_ROOT = PROJECT.parent
PACKAGE = PROJECT / "aswf"
SETTING = "aswf-library"


def _project() -> dict:
    try:
        import tomllib
    except ImportError:  # Python before 3.11
        try:
            import tomli as tomllib  # type: ignore[no-redef]
        except ImportError:
            raise RuntimeError("building the aswf package needs Python 3.11 or later, or the "
                               "tomli package") from None
    with open(PROJECT / "pyproject.toml", "rb") as f:
        return tomllib.load(f)["project"]


def _metadata() -> str:
    project = _project()
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}",
             f"Version: {project['version']}", f"Summary: {project['description']}",
             f"Requires-Python: {project['requires-python']}", "License: MIT"]
    lines += [f"Requires-Dist: {dependency}" for dependency in project.get("dependencies", [])]
    for extra, dependencies in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {d}; extra == "{extra}"' for d in dependencies]
    return "\n".join(lines) + "\n"


def _dist_info() -> str:
    project = _project()
    return f"{project['name']}-{project['version']}.dist-info"


def _library_names() -> Tuple[str, ...]:
    if sys.platform == "win32":
        return ("aswf.dll",)
    if sys.platform == "darwin":
        return ("libaswf.1.dylib",)
    return ("libaswf.so.1",)


def _cmake_library(build: Path) -> Path:
    """Compiles the library alone from the source tree into ``build``."""
    if not (SOURCE_ROOT / "include" / "aswf.h").is_file() or \
            not (SOURCE_ROOT / "CMakeLists.txt").is_file():
        raise FileNotFoundError(SOURCE_ROOT / "CMakeLists.txt")
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError(
            "building the aswf library into the package needs CMake (3.25 or later) and a "
            "C++20 compiler: on Debian, apt-get install cmake g++ ninja-build. Or bundle a "
            f"library already built: pip install --config-settings {SETTING}=PATH/libaswf.so.1 ./python; or "
            f"use the system's (the .deb's): pip install --config-settings {SETTING}=system ./python")
    configure = [cmake, "-S", str(SOURCE_ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                 "-DASWF_BUILD_TESTS=OFF", "-DASWF_BUILD_TOOLS=OFF", "-DASWF_INSTALL=OFF"]
    if shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    # pip shows a backend's output on failure, or with -v.
    for command in (configure, [cmake, "--build", str(build), "--parallel", jobs]):
        done = subprocess.run(command, stdout=sys.stderr, stderr=sys.stderr)
        if done.returncode != 0:
            raise RuntimeError(f"building the aswf library failed: {' '.join(command)}")
    for name in _library_names():
        for found in sorted(build.rglob(name)):
            return found.resolve()
    raise RuntimeError(f"the CMake build in {build} made no {' or '.join(_library_names())}")


def _library(config_settings: Optional[Dict[str, str]], build: Path) -> Optional[Path]:
    """The shared library to carry in the wheel, or None for a pure one."""
    chosen = (config_settings or {}).get(SETTING) or os.environ.get("ASWF_WHEEL_LIBRARY")
    if chosen == "system":
        return None
    if chosen:
        path = Path(chosen).resolve()
        if not path.is_file():
            raise FileNotFoundError(f"{SETTING}={chosen} is not a file")
        return path
    try:
        return _cmake_library(build)
    except FileNotFoundError:
        print("aswf: no library sources around this package (an sdist): the wheel carries no "
              "library, and the package will use the system's", file=sys.stderr)
        return None


def _tag(binary: bool) -> str:
    if not binary:
        return "py3-none-any"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"py3-none-{platform}"


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(directory: str, files: List[Tuple[str, bytes]], binary: bool) -> str:
    project = _project()
    tag = _tag(binary)
    dist_info = _dist_info()
    wheel_text = (f"Wheel-Version: 1.0\nGenerator: aswf_build\n"
                  f"Root-Is-Purelib: {'false' if binary else 'true'}\nTag: {tag}\n")
    files = files + [(f"{dist_info}/METADATA", _metadata().encode()),
                     (f"{dist_info}/WHEEL", wheel_text.encode()),
                     (f"{dist_info}/top_level.txt", b"aswf\n")]
    record = [_record_line(name, data) for name, data in files]
    record.append(f"{dist_info}/RECORD,,")
    files.append((f"{dist_info}/RECORD", ("\n".join(record) + "\n").encode()))
    name = f"{project['name']}-{project['version']}-{tag}.whl"
    with zipfile.ZipFile(os.path.join(directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in files:
            info = zipfile.ZipInfo(path, date_time=(2015, 7, 26, 0, 0, 0))
            info.external_attr = (0o755 if path.endswith((".so.1", ".dll", ".dylib"))
                                  else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return name


def _package_files() -> List[Tuple[str, bytes]]:
    files = []
    for path in sorted(PACKAGE.iterdir()):
        if path.suffix in (".py", ".typed"):
            files.append((f"aswf/{path.name}", path.read_bytes()))
    return files


# PEP 517 hooks.

def get_requires_for_build_wheel(config_settings=None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings=None) -> List[str]:
    return []


def get_requires_for_build_editable(config_settings=None) -> List[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory: str, config_settings=None) -> str:
    dist_info = Path(metadata_directory) / _dist_info()
    dist_info.mkdir(parents=True, exist_ok=True)
    (dist_info / "METADATA").write_text(_metadata())
    return dist_info.name


def build_wheel(wheel_directory: str, config_settings=None, metadata_directory=None) -> str:
    with tempfile.TemporaryDirectory(prefix="aswf-build-") as build:
        library = _library(config_settings, Path(build))
        files = _package_files()
        if library is not None:
            files.append((f"aswf/{_library_names()[0]}", library.read_bytes()))
        return _write_wheel(wheel_directory, files, binary=library is not None)


def build_editable(wheel_directory: str, config_settings=None, metadata_directory=None) -> str:
    # The package is imported from python/ itself, and finds the library
    # in the source tree's build trees, ASWF_LIBRARY or the system's.
    pth = (str(PROJECT) + "\n").encode()
    return _write_wheel(wheel_directory, [("aswf_editable.pth", pth)], binary=False)


def build_sdist(sdist_directory: str, config_settings=None) -> str:
    project = _project()
    base = f"{project['name']}-{project['version']}"
    name = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as sdist:
        def add(arcname: str, data: bytes) -> None:
            info = tarfile.TarInfo(f"{base}/{arcname}")
            info.size = len(data)
            info.mtime = 1437868800
            sdist.addfile(info, io.BytesIO(data))
        add("PKG-INFO", _metadata().encode())
        add("pyproject.toml", (PROJECT / "pyproject.toml").read_bytes())
        add("build_backend/aswf_build.py", Path(__file__).read_bytes())
        for path, data in _package_files():
            add(path, data)
    return name
