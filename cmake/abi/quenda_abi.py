#!/usr/bin/env python3
"""Writes what the build derives from the library's one list of functions (include/quenda.h)
and its one table of error codes (include/quenda_errors.hpp):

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

  quenda_abi.py HEADER ERRORS_HEADER OUT_DIR
  quenda_abi.py HEADER ERRORS_HEADER --check-python PACKAGE_DIR
  quenda_abi.py --names HEADER ERRORS_HEADER   (the function names, one a line)
The second form fails, with a diff, when the package's checked-in copies of the two Python
modules (the package runs from the source tree too) are not what the headers give.
"""
import difflib
import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import quenda_header  # noqa: E402

GENERATED = "Written by cmake/abi/quenda_abi.py from {sources}: do not edit."
PYTHON_MODULES = ("_prototypes.py", "_error_table.py")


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


def outputs(header_path, errors_path):
    header = pathlib.Path(header_path).read_text()
    functions = quenda_header.functions(header, header_path)
    rows = quenda_header.error_table(header, pathlib.Path(errors_path).read_text())
    files = {"exports.map": export_map(functions)}
    files.update(definitions(functions))
    files["_prototypes.py"] = prototypes_module(functions)
    files["_error_table.py"] = error_table_module(rows)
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
        if len(argv) == 3 and argv[0] == "--names":
            text = pathlib.Path(argv[1]).read_text()
            print("\n".join(f.name for f in quenda_header.functions(text, argv[1])))
            return 0
        if len(argv) == 4 and argv[2] == "--check-python":
            return check_python(outputs(argv[0], argv[1]), argv[3])
        if len(argv) == 3:
            write(outputs(*argv[:2]), argv[2])
            return 0
    except quenda_header.HeaderError as error:
        print(f"quenda_abi.py: {error}", file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
