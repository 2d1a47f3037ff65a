#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes one manual page per function of include/quenda.h from its contract block (see the
header's "Library core" note): NAME, LIBRARY, SYNOPSIS, DESCRIPTION, PARAMETERS, RETURN VALUE,
ERRORS, BUFFERS, EXAMPLE and SEE ALSO, in man(7) macros; each page plain (NAME.3) and
compressed as Debian installs pages (NAME.3.gz, no name or time inside).

  quenda_man.py HEADER VERSION OUT_DIR
"""
import gzip
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import quenda_header  # noqa: E402


def escape(text):
    """Text for a man(7) line: backslashes and minus signs escaped, no leading control dot."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def prose(text):
    """A paragraph, one sentence a line (man(7) wants a new line after each sentence), with
    the error codes in bold."""
    text = text[:1].upper() + text[1:]
    text = re.sub(r"(?<=[.:;]) (?=[A-Z(])", "\n", text)
    text = escape(text)
    return re.sub(r"\b((?:SIM_)?ERR_[A-Z0-9_]+|QUENDA_DEVICE)\b", r"\\fB\1\\fR", text)


def synopsis(function):
    """The .BI line: the types in bold, the parameter names in italics."""
    if not function.parameters:
        return f'.BI "{escape(function.result)} {function.name}(void);"'
    words = []
    bold = f"{function.result} {function.name}("
    for i, p in enumerate(function.parameters):
        bold += p.c_type.replace("*", " *") if p.c_type.endswith("*") else p.c_type + " "
        words += [f'"{escape(bold)}"', p.name]
        bold = ", " if i + 1 < len(function.parameters) else ");"
    words.append(f'"{bold}"')
    return ".BI " + " ".join(words)


def page(function, contract, version):
    # The NAME line: what it does, up to the first stop, colon or parenthesis.
    first_sentence = re.split(r"[.:;(]", contract.summary)[0].strip()
    out = [
        f'.TH {function.name} 3 "" "QUENDA {version}" "QUENDA Library Functions"',
        ".SH NAME",
        f"{function.name} \\- {escape(first_sentence[0].lower() + first_sentence[1:])}",
        ".SH LIBRARY",
        ".B libquenda",
        ".RB ( \\-lquenda )",
        ".SH SYNOPSIS",
        ".nf",
        ".B #include <quenda.h>",
        ".PP",
        synopsis(function),
        ".fi",
        ".SH DESCRIPTION",
        prose(contract.summary),
    ]
    if contract.params:
        out.append(".SH PARAMETERS")
        for name, text in contract.params.items():
            out += [".TP", f".I {name}", prose(text)]
    out += [".SH RETURN VALUE", prose(contract.returns), ".SH ERRORS", prose(contract.errors)]
    if contract.buffers:
        out += [".SH BUFFERS", prose(contract.buffers)]
    out += [".SH EXAMPLE", ".EX", escape(contract.example), ".EE", ".SH SEE ALSO"]
    see = [f".BR {name} (3)," for name in contract.see] + [".BR quenda (3)"]
    out += see
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    header_path, version, out_dir = argv
    try:
        functions = quenda_header.functions(pathlib.Path(header_path).read_text(), header_path)
        names = {f.name for f in functions}
        pages = {f.name: page(f, quenda_header.contract(f, names), version) for f in functions}
    except quenda_header.HeaderError as error:
        print(f"quenda_man.py: {error}", file=sys.stderr)
        return 1
    out = pathlib.Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    for name, text in pages.items():
        (out / f"{name}.3").write_text(text)
        with open(out / f"{name}.3.gz", "wb") as raw:
            with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0) as packed:
                packed.write(text.encode())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
