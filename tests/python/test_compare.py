"""Renders through the module equal renders through the C API, bit for bit.

The C side's arguments are worked out here from the settings' definitions
(semitones = 2^(n/12), tempo = speed * pitch, dB, degrees), not taken from
the module, so a wrong conversion shows as a difference in codes.
"""

from __future__ import annotations

import math
import wave

import numpy as np
import pytest

import aswf
from conftest import MONO_FRAMES, STEREO_FRAMES, stereo_mix

P3 = 2.0 ** (3 / 12)
PM2 = 2.0 ** (-2 / 12)
UNUSED = (1000.0, 0.0, 1.0)


def eq_command(*bands):
    table = list(bands) + [UNUSED] * (10 - len(bands))
    return ("eq", 1 if bands else 0) + tuple(v for band in table for v in band)


def vcut(mode, low=150.0, high=14000.0, phase=0.3490658503988659):
    return ("vcut", mode, low, high, phase)


# (name, module settings, C calls, rendered tempo for the whole length)
CASES = [
    ("neutral", {}, [], 1.0),
    ("key up three semitones", dict(semitones=3), [("pitch", P3), ("speed", 1.0 / P3)], 1.0),
    ("tempo down", dict(tempo=0.8), [("speed", 0.8)], 0.8),
    ("tempo and key", dict(tempo=1.25, semitones=-2),
     [("pitch", PM2), ("speed", 1.25 / PM2)], 1.25),
    ("library speed and pitch", dict(speed=1.3, pitch=0.9), [("pitch", 0.9), ("speed", 1.3)],
     1.3 * 0.9),
    ("vocal cancel", dict(vocal="cancel"), [vcut(1)], 1.0),
    ("vocal extract, band, degrees", dict(vocal="extract", band=(200, 8000), phase_limit_deg=30),
     [vcut(2, 200.0, 8000.0, 30 * math.pi / 180)], 1.0),
    ("vocal mode number, radians", dict(vocal=7, phase_limit=0.5), [vcut(7, phase=0.5)], 1.0),
    ("mix by name", dict(mix="swap"), [("matrix", 0.0, 1.0, 1.0, 0.0)], 1.0),
    ("matrix", dict(matrix=(0.7, 0.2, 0.1, 0.9)), [("matrix", 0.7, 0.2, 0.1, 0.9)], 1.0),
    ("eq bands, default Q", dict(eq=[(100, 6, 2), (3000, -4)]),
     [eq_command((100.0, 6.0, 2.0), (3000.0, -4.0, 8.0))], 1.0),
    ("eq preset", dict(eq="bass"), [eq_command((60.0, 6.0, 3.0), (120.0, 4.0, 4.0))], 1.0),
    ("volume in dB", dict(volume_db=-6), [("volume", 10.0 ** (-6 / 20))], 1.0),
    ("everything", dict(semitones=-2, tempo=1.1, vocal="cancel", band=(100, 10000), mix="mono",
                        eq=[(250, 3, 4)], volume=0.7),
     [("pitch", PM2), ("speed", 1.1 / PM2), vcut(1, 100.0, 10000.0), ("matrix", .5, .5, .5, .5),
      eq_command((250.0, 3.0, 4.0)), ("volume", 0.7)], 1.1),
]


def whole_length(frames, tempo):
    exact = frames / tempo
    return round(exact) if abs(exact - round(exact)) < 1e-6 else math.ceil(exact)


def chunked(frames, bits=16, channels=2):
    calls = [("reset",)]
    for start in range(0, frames, aswf.CHUNK_FRAMES):
        calls.append(("render", start, min(aswf.CHUNK_FRAMES, frames - start), bits, channels))
    return calls


@pytest.mark.parametrize("name,settings,calls,tempo", CASES, ids=[c[0] for c in CASES])
def test_module_renders_equal_c_renders(stereo_wav, c_render, name, settings, calls, tempo):
    frames = whole_length(STEREO_FRAMES, tempo)
    with aswf.Stream(stereo_wav, **settings) as s:
        assert s.output_frames == frames
        got = [s.render(0, 20000), s.render(50000, 7000, bits=8, channels=1),
               s.render(-300, 1000), s.render_all()]
    # The module's default engine is the high-quality one; the library's is not.
    script = [("quality", 1)] + list(calls) + [
        ("render", 0, 20000, 16, 2), ("render", 50000, 7000, 8, 1),
        ("render", -300, 1000, 16, 2)] + chunked(frames)
    lines, expected = c_render(stereo_wav, script)
    assert lines[:2] == ["init 0", "quality 0"]
    assert all(line == "pitch 0" for line in lines[2:])
    assert [a.shape for a in got] == [(20000, 2), (7000, 1), (1000, 2), (frames, 2)]
    assert [a.dtype for a in got] == [np.int16, np.uint8, np.int16, np.int16]
    assert b"".join(a.tobytes() for a in got) == expected
    # Consecutive requests are one signal: the chunks of render_all() give
    # what one request for the whole length gives.
    with aswf.Stream(stereo_wav, **settings) as s:
        assert np.array_equal(s.render(0, frames), got[3])
    if name != "neutral":
        assert not np.array_equal(got[0], stereo_mix(STEREO_FRAMES, 44100)[:20000])


