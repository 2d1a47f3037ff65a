# SPDX-License-Identifier: MIT
# Sourced by scripts/test and scripts/test-windows: what a run left out of what the README
# promises, so that nothing is left out silently.
#
# The list is a file of lines "PART<Tab>REASON" (QUENDA_LEFT_OUT_LIST, shared by the two
# scripts). PART is what QUENDA_LEAVE_OUT names to allow it:
#   scope          the live view, left out of the build (configure writes it to left-out.txt)
#   format-hdf5, format-wav, format-sr
#                  a format of quenda acquire whose library was missing (configure, as scope)
#   windows        the Windows part (QUENDA_SKIP_WIN32=1 allows it as well)
#   skipped-tests  a test that ran and reported itself skipped
# QUENDA_LEAVE_OUT is a comma-separated list of such parts.

# left_out PART REASON: adds a line to the list.
left_out() {
  printf '%s\t%s\n' "$1" "$2" >>"$QUENDA_LEFT_OUT_LIST"
}

# left_out_from_build BUILD_DIR: the parts that configure left out of that build.
left_out_from_build() {
  [ -f "$1/left-out.txt" ] && cat "$1/left-out.txt" >>"$QUENDA_LEFT_OUT_LIST"
  return 0
}

# left_out_skipped_tests CTEST_LOG LABEL: the tests that ctest reports as skipped.
left_out_skipped_tests() {
  local name
  while IFS= read -r name; do
    left_out skipped-tests "the $2 test $name reported itself skipped (see $1)"
  done < <(sed -nE 's/^[[:space:]]*[0-9]+ - ([^ ]+) \(Skipped\)$/\1/p' "$1")
}

# check_left_out: prints what was left out and fails when a part of it was not allowed.
check_left_out() {
  [ -s "$QUENDA_LEFT_OUT_LIST" ] || return 0
  local part reason refused=false allowed=",${QUENDA_LEAVE_OUT:-},"
  echo "left out of this run:"
  while IFS=$'\t' read -r part reason; do
    if [[ $allowed == *",$part,"* ]]; then
      echo "  $reason (left out on purpose)"
    else
      echo "  $reason"
      refused=true
    fi
  done <"$QUENDA_LEFT_OUT_LIST"
  if $refused; then
    echo "FAILED: a part that the README promises was left out; install what is missing, or" \
      "leave it out on purpose with QUENDA_LEAVE_OUT (scope, windows, skipped-tests)"
    return 1
  fi
}
