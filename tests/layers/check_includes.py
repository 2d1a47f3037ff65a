#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the layers include only what they may (docs/architecture.md draws them).

Every quoted include of a source file is matched against the rules of the folder it lives in;
angle-bracket includes are checked only where OS headers are forbidden. Prints each breach as
file:line and exits 1 when there is one.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()

# Quoted includes each folder (or file) may use, as path prefixes. The library is a stack of
# layers, each on the ones below it only:
#   protocol < platform.h < transport < core < command < acquisition, ports < lifecycle
#   < the load entry
# core is the bottom layer of the library's own code: the process-wide state and the driver
# channel; the load/unload sequence and Initial (lifecycle) stand on everything else.
# The library's own code reaches the OS only through platform/platform.h (events, threads,
# window posts) and the device only through transport/transport.h.
PROTOCOL = ("protocol/",)
OS_PRIMITIVES = ("platform/platform.h",)
TRANSPORT = ("transport/", "platform/never_destroyed.h") + PROTOCOL + OS_PRIMITIVES
CORE = ("quenda.h", "core/", "transport/transport.h") + PROTOCOL + OS_PRIMITIVES
COMMAND = CORE + ("command/",)
ACQUISITION = COMMAND + ("acquisition/",)
PORTS = CORE + ("ports/",)
LIFECYCLE = ACQUISITION + PORTS + ("lifecycle/",)
PLATFORM = ("quenda.h", "platform/") + PROTOCOL
RULES = {
    "src/protocol": PROTOCOL,
    "src/core": CORE,
    "src/command": COMMAND,
    "src/acquisition": ACQUISITION,
    "src/ports": PORTS,
    "src/lifecycle": LIFECYCLE,
    "src/platform": PLATFORM,
    "src/transport": TRANSPORT,
    # The Windows kernel driver's transport: the OS, and the Win32 handle conversions.
    "src/transport/win32": TRANSPORT + ("platform/win32/native_handle.h",),
    # The load entries call the load and unload sequence.
    "src/platform/posix/entry": PLATFORM + ("lifecycle/lifecycle.h",),
    "src/platform/win32/dll_main.cpp": PLATFORM + ("lifecycle/lifecycle.h",),
    "driver/sim/card": ("protocol/", "sim/card/"),
    # The in-process host is the "sim" transport over the in-process device routing, and
    # signals the library's event through the platform layer: those interfaces and nothing
    # else.
    "driver/sim/inprocess": ("protocol/", "sim/", "transport/transport.h",
                             "transport/inprocess/device_driver.h", "platform/platform.h",
                             "platform/never_destroyed.h"),
    # The kernel-mode host: the card's C interface and itself.
    "driver/sim/kernel": ("sim/card/card_api.h",),
    # The card over the network: its client module and server, on the RPC library and the
    # library's device layer (the transports, the platform's events, the wire contract).
    "remote": ("quenda_remote.", "remote/", "transport/", "platform/platform.h",
               "protocol/"),
    # The C++ API's out-of-line part (quenda_cpp) stands on the public headers alone.
    "cpp": ("quenda.h", "quenda.hpp", "quenda_", "quenda/"),
    # The tool sees the public headers only, and its own groups.
    "tools/quenda": ("quenda.h", "quenda.hpp", "quenda_", "quenda/", "commands/", "reading/",
                     "output/", "support/", "scope/"),
    # quenda replay reads a recording with the library's reader of the format.
    "tools/quenda/commands/command_replay.cpp": (
        "quenda.h", "quenda.hpp", "quenda_", "quenda/", "commands/", "support/",
        "transport/recording/recording_format.h"),
}
# Folders whose code may not touch the OS directly: only src/platform/<os> may.
NO_OS = ("src/protocol", "src/core", "src/command", "src/acquisition", "src/ports",
         "src/lifecycle", "src/transport", "driver/sim/card")
OS_HEADER = re.compile(r"^(windows|winioctl|winsock2?|ws2tcpip|unistd|fcntl|poll|pthread|dlfcn|"
                       r"signal|sys/.*|ntddk|wdm|ddk/.*)\.h$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# The tool's groups, lowest first: a group includes its own and the groups below it, never
# one above. main.cpp and the tests stand above them all. (The notification window, once a
# group between support and reading, is the C++ API's.)
TOOL = "tools/quenda"
TOOL_GROUPS = ("support", "reading", "output", "commands", "scope")


def tool_order_breach(rel, name):
    """Why the tool's file rel may not include name, or None when the order allows it."""
    parts = rel.split("/")
    target = name.split("/")[0]
    if len(parts) < 4 or parts[2] not in TOOL_GROUPS or target not in TOOL_GROUPS:
        return None
    group = parts[2]
    if TOOL_GROUPS.index(target) > TOOL_GROUPS.index(group):
        return f'"{name}": {group}/ is below {target}/ ({" < ".join(TOOL_GROUPS)})'
    return None


def rule_for(rel):
    best = None
    for folder in RULES:
        inside = rel == folder or rel.startswith(folder + "/")
        if inside and (best is None or len(folder) > len(best)):
            best = folder
    return best


def main():
    breaches = []
    for path in sorted(ROOT.rglob("*")):
        if path.suffix not in (".c", ".cpp", ".h", ".hpp") or not path.is_file():
            continue
        rel = path.relative_to(ROOT).as_posix()
        folder = rule_for(rel)
        if folder is None or "/tests/" in rel or rel.startswith("build"):
            continue
        allowed = RULES[folder]
        own_dir = path.parent.relative_to(ROOT).as_posix()
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            if kind == "<":
                if folder in NO_OS and OS_HEADER.match(name):
                    breaches.append(f"{rel}:{number}: OS header <{name}> outside src/platform")
                continue
            # A header beside the file (same folder) is always fine.
            if (ROOT / own_dir / name).is_file() and "/" not in name:
                continue
            if not name.startswith(allowed):
                breaches.append(f'{rel}:{number}: "{name}" is not for {folder}')
            elif folder == TOOL and (why := tool_order_breach(rel, name)):
                breaches.append(f"{rel}:{number}: {why}")
    for b in breaches:
        print(b)
    if breaches:
        print(f"{len(breaches)} include(s) break the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
