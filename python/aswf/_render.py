"""Whole-file renders."""

from __future__ import annotations

import os
import wave
from typing import Any, Optional

import numpy as np

from ._files import WAVE_DATA_MAX, check_output, create_beside
from ._library import PathArg
from ._settings import Format, chunks, empty_codes
from ._stream import LibraryArg, Stream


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
        empty_codes(0, out_bits, out_channels)
        check_output(out_str, stream.path)
        if f.channels == 2 and out_channels == 1 and "mix" not in settings \
                and "matrix" not in settings:
            stream.mix = "mono"
        request_channels = 1 if f.channels == 1 else out_channels
        frames = stream.output_frames
        if frames * out_channels * (out_bits // 8) > WAVE_DATA_MAX:
            raise ValueError(f"{in_path}: the output would last {frames} frames, more than a "
                             "WAVE file can hold")
        fd, temp = create_beside(out_str)
        try:
            with os.fdopen(fd, "wb") as raw, wave.open(raw, "wb") as writer:
                writer.setnchannels(out_channels)
                writer.setsampwidth(out_bits // 8)
                writer.setframerate(f.rate)
                writer.setnframes(frames)
                stream.reset()
                for start, count in chunks(frames):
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
