# SPDX-License-Identifier: MIT
# Sourced by the scripts: quiet stages, one line each on the terminal.
#
#   stage LOG LABEL COMMAND...
#
# prints "LABEL ...", runs COMMAND with its output in the file LOG, and ends the line with
# "ok". When COMMAND fails: "failed", the log's last lines and its path, and the script exits
# with COMMAND's status.
stage() {
  local log=$1 label=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  printf '%s ... ' "$label"
  local status=0
  "$@" >"$log" 2>&1 || status=$?
  if [ $status -eq 0 ]; then
    echo ok
    return 0
  fi
  echo failed
  tail -n 25 "$log"
  echo "full log: $log"
  exit $status
}

# ctest's closing lines (the pass count and the names of the failed tests) from its log.
ctest_summary() {
  sed -n '/tests passed, /,$p' "$1" | sed '/^Total Test time/d;/^Errors while running CTest/d;/^$/d'
}
