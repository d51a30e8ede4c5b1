"""Whole renders: one file into another, and arrays in, arrays out."""

from __future__ import annotations

import operator
import os
import tempfile
import warnings
import wave
from typing import Any, Optional, Tuple

import numpy as np

from . import _bridge
from ._errors import FormatError
from ._files import WAVE_DATA_MAX, check_output, create_beside, frames_held, wave_header
from ._library import PathArg
from ._settings import Format, Settings, chunks, empty_codes, output_frames, plan

# The highest sample rate the library opens.
RATE_MAX = 1000000
from ._stream import LibraryArg, Stream

# Extensions whose libsndfile format is not the extension itself.
_SOUNDFILE_EXTENSIONS = {".aif": "AIFF", ".aifc": "AIFF", ".oga": "OGG", ".opus": "OGG"}
_SUBTYPES = {".opus": "OPUS"}
# The lossy encoders, fed floats: this libsndfile's MPEG encoder turns 16-bit
# stereo frames into garbage, while float frames come out right.
_LOSSY = ("MPEG_LAYER_III", "VORBIS", "OPUS")
# The sample rates an encoder takes, where it does not take them all;
# libsndfile resamples nothing.
_ENCODER_RATES = {
    "MPEG_LAYER_III": ("MP3", (8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000)),
    "OPUS": ("Opus", (8000, 12000, 16000, 24000, 48000)),
}


def output_kind(out_path: str) -> Tuple[str, Optional[str]]:
    """("wave", None) for a WAVE output, ("soundfile", FORMAT) for a format
    that soundfile writes; refuses any other extension, before any work."""
    extension = os.path.splitext(out_path)[1].lower()
    if extension in ("", ".wav", ".wave"):
        return "wave", None
    sf = _bridge.soundfile()
    name = _SOUNDFILE_EXTENSIONS.get(extension, extension[1:].upper())
    if sf is None:
        raise ValueError(f"cannot write {out_path}: without soundfile only WAVE files are "
                         f"written; {_bridge.INSTALL_HINT.replace('read them', 'write others')}")
    writable = {key for key in sf.available_formats() if key not in ("RAW", "WAVEX")}
    if name not in writable:
        raise ValueError(f"cannot write {out_path}: {extension!r} names no format written here "
                         f"(.wav, or through libsndfile: "
                         f"{', '.join('.' + key.lower() for key in sorted(writable))})")
    return "soundfile", name


def _subtype(sf: Any, name: str, extension: str, bits: int) -> str:
    """libsndfile's coding for codes of ``bits``: the container's own, else
    16 bits, else (Ogg Vorbis, MP3) the format's lossy coding."""
    if extension in _SUBTYPES:
        return _SUBTYPES[extension]
    candidates = ("PCM_S8", "PCM_U8") if bits == 8 else ()
    for subtype in candidates + ("PCM_16",):
        if sf.check_format(name, subtype):
            return subtype
    return sf.default_subtype(name)


def _check_encoder_rate(out_path: str, subtype: str, rate: int) -> None:
    name, rates = _ENCODER_RATES.get(subtype, (None, ()))
    if rates and rate not in rates:
        listed = ", ".join(str(r) for r in rates[:-1]) + f" or {rates[-1]} Hz"
        raise ValueError(f"cannot write {out_path}: {name} takes {listed}, not the input's "
                         f"{rate} Hz; write another format, or resample the input first")


def render_file(in_path: PathArg, out_path: PathArg, *, bits: Optional[int] = None,
                channels: Optional[int] = None, library: LibraryArg = None,
                **settings: Any) -> Format:
    """Renders a whole sound file into another.

    ``settings`` are those of :meth:`Stream.configure`. The output's
    extension chooses its format: .wav (or none) through the standard
    ``wave`` module, anything libsndfile writes (.flac, .aiff, .ogg, .mp3,
    ...) through soundfile when it is installed; any other is refused
    before any work. The output has the input's channel count and 16 bits
    (8 for an 8-bit input) unless ``channels`` or ``bits`` say otherwise; a
    stereo input written as mono is mixed to mono unless a ``mix`` or
    ``matrix`` is given, and a mono input written as stereo has its codes on
    both channels. The file is written under a temporary name beside
    ``out_path`` and renamed when complete; an existing output is replaced,
    the input never. Errors name ``out_path``, never the temporary. A data
    chunk that claims more than the file holds (a writer cut short, or a
    WAVE stream saved from a pipe, whose writer could not go back to fill
    in its size) renders the frames the file holds, with a warning of how
    many were claimed. Returns the output's format.

    Example:
        >>> aswf.render_file("song.wav", "karaoke.flac", vocal="cancel")  # doctest: +SKIP
        Format(tag=1, rate=44100, bits=16, channels=2, frames=1323000)
    """
    return _render_file(in_path, out_path, bits=bits, channels=channels, library=library,
                        token=None, settings=settings)


