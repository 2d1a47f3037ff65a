#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tests of scripts/ensure-packages and of the commands that call it, with stand-ins for
# dpkg-query, dpkg, apt-get, id and cmake first on PATH: no network, nothing really installed.
# Each stand-in appends what it was asked to calls.log.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fakes=$work/bin
mkdir -p "$fakes"

cat >"$fakes/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
# dpkg-query -W -f=FORMAT PACKAGE: "installed" for the packages listed in $FAKE_STATE/installed
# (for every package when FAKE_ALL is set)
package=${*: -1}
echo "dpkg-query $package" >>"$FAKE_STATE/calls.log"
[ -n "${FAKE_ALL:-}" ] && { printf installed; exit 0; }
grep -qxF -- "$package" "$FAKE_STATE/installed" || { echo "no packages found matching $package" >&2; exit 1; }
printf installed
FAKE
cat >"$fakes/dpkg" <<'FAKE'
#!/usr/bin/env bash
case $1 in
  --print-foreign-architectures) cat "$FAKE_STATE/architectures" ;;
  --add-architecture) echo "dpkg $*" >>"$FAKE_STATE/calls.log"; echo "$2" >>"$FAKE_STATE/architectures" ;;
  *) exit 2 ;;
esac
FAKE
cat >"$fakes/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE_STATE/calls.log"
[ "$1" = install ] || exit 0
[ "${FAKE_APT:-}" = fails ] && { echo "E: Unable to locate package" >&2; exit 100; }
[ "${FAKE_APT:-}" = installs-nothing ] && exit 0
for package in "$@"; do [[ $package == -* || $package == install ]] || echo "$package" >>"$FAKE_STATE/installed"; done
# a nodejs that brings its npm along: installing ghost-tool puts the command ghost-cmd on PATH
if [ "${FAKE_APT:-}" = brings-command ] && printf '%s\n' "$@" | grep -qx ghost-tool; then
  printf '#!/bin/sh\n' >"$(dirname "$0")/ghost-cmd"; chmod +x "$(dirname "$0")/ghost-cmd"
