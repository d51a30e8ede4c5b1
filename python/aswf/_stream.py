"""Streams over WAVE files: settings, renders and whole-file renders."""

from __future__ import annotations

import ctypes
import math
import operator
import os
import secrets
import stat
import sys
import threading
import warnings
import wave
from typing import Any, Dict, Iterator, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np

from ._library import Library, PathArg, load_library

OK = 0
ERR_OPEN = 1
ERR_FORMAT = 2
ERR_PITCH = 3

PITCH_MIN = 0.25
PITCH_MAX = 4.0
EQ_BANDS = 10

# Frames per library request in render_all() and render_file(), so that a C
# host making the same requests after a reset gets the same codes.
CHUNK_FRAMES = 65536

_INT32_MIN = -(2**31)
_INT32_MAX = 2**31 - 1
# The library keeps the path in 260 bytes, terminator included.
_PATH_BYTES_MAX = 259
_DEFAULT_BAND = (150.0, 14000.0)
_DEFAULT_PHASE_LIMIT = 0.3490658503988659  # pi / 9, 20 degrees
_WAVE_DATA_MAX = 0xFFFFFFFF - 36

Matrix = Tuple[float, float, float, float]
EqBand = Tuple[float, float, float]
LibraryArg = Union[Library, PathArg, None]

_VOCAL_MODES = {"off": 0, "cancel": 1, "extract": 2}
_MIXES = {
    "stereo": (1.0, 0.0, 0.0, 1.0),
    "swap": (0.0, 1.0, 1.0, 0.0),
    "mono": (0.5, 0.5, 0.5, 0.5),
    "left": (1.0, 1.0, 0.0, 0.0),
    "right": (0.0, 0.0, 1.0, 1.0),
}
# The renderer's presets. Q is the library's: a band is about an octave
# wide at half its gain in dB for Q 8, two octaves for Q 4.
EQ_PRESETS = {
    "bass": ((60.0, 6.0, 3.0), (120.0, 4.0, 4.0)),
    "treble": ((6000.0, 4.0, 3.0), (12000.0, 6.0, 3.0)),
    "vocal": ((300.0, -2.0, 4.0), (2500.0, 4.0, 4.0), (5000.0, 2.0, 6.0)),
    "loudness": ((60.0, 6.0, 3.0), (10000.0, 5.0, 3.0)),
    "telephone": ((50.0, -18.0, 6.0), (120.0, -12.0, 8.0), (1500.0, 3.0, 4.0),
                  (5500.0, -12.0, 6.0), (10000.0, -18.0, 4.0)),
}
_DEFAULT_Q = 8.0

# Settings in the order they are applied: pitch first, since it is the one
# the library may refuse; tempo after it, since it is kept as speed * pitch.
_ORDER = ("pitch", "semitones", "speed", "tempo", "vocal", "band", "phase_limit",
          "phase_limit_deg", "matrix", "mix", "eq", "volume", "volume_db")
_EXCLUSIVE = (("pitch", "semitones"), ("speed", "tempo"), ("phase_limit", "phase_limit_deg"),
              ("matrix", "mix"), ("volume", "volume_db"))


class AswfError(ValueError):
    """The library refused: ``code`` is its result code, the message says why.

    Codes: 1 the file cannot be opened, 2 not a usable WAVE file, 3 pitch
    ratio out of range.

    Example:
        >>> try:
        ...     aswf.Stream("missing.wav")
        ... except aswf.AswfError as error:
        ...     print(error.code)
        1
    """

    code: int

    def __init__(self, code: int, message: str) -> None:
        super().__init__(f"aswf error {code}: {message}")
        self.code = code


class Format(NamedTuple):
    """A file's format as the library reads it.

    Example:
        >>> with aswf.Stream("song.wav") as s:     # doctest: +SKIP
        ...     s.format
        Format(tag=1, rate=44100, bits=16, channels=2, frames=1323000)
    """

    tag: int
    """1 integer PCM, 3 IEEE float."""
    rate: int
    """Frames per second."""
    bits: int
    """Bits per sample of one channel."""
    channels: int
    """1 or 2."""
    frames: int
    """Whole frames in the file."""

    @property
    def seconds(self) -> float:
        """The file's duration in seconds.

        Example:
            >>> aswf.Format(1, 44100, 16, 2, 88200).seconds
            2.0
        """
        return self.frames / self.rate


