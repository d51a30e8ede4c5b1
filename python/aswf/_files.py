"""The files around a render: the path the library is handed, why an open
failed, outputs written under a temporary name beside them, and the header
of the plain WAVE files made for the library."""

from __future__ import annotations

import errno
import os
import secrets
import stat
import struct
import sys
from typing import Optional, Tuple, Union

from ._errors import OpenError, open_error


def _path_bytes_max() -> int:
    """The longest path the library opens: what Windows' narrow file
    functions take there, PATH_MAX less its terminator elsewhere."""
    if sys.platform == "win32":
        return 259
    try:
        return os.pathconf("/", "PC_PATH_MAX") - 1
    except (OSError, ValueError, AttributeError):
        return 4095


PATH_BYTES_MAX = _path_bytes_max()
WAVE_DATA_MAX = 0xFFFFFFFF - 36


def library_path(path: Union[str, bytes]) -> Tuple[bytes, str]:
    """The bytes the library opens for ``path``, and the name to show in messages.

    The library reopens the file by this path whenever it reloads its
    window, so it gets the absolute path: a relative one would read another
    file, or none, after the next os.chdir()."""
    if isinstance(path, bytes):
        raw = path
        shown = os.fsdecode(path)
    else:
        shown = path
        try:
            # The library opens narrow paths: on Windows in the ANSI code page.
            raw = path.encode("mbcs") if sys.platform == "win32" else os.fsencode(path)
        except UnicodeEncodeError:
            raise open_error(errno.EILSEQ, "the library cannot spell this path in the "
                             "system's code page", shown) from None
    if b"\0" in raw:
        raise ValueError(f"embedded null byte in the path {shown!r}")
    if os.path.isdir(raw):
        raise open_error(errno.EISDIR, "", shown)
    absolute = os.path.abspath(raw)
    if len(absolute) > PATH_BYTES_MAX:
        why = "" if absolute == raw else (
            " as an absolute path, which the library needs to find the file again after a "
            "change of directory")
        raise open_error(errno.ENAMETOOLONG, f"the path is {len(absolute)} bytes{why}; the "
                         f"library takes at most {PATH_BYTES_MAX}", shown)
    return absolute, shown


def open_failure(path: str) -> OpenError:
    """Why the library could not open a file, as the OSError Python would give."""
    try:
        info = os.stat(path)
    except OSError as error:
        if error.errno == errno.ENOENT and os.path.lexists(path):
            return open_error(errno.ENOENT, "No such file or directory (a broken link)", path)
        return open_error(error.errno, error.strerror, path)
    if stat.S_ISDIR(info.st_mode):
        return open_error(errno.EISDIR, "", path)
    if not stat.S_ISREG(info.st_mode):
        return open_error(errno.ESPIPE, "not a regular file (a named pipe or a device): the "
                          "library reads files it can seek in", path)
    try:
        # Regular, so this cannot wait for a writer as a named pipe would.
        os.close(os.open(path, os.O_RDONLY))
    except OSError as error:
        return open_error(error.errno, error.strerror, path)
    return open_error(None, "the library cannot open the file", path)


def check_output(out_path: str, in_path: str) -> None:
    """Refuses an output that is the input, or that a rename would destroy."""
    if os.path.exists(out_path) and os.path.samefile(out_path, in_path):
        raise ValueError(f"the output {out_path} is the input")
    # The finished file is renamed over the output: over a device or a
    # named pipe (/dev/null included) that would replace it.
    if os.path.exists(out_path) and not stat.S_ISREG(os.stat(out_path).st_mode) \
            and not os.path.isdir(out_path):
        raise ValueError(f"the output {out_path} is not a regular file (a device or a named "
                         "pipe), which the finished file would replace")
    if os.path.isdir(out_path):
        raise open_error(errno.EISDIR, "", out_path)


def temp_name(path: str, token: str) -> str:
    directory, name = os.path.split(os.path.abspath(path))
    return os.path.join(directory, f".{name}.{token}.tmp")


def create_beside(path: str, token: Optional[str] = None) -> Tuple[int, str]:
    """A new file ".NAME.XXXXXXXX.tmp" beside ``path``, open for writing.

    Created as a plain open() creates a file, 0666 less the umask, since
    the rename carries its mode over to the output (mkstemp's 0600 would
    leave the output readable by its owner alone). With a ``token`` the
    name is ".NAME.TOKEN.tmp", and a file of that name, left by an earlier
    attempt at the same job whose process was killed, is replaced. Errors
    name ``path``, not the temporary."""
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0)
    try:
        if token is not None:
            temp = temp_name(path, token)
            try:
                os.unlink(temp)
            except FileNotFoundError:
                pass
            return os.open(temp, flags, 0o666), temp
        for _ in range(100):
            temp = temp_name(path, secrets.token_hex(4))
            try:
                return os.open(temp, flags, 0o666), temp
            except FileExistsError:
                continue
    except OSError as error:
        folder = os.path.dirname(os.path.abspath(path))
        # A file is written into a folder that is there, as open() does;
        # aswf.batch makes the folders of a catalogue's outputs.
        why = f"its folder {folder} does not exist" if not os.path.isdir(folder) else \
            f"cannot write beside it: {error.strerror}"
        raise type(error)(error.errno, why, path) from None
    raise FileExistsError(errno.EEXIST, "no free temporary name beside it", path)


def frames_held(path: Union[str, bytes], block_align: int) -> Optional[int]:
    """The whole frames that the data chunk of the WAVE file at ``path``
    holds: what the file has room for after the chunk's start, when that is
    less than the chunk claims; None when the file holds all it claims (or
    its header is not one to walk). A WAVE writer cut short, or one that
    wrote to a pipe and could not go back to fill in the size (sox leaves
    0x7FFFF000), claims more than there is."""
    if block_align <= 0:
        return None
    try:
        with open(path, "rb", buffering=1 << 16) as f:
            size = os.fstat(f.fileno()).st_size
            head = f.read(12)
            if len(head) < 12 or head[:4] != b"RIFF" or head[8:12] != b"WAVE":
                return None
            at = 12
            while at + 8 <= size:
                f.seek(at)
                chunk = f.read(8)
                if len(chunk) < 8:
                    return None
                length = struct.unpack("<I", chunk[4:])[0]
                if chunk[:4] == b"data":
                    room = size - (at + 8)
                    return room // block_align if room < length else None
                at += 8 + length + (length & 1)
    except OSError:
        return None
    return None


def wave_header(tag: int, rate: int, channels: int, bits: int, frames: int) -> bytes:
    """The header of a plain WAVE file: integer PCM (tag 1) or IEEE float (3)."""
    block = channels * (bits // 8)
    data = frames * block
    if data > WAVE_DATA_MAX - 26:
        raise ValueError(f"{frames} frames of {channels} x {bits} bits are more than a WAVE "
                         "file holds")
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits)
    if tag == 1:
        chunks = b"fmt " + struct.pack("<I", 16) + fmt
    else:
        # Codings other than PCM carry an extension size and a fact chunk.
        chunks = (b"fmt " + struct.pack("<I", 18) + fmt + struct.pack("<H", 0) +
                  b"fact" + struct.pack("<II", 4, frames))
    chunks += b"data" + struct.pack("<I", data)
    return b"RIFF" + struct.pack("<I", 4 + len(chunks) + data + (data & 1)) + b"WAVE" + chunks
