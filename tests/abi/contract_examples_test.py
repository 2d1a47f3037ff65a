#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every function's contract in quenda.h is complete (the manual pages are written from it)
and its example is C that compiles against quenda.h: each example becomes the body of a
function of one file, after the variables that the examples share.

Usage: contract_examples_test.py ABI_DIR QUENDA_H C_COMPILER"""
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, sys.argv[1])
import quenda_header  # noqa: E402

HEADER, COMPILER = sys.argv[2:4]

# The variables the examples use without declaring them.
PRELUDE = """#include <stdio.h>
#include <stdlib.h>
#include <quenda.h>
static char name[8];
static int32_t channels, model, ten, reserved;
static uint32_t max_rate, bytes;
static float zero, full;
static uint8_t *block, *snapshot;
static int fds[2];
"""


def main():
    functions = quenda_header.functions(pathlib.Path(HEADER).read_text(), HEADER)
    names = {f.name for f in functions}
    source = [PRELUDE]
    for f in functions:
        example = quenda_header.contract(f, names).example
        if f.name not in example:
            print(f"{f.name}: its example does not call it")
            return 1
        body = "\n".join("  " + line for line in example.splitlines())
        source.append(f"int example_{f.name}(void) {{\n{body}\n  return 0;\n}}\n")
    with tempfile.TemporaryDirectory() as work:
        path = pathlib.Path(work, "examples.c")
        path.write_text("\n".join(source))
        include = str(pathlib.Path(HEADER).resolve().parent)
        run = subprocess.run([COMPILER, "-std=c11", "-fsyntax-only", "-Wall", "-Werror",
                              "-Wno-unused-variable", "-Wno-unused-but-set-variable",
                              "-I", include, str(path)], capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stderr)
            print(path.read_text())
            return 1
    print(f"{len(functions)} contracts complete, their examples compile")
    return 0


if __name__ == "__main__":
    sys.exit(main())