def _real(name: str, value: Any) -> float:
    if isinstance(value, (str, bytes)) or not isinstance(value, (int, float, np.number)):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    return float(value)


def _finite(name: str, value: Any) -> float:
    number = _real(name, value)
    if not math.isfinite(number):
        raise ValueError(f"{name} must be finite, not {number!r}")
    return number


def _int32(name: str, value: Any, low: int = _INT32_MIN) -> int:
    number = operator.index(value)
    if not low <= number <= _INT32_MAX:
        raise ValueError(f"{name} must lie in [{low}, {_INT32_MAX}], not {number}")
    return number


def _matrix(name: str, value: Any) -> Matrix:
    if isinstance(value, str):
        try:
            return _MIXES[value]
        except KeyError:
            raise ValueError(f"{name}: unknown mix {value!r}; "
                             f"one of {', '.join(_MIXES)} or four gains (ll, lr, rl, rr)") from None
    gains = tuple(value)
    if len(gains) != 4:
        raise ValueError(f"{name} takes four gains (ll, lr, rl, rr), not {len(gains)}")
    ll, lr, rl, rr = (_real(name, g) for g in gains)
    return (ll, lr, rl, rr)


def _vocal_mode(value: Any) -> int:
    if isinstance(value, str):
        try:
            return _VOCAL_MODES[value]
        except KeyError:
            raise ValueError(f"vocal: unknown mode {value!r}; off, cancel, extract, "
                             "or the library's mode number") from None
    return _int32("vocal", value)


def _eq_bands(value: Any) -> Tuple[EqBand, ...]:
    if value is None:
        return ()
    if isinstance(value, str):
        try:
            return EQ_PRESETS[value]
        except KeyError:
            raise ValueError(f"eq: unknown preset {value!r}; one of {', '.join(EQ_PRESETS)}, "
                             "or a list of (frequency Hz, gain dB[, Q]) bands") from None
    bands = []
    for band in value:
        if isinstance(band, str):
            bands.extend(_eq_bands(band))
            continue
        band = tuple(band)
        if len(band) not in (2, 3):
            raise ValueError(f"eq: a band is (frequency Hz, gain dB) or (frequency Hz, gain dB, Q), "
                             f"not {band!r}")
        freq = _finite("eq frequency", band[0])
        gain = _finite("eq gain", band[1])
        q = _finite("eq Q", band[2]) if len(band) == 3 else _DEFAULT_Q
        if not (freq > 0.0 and q > 0.0):
            raise ValueError(f"eq: frequency and Q must be above 0, not {band!r}")
        bands.append((freq, gain, q))
    if len(bands) > EQ_BANDS:
        raise ValueError(f"eq: {len(bands)} bands given, the equaliser has {EQ_BANDS}")
    return tuple(bands)


def _output_frames(frames: int, tempo: float) -> int:
    """Frames of a whole render, the renderer's rule: frames / tempo, rounded
    up, except that a quotient a rounding step above a whole number is that number."""
    if not (math.isfinite(tempo) and tempo > 0.0):
        raise ValueError(f"the rendered tempo (speed * pitch) is {tempo!r}: no finite length")
    exact = frames / tempo
    nearest = round(exact)
    if abs(exact - nearest) <= 1e-9 * max(1.0, nearest):
        return int(nearest)
    return math.ceil(exact)


def _create_beside(path: str) -> Tuple[int, str]:
    """A new file ".NAME.XXXXXXXX.tmp" beside ``path``, open for writing.

    Created as a plain open() creates a file, 0666 less the umask, since
    the rename carries its mode over to the output (mkstemp's 0600 would
    leave the output readable by its owner alone)."""
    directory, name = os.path.split(os.path.abspath(path))
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0)
    for _ in range(100):
        temp = os.path.join(directory, f".{name}.{secrets.token_hex(4)}.tmp")
        try:
            return os.open(temp, flags, 0o666), temp
        except FileExistsError:
            continue
    raise FileExistsError(f"no free temporary name beside {path}")


