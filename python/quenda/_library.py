# SPDX-License-Identifier: MIT
"""Finding and loading the QUENDA library, with every prototype of its 34 functions declared
(the prototypes are quenda.h's, in _prototypes.py, which the build writes from it).

The library is found in this order:
  1. the path in the environment variable QUENDA_LIBRARY;
  2. the source tree's build folder (build/libquenda.so; on Windows build-win64/bin/QUENDA.dll
     for a 64-bit Python, build-win32/bin/QUENDA.dll for a 32-bit one), when this package runs
     from a checkout of the project;
  3. the system's library path (an installed libquenda.so, or its versioned name, or
     QUENDA.dll on Windows).

On Windows a DLL loads only into a process of its own architecture: a 64-bit Python needs the
64-bit QUENDA.dll (plain export names, StartIntr), a 32-bit Python the 32-bit one (decorated
names, _StartIntr@28). A DLL of the other architecture is passed over, saying so; when no DLL
fits, the error says which one this Python needs.

The library keeps one state for the whole process, and the simulated card reads its settings
(QM3816_SIM) when the library is loaded: the first call of this package loads it, once.
"""

import ctypes
import ctypes.util
import os
import pathlib
import struct
import sys
import threading
from typing import TYPE_CHECKING, Any, Dict, Iterator, List, Optional, Tuple, cast

from ._prototypes import PROTOTYPES

_WINDOWS = sys.platform == "win32"
# The interpreter's pointer size in bits: the architecture of the DLL it can load.
_BITS = struct.calcsize("P") * 8
# What Windows answers LoadLibrary for a DLL of the other architecture.
_ERROR_BAD_EXE_FORMAT = 193

# One library call at a time, in the whole process: the library's error code and command
# blocks are shared. Every call of this package, with the reading of its error code, holds it.
# Not re-entrant: nothing is called while it is held but the library.
CALL_LOCK = threading.Lock()

_loaded = None
_load_lock = threading.Lock()


def _candidates() -> Iterator[str]:
    """The paths to try, in order; the versioned name is asked of the system only when the
    others have failed."""
    named = os.environ.get("QUENDA_LIBRARY")
    if named:
        yield named
        return
    file_name = "QUENDA.dll" if _WINDOWS else "libquenda.so"
    checkout = pathlib.Path(__file__).resolve().parents[2]
    if (checkout / "include" / "quenda.h").is_file():
        if _WINDOWS:
            yield str(checkout / f"build-win{_BITS}" / "bin" / file_name)
        else:
            yield str(checkout / "build" / file_name)
    yield file_name
    # An installed run-time package may hold only the versioned name (libquenda.so.0).
    versioned = None if _WINDOWS else ctypes.util.find_library("quenda")
    if versioned and versioned != file_name:
        yield versioned


def pe_bits(path: "str | os.PathLike[str]") -> Optional[int]:
    """32 or 64 for a Windows DLL of x86 or x86-64, from the machine field of its PE header;
    None for any other file, or one that cannot be read."""
    try:
        with open(path, "rb") as file:
            dos = file.read(64)
            if len(dos) < 64 or dos[:2] != b"MZ":
                return None
            file.seek(int.from_bytes(dos[60:64], "little"))
            header = file.read(6)
    except OSError:
        return None
    if len(header) < 6 or header[:4] != b"PE\0\0":
        return None
    return {0x014C: 32, 0x8664: 64}.get(int.from_bytes(header[4:6], "little"))


def _open(path: str) -> Any:
    if _WINDOWS:
        return ctypes.WinDLL(path)  # type: ignore[attr-defined]
    return ctypes.CDLL(path)


def _declare(handle: Any) -> Dict[str, Any]:
    functions = {}
    prototypes = cast(Dict[str, Tuple[Any, List[Any]]], PROTOTYPES)
    for name, (result, arguments) in prototypes.items():
        # The 32-bit QUENDA.dll exports each function under its decorated name only
        # (_StartIntr@28); the 64-bit one, as Linux, under its plain name.
        symbol = f"_{name}@{4 * len(arguments)}" if _WINDOWS and _BITS == 32 else name
        function = handle[symbol]
        function.restype = result
        function.argtypes = arguments
        functions[name] = function
    return functions


class Library:
    """The loaded library: its path and the 34 functions as attributes."""

    if TYPE_CHECKING:  # the 34 functions, declared by _declare
        def __getattr__(self, name: str) -> Any: ...

    def __init__(self, path: str, handle: Any) -> None:
        self.path = path
        self._handle = handle  # keeps the library loaded
        self.__dict__.update(_declare(handle))


def library() -> "Library":
    """The loaded library, loading it on first use. Raises OSError naming the paths tried."""
    global _loaded
    with _load_lock:
        if _loaded is None:
            tried = []
            for path in _candidates():
                if os.sep in path and not os.path.exists(path):
                    tried.append(f"{path} (no such file)")
                    continue
                bits = pe_bits(path) if _WINDOWS else None
                if bits is not None and bits != _BITS:
                    tried.append(f"{path} (a {bits}-bit DLL)")
                    continue
                try:
                    _loaded = Library(path, _open(path))
                    break
                except OSError as error:
                    if getattr(error, "winerror", None) == _ERROR_BAD_EXE_FORMAT:
                        tried.append(f"{path} (not a {_BITS}-bit DLL)")
                    else:
                        tried.append(f"{path} ({error})")
            else:
                raise OSError("cannot load the QUENDA library; tried: " + "; ".join(tried) +
                              ". " + _which_library() + "Set QUENDA_LIBRARY to its path.")
        return _loaded


def _which_library() -> str:
    """What to look for, on Windows, where the DLL's architecture must be the interpreter's."""
    if not _WINDOWS:
        return ""
    other = 32 if _BITS == 64 else 64
    return (f"This Python is {_BITS}-bit: it needs the {_BITS}-bit QUENDA.dll (from "
            f"quenda-<version>-win{_BITS}.zip), and cannot load the {other}-bit one. ")
