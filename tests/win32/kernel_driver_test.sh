#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The simulated card's kernel-mode driver under Wine, in a fresh prefix of its own:
#  1. the shipped install script installs and starts qm3816sim.sys with settings;
#  2. quenda.exe (beside the real QUENDA.dll) reads the card's identity and acquires to CSV,
#     reading blocks by polling, as it does when nothing signals the ready event;
#  3. the script removes the driver again;
#  4. kernel_driver_test.exe runs the library's cases against the driver, restarting it with
#     new settings for each.
# Skips (exit 77, with the reason) where Wine cannot load kernel-mode drivers.
#
# WINE is the loader of the driver's architecture (wine, or wine64 for a 64-bit driver): Wine
# hosts a kernel driver in a process of the architecture of the process that created its
# service, so the install script runs in a 64-bit cmd for a 64-bit driver.
#
#   kernel_driver_test.sh TEST_EXE DRIVER_SYS INSTALL_CMD QUENDA_EXE WINEPREFIX [WINE]
set -uo pipefail
test_exe=$1 driver=$2 install_cmd=$3 quenda_exe=$4 wine=${6:-wine}
export WINEPREFIX=$5 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
bound() { timeout --kill-after=10 "$@"; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if [ -d "$WINEPREFIX" ]; then
  bound 60 wineserver -k >/dev/null 2>&1
  rm -rf "$WINEPREFIX"
fi
bound 180 wineboot -i >/dev/null 2>&1 || { echo "SKIP: no Wine prefix could be made"; exit 77; }
# The service manager that made the prefix starts no kernel driver created after it (seen with
# Wine 8): the tests talk to a fresh one.
bound 60 wineserver -k >/dev/null 2>&1
trap 'bound 60 wineserver -k >/dev/null 2>&1' EXIT
# The driver lives in the prefix's wineserver, which by default ends a few seconds after its
# last client: a persistent one keeps the driver through idle gaps between the steps.
bound 60 wineserver -p || { echo "SKIP: no persistent wineserver could be started"; exit 77; }

# The install script copies the driver from beside itself, as in the install tree.
work=$(mktemp -d)
trap 'bound 60 wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
cp "$driver" "$install_cmd" "$work/"
cp "$quenda_exe" "$(dirname "$quenda_exe")/QUENDA.dll" "$work/"
win_work=$(winepath -w "$work")

# The settings go in QM3816_SIM: Wine passes no quoted argument to cmd whole.
if ! QM3816_SIM="model=7,trace=$win_work\\trace.log" \
     bound 120 "$wine" cmd /c "$win_work\\qm3816sim-install.cmd" install >"$work/install.log" 2>&1; then
  if grep -qi "cannot start" "$work/install.log"; then
    echo "SKIP: this Wine cannot start kernel-mode drivers: $(tr -d '\r' <"$work/install.log")"
    exit 77
  fi
  fail "install: $(tr -d '\r' <"$work/install.log")"
fi
bound 60 "$wine" sc query qm3816sim 2>/dev/null | grep -q RUNNING || fail "the driver is not running after install"
# An idle gap longer than a wineserver's default lingering time: the driver is still there.
sleep 6
bound 60 "$wine" sc query qm3816sim 2>/dev/null | grep -q RUNNING ||
  fail "the driver stopped in an idle gap of 6 s"

info=$(cd "$work" && bound 120 "$wine" quenda.exe info 2>&1 | tr -d '\r')
status=$?
[ $status -eq 0 ] || fail "quenda.exe info exited $status: $info"
grep -qE "with the simulated card inside|^  simulated +true" <<<"$info" && fail "quenda.exe info names the in-process card: $info"
grep -q "^open ok" "$work/trace.log" 2>/dev/null || fail "the driver's trace has no open line"

(cd "$work" && bound 120 "$wine" quenda.exe acquire -c 2 -r 1000 -s 50 -b 4 -o out.csv >acquire.log 2>&1)
status=$?
[ $status -eq 0 ] || fail "quenda.exe acquire exited $status: $(tr -d '\r' <"$work/acquire.log")"
rows=$(grep -v '^#' "$work/out.csv" 2>/dev/null | tail -n +2 | wc -l)
[ "$rows" -eq 200 ] || fail "out.csv holds $rows rows, not 200"

bound 120 "$wine" cmd /c "$win_work\\qm3816sim-install.cmd" remove >"$work/remove.log" 2>&1 ||
  fail "remove: $(tr -d '\r' <"$work/remove.log")"
bound 60 "$wine" sc query qm3816sim >/dev/null 2>&1 && fail "the service is still there after remove"

bound 300 "$wine" "$test_exe" "$(winepath -w "$driver")" "$win_work" || fail "kernel_driver_test.exe"

# The request traces of one session through every host and build (QUENDA_TRACE_SEQUENCE: this
# build's trace_sequence.exe; QUENDA_OTHER_TRACE_SEQUENCE: the other build's, beside its bin
# folder, when there is one).
bin=$(dirname "$quenda_exe")
other=()
[ -n "${QUENDA_OTHER_TRACE_SEQUENCE:-}" ] &&
  other=("$QUENDA_OTHER_TRACE_SEQUENCE" "$(dirname "$QUENDA_OTHER_TRACE_SEQUENCE")")
"$(dirname "$0")/trace_match.sh" "$wine" "$work" "$QUENDA_TRACE_SEQUENCE" "$bin" "${other[@]}" ||
  fail "trace match"

if [ $failures -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "kernel driver: all passed"
