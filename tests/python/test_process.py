"""aswf.process: arrays in, float32 arrays out, equal to the renders of the
same samples read from a WAVE file, and no temporary left behind."""

from __future__ import annotations

import tempfile

import numpy as np
import pytest
import soundfile

import aswf
from conftest import STEREO_FRAMES, STEREO_RATE, stereo_mix

SETTINGS = dict(semitones=-2, tempo=1.1, vocal="cancel", eq="bass", volume_db=-3)


@pytest.fixture(autouse=True)
def own_temp_dir(tmp_path, monkeypatch):
    """process() writes its temporary here, so that a leftover shows."""
    where = tmp_path / "temp"
    where.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(where))
    yield where
    assert list(where.iterdir()) == []


def rendered(wav, **settings) -> np.ndarray:
    with aswf.Stream(wav, **settings) as s:
        return s.render_all()


@pytest.mark.parametrize("subtype,dtype", [("FLOAT", np.float32), ("DOUBLE", np.float64),
                                           ("PCM_16", np.int16)])
def test_an_array_renders_as_the_same_samples_in_a_file(stereo_wav, tmp_path, subtype, dtype):
    codes = stereo_mix(STEREO_FRAMES, STEREO_RATE)
    y = codes if dtype is np.int16 else (codes / 32768.0).astype(dtype)
    wav = tmp_path / "same.wav"
    soundfile.write(wav, y, STEREO_RATE, subtype=subtype)
    out = aswf.process(y, STEREO_RATE, **SETTINGS)
    assert out.dtype == np.float32 and out.shape == (round(STEREO_FRAMES / 1.1), 2)
    with aswf.Stream(wav, **SETTINGS) as s:
        assert np.array_equal(out, s.render_all_float())
    # The codes are the floats rounded, but where a double lay by a
    # rounding edge that the float moved it across.
    from_floats = np.clip(np.round(out.astype(np.float64) * 32767), -32768, 32767)
    assert np.max(np.abs(from_floats - rendered(wav, **SETTINGS))) <= 1


def test_a_boost_is_returned_unclipped_and_a_16_bit_file_of_it_warns(stereo_wav, tmp_path):
    loud = dict(volume_db=6, eq="bass")
    out = aswf.process(soundfile.read(stereo_wav, dtype="int16")[0], STEREO_RATE, **loud)
    assert np.max(np.abs(out)) > 1.2
    with pytest.warns(UserWarning, match=r"clipped \d+ samples .* to 16 bits"):
        aswf.render_file(stereo_wav, tmp_path / "loud.wav", **loud)
    codes = soundfile.read(tmp_path / "loud.wav", dtype="int16")[0]
    assert np.count_nonzero(np.abs(codes.astype(np.int32)) >= 32767) > 0


def test_the_shape_convention_is_kept(tmp_path):
    t = np.arange(22050) / 22050
    mono = (0.5 * np.sin(2 * np.pi * 440 * t)).astype(np.float32)
    flat = aswf.process(mono, 22050, tempo=0.5)
    column = aswf.process(mono[:, None], 22050, tempo=0.5)
    assert flat.shape == (44100,) and column.shape == (44100, 1)
    assert np.array_equal(flat, column[:, 0])
    # Neutral settings give float32 samples back as they are.
    assert np.array_equal(aswf.process(mono, 22050), mono)


@pytest.mark.parametrize("y,rate,error,words", [
    (np.zeros((10, 3), np.float32), 44100, ValueError, "1 or 2 channels"),
    (np.zeros((2, 2, 2), np.float32), 44100, ValueError, "1 or 2 channels"),
    (np.zeros(10, np.int32), 44100, TypeError, "float32, float64 or int16"),
    (np.array([0.0, np.nan]), 44100, ValueError, "NaN"),
    (np.zeros(10), 0, ValueError, "sample_rate must be above 0"),
    (np.zeros(10), 1000001, ValueError, "at most 1000000"),
    (np.zeros(10), 44100.5, TypeError, ""),
])
def test_arrays_the_library_cannot_take_are_refused(y, rate, error, words):
    with pytest.raises(error, match=words):
        aswf.process(y, rate)


def test_the_temporary_goes_when_the_settings_are_refused():
    with pytest.raises(aswf.RangeError):
        aswf.process(np.zeros(1000, np.float32), 8000, pitch=9.0)
    with pytest.raises(ValueError, match="the array"):
        aswf.process(np.zeros(1000, np.float32), 8000, tempo=1e-300)
    with pytest.raises(ValueError, match="unknown mode"):
        aswf.process(np.zeros(1000, np.float32), 8000, vocal="karaoke")


def test_an_empty_array_gives_an_empty_array():
    assert aswf.process(np.zeros((0, 2), np.int16), 8000, tempo=0.5).shape == (0, 2)
    with pytest.raises(TypeError, match="unknown setting"):
        aswf.process(np.zeros(0), 8000, semitone=1)


# The library's time stretch cuts blocks of trunc((0.04 * rate) * pitch)
# frames: none below 25 Hz times the pitch, and every speed but 1 is then
# silence. Each whole-file render refuses that before any work; the tempo
# of the key alone (speed 1) and the first rate with a frame in a block play.
@pytest.mark.parametrize("rate,settings,silent", [
    (1, dict(tempo=0.5), True),
    (7, dict(tempo=2.0, quality="exact"), True),
    (24, dict(tempo=1.5), True),
    (25, dict(tempo=1.5), False),
    (99, dict(semitones=-24), True),  # the tempo stays 1: speed 4
    (100, dict(semitones=-24), False),
    (24, dict(pitch=0.5), False),  # library units: speed 1, the stage bypassed
])
def test_settings_that_render_only_silence_are_refused(tmp_path, rate, settings, silent):
    y = np.tile(np.array([[9000, -7000], [-12000, 5000]], np.int16), (40 * max(rate, 1), 1))
    wav = tmp_path / "low.wav"
    soundfile.write(wav, y, rate, subtype="PCM_16")
    out = tmp_path / "out.wav"
    if not silent:
        assert np.any(aswf.process(y, rate, **settings))
        aswf.render_file(wav, out, **settings)
        assert np.any(soundfile.read(out, dtype="int16")[0])
        return
    words = f"at {rate} Hz and pitch ratio .* would be silence"
    with pytest.raises(ValueError, match=words):
        aswf.process(y, rate, **settings)
    with aswf.Stream(wav, **settings) as stream, pytest.raises(ValueError, match=words):
        stream.render_all()
    with pytest.raises(ValueError, match=words):
        aswf.render_file(wav, out, **settings)
    assert not out.exists() and sorted(p.name for p in tmp_path.iterdir()) == ["low.wav", "temp"]
