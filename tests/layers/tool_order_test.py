#!/usr/bin/env python3
"""Runs check_includes.py on small trees of the tool's groups: an include of the file's own
group or one below it passes, an include of a group above it is reported as a breach."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("check_includes.py")

# (the including file, the include, whether the check accepts it)
CASES = [
    ("reading/block_loop.cpp", "notify/notify_window.h", True),
    ("scope/scope_command.cpp", "commands/commands.h", True),
    ("support/format.cpp", "support/platform.h", True),
    ("output/run_summary.cpp", "reading/block_loop.h", True),
    ("notify/notify_window.cpp", "reading/stop_request.h", False),
    ("reading/run_summary.cpp", "output/channel_colours.h", False),
    ("output/run_metadata.cpp", "commands/commands.h", False),
    ("support/format.cpp", "notify/notify_window.h", False),
    ("commands/command_acquire.cpp", "scope/scope_command.h", False),
]


def check(including, include):
    with tempfile.TemporaryDirectory() as root:
        tool = pathlib.Path(root, "tools/quenda")
        for rel in (including, include):
            (tool / rel).parent.mkdir(parents=True, exist_ok=True)
        (tool / include).write_text("")
        (tool / including).write_text(f'#include "{include}"\n')
        run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return run.returncode, run.stdout


def main():
    failures = 0
    for including, include, accepted in CASES:
        code, out = check(including, include)
        if code != (0 if accepted else 1) or (not accepted and including not in out):
            print(f"{including} -> {include}: exit {code}, expected "
                  f"{'acceptance' if accepted else 'a breach'}:\n{out}")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
