"""Sound files other than plain WAVE, through soundfile: inputs the library
refuses are decoded into a copy it reads, every sample unchanged, and
render_file writes what the output's extension names."""

from __future__ import annotations

import tempfile

import numpy as np
import pytest
import soundfile

import aswf
from aswf import _bridge
from conftest import STEREO_RATE, write_wav

SETTINGS = dict(semitones=2, vocal="cancel", tempo=0.9)


@pytest.fixture
def own_temp_dir(tmp_path, monkeypatch):
    where = tmp_path / "temp"
    where.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(where))
    return where


@pytest.fixture
def no_soundfile(monkeypatch):
    monkeypatch.setattr(_bridge, "soundfile", lambda: None)


def rendered(path, **settings):
    with aswf.Stream(path, **settings) as s:
        return s.format, s.render_all()


def samples(stereo_wav, dtype):
    return soundfile.read(stereo_wav, dtype=dtype)[0]


# (extension, format, subtype, the samples' type, the plain WAVE subtype that holds them)
BRIDGED = [
    ("flac", "FLAC", "PCM_16", "int16", "PCM_16"),
    ("wav", "WAVEX", "PCM_24", "int32", "PCM_24"),
    ("aiff", "AIFF", "PCM_32", "int32", "PCM_32"),
    ("caf", "CAF", "DOUBLE", "float64", "DOUBLE"),
    ("w64", "W64", "FLOAT", "float32", "FLOAT"),
]


@pytest.mark.parametrize("extension,major,subtype,dtype,plain", BRIDGED,
                         ids=[f"{b[1]} {b[2]}" for b in BRIDGED])
def test_a_bridged_file_renders_as_its_samples_in_plain_wave(stereo_wav, tmp_path, own_temp_dir,
                                                             extension, major, subtype, dtype,
                                                             plain):
    data = samples(stereo_wav, dtype)
    if dtype == "int32":
        data = data & ~0xFF  # 24 bits in a 32-bit word
    other = tmp_path / f"song.{extension}"
    soundfile.write(other, data, STEREO_RATE, format=major, subtype=subtype)
    reference = tmp_path / "reference.wav"
    soundfile.write(reference, data, STEREO_RATE, format="WAV", subtype=plain)
    with aswf.Stream(other):
        assert list(own_temp_dir.iterdir()) != []  # the decoded copy, while the stream is open
    assert list(own_temp_dir.iterdir()) == []
    ref_format, ref_codes = rendered(reference, **SETTINGS)
    got_format, got_codes = rendered(other, **SETTINGS)
    assert got_format == ref_format
    assert np.array_equal(got_codes, ref_codes)


def test_a_lossy_file_renders_as_its_decoded_floats(stereo_wav, tmp_path):
    ogg = tmp_path / "song.ogg"
    soundfile.write(ogg, samples(stereo_wav, "float32"), STEREO_RATE, format="OGG")
    decoded = tmp_path / "decoded.wav"
    soundfile.write(decoded, soundfile.read(ogg, dtype="float32")[0], STEREO_RATE,
                    subtype="FLOAT")
    assert np.array_equal(rendered(ogg, **SETTINGS)[1], rendered(decoded, **SETTINGS)[1])


def test_eight_bit_files_keep_their_codes(mono8_wav, tmp_path):
    flac = tmp_path / "mono8.flac"
    soundfile.write(flac, soundfile.read(mono8_wav, dtype="int16")[0], 22050, subtype="PCM_S8")
    (f8, codes8), (fa, codesa) = rendered(mono8_wav), rendered(flac)
    assert fa.bits == 8 and f8 == fa
    assert np.array_equal(codes8, codesa)


def test_what_no_reader_takes_is_a_format_error(tmp_path, no_soundfile, stereo_wav):
    flac = tmp_path / "song.flac"
    soundfile.write(flac, samples(stereo_wav, "int16"), STEREO_RATE)
    with pytest.raises(aswf.FormatError, match="apt-get install python3-soundfile"):
        aswf.Stream(flac)


def test_more_than_two_channels_are_refused(tmp_path):
    wide = tmp_path / "six.flac"
    soundfile.write(wide, np.zeros((100, 6), np.int16), 48000)
    with pytest.raises(aswf.FormatError, match="6 channels.*mix it down"):
        aswf.Stream(wide)


@pytest.mark.parametrize("name,bits,subtype", [("out.flac", None, "PCM_16"),
                                               ("out.flac", 8, "PCM_S8"),
                                               ("out.aif", None, "PCM_16"),
                                               ("out.w64", 8, "PCM_U8")])
