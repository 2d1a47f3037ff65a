"""Finding and loading the QUENDA library, with every prototype of its 34 functions declared.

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
from typing import TYPE_CHECKING, Any, Dict, Iterator, List, Tuple

_WINDOWS = sys.platform == "win32"

c_i32, c_u32, c_u16 = ctypes.c_int32, ctypes.c_uint32, ctypes.c_uint16
c_ptr = ctypes.c_void_p
p_i32, p_u32, p_u16 = ctypes.POINTER(c_i32), ctypes.POINTER(c_u32), ctypes.POINTER(c_u16)
p_f32 = ctypes.POINTER(ctypes.c_float)

# name: (result, argument types), as include/quenda.h declares them. Every integer argument
# is a 32-bit slot; the window and the message parameters of RegisterNotify are pointer-wide.
PROTOTYPES: Dict[str, Tuple[Any, List[Any]]] = {
    "GetLastADError": (c_i32, []),
    "Initial": (c_u32, [c_u32, c_u32, c_u32, c_u32]),
    "ConfigInfo": (None, [ctypes.c_char_p, p_i32, p_i32, p_u32, p_i32, p_f32, p_f32, p_i32]),
    "CardFrequency": (c_u32, [p_f32]),
    "GetADPropStrSize": (c_u32, []),
    "GetADPropString": (c_u32, [ctypes.c_char_p]),
    "IOCtl": (c_u32, [c_i32, c_ptr, c_i32, c_ptr]),
    "Zor_Init": (c_u32, [c_u32, c_u32, c_u32]),
    "Zor_DI": (c_u32, [c_u32, p_u16]),
    "Zor_DO": (c_u32, [c_u32, c_u32]),
    "Zor_SetPGA": (c_u32, [c_u32]),
    "Zor_SetChn": (c_u32, [c_u32]),
    "Zor_StartAD": (c_u32, []),
    "Zor_ADR1": (c_u32, [p_u16]),
    "Zor_ADResult": (c_u32, [c_u32, p_u16]),
    "Zor_DA": (c_u32, [c_u32, c_u32]),
    "Zor_CounterOut": (c_u32, [c_u32, c_u32, c_u32, c_u32]),
    "Zor_USB_Inportb": (c_u32, [c_u32, c_u32, p_u16]),
    "Zor_USB_Outportb": (c_u32, [c_u32, c_u32, p_u16]),
    "StartIntr": (c_u32, [c_u32, c_u32, c_u32, c_u32, c_i32, c_u32, c_u32]),
    "StartSnapshot": (c_u32, [c_u32, c_u32, c_u32, c_u32, c_i32, c_u32, c_u32, c_u32]),
    "StopIntr": (c_u32, []),
    "QueryBuf": (c_u16, []),
    "ADResult": (c_u32, [c_ptr]),
    "ADResultRecent": (c_u32, [c_ptr]),
    "GetSnapshot": (c_u32, [c_ptr, c_u32, p_u32]),
    "RegisterNotify": (c_u32, [c_u32, ctypes.c_ssize_t, c_u32, ctypes.c_size_t,
                               ctypes.c_ssize_t]),
    "ChannelFrq": (ctypes.c_double, [c_i32, c_i32]),
    "inportb": (c_u16, [c_u32]),
    "inport": (c_u16, [c_u32]),
    "inportdw": (c_u32, [c_u32]),
    "outportb": (None, [c_u32, c_u32]),
    "outport": (None, [c_u32, c_u32]),
    "outportdw": (None, [c_u32, c_u32]),
}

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
    for name, (result, arguments) in PROTOTYPES.items():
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
