#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual pages against what they document:
#   quenda.1: every command of "quenda --help" has its section, and every option that
#             "quenda COMMAND [SUBCOMMAND] --help" lists stands in that command's section;
#   quenda.3: every exported function (the build's exports.map, written from quenda.h) has its
#             synopsis line and its entry,
#   NAME.3:   every exported function has its own page (written from its contract in
#             quenda.h) with its sections, naming only error codes that quenda.h defines,
#             and the error codes are exactly those of include/quenda.h, with their numbers;
# and both render without a warning.
#
#   man_pages_test.sh TOOL SOURCE_DIR EXPORT_MAP FUNCTION_PAGE_DIR
set -uo pipefail
tool=$1 source=$2 export_map=$3 function_pages=$4
tool_page=$source/packaging/man/quenda.1
library_page=$source/packaging/man/quenda.3

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for page in "$tool_page" "$library_page"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings: $warnings"
done

# The lines of a section of quenda.1: from ".SS NAME" to the next .SS or .SH.
section_of() {
  awk -v name="$1" '/^\.S[SH] /{inside = ($1 == ".SS" && $2 == name)} inside' "$tool_page"
}
subcommands_of() {
  "$tool" "$@" --help | awk '/^Subcommands:/{inside = 1; next} /^[^ ]/{inside = 0} inside && NF {print $1}'
}
options_of() {
  "$tool" "$@" --help | grep -oE -- '--[a-z][a-z0-9-]*' | grep -vx -- --help | sort -u
}
# Checks COMMAND [SUBCOMMAND...] and its subcommands against the section of COMMAND.
check_command() {
  local section
  section=$(section_of "$1")
  if [ -z "$section" ]; then
    fail "quenda.1 has no section for the command $1"
    return
  fi
  local option
  for option in $(options_of "$@"); do
    grep -qF -- "${option//-/\\-}" <<<"$section" ||
      fail "quenda.1 does not describe $option of 'quenda $*' in its section '$1'"
  done
  local sub
  for sub in $(subcommands_of "$@"); do
    grep -qE -- "(^|[ \"])${sub//-/\\\\-}([ \"]|$)" <<<"$section" ||
      fail "quenda.1 does not name 'quenda $* $sub' in its section '$1'"
    check_command "$@" "$sub"
  done
}
commands=$(subcommands_of)
[ -n "$commands" ] || fail "quenda --help lists no commands"
for command in $commands; do
  check_command "$command"
done

# The synopsis of each command names the options that are alternatives of each other (those
# that --help marks "Excludes:", such as --rate and --per-channel-rate).
synopsis_of() {
  awk -v command="$1" '/^\.SH SYNOPSIS/{inside = 1; next} /^\.SH /{inside = 0}
    inside && $0 == ".B quenda " command {mine = 1; next} inside && /^\.br/{mine = 0} mine' "$tool_page"
}
for command in $commands; do
  synopsis=$(synopsis_of "$command")
  sed -n '/^\.SH SYNOPSIS/,/^\.SH DESCRIPTION/p' "$tool_page" | grep -qx "\.B quenda $command" ||
    fail "quenda.1's synopsis has no line for quenda $command"
  for option in $("$tool" "$command" --help | grep 'Excludes:' | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u); do
    grep -qF -- "${option//-/\\-}" <<<"$synopsis" ||
      fail "quenda.1's synopsis of quenda $command does not name $option, an alternative"
  done
done

# quenda.3 and the functions.
functions=$(sed -n '/global:/,/local:/p' "$export_map" | tr ' ;' '\n\n' |
  grep -E '^[A-Za-z_][A-Za-z0-9_]*$' | grep -v '^global$')
[ "$(wc -w <<<"$functions")" -gt 0 ] || fail "no functions read from $export_map"
for function in $functions; do
  grep -qE "^\.BI? \"[a-z0-9_ ]+ ${function}\(" "$library_page" ||
    fail "quenda.3's synopsis lacks $function"
  grep -qx ".B $function" "$library_page" || fail "quenda.3 has no entry for $function"
done

# Each function's own page.
defined_codes=$(sed -n 's/^#define \(ERR_[A-Z0-9_]*\) .*/\1/p' "$source/include/quenda.h")
for function in $functions; do
  page=$function_pages/$function.3
  if [ ! -f "$page" ] || [ ! -f "$page.gz" ]; then
    fail "$function has no page $function.3 (and .gz) in $function_pages"
    continue
  fi
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$function.3 renders with warnings: $warnings"
  cmp -s <(zcat "$page.gz") "$page" || fail "$function.3.gz is not $function.3"
  for section in NAME SYNOPSIS DESCRIPTION "RETURN VALUE" ERRORS EXAMPLE "SEE ALSO"; do
    grep -qx "\.SH $section" "$page" || fail "$function.3 has no section $section"
  done
  grep -q "^$function \\\\- [a-z]" "$page" || fail "$function.3's NAME line does not name $function"
  grep -qE "^\.BI \"[a-z0-9_ ]+ ${function}\(" "$page" || fail "$function.3's synopsis lacks $function"
  grep -qx '.BR quenda (3)' "$page" || fail "$function.3 does not refer to quenda(3)"
  # Parameters: the synopsis's italics, each with its entry.
  for parameter in $(sed -n 's/^\.BI //p' "$page" | grep -oE '" [A-Za-z_0-9]+ "' | tr -d '" '); do
    grep -qx ".I $parameter" "$page" || fail "$function.3 does not describe its parameter $parameter"
  done
  for code in $(grep -oE '(SIM_)?ERR_[A-Z0-9_]+' "$page" | grep -v '^SIM_' | sort -u); do
    grep -qx "$code" <<<"$defined_codes" || fail "$function.3 names $code, which quenda.h does not define"
  done
done

# quenda.3 and the error codes: the same names with the same numbers.
header_codes=$(sed -n 's/^#define \(ERR_[A-Z_]*\) \([0-9]*\).*/\1 \2/p' "$source/include/quenda.h" | sort)
page_codes=$(sed -n 's/^\.BR \(ERR_[A-Z_]*\) " (\([0-9]*\))"$/\1 \2/p' "$library_page" | sort)
[ -n "$header_codes" ] || fail "no error codes read from quenda.h"
[ "$header_codes" = "$page_codes" ] ||
  fail "quenda.3's error codes differ from quenda.h's: $(diff <(echo "$header_codes") <(echo "$page_codes") | grep '^[<>]' | tr '\n' ' ')"

if [ $failures -gt 0 ]; then
  echo "$failures failed (the pages are packaging/man/quenda.1 and quenda.3)"
  exit 1
fi
echo "man pages: every command, option, function and error code described, each function on its own page"