fi
FAKE
cat >"$fakes/id" <<'FAKE'
#!/usr/bin/env bash
echo "$FAKE_UID"
FAKE
cat >"$fakes/cmake" <<'FAKE'
#!/usr/bin/env bash
echo "cmake $*" >>"$FAKE_STATE/calls.log"
exit 1
FAKE
chmod +x "$fakes"/*

cat >"$work/packages.txt" <<'LIST'
# a list like the project's
[build]
here-tool    # a comment after a name
ghost-tool

[windows]
here32:i386
ghost32:i386

[test]
here-tool

[other]
ghost-other
LIST

failures=0
fail() {
  echo "FAIL: $case_name: $*"
  echo "--- output:"; cat "$work/out"
  echo "--- calls:"; cat "$FAKE_STATE/calls.log"
  failures=$((failures + 1))
}

# Runs COMMAND... in a fresh state: installed packages, architectures, uid.
run() {
  export FAKE_STATE=$work/state
  rm -rf "$FAKE_STATE"
  mkdir -p "$FAKE_STATE"
  printf '%s\n' here-tool here32:i386 >"$FAKE_STATE/installed"
  printf '%s' "$architectures" >"$FAKE_STATE/architectures"
  : >"$FAKE_STATE/calls.log"
  status=0
  FAKE_UID=$uid FAKE_APT=$apt PATH="$fakes:$PATH" QUENDA_PACKAGE_LIST=$list \
    QUENDA_LOG_DIR="$work/logs" "$@" >"$work/out" 2>&1 || status=$?
}
expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }
expect_line() { grep -qxF -- "$1" "$work/out" || fail "no line: $1"; }
expect_calls() {
  local expected actual
  expected=$(printf '%s\n' "$@")
  actual=$(grep -v '^dpkg-query ' "$FAKE_STATE/calls.log")
  [ "$actual" = "$expected" ] || fail "install calls: [$actual], expected [$expected]"
}

list=$work/packages.txt
sudo_plain="  sudo apt-get update && sudo apt-get install -y ghost-tool"
sudo_i386="  sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y ghost-tool ghost32:i386"

# name | uid | architectures of dpkg | apt-get | groups | status | a line expected in the output
cases=(
  "not root, one package missing|1000||works|build|1|$sudo_plain"
  "not root, the i386 architecture missing too|1000||works|build windows|1|$sudo_i386"
  "not root, i386 present: no dpkg step|1000|i386|works|windows|1|  sudo apt-get update && sudo apt-get install -y ghost32:i386"
  "root installs what is missing|0||works|build windows|0|installing Debian packages: ghost-tool ghost32:i386 (log: $work/logs/packages.log)"
  "root, apt-get fails|0|i386|fails|build|1|this command: installing the Debian packages failed; full log: $work/logs/packages.log"
  "root, apt-get leaves the package out|0|i386|installs-nothing|build|1|this command: still not installed after apt-get install: ghost-tool; see $work/logs/packages.log"
  "an unknown group|0||works|build nosuch|2|ensure-packages: $list has no group [nosuch]"
)
for row in "${cases[@]}"; do
  IFS='|' read -r case_name uid architectures apt groups expected_status expected_line <<<"$row"
  # shellcheck disable=SC2086 # the groups are words
  run "$repo/scripts/ensure-packages" $groups
  expect_status "$expected_status"
  expect_line "$expected_line"
  case $case_name in
    not\ root*) expect_calls ;; # asks for nothing
    "root installs what is missing")
      expect_calls "dpkg --add-architecture i386" "apt-get update -q" \
        "apt-get install -y -q ghost-tool ghost32:i386"
      [ "$(wc -l <"$work/out")" -eq 1 ] || fail "more than the one line on the terminal" ;;
  esac
done

case_name="nothing missing: silent, asks apt for nothing"
uid=1000 architectures="" apt=works
printf '[build]\nhere-tool\n' >"$work/complete.txt"
list=$work/complete.txt
run "$repo/scripts/ensure-packages" build
expect_status 0
[ -s "$work/out" ] && fail "printed something"
expect_calls

# A package wanted only when a command is missing: "tool-cmd" stands on PATH only in the
# fake bin folder's "with-command" variant.
printf '[build]\nhere-tool\nghost-npm if-no-command ghost-cmd\n' >"$work/conditional.txt"
list=$work/conditional.txt
case_name="conditional, command present: nothing installed"
uid=0 architectures="" apt=works
printf '#!/bin/sh\n' >"$fakes/ghost-cmd"
chmod +x "$fakes/ghost-cmd"
run "$repo/scripts/ensure-packages" build
expect_status 0
expect_calls
rm "$fakes/ghost-cmd"
case_name="conditional, command missing, root: the package installed"
run "$repo/scripts/ensure-packages" build
expect_status 0
expect_calls "apt-get update -q" "apt-get install -y -q ghost-npm"
case_name="conditional, command missing, not root: named in the sudo line"
uid=1000
run "$repo/scripts/ensure-packages" build
expect_status 1
expect_line "  sudo apt-get update && sudo apt-get install -y ghost-npm"
case_name="conditional, command missing, apt-get leaves it out"
uid=0 apt=installs-nothing
run "$repo/scripts/ensure-packages" build
expect_status 1
expect_line "this command: still not installed after apt-get install: ghost-npm; see $work/logs/packages.log"
# The keyword misspelt, a word too many, and the command left out are refused with the line.
for bad in "ghost-npm if-no-commands ghost-cmd" "ghost-npm if-no-command ghost-cmd x" \
           "ghost-npm if-no-command"; do
  case_name="a line that cannot be read: $bad"
  printf '[build]\n%s\n' "$bad" >"$work/bad.txt"
  list=$work/bad.txt
  run "$repo/scripts/ensure-packages" build
  expect_status 2
  expect_line "ensure-packages: $list: cannot read the line \"$bad\""
done
uid=1000 apt=works
# Both missing, as root: the conditional package is decided after the others are in.
printf '[build]\nghost-tool\nghost-npm if-no-command ghost-cmd\n' >"$work/conditional.txt"
list=$work/conditional.txt
case_name="conditional after its group: the first install does not bring the command"
uid=0
run "$repo/scripts/ensure-packages" build
expect_status 0
expect_calls "apt-get update -q" "apt-get install -y -q ghost-tool" "apt-get install -y -q ghost-npm"
case_name="conditional after its group: the first install brings the command"
apt=brings-command
run "$repo/scripts/ensure-packages" build
rm -f "$fakes/ghost-cmd"
expect_status 0
expect_calls "apt-get update -q" "apt-get install -y -q ghost-tool"
uid=1000 apt=works

case_name="only the asked groups are checked"
list=$work/packages.txt
run "$repo/scripts/ensure-packages" windows
grep -q ghost-other "$work/out" && fail "named a package of another group"
grep -q ghost-other "$FAKE_STATE/calls.log" && fail "checked a package of another group"

# The groups that the project's commands ask ensure-packages for: the words after
# "--for COMMAND" in their calls, and for an array that a call expands ("${groups[@]}"), the
# words of that array's assignments in the same file. Prints "?WORD" for a word it cannot read.
# With no groups found, ensure-packages fails on its usage.
asked_groups() {
  local file rest word name words
  for file in "$repo"/scripts/* "$repo/.ci/run"; do
    [ -f "$file" ] || continue
    while IFS= read -r rest; do
      read -ra words <<<"${rest#*--for * }"
      for word in "${words[@]}"; do
        if [[ $word =~ ^[A-Za-z0-9_-]+$ ]]; then
          echo "$word"
        elif [[ $word =~ ^\"\$\{([A-Za-z_][A-Za-z0-9_]*)\[@\]\}\"$ ]]; then
          name=${BASH_REMATCH[1]}
          grep -oE "(^|[ ;&])$name\+?=\([^)]*\)" "$file" | sed -E 's/.*=\((.*)\)/\1/' | tr ' ' '\n'
        else
          echo "?$word"
        fi
      done
    done < <(grep -E '^[^#]*ensure-packages"? --for [^ ]+ ' "$file")
  done
}

case_name="the project's list has every group its commands ask for"
list=$repo/scripts/packages.txt
mapfile -t asked < <(asked_groups | grep -v '^$' | sort -u)
unreadable=$(printf '%s\n' "${asked[@]}" | grep '^?')
[ -n "$unreadable" ] && fail "cannot tell the groups of these words of a call: $unreadable"
run env FAKE_ALL=1 "$repo/scripts/ensure-packages" "${asked[@]}"
expect_status 0

# The commands stop before building anything when a package is missing and they are not root.
list=$work/packages.txt
uid=1000 architectures="" apt=works
for call in scripts/acquire scripts/test "scripts/test-windows win32" "scripts/test-windows win64"; do
  read -r command arguments <<<"$call"
  case_name="$call, not root, a package missing"
  # shellcheck disable=SC2086 # the call's own words
  run "$repo/$command" $arguments
  expect_status 1
  expect_line "and run $command again."
  grep -q '^cmake ' "$FAKE_STATE/calls.log" && fail "ran cmake"
done

if [ $failures -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "ensure-packages: all cases passed"
