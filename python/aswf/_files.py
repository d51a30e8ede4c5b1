"""The files around a render: the path the library is handed, why an open
failed, and outputs written under a temporary name beside them."""

from __future__ import annotations

import os
import secrets
import stat
import sys
from typing import Tuple, Union

from ._settings import ERR_OPEN, AswfError

# The library keeps the path in 260 bytes, terminator included.
PATH_BYTES_MAX = 259
WAVE_DATA_MAX = 0xFFFFFFFF - 36


def library_path(path: Union[str, bytes]) -> Tuple[bytes, str]:
    """The bytes the library opens for ``path``, and the name to show in messages."""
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
    if len(absolute) <= PATH_BYTES_MAX:
        raw = absolute
    if len(raw) > PATH_BYTES_MAX:
        raise AswfError(ERR_OPEN, f"the file cannot be opened: its path is {len(raw)} bytes, "
                                  f"the library takes at most {PATH_BYTES_MAX}: {shown}")
    return raw, shown


def os_reason(path: str) -> str:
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


def create_beside(path: str) -> Tuple[int, str]:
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