def test_render_file_writes_the_format_its_extension_names(stereo_wav, tmp_path, name, bits,
                                                           subtype):
    out = tmp_path / name
    written = aswf.render_file(stereo_wav, out, bits=bits, **SETTINGS)
    with aswf.Stream(stereo_wav, **SETTINGS) as s:
        expected = s.render_all(bits=bits or 16)
    info = soundfile.info(out)
    assert (info.subtype, info.frames, info.channels) == (subtype, written.frames, 2)
    back = soundfile.read(out, dtype="int16")[0]
    if bits == 8:
        back = (back // 256 + 128).astype(np.uint8)
    assert np.array_equal(back, expected)
    assert sorted(p.name for p in tmp_path.iterdir()) == [name]


def test_render_file_writes_lossy_formats(stereo_wav, tmp_path):
    written = aswf.render_file(stereo_wav, tmp_path / "out.ogg", tempo=2)
    info = soundfile.info(tmp_path / "out.ogg")
    assert (info.format, info.frames, info.samplerate) == ("OGG", written.frames, STEREO_RATE)


def chirps(rate: int) -> np.ndarray:
    """A chirp up on the left, one down on the right: a channel the encoder
    swapped, mixed or scrambled shows, and the decoder's delay is found
    without doubt."""
    t = np.arange(rate) / rate
    left = 0.3 * np.sin(2 * np.pi * (300 * t + 1350 * t * t))
    right = 0.3 * np.sin(2 * np.pi * (4000 * t - 1750 * t * t))
    return np.round(np.stack([left, right], axis=1) * 32767).astype(np.int16)


def delay_of(sent: np.ndarray, heard: np.ndarray, most: int = 3000) -> int:
    """How far heard lags sent, by cross-correlation: encoders pad the start
    by up to a few thousand frames, and not every decoder takes it away."""
    window = sent[8000:8000 + 4096]
    scores = [np.dot(window, heard[8000 + lag:8000 + lag + 4096]) for lag in range(most)]
    return int(np.argmax(scores))


@pytest.mark.parametrize("extension,bits", [("mp3", None), ("mp3", 8), ("ogg", None),
                                            ("opus", None)])
def test_lossy_outputs_keep_each_channel(tmp_path, extension, bits):
    if extension == "mp3" and "MP3" not in soundfile.available_formats():
        pytest.skip("this libsndfile writes no MP3")
    rate = 48000
    codes = chirps(rate)
    source = write_wav(tmp_path / "chirps.wav", rate, codes if bits is None else
                       (codes // 256 + 128).astype(np.uint8))
    out = tmp_path / f"out.{extension}"
    aswf.render_file(source, out)
    heard = soundfile.read(out, dtype="float64", always_2d=True)[0]
    assert heard.shape[1] == 2
    sent = codes / 32768.0
    delay = delay_of(sent[:, 0], heard[:, 0])
    heard = heard[delay:delay + len(sent)]
    span = slice(2000, min(len(heard), len(sent)) - 2000)
    for channel in (0, 1):
        a, b = sent[span, channel], heard[span, channel]
        assert abs(10 * np.log10(np.dot(b, b) / np.dot(a, a))) < 1.0
        assert np.corrcoef(a, b)[0, 1] > 0.95


@pytest.mark.parametrize("name,rate,words", [("out.opus", 44100, "Opus takes 8000, 12000"),
                                             ("out.mp3", 96000, "MP3 takes 8000, 11025")])
def test_a_rate_the_encoder_cannot_take_is_refused_before_any_work(tmp_path, name, rate, words):
    if name.endswith(".mp3") and "MP3" not in soundfile.available_formats():
        pytest.skip("this libsndfile writes no MP3")
    source = write_wav(tmp_path / "in.wav", rate, chirps(rate)[:4800])
    with pytest.raises(ValueError, match=f"{words}.*not the input's {rate} Hz"):
        aswf.render_file(source, tmp_path / name)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.wav"]


def test_an_extension_nothing_writes_is_refused_before_any_work(tmp_path, stereo_wav):
    # Refused before the input is even opened: a missing input is not the news.
    with pytest.raises(ValueError, match=r"cannot write .*out\.xyz: '\.xyz' names no format"):
        aswf.render_file(tmp_path / "missing.wav", tmp_path / "out.xyz")
    assert list(tmp_path.iterdir()) == []


def test_without_soundfile_only_wave_is_written(tmp_path, stereo_wav, no_soundfile):
    with pytest.raises(ValueError, match="only WAVE files are written; install soundfile"):
        aswf.render_file(stereo_wav, tmp_path / "out.flac")
    aswf.render_file(stereo_wav, tmp_path / "out.wav", tempo=2)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.wav"]


@pytest.mark.parametrize("name", ["out.wav", "out.flac"])
def test_write_errors_name_the_output_not_the_temporary(tmp_path, stereo_wav, name):
    out = tmp_path / "no such folder" / name
    with pytest.raises(FileNotFoundError) as caught:
        aswf.render_file(stereo_wav, out)
    assert caught.value.filename == str(out) and ".tmp" not in str(caught.value)
    assert f"its folder {tmp_path / 'no such folder'} does not exist" in str(caught.value)
