"""Finding and loading the QUENDA library, with every prototype of its 34 functions declared
(the prototypes are quenda.h's, in _prototypes.py, which the build writes from it).

The library is found in this order:
  1. the path in the environment variable QUENDA_LIBRARY;
  2. the source tree's build folder (build/libquenda.so), when this package runs from a
     checkout of the project;
  3. the system's library path (an installed libquenda.so, or its versioned name, or
     QUENDA.dll on Windows).

The library keeps one state for the whole process, and the simulated card reads its settings
(QM3816_SIM) when the library is loaded: the first call of this package loads it, once.
"""

import ctypes
import ctypes.util
import os
import pathlib
import sys
import threading
from typing import TYPE_CHECKING, Any, Dict, Iterator, List, Tuple, cast

from ._prototypes import PROTOTYPES

_WINDOWS = sys.platform == "win32"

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
        yield str(checkout / "build" / file_name)
    yield file_name
    # An installed run-time package may hold only the versioned name (libquenda.so.0).
    versioned = None if _WINDOWS else ctypes.util.find_library("quenda")
    if versioned and versioned != file_name:
        yield versioned


def _open(path: str) -> Any:
    if _WINDOWS:
        return ctypes.WinDLL(path)  # type: ignore[attr-defined]
    return ctypes.CDLL(path)


def _declare(handle: Any) -> Dict[str, Any]:
    functions = {}
    prototypes = cast(Dict[str, Tuple[Any, List[Any]]], PROTOTYPES)
    for name, (result, arguments) in prototypes.items():
        # QUENDA.dll exports each function under its decorated name only: _StartIntr@28.
        symbol = f"_{name}@{4 * len(arguments)}" if _WINDOWS else name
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
                try:
                    _loaded = Library(path, _open(path))
                    break
                except OSError as error:
                    tried.append(f"{path} ({error})")
            else:
                raise OSError("cannot load the QUENDA library; tried: " + "; ".join(tried) +
                              ". Set QUENDA_LIBRARY to its path.")
        return _loaded
