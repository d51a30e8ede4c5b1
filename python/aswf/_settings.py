"""Settings and their checks: what a Stream stores, and the library's values
for what a caller asks, worked out before anything reaches the library."""

from __future__ import annotations

import math
import operator
import warnings
from typing import Any, Dict, Iterator, NamedTuple, Tuple

import numpy as np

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

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1
DEFAULT_BAND = (150.0, 14000.0)
DEFAULT_PHASE_LIMIT = 0.3490658503988659  # pi / 9, 20 degrees

Matrix = Tuple[float, float, float, float]
EqBand = Tuple[float, float, float]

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
ORDER = ("pitch", "semitones", "speed", "tempo", "vocal", "band", "phase_limit",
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


class Settings:
    """The values a stream has handed to the library, in the library's units."""

    __slots__ = ("speed", "pitch", "volume", "matrix", "vocal", "band", "phase_limit", "eq")

    def __init__(self) -> None:
        self.speed = 1.0
        self.pitch = 1.0
        self.volume = 1.0
        self.matrix: Matrix = (1.0, 0.0, 0.0, 1.0)
        self.vocal = 0
        self.band = DEFAULT_BAND
        self.phase_limit = DEFAULT_PHASE_LIMIT
        self.eq: Tuple[EqBand, ...] = ()


def real(name: str, value: Any) -> float:
    if isinstance(value, (str, bytes)) or not isinstance(value, (int, float, np.number)):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    return float(value)


def finite(name: str, value: Any) -> float:
    number = real(name, value)
    if not math.isfinite(number):
        raise ValueError(f"{name} must be finite, not {number!r}")
    return number


def int32(name: str, value: Any, low: int = INT32_MIN) -> int:
    number = operator.index(value)
    if not low <= number <= INT32_MAX:
        raise ValueError(f"{name} must lie in [{low}, {INT32_MAX}], not {number}")
    return number


def matrix(name: str, value: Any) -> Matrix:
    if isinstance(value, str):
        try:
            return _MIXES[value]
        except KeyError:
            raise ValueError(f"{name}: unknown mix {value!r}; "
                             f"one of {', '.join(_MIXES)} or four gains (ll, lr, rl, rr)") from None
    gains = tuple(value)
    if len(gains) != 4:
        raise ValueError(f"{name} takes four gains (ll, lr, rl, rr), not {len(gains)}")
    ll, lr, rl, rr = (real(name, g) for g in gains)
    return (ll, lr, rl, rr)


def vocal_mode(value: Any) -> int:
    if isinstance(value, str):
        try:
            return _VOCAL_MODES[value]
        except KeyError:
            raise ValueError(f"vocal: unknown mode {value!r}; off, cancel, extract, "
                             "or the library's mode number") from None
    return int32("vocal", value)


def eq_bands(value: Any) -> Tuple[EqBand, ...]:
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
            bands.extend(eq_bands(band))
            continue
        band = tuple(band)
        if len(band) not in (2, 3):
            raise ValueError(f"eq: a band is (frequency Hz, gain dB) or (frequency Hz, gain dB, Q), "
                             f"not {band!r}")
        freq = finite("eq frequency", band[0])
        gain = finite("eq gain", band[1])
        q = finite("eq Q", band[2]) if len(band) == 3 else _DEFAULT_Q
        if not (freq > 0.0 and q > 0.0):
            raise ValueError(f"eq: frequency and Q must be above 0, not {band!r}")
        bands.append((freq, gain, q))
    if len(bands) > EQ_BANDS:
        raise ValueError(f"eq: {len(bands)} bands given, the equaliser has {EQ_BANDS}")
    return tuple(bands)


def output_frames(frames: int, tempo: float) -> int:
    """Frames of a whole render, the renderer's rule: frames / tempo, rounded
    up, except that a quotient a rounding step above a whole number is that number."""
    if not (math.isfinite(tempo) and tempo > 0.0):
        raise ValueError(f"the rendered tempo (speed * pitch) is {tempo!r}: no finite length")
    exact = frames / tempo
    nearest = round(exact)
    if abs(exact - nearest) <= 1e-9 * max(1.0, nearest):
        return int(nearest)
    return math.ceil(exact)


def empty_codes(count: int, bits: Any, channels: Any) -> np.ndarray:
    """An array for ``count`` frames of codes; refuses bits and channels the library has not."""
    if bits not in (8, 16) or isinstance(bits, bool):
        raise ValueError(f"bits must be 8 or 16, not {bits!r}")
    if channels not in (1, 2) or isinstance(channels, bool):
        raise ValueError(f"channels must be 1 or 2, not {channels!r}")
    return np.empty((count, channels), np.int16 if bits == 16 else np.uint8)


def chunks(frames: int) -> Iterator[Tuple[int, int]]:
    """(start, count) of the requests a whole render is made of."""
    for start in range(0, frames, CHUNK_FRAMES):
        yield start, min(CHUNK_FRAMES, frames - start)


def describe_semitones(pitch: float) -> str:
    if math.isfinite(pitch) and pitch > 0.0:
        return f"{12.0 * math.log2(pitch):+.2f} semitones"
    return "no key"


def plan(settings: Dict[str, Any], current: Settings, rate: int, path: str) -> Dict[str, Any]:
    """The library's values for the settings, every argument checked first.

    ``current`` is what the stream holds now (a key change keeps its tempo),
    ``rate`` the file's sample rate and ``path`` its name for warnings."""
    unknown = sorted(set(settings) - set(ORDER))
    if unknown:
        raise TypeError(f"unknown setting {unknown[0]!r}; settings are {', '.join(ORDER)}")
    for a, b in _EXCLUSIVE:
        if a in settings and b in settings:
            raise ValueError(f"{a} and {b} are two names for one setting: give one")
    result: Dict[str, Any] = {}
    if "pitch" in settings:
        result["pitch"] = real("pitch", settings["pitch"])
    elif "semitones" in settings:
        result["pitch"] = 2.0 ** (finite("semitones", settings["semitones"]) / 12.0)
    pitch = result.get("pitch", current.pitch)
    if "speed" in settings:
        result["speed"] = real("speed", settings["speed"])
    elif "tempo" in settings:
        tempo = finite("tempo", settings["tempo"])
        if not tempo > 0.0:
            raise ValueError(f"tempo must be above 0, not {tempo!r}")
        result["speed"] = tempo / pitch
    elif "semitones" in settings:
        result["speed"] = current.speed * current.pitch / pitch  # the tempo stays
    if any(k in settings for k in ("vocal", "band", "phase_limit", "phase_limit_deg")):
        mode = vocal_mode(settings["vocal"]) if "vocal" in settings else current.vocal
        band = current.band
        if "band" in settings:
            edges = tuple(settings["band"])
            if len(edges) != 2:
                raise ValueError(f"band takes two frequencies (low Hz, high Hz), "
                                 f"not {len(edges)}")
            low, high = (finite("band", f) for f in edges)
            if not 0.0 <= low < high:
                raise ValueError(f"band must be (low Hz, high Hz) with 0 <= low < high, "
                                 f"not {(low, high)!r}")
            band = (low, high)
        phase = current.phase_limit
        if "phase_limit" in settings:
            phase = real("phase_limit", settings["phase_limit"])
        elif "phase_limit_deg" in settings:
            degrees = finite("phase_limit_deg", settings["phase_limit_deg"])
            if not 0.0 < degrees <= 180.0:
                raise ValueError(f"phase_limit_deg must lie in (0, 180], not {degrees!r}")
            phase = degrees * math.pi / 180.0
        result["vcut"] = (mode, band, phase)
    if "matrix" in settings:
        if isinstance(settings["matrix"], str):
            raise TypeError("matrix takes four gains; mix also takes a name")
        result["matrix"] = matrix("matrix", settings["matrix"])
    elif "mix" in settings:
        result["matrix"] = matrix("mix", settings["mix"])
    if "eq" in settings:
        bands = eq_bands(settings["eq"])
        for band in bands:
            if band[0] >= rate / 2.0:
                warnings.warn(f"the eq band at {band[0]:g} Hz is at or above half the "
                              f"sample rate of {path} and is off", stacklevel=4)
        result["eq"] = bands
    if "volume" in settings:
        result["volume"] = real("volume", settings["volume"])
    elif "volume_db" in settings:
        result["volume"] = 10.0 ** (finite("volume_db", settings["volume_db"]) / 20.0)
    return result
