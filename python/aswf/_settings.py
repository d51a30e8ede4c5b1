"""Settings and their checks: what a Stream stores, and the library's values
for what a caller asks, worked out before anything reaches the library."""

from __future__ import annotations

import math
import operator
import warnings
from typing import Any, Dict, Iterator, NamedTuple, Tuple

import numpy as np

# The defaults, ranges and presets every host shares (settings/settings.json).
from ._table import (DEFAULT_BAND, DEFAULT_EQ_Q, DEFAULT_FORMANT, DEFAULT_MATRIX,
                     DEFAULT_PHASE_LIMIT, DEFAULT_PITCH, DEFAULT_SPEED, DEFAULT_VOLUME, EQ_BANDS,
                     EQ_PRESETS, FORMANT_CHOICES, PHASE_LIMIT_DEG_ABOVE, PHASE_LIMIT_DEG_MAX,
                     PITCH_MAX, PITCH_MIN)

# Frames per library request in render_all() and render_file(), so that a C
# host making the same requests after a reset gets the same codes.
CHUNK_FRAMES = 65536

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1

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
# The library's engines: the exact chain, code for code in every release,
# or the high-quality one (the default of every host here).
QUALITIES = {"exact": 0, "high": 1}
DEFAULT_QUALITY = "high"
# What a key change does to the formants, by name; the table lists the
# names in the order of the library's modes.
FORMANTS = {name: mode for mode, name in enumerate(FORMANT_CHOICES)}

# Settings in the order they are applied: pitch first, since it is the one
# the library may refuse; tempo after it, since it is kept as speed * pitch.
ORDER = ("quality", "formant", "pitch", "semitones", "speed", "tempo", "vocal", "band", "phase_limit",
         "phase_limit_deg", "matrix", "mix", "eq", "volume", "volume_db")
_EXCLUSIVE = (("pitch", "semitones"), ("speed", "tempo"), ("phase_limit", "phase_limit_deg"),
              ("matrix", "mix"), ("volume", "volume_db"))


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
    """What a stream has handed to the library, in the library's units, and
    what it was given in people's units (``given``), so that a setting reads
    back as it was set: ``semitones=-3`` as -3, not the -3.000000000000001
    that the ratio gives back, ``vocal="cancel"`` as "cancel"."""

    __slots__ = ("speed", "pitch", "volume", "matrix", "vocal", "band", "phase_limit", "eq",
                 "quality", "formant", "given")

    def __init__(self) -> None:
        self.speed = DEFAULT_SPEED
        self.pitch = DEFAULT_PITCH
        self.volume = DEFAULT_VOLUME
        self.matrix: Matrix = DEFAULT_MATRIX
        self.vocal = 0
        self.band = DEFAULT_BAND
        self.phase_limit = DEFAULT_PHASE_LIMIT
        self.eq: Tuple[EqBand, ...] = ()
        self.quality = DEFAULT_QUALITY
        self.formant = DEFAULT_FORMANT
        self.given: Dict[str, Any] = {"vocal": "off"}

    def read(self, name: str) -> Any:
        """A setting as it reads back: as given, else worked out from the library's values."""
        if name in self.given:
            return self.given[name]
        if name == "semitones":
            return 12.0 * math.log2(self.pitch) if self.pitch > 0.0 else math.nan
        if name == "tempo":
            return self.speed * self.pitch
        if name == "volume_db":
            return 20.0 * math.log10(self.volume) if self.volume > 0.0 else -math.inf
        if name == "phase_limit_deg":
            return self.phase_limit * 180.0 / math.pi
        if name == "mix":
            return self.matrix
        if name == "vocal":
            return self.vocal
        return getattr(self, name)

    def apply(self, changes: Dict[str, Any]) -> None:
        """Stores what :func:`plan` worked out, once the library has taken it."""
        for name, value in changes.items():
            if name == "vcut":
                self.vocal, self.band, self.phase_limit = value
            elif name == "given":
                for key, shown in value.items():
                    if shown is _DROP:
                        self.given.pop(key, None)
                    else:
                        self.given[key] = shown
            else:
                setattr(self, name, value)


# Marks a people's-unit value that a setting in the library's units replaced.
_DROP = object()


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
        q = finite("eq Q", band[2]) if len(band) == 3 else DEFAULT_EQ_Q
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
    nearest = round(exact) if math.isfinite(exact) else 0
    whole = int(nearest) if abs(exact - nearest) <= 1e-9 * max(1.0, nearest) \
        else math.ceil(exact) if math.isfinite(exact) else INT32_MAX + 2
    if whole > INT32_MAX + 1:
        raise ValueError(f"at the rendered tempo (speed * pitch) {tempo:.6g} the render would "
                         f"last {exact:.3g} frames, more than the library's 2^31 frame positions")
    return whole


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


def pitch_range() -> str:
    """The ratios the library takes, in words: "0.25 to 4, that is -24 to +24 semitones"."""
    return (f"{PITCH_MIN:g} to {PITCH_MAX:g}, that is {12.0 * math.log2(PITCH_MIN):+g} to "
            f"{12.0 * math.log2(PITCH_MAX):+g} semitones")


def describe_semitones(pitch: float) -> str:
    if math.isfinite(pitch) and pitch > 0.0:
        return f"{12.0 * math.log2(pitch):+.2f} semitones"
    return "no key"


def tempo_floor(frames: int) -> float:
    """The lowest tempo at which a whole render of ``frames`` frames fits the
    library's 32-bit output positions."""
    return frames / float(INT32_MAX + 1)