def _os_reason(path: str) -> str:
    # Never opened here: a named pipe would wait for a writer.
    if not os.path.lexists(path):
        return " (no such file)"
    if not os.path.exists(path):
        return " (a broken link)"
    if not stat.S_ISREG(os.stat(path).st_mode):
        return " (not a regular file: the library reads files it can seek in)"
    if not os.access(path, os.R_OK):
        return " (no permission to read it)"
    return ""


class Stream:
    """An open WAVE file and its settings; renders any stretch of frames.

    Settings are keyword arguments here, properties afterwards, or
    :meth:`configure`. They come in the library's own units (``speed``,
    ``pitch``, ``volume``, ``matrix``, ``vocal``, ``band``, ``phase_limit``,
    ``eq``) and in people's units (``semitones``, ``tempo``, ``volume_db``,
    ``mix``, ``phase_limit_deg``, ``vocal="cancel"``, ``eq="bass"``).
    ``tempo`` is the rendered tempo, speed * pitch: setting ``semitones`` or
    ``tempo`` keeps the other, as a key change or a tempo change should;
    setting ``pitch`` or ``speed`` stores that value alone, as the library does.

    A Stream closes on leaving a ``with`` block, on :meth:`close` and on
    garbage collection, and releases its handle once. Its calls hold a lock
    of its own, so it may be shared between threads, but one Stream renders
    on one thread at a time: for parallel renders give each thread its own.
    Streams share nothing, and the library runs without the GIL.

    Example:
        >>> with aswf.Stream("song.wav", vocal="cancel", semitones=-2) as s:  # doctest: +SKIP
        ...     codes = s.render(0, 44100)             # one second, int16, shape (44100, 2)
        ...     s.tempo = 1.1                          # 10 % faster, same key
        ...     everything = s.render_all()
    """

    def __init__(self, path: PathArg, *, library: LibraryArg = None, **settings: Any) -> None:
        """Opens ``path``; raises :class:`AswfError` (code 1 or 2) if the library cannot.

        ``library`` is a :class:`Library` or the path of the shared library;
        by default :func:`load_library` finds it. Other keyword arguments
        are settings, as for :meth:`configure`.
        """
        self._handle: Optional[int] = None
        self._lock = threading.Lock()
        self._path = os.fspath(path)
        if isinstance(library, Library):
            self._lib = library
        else:
            self._lib = load_library(library)
        handle = self._open(self._path)
        self._handle = handle
        tag, rate, bits, channels, frames = (ctypes.c_int32() for _ in range(5))
        self._lib.AswfGetFormat(handle, ctypes.byref(tag), ctypes.byref(rate), ctypes.byref(bits),
                                ctypes.byref(channels), ctypes.byref(frames))
        self._format = Format(tag.value, rate.value, bits.value, channels.value, frames.value)
        self._speed = 1.0
        self._pitch = 1.0
        self._volume = 1.0
        self._matrix: Matrix = (1.0, 0.0, 0.0, 1.0)
        self._vocal = 0
        self._band = _DEFAULT_BAND
        self._phase_limit = _DEFAULT_PHASE_LIMIT
        self._eq: Tuple[EqBand, ...] = ()
        try:
            self.configure(**settings)
        except BaseException:
            self.close()
            raise

    def _open(self, path: str) -> int:
        if isinstance(path, bytes):
            raw = path
            shown = os.fsdecode(path)
        else:
            shown = path
            try:
                # The library opens narrow paths: on Windows in the ANSI code page.
                raw = path.encode("mbcs") if sys.platform == "win32" else os.fsencode(path)
            except UnicodeEncodeError:
                raise AswfError(ERR_OPEN, f"the file cannot be opened: the library cannot "
                                          f"spell the path {shown!r}") from None
        if b"\0" in raw:
            raise AswfError(ERR_OPEN, f"the file cannot be opened: {shown!r} contains a NUL byte")
        if os.path.isdir(raw):
            raise AswfError(ERR_OPEN, f"the file cannot be opened: {shown} is a directory")
        # The library reopens the file by this path whenever it reloads its
        # window, so a relative path would break at the next os.chdir().
        absolute = os.path.abspath(raw)
        if len(absolute) <= _PATH_BYTES_MAX:
            raw = absolute
        if len(raw) > _PATH_BYTES_MAX:
            raise AswfError(ERR_OPEN, f"the file cannot be opened: its path is {len(raw)} bytes, "
                                      f"the library takes at most {_PATH_BYTES_MAX}: {shown}")
        handle = ctypes.c_void_p()
        code = int(self._lib.AswfInit(ctypes.byref(handle), raw))
        if code != OK:
            # A failed handle renders silence; it is released here, never handed on.
            self._lib.AswfExit(handle)
            if code == ERR_OPEN:
                raise AswfError(code, f"the file cannot be opened: {shown}{_os_reason(shown)}")
            if code == ERR_FORMAT:
                raise AswfError(code, f"not a usable WAVE file: {shown} (readable are RIFF/WAVE "
                                      "files of integer PCM, 8 to 32 bits, or float, 32 or 64 bits, "
                                      "mono or stereo)")
            raise AswfError(code, f"the library refused to open {shown}")
        if not handle.value:
            raise MemoryError(f"the library delivered no handle for {shown}")
        return int(handle.value)

    # Lifetime

    def close(self) -> None:
        """Releases the library's handle; later calls are harmless.

        Example:
            >>> s = aswf.Stream("song.wav")          # doctest: +SKIP
            >>> s.close(); s.close(); s.closed       # doctest: +SKIP
            True
        """
        with self._lock:
            handle, self._handle = self._handle, None
            if handle is not None:
                self._lib.AswfExit(handle)

    def __del__(self) -> None:
        # Nobody else holds the stream here, so the lock is not needed.
        handle = getattr(self, "_handle", None)
        if handle is not None:
            self._handle = None
            try:
                self._lib.AswfExit(handle)
            except Exception:  # interpreter shutdown may have taken ctypes away
                pass

    def __enter__(self) -> "Stream":
        self._live()
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.close()

    @property
    def closed(self) -> bool:
        """True once the stream is closed.

        Example:
            >>> with aswf.Stream("song.wav") as s:  # doctest: +SKIP
            ...     pass
            >>> s.closed                             # doctest: +SKIP
            True
        """
        return self._handle is None

    def _live(self) -> int:
        if self._handle is None:
            raise ValueError(f"the stream over {self._path} is closed")
        return self._handle

    def __repr__(self) -> str:
        f = self._format if hasattr(self, "_format") else None
        state = "closed" if self.closed or f is None else (
            f"{f.rate} Hz, {f.bits}-bit {'stereo' if f.channels == 2 else 'mono'}, {f.frames} frames")
        return f"<aswf.Stream {self._path!r} {state}>"

    # Description

    @property
    def path(self) -> str:
        """The path the stream was opened with.

        Example:
            >>> aswf.Stream("song.wav").path         # doctest: +SKIP
            'song.wav'
        """
        return self._path if isinstance(self._path, str) else os.fsdecode(self._path)

    @property
    def library(self) -> Library:
        """The shared library behind the stream.

        Example:
            >>> aswf.Stream("song.wav").library.path  # doctest: +SKIP
            '/usr/local/lib/libaswf.so.1'
        """
        return self._lib

    @property
    def format(self) -> Format:
        """The file's format: tag, rate, bits, channels, frames.

        Example:
            >>> aswf.Stream("song.wav").format.rate   # doctest: +SKIP
            44100
        """
        return self._format

    @property
    def output_frames(self) -> int:
        """Frames of the whole file at the current speed and pitch: what
        :meth:`render_all` returns.

        Example:
            >>> aswf.Stream("song.wav", tempo=2.0).output_frames  # doctest: +SKIP
            661500
        """
        frames = _output_frames(self._format.frames, self._speed * self._pitch)
        if frames > _INT32_MAX + 1:
            raise ValueError(f"the render would last {frames} frames, more than the library's "
                             "frame positions can hold")
        return frames

    # Settings

    def configure(self, **settings: Any) -> None:
        """Applies settings given as keyword arguments, in a fixed order.

        Library units: ``pitch`` (0.25 to 4, :class:`AswfError` code 3
        outside), ``speed`` (source frames per stretched frame), ``volume``
        (gain), ``matrix`` (ll, lr, rl, rr), ``vocal`` (0 off, 1 cancel,
        other extract), ``band`` (low Hz, high Hz), ``phase_limit`` (radians),
        ``eq`` (up to ten (frequency Hz, gain dB, Q) bands; Q 8 when left
        out; a preset name; None or [] for off).

        People's units: ``semitones`` (key, keeps the tempo), ``tempo``
        (rendered tempo, keeps the key), ``volume_db``, ``mix`` (a matrix or
        stereo, swap, mono, left, right), ``phase_limit_deg``, ``vocal``
        "off", "cancel" or "extract".

        Two names for one setting (pitch and semitones, speed and tempo, ...)
        may not be given together. Every argument is checked before any
        reaches the library, and pitch goes first: on any error, nothing is
        changed.

        Example:
            >>> s.configure(semitones=3, vocal="cancel", eq=[(100, 6, 2)])  # doctest: +SKIP
        """
        plan = self._plan(settings)
        with self._lock:
            handle = self._live()
            lib = self._lib
            if "pitch" in plan:
                pitch = plan["pitch"]
                if int(lib.AswfSetPitch(handle, pitch)) == ERR_PITCH:
                    raise AswfError(ERR_PITCH, f"pitch ratio out of range: {pitch!r} "
                                    f"({self._describe_semitones(pitch)}); the library accepts "
                                    "ratios from 0.25 to 4, that is -24 to +24 semitones")
                self._pitch = pitch
            if "speed" in plan:
                lib.AswfSetSpeed(handle, plan["speed"])
                self._speed = plan["speed"]
            if "vcut" in plan:
                mode, band, phase = plan["vcut"]
                lib.AswfSetVcut(handle, mode, band[0], band[1], phase)
                self._vocal, self._band, self._phase_limit = mode, band, phase
            if "matrix" in plan:
                lib.AswfSetCh(handle, *plan["matrix"])
                self._matrix = plan["matrix"]
            if "eq" in plan:
                bands = plan["eq"]
                # Unused bands: gain 0 and a harmless frequency and Q, which the
                # library skips.
                table = list(bands) + [(1000.0, 0.0, 1.0)] * (EQ_BANDS - len(bands))
                array = ctypes.c_double * EQ_BANDS
                lib.AswfSetEQPrm(handle, 1 if bands else 0, array(*(b[0] for b in table)),
                                 array(*(b[1] for b in table)), array(*(b[2] for b in table)))
                self._eq = bands
            if "volume" in plan:
                lib.AswfSetVolume(handle, plan["volume"])
                self._volume = plan["volume"]

    def _plan(self, settings: Dict[str, Any]) -> Dict[str, Any]:
        """The library's values for the settings, every argument checked first."""
        unknown = sorted(set(settings) - set(_ORDER))
        if unknown:
            raise TypeError(f"unknown setting {unknown[0]!r}; settings are {', '.join(_ORDER)}")
        for a, b in _EXCLUSIVE:
            if a in settings and b in settings:
                raise ValueError(f"{a} and {b} are two names for one setting: give one")
        plan: Dict[str, Any] = {}
        if "pitch" in settings:
            plan["pitch"] = _real("pitch", settings["pitch"])
        elif "semitones" in settings:
            plan["pitch"] = 2.0 ** (_finite("semitones", settings["semitones"]) / 12.0)
        pitch = plan.get("pitch", self._pitch)
        if "speed" in settings:
            plan["speed"] = _real("speed", settings["speed"])
        elif "tempo" in settings:
            tempo = _finite("tempo", settings["tempo"])
            if not tempo > 0.0:
                raise ValueError(f"tempo must be above 0, not {tempo!r}")
            plan["speed"] = tempo / pitch
        elif "semitones" in settings:
            plan["speed"] = self._speed * self._pitch / pitch  # the tempo stays
        if any(k in settings for k in ("vocal", "band", "phase_limit", "phase_limit_deg")):
            mode = _vocal_mode(settings["vocal"]) if "vocal" in settings else self._vocal
            band = self._band
            if "band" in settings:
                edges = tuple(settings["band"])
                if len(edges) != 2:
                    raise ValueError(f"band takes two frequencies (low Hz, high Hz), "
                                     f"not {len(edges)}")
                low, high = (_finite("band", f) for f in edges)
                if not 0.0 <= low < high:
                    raise ValueError(f"band must be (low Hz, high Hz) with 0 <= low < high, "
                                     f"not {(low, high)!r}")
                band = (low, high)
            phase = self._phase_limit
            if "phase_limit" in settings:
                phase = _real("phase_limit", settings["phase_limit"])
            elif "phase_limit_deg" in settings:
                degrees = _finite("phase_limit_deg", settings["phase_limit_deg"])
                if not 0.0 < degrees <= 180.0:
                    raise ValueError(f"phase_limit_deg must lie in (0, 180], not {degrees!r}")
                phase = degrees * math.pi / 180.0
            plan["vcut"] = (mode, band, phase)
        if "matrix" in settings:
            if isinstance(settings["matrix"], str):
                raise TypeError("matrix takes four gains; mix also takes a name")
            plan["matrix"] = _matrix("matrix", settings["matrix"])
        elif "mix" in settings:
            plan["matrix"] = _matrix("mix", settings["mix"])
        if "eq" in settings:
            bands = _eq_bands(settings["eq"])
            for band in bands:
                if band[0] >= self._format.rate / 2.0:
                    warnings.warn(f"the eq band at {band[0]:g} Hz is at or above half the "
                                  f"sample rate of {self.path} and is off", stacklevel=4)
            plan["eq"] = bands
        if "volume" in settings:
            plan["volume"] = _real("volume", settings["volume"])
        elif "volume_db" in settings:
            plan["volume"] = 10.0 ** (_finite("volume_db", settings["volume_db"]) / 20.0)
        return plan

    @staticmethod
    def _describe_semitones(pitch: float) -> str:
        if math.isfinite(pitch) and pitch > 0.0:
            return f"{12.0 * math.log2(pitch):+.2f} semitones"
        return "no key"

    @property
    def pitch(self) -> float:
        """Pitch ratio of the resampler, 0.25 to 4 (library units; changes
        the tempo too). Out of range raises :class:`AswfError` code 3.

        Example:
            >>> s.pitch = 1.5                        # doctest: +SKIP
        """
        return self._pitch

    @pitch.setter
    def pitch(self, value: float) -> None:
        self.configure(pitch=value)

    @property
    def semitones(self) -> float:
        """Key change in semitones, -24 to +24; setting it keeps the tempo.

        Example:
            >>> s.semitones = -2                     # doctest: +SKIP
        """
        return 12.0 * math.log2(self._pitch)

    @semitones.setter
    def semitones(self, value: float) -> None:
        self.configure(semitones=value)

    @property
    def speed(self) -> float:
        """Source frames per stretched frame (library units): 2 halves the duration.

        Example:
            >>> s.speed = 0.8                        # doctest: +SKIP
        """
        return self._speed

    @speed.setter
    def speed(self, value: float) -> None:
        self.configure(speed=value)

    @property
    def tempo(self) -> float:
        """Rendered tempo over the file's, speed * pitch; setting it keeps the key.

        Example:
            >>> s.tempo = 1.25                       # doctest: +SKIP
        """
        return self._speed * self._pitch

    @tempo.setter
    def tempo(self, value: float) -> None:
        self.configure(tempo=value)

    @property
    def volume(self) -> float:
        """Master gain; 1 leaves the signal untouched.

        Example:
            >>> s.volume = 0.5                       # doctest: +SKIP
        """
        return self._volume

    @volume.setter
    def volume(self, value: float) -> None:
        self.configure(volume=value)

    @property
    def volume_db(self) -> float:
        """Master gain in decibels.

        Example:
            >>> s.volume_db = -6                     # doctest: +SKIP
        """
        return 20.0 * math.log10(self._volume) if self._volume > 0.0 else -math.inf

    @volume_db.setter
    def volume_db(self, value: float) -> None:
        self.configure(volume_db=value)

    @property
    def matrix(self) -> Matrix:
        """Channel matrix (ll, lr, rl, rr): left = ll*L + rl*R, right = lr*L + rr*R.

        Example:
            >>> s.matrix = (0.0, 1.0, 1.0, 0.0)      # doctest: +SKIP
        """
        return self._matrix

    @matrix.setter
    def matrix(self, value: Sequence[float]) -> None:
        self.configure(matrix=value)

    @property
    def mix(self) -> Matrix:
        """The channel matrix; set it by name too: stereo, swap, mono, left, right.

        Example:
            >>> s.mix = "mono"                       # doctest: +SKIP
        """
        return self._matrix

    @mix.setter
    def mix(self, value: Union[str, Sequence[float]]) -> None:
        self.configure(mix=value)

    @property
    def vocal(self) -> int:
        """Vocal stage mode, the library's number: 0 off, 1 cancel, other
        values extract. Set it by name too: "off", "cancel", "extract".

        Example:
            >>> s.vocal = "cancel"; s.vocal          # doctest: +SKIP
            1
        """
        return self._vocal

    @vocal.setter
    def vocal(self, value: Union[str, int]) -> None:
        self.configure(vocal=value)

    @property
    def band(self) -> Tuple[float, float]:
        """The vocal stage's band (low Hz, high Hz); default (150, 14000).

        Example:
            >>> s.band = (200, 8000)                 # doctest: +SKIP
        """
        return self._band

    @band.setter
    def band(self, value: Sequence[float]) -> None:
        self.configure(band=value)

    @property
    def phase_limit(self) -> float:
        """The vocal stage's left-right phase-difference limit, radians.

        Example:
            >>> s.phase_limit = 0.5                  # doctest: +SKIP
        """
        return self._phase_limit

    @phase_limit.setter
    def phase_limit(self, value: float) -> None:
        self.configure(phase_limit=value)

    @property
    def phase_limit_deg(self) -> float:
        """The phase-difference limit in degrees, above 0 and at most 180; default 20.

        Example:
            >>> s.phase_limit_deg = 30               # doctest: +SKIP
        """
        return self._phase_limit * 180.0 / math.pi

    @phase_limit_deg.setter
    def phase_limit_deg(self, value: float) -> None:
        self.configure(phase_limit_deg=value)

    @property
    def eq(self) -> Tuple[EqBand, ...]:
        """Equaliser bands (frequency Hz, gain dB, Q), at most ten; () when
        off. Setting it clears the filter memory. Takes a preset name too:
        bass, treble, vocal, loudness, telephone.

        Example:
            >>> s.eq = [(100, 6, 2), (3000, -4)]     # doctest: +SKIP
        """
        return self._eq

    @eq.setter
    def eq(self, value: Any) -> None:
        self.configure(eq=value)

    # Renders

    def reset(self) -> None:
        """Drops the state carried between requests (vocal hop, stretch
        blocks, equaliser memory): the next render starts afresh.

        Example:
            >>> s.reset()                            # doctest: +SKIP
        """
        with self._lock:
            self._lib.AswfClrSts(self._live())

    def render(self, position: int, count: int, bits: int = 16, channels: int = 2) -> np.ndarray:
        """Renders ``count`` frames from output ``position``, in one library request.

        Returns an array of shape (count, channels): ``int16`` codes for
        bits 16, ``uint8`` codes (silence 128) for bits 8. A mono file
        rendered with channels 2 gives silence in the right column; channels
        1 of a stereo file gives the processed left channel (``mix="mono"``
        for a mono mix). Positions before 0 or past the end are silence.

        Example:
            >>> codes = s.render(44100, 4096)        # doctest: +SKIP
            >>> codes.shape, codes.dtype             # doctest: +SKIP
            ((4096, 2), dtype('int16'))
        """
        position = _int32("position", position)
        count = _int32("count", count, low=0)
        out = self._empty(count, bits, channels)
        with self._lock:
            handle = self._live()
            # A count of 0 still reaches the library: it may build a stretch
            # block there, as a host's empty request would.
            buffer = out if count > 0 else np.empty((1, channels), out.dtype)
            self._lib.AswfGetData(handle, buffer.ctypes.data, position, count, bits, channels)
        return out

    @staticmethod
    def _empty(count: int, bits: Any, channels: Any) -> np.ndarray:
        if bits not in (8, 16) or isinstance(bits, bool):
            raise ValueError(f"bits must be 8 or 16, not {bits!r}")
        if channels not in (1, 2) or isinstance(channels, bool):
            raise ValueError(f"channels must be 1 or 2, not {channels!r}")
        return np.empty((count, channels), np.int16 if bits == 16 else np.uint8)

    def _chunks(self, frames: int) -> Iterator[Tuple[int, int]]:
        for start in range(0, frames, CHUNK_FRAMES):
            yield start, min(CHUNK_FRAMES, frames - start)

    def render_all(self, bits: int = 16, channels: Optional[int] = None) -> np.ndarray:
        """Renders the whole file at the current settings, from a reset.

        Returns :attr:`output_frames` frames, rendered from position 0 in
        requests of ``CHUNK_FRAMES`` after :meth:`reset`, so the result does
        not depend on earlier renders. ``channels`` defaults to the file's.

        Example:
            >>> with aswf.Stream("song.wav", tempo=0.8) as s:  # doctest: +SKIP
            ...     slow = s.render_all()
        """
        channels = self._format.channels if channels is None else channels
        frames = self.output_frames
        out = self._empty(frames, bits, channels)
        with self._lock:
            handle = self._live()
            self._lib.AswfClrSts(handle)
            for start, count in self._chunks(frames):
                self._lib.AswfGetData(handle, out[start:].ctypes.data, start, count, bits, channels)
        return out


