"""Streams over WAVE files: an open file, its settings and its renders."""

from __future__ import annotations

import ctypes
import os
import threading
from typing import Any, Optional, Sequence, Tuple, Union

import numpy as np

from . import _bridge
from ._errors import ERR_FORMAT, ERR_OPEN, ERR_PITCH, OK, AswfError, FormatError, RangeError
from ._files import library_path, open_failure
from ._library import Library, PathArg, load_library
from ._settings import (EQ_BANDS, FORMANTS, QUALITIES, EqBand, Format, Matrix, Settings,
                        check_sounds, chunks, describe_semitones, empty_codes, int32,
                        output_frames, pitch_range)
from ._settings import plan as _plan

LibraryArg = Union[Library, PathArg, None]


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

    Settings read back as they were set (``semitones=-3`` as -3,
    ``vocal="cancel"`` as "cancel"), and a name that is no setting raises
    AttributeError rather than making a new attribute.

    Files the library does not read itself (FLAC, Ogg, AIFF, 24-bit
    WAVE_FORMAT_EXTENSIBLE, ...) are decoded through soundfile, when it is
    installed, into a temporary plain WAVE copy that lives as long as the
    stream; :attr:`format` is then the copy's.

    Example:
        >>> with aswf.Stream("song.wav", vocal="cancel", semitones=-2) as s:  # doctest: +SKIP
        ...     codes = s.render(0, 44100)             # one second, int16, shape (44100, 2)
        ...     s.tempo = 1.1                          # 10 % faster, same key
        ...     everything = s.render_all()
    """

    __slots__ = ("_handle", "_lock", "_path", "_lib", "_format", "_settings", "_staged",
                 "__weakref__")

    def __init__(self, path: PathArg, *, library: LibraryArg = None, **settings: Any) -> None:
        """Opens ``path``.

        Raises FileNotFoundError, PermissionError, IsADirectoryError (each
        an :class:`OpenError`, library code 1) when the file cannot be
        opened, :class:`FormatError` (a ValueError, code 2) when it is not a
        usable sound file.

        ``library`` is a :class:`Library` or the path of the shared library;
        by default :func:`load_library` finds it. Other keyword arguments
        are settings, as for :meth:`configure`.
        """
        self._handle: Optional[int] = None
        self._staged: Optional[str] = None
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
        self._settings = Settings()
        try:
            # The library's default is the exact engine; the hosts' is "high".
            self._lib.AswfSetQuality(handle, QUALITIES[self._settings.quality])
            self.configure(**settings)
        except BaseException:
            self.close()
            raise

    def _open(self, path: Union[str, bytes]) -> int:
        raw, shown = library_path(path)
        code, handle = self._init(raw)
        if code == ERR_FORMAT:
            reason = (f"not a usable WAVE file: {shown} (the library reads RIFF/WAVE files of "
                      "integer PCM, 8 to 32 bits, or float, 32 or 64 bits, mono or stereo)")
            self._staged = _bridge.decode(shown, reason)
            code, handle = self._init(os.fsencode(self._staged))
            if code != OK:
                self._drop_staged()
                raise FormatError(f"{reason}; its copy decoded through soundfile was refused "
                                  f"too (code {code})")
        if code == ERR_OPEN:
            raise open_failure(shown)
        if code != OK:
            error = AswfError(f"the library refused to open {shown} (code {code})")
            error.code = code
            raise error
        return handle

    def _init(self, raw: bytes) -> Tuple[int, int]:
        handle = ctypes.c_void_p()
        code = int(self._lib.AswfInit(ctypes.byref(handle), raw))
        if code != OK:
            # A failed handle renders silence; it is released here, never handed on.
            self._lib.AswfExit(handle)
            return code, 0
        if not handle.value:
            raise MemoryError(f"the library delivered no handle for {os.fsdecode(raw)}")
        return code, int(handle.value)

    def _drop_staged(self) -> None:
        staged, self._staged = self._staged, None
        if staged is not None:
            try:
                os.unlink(staged)
            except OSError:
                pass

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
            self._drop_staged()

    def __del__(self) -> None:
        # Nobody else holds the stream here, so the lock is not needed.
        handle = getattr(self, "_handle", None)
        if handle is not None:
            self._handle = None
            try:
                self._lib.AswfExit(handle)
            except Exception:  # interpreter shutdown may have taken ctypes away
                pass
        try:
            self._drop_staged()
        except Exception:  # a stream whose __init__ failed early, or os gone at shutdown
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
        return output_frames(self._format.frames, self._settings.speed * self._settings.pitch)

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

        The engine: ``quality`` ("high", the default, or "exact", see
        :attr:`quality`) and ``formant`` ("move", the default, or "keep",
        see :attr:`formant`).

        Two names for one setting (pitch and semitones, speed and tempo, ...)
        may not be given together. Every argument is checked before any
        reaches the library, and pitch goes first: on any error, nothing is
        changed.

        Example:
            >>> s.configure(semitones=3, vocal="cancel", eq=[(100, 6, 2)])  # doctest: +SKIP
        """
        f = self._format
        plan = _plan(settings, self._settings, f.rate, f.frames, self.path)
        with self._lock:
            handle = self._live()
            lib = self._lib
            if "pitch" in plan:
                pitch = plan["pitch"]
                if int(lib.AswfSetPitch(handle, pitch)) == ERR_PITCH:
                    raise RangeError(f"pitch ratio out of range: {pitch!r} "
                                     f"({describe_semitones(pitch)}); the library accepts "
                                     f"ratios from {pitch_range()}")
            if "quality" in plan:
                # The engine in use again changes nothing; another resets.
                lib.AswfSetQuality(handle, QUALITIES[plan["quality"]])
            if "formant" in plan:
                # Read at the next block the stretch builds: nothing resets.
                lib.AswfSetFormant(handle, FORMANTS[plan["formant"]])
            if "speed" in plan:
                lib.AswfSetSpeed(handle, plan["speed"])
            if "vcut" in plan:
                mode, band, phase = plan["vcut"]
                lib.AswfSetVcut(handle, mode, band[0], band[1], phase)
            if "matrix" in plan:
                lib.AswfSetCh(handle, *plan["matrix"])
            if "eq" in plan:
                bands = plan["eq"]
                # Unused bands: gain 0 and a harmless frequency and Q, which the
                # library skips.
                table = list(bands) + [(1000.0, 0.0, 1.0)] * (EQ_BANDS - len(bands))
                array = ctypes.c_double * EQ_BANDS
                lib.AswfSetEQPrm(handle, 1 if bands else 0, array(*(b[0] for b in table)),
                                 array(*(b[1] for b in table)), array(*(b[2] for b in table)))
            if "volume" in plan:
                lib.AswfSetVolume(handle, plan["volume"])
            self._settings.apply(plan)

    @property
    def quality(self) -> str:
        """The engine: "high" (the default) or "exact", the chain the
        library's header describes, code for code in every release. A change
        takes effect at the next render and drops the state carried between
        requests, as :meth:`reset` does; the engine in use again changes
        nothing.

        Example:
            >>> s.quality = "exact"                  # doctest: +SKIP
        """
        return self._settings.quality

    @quality.setter
    def quality(self, value: str) -> None:
        self.configure(quality=value)

    @property
    def formant(self) -> str:
        """What a key change does to a voice's formants: "move" (the
        default) moves them with the key, as resampling does; "keep" keeps
        the spectral envelope in place, so that the voice keeps its size
        and vowels. The high-quality engine's: with ``quality="exact"`` the
        mode is kept and renders as "move". A change takes effect at the
        stretch stage's next block and resets nothing.

        Example:
            >>> s.formant = "keep"                   # doctest: +SKIP
        """
        return self._settings.formant

    @formant.setter
    def formant(self, value: str) -> None:
        self.configure(formant=value)

    @property
    def pitch(self) -> float:
        """Pitch ratio of the resampler, 0.25 to 4 (library units; changes
        the tempo too). Out of range raises :class:`AswfError` code 3.

        Example:
            >>> s.pitch = 1.5                        # doctest: +SKIP
        """
        return self._settings.pitch

    @pitch.setter
    def pitch(self, value: float) -> None:
        self.configure(pitch=value)

    @property
    def semitones(self) -> float:
        """Key change in semitones, -24 to +24; setting it keeps the tempo.
        Reads back as set; after a ``pitch``, 12 log2(pitch).

        Example:
            >>> s.semitones = -2                     # doctest: +SKIP
        """
        return self._settings.read("semitones")

    @semitones.setter
    def semitones(self, value: float) -> None:
        self.configure(semitones=value)

    @property
    def speed(self) -> float:
        """Source frames per stretched frame (library units): 2 halves the duration.

        Example:
            >>> s.speed = 0.8                        # doctest: +SKIP
        """
        return self._settings.speed

    @speed.setter
    def speed(self, value: float) -> None:
        self.configure(speed=value)

    @property
    def tempo(self) -> float:
        """Rendered tempo over the file's, speed * pitch; setting it keeps the
        key. Above 0, and at least the file's frames over 2^31, the frames a
        render can hold; reads back as set.

        Example:
            >>> s.tempo = 1.25                       # doctest: +SKIP
        """
        return self._settings.read("tempo")

    @tempo.setter
    def tempo(self, value: float) -> None:
        self.configure(tempo=value)

    @property
    def volume(self) -> float:
        """Master gain; 1 leaves the signal untouched.

        Example:
            >>> s.volume = 0.5                       # doctest: +SKIP
        """
        return self._settings.volume

    @volume.setter
    def volume(self, value: float) -> None:
        self.configure(volume=value)

    @property
    def volume_db(self) -> float:
        """Master gain in decibels.

        Example:
            >>> s.volume_db = -6                     # doctest: +SKIP
        """
        return self._settings.read("volume_db")

    @volume_db.setter
    def volume_db(self, value: float) -> None:
        self.configure(volume_db=value)

    @property
    def matrix(self) -> Matrix:
        """Channel matrix (ll, lr, rl, rr): left = ll*L + rl*R, right = lr*L + rr*R.

        Example:
            >>> s.matrix = (0.0, 1.0, 1.0, 0.0)      # doctest: +SKIP
        """
        return self._settings.matrix

    @matrix.setter
    def matrix(self, value: Sequence[float]) -> None:
        self.configure(matrix=value)

    @property
    def mix(self) -> Union[str, Matrix]:
        """The channel matrix, or its name as set: stereo, swap, mono, left, right.

        Example:
            >>> s.mix = "mono"; s.mix, s.matrix      # doctest: +SKIP
            ('mono', (0.5, 0.5, 0.5, 0.5))
        """
        return self._settings.read("mix")

    @mix.setter
    def mix(self, value: Union[str, Sequence[float]]) -> None:
        self.configure(mix=value)

    @property
    def vocal(self) -> Union[str, int]:
        """Vocal stage mode: "off" (the default), "cancel", "extract", or the
        library's number (0 off, 1 cancel, other values extract); it reads
        back as it was set.

        Example:
            >>> s.vocal = "cancel"; s.vocal          # doctest: +SKIP
            'cancel'
        """
        return self._settings.read("vocal")

    @vocal.setter
    def vocal(self, value: Union[str, int]) -> None:
        self.configure(vocal=value)

    @property
    def band(self) -> Tuple[float, float]:
        """The vocal stage's band (low Hz, high Hz); default (150, 14000).

        Example:
            >>> s.band = (200, 8000)                 # doctest: +SKIP
        """
        return self._settings.band

    @band.setter
    def band(self, value: Sequence[float]) -> None:
        self.configure(band=value)

    @property
    def phase_limit(self) -> float:
        """The vocal stage's left-right phase-difference limit, radians.

        Example:
            >>> s.phase_limit = 0.5                  # doctest: +SKIP
        """
        return self._settings.phase_limit

    @phase_limit.setter
    def phase_limit(self, value: float) -> None:
        self.configure(phase_limit=value)

    @property
    def phase_limit_deg(self) -> float:
        """The phase-difference limit in degrees, above 0 and at most 180; default 20.

        Example:
            >>> s.phase_limit_deg = 30               # doctest: +SKIP
        """
        return self._settings.read("phase_limit_deg")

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
        return self._settings.eq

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
        for a mono mix). Positions well before 0 or past the end are
        silence; the stretch and vocal stages, which work on blocks, can
        carry the start of the file into the frames just before 0, and the
        equaliser's decay and the vocal stage's last block sound on past the
        end (see the header, aswf.h). A speed of 0 or below plays elsewhere.

        Example:
            >>> codes = s.render(44100, 4096)        # doctest: +SKIP
            >>> codes.shape, codes.dtype             # doctest: +SKIP
            ((4096, 2), dtype('int16'))
        """
        position = int32("position", position)
        count = int32("count", count, low=0)
        out = empty_codes(count, bits, channels)
        with self._lock:
            handle = self._live()
            # A count of 0 still reaches the library: it may build a stretch
            # block there, as a host's empty request would.
            buffer = out if count > 0 else np.empty((1, channels), out.dtype)
            self._lib.AswfGetData(handle, buffer.ctypes.data, position, count, bits, channels)
        return out

    def render_all_float(self, channels: Optional[int] = None) -> np.ndarray:
        """As :meth:`render_all`, as float32 of shape (frames, channels):
        the frames the codes are made from, full scale 1.0 (a 16-bit code c
        is c / 32767), not clipped, so a boost gives values beyond 1.

        Example:
            >>> with aswf.Stream("song.wav", volume_db=6) as s:  # doctest: +SKIP
            ...     louder = s.render_all_float()
        """
        channels = self._format.channels if channels is None else channels
        if channels not in (1, 2):
            raise ValueError(f"channels must be 1 or 2, not {channels!r}")
        self._check_sounds()
        frames = self.output_frames
        out = np.empty((frames, channels), np.float32)
        with self._lock:
            handle = self._live()
            self._lib.AswfClrSts(handle)
            for start, count in chunks(frames):
                self._lib.AswfGetFloat(handle, out[start:].ctypes.data, start, count, channels)
        return out

    def _check_sounds(self) -> None:
        check_sounds(self._format.rate, self._settings.speed, self._settings.pitch, self.path)

    def render_all(self, bits: int = 16, channels: Optional[int] = None) -> np.ndarray:
        """Renders the whole file at the current settings, from a reset.

        Returns :attr:`output_frames` frames, rendered from position 0 in
        requests of ``CHUNK_FRAMES`` after :meth:`reset`, so the result does
        not depend on earlier renders. ``channels`` defaults to the file's.
        Settings at which the whole render would be silence raise a
        ValueError first: a tempo other than the pitch ratio where the
        file's rate times the pitch is under 25 Hz (the library's time
        stretch then has no frame in a block).

        Example:
            >>> with aswf.Stream("song.wav", tempo=0.8) as s:  # doctest: +SKIP
            ...     slow = s.render_all()
        """
        channels = self._format.channels if channels is None else channels
        self._check_sounds()
        frames = self.output_frames
        out = empty_codes(frames, bits, channels)
        with self._lock:
            handle = self._live()
            self._lib.AswfClrSts(handle)
            for start, count in chunks(frames):
                self._lib.AswfGetData(handle, out[start:].ctypes.data, start, count, bits, channels)
        return out
