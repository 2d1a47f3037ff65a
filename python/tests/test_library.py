# SPDX-License-Identifier: MIT
"""Where the package finds the library, and the prototypes it declares: the 34 functions of
the library, under the names of the 32-bit or the 64-bit QUENDA.dll's export table on Windows.
No Windows Python runs here: the Windows cases set the platform and the interpreter's bitness
the package sees, and the DLLs are files with the PE header of each architecture."""

import ctypes

import pytest

from conftest import ABI_DIR, SOURCE
from quenda import _library


class FakeHandle:
    """Stands in for a loaded library: hands out a function for every symbol asked."""

    def __init__(self):
        self.asked = []

    def __getitem__(self, symbol):
        self.asked.append(symbol)
        return ctypes.CFUNCTYPE(None)()


@pytest.mark.parametrize("bits, table", [(32, "expected_exports.txt"),
                                         (64, "win64/expected_exports.txt")])
def test_windows_names_are_the_dlls_export_table(monkeypatch, bits, table):
    monkeypatch.setattr(_library, "_WINDOWS", True)
    monkeypatch.setattr(_library, "_BITS", bits)
    handle = FakeHandle()
    _library._declare(handle)
    exports = [line for line in (ABI_DIR / table).read_text().splitlines()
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
    for bits in (32, 64):
        monkeypatch.setattr(_library, "_BITS", bits)
        assert list(_library._candidates()) == [
            str(SOURCE / f"build-win{bits}" / "bin" / "QUENDA.dll"), "QUENDA.dll"]


def pe_file(path, machine, pe_offset=0x80, signature=b"PE\0\0"):
    """A file with a DOS header naming a PE header of the given machine at pe_offset."""
    dos = bytearray(64)
    dos[:2] = b"MZ"
    dos[60:64] = pe_offset.to_bytes(4, "little")
    data = bytes(dos) + bytes(pe_offset - 64) + signature + machine.to_bytes(2, "little")
    path.write_bytes(data + bytes(64))
    return path


@pytest.mark.parametrize("machine, bits", [(0x014C, 32), (0x8664, 64), (0xAA64, None),
                                           (0x014D, None), (0x6486, None)])
def test_a_dlls_architecture_is_read_from_its_pe_header(tmp_path, machine, bits):
    assert _library.pe_bits(pe_file(tmp_path / "QUENDA.dll", machine)) == bits


def test_a_file_without_a_whole_pe_header_has_no_architecture(tmp_path):
    cases = {
        "empty": b"",
        "short": b"MZ" + bytes(40),
        "no MZ": b"ZM" + bytes(62),
    }
    for name, data in cases.items():
        (tmp_path / name).write_bytes(data)
        assert _library.pe_bits(tmp_path / name) is None, name
    assert _library.pe_bits(pe_file(tmp_path / "sig", 0x8664, signature=b"PE\0\1")) is None
    # The PE header named past the end of the file.
    (tmp_path / "past").write_bytes(pe_file(tmp_path / "full", 0x8664).read_bytes()[:0x82])
    assert _library.pe_bits(tmp_path / "past") is None
    assert _library.pe_bits(tmp_path / "missing") is None


@pytest.fixture
def windows(monkeypatch):
    """The package as a Windows Python sees it, nothing loaded yet; returns the paths that
    the loader was asked to open."""
    monkeypatch.setattr(_library, "_WINDOWS", True)
    monkeypatch.setattr(_library, "_loaded", None)
    opened = []

    def fake_open(path):
        opened.append(path)
        return FakeHandle()

    monkeypatch.setattr(_library, "_open", fake_open)
    return opened


@pytest.mark.parametrize("bits", [32, 64])
def test_the_dll_of_the_interpreters_architecture_is_loaded(monkeypatch, tmp_path, windows, bits):
    monkeypatch.setattr(_library, "_BITS", bits)
    dll = pe_file(tmp_path / "QUENDA.dll", {32: 0x014C, 64: 0x8664}[bits])
    monkeypatch.setenv("QUENDA_LIBRARY", str(dll))
    assert _library.library().path == str(dll)
    assert windows == [str(dll)]


@pytest.mark.parametrize("bits, other", [(64, 32), (32, 64)])
def test_a_dll_of_the_other_architecture_is_refused_saying_which_is_needed(
        monkeypatch, tmp_path, windows, bits, other):
    monkeypatch.setattr(_library, "_BITS", bits)
    dll = pe_file(tmp_path / "QUENDA.dll", {32: 0x014C, 64: 0x8664}[other])
    monkeypatch.setenv("QUENDA_LIBRARY", str(dll))
    with pytest.raises(OSError) as raised:
        _library.library()
    message = str(raised.value)
    assert f"{dll} (a {other}-bit DLL)" in message
    assert f"This Python is {bits}-bit: it needs the {bits}-bit QUENDA.dll" in message
    assert f"quenda-<version>-win{bits}.zip" in message
    assert windows == []  # never handed to the loader


def test_the_loaders_bad_format_error_names_the_architecture(monkeypatch, windows):
    # A DLL that the system finds by name on its path, of the other architecture.
    monkeypatch.setattr(_library, "_BITS", 64)
    monkeypatch.delenv("QUENDA_LIBRARY", raising=False)
    monkeypatch.setattr(_library, "_candidates", lambda: iter(["QUENDA.dll"]))

    def bad_format(path):
        error = OSError(22, "[WinError 193] %1 is not a valid Win32 application")
        error.winerror = 193
        raise error

    monkeypatch.setattr(_library, "_open", bad_format)
    with pytest.raises(OSError) as raised:
        _library.library()
    assert "QUENDA.dll (not a 64-bit DLL)" in str(raised.value)
    assert "it needs the 64-bit QUENDA.dll" in str(raised.value)


def test_linux_errors_say_nothing_of_windows_architectures(monkeypatch, tmp_path):
    monkeypatch.setattr(_library, "_WINDOWS", False)
    monkeypatch.setattr(_library, "_loaded", None)
    monkeypatch.setenv("QUENDA_LIBRARY", str(tmp_path / "libquenda.so"))
    with pytest.raises(OSError) as raised:
        _library.library()
    assert "(no such file)" in str(raised.value)
    assert "bit" not in str(raised.value)
