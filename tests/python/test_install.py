"""The package installs offline into a virtual environment and finds the
library installed beside it.

The environment goes to ASWF_VENV_DIR (ctest: under the build tree) or a
temporary folder; it is made afresh with `python3 -m venv
--system-site-packages` (for Debian's numpy and setuptools), and the package
is installed with `pip install --no-index --no-build-isolation` from a copy
of python/, so that the build leaves nothing in the source tree.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import numpy as np
import pytest

import aswf
from conftest import SOURCE_ROOT

PROBE = """
import sys, numpy as np, aswf
print(aswf.__file__)
try:
    lib = aswf.load_library()
except aswf.LibraryNotFoundError as error:
    print("not found"); print(error); sys.exit(0)
print(lib.path)
with aswf.Stream(sys.argv[1], semitones=-3, vocal="cancel") as s:
    np.save(sys.argv[2], s.render_all())
"""


@pytest.fixture(scope="module")
def venv(tmp_path_factory: pytest.TempPathFactory) -> Path:
    where = os.environ.get("ASWF_VENV_DIR")
    root = Path(where) if where else tmp_path_factory.mktemp("venv") / "venv"
    if root.exists():
        shutil.rmtree(root)
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(root)],
                   check=True, capture_output=True)
    source = tmp_path_factory.mktemp("source") / "python"
    shutil.copytree(SOURCE_ROOT / "python", source,
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "*.so*"))
    pip_install(root, source)
    return root


def pip_install(venv: Path, source: Path, *extra: str) -> None:
    done = subprocess.run([str(venv / "bin" / "python"), "-m", "pip", "install", "--no-index",
                           "--no-build-isolation", *extra, str(source)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr


def probe(venv: Path, wav: Path, out: Path) -> list:
    env = {k: v for k, v in os.environ.items()
           if k not in ("ASWF_LIBRARY", "PYTHONPATH", "PYTHONHOME")}
    done = subprocess.run([str(venv / "bin" / "python"), "-c", PROBE, str(wav), str(out)],
                          capture_output=True, text=True, env=env, cwd=out.parent)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def test_installed_package_finds_the_library_beside_it(venv, stereo_wav, tmp_path, library_path):
    site = Path(subprocess.run([str(venv / "bin" / "python"), "-c",
                                "import sysconfig; print(sysconfig.get_paths()['purelib'])"],
                               capture_output=True, text=True, check=True).stdout.strip())
    package = site / "aswf"
    out = tmp_path / "codes.npy"

    lines = probe(venv, stereo_wav, out)
    assert Path(lines[0]) == package / "__init__.py"
    assert lines[1] == "not found"
    assert str(package / "libaswf.so.1") in "\n".join(lines)
    assert str(venv / "lib" / "libaswf.so.1") in "\n".join(lines)

    with aswf.Stream(stereo_wav, semitones=-3, vocal="cancel") as s:
        expected = s.render_all()
    multiarch = sysconfig.get_config_var("MULTIARCH")
    # Where `cmake --install --prefix VENV` puts the library, then a copy in the package.
    places = [venv / "lib" / "libaswf.so.1", package / "libaswf.so"]
    if multiarch:
        places.insert(0, venv / "lib" / multiarch / "libaswf.so.1")
    for place in places:
        place.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(library_path, place)
        lines = probe(venv, stereo_wav, out)
        assert lines[1] == str(place)
        assert np.array_equal(np.load(out), expected)
        place.unlink()

    # A copy placed in python/aswf/ before installing travels with the package.
    source = tmp_path / "python"
    shutil.copytree(SOURCE_ROOT / "python", source,
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "*.so*"))
    shutil.copy(library_path, source / "aswf" / "libaswf.so.1")
    pip_install(venv, source, "--force-reinstall", "--no-deps")
    lines = probe(venv, stereo_wav, out)
    assert lines[1] == str(package / "libaswf.so.1")
    assert np.array_equal(np.load(out), expected)
