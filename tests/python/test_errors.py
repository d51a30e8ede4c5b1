"""Refusals: files the library cannot open, pitch out of range, bad
arguments, and the library lookup's errors."""

from __future__ import annotations

import errno
import math
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
import pytest

import aswf
from aswf._files import PATH_BYTES_MAX
from conftest import SOURCE_ROOT, write_wav


@pytest.fixture(scope="module")
def bad_files(wav_dir: Path):
    garbage = wav_dir / "garbage.wav"
    garbage.write_bytes(b"this is not a RIFF file at all" * 4)
    adpcm = wav_dir / "adpcm.wav"
    write_wav(adpcm, 8000, np.zeros((100, 1), np.int16))
    data = bytearray(adpcm.read_bytes())
    data[20:22] = (2).to_bytes(2, "little")  # format tag 2
    adpcm.write_bytes(bytes(data))
    files = {"garbage": garbage, "adpcm": adpcm, "dir": wav_dir,
             "missing": wav_dir / "missing.wav"}
    if hasattr(os, "mkfifo"):
        files["pipe"] = wav_dir / "pipe.wav"
        os.mkfifo(files["pipe"])
    return files


@pytest.mark.parametrize("which,kind,number", [
    ("missing", FileNotFoundError, errno.ENOENT),
    ("dir", IsADirectoryError, errno.EISDIR),
    ("pipe", OSError, errno.ESPIPE),
])
def test_files_that_cannot_be_opened_raise_oserrors(bad_files, which, kind, number, tmp_path):
    if which not in bad_files:
        pytest.skip("named pipes are POSIX")
    path = bad_files[which]
    with pytest.raises(kind) as caught:
        aswf.Stream(path)
    error = caught.value
    assert isinstance(error, aswf.OpenError) and isinstance(error, aswf.AswfError)
    assert (error.errno, error.filename, error.code) == (number, str(path), aswf.ERR_OPEN)
    with pytest.raises(kind):
        aswf.render_file(path, tmp_path / "out.wav")
    assert list(tmp_path.iterdir()) == []


def test_a_broken_link_is_a_missing_file(tmp_path):
    link = tmp_path / "gone.wav"
    link.symlink_to(tmp_path / "nowhere.wav")
    with pytest.raises(FileNotFoundError, match="broken link"):
        aswf.Stream(link)


PERMISSION_PROBE = """
import sys, aswf
try:
    aswf.Stream(sys.argv[1])
except PermissionError as error:
    print(error.errno, error.filename, error.code, isinstance(error, aswf.OpenError))
"""


@pytest.fixture
def open_folder():
    """A folder under /tmp that every user may enter and read, for a probe
    that runs as another user: the checkout, the build tree and pytest's own
    temporaries may sit in folders that user cannot enter (under /root, in a
    ``mktemp -d`` folder, in /tmp/pytest-of-root)."""
    folder = Path(tempfile.mkdtemp(prefix="aswf-probe-", dir="/tmp"))
    folder.chmod(0o755)
    yield folder
    shutil.rmtree(folder)


@pytest.mark.skipif(not hasattr(os, "geteuid"), reason="POSIX permissions")
def test_an_unreadable_file_raises_permission_error(stereo_wav, open_folder, library_path):
    # Root reads any file: the probe then runs as nobody, with copies of
    # the module and the library where nobody reaches them.
    user = {"user": 65534} if os.geteuid() == 0 else {}
    module = shutil.copytree(SOURCE_ROOT / "python" / "aswf", open_folder / "module" / "aswf")
    library = Path(shutil.copy(os.path.realpath(library_path), open_folder / "libaswf"))
    for path in [open_folder / "module", module, *Path(module).rglob("*"), library]:
        path.chmod(0o755 if path.is_dir() else 0o644)
    locked = Path(shutil.copy(stereo_wav, open_folder / "locked.wav"))
    locked.chmod(0)
    env = {**os.environ, "PYTHONPATH": str(open_folder / "module"), "ASWF_LIBRARY": str(library)}
    ready = subprocess.run([sys.executable, "-c", "import aswf; aswf.load_library()"],
                           capture_output=True, text=True, env=env, cwd="/", **user)
    if ready.returncode != 0:
        pytest.skip(f"the probe's interpreter, {sys.executable}, or numpy cannot be run as "
                    f"user {user.get('user', os.geteuid())}: {ready.stderr.strip()[-200:]}")
    done = subprocess.run([sys.executable, "-c", PERMISSION_PROBE, str(locked)],
                          capture_output=True, text=True, env=env, cwd="/", **user)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [str(errno.EACCES), str(locked), "1", "True"]


