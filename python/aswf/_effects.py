"""pitch_shift and time_stretch: arrays in, arrays out, in the calling
habits of other Python audio libraries, over :func:`aswf.process`."""

from __future__ import annotations

import math
import numbers
from typing import Any, Optional

import numpy as np

from ._render import process
from ._stream import LibraryArg

# Settings that the positional argument of each function already gives.
_KEY_SETTINGS = ("semitones", "pitch")
_TEMPO_SETTINGS = ("tempo", "speed")


def _whole_rate(sr: Any) -> int:
    """44100 and 44100.0 (or numpy's kinds of either) as 44100; anything
    else is refused, since the library counts its rate in whole hertz."""
    if isinstance(sr, (bool, np.bool_)):
        raise TypeError(f"sr must be a number of hertz, not {sr!r}")
    if isinstance(sr, numbers.Integral):
        return int(sr)
    if isinstance(sr, numbers.Real):
        value = float(sr)
        if math.isfinite(value) and value == math.floor(value):
            return int(value)
        raise ValueError(f"sr must be a whole number of hertz, not {sr!r}: the library "
                         "renders at whole rates (resample to one first)")
    raise TypeError(f"sr must be a number of hertz, not {sr!r}")


def _channels_first(array: np.ndarray, channels_first: Optional[bool]) -> bool:
    """Whether a 2-D array is (channels, frames): as asked, else where its
    shape says so, a first axis of 1 or 2 and a longer second one (a 2 x 2
    array is read as frames, channels)."""
    if array.ndim != 2:
        if channels_first:
            raise ValueError(f"channels_first needs a 2-D array, not shape {array.shape}")
        return False
    if channels_first is not None:
        return bool(channels_first)
    return array.shape[0] in (1, 2) and array.shape[1] > 2


def _native(array: np.ndarray) -> np.ndarray:
    """The array in this machine's byte order: a big-endian one (from a
    file read as '>f4', say) holds the same samples."""
    return array if array.dtype.isnative else array.astype(array.dtype.newbyteorder("="))


def _run(y: Any, sr: Any, channels_first: Optional[bool], library: LibraryArg,
         settings: dict) -> np.ndarray:
    array = _native(np.asarray(y))
    first = _channels_first(array, channels_first)
    out = process(array.T if first else array, _whole_rate(sr), library=library, **settings)
    return np.ascontiguousarray(out.T) if first else out


def _refuse_repeats(function: str, given: str, settings: dict, names: tuple) -> None:
    repeated = [name for name in names if name in settings]
    if repeated:
        raise TypeError(f"{function}() takes the {given} as its argument: drop "
                        f"{repeated[0]}={settings[repeated[0]]!r}")


def pitch_shift(y: Any, sr: Any, n_steps: float, *, channels_first: Optional[bool] = None,
                library: LibraryArg = None, **settings: Any) -> np.ndarray:
    """Shifts the key of ``y`` by ``n_steps`` semitones, keeping its tempo.

    ``y`` is mono, shape (frames,), or 1 or 2 channels as (frames, channels)
    or (channels, frames): a 2-D array whose first axis is 1 or 2 and whose
    second is longer is read as channels first, unless ``channels_first``
    says otherwise. float32, float64 (in [-1, 1]) or int16, in either byte
    order. ``sr`` is the sample rate, a whole number of hertz (44100 or
    44100.0). Returns float32 in the layout ``y`` came in, as long as ``y``.
    ``settings`` are :func:`aswf.process`'s (``vocal``, ``eq``,
    ``quality``, ``tempo``, ...), less the key, which ``n_steps`` gives.

    Example:
        >>> y, sr = soundfile.read("song.flac")          # doctest: +SKIP
        >>> lower = aswf.pitch_shift(y, sr, -2)          # doctest: +SKIP
    """
    _refuse_repeats("pitch_shift", "key change in semitones", settings, _KEY_SETTINGS)
    return _run(y, sr, channels_first, library, dict(settings, semitones=n_steps))


def time_stretch(y: Any, sr: Any, rate: float, *, channels_first: Optional[bool] = None,
                 library: LibraryArg = None, **settings: Any) -> np.ndarray:
    """Plays ``y`` ``rate`` times as fast, keeping its key: ``rate=2`` lasts
    half as long, ``rate=0.5`` twice as long.

    ``y``, ``sr``, ``channels_first`` and the returned layout are as in
    :func:`pitch_shift`; the result is ``frames / rate`` long. ``settings``
    are :func:`aswf.process`'s, less the tempo, which ``rate`` gives.

    Example:
        >>> slower = aswf.time_stretch(y, sr, 0.8)       # doctest: +SKIP
    """
    _refuse_repeats("time_stretch", "rate (the tempo)", settings, _TEMPO_SETTINGS)
    if isinstance(rate, (bool, np.bool_)) or not isinstance(rate, numbers.Real):
        raise TypeError(f"rate must be a number, not {rate!r}")
    if not (math.isfinite(float(rate)) and rate > 0):
        raise ValueError(f"rate must be a finite number above 0, not {rate!r}")
    return _run(y, sr, channels_first, library, dict(settings, tempo=float(rate)))
