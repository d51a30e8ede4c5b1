"""The library's refusals as Python's own exceptions, each carrying the
library's result code: a file that cannot be opened is an OSError with its
errno and file name, a file that is not a usable WAVE file or a setting
out of range a ValueError."""

from __future__ import annotations

import builtins
import errno
import os
from typing import Optional

OK = 0
ERR_OPEN = 1
ERR_FORMAT = 2
ERR_PITCH = 3
ERR_ARG = 4


class AswfError(Exception):
    """Any refusal of the library; ``code`` is its result code.

    Codes: 1 the file cannot be opened (:class:`OpenError`, an OSError), 2
    not a usable WAVE file (:class:`FormatError`, a ValueError), 3 pitch
    ratio out of range and 4 an argument the library refuses
    (:class:`RangeError`, a ValueError).

    Example:
        >>> try:
        ...     aswf.Stream("missing.wav")
        ... except aswf.AswfError as error:
        ...     print(error.code, isinstance(error, FileNotFoundError))
        1 True
    """

    code: int = 0


class OpenError(AswfError, OSError):
    """The file cannot be opened: ``errno`` and ``filename`` say why and which.

    A missing file raises a FileNotFoundError, one without read permission
    a PermissionError, a directory an IsADirectoryError, all of them
    OpenErrors; a named pipe or a device has ``errno.ESPIPE`` (the library
    reads files it can seek in), a path too long ``errno.ENAMETOOLONG``.
    """

    code = ERR_OPEN

    def __str__(self) -> str:
        if self.errno is None and self.filename is not None:
            return f"{self.strerror}: {self.filename!r}"
        return super().__str__()


class FileNotFoundError(OpenError, builtins.FileNotFoundError):
    pass


class PermissionError(OpenError, builtins.PermissionError):
    pass


class IsADirectoryError(OpenError, builtins.IsADirectoryError):
    pass


class FormatError(AswfError, ValueError):
    """Not a usable WAVE file, nor (with soundfile installed) a sound file
    that libsndfile decodes into one."""

    code = ERR_FORMAT


class RangeError(AswfError, ValueError):
    """A setting the library refused (a pitch ratio out of 0.25 to 4, code
    3); the previous value stays in force."""

    code = ERR_PITCH


_BY_ERRNO = {errno.ENOENT: FileNotFoundError, errno.EACCES: PermissionError,
             errno.EPERM: PermissionError, errno.EISDIR: IsADirectoryError}


def open_error(number: Optional[int], reason: str, filename: str) -> OpenError:
    """The OpenError for an errno, its Python subclass where it has one."""
    kind = _BY_ERRNO.get(number, OpenError) if number is not None else OpenError
    return kind(number, reason or os.strerror(number or 0), filename)
