#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The include check against small trees of one file each: it must refuse an include that
points up the stack or sideways between peers, and let through the same include one layer
higher."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).with_name("check_includes.py")

# (file, its include line, accepted)
CASES = [
    # core is the bottom layer: nothing above it.
    ("src/core/queries.cpp", '#include "command/command_exchange.h"', False),
    ("src/core/queries.cpp", '#include "acquisition/notification_lifecycle.h"', False),
    ("src/core/queries.cpp", '#include "lifecycle/lifecycle.h"', False),
    ("src/core/queries.cpp", '#include "core/library_state.h"', True),
    ("src/core/queries.cpp", '#include "platform/platform.h"', True),
    ("src/core/queries.cpp", '#include "transport/transport.h"', True),
    ("src/core/queries.cpp", '#include "transport/inprocess/device_driver.h"', False),
    # The transports stand below core; only the Windows driver's may touch the OS.
    ("src/transport/transport_choice.cpp", '#include "core/library_state.h"', False),
    ("src/transport/inprocess/inprocess_routing.cpp", "#include <pthread.h>", False),
    ("src/transport/win32/driver_transport.cpp", "#include <windows.h>", True),
    ("src/transport/win32/driver_transport.cpp", '#include "platform/win32/native_handle.h"', True),
    ("driver/sim/inprocess/sim_driver.cpp", '#include "transport/inprocess/device_driver.h"', True),
    ("driver/sim/inprocess/sim_driver.cpp", '#include "core/library_state.h"', False),
    ("src/core/queries.cpp", "#include <unistd.h>", False),
    ("src/core/queries.cpp", "#include <cstdint>", True),
    # command stands on core; acquisition on command; ports on core only.
    ("src/command/ioctl.cpp", '#include "core/driver_channel.h"', True),
    ("src/command/ioctl.cpp", '#include "acquisition/start_request.h"', False),
    ("src/acquisition/acquisition_start.cpp", '#include "command/calibration.h"', True),
    ("src/acquisition/acquisition_start.cpp", '#include "lifecycle/lifecycle.h"', False),
    ("src/acquisition/acquisition_start.cpp", '#include "ports/port_reads.h"', False),
    ("src/ports/port_reads.cpp", '#include "command/command_exchange.h"', False),
    ("src/ports/port_reads.cpp", '#include "acquisition/block_limits.h"', False),
    # lifecycle is above them all, and only the load entries are above lifecycle.
    ("src/lifecycle/lifecycle.cpp", '#include "acquisition/notification_lifecycle.h"', True),
    ("src/lifecycle/lifecycle.cpp", '#include "ports/port_reads.h"', True),
    ("src/lifecycle/lifecycle.cpp", '#include "platform/posix/handle_table.h"', False),
    ("src/platform/posix/entry/load_entry.cpp", '#include "lifecycle/lifecycle.h"', True),
    ("src/platform/win32/dll_main.cpp", '#include "lifecycle/lifecycle.h"', True),
    # Not a source file (one character more): not looked at.
    ("src/platform/win32/dll_main.cppx", '#include "lifecycle/lifecycle.h"', True),
    ("src/platform/win32/thread_win32.cpp", '#include "lifecycle/lifecycle.h"', False),
    ("src/platform/posix/event_posix.cpp", '#include "core/library_state.h"', False),
    ("src/protocol/layouts.h", '#include "core/library_state.h"', False),
    # A prefix that only looks like a layer's.
    ("src/core/queries.cpp", '#include "core_extra/x.h"', False),
    ("src/core/queries.cpp", '#include "commands/x.h"', False),
    # The tool's groups: support < reading < output < commands < scope; a group takes its
    # own and the ones below it.
    ("tools/quenda/reading/block_loop.cpp", '#include "support/stop_request.h"', True),
    ("tools/quenda/output/run_summary.cpp", '#include "reading/block_loop.h"', True),
    ("tools/quenda/scope/scope_command.cpp", '#include "commands/commands.h"', True),
    ("tools/quenda/support/format.cpp", '#include "support/platform.h"', True),
    ("tools/quenda/main.cpp", '#include "scope/scope_command.h"', True),
    ("tools/quenda/support/stop_request.cpp", '#include "reading/block_loop.h"', False),
    ("tools/quenda/reading/run_summary.cpp", '#include "output/channel_colours.h"', False),
    ("tools/quenda/output/run_metadata.cpp", '#include "commands/commands.h"', False),
    ("tools/quenda/support/format.cpp", '#include "output/run_summary.h"', False),
    ("tools/quenda/reading/block_loop.cpp", '#include "notify/notify_window.h"', False),
    ("tools/quenda/commands/command_acquire.cpp", '#include "scope/scope_command.h"', False),
    ("tools/quenda/commands/command_acquire.cpp", '#include "scopes/x.h"', False),
]


def check(rel, line):
    with tempfile.TemporaryDirectory() as root:
        path = pathlib.Path(root, rel)
        path.parent.mkdir(parents=True)
        path.write_text(line + "\n")
        run = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return run.returncode, run.stdout


class IncludeOrder(unittest.TestCase):
    def test_cases(self):
        for rel, line, accepted in CASES:
            with self.subTest(file=rel, include=line):
                status, out = check(rel, line)
                if accepted:
                    self.assertEqual((status, out), (0, ""))
                else:
                    self.assertEqual(status, 1)
                    self.assertIn(f"{rel}:1:", out)


if __name__ == "__main__":
    unittest.main()
