#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes what the build derives from the library's one list of functions (include/quenda.h),
its one table of error codes (include/quenda_errors.hpp) and its one list of the configuration
record's fields (for_each_config_field in include/quenda.hpp, the offsets in quenda.h):

  exports.map            the Linux version script: the 34 plain names, nothing else
  quenda_exports.def     the 32-bit DLL's module definition: "_StartIntr@28 = StartIntr@28"
                         (GNU ld writes no leading underscore by itself)
  quenda_import.def      the import library's: "StartIntr@28 == _StartIntr@28", so that a
                         dllimport call (__imp__StartIntr@28) imports the exported name
  quenda.def             the installed one, for other toolchains' librarians: "_StartIntr@28"
  expected_exports.txt   the DLL's export table as the Windows tests expect it
  win64/...              the same four for the 64-bit DLL, whose names are plain: "StartIntr"
                         in each (x64 has one calling convention and decorates nothing)
  _prototypes.py         the Python package's ctypes prototypes
  _error_table.py        the Python package's table of error codes
  _config_fields.py      the Python package's table of the configuration record's fields

  quenda_abi.py HEADER ERRORS_HEADER CPP_HEADER OUT_DIR
  quenda_abi.py HEADER ERRORS_HEADER CPP_HEADER --check-python PACKAGE_DIR
  quenda_abi.py --names HEADER ERRORS_HEADER CPP_HEADER   (the function names, one a line)
The second form fails, with a diff, when the package's checked-in copies of the Python
modules (the package runs from the source tree too) are not what the headers give.
"""
import difflib
import json
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import quenda_header  # noqa: E402

GENERATED = "Written by cmake/abi/quenda_abi.py from {sources}: do not edit."
PYTHON_MODULES = ("_prototypes.py", "_error_table.py", "_config_fields.py")


def export_map(functions):
    lines = ["/* " + GENERATED.format(sources="include/quenda.h") + " */", "{", "  global:"]
    lines += [f"    {f.name};" for f in functions]
    lines += ["  local: *;", "};"]
    return lines


def windows_files(folder, module_lines, import_lines, public_lines, exports, which):
    """The four Windows files of one architecture, in folder ("" or "win64/")."""
    header = "; " + GENERATED.format(sources="include/quenda.h")
    library = [header, "LIBRARY QUENDA.dll", "EXPORTS"]
    return {
        folder + "quenda_exports.def": [header, "EXPORTS"] + module_lines,
        folder + "quenda_import.def": library + import_lines,
        folder + "quenda.def": library + public_lines,
        folder + "expected_exports.txt": [f"# The export table of {which}: exactly these names. "
                                          + GENERATED.format(sources="include/quenda.h")]
        + exports,
    }


def definitions(functions):
    stdcall = [f"{f.name}@{f.stack_bytes}" for f in functions]
    plain = [f.name for f in functions]
    files = windows_files("", [f"  _{n} = {n}" for n in stdcall],
                          [f"  {n} == _{n}" for n in stdcall], [f"  _{n}" for n in stdcall],
                          [f.decorated for f in functions], "QUENDA.dll")
    # x64 has one calling convention and decorates nothing: each file names StartIntr.
    listed = [f"  {n}" for n in plain]
    files.update(windows_files("win64/", listed, listed, listed, plain, "the 64-bit QUENDA.dll"))
    return files


def prototypes_module(functions):
    lines = [
        "# SPDX-License-Identifier: MIT",
        '"""The prototypes of the library\'s functions, as include/quenda.h declares them:',
        "name: (result type, argument types). Every integer argument takes a 32-bit slot; the",
        "window and message parameters of RegisterNotify are pointer-wide.",
        "",
        GENERATED.format(sources="include/quenda.h"),
        '"""',
        "",
        "from ctypes import (POINTER, c_char_p, c_double, c_float, c_int32, c_size_t, c_ssize_t,",
        "                    c_uint16, c_uint32, c_void_p)",
        "",
        "PROTOTYPES = {",
    ]
    for f in functions:
        result = quenda_header.TYPES[quenda_header._kind(f.result, f.name)][0]
        arguments = [quenda_header.TYPES[p.kind][0] for p in f.parameters]
        line = f'    "{f.name}": ({result}, [{", ".join(arguments)}]),'
        if len(line) > 100:  # one argument a line
            line = "\n".join([f'    "{f.name}": ({result}, ['] + [f"        {a}," for a in arguments]
                             + ["    ]),"])
        lines.append(line)
    lines.append("}")
    return lines


def error_table_module(rows):
    lines = [
        "# SPDX-License-Identifier: MIT",
        '"""QUENDA\'s error codes: (code, name, meaning), the table of include/quenda_errors.hpp',
        "in its order, with the codes of include/quenda.h.",
        "",
        GENERATED.format(sources="include/quenda.h and include/quenda_errors.hpp"),
        '"""',
        "",
        "CODES = (",
    ]
    lines += [f"    ({code}, {json.dumps(name)}, {json.dumps(meaning)})," for code, name, meaning in rows]
    lines.append(")")
    return lines


