#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The generator of the export lists and Python tables against the real headers and against
copies of quenda.h and quenda.hpp with one declaration changed: what it writes follows the
headers, and what it cannot read it refuses, naming the line or the field.

Usage: quenda_abi_test.py GENERATOR QUENDA_H QUENDA_ERRORS_HPP QUENDA_HPP"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

GENERATOR, HEADER, ERRORS, CPP_HEADER = sys.argv[1:5]
REAL = pathlib.Path(HEADER).read_text()
REAL_CPP = pathlib.Path(CPP_HEADER).read_text()
STOP = "QUENDA_API uint32_t QUENDA_CALL StopIntr(void);"


def generate(header_text, cpp_text=REAL_CPP):
    """(status, stderr, {file: text}) of a run over header_text and cpp_text."""
    with tempfile.TemporaryDirectory() as work:
        header = pathlib.Path(work, "quenda.h")
        header.write_text(header_text)
        cpp_header = pathlib.Path(work, "quenda.hpp")
        cpp_header.write_text(cpp_text)
        out = pathlib.Path(work, "out")
        run = subprocess.run([sys.executable, GENERATOR, header, ERRORS, cpp_header, out],
                             capture_output=True, text=True)
        files = ({str(p.relative_to(out)): p.read_text() for p in out.rglob("*") if p.is_file()}
                 if out.is_dir() else {})
        return run.returncode, run.stderr, files