@pytest.mark.parametrize("which", ["garbage", "adpcm"])
def test_files_that_are_no_usable_sound_raise_format_error(bad_files, which, tmp_path):
    with pytest.raises(aswf.FormatError) as caught:
        aswf.Stream(bad_files[which])
    assert isinstance(caught.value, ValueError) and caught.value.code == aswf.ERR_FORMAT
    assert "not a usable WAVE file" in str(caught.value) and str(bad_files[which]) in \
        str(caught.value)
    with pytest.raises(aswf.FormatError):
        aswf.render_file(bad_files[which], tmp_path / "out.wav")
    assert list(tmp_path.iterdir()) == []


def enter_deep_folder(base: Path, length: int, monkeypatch) -> str:
    """Enters a folder whose absolute path is over ``length`` bytes, made a
    step at a time (the system refuses longer paths in one call); returns
    that path."""
    monkeypatch.chdir(base)  # and back at the end of the test
    path = str(base)
    while len(os.fsencode(path)) <= length:
        os.mkdir("d" * 200)
        os.chdir("d" * 200)
        path = os.path.join(path, "d" * 200)
    return path


def test_paths_the_library_cannot_hold_are_refused(stereo_wav, tmp_path, monkeypatch):
    with pytest.raises(ValueError, match="null byte"):
        aswf.Stream(str(stereo_wav) + "\0.txt")
    enter_deep_folder(tmp_path, PATH_BYTES_MAX, monkeypatch)
    shutil.copy(stereo_wav, "song.wav")
    # Relative, it is short; the library needs it absolute (see below).
    with pytest.raises(OSError, match=f"as an absolute path.*at most "
                                      f"{PATH_BYTES_MAX}") as caught:
        aswf.Stream("song.wav")
    assert (caught.value.errno, caught.value.filename, caught.value.code) == \
        (errno.ENAMETOOLONG, "song.wav", aswf.ERR_OPEN)


@pytest.mark.skipif(sys.platform == "win32", reason="Windows' narrow paths stop at 259 bytes")
def test_a_relative_path_over_259_bytes_survives_a_change_of_directory(stereo_wav, tmp_path,
                                                                     monkeypatch):
    enter_deep_folder(tmp_path, 300, monkeypatch)
    shutil.copy(stereo_wav, "song.wav")
    with aswf.Stream("song.wav") as s, aswf.Stream(stereo_wav) as ref:
        monkeypatch.chdir("/")
        # Far enough in to make the library reload its window from the file.
        late = s.render(80000, 100)
        assert np.any(late != 0) and np.array_equal(late, ref.render(80000, 100))


@pytest.mark.parametrize("settings", [dict(pitch=4.0000001), dict(pitch=0.2499999),
                                      dict(pitch=math.nan), dict(semitones=24.01),
                                      dict(semitones=-30)])
def test_pitch_out_of_range_raises_code_3_and_keeps_the_previous_pitch(stereo_wav, settings):
    with pytest.raises(aswf.RangeError, match="pitch ratio out of range") as caught:
        aswf.Stream(stereo_wav, **settings)
    assert caught.value.code == 3 and isinstance(caught.value, ValueError)
    with aswf.Stream(stereo_wav, semitones=2) as s, aswf.Stream(stereo_wav, semitones=2) as ref:
        before = (s.pitch, s.speed)
        name, value = next(iter(settings.items()))
        with pytest.raises(aswf.AswfError):
            setattr(s, name, value)
        assert (s.pitch, s.speed) == before
        assert np.array_equal(s.render(0, 3000), ref.render(0, 3000))


def test_pitch_range_ends_are_accepted(stereo_wav):
    with aswf.Stream(stereo_wav, pitch=4.0) as s:
        s.pitch = 0.25
        s.semitones = 24
        assert s.pitch == 4.0