# The configuration record's fields, for the Python package: the list of for_each_config_field
# in quenda.hpp (each field's member and CONFIG_* offset), the members' types of its
# ConfigRecord and the offsets' values in quenda.h.
CONFIG_DEFINE = re.compile(r"^#define\s+(CONFIG_\w+)\s+(\d+)\b", re.M)
CONFIG_VISIT = re.compile(
    r'visit\(\s*ConfigField\{\s*"\w+",\s*"[^"]*",\s*(?P<offset>CONFIG_\w+)\s*\},\s*'
    r"record\.(?P<member>\w+)\s*\)")
CONFIG_RECORD = re.compile(r"struct ConfigRecord \{(?P<body>.*?)\n\};", re.S)
# A member: an integer (its size and sign) or an array of bytes (bytes in Python).
CONFIG_MEMBER = re.compile(
    r"std::(?:(?P<sign>u?)int(?P<bits>8|16|32)_t|array<std::uint8_t, (?P<length>\d+)>)\s+"
    r"(?P<name>\w+)\s*(?:=\s*0|\{\})\s*;")


def config_fields(header_text, cpp_text):
    """[(member, offset, size, signed)] in the record's order; the fields must tile the record."""
    offsets = {name: int(value) for name, value in CONFIG_DEFINE.findall(header_text)}
    record = CONFIG_RECORD.search(cpp_text)
    if not record or "CONFIG_RECORD_SIZE" not in offsets:
        raise quenda_header.HeaderError("no struct ConfigRecord in quenda.hpp or no "
                                        "CONFIG_RECORD_SIZE in quenda.h")
    members = {}
    for m in CONFIG_MEMBER.finditer(record["body"]):
        if m["length"]:
            members[m["name"]] = (int(m["length"]), False)
        else:
            members[m["name"]] = (int(m["bits"]) // 8, m["sign"] != "u")
    fields, end = [], 0
    for visit in CONFIG_VISIT.finditer(cpp_text):
        member, offset_name = visit["member"], visit["offset"]
        if member not in members or offset_name not in offsets:
            raise quenda_header.HeaderError(
                f"for_each_config_field: record.{member} or {offset_name} is not declared")
        size, signed = members.pop(member)
        if offsets[offset_name] != end:
            raise quenda_header.HeaderError(
                f"ConfigRecord: {member} starts at {offsets[offset_name]}, not at {end}")
        fields.append((member, end, size, signed))
        end += size
    members.pop("bytes", None)
    if members or end != offsets["CONFIG_RECORD_SIZE"]:
        raise quenda_header.HeaderError(
            f"ConfigRecord: the fields end at {end} of {offsets['CONFIG_RECORD_SIZE']} bytes"
            + (f"; not visited: {', '.join(members)}" if members else ""))
    return fields, end


def config_fields_module(header_text, cpp_text):
    fields, size = config_fields(header_text, cpp_text)
    lines = [
        "# SPDX-License-Identifier: MIT",
        '"""The configuration record\'s fields in the record\'s order: (name, offset, size,',
        "signed), the list of include/quenda.hpp's for_each_config_field with the offsets of",
        "include/quenda.h. A field of more than 4 bytes is a string of bytes.",
        "",
        GENERATED.format(sources="include/quenda.h and include/quenda.hpp"),
        '"""',
        "",
        f"RECORD_SIZE = {size}",
        "",
        "FIELDS = (",
    ]
    lines += [f'    ("{name}", {offset}, {size}, {signed}),' for name, offset, size, signed in fields]
    lines.append(")")
    return lines


def outputs(header_path, errors_path, cpp_path):
    header = pathlib.Path(header_path).read_text()
    functions = quenda_header.functions(header, header_path)
    rows = quenda_header.error_table(header, pathlib.Path(errors_path).read_text())
    files = {"exports.map": export_map(functions)}
    files.update(definitions(functions))
    files["_prototypes.py"] = prototypes_module(functions)
    files["_error_table.py"] = error_table_module(rows)
    files["_config_fields.py"] = config_fields_module(header, pathlib.Path(cpp_path).read_text())
    return {name: "\n".join(lines) + "\n" for name, lines in files.items()}


def write(files, out_dir):
    out = pathlib.Path(out_dir)
    for name, text in files.items():
        path = out / name
        path.parent.mkdir(parents=True, exist_ok=True)
        # Unchanged files keep their time: nothing that depends on them is rebuilt.
        if not path.is_file() or path.read_text() != text:
            path.write_text(text)


def check_python(files, package_dir):
    stale = 0
    for name in PYTHON_MODULES:
        path = pathlib.Path(package_dir, name)
        current = path.read_text() if path.is_file() else ""
        if current != files[name]:
            stale += 1
            sys.stdout.writelines(difflib.unified_diff(
                current.splitlines(True), files[name].splitlines(True), str(path),
                f"{name} as the headers give it"))
    if stale:
        print(f"\n{stale} module(s) of {package_dir} differ from the headers: update them with"
              " `cmake --build BUILD --target quenda_abi_update_python`")
    return 1 if stale else 0


def main(argv):
    try:
        if len(argv) == 4 and argv[0] == "--names":
            text = pathlib.Path(argv[1]).read_text()
            print("\n".join(f.name for f in quenda_header.functions(text, argv[1])))
            return 0
        if len(argv) == 5 and argv[3] == "--check-python":
            return check_python(outputs(*argv[:3]), argv[4])
        if len(argv) == 4:
            write(outputs(*argv[:3]), argv[3])
            return 0
    except quenda_header.HeaderError as error:
        print(f"quenda_abi.py: {error}", file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
