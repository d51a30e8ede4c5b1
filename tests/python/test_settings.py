"""Settings without the library: what each name hands the library, how a
setting reads back, and what is refused before anything is handed on."""

from __future__ import annotations

import json
import math
from pathlib import Path

import pytest

import aswf
from aswf._settings import Settings, output_frames, plan

RATE = 44100
FRAMES = 88200
TABLE = json.loads((Path(__file__).resolve().parents[2] / "settings" / "settings.json")
                   .read_text(encoding="utf-8"))


def apply(current: Settings, **settings) -> Settings:
    current.apply(plan(settings, current, RATE, FRAMES, "song.wav"))
    return current


@pytest.mark.parametrize("settings,name,shown", [
    (dict(semitones=-3), "semitones", -3.0),
    (dict(semitones=7), "semitones", 7.0),
    (dict(tempo=1.1), "tempo", 1.1),
    (dict(volume_db=-6), "volume_db", -6.0),
    (dict(phase_limit_deg=30), "phase_limit_deg", 30.0),
    (dict(vocal="cancel"), "vocal", "cancel"),
    (dict(vocal=7), "vocal", 7),
    (dict(mix="swap"), "mix", "swap"),
    (dict(mix=(1, 0, 0, 1)), "mix", (1.0, 0.0, 0.0, 1.0)),
    (dict(quality="exact"), "quality", "exact"),
    (dict(formant="keep"), "formant", "keep"),
])
def test_a_setting_reads_back_as_it_was_set(settings, name, shown):
    value = apply(Settings(), **settings).read(name)
    assert value == shown and type(value) is type(shown)


def test_people_units_become_the_library_values():
    s = apply(Settings(), semitones=-3, volume_db=-6, phase_limit_deg=30, mix="mono",
              vocal="extract")
    assert s.pitch == 2.0 ** (-3 / 12) and s.speed == 1.0 / 2.0 ** (-3 / 12)
    assert s.volume == 10.0 ** (-6 / 20) and s.phase_limit == 30 * math.pi / 180
    assert s.matrix == (0.5, 0.5, 0.5, 0.5) and s.vocal == 2


def test_a_key_change_keeps_the_tempo_as_given_and_the_reverse():
    s = apply(Settings(), tempo=0.8)
    apply(s, semitones=5)
    assert s.read("tempo") == 0.8 and s.speed == 0.8 / 2.0 ** (5 / 12)
    apply(s, tempo=1.25)
    assert s.read("semitones") == 5.0 and s.pitch == 2.0 ** (5 / 12)
    # The library's units replace what people's units said.
    apply(s, pitch=1.5)
    assert s.read("semitones") == 12.0 * math.log2(1.5) and s.speed == 1.25 / 2.0 ** (5 / 12)
    apply(s, speed=2.0)
    assert s.read("tempo") == 3.0
    apply(s, volume=0.5, matrix=(0, 1, 1, 0), phase_limit=0.25)
    assert s.read("volume_db") == 20 * math.log10(0.5)
    assert s.read("mix") == (0.0, 1.0, 1.0, 0.0)
    assert s.read("phase_limit_deg") == 0.25 * 180 / math.pi


def test_defaults_read_back_in_their_names():
    s = Settings()
    assert [s.read(n) for n in ("semitones", "tempo", "vocal", "quality", "volume_db")] == \
        [0.0, 1.0, "off", "high", 0.0]


def test_the_tempo_floor_is_the_files_frames_over_two_to_the_31():
    floor = FRAMES / 2**31
    apply(Settings(), tempo=floor)
    with pytest.raises(ValueError, match=r"tempo 4\.1e-05 is out of range for song\.wav: "
                                         r"the lowest is 4\.11e-05"):
        plan(dict(tempo=4.1e-5), Settings(), RATE, FRAMES, "song.wav")
    assert output_frames(FRAMES, floor) == 2**31
    with pytest.raises(ValueError, match="would last 8.82e\\+304 frames"):
        output_frames(FRAMES, 1e-300)


def test_a_refused_plan_leaves_the_settings_alone():
    s = apply(Settings(), semitones=2, vocal="cancel")
    before = {name: s.read(name) for name in ("semitones", "tempo", "vocal", "mix")}
    for bad in (dict(semitones=3, vocal="karaoke"), dict(tempo=0.9, eq=[(1000,)]),
                dict(mix="wide", volume=2)):
        with pytest.raises(ValueError):
            plan(bad, s, RATE, FRAMES, "song.wav")
    assert {name: s.read(name) for name in before} == before


def test_settings_hold_no_other_names():
    with pytest.raises(AttributeError):
        Settings().semitone = 5


def test_a_stream_refuses_a_name_that_is_no_setting(stereo_wav):
    with aswf.Stream(stereo_wav) as s:
        with pytest.raises(AttributeError, match="semitone"):
            s.semitone = 5
        s.semitones = -3
        assert s.semitones == -3 and s.vocal == "off" and s.quality == "high"


def test_a_new_stream_the_presets_and_the_ranges_are_the_shared_tables(stereo_wav):
    table = TABLE["settings"]
    default = {name: setting["default"] for name, setting in table.items()}
    with aswf.Stream(stereo_wav) as s:
        assert (s.speed, s.pitch, s.volume, list(s.matrix), list(s.band), s.phase_limit) == \
            (default["speed"], default["pitch"], default["volume"], default["matrix"],
             default["band"], default["phase_limit"])
        assert s.phase_limit_deg == default["phase_limit_deg"]
        s.eq = [(250, 3)]
        assert s.eq == ((250.0, 3.0, default["eq_q"]),)
        for name, bands in TABLE["eq_presets"].items():
            s.eq = name
            assert [list(band) for band in s.eq] == bands
    assert list(aswf.EQ_PRESETS) == list(TABLE["eq_presets"])
    assert (aswf.PITCH_MIN, aswf.PITCH_MAX, aswf.EQ_BANDS) == \
        (table["pitch"]["min"], table["pitch"]["max"], TABLE["eq_bands"])
    degrees = table["phase_limit_deg"]
    apply(Settings(), phase_limit_deg=degrees["max"])
    for refused in (degrees["above"], math.nextafter(degrees["max"], math.inf)):
        with pytest.raises(ValueError, match=rf"\({degrees['above']:g}, {degrees['max']:g}\]"):
            plan(dict(phase_limit_deg=refused), Settings(), RATE, FRAMES, "song.wav")