def test_neutral_render_returns_the_files_own_codes(stereo_wav, mono8_wav):
    with aswf.Stream(stereo_wav) as s:
        assert np.array_equal(s.render(0, STEREO_FRAMES), stereo_mix(STEREO_FRAMES, 44100))
        assert np.array_equal(s.render(STEREO_FRAMES - 2, 4)[2:], np.zeros((2, 2), np.int16))
    with wave.open(str(mono8_wav)) as w:
        own = np.frombuffer(w.readframes(w.getnframes()), np.uint8)
    with aswf.Stream(mono8_wav) as s:
        assert s.format == aswf.Format(1, 22050, 8, 1, MONO_FRAMES)
        assert np.array_equal(s.render(0, MONO_FRAMES, bits=8, channels=1)[:, 0], own)
        # A mono file rendered as stereo: silence in the right codes.
        both = s.render(0, 100, bits=8)
        assert np.array_equal(both[:, 0], own[:100]) and np.all(both[:, 1] == 128)
        assert s.render_all(bits=8).shape == (MONO_FRAMES, 1)


def test_settings_changed_between_renders_reach_the_library(stereo_wav, c_render):
    with aswf.Stream(stereo_wav) as s:
        a = s.render(0, 5000)
        s.semitones = 3           # keeps tempo 1
        s.vocal = "cancel"
        s.phase_limit_deg = 40
        b = s.render(5000, 5000)
        s.tempo = 0.9             # keeps the key
        s.reset()
        c = s.render(10000, 5000)
        s.eq = [(500, -6, 4)]
        s.volume_db = 3
        d = s.render(15000, 5000)
        s.eq = None
        e = s.render(20000, 5000)
        assert s.pitch == P3 and s.speed == 0.9 / P3
        assert s.vocal == "cancel" and s.phase_limit_deg == 40
        assert s.volume_db == 3 and s.eq == ()
    # The module's default engine is the high-quality one; the library's is not.
    _, expected = c_render(stereo_wav, [
        ("quality", 1), ("render", 0, 5000, 16, 2),
        ("pitch", P3), ("speed", 1.0 / P3), vcut(1), vcut(1, phase=40 * math.pi / 180),
        ("render", 5000, 5000, 16, 2),
        ("speed", 0.9 / P3), ("reset",), ("render", 10000, 5000, 16, 2),
        eq_command((500.0, -6.0, 4.0)), ("volume", 10.0 ** (3 / 20)), ("render", 15000, 5000, 16, 2),
        eq_command(), ("render", 20000, 5000, 16, 2)])
    assert b"".join(x.tobytes() for x in (a, b, c, d, e)) == expected


def test_render_file_writes_what_render_all_gives(stereo_wav, tmp_path):
    out = tmp_path / "karaoke.wav"
    written = aswf.render_file(stereo_wav, out, vocal="cancel", semitones=2, tempo=1.2)
    with aswf.Stream(stereo_wav, vocal="cancel", semitones=2, tempo=1.2) as s:
        expected = s.render_all()
    assert written == aswf.Format(1, 44100, 16, 2, 73500)
    with wave.open(str(out)) as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()) == \
            (2, 2, 44100, 73500)
        data = np.frombuffer(w.readframes(w.getnframes()), "<i2").reshape(-1, 2)
    assert np.array_equal(data, expected)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["karaoke.wav"]


