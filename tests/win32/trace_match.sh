#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The request trace of one whole session (trace_sequence.exe) must be the same line for line
# from every host of the card and from both builds, the ready event's handle in the start
# request aside (its 32 bits at bytes 16-19 differ from process to process, and must not be
# zero): through this build's QUENDA.dll against the kernel driver, through its sim\QUENDA.dll
# with the card in process, and, given the other build's bin folder (the 32-bit build beside
# a 64-bit driver), through that build's QUENDA.dll against this build's driver and through
# its sim\QUENDA.dll. Run by kernel_driver_test.sh in its prefix, the driver removed.
#
#   trace_match.sh WINE WORK TRACE_EXE BIN [OTHER_TRACE_EXE OTHER_BIN]
# WORK holds qm3816sim.sys and its install script; BIN and OTHER_BIN hold QUENDA.dll and
# sim/QUENDA.dll.
set -uo pipefail
wine=$1 work=$2 trace_exe=$3 bin=$4 other_exe=${5:-} other_bin=${6:-}
bound() { timeout --kill-after=10 "$@"; }
win_work=$(winepath -w "$work")
settings=$(bound 60 "$wine" "$trace_exe" --settings 2>/dev/null | tr -d '\r')
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run_sequence NAME EXE DLL: trace_sequence through DLL, its trace in WORK/NAME.log.
run_sequence() {
  local name=$1 exe=$2 dll=$3
  if ! bound 120 "$wine" "$exe" "$(winepath -w "$dll")" >"$work/$name.out" 2>&1; then
    fail "$name: $(tr -d '\r' <"$work/$name.out" | tail -n 5)"
  fi
}
in_process() {
  QM3816_SIM="${settings}$win_work\\$1.log" run_sequence "$@"
}
driver_settings() {
  QM3816_SIM="${settings}$win_work\\$2.log" \
    bound 120 "$wine" cmd /c "$win_work\\qm3816sim-install.cmd" "$1" >"$work/$2.install" 2>&1 ||
    fail "qm3816sim-install.cmd $1: $(tr -d '\r' <"$work/$2.install")"
}

names=(process)
in_process process "$trace_exe" "$bin/sim/QUENDA.dll"
driver_settings install kernel
names+=(kernel)
run_sequence kernel "$trace_exe" "$bin/QUENDA.dll"
if [ -n "$other_exe" ]; then
  driver_settings settings other_kernel
  names+=(other_kernel other_process)
  run_sequence other_kernel "$other_exe" "$other_bin/QUENDA.dll"
  in_process other_process "$other_exe" "$other_bin/sim/QUENDA.dll"
fi
bound 120 "$wine" cmd /c "$win_work\\qm3816sim-install.cmd" remove >/dev/null 2>&1 ||
  fail "qm3816sim-install.cmd remove"

# The start request's line with its event handle (hex digits 32-39 of in=) masked, into
# WORK/NAME.masked; fails when a start carries a zero handle.
masked() {
  awk '
    /^0x222014 / && match($0, / in=[0-9a-f]+/) {
      hex = substr($0, RSTART + 4, RLENGTH - 4)
      if (substr(hex, 33, 8) == "00000000") zero = 1
      $0 = substr($0, 1, RSTART + 3) substr(hex, 1, 32) "<event>" substr(hex, 41) substr($0, RSTART + RLENGTH)
    }
    { print }
    END { exit zero }' "$work/$1.log" >"$work/$1.masked" || fail "$1: a start request without its event handle"
}
for name in "${names[@]}"; do masked "$name"; done
starts=$(grep -c '^0x222014 ok' "$work/process.masked")
[ "$starts" -eq 2 ] || fail "the in-process trace holds $starts accepted starts, not 2"
for name in "${names[@]:1}"; do
  if ! diff "$work/process.masked" "$work/$name.masked" >"$work/$name.diff" 2>&1; then
    fail "the $name trace differs from the in-process one: $(head -n 8 "$work/$name.diff")"
  fi
done
[ $failures -eq 0 ] &&
  echo "trace match: ${names[*]} traced alike ($(wc -l <"$work/process.masked") lines)"
exit $((failures > 0))
