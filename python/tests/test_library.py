"""Where the package finds the library, and the prototypes it declares: the 34 functions of
the library, under the decorated names of QUENDA.dll's export table on Windows."""

import ctypes

from conftest import ABI_DIR, SOURCE
from quenda import _library


class FakeHandle:
    """Stands in for a loaded library: hands out a function for every symbol asked."""

    def __init__(self):
        self.asked = []

    def __getitem__(self, symbol):
        self.asked.append(symbol)
        return ctypes.CFUNCTYPE(None)()


def test_windows_names_are_the_dlls_export_table(monkeypatch):
    monkeypatch.setattr(_library, "_WINDOWS", True)
    handle = FakeHandle()
    _library._declare(handle)
    exports = [line for line in (ABI_DIR / "expected_exports.txt").read_text().splitlines()
               if line and not line.startswith("#")]
    assert sorted(handle.asked) == sorted(exports)


def test_linux_names_are_the_plain_names_of_the_header(monkeypatch):
    monkeypatch.setattr(_library, "_WINDOWS", False)
    handle = FakeHandle()
    functions = _library._declare(handle)
    header = (SOURCE / "include" / "quenda.h").read_text()
    assert len(handle.asked) == 34
    for name in handle.asked:
        assert f" QUENDA_CALL {name}(" in header, name
    assert functions["ChannelFrq"].restype is ctypes.c_double
    assert functions["QueryBuf"].restype is ctypes.c_uint16


def test_the_library_is_looked_for_by_variable_then_build_tree_then_system(monkeypatch):
    monkeypatch.setattr(_library, "_WINDOWS", False)
    monkeypatch.setenv("QUENDA_LIBRARY", "/opt/q/libquenda.so")
    assert list(_library._candidates()) == ["/opt/q/libquenda.so"]
    monkeypatch.delenv("QUENDA_LIBRARY")
    monkeypatch.setattr(_library.ctypes.util, "find_library", lambda name: "libquenda.so.0")
    assert list(_library._candidates()) == [str(SOURCE / "build" / "libquenda.so"), "libquenda.so",
                                      "libquenda.so.0"]
    monkeypatch.setattr(_library, "_WINDOWS", True)
    assert list(_library._candidates())[-1] == "QUENDA.dll"