@pytest.mark.parametrize("settings,error,words", [
    (dict(speeed=2), TypeError, "unknown setting 'speeed'"),
    (dict(pitch=1.5, semitones=2), ValueError, "two names for one setting"),
    (dict(tempo=1.2, speed=1.1), ValueError, "two names"),
    (dict(tempo=0), ValueError, "tempo must be above 0"),
    (dict(tempo=math.inf), ValueError, "finite"),
    # The file's 88200 frames over the 2^31 a render can hold.
    (dict(tempo=1e-300), ValueError, "tempo 1e-300 is out of range for"),
    (dict(tempo=4.1e-5), ValueError, "the lowest is 4.11e-05"),
    (dict(quality="best"), ValueError, "not one of exact, high"),
    (dict(quality=1), ValueError, "not one of exact, high"),
    (dict(formant="high"), ValueError, "formant: 'high' is not one of move, keep"),
    (dict(tempo="fast"), TypeError, "must be a number"),
    (dict(vocal="karaoke"), ValueError, "unknown mode 'karaoke'"),
    (dict(band=(8000, 200)), ValueError, "low < high"),
    (dict(band=(200, 800, 8000)), ValueError, "two frequencies"),
    (dict(phase_limit_deg=0), ValueError, "(0, 180]"),
    (dict(mix="sideways"), ValueError, "unknown mix"),
    (dict(matrix=(1, 0, 0)), ValueError, "four gains"),
    (dict(matrix="swap"), TypeError, "mix also takes a name"),
    (dict(eq=[(1000, 3, 1)] * 11), ValueError, "11 bands given"),
    (dict(eq=[(0, 3, 1)]), ValueError, "above 0"),
    (dict(eq=[(1000, 3, -1)]), ValueError, "above 0"),
    (dict(eq=[(1000,)]), ValueError, "a band is"),
    (dict(eq="rock"), ValueError, "unknown preset"),
    (dict(volume_db=math.nan), ValueError, "finite"),
])
def test_bad_settings_raise_before_anything_renders(stereo_wav, settings, error, words):
    with pytest.raises(error) as caught:
        aswf.Stream(stereo_wav, **settings)
    assert words in str(caught.value) and len(str(caught.value)) < 300


def test_a_refused_configure_changes_nothing(stereo_wav):
    with aswf.Stream(stereo_wav) as s, aswf.Stream(stereo_wav) as ref:
        for settings in (dict(semitones=3, tempo=0.8, vocal="karaoke", volume=2),
                         dict(tempo=0.8, eq="bass", pitch=5.0)):
            with pytest.raises(ValueError):
                s.configure(**settings)
        assert (s.pitch, s.speed, s.vocal, s.eq, s.volume) == (1.0, 1.0, "off", (), 1.0)
        assert np.array_equal(s.render(0, 5000), ref.render(0, 5000))


def test_eq_band_above_half_the_rate_warns(stereo_wav):
    with pytest.warns(UserWarning, match="25000 Hz is at or above half the sample rate"):
        aswf.Stream(stereo_wav, eq=[(25000, 3, 4)]).close()


@pytest.mark.parametrize("call,error", [
    (lambda s: s.render(0, 10, bits=24), ValueError),
    (lambda s: s.render(0, 10, channels=6), ValueError),
    (lambda s: s.render(0, -1), ValueError),
    (lambda s: s.render(0, 10, bits=True), ValueError),
    (lambda s: s.render(2**31, 1), ValueError),
    (lambda s: s.render(0, 2**31), ValueError),
    (lambda s: s.render(0.5, 10), TypeError),
    (lambda s: s.render_all(bits=0), ValueError),
])
def test_bad_render_arguments_raise(stereo_wav, call, error):
    with aswf.Stream(stereo_wav) as s:
        with pytest.raises(error):
            call(s)


@pytest.mark.parametrize("args,words", [(dict(bits=24), "bits must be 8 or 16, not 24"),
                                        (dict(channels=6), "channels must be 1 or 2, not 6"),
                                        (dict(bits=True), "bits must be 8 or 16")])
def test_bad_render_file_arguments_are_refused_before_any_work(stereo_wav, tmp_path, args, words):
    with pytest.raises(ValueError, match=words):
        aswf.render_file(tmp_path / "missing.wav", tmp_path / "out.wav", **args)
    assert list(tmp_path.iterdir()) == []


