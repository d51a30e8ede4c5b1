"""aswf: tempo, key, vocal cancel and EQ renders of sound files and arrays.

A thin ctypes layer over the aswf shared library. A :class:`Stream` is an
open sound file with its settings; it renders any stretch of frames at any
position as ``int16`` or ``uint8`` PCM codes of shape (frames, channels).
:func:`render_file` renders one file into another, :func:`process` an
array into another (:func:`pitch_shift` and :func:`time_stretch` in the
calls other audio libraries use), and :func:`aswf.batch.render_many` many
files on a Dask cluster.

    >>> import aswf
    >>> with aswf.Stream("song.wav", vocal="cancel", semitones=-2) as s:  # doctest: +SKIP
    ...     karaoke = s.render_all()
    >>> aswf.render_file("song.wav", "fast.flac", tempo=1.1)              # doctest: +SKIP
    >>> higher = aswf.process(y, 44100, semitones=2)                      # doctest: +SKIP
    >>> lower = aswf.pitch_shift(y, 44100, -2)                            # doctest: +SKIP
    >>> faster = aswf.time_stretch(y, 44100, 1.25)                        # doctest: +SKIP

Threads: one Stream per thread is safe, and renders on different streams run
in parallel, since ctypes releases the GIL for every library call and the
module holds no lock of its own across streams. A Stream shared between
threads is safe too, but its calls run one at a time (each Stream has its own
lock, because the library's calls on one handle must not overlap).

The library is found by :func:`load_library`: an explicit path, the
``ASWF_LIBRARY`` environment variable, the copy that ``pip install`` builds
into the package, the lib directory of the prefix it is installed under, the
source tree's build/release/src, then the system's (the .deb's
/usr/lib/libaswf.so.1).
"""

from ._library import ENV_VAR, Library, LibraryNotFoundError, candidate_paths, load_library
from ._errors import (ERR_ARG, ERR_FORMAT, ERR_OPEN, ERR_PITCH, OK, AswfError, FormatError,
                      OpenError, RangeError)
from ._effects import pitch_shift, time_stretch
from ._render import process, render_file
from ._settings import (CHUNK_FRAMES, EQ_BANDS, EQ_PRESETS, PITCH_MAX, PITCH_MIN, QUALITIES,
                        Format)
from ._stream import Stream

__version__ = "1.0.0"

# Tracebacks and reprs name the public module.
for _public in (AswfError, FormatError, Format, Library, LibraryNotFoundError, OpenError,
                RangeError, Stream):
    _public.__module__ = __name__
del _public

__all__ = [
    "AswfError", "CHUNK_FRAMES", "ENV_VAR", "EQ_BANDS", "EQ_PRESETS", "ERR_ARG", "ERR_FORMAT",
    "ERR_OPEN", "ERR_PITCH", "Format", "FormatError", "Library", "LibraryNotFoundError", "OK",
    "OpenError", "PITCH_MAX", "PITCH_MIN", "QUALITIES", "RangeError", "Stream", "candidate_paths",
    "load_library", "pitch_shift", "process", "render_file", "time_stretch",
]
