#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that every source file of the library, the simulated card, the tool, the tests and the
benchmarks is named in the build: the build lists its sources by name, so a file added without
its line would otherwise be left out without a word. Prints each file that no build file above
it names (its folder's CMakeLists.txt or *.cmake, or cmake/**/*.cmake for the top) and exits 1
when there is one.

  sources_listed.py SOURCE_DIR"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
# Folders whose every .c and .cpp file is compiled (the others are headers, data or scripts).
FOLDERS = ("src", "driver/sim/card", "driver/sim/inprocess", "cpp", "tools", "tests/unit",
           "tests/support", "tests/sim", "tests/e2e", "tests/hpp", "tests/win32", "bench")


def build_files(folder):
    """The build files that may name a source of folder by its path from there."""
    files = [folder / "CMakeLists.txt", *sorted(folder.glob("*.cmake"))]
    if folder == ROOT:
        files += sorted((ROOT / "cmake").glob("**/*.cmake"))
    return [f for f in files if f.is_file()]


def named(rel_path, text):
    return re.search(rf"(^|[\s(/]){re.escape(rel_path)}($|[\s)])", text, re.M) is not None


def main():
    missing = []
    for folder in FOLDERS:
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in (".c", ".cpp") or not path.is_file():
                continue
            # Named by its path from a folder above it that has a CMakeLists.txt, in that file.
            found = False
            for above in [path.parent, *path.parent.parents]:
                for build_file in build_files(above):
                    if named(path.relative_to(above).as_posix(), build_file.read_text()):
                        found = True
                if above == ROOT or found:
                    break
            if not found:
                missing.append(path.relative_to(ROOT).as_posix())
    for rel in missing:
        print(f"{rel}: no CMakeLists.txt above it (or its *.cmake) names it by its path")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
