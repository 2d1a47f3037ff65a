#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The Python package's loader, run on this machine's Python as a Windows Python of the build's
# bitness would run it, with the real DLLs of the builds and the real Windows loader under
# Wine in place of ctypes.WinDLL: where ctypes would load a DLL, dll_names_host.exe loads it
# with LoadLibraryA and looks up every name the package then declares with GetProcAddress.
# No Windows Python runs here, so ctypes itself and the calls through it are not tested.
#
#   python_loader_test.py SOURCE BITS HOST_EXE OTHER_DLL
#   (the build's DLL is the one the package finds itself: SOURCE/build-winBITS/bin/QUENDA.dll;
#   OTHER_DLL, the other architecture's, or "" when that build is not there)
import ctypes
import os
import subprocess
import sys

source, bits, host, other_dll = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
sys.path.insert(0, os.path.join(source, "python"))
from quenda import _library  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


class Names:
    """Hands out a function for every name asked, and keeps the names."""

    def __init__(self):
        self.asked = []

    def __getitem__(self, name):
        self.asked.append(name)
        return ctypes.CFUNCTYPE(None)()


_library._WINDOWS = True
_library._BITS = bits
names = Names()
_library._declare(names)
check(len(names.asked) == 34, f"{len(names.asked)} names declared")


def host_run(path, symbols):
    return subprocess.run(["timeout", "120", "wine", host, path, *symbols],
                          capture_output=True, text=True)


def load_in_wine(path):
    """ctypes.WinDLL's part: the DLL loaded by Windows' loader, the package's names found."""
    run = host_run(path, names.asked)
    if run.returncode == 2:
        error = OSError(f"[WinError] {run.stdout.strip()}")
        error.winerror = int(run.stdout.split()[-1])
        raise error
    check(run.returncode == 0, f"{path}: {run.stdout.strip() or run.returncode}")
    return Names()


def fresh_load():
    _library._loaded = None
    return _library.library()


_library._open = load_in_wine
os.environ.pop("QUENDA_LIBRARY", None)
# The package's own search: in a checkout, the build of its bitness.
own_dll = os.path.join(source, f"build-win{bits}", "bin", "QUENDA.dll")
loaded = fresh_load()
check(loaded.path == own_dll, f"loaded {loaded.path}, not {own_dll}")
check(_library.pe_bits(own_dll) == bits, f"{own_dll}: pe_bits {_library.pe_bits(own_dll)}")

if other_dll:
    other = 96 - bits
    check(_library.pe_bits(other_dll) == other, f"{other_dll}: pe_bits")
    # Named by QUENDA_LIBRARY, the other architecture's DLL is passed over, never loaded.
    os.environ["QUENDA_LIBRARY"] = other_dll
    try:
        fresh_load()
        check(False, f"{other_dll} was taken by a {bits}-bit Python")
    except OSError as error:
        check(f"{other_dll} (a {other}-bit DLL)" in str(error), str(error))
        check(f"This Python is {bits}-bit: it needs the {bits}-bit QUENDA.dll" in str(error),
              str(error))
    # What the package takes Windows to answer such a load, which it turns into that message
    # when the header could not tell: error 193.
    run = host_run(other_dll, [])
    check(run.returncode == 2 and run.stdout.strip() == "LoadLibrary error 193",
          f"loading {other_dll}: {run.stdout.strip()} ({run.returncode})")
    # And the other build's names are not this DLL's.
    _library._BITS = other
    other_names = Names()
    _library._declare(other_names)
    run = host_run(own_dll, other_names.asked[:3])
    check(run.returncode == 1 and run.stdout.count("missing ") == 3,
          f"the {other}-bit names in {own_dll}: {run.stdout.strip()}")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
