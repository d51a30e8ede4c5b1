"""Fixtures of the Python module's tests: generated WAVE files and the C driver.

ASWF_LIBRARY names the library under test and ASWF_C_RENDER the C driver
that renders through the C API alone (tests/python/c_render.c); ctest sets
both. The module is imported from the source tree (PYTHONPATH=python).
"""

from __future__ import annotations

import os
import subprocess
import sys
import wave
from pathlib import Path
from typing import List, Sequence, Tuple

import numpy as np
import pytest

SOURCE_ROOT = Path(__file__).resolve().parents[2]
if str(SOURCE_ROOT / "python") not in sys.path:
    sys.path.insert(0, str(SOURCE_ROOT / "python"))

STEREO_RATE = 44100
STEREO_FRAMES = 88200
MONO_RATE = 22050
MONO_FRAMES = 33075


def write_wav(path: Path, rate: int, codes: np.ndarray) -> Path:
    """Writes codes of shape (frames, channels): int16 as 16-bit, uint8 as 8-bit."""
    with wave.open(str(path), "wb") as w:
        w.setnchannels(codes.shape[1])
        w.setsampwidth(codes.dtype.itemsize)
        w.setframerate(rate)
        w.writeframes(codes.astype(codes.dtype.newbyteorder("<")).tobytes())
    return path


def stereo_mix(frames: int, rate: int) -> np.ndarray:
    """A centred voice with vibrato over a pluck on the left and a bass on the
    right, plus a little seeded noise: every stage has something to change."""
    t = np.arange(frames) / rate
    voice = 0.3 * np.sin(2 * np.pi * (330 * t + 3 * np.sin(2 * np.pi * 5 * t)))
    pluck = 0.25 * np.sin(2 * np.pi * 660 * t) * np.exp(-6 * (t % 0.25))
    bass = 0.25 * np.sin(2 * np.pi * 110 * t)
    noise = np.random.default_rng(20150726).normal(0.0, 0.01, (frames, 2))
    left = voice + pluck + noise[:, 0]
    right = voice + bass + noise[:, 1]
    return np.round(np.stack([left, right], axis=1) * 32767).astype(np.int16)


@pytest.fixture(scope="session")
def wav_dir(tmp_path_factory: pytest.TempPathFactory) -> Path:
    return tmp_path_factory.mktemp("wav")


@pytest.fixture(scope="session")
def stereo_wav(wav_dir: Path) -> Path:
    """Two seconds of 44.1 kHz 16-bit stereo."""
    return write_wav(wav_dir / "stereo16.wav", STEREO_RATE, stereo_mix(STEREO_FRAMES, STEREO_RATE))


@pytest.fixture(scope="session")
def mono8_wav(wav_dir: Path) -> Path:
    """1.5 seconds of 22.05 kHz 8-bit mono: a chord."""
    t = np.arange(MONO_FRAMES) / MONO_RATE
    x = 0.4 * np.sin(2 * np.pi * 220 * t) + 0.3 * np.sin(2 * np.pi * 277 * t)
    codes = np.clip(np.round(x * 127 + 128), 0, 255).astype(np.uint8)
    return write_wav(wav_dir / "mono8.wav", MONO_RATE, codes[:, None])


@pytest.fixture(scope="session")
def library_path() -> str:
    path = os.environ.get("ASWF_LIBRARY")
    assert path, "ASWF_LIBRARY must name the library under test (ctest sets it)"
    return path


Command = Tuple[object, ...]


@pytest.fixture(scope="session")
def c_render(tmp_path_factory: pytest.TempPathFactory):
    """Runs the C driver: c_render(wav, [("pitch", 1.5), ("render", 0, 100, 16, 2)])
    returns (the printed result lines, the bytes of all renders)."""
    driver = os.environ.get("ASWF_C_RENDER")
    assert driver, "ASWF_C_RENDER must name the C driver aswf_c_render (ctest sets it)"
    out_dir = tmp_path_factory.mktemp("c_render")
    counter = [0]

    def run(wav: Path, commands: Sequence[Command]) -> Tuple[List[str], bytes]:
        counter[0] += 1
        out = out_dir / f"codes{counter[0]}.raw"
        args: List[str] = [driver, str(wav), str(out)]
        for command in commands:
            args.extend(repr(float(a)) if isinstance(a, float) else str(a) for a in command)
        done = subprocess.run(args, capture_output=True, text=True, check=True)
        return done.stdout.split("\n")[:-1], out.read_bytes()

    return run
