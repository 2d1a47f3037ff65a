# SPDX-License-Identifier: MIT
"""Where the samples come from: the transport the loaded library serves the device with, by
the rule of include/quenda/provenance.hpp (the tests check both against the shared table).

The library's build marks its file with its transports and its default: on Linux an ELF
note (name "QUENDA", type 1) "default=sim;transports=sim,driver", on Windows the strings
QuendaTransport (the default) and QuendaTransports (all) of the DLL's version resource.
QUENDA_DEVICE, read when the library is loaded, chooses another ("sim", "driver",
"replay:FILE", "remote://..."). Without the mark, or with a QUENDA_DEVICE the library does
not serve, the transport is unknown: never guessed. (The Windows reading is not run by the
tests, which run Python on Linux only.)
"""

import ctypes
import dataclasses
import os
import struct
import sys
from typing import Any, Optional

_PT_NOTE = 4


@dataclasses.dataclass(frozen=True)
class Provenance:
    """transport: "sim", "driver", "replay", "remote", or None when unknown; chosen_by: "the
    library's default" or "QUENDA_DEVICE"; simulated: True, False, or None when unknown."""
    transport: Optional[str]
    chosen_by: Optional[str]
    simulated: Optional[bool]

    @property
    def simulated_word(self) -> str:
        """"true", "false" or "unknown", as every output writes it."""
        return "unknown" if self.simulated is None else str(self.simulated).lower()

    def describe(self) -> str:
        """"simulated card (the library's default)", "card driver (QUENDA_DEVICE)", ..."""
        if self.transport is None:
            return "unknown (the library says nothing of its transport)"
        what = {"sim": "simulated card", "driver": "card driver"}.get(self.transport,
                                                                      self.transport)
        return f"{what} ({self.chosen_by})"


UNKNOWN = Provenance(None, None, None)


def _mark_value(mark: str, key: str) -> Optional[str]:
    for item in mark.split(";"):
        name, equals, value = item.partition("=")
        if equals and name == key:
            return value
    return None


def provenance_from(mark: Optional[str], device: Optional[str]) -> Provenance:
    """The provenance a library's mark (None: no mark) and QUENDA_DEVICE (None or "": not
    set) give."""
    if mark is None:
        return UNKNOWN
    if device:
        transport = device.partition(":")[0]
        listed = _mark_value(mark, "transports")
        if listed is None or transport not in listed.split(","):
            return UNKNOWN
        chosen_by = "QUENDA_DEVICE"
    else:
        transport = _mark_value(mark, "default") or ""
        if not transport:
            return UNKNOWN
        chosen_by = "the library's default"
    return Provenance(transport, chosen_by, {"sim": True, "driver": False}.get(transport))


def _elf_note(path: str) -> Optional[str]:
    """The descriptor of the QUENDA note of type 1 in the ELF file's PT_NOTE segments."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[5] != 1:  # little-endian only
        return None
    wide = data[4] == 2
    if wide:
        phoff, = struct.unpack_from("<Q", data, 0x20)
        entry_size, count = struct.unpack_from("<HH", data, 0x36)
    else:
        phoff, = struct.unpack_from("<I", data, 0x1C)
        entry_size, count = struct.unpack_from("<HH", data, 0x2A)
    for i in range(count):
        at = phoff + i * entry_size
        kind, = struct.unpack_from("<I", data, at)
        if kind != _PT_NOTE:
            continue
        offset, size = (struct.unpack_from("<QxxxxxxxxxxxxxxxxQ", data, at + 8) if wide else
                        struct.unpack_from("<IxxxxxxxxI", data, at + 4))
        note, end = offset, min(offset + size, len(data))
        while end - note >= 12:
            name_size, desc_size, note_type = struct.unpack_from("<III", data, note)
            name_at = note + 12
            desc_at = name_at + (name_size + 3) // 4 * 4
            if desc_at + desc_size > end:
                break
            if note_type == 1 and data[name_at:name_at + name_size] == b"QUENDA\0":
                return data[desc_at:desc_at + desc_size].split(b"\0")[0].decode("ascii")
            note = desc_at + (desc_size + 3) // 4 * 4
    return None


def _file_holding(address: int) -> Optional[str]:
    """The file mapped at address in this process (Linux: /proc/self/maps)."""
    try:
        with open("/proc/self/maps") as maps:
            for line in maps:
                fields = line.split(maxsplit=5)
                low, _, high = fields[0].partition("-")
                if int(low, 16) <= address < int(high, 16) and len(fields) == 6:
                    return fields[5].strip()
    except OSError:
        return None
    return None


def _version_string(handle: int, key: str) -> Optional[str]:
    """The string key of the version resource of the loaded module handle (Windows)."""
    kernel = ctypes.WinDLL("kernel32")  # type: ignore[attr-defined]
    kernel.FindResourceW.restype = ctypes.c_void_p
    kernel.FindResourceW.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    kernel.LoadResource.restype = ctypes.c_void_p
    kernel.LoadResource.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    kernel.LockResource.restype = ctypes.c_void_p
    kernel.LockResource.argtypes = [ctypes.c_void_p]
    kernel.SizeofResource.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    found = kernel.FindResourceW(handle, 1, 16)  # VS_VERSION_INFO, RT_VERSION
    loaded = kernel.LoadResource(handle, found) if found else None
    address = kernel.LockResource(loaded) if loaded else None
    if not address:
        return None
    data = ctypes.string_at(address, kernel.SizeofResource(handle, found))
    wanted = (key + "\0").encode("utf-16-le")
    at = data.find(wanted)
    while at >= 0 and at % 2:
        at = data.find(wanted, at + 1)
    if at < 0:
        return None
    value = (at + len(wanted) + 3) // 4 * 4
    end = value
    while end + 1 < len(data) and data[end:end + 2] != b"\0\0":
        end += 2
    return data[value:end].decode("utf-16-le")


def library_mark(library: Any) -> Optional[str]:
    """The mark of the loaded library (a _library.Library), or None."""
    try:
        if sys.platform == "win32":
            # The default and all the transports, as the two strings of the resource.
            handle = library._handle._handle
            default = _version_string(handle, "QuendaTransport")
            listed = _version_string(handle, "QuendaTransports")
            if default is None or listed is None:
                return None
            return f"default={default};transports={listed}"
        address = ctypes.cast(library.StartIntr, ctypes.c_void_p).value
        path = _file_holding(address) if address else None
        return _elf_note(path) if path else None
    except (OSError, ValueError, struct.error, UnicodeDecodeError):
        return None


def library_provenance(library: Any) -> Provenance:
    """The provenance of the loaded library, by its mark and QUENDA_DEVICE."""
    return provenance_from(library_mark(library), os.environ.get("QUENDA_DEVICE"))