def _render_file(in_path: PathArg, out_path: PathArg, *, bits: Optional[int],
                 channels: Optional[int], library: LibraryArg, token: Optional[str],
                 settings: dict) -> Format:
    out_str = os.fspath(out_path)
    if isinstance(out_str, bytes):
        out_str = os.fsdecode(out_str)
    kind, sound_format = output_kind(out_str)
    if bits is not None or channels is not None:
        empty_codes(0, 16 if bits is None else bits, 2 if channels is None else channels)
    with Stream(in_path, library=library, **settings) as stream:
        f = stream.format
        out_bits = bits if bits is not None else (8 if f.bits == 8 else 16)
        out_channels = channels if channels is not None else f.channels
        check_output(out_str, stream.path)
        if kind == "soundfile":
            extension = os.path.splitext(out_str)[1].lower()
            _check_encoder_rate(out_str, _subtype(_bridge.soundfile(), sound_format, extension,
                                                  out_bits), f.rate)
        stream._check_sounds()
        if f.channels == 2 and out_channels == 1 and "mix" not in settings \
                and "matrix" not in settings:
            stream.mix = "mono"
        request_channels = 1 if f.channels == 1 else out_channels
        frames = stream.output_frames
        # The library counts the frames the data chunk claims; a file cut
        # short holds fewer, and what lies past its end would render as
        # silence. A decoded copy holds all it claims.
        held = None if stream._staged is not None else \
            frames_held(os.path.abspath(os.fspath(in_path)), f.channels * (f.bits // 8))
        if held == 0:
            raise FormatError(f"not a usable WAVE file: {stream.path}: its data chunk claims "
                              f"{f.frames} frames and the file holds none")
        if held is not None:
            warnings.warn(f"{stream.path}: its data chunk claims {f.frames} frames "
                          f"({f.frames / f.rate:.3f} s), the file holds {held} "
                          f"({held / f.rate:.3f} s): rendering what it holds", stacklevel=3)
            frames = output_frames(held, stream.speed * stream.pitch)
        if kind == "wave" and frames * out_channels * (out_bits // 8) > WAVE_DATA_MAX:
            raise ValueError(f"{in_path}: the output would last {frames} frames, more than a "
                             "WAVE file can hold")

        limits = (0, 255) if out_bits == 8 else (-32768, 32767)
        clipped = [0]
        counting = _can_clip(stream._settings)

        def codes():
            stream.reset()
            for start, count in chunks(frames):
                block = stream.render(start, count, out_bits, request_channels)
                if counting:
                    clipped[0] += int(np.count_nonzero((block == limits[0]) |
                                                       (block == limits[1])))
                yield np.repeat(block, 2, axis=1) if request_channels != out_channels else block

        fd, temp = create_beside(out_str, token)
        try:
            with os.fdopen(fd, "wb") as raw:
                if kind == "wave":
                    _write_wave(raw, f.rate, out_bits, out_channels, frames, codes())
                else:
                    _write_soundfile(raw, out_str, sound_format, f.rate, out_bits, out_channels,
                                     codes())
            os.replace(temp, out_str)
            if clipped[0] > 0:
                share = 100.0 * clipped[0] / max(1, frames * request_channels)
                warnings.warn(f"{out_str}: clipped {clipped[0]} samples ({share:.3g} %) to "
                              f"{out_bits} bits; a lower volume_db avoids it", stacklevel=3)
        except BaseException as error:
            try:
                os.unlink(temp)
            except OSError:
                pass
            if isinstance(error, OSError) and error.filename in (None, temp):
                raise OSError(error.errno, f"cannot write: {error.strerror or error}",
                              out_str) from None
            raise
    return Format(1, f.rate, out_bits, out_channels, frames)


def _can_clip(s: Any) -> bool:
    """Whether the settings can take a sample past full scale; without them
    a code at the limit is the input's own, not a clip. Crossfades and
    linear interpolation weigh neighbours by weights that sum to one; the
    high-quality key change overshoots at steep edges."""
    ll, lr, rl, rr = s.matrix
    return (s.vocal != 0 or bool(s.eq) or s.volume > 1.0 or abs(ll) + abs(rl) > 1.0
            or abs(lr) + abs(rr) > 1.0 or (s.quality == "high" and s.pitch != 1.0))


def _write_wave(raw: Any, rate: int, bits: int, channels: int, frames: int, codes: Any) -> None:
    with wave.open(raw, "wb") as writer:
        writer.setnchannels(channels)
        writer.setsampwidth(bits // 8)
        writer.setframerate(rate)
        writer.setnframes(frames)
        for block in codes:
            writer.writeframesraw(block.astype("<i2" if bits == 16 else "u1",
                                               copy=False).tobytes())


def _write_soundfile(raw: Any, out_path: str, name: str, rate: int, bits: int, channels: int,
                     codes: Any) -> None:
    sf = _bridge.soundfile()
    extension = os.path.splitext(out_path)[1].lower()
    subtype = _subtype(sf, name, extension, bits)
    try:
        sink = sf.SoundFile(raw, "w", samplerate=rate, channels=channels, subtype=subtype,
                            format=name)
    except Exception as error:
        raise OSError(f"cannot write {out_path}: {error}") from None
    with sink:
        for block in codes:
            # libsndfile narrows 16-bit values to its 8-bit codings by their
            # top byte, so 8-bit codes shifted up arrive unchanged.
            values = block if bits == 16 else (block.astype(np.int16) - 128) * 256
            if subtype in _LOSSY:
                sink.write(values.astype(np.float32) / np.float32(32768.0))
            else:
                sink.write(values.astype(np.int16, copy=False))


def process(y: Any, sample_rate: int, *, library: LibraryArg = None,
            **settings: Any) -> np.ndarray:
    """Renders an array: ``y`` of shape (frames,) for mono or (frames,
    channels) with 1 or 2 channels, float32 or float64 in [-1, 1] or int16.

    Returns float32 of the same shape convention: the library's float
    render, full scale 1.0 (a 16-bit code c is c / 32767), not clipped, so
    a boost past full scale gives values beyond +-1 (clip them, or lower
    ``volume_db``, before writing 16 bits). ``settings`` are those of
    :meth:`Stream.configure` (``semitones``, ``tempo``, ``vocal``, ``eq``,
    ``volume_db``, ``quality``, ...); the length is ``frames / tempo``. The
    array goes to the library through a temporary float (or 16-bit) WAVE
    file, which the call removes whatever happens. A tempo other than the
    pitch ratio at a ``sample_rate`` times pitch under 25 Hz would render
    silence and raises a ValueError (see :meth:`Stream.render_all`).

    Example:
        >>> y, sr = soundfile.read("song.flac")          # doctest: +SKIP
        >>> higher = aswf.process(y, sr, semitones=2)    # doctest: +SKIP
    """
    array = np.asarray(y)
    if array.ndim not in (1, 2) or (array.ndim == 2 and array.shape[1] not in (1, 2)):
        raise ValueError(f"y must have shape (frames,) or (frames, channels) with 1 or 2 "
                         f"channels, not {array.shape}")
    if array.dtype == np.float32 or array.dtype == np.float64:
        if not np.all(np.isfinite(array)):
            raise ValueError("y holds NaN or infinite samples")
        tag, bits = 3, 8 * array.dtype.itemsize
        data = array.astype("<f4" if bits == 32 else "<f8", copy=False)
    elif array.dtype == np.int16:
        tag, bits = 1, 16
        data = array.astype("<i2", copy=False)
    else:
        raise TypeError(f"y must be float32, float64 or int16, not {array.dtype}")
    rate = operator.index(sample_rate)
    if not 0 < rate <= RATE_MAX:
        raise ValueError(f"sample_rate must be above 0 and at most {RATE_MAX}, the library's "
                         f"limit, not {rate}")
    frames = array.shape[0]
    channels = 1 if array.ndim == 1 else array.shape[1]
    if frames == 0:
        # The library opens no file without frames; the settings are still checked.
        plan(settings, Settings(), rate, 0, "the array")
        return np.zeros(array.shape, np.float32)
    fd, temp = tempfile.mkstemp(prefix="aswf-", suffix=".wav")
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(wave_header(tag, rate, channels, bits, frames))
            out.write(np.ascontiguousarray(data).tobytes())
            if data.nbytes % 2:
                out.write(b"\0")
        with Stream(temp, library=library) as stream:
            stream._path = "the array"  # for messages: the temporary is no name of the user's
            stream.configure(**settings)
            out = stream.render_all_float(channels=channels)
    finally:
        os.unlink(temp)
    return out[:, 0] if array.ndim == 1 else out