def test_render_file_converts_channels_like_the_renderer(stereo_wav, mono8_wav, tmp_path,
                                                         c_render):
    # Stereo to 8-bit mono mixes both channels unless a mix is given.
    out = tmp_path / "mono.wav"
    assert aswf.render_file(stereo_wav, out, channels=1, bits=8, tempo=0.8) == \
        aswf.Format(1, 44100, 8, 1, 110250)
    # The module's default engine is the high-quality one, whose stretch stage
    # is not the exact engine's.
    _, expected = c_render(stereo_wav, [("quality", 1), ("speed", 0.8),
                                        ("matrix", .5, .5, .5, .5)] +
                           chunked(110250, bits=8, channels=1))
    with wave.open(str(out)) as w:
        assert (w.getnchannels(), w.getsampwidth()) == (1, 1)
        assert w.readframes(w.getnframes()) == expected
    # Mono 8-bit written as stereo: each code on both channels, 8 bits kept.
    out = tmp_path / "wide.wav"
    assert aswf.render_file(mono8_wav, out, channels=2) == aswf.Format(1, 22050, 8, 2, MONO_FRAMES)
    with wave.open(str(out)) as w:
        wide = np.frombuffer(w.readframes(w.getnframes()), np.uint8).reshape(-1, 2)
    with aswf.Stream(mono8_wav) as s:
        own = s.render_all(bits=8)[:, 0]
    assert np.array_equal(wide[:, 0], own) and np.array_equal(wide[:, 1], own)


@pytest.mark.parametrize("quality,mode", [("exact", 0), ("high", 1)])
def test_each_engine_renders_as_the_c_api_chooses_it(stereo_wav, c_render, quality, mode):
    settings = dict(semitones=-2, tempo=1.1, vocal="cancel", eq="bass")
    with aswf.Stream(stereo_wav, quality=quality, **settings) as s:
        frames = s.output_frames
        got = s.render_all()
        s.quality = "high" if quality == "exact" else "exact"
        s.quality = quality  # back: a change drops the state, as a reset does
        again = s.render(0, 30000)
    lines, expected = c_render(stereo_wav, [
        ("quality", mode), ("pitch", PM2), ("speed", 1.1 / PM2), vcut(1),
        eq_command((60.0, 6.0, 3.0), (120.0, 4.0, 4.0))] + chunked(frames))
    assert lines == ["init 0", "quality 0", "pitch 0"]
    assert got.tobytes() == expected
    assert np.array_equal(again, got[:30000])


class QualityLibrary(aswf.Library):
    """The library, with its engine switch recorded."""

    def __init__(self, path: str) -> None:
        super().__init__(path)
        self.modes: list = []
        switch = self.AswfSetQuality

        def recording(handle, mode):
            self.modes.append(mode)
            return switch(handle, mode)

        self.AswfSetQuality = recording


def test_the_engine_reaches_the_library_at_open_and_at_each_setting(stereo_wav, library_path):
    lib = QualityLibrary(library_path)
    with aswf.Stream(stereo_wav, library=lib) as s:
        assert s.quality == "high" and lib.modes == [1]
        s.quality = "exact"
        with pytest.raises(ValueError, match="not one of exact, high"):
            s.quality = "fast"
        s.configure(quality="high", semitones=1)
        assert s.quality == "high" and lib.modes == [1, 0, 1]
    with aswf.Stream(stereo_wav, library=lib, quality="exact") as s:
        assert s.quality == "exact" and lib.modes[3:] == [1, 0]


class FormantLibrary(aswf.Library):
    """The library, with its formant setter recorded."""

    def __init__(self, path: str) -> None:
        super().__init__(path)
        self.modes: list = []
        setter = self.AswfSetFormant

        def recording(handle, mode):
            self.modes.append(mode)
            return setter(handle, mode)

        self.AswfSetFormant = recording


def test_the_formant_mode_reaches_the_library_from_every_entry(stereo_wav, library_path,
                                                               tmp_path):
    lib = FormantLibrary(library_path)
    with aswf.Stream(stereo_wav, library=lib) as s:
        assert s.formant == "move" and lib.modes == []  # the library's own default
        s.formant = "keep"
        with pytest.raises(ValueError, match="formant: 'up' is not one of move, keep"):
            s.formant = "up"
        s.configure(formant="move", semitones=1)
        assert s.formant == "move" and lib.modes == [1, 0]
    y = stereo_mix(8820, 44100)
    aswf.render_file(stereo_wav, tmp_path / "out.wav", library=lib, formant="keep")
    aswf.process(y, 44100, library=lib, formant="keep", semitones=2)
    aswf.pitch_shift(y, 44100, 2, library=lib, formant="keep")
    assert lib.modes[2:] == [1, 1, 1]
    with pytest.raises(ValueError, match="not one of move, keep"):
        aswf.process(y, 44100, library=lib, formant=1)


def test_keep_on_the_exact_engine_renders_the_codes_of_move():
    y = stereo_mix(22050, 44100)
    moved = aswf.process(y, 44100, quality="exact", semitones=3, vocal="cancel")
    kept = aswf.process(y, 44100, quality="exact", semitones=3, vocal="cancel", formant="keep")
    assert np.any(moved) and moved.tobytes() == kept.tobytes()
