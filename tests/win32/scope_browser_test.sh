#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quenda.exe scope under Wine, beside the simulated-card QUENDA.dll (and the plot's data, when
# given, for --plot) as a user copies them, checked by one of the Linux browser tests in
# Debian's headless Chromium (skipped, exit 77, without it). WINEPREFIX and WINEDEBUG come
# from CTest.
#
#   scope_browser_test.sh QUENDA_EXE SIM_DLL BROWSER_TEST SCREENSHOT [PLOT_DATA]
set -uo pipefail
quenda_exe=$1 sim_dll=$2 browser_test=$3 screenshot=$4 plot_data=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$quenda_exe" "$sim_dll" "$work/"
[ -n "$plot_data" ] && cp -r "$plot_data" "$work/plplot"
QUENDA_SCOPE_LAUNCHER=wine QUENDA_SCOPE_NO_SIGINT=1 \
  /usr/bin/python3 "$browser_test" "$work/$(basename "$quenda_exe")" "$screenshot"
