#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tests of scripts/lib/left_out.sh: what scripts/test says and decides about the parts that a
# run left out.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/scripts/lib/left_out.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $case_name: $*"
  echo "--- output:"; cat "$work/out"
  failures=$((failures + 1))
}

# A ctest log with one skipped test among passing ones, as ctest writes it.
printf '%s\n' \
  "1/3 Test #1: alpha ......   Passed    0.01 sec" \
  "2/3 Test #2: scope_browser ......***Skipped   0.01 sec" \
  "3/3 Test #3: gamma ......   Passed    0.01 sec" \
  "" "The following tests did not run:" $'\t  2 - scope_browser (Skipped)' >"$work/ctest.log"

# name | lines of the list ("PART:REASON", ";" between lines) | QUENDA_LEAVE_OUT | status | a line expected
cases=(
  "nothing left out||scope|0|"
  "the scope left out, not allowed|scope:no npm||1|  no npm"
  "the scope left out, allowed|scope:no npm|scope|0|  no npm (left out on purpose)"
  "allowed among others|scope:no npm|windows,scope,skipped-tests|0|  no npm (left out on purpose)"
  "a name one letter short does not allow|scope:no npm|scop|1|  no npm"
  "a name one letter long does not allow|scope:no npm|scopes|1|  no npm"
  "another case does not allow|scope:no npm|Scope|1|  no npm"
  "the part allowed, another not|scope:no npm;windows:no wine|scope|1|  no wine"
)
for row in "${cases[@]}"; do
  IFS='|' read -r case_name lines leave expected_status expected_line <<<"$row"
  export QUENDA_LEFT_OUT_LIST=$work/list
  : >"$QUENDA_LEFT_OUT_LIST"
  IFS=';' read -ra entries <<<"$lines"
  for entry in "${entries[@]}"; do left_out "${entry%%:*}" "${entry#*:}"; done
  status=0
  QUENDA_LEAVE_OUT=$leave check_left_out >"$work/out" 2>&1 || status=$?
  [ "$status" -eq "$expected_status" ] || fail "status $status, expected $expected_status"
  if [ -n "$expected_line" ]; then
    grep -qxF -- "$expected_line" "$work/out" || fail "no line: $expected_line"
  else
    [ -s "$work/out" ] && fail "printed something"
  fi
  if [ "$expected_status" -eq 1 ]; then
    grep -q '^FAILED: a part that the README promises was left out' "$work/out" || fail "no FAILED line"
  fi
done

case_name="a skipped test in the ctest log"
: >"$QUENDA_LEFT_OUT_LIST"
left_out_skipped_tests "$work/ctest.log" Linux
expected=$(printf 'skipped-tests\tthe Linux test scope_browser reported itself skipped (see %s)' "$work/ctest.log")
[ "$(cat "$QUENDA_LEFT_OUT_LIST")" = "$expected" ] || { cp "$QUENDA_LEFT_OUT_LIST" "$work/out"; fail "list differs"; }

case_name="a configure's list is taken whole"
mkdir -p "$work/build"
printf 'scope\tthe live view: npm could not install\n' >"$work/build/left-out.txt"
: >"$QUENDA_LEFT_OUT_LIST"
left_out_from_build "$work/build"
cmp -s "$work/build/left-out.txt" "$QUENDA_LEFT_OUT_LIST" || { cp "$QUENDA_LEFT_OUT_LIST" "$work/out"; fail "list differs"; }

if [ $failures -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "left_out: all cases passed"
