#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The docs agree with the program: every shell example of README.md and docs/*.md whose output
is shown is run against this build on the simulated card and its output compared, and every
C, C++ and Python program in them is built and run.

A shown example is a code block whose lines start with "$ ": each such line is a command (a
trailing backslash continues it), the lines after it are what it prints (standard output and
standard error together). A line "..." stands for any number of lines; blank lines at the end
do not count. Values that differ from run to run (measured rates and times, the start time,
CPU figures, ports and tokens) are masked on both sides before the comparison. Where a block
shows samples read at the card's real pace, every number in it varies: an HTML comment
"<!-- the numbers vary from run to run -->" on the line before the block masks them all (and
the spaces that align them), so that only its words are compared. The commands of one file run in order, in one
folder of their own, so that a later command may read what an earlier one wrote.

    check_docs.py SOURCE_DIR BUILD_DIR [FILE...]    (default: README.md and docs/*.md)
"""

import difflib
import os
import pathlib
import re
import subprocess
import sys
import tempfile

# Commands that are shown but not run here, each with the reason.
NOT_RUN = [
    (re.compile(r"^quenda scope\b"), "serves the live view until stopped; its own tests run it"),
    (re.compile(r"^quenda completion bash >"), "writes into the user's home"),
]

# What varies from run to run, masked on both sides.
VARYING = [
    (re.compile(r"measured [0-9.]+ Hz over [0-9.]+ s"), "measured <rate> Hz over <time> s"),
    (re.compile(r"reader CPU .*"), "reader CPU <cpu>"),
    (re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z"), "<time>"),
    (re.compile(r"(127\.0\.0\.1|localhost|\[::1\]):\d+"), r"\1:<port>"),
    (re.compile(r"token=[0-9A-Za-z_-]+"), "token=<token>"),
]

COMMAND_TIMEOUT_S = 120


NUMBERS_VARY = "<!-- the numbers vary from run to run -->"
NUMBER = re.compile(r"[-+]?\d+(\.\d+)?([eE][-+]?\d+)?")


def masked(line, numbers_vary=False):
    for pattern, replacement in VARYING:
        line = pattern.sub(replacement, line)
    if numbers_vary:
        line = " ".join(NUMBER.sub("<n>", line).split())
    return line.rstrip()


def code_blocks(text):
    """(language, first line number, lines, whether its numbers vary) of each fenced block."""
    blocks, language, start, lines, before = [], None, 0, None, ""
    for number, line in enumerate(text.splitlines(), 1):
        if lines is None:
            match = re.match(r"^```(\S*)\s*$", line)
            if match:
                language, start, lines = match.group(1), number + 1, []
                vary = before == NUMBERS_VARY
            elif line.strip():
                before = line.strip()
        elif line.rstrip() == "```":
            blocks.append((language, start, lines, vary))
            lines, before = None, ""
        else:
            lines.append(line)
    return blocks


def transcript(start, lines):
    """(line number, command, shown output lines) of each "$ " command of a block."""
    steps, index = [], 0
    while index < len(lines):
        if not lines[index].startswith("$ "):
            index += 1
            continue
        number, command = start + index, lines[index][2:]
        while command.endswith("\\") and index + 1 < len(lines):
            index += 1
            command = command[:-1] + "\n" + lines[index]
        index += 1
        shown = []
        while index < len(lines) and not lines[index].startswith("$ "):
            shown.append(lines[index])
            index += 1
        steps.append((number, command, shown))
    return steps


def without_trailing_blanks(lines):
    lines = list(lines)
    while lines and not lines[-1].strip():
        lines.pop()
    return lines


def matches(shown, got, numbers_vary):
    """Whether the printed lines match the shown ones, "..." standing for any lines."""
    shown = [masked(line, numbers_vary) for line in without_trailing_blanks(shown)]
    got = [masked(line, numbers_vary) for line in without_trailing_blanks(got)]

    def match_from(i, j):
        if i == len(shown):
            return j == len(got)
        if shown[i] == "...":
            return any(match_from(i + 1, k) for k in range(j, len(got) + 1))
        return j < len(got) and shown[i] == got[j] and match_from(i + 1, j + 1)

    return match_from(0, 0)


class Checker:
    def __init__(self, source, build):
        self.source, self.build = source, build
        self.failures, self.ran, self.skipped = [], 0, []
        self.env = dict(os.environ)
        for name in ("QM3816_SIM", "QUENDA_DEVICE", "PYTHONPATH", "QUENDA_LIBRARY"):
            self.env.pop(name, None)
        tool_dir = build / "tools" / "quenda"
        # Debian's python3 first, as the docs' readers run it.
        self.env["PATH"] = f"{tool_dir}:/usr/bin:/bin:{os.environ.get('PATH', '')}"
        self.env["PYTHONPATH"] = str(source / "python")
        self.env["QUENDA_LIBRARY"] = str(build / "libquenda.so")
        self.env["LD_LIBRARY_PATH"] = str(build)
        self.env["LC_ALL"] = "C.UTF-8"

    def fail(self, where, text):
        self.failures.append(f"{where}: {text}")

    def run_command(self, where, command, shown, folder, numbers_vary):
        for pattern, reason in NOT_RUN:
            if pattern.search(command):
                self.skipped.append(f"{where}: {command} ({reason})")
                return
        try:
            done = subprocess.run(["bash", "-c", command], cwd=folder, env=self.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=COMMAND_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            self.fail(where, f"{command}: did not end within {COMMAND_TIMEOUT_S} s")
            return
        self.ran += 1
        got = done.stdout.decode("utf-8", "replace").splitlines()
        if not matches(shown, got, numbers_vary):
            diff = "\n".join(difflib.unified_diff(shown, got, "shown", "printed", lineterm=""))
            self.fail(where, f"$ {command}\n{diff}")

    def run_program(self, where, language, lines, folder):
        text = "\n".join(lines) + "\n"
        if "<windows.h>" in text:
            self.skipped.append(f"{where}: a Windows program")
            return
        include, library = self.source / "include", self.build
        if language in ("c", "cpp"):
            suffix, compiler, standard = (".c", "cc", "-std=c11") if language == "c" else (
                ".cpp", "c++", "-std=c++17")
            path = folder / f"example_{where.split(':')[-1]}{suffix}"
            path.write_text(text)
            # As the README builds them: C++ programs take the C++ API's support library too.
            libraries = ["-lquenda_cpp", "-lquenda"] if language == "cpp" else ["-lquenda"]
            if "quenda/hdf5.hpp" in text:  # and its HDF5 helper, which links libhdf5
                hdf5 = subprocess.run(["pkg-config", "--libs", "hdf5"], capture_output=True,
                                      text=True).stdout.split()
                libraries = ["-lquenda_hdf5", *libraries, *hdf5]
            built = subprocess.run(
                [compiler, standard, "-Wall", "-Wextra", "-Werror", f"-I{include}", str(path),
                 f"-L{library}", *libraries, f"-Wl,-rpath,{library}", "-o", str(path) + ".run"],
                cwd=folder, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if built.returncode != 0:
                self.fail(where, f"the {language} program does not build:\n"
                          + built.stdout.decode(errors="replace"))
                return
            argv = [str(path) + ".run"]
        else:
            path = folder / f"example_{where.split(':')[-1]}.py"
            path.write_text(text)
            argv = ["/usr/bin/python3", str(path)]
        env = dict(self.env, QM3816_SIM="pace=fast:20")
        try:
            done = subprocess.run(argv, cwd=folder, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=COMMAND_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            self.fail(where, f"the {language} program did not end within {COMMAND_TIMEOUT_S} s")
            return
        self.ran += 1
        if done.returncode != 0:
            self.fail(where, f"the {language} program exited with {done.returncode}:\n"
                      + done.stdout.decode(errors="replace"))

    def check_file(self, path):
        name = path.relative_to(self.source) if path.is_relative_to(self.source) else path
        with tempfile.TemporaryDirectory(prefix="docs-") as folder:
            folder = pathlib.Path(folder)
            for language, start, lines, vary in code_blocks(path.read_text()):
                if language in ("", "sh", "console"):
                    for number, command, shown in transcript(start, lines):
                        self.run_command(f"{name}:{number}", command, shown, folder, vary)
                elif language in ("c", "cpp") and re.search(r"\bint main\s*\(", "\n".join(lines)):
                    self.run_program(f"{name}:{start}", language, lines, folder)
                elif language == "python" and re.search(r"^import quenda|^from quenda",
                                                         "\n".join(lines), re.M):
                    self.run_program(f"{name}:{start}", language, lines, folder)


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    source, build = pathlib.Path(argv[1]).resolve(), pathlib.Path(argv[2]).resolve()
    files = [pathlib.Path(name).resolve() for name in argv[3:]] or (
        [source / "README.md"] + sorted((source / "docs").glob("*.md")))
    checker = Checker(source, build)
    for path in files:
        checker.check_file(path)
    for line in checker.skipped:
        print(f"not run: {line}")
    for failure in checker.failures:
        print(f"FAILED: {failure}\n")
    print(f"{checker.ran} examples run, {len(checker.failures)} failed, "
          f"{len(checker.skipped)} not run")
    return 1 if checker.failures or checker.ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
