"""Finding and loading the aswf shared library through ctypes."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import sysconfig
import threading
from pathlib import Path
from typing import Dict, List, Optional, Tuple, Union

ENV_VAR = "ASWF_LIBRARY"

PathArg = Union[str, "os.PathLike[str]"]

_PACKAGE_DIR = Path(__file__).resolve().parent


class LibraryNotFoundError(OSError):
    """The aswf shared library could not be found or loaded.

    The message names every place that was looked in, in order, and what was
    wrong with the one that was tried, if any.

    Example:
        >>> try:
        ...     aswf.load_library("/nowhere/libaswf.so")
        ... except aswf.LibraryNotFoundError as error:
        ...     print(error)                      # doctest: +SKIP
    """


def _file_names() -> Tuple[str, ...]:
    # The versioned name first: it is the one a runtime install always has,
    # the unversioned link comes with development files.
    if sys.platform == "win32":
        return ("aswf.dll", "libaswf.dll")
    if sys.platform == "darwin":
        return ("libaswf.1.dylib", "libaswf.dylib")
    return ("libaswf.so.1", "libaswf.so")


def _install_prefix(package_dir: Path) -> Optional[Path]:
    """The prefix a package directory was installed under, if it looks installed.

    <prefix>/lib/pythonX.Y/site-packages/aswf (virtual environments, pip
    --user, /usr/local elsewhere), <prefix>/lib/python3/dist-packages/aswf
    (Debian) and <prefix>/Lib/site-packages/aswf (Windows).
    """
    site = package_dir.parent
    if site.name not in ("site-packages", "dist-packages"):
        return None
    up = site.parent
    if up.name.lower().startswith("python"):
        up = up.parent
    if up.name.lower() in ("lib", "lib64"):
        return up.parent
    return None


def _installed_dirs(package_dir: Path) -> List[Path]:
    """Directories beside the package: the package itself, then the library
    directories of its install prefix (where `cmake --install` with the same
    prefix puts the library)."""
    dirs = [package_dir]
    prefix = _install_prefix(package_dir)
    if prefix is None:
        return dirs
    if sys.platform == "win32":
        return dirs + [prefix / "bin", prefix / "lib"]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    if multiarch:
        dirs.append(prefix / "lib" / str(multiarch))
    return dirs + [prefix / "lib", prefix / "lib64"]


def _build_dirs(package_dir: Path) -> List[Path]:
    """The presets' build trees, when the package is imported from the source tree."""
    root = package_dir.parent.parent
    if not (root / "include" / "aswf.h").is_file():
        return []
    # The sanitizer build is left out: it cannot be loaded into a Python
    # that is not itself built with the sanitizers.
    return [root / "build" / "release" / "src", root / "build" / "debug" / "src"]


def candidate_paths(package_dir: Optional[Path] = None) -> List[Path]:
    """Every path the automatic lookup tries after ``ASWF_LIBRARY``, in order.

    Example:
        >>> for path in aswf.candidate_paths():
        ...     print(path)                       # doctest: +SKIP
    """
    package_dir = _PACKAGE_DIR if package_dir is None else package_dir
    names = _file_names()
    return [d / name for d in _installed_dirs(package_dir) + _build_dirs(package_dir)
            for name in names]


class Library:
    """One loaded copy of the shared library, with the C prototypes declared.

    Use :func:`load_library` rather than this class: it finds the file and
    loads each one once.

    Example:
        >>> lib = aswf.load_library()
        >>> lib.version
        20150726
    """

    path: str
    version: int

    def __init__(self, path: PathArg) -> None:
        self.path = os.fspath(path)
        try:
            dll = ctypes.CDLL(self.path)
        except OSError as error:
            raise LibraryNotFoundError(f"cannot load the aswf library {self.path}: {error}") from None
        handle = ctypes.c_void_p
        i32 = ctypes.c_int32
        f64 = ctypes.c_double
        f64p = ctypes.POINTER(ctypes.c_double)
        i32p = ctypes.POINTER(ctypes.c_int32)
        prototypes = {
            "GetVersion": (),
            "AswfInit": (ctypes.POINTER(ctypes.c_void_p), ctypes.c_char_p),
            "AswfExit": (handle,),
            "AswfGetFormat": (handle, i32p, i32p, i32p, i32p, i32p),
            "AswfGetData": (handle, ctypes.c_void_p, i32, i32, i32, i32),
            "AswfGetFloat": (handle, ctypes.c_void_p, i32, i32, i32),
            "AswfClrSts": (handle,),
            "AswfSetCh": (handle, f64, f64, f64, f64),
            "AswfSetEQPrm": (handle, i32, f64p, f64p, f64p),
            "AswfSetPitch": (handle, f64),
            "AswfSetSpeed": (handle, f64),
            "AswfSetVcut": (handle, i32, f64, f64, f64),
            "AswfSetVolume": (handle, f64),
            "AswfSetQuality": (handle, i32),
            "AswfSetFormant": (handle, i32),
        }
        for name, argtypes in prototypes.items():
            try:
                function = getattr(dll, name)
            except AttributeError:
                raise LibraryNotFoundError(
                    f"{self.path} is not the aswf library: it has no export {name}") from None
            function.argtypes = argtypes
            function.restype = ctypes.c_int32
            setattr(self, name, function)
        self._dll = dll
        self.version = int(self.GetVersion())

    def __repr__(self) -> str:
        return f"<aswf.Library {self.path!r} version {self.version}>"


