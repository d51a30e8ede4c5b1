"""`pip install ./python` gives a package that renders with no environment
variable: from a copy of the source tree as a fresh clone has it, into
virtual environments with and without Debian's packages, with no wheel
package and no index (PyPI cannot be reached from here, and the build
backend needs nothing from it).

The wheel carries the libaswf.so.1 its build compiled with CMake, or the
one given with --config-settings aswf-library=PATH; with aswf-library=system it carries
none and the package falls back to the system's.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import sysconfig
import zipfile
from pathlib import Path

import numpy as np
import pytest

import aswf
from conftest import SOURCE_ROOT

PROBE = """
import sys, numpy as np, aswf
try:
    lib = aswf.load_library()
except aswf.LibraryNotFoundError as error:
    print("not found"); print(error); sys.exit(0)
print(lib.path)
with aswf.Stream(sys.argv[1], semitones=-3, vocal="cancel") as s:
    np.save(sys.argv[2], s.render_all())
"""
CLEAN_ENV = ("ASWF_LIBRARY", "PYTHONPATH", "PYTHONHOME", "LD_LIBRARY_PATH")


def fresh_tree(where: Path) -> Path:
    """The source tree's files as a clone has them: tracked and new ones, no build trees."""
    listed = subprocess.run(["git", "-C", str(SOURCE_ROOT), "ls-files", "-co",
                             "--exclude-standard", "-z"], capture_output=True, check=True)
    for name in listed.stdout.decode().split("\0"):
        if name and (SOURCE_ROOT / name).is_file():
            (where / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(SOURCE_ROOT / name, where / name)
    return where


def make_venv(root: Path, system_site: bool) -> Path:
    if root.exists():
        shutil.rmtree(root)
    command = [sys.executable, "-m", "venv", str(root)]
    if system_site:
        command.insert(3, "--system-site-packages")
    subprocess.run(command, check=True, capture_output=True)
    return root


def site_packages(venv: Path) -> Path:
    return Path(run(venv, "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])")
                .stdout.strip())


def run(venv: Path, *args: str, env=None, cwd=None) -> subprocess.CompletedProcess:
    clean = {k: v for k, v in os.environ.items() if k not in CLEAN_ENV}
    clean.update(env or {})
    return subprocess.run([str(venv / "bin" / "python"), *args], capture_output=True, text=True,
                          env=clean, cwd=cwd)


def pip_install(venv: Path, *args: str, env=None) -> None:
    done = run(venv, "-m", "pip", "install", "--no-index", *args, env=env)
    assert done.returncode == 0, done.stdout + done.stderr


def probe(venv: Path, wav: Path, out: Path, env=None) -> list:
    done = run(venv, "-c", PROBE, str(wav), str(out), env=env, cwd=out.parent)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


@pytest.fixture(scope="module")
def expected(stereo_wav) -> np.ndarray:
    with aswf.Stream(stereo_wav, semitones=-3, vocal="cancel") as s:
        return s.render_all()


@pytest.fixture(scope="module")
def venv_root(tmp_path_factory) -> Path:
    where = os.environ.get("ASWF_VENV_DIR")
    return Path(where) if where else tmp_path_factory.mktemp("venvs")


def test_a_fresh_clone_installs_into_a_plain_venv(venv_root, tmp_path, stereo_wav, expected):
    # No Debian packages but numpy, which cannot come from an index here:
    # Debian's is linked in. The venv has no wheel package either.
    tree = fresh_tree(tmp_path / "clone")
    venv = make_venv(venv_root / "plain", system_site=False)
    site = site_packages(venv)
    for name in ("numpy", f"numpy-{np.__version__}.egg-info"):
        numpy_part = Path(np.__file__).parent.parent / name
        if numpy_part.exists():
            (site / name).symlink_to(numpy_part)
    assert run(venv, "-c", "import wheel").returncode != 0
    pip_install(venv, str(tree / "python"), env={"CMAKE_BUILD_PARALLEL_LEVEL": "4"})

    out = tmp_path / "codes.npy"
    lines = probe(venv, stereo_wav, out)
    assert lines[0] == str(site / "aswf" / "libaswf.so.1")
    assert np.array_equal(np.load(out), expected)
    # The build left nothing in the tree beside the package.
    assert sorted(p.name for p in (tree / "python").iterdir()) == \
        ["aswf", "build_backend", "pyproject.toml"]


def test_debians_packages_and_no_build_isolation(venv_root, tmp_path, stereo_wav, expected,
                                                 library_path):
    venv = make_venv(venv_root / "system", system_site=True)
    pip_install(venv, "--no-build-isolation", "--config-settings", f"aswf-library={library_path}",
                str(SOURCE_ROOT / "python"))
    out = tmp_path / "codes.npy"
    assert probe(venv, stereo_wav, out)[0] == str(site_packages(venv) / "aswf" / "libaswf.so.1")
    assert np.array_equal(np.load(out), expected)


def test_without_a_bundled_library_the_systems_is_found(venv_root, tmp_path, stereo_wav,
                                                       expected, library_path):
    venv = make_venv(venv_root / "pure", system_site=True)
    pip_install(venv, "--config-settings", "aswf-library=system", str(SOURCE_ROOT / "python"))
    out = tmp_path / "codes.npy"
    lines = probe(venv, stereo_wav, out)
    assert lines[0] == "not found"
    assert "the system's: libaswf.so.1" in "\n".join(lines)

    # Where `cmake --install --prefix VENV` puts it, then where the loader finds it.
    multiarch = sysconfig.get_config_var("MULTIARCH")
    places = [venv / "lib" / "libaswf.so.1"]
    if multiarch:
        places.insert(0, venv / "lib" / multiarch / "libaswf.so.1")
    for place in places:
        place.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(library_path, place)
        assert probe(venv, stereo_wav, out)[0] == str(place)
        assert np.array_equal(np.load(out), expected)
        place.unlink()
    system = tmp_path / "usr-lib"
    system.mkdir()
    shutil.copy(library_path, system / "libaswf.so.1")
    assert probe(venv, stereo_wav, out, env={"LD_LIBRARY_PATH": str(system)})[0] == \
        "libaswf.so.1"
    assert np.array_equal(np.load(out), expected)


def test_wheels_say_what_they_carry(tmp_path, library_path):
    # A wheel with the library is for this platform; an sdist holds
    # python/ alone, so its wheel is pure Python and uses the system's.
    sys.path.insert(0, str(SOURCE_ROOT / "python" / "build_backend"))
    try:
        import aswf_build
    finally:
        sys.path.pop(0)
    binary = aswf_build.build_wheel(str(tmp_path), {"aswf-library": library_path})
    pure = aswf_build.build_wheel(str(tmp_path), {"aswf-library": "system"})
    assert binary.endswith(f"-py3-none-{sysconfig.get_platform().replace('-', '_')}.whl")
    assert pure.endswith("-py3-none-any.whl")
    with zipfile.ZipFile(tmp_path / binary) as wheel:
        names = wheel.namelist()
        assert "aswf/libaswf.so.1" in names and "aswf/_stream.py" in names
        assert wheel.read("aswf/libaswf.so.1") == Path(library_path).read_bytes()
        metadata = wheel.read("aswf-1.0.0.dist-info/METADATA").decode()
        assert "Requires-Dist: numpy" in metadata
        assert 'Requires-Dist: distributed; extra == "dask"' in metadata
        record = wheel.read("aswf-1.0.0.dist-info/RECORD").decode().splitlines()
        assert sorted(line.split(",")[0] for line in record) == sorted(names)
    with zipfile.ZipFile(tmp_path / pure) as wheel:
        assert not any(name.startswith("aswf/libaswf") for name in wheel.namelist())


def test_without_cmake_the_build_says_what_to_install(tmp_path):
    script = ("import sys; sys.path.insert(0, sys.argv[1]); import aswf_build\n"
              "try:\n    aswf_build.build_wheel(sys.argv[2])\n"
              "except RuntimeError as error:\n    print(error)\n")
    done = subprocess.run([sys.executable, "-c", script,
                           str(SOURCE_ROOT / "python" / "build_backend"), str(tmp_path)],
                          capture_output=True, text=True, env={"PATH": str(tmp_path)})
    assert "needs CMake" in done.stdout and "apt-get install cmake g++" in done.stdout
    assert "aswf-library=system" in done.stdout
    assert list(tmp_path.iterdir()) == []
