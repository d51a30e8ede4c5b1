"""aswf.pitch_shift and aswf.time_stretch: the calls of other Python audio
libraries over aswf.process, in either array layout, at a rate given as a
whole float, from arrays of either byte order."""

from __future__ import annotations

import numpy as np
import pytest

import aswf
from conftest import STEREO_RATE, stereo_mix

FRAMES = 22050


@pytest.fixture(scope="module")
def stereo():
    """Half a second of the test mix, (frames, channels), float32."""
    return (stereo_mix(FRAMES, STEREO_RATE) / 32768.0).astype(np.float32)


@pytest.mark.parametrize("call,settings", [
    (lambda y, sr: aswf.pitch_shift(y, sr, -2), dict(semitones=-2)),
    (lambda y, sr: aswf.pitch_shift(y, sr, n_steps=3.5, vocal="cancel"),
     dict(semitones=3.5, vocal="cancel")),
    (lambda y, sr: aswf.time_stretch(y, sr, 2), dict(tempo=2)),
    (lambda y, sr: aswf.time_stretch(y, sr, rate=0.8, semitones=1), dict(tempo=0.8, semitones=1)),
])
def test_each_call_is_process_with_its_setting(stereo, call, settings):
    assert np.array_equal(call(stereo, STEREO_RATE), aswf.process(stereo, STEREO_RATE, **settings))


def test_rate_two_is_twice_as_fast(stereo):
    assert aswf.time_stretch(stereo, STEREO_RATE, 2).shape == (FRAMES // 2, 2)
    assert aswf.time_stretch(stereo[:, 0], STEREO_RATE, 0.5).shape == (2 * FRAMES,)
    assert aswf.pitch_shift(stereo, STEREO_RATE, 5).shape == (FRAMES, 2)


def test_channels_first_arrays_come_back_channels_first(stereo):
    expected = aswf.pitch_shift(stereo, STEREO_RATE, 2)
    got = aswf.pitch_shift(stereo.T, STEREO_RATE, 2)
    assert got.shape == (2, FRAMES) and got.flags.c_contiguous
    assert np.array_equal(got, expected.T)
    one = aswf.time_stretch(stereo[None, :, 0], STEREO_RATE, 1.25)
    assert np.array_equal(one, aswf.time_stretch(stereo[:, :1], STEREO_RATE, 1.25).T)
    # Two frames of stereo read as frames first, unless the keyword says otherwise.
    tiny = np.array([[0.1, -0.1], [0.2, -0.2]], np.float32)
    assert np.array_equal(aswf.pitch_shift(tiny, 8000, 0, channels_first=True),
                          aswf.pitch_shift(np.ascontiguousarray(tiny.T), 8000, 0).T)
    assert np.array_equal(aswf.pitch_shift(stereo, STEREO_RATE, 2, channels_first=False),
                          expected)


@pytest.mark.parametrize("sr", [STEREO_RATE, float(STEREO_RATE), np.float64(STEREO_RATE),
                                np.int32(STEREO_RATE)])
def test_a_whole_rate_of_any_kind_is_taken(stereo, sr):
    assert np.array_equal(aswf.time_stretch(stereo, sr, 1.5),
                          aswf.process(stereo, STEREO_RATE, tempo=1.5))


@pytest.mark.parametrize("dtype", [">f4", ">f8", ">i2"])
def test_big_endian_arrays_are_converted(stereo, dtype):
    native = (stereo * 32767).astype(np.int16) if dtype == ">i2" else stereo.astype(dtype[1:])
    swapped = native.astype(dtype)
    assert np.array_equal(aswf.pitch_shift(swapped, STEREO_RATE, -1),
                          aswf.pitch_shift(native, STEREO_RATE, -1))


@pytest.mark.parametrize("call,error,words", [
    (lambda y: aswf.pitch_shift(y, 44100.5, 1), ValueError, "whole number of hertz, not 44100.5"),
    (lambda y: aswf.pitch_shift(y, float("nan"), 1), ValueError, "whole number of hertz"),
    (lambda y: aswf.pitch_shift(y, "44100", 1), TypeError, "number of hertz"),
    (lambda y: aswf.pitch_shift(y, 44100, 1, semitones=2), TypeError, "drop semitones=2"),
    (lambda y: aswf.time_stretch(y, 44100, 2, tempo=1.5), TypeError, "drop tempo=1.5"),
    (lambda y: aswf.time_stretch(y, 44100, 0), ValueError, "above 0"),
    (lambda y: aswf.time_stretch(y, 44100, float("inf")), ValueError, "above 0"),
    (lambda y: aswf.time_stretch(y, 44100, "2"), TypeError, "rate must be a number"),
    (lambda y: aswf.pitch_shift(y[:, 0], 44100, 1, channels_first=True), ValueError,
     "needs a 2-D array"),
    (lambda y: aswf.pitch_shift(np.zeros((3, 100), np.float32), 44100, 1), ValueError,
     "1 or 2 channels"),
])
def test_refusals_say_why(stereo, call, error, words):
    with pytest.raises(error, match=words):
        call(stereo)
