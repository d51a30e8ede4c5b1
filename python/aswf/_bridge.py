"""Sound files the library does not read (FLAC, Ogg, AIFF, 24-bit
WAVE_FORMAT_EXTENSIBLE, ...), decoded through soundfile (libsndfile) into a
plain WAVE copy that the library does read, every sample unchanged, as the
renderer does."""

from __future__ import annotations

import os
import tempfile
from typing import Any, Optional

import numpy as np

from ._errors import FormatError
from ._files import wave_header

# The renderer's limit for a decoded copy, which the library reads whole
# within its 2 GiB.
DECODED_BYTES_MAX = 2147483647 - 44
_BLOCK_FRAMES = 65536

_EIGHT = {"PCM_S8", "PCM_U8", "DPCM_8"}
_SIXTEEN = {"PCM_16", "DPCM_16", "DWVW_12", "DWVW_16", "ULAW", "ALAW", "IMA_ADPCM", "MS_ADPCM",
            "GSM610", "VOX_ADPCM", "NMS_ADPCM_16", "NMS_ADPCM_24", "NMS_ADPCM_32", "G721_32",
            "G723_24", "G723_40", "ALAC_16"}
_TWENTY_FOUR = {"PCM_24", "DWVW_24", "ALAC_20", "ALAC_24"}
_THIRTY_TWO = {"PCM_32", "ALAC_32"}

INSTALL_HINT = ("install soundfile to read them (Debian: apt-get install python3-soundfile; "
                "elsewhere: pip install soundfile)")


def soundfile() -> Optional[Any]:
    """The soundfile module, or None when it is not installed."""
    try:
        import soundfile as module
    except (ImportError, OSError):  # OSError: the module without its libsndfile
        return None
    return module


def decoded_as(subtype: str) -> tuple:
    """(format tag, bits) of the copy: integer codings keep their depth,
    the rest (float, the lossy codecs) become float."""
    if subtype in _EIGHT:
        return 1, 8
    if subtype in _SIXTEEN:
        return 1, 16
    if subtype in _TWENTY_FOUR:
        return 1, 24
    if subtype in _THIRTY_TWO:
        return 1, 32
    if subtype == "DOUBLE":
        return 3, 64
    return 3, 32


def _pack(block: np.ndarray, tag: int, bits: int) -> bytes:
    if tag == 3:
        return block.astype("<f4" if bits == 32 else "<f8", copy=False).tobytes()
    # Integers come left-justified in 32 bits.
    if bits == 8:
        return ((block >> 24) + 128).astype(np.uint8).tobytes()
    if bits == 24:
        shifted = (block >> 8).astype("<i4").reshape(-1, 1).view(np.uint8)
        return shifted[:, :3].tobytes()
    return (block >> (32 - bits)).astype("<i2" if bits == 16 else "<i4").tobytes()


def decode(path: str, reason: str) -> str:
    """Decodes ``path`` into a new temporary WAVE file and returns its path;
    the caller removes it. ``reason`` says why the library refused the
    file, for the message when soundfile cannot read it either."""
    sf = soundfile()
    if sf is None:
        raise FormatError(f"{reason}; other sound files (FLAC, Ogg, AIFF, WAVE_FORMAT_EXTENSIBLE, "
                          f"...) open through soundfile: {INSTALL_HINT}")
    try:
        source = sf.SoundFile(path)
    except Exception as error:  # soundfile raises its own LibsndfileError, or RuntimeError
        raise FormatError(f"{reason}, nor a sound file that libsndfile reads ({error})") from None
    with source:
        if source.channels not in (1, 2):
            raise FormatError(f"{path} has {source.channels} channels; the library reads mono "
                              "and stereo: mix it down first")
        tag, bits = decoded_as(source.subtype)
        block_bytes = source.channels * bits // 8
        if source.frames * block_bytes > DECODED_BYTES_MAX:
            raise FormatError(f"{path}: decoded, its {source.frames} frames would hold more than "
                              "2 GiB of samples, more than the library reads")
        dtype = "int32" if tag == 1 else ("float32" if bits == 32 else "float64")
        fd, temp = tempfile.mkstemp(prefix="aswf-", suffix=".wav")
        try:
            with os.fdopen(fd, "wb") as out:
                out.write(wave_header(tag, source.samplerate, source.channels, bits, 0))
                frames = 0
                while True:
                    block = source.read(_BLOCK_FRAMES, dtype=dtype, always_2d=True)
                    if len(block) == 0:
                        break
                    frames += len(block)
                    if frames * block_bytes > DECODED_BYTES_MAX:
                        raise FormatError(f"{path}: decoded, it would hold more than 2 GiB of "
                                          "samples, more than the library reads")
                    out.write(_pack(block, tag, bits))
                if frames * block_bytes % 2:
                    out.write(b"\0")
                out.seek(0)
                out.write(wave_header(tag, source.samplerate, source.channels, bits, frames))
        except BaseException:
            os.unlink(temp)
            raise
    return temp
