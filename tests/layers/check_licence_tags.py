#!/usr/bin/env python3
"""Every source file names its licence in its first lines: "SPDX-License-Identifier: MIT" in
the file's comment syntax, after a "#!" line where there is one.

    check_licence_tags.py SOURCE_DIR     lists the files without it and fails
"""

import os
import pathlib
import sys

TAG = "SPDX-License-Identifier: MIT"
SOURCE_SUFFIXES = {".c", ".cpp", ".h", ".hpp", ".py", ".sh", ".cmake", ".js", ".css", ".html",
                   ".in", ".map", ".rc", ".cmd", ".txt", ".svg", ".1", ".3"}
# Files that are data, not source (lists read by programs, recorded outputs).
NOT_SOURCE_NAMES = {"package.json", "package-lock.json"}
SKIPPED_FOLDERS = {".git", "node_modules", "__pycache__", ".pytest_cache"}
FIRST_LINES = 3


def is_source(path):
    if path.name in NOT_SOURCE_NAMES:
        return False
    if path.name == "CMakeLists.txt":
        return True
    if path.suffix == ".txt":
        return False
    if path.suffix in SOURCE_SUFFIXES:
        return True
    # A script without a suffix.
    if not path.suffix:
        try:
            with open(path, "rb") as file:
                return file.read(2) == b"#!"
        except OSError:
            return False
    return False


def source_files(root):
    for folder, folders, files in os.walk(root):
        folders[:] = [name for name in folders
                      if name not in SKIPPED_FOLDERS and not name.startswith("build")
                      and not (pathlib.Path(folder) == root and name == "out")]
        for name in files:
            path = pathlib.Path(folder) / name
            if is_source(path):
                yield path


def has_tag(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        head = [file.readline() for _ in range(FIRST_LINES)]
    return any(TAG in line for line in head)


def main(argv):
    root = pathlib.Path(argv[1]).resolve()
    missing = sorted(str(path.relative_to(root)) for path in source_files(root)
                     if not has_tag(path))
    for name in missing:
        print(f"no '{TAG}' in the first {FIRST_LINES} lines: {name}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