def plan(settings: Dict[str, Any], current: Settings, rate: int, frames: int,
         path: str) -> Dict[str, Any]:
    """The library's values for the settings, every argument checked first.

    ``current`` is what the stream holds now (a key change keeps its tempo),
    ``rate`` and ``frames`` the file's, ``path`` its name for messages. The
    result holds, under the names of :class:`Settings`, what to hand the
    library and store; "given" the people's-unit values to remember."""
    unknown = sorted(set(settings) - set(ORDER))
    if unknown:
        raise TypeError(f"unknown setting {unknown[0]!r}; settings are {', '.join(ORDER)}")
    for a, b in _EXCLUSIVE:
        if a in settings and b in settings:
            raise ValueError(f"{a} and {b} are two names for one setting: give one")
    result: Dict[str, Any] = {}
    given: Dict[str, Any] = {}
    if "quality" in settings:
        quality = settings["quality"]
        if not isinstance(quality, str) or quality not in QUALITIES:
            raise ValueError(f"quality: {quality!r} is not one of {', '.join(QUALITIES)}")
        result["quality"] = quality
    if "formant" in settings:
        formant = settings["formant"]
        if not isinstance(formant, str) or formant not in FORMANTS:
            raise ValueError(f"formant: {formant!r} is not one of {', '.join(FORMANTS)}")
        result["formant"] = formant
    if "pitch" in settings:
        result["pitch"] = real("pitch", settings["pitch"])
        given["semitones"] = _DROP
    elif "semitones" in settings:
        semitones = finite("semitones", settings["semitones"])
        result["pitch"] = 2.0 ** (semitones / 12.0)
        given["semitones"] = semitones
    pitch = result.get("pitch", current.pitch)
    if "speed" in settings:
        result["speed"] = real("speed", settings["speed"])
        given["tempo"] = _DROP
    elif "tempo" in settings:
        tempo = finite("tempo", settings["tempo"])
        check_tempo(tempo, frames, path)
        result["speed"] = tempo / pitch
        given["tempo"] = tempo
    elif "semitones" in settings:
        # The tempo stays: as it was given, or as the library's values make it.
        tempo = current.read("tempo")
        result["speed"] = tempo / pitch
        given["tempo"] = tempo
    if any(k in settings for k in ("vocal", "band", "phase_limit", "phase_limit_deg")):
        mode = current.vocal
        if "vocal" in settings:
            mode = vocal_mode(settings["vocal"])
            given["vocal"] = settings["vocal"] if isinstance(settings["vocal"], str) else mode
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
            given["phase_limit_deg"] = _DROP
        elif "phase_limit_deg" in settings:
            degrees = finite("phase_limit_deg", settings["phase_limit_deg"])
            if not PHASE_LIMIT_DEG_ABOVE < degrees <= PHASE_LIMIT_DEG_MAX:
                raise ValueError(f"phase_limit_deg must lie in ({PHASE_LIMIT_DEG_ABOVE:g}, "
                                 f"{PHASE_LIMIT_DEG_MAX:g}], not {degrees!r}")
            phase = degrees * math.pi / 180.0
            given["phase_limit_deg"] = degrees
        result["vcut"] = (mode, band, phase)
    if "matrix" in settings:
        if isinstance(settings["matrix"], str):
            raise TypeError("matrix takes four gains; mix also takes a name")
        result["matrix"] = matrix("matrix", settings["matrix"])
        given["mix"] = _DROP
    elif "mix" in settings:
        result["matrix"] = matrix("mix", settings["mix"])
        mix = settings["mix"]
        given["mix"] = mix if isinstance(mix, str) else result["matrix"]
    if "eq" in settings:
        bands = eq_bands(settings["eq"])
        for band in bands:
            if band[0] >= rate / 2.0:
                warnings.warn(f"the eq band at {band[0]:g} Hz is at or above half the "
                              f"sample rate of {path} and is off", stacklevel=4)
        result["eq"] = bands
    if "volume" in settings:
        result["volume"] = real("volume", settings["volume"])
        given["volume_db"] = _DROP
    elif "volume_db" in settings:
        volume_db = finite("volume_db", settings["volume_db"])
        result["volume"] = 10.0 ** (volume_db / 20.0)
        given["volume_db"] = volume_db
    if given:
        result["given"] = given
    return result


def check_tempo(tempo: float, frames: int, path: str) -> None:
    """Refuses a tempo whose whole render the library could not position."""
    if not tempo > 0.0:
        raise ValueError(f"tempo must be above 0, not {tempo:.6g}")
    floor = tempo_floor(frames)
    if tempo < floor:
        raise ValueError(f"tempo {tempo:.6g} is out of range for {path}: the lowest is "
                         f"{floor:.3g}, at which its {frames} frames last the 2^31 frames a "
                         "render can hold")


def check_sounds(rate: int, speed: float, pitch: float, path: str) -> None:
    """Refuses settings whose whole render would be silence: every speed but
    1 runs the library's time stretch, whose blocks of trunc((0.04 * rate) *
    pitch) frames hold none below 25 Hz times the pitch."""
    if speed != 1.0 and not (0.04 * rate) * pitch >= 1.0:
        raise ValueError(f"{path}: at {rate} Hz and pitch ratio {pitch:.6g} the output would be "
                         "silence: a tempo other than the pitch ratio needs the library's time "
                         "stretch, whose 40 ms blocks hold no frame below 25 Hz times the pitch "
                         f"ratio (here {rate * pitch:.6g} Hz); keep the tempo at the pitch "
                         f"ratio, {pitch:.6g}, or resample to a higher rate")
