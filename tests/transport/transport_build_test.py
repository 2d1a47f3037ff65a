#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A build of libquenda.so against what it says of its transports: the ELF note that front
ends read without loading the library (section .note.quenda, owner "QUENDA", type 1), and the
loads under QUENDA_DEVICE settings, each in a process of its own.

Usage: transport_build_test.py LIBRARY EXPECTED_NOTE_TEXT OBJCOPY READELF
A library whose note names a default transport must open the card under that name and under
no setting; every other setting, and every setting of a library without transports, must
fail the load with ERR_DEVICE_NOT_OPEN."""
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import unittest

LIBRARY, EXPECTED, OBJCOPY, READELF = sys.argv[1:5]
ERR_DEVICE_NOT_OPEN = 2
NOTE_TYPE = 1

# The load in a fresh process: Initial's result and the error code it leaves.
PROBE = """
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
lib.Initial.restype = ctypes.c_uint32
lib.GetLastADError.restype = ctypes.c_int32
print(lib.Initial(0, 0, 0, 0), lib.GetLastADError())
"""


def read_notes(path):
    """The notes of section .note.quenda as (owner, type, text) tuples."""
    with tempfile.TemporaryDirectory() as work:
        out = pathlib.Path(work, "note")
        subprocess.run([OBJCOPY, "-O", "binary", "--only-section=.note.quenda", path, out],
                       check=True)
        data = out.read_bytes()
    notes = []
    while len(data) >= 12:
        name_size, text_size, kind = struct.unpack_from("<III", data)
        name_end = 12 + (name_size + 3) // 4 * 4
        text = data[name_end:name_end + text_size]
        notes.append((data[12:12 + name_size], kind, text))
        data = data[name_end + (text_size + 3) // 4 * 4:]
    return notes


def load(setting):
    env = dict(os.environ, QM3816_SIM="pace=none")
    env.pop("QUENDA_DEVICE", None)
    if setting is not None:
        env["QUENDA_DEVICE"] = setting
    run = subprocess.run([sys.executable, "-c", PROBE, LIBRARY], env=env, capture_output=True,
                         text=True, timeout=60, check=True)
    initialised, error = (int(word) for word in run.stdout.split())
    return initialised, error, run.stderr


class TransportBuild(unittest.TestCase):
    def test_note_names_the_transports(self):
        self.assertEqual(read_notes(LIBRARY), [(b"QUENDA\0", NOTE_TYPE, EXPECTED.encode() + b"\0")])
        # The system's own reader sees it as a note of that owner.
        listing = subprocess.run([READELF, "-n", "-W", LIBRARY], capture_output=True, text=True,
                                 check=True).stdout
        self.assertIn(".note.quenda", listing)
        self.assertIn("QUENDA", listing)

    def test_simulated_card_is_inside_only_with_its_transport(self):
        fields = dict(item.split("=", 1) for item in EXPECTED.split(";"))
        # The simulated card's settings variable is named by the card's code only.
        has_card = b"QM3816_SIM" in pathlib.Path(LIBRARY).read_bytes()
        self.assertEqual(has_card, "sim" in fields["transports"].split(","))

    def test_loads_follow_the_setting(self):
        fields = dict(item.split("=", 1) for item in EXPECTED.split(";"))
        default = fields["default"]
        built = [name for name in fields["transports"].split(",") if name]
        settings = [None, "", "sim", "driver", "Sim", "sim ", " sim", "si", "simx", "none",
                    "replay:trace.bin", "remote://127.0.0.1:1"]
        for setting in settings:
            with self.subTest(QUENDA_DEVICE=setting):
                chosen = default if not setting else setting
                initialised, error, stderr = load(setting)
                if chosen in built:
                    self.assertEqual((initialised, error), (1, 0))
                else:
                    self.assertEqual((initialised, error), (0, ERR_DEVICE_NOT_OPEN))
                if "replay" in built and chosen.startswith("replay:"):
                    # A replay that the user asked for says why it cannot go on (here: the
                    # recording is missing).
                    self.assertEqual(stderr, "quenda: replay of trace.bin: cannot be read "
                                             "(No such file or directory)\n")
                elif "remote" in built and chosen.startswith("remote:"):
                    # So does a remote card (here: no token was given).
                    self.assertEqual(stderr, "quenda: the remote card at 127.0.0.1:1 needs the "
                                             "server's token in QUENDA_TOKEN (the first line of "
                                             "quenda serve gives it)\n")
                else:
                    # Otherwise the library writes nothing on the application's stderr.
                    self.assertEqual(stderr, "")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