_lock = threading.Lock()
_loaded: Dict[str, Library] = {}


def _load_once(path: Union[Path, str]) -> Library:
    # A bare name is the dynamic loader's to find, and is its own key.
    key = os.path.realpath(path) if isinstance(path, Path) else path
    with _lock:
        library = _loaded.get(key)
        if library is None:
            library = Library(path)
            _loaded[key] = library
        return library


def load_library(path: Optional[PathArg] = None) -> Library:
    """Finds and loads the shared library; each file is loaded once per process.

    The lookup, in order:

    1. ``path``, when given;
    2. the ``ASWF_LIBRARY`` environment variable, when set;
    3. beside the package: a copy inside the package directory, then the
       library directories of the prefix the package is installed under
       (``<prefix>/lib/<multiarch>``, ``<prefix>/lib``, ``<prefix>/lib64``;
       ``<prefix>/bin`` on Windows), which is where ``cmake --install`` with
       the same prefix puts it;
    4. the build tree, when the package is imported from the source tree:
       ``build/release/src``, then ``build/debug/src``;
    5. the system's: ``libaswf.so.1`` where the dynamic loader finds it
       (``/usr/lib``, where the .deb puts it, the ld.so cache,
       ``LD_LIBRARY_PATH``), then what ``ctypes.util.find_library("aswf")``
       names.

    The first two are used as given: a file that is missing or does not load
    is an error, not a reason to look further. Of the others the first
    existing file is loaded. :class:`LibraryNotFoundError` names every place
    looked in.

    Example:
        >>> lib = aswf.load_library()              # doctest: +SKIP
        >>> lib = aswf.load_library("build/release/src/libaswf.so")  # doctest: +SKIP
        >>> lib.path                               # doctest: +SKIP
        'build/release/src/libaswf.so'
    """
    if path is not None:
        explicit = Path(os.fspath(path))
        if not explicit.is_file():
            raise LibraryNotFoundError(f"the aswf library given, {explicit}, is not a file")
        return _load_once(explicit)
    from_env = os.environ.get(ENV_VAR)
    if from_env:
        if not Path(from_env).is_file():
            raise LibraryNotFoundError(f"{ENV_VAR} is set to {from_env}, which is not a file")
        return _load_once(Path(from_env))
    candidates = candidate_paths()
    for candidate in candidates:
        if candidate.is_file():
            return _load_once(candidate)
    system = _system_library()
    if system is not None:
        return system
    looked = "\n".join(f"  {candidate}" for candidate in candidates)
    raise LibraryNotFoundError(
        f"cannot find the aswf library. Looked in, in order:\n  {ENV_VAR} (not set)\n{looked}\n"
        f"  the system's: {', '.join(_file_names())} through the dynamic loader, and "
        f"ctypes.util.find_library('aswf')\n"
        f"Install the package from the source tree (pip install ./python builds the library "
        f"into it), install the library (the .deb, or cmake --install), or set {ENV_VAR} to "
        f"its path.")


def _system_library() -> Optional[Library]:
    """The library the dynamic loader finds by name, if it finds one."""
    names = list(_file_names())
    found = ctypes.util.find_library("aswf")
    if found and found not in names:
        names.append(found)
    for name in names:
        try:
            ctypes.CDLL(name)
        except OSError:
            continue
        return _load_once(name)
    return None