class Generator(unittest.TestCase):
    def test_real_header(self):
        status, stderr, files = generate(REAL)
        self.assertEqual((status, stderr), (0, ""))
        self.assertIn("\n    StartIntr;\n", files["exports.map"])
        self.assertIn("  local: *;", files["exports.map"])
        self.assertIn("\n  _StartIntr@28 = StartIntr@28\n", files["quenda_exports.def"])
        self.assertIn("\n  StartIntr@28 == _StartIntr@28\n", files["quenda_import.def"])
        self.assertIn("\n  _RegisterNotify@20\n", files["quenda.def"])
        self.assertIn("\n_ChannelFrq@8\n", files["expected_exports.txt"])
        self.assertIn("\n_GetLastADError@0\n", files["expected_exports.txt"])
        # The 64-bit DLL: plain names in each, and no decorated one.
        for name in ("quenda_exports.def", "quenda_import.def", "quenda.def"):
            self.assertIn("\n  StartIntr\n", files[f"win64/{name}"])
            self.assertNotIn("@", files[f"win64/{name}"].split("EXPORTS", 1)[1])
        self.assertIn("\nChannelFrq\n", files["win64/expected_exports.txt"])
        self.assertEqual(len(files["win64/expected_exports.txt"].splitlines()), 35)
        namespace = {}
        exec(files["_prototypes.py"], namespace)
        import ctypes
        prototypes = namespace["PROTOTYPES"]
        self.assertEqual(prototypes["ChannelFrq"], (ctypes.c_double, [ctypes.c_int32] * 2))
        self.assertEqual(prototypes["QueryBuf"], (ctypes.c_uint16, []))
        self.assertEqual(prototypes["outportdw"], (None, [ctypes.c_uint32] * 2))
        self.assertEqual(prototypes["RegisterNotify"][1],
                         [ctypes.c_uint32, ctypes.c_ssize_t, ctypes.c_uint32, ctypes.c_size_t,
                          ctypes.c_ssize_t])
        self.assertEqual(prototypes["Zor_USB_Outportb"][1][2], ctypes.POINTER(ctypes.c_uint16))
        exec(files["_error_table.py"], namespace)
        codes = {name: code for code, name, _ in namespace["CODES"]}
        self.assertEqual((codes["ERR_DEVICE_NOT_OPEN"], codes["SIM_ERR_NO_RESOURCES"]), (2, 4105))

    def test_a_new_declaration_reaches_every_list(self):
        added = STOP + "\nQUENDA_API uint32_t QUENDA_CALL Zor_Extra(uint32_t a, uint16_t* b);"
        status, _, files = generate(REAL.replace(STOP, added))
        self.assertEqual(status, 0)
        self.assertIn("    Zor_Extra;", files["exports.map"])
        self.assertIn("  _Zor_Extra@8 = Zor_Extra@8", files["quenda_exports.def"])
        self.assertIn("_Zor_Extra@8", files["expected_exports.txt"])
        self.assertIn("\nZor_Extra\n", files["win64/expected_exports.txt"])
        self.assertIn('"Zor_Extra": (c_uint32, [c_uint32, POINTER(c_uint16)])',
                      files["_prototypes.py"])

    def test_unreadable_declarations_are_refused(self):
        cases = [
            ("no calling convention", "QUENDA_API uint32_t StopIntr(void);", "not a declaration"),
            ("unknown type", "QUENDA_API uint32_t QUENDA_CALL StopIntr(int64_t t);", "int64_t"),
            ("unknown result", "QUENDA_API long QUENDA_CALL StopIntr(void);", "'long'"),
            ("parameter without a name", "QUENDA_API uint32_t QUENDA_CALL StopIntr(uint32_t);",
             "no type and name"),
            ("declared twice", STOP + "\n" + STOP, "StopIntr: declared more than once"),
            ("no semicolon", "QUENDA_API uint32_t QUENDA_CALL StopIntr(void)", "not a declaration"),
        ]
        line = REAL[:REAL.index(STOP)].count("\n") + 1
        for label, replacement, message in cases:
            # Of a declaration given twice, the second is the fault.
            fault_line = line + replacement.count("\n")
            with self.subTest(label):
                status, stderr, files = generate(REAL.replace(STOP, replacement))
                self.assertEqual(status, 1)
                self.assertIn(message, stderr)
                self.assertIn(f"quenda.h:{fault_line}:", stderr)
                self.assertEqual(files, {})

    def test_config_fields_follow_the_headers(self):
        status, _, files = generate(REAL)
        self.assertEqual(status, 0)
        table = files["_config_fields.py"]
        for line in ('("base_channels", 0, 2, False)', '("zero_code", 12, 4, True)',
                     '("profile_bytes21", 21, 6, False)', '("profile_byte43", 43, 1, False)',
                     "RECORD_SIZE = 44"):
            self.assertIn(line, table)
        last_visit = ('  visit(ConfigField{"profile_byte43", "profile byte 43", '
                      "CONFIG_PROFILE_BYTE43},\n        record.profile_byte43);\n")
        self.assertIn(last_visit, REAL_CPP)
        # Each a field that no longer tiles the record: moved, widened, left out, or named
        # by an offset that is not declared.
        cases = [
            ("moved on", REAL.replace("CONFIG_ZERO_CODE 12", "CONFIG_ZERO_CODE 13"), REAL_CPP,
             "zero_code starts at 13, not at 12"),
            ("moved back", REAL.replace("CONFIG_ZERO_CODE 12", "CONFIG_ZERO_CODE 11"), REAL_CPP,
             "zero_code starts at 11, not at 12"),
            ("widened", REAL, REAL_CPP.replace("std::uint8_t profile_byte20",
                                               "std::uint16_t profile_byte20"),
             "profile_bytes21 starts at 21, not at 22"),
            ("array one longer", REAL, REAL_CPP.replace("std::array<std::uint8_t, 6> profile",
                                                        "std::array<std::uint8_t, 7> profile"),
             "fixed_ten starts at 27, not at 28"),
            ("last not visited", REAL, REAL_CPP.replace(last_visit, ""),
             "the fields end at 43 of 44 bytes; not visited: profile_byte43"),
            ("record one longer", REAL.replace("CONFIG_RECORD_SIZE 44", "CONFIG_RECORD_SIZE 45"),
             REAL_CPP, "the fields end at 44 of 45 bytes"),
            ("undeclared offset", REAL.replace("#define CONFIG_PROFILE_BYTE43 43", ""), REAL_CPP,
             "record.profile_byte43 or CONFIG_PROFILE_BYTE43 is not declared"),
        ]
        for label, header_text, cpp_text, message in cases:
            with self.subTest(label):
                self.assertNotEqual((header_text, cpp_text), (REAL, REAL_CPP))
                status, stderr, files = generate(header_text, cpp_text)
                self.assertEqual(status, 1)
                self.assertIn(message, stderr)
                self.assertEqual(files, {})

    def test_incomplete_contracts_are_refused_by_the_pages(self):
        man = pathlib.Path(GENERATOR).with_name("quenda_man.py")
        block = REAL[REAL.rindex("/*", 0, REAL.index(STOP)):REAL.index(STOP)]
        cases = [
            ("no @return", block.replace(" * @return", " * return"), "its contract has no @return"),
            ("no @errors", block.replace(" * @errors", " * errors"), "its contract has no @errors"),
            ("no @example", block.replace(" * @example", " * example"), "its contract has no @example"),
            ("a @param of nothing", block.replace(" * @return", " * @param x y\n * @return"),
             "@param x is not the parameter list (none)"),
            ("@see of nothing", block.replace("@see StartIntr", "@see StartIntrr"),
             "@see names no declared function: StartIntrr"),
            ("unknown tag", block.replace(" * @errors", " * @error"), "unknown tag @error"),
            ("no contract", "", "its contract says nothing of what it does"),
        ]
        for label, replacement, message in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as work:
                header = pathlib.Path(work, "quenda.h")
                header.write_text(REAL.replace(block + STOP, replacement + STOP))
                run = subprocess.run([sys.executable, man, header, "0", pathlib.Path(work, "man")],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 1)
                self.assertIn(f"StopIntr: {message}", run.stderr)

    def test_stale_python_copies_fail_the_check(self):
        with tempfile.TemporaryDirectory() as work:
            status, _, files = generate(REAL)
            for name in ("_prototypes.py", "_error_table.py", "_config_fields.py"):
                pathlib.Path(work, name).write_text(files[name])
            check = [sys.executable, GENERATOR, HEADER, ERRORS, CPP_HEADER, "--check-python",
                     work]
            self.assertEqual(subprocess.run(check, capture_output=True).returncode, 0)
            stale = pathlib.Path(work, "_error_table.py")
            stale.write_text(stale.read_text().replace("no error", "no  error"))
            run = subprocess.run(check, capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn("-    (0, \"ERR_NONE\", \"no  error\"),", run.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