def test_renders_at_the_int32_edges_are_silence(stereo_wav):
    # Each jump after a reset: without one, the stretch stage fades the new
    # block out of the last one it built.
    with aswf.Stream(stereo_wav, tempo=0.9) as s:
        assert s.render(0, 0).shape == (0, 2)
        s.reset()
        assert not s.render(-(2**31), 100).any()
        s.reset()
        assert not s.render(2**31 - 50, 50, bits=16).any()
        s.reset()
        assert np.all(s.render(2**31 - 50, 50, bits=8) == 128)
        s.speed = math.nan  # the library's own units: no source position, silence
        assert not s.render(1000, 100).any()
        with pytest.raises(ValueError, match="no finite length"):
            s.render_all()


def test_render_file_refuses_to_overwrite_its_input(stereo_wav, tmp_path):
    copy = Path(shutil.copy(stereo_wav, tmp_path / "in.wav"))
    before = copy.read_bytes()
    link = tmp_path / "link.wav"
    link.symlink_to(copy)
    for out in (copy, link):
        with pytest.raises(ValueError, match="is the input"):
            aswf.render_file(copy, out, tempo=2)
    assert copy.read_bytes() == before
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.wav", "link.wav"]


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="named pipes are POSIX")
def test_render_file_does_not_replace_a_named_pipe(stereo_wav, tmp_path):
    # The finished file is renamed into place, which would put a plain
    # file where the pipe (or a device such as /dev/null) was.
    pipe = tmp_path / "pipe.wav"
    os.mkfifo(pipe)
    with pytest.raises(ValueError, match="not a regular file"):
        aswf.render_file(stereo_wav, pipe, tempo=2)
    assert pipe.is_fifo()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["pipe.wav"]


def test_render_file_renders_the_frames_a_cut_file_holds(stereo_wav, tmp_path):
    # A writer cut short, and sox writing to a pipe (0x7FFFF000 as the
    # size): either claims more than the file holds, and only what it holds
    # is rendered, as for a file that claims no more.
    whole = stereo_wav.read_bytes()
    assert whole[36:40] == b"data"
    frames = (len(whole) - 44) // 4
    held = frames - 1000
    exact = tmp_path / "exact.wav"
    exact.write_bytes(whole[:4] + (36 + 4 * held).to_bytes(4, "little") + whole[8:40] +
                      (4 * held).to_bytes(4, "little") + whole[44:44 + 4 * held])
    # The library sees the claimed length, and the high-quality stretch plans
    # its blocks with it: the exact engine's render is the one that equals a
    # file claiming no more.
    expected = aswf.render_file(exact, tmp_path / "expected.wav", tempo=1.25, quality="exact")
    for name, claimed in (("short", 4 * frames), ("piped", 0x7FFFF000)):
        cut = tmp_path / (name + ".wav")
        cut.write_bytes(whole[:40] + claimed.to_bytes(4, "little") + whole[44:44 + 4 * held])
        with pytest.warns(UserWarning, match=f"claims {claimed // 4} frames .* the file holds "
                                             f"{held} "):
            got = aswf.render_file(cut, tmp_path / (name + "-out.wav"), tempo=1.25,
                                   quality="exact")
        assert got == expected
        assert (tmp_path / (name + "-out.wav")).read_bytes() == \
            (tmp_path / "expected.wav").read_bytes()
    empty = tmp_path / "empty.wav"
    empty.write_bytes(whole[:44])
    with pytest.raises(aswf.FormatError, match="holds none"):
        aswf.render_file(empty, tmp_path / "none.wav")
    assert not (tmp_path / "none.wav").exists()


def test_render_file_output_has_the_mode_of_a_new_file(stereo_wav, tmp_path):
    # As open() would create it: 0666 less the umask, not a temporary's 0600.
    previous = os.umask(0o022)
    try:
        aswf.render_file(stereo_wav, tmp_path / "out.wav", tempo=2)
    finally:
        os.umask(previous)
    assert (tmp_path / "out.wav").stat().st_mode & 0o777 == 0o644


def run_copy(package_parent: Path, code: str, **env: str) -> subprocess.CompletedProcess:
    """Runs code in a fresh interpreter that imports the package copied under package_parent."""
    clean = {k: v for k, v in os.environ.items()
             if k not in ("ASWF_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH")}
    clean.update(env)
    clean["PYTHONPATH"] = str(package_parent)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=clean,
                          cwd=package_parent)