def render_file(in_path: PathArg, out_path: PathArg, *, bits: Optional[int] = None,
                channels: Optional[int] = None, library: LibraryArg = None,
                **settings: Any) -> Format:
    """Renders a whole WAVE file into another through the standard ``wave`` module.

    ``settings`` are those of :meth:`Stream.configure`. The output has the
    input's channel count and 16 bits (8 for an 8-bit input) unless
    ``channels`` or ``bits`` say otherwise; a stereo input written as mono is
    mixed to mono unless a ``mix`` or ``matrix`` is given, and a mono input
    written as stereo has its codes on both channels. The file is written
    under a temporary name beside ``out_path`` and renamed when complete; an
    existing output is replaced, the input never. Returns the output's format.

    Example:
        >>> aswf.render_file("song.wav", "karaoke.wav", vocal="cancel")  # doctest: +SKIP
        Format(tag=1, rate=44100, bits=16, channels=2, frames=1323000)
    """
    out_str = os.fspath(out_path)
    with Stream(in_path, library=library, **settings) as stream:
        f = stream.format
        out_bits = bits if bits is not None else (8 if f.bits == 8 else 16)
        out_channels = channels if channels is not None else f.channels
        stream._empty(0, out_bits, out_channels)
        if os.path.exists(out_str) and os.path.samefile(out_str, stream.path):
            raise ValueError(f"the output {out_str} is the input")
        # The finished file is renamed over the output: over a device or a
        # named pipe (/dev/null included) that would replace it.
        if os.path.exists(out_str) and not stat.S_ISREG(os.stat(out_str).st_mode) \
                and not os.path.isdir(out_str):
            raise ValueError(f"the output {out_str} is not a regular file (a device or a named "
                             "pipe), which the finished file would replace")
        if f.channels == 2 and out_channels == 1 and "mix" not in settings \
                and "matrix" not in settings:
            stream.mix = "mono"
        request_channels = 1 if f.channels == 1 else out_channels
        frames = stream.output_frames
        if frames * out_channels * (out_bits // 8) > _WAVE_DATA_MAX:
            raise ValueError(f"{in_path}: the output would last {frames} frames, more than a "
                             "WAVE file can hold")
        fd, temp = _create_beside(out_str)
        try:
            with os.fdopen(fd, "wb") as raw, wave.open(raw, "wb") as writer:
                writer.setnchannels(out_channels)
                writer.setsampwidth(out_bits // 8)
                writer.setframerate(f.rate)
                writer.setnframes(frames)
                stream.reset()
                for start, count in stream._chunks(frames):
                    codes = stream.render(start, count, out_bits, request_channels)
                    if request_channels != out_channels:
                        codes = np.repeat(codes, 2, axis=1)
                    writer.writeframesraw(codes.astype("<i2" if out_bits == 16 else "u1",
                                                       copy=False).tobytes())
            os.replace(temp, out_str)
        except BaseException:
            try:
                os.unlink(temp)
            except OSError:
                pass
            raise
    return Format(1, f.rate, out_bits, out_channels, frames)