def copy_package(parent: Path) -> Path:
    parent.mkdir(parents=True, exist_ok=True)
    return Path(shutil.copytree(SOURCE_ROOT / "python" / "aswf", parent / "aswf",
                                ignore=shutil.ignore_patterns("__pycache__", "*.so*")))


def test_a_missing_library_names_every_place_looked_in(tmp_path):
    package = copy_package(tmp_path / "lib" / "python3.11" / "site-packages")
    done = run_copy(package.parent, "import aswf\naswf.Stream('x.wav')")
    assert done.returncode != 0
    assert "aswf.LibraryNotFoundError: cannot find the aswf library" in done.stderr
    for place in ["ASWF_LIBRARY (not set)", str(package / "libaswf.so.1"),
                  str(tmp_path / "lib64" / "libaswf.so.1"), str(tmp_path / "lib" / "libaswf.so"),
                  "the system's: libaswf.so.1"]:
        assert place in done.stderr
    # Importing alone needs no library.
    assert run_copy(package.parent, "import aswf").returncode == 0


@pytest.mark.parametrize("where", ["env", "explicit"])
def test_a_named_library_that_is_missing_is_an_error_not_a_fallback(tmp_path, where):
    nowhere = tmp_path / "libnothing.so"
    code = "import aswf\n" + ("aswf.load_library()" if where == "env" else
                              f"aswf.Stream('x.wav', library={str(nowhere)!r})")
    done = run_copy(SOURCE_ROOT / "python", code, ASWF_LIBRARY=str(nowhere))
    assert done.returncode != 0
    assert "LibraryNotFoundError" in done.stderr and str(nowhere) in done.stderr


def test_a_file_that_is_not_the_library_is_refused(tmp_path):
    junk = tmp_path / "libaswf.so"
    junk.write_bytes(b"junk")
    with pytest.raises(aswf.LibraryNotFoundError, match="cannot load the aswf library"):
        aswf.load_library(junk)
    with pytest.raises(aswf.LibraryNotFoundError, match="has no export GetVersion"):
        aswf.load_library(np.core._multiarray_umath.__file__)


@pytest.mark.parametrize("layout", [
    "aswf/libaswf.so",
    "lib/libaswf.so.1",
    "lib64/libaswf.so.1",
    "lib/x86_64-linux-gnu/libaswf.so.1",
])
def test_the_library_beside_the_package_is_found(tmp_path, library_path, layout):
    package = copy_package(tmp_path / "lib" / "python3.11" / "site-packages")
    target = tmp_path / layout if not layout.startswith("aswf/") else package / "libaswf.so"
    if "x86_64" in layout and not sys.platform.startswith("linux"):
        pytest.skip("multiarch directories are Debian's")
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(library_path, target)
    done = run_copy(package.parent, "import aswf\nprint(aswf.load_library().path)")
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == str(target)


def test_a_source_tree_finds_its_build_tree_wherever_it_is(tmp_path, library_path):
    # A tree of its own, so that the test holds in any build directory.
    (tmp_path / "include").mkdir()
    (tmp_path / "include" / "aswf.h").write_text("")
    copy_package(tmp_path / "python")
    built = tmp_path / "build" / "release" / "src" / "libaswf.so.1"
    built.parent.mkdir(parents=True)
    shutil.copy(library_path, built)
    done = run_copy(tmp_path / "python", "import aswf\nprint(aswf.load_library().path)")
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == str(built)


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="the loader's search is Linux's")
def test_the_system_library_is_the_fallback(tmp_path, library_path):
    # Where the .deb puts it (/usr/lib) the dynamic loader finds it by
    # name; LD_LIBRARY_PATH stands in for that here.
    system = tmp_path / "system"
    system.mkdir()
    shutil.copy(library_path, system / "libaswf.so.1")
    package = copy_package(tmp_path / "lib" / "python3.11" / "site-packages")
    done = run_copy(package.parent, "import aswf\nlib = aswf.load_library()\n"
                    "print(lib.path, lib.version)", LD_LIBRARY_PATH=str(system))
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["libaswf.so.1", "20150726"]
