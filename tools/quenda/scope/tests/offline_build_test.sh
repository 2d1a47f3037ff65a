#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The build without the npm registry: configure warns that the live view is left out and why,
# the tool still builds, and `quenda scope` says it is not in this build and why. The same
# build leaves out the formats written by a library (as a machine without their packages
# would): configure and `quenda acquire --format` say which format is missing and why.
# Usage: offline_build_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A registry that refuses every connection (nothing listens on port 9 of this machine) and an
# empty cache, so that nothing installed earlier can stand in.
export npm_config_registry=http://127.0.0.1:9/
export npm_config_cache=$work/npm-cache
export npm_config_fetch_retries=0

# A Debug build: what is checked is what configure says and what the tool does, and the tool
# compiles in a fraction of an optimised build's time.
if ! cmake -S "$source_dir" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Debug \
  "-DQUENDA_LEAVE_OUT_FORMATS=hdf5;wav;sr;publish" >"$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  echo "FAILED: configure failed without the registry"
  exit 1
fi
if ! grep -q "quenda scope is left out of this build: npm could not install" "$work/configure.log"; then
  cat "$work/configure.log"
  echo "FAILED: configure did not say that and why the live view is left out"
  exit 1
fi
if ! grep -qP '^scope\tquenda scope, the live view, and its tests: npm could not install' \
  "$work/build/left-out.txt"; then
  cat "$work/build/left-out.txt"
  echo "FAILED: the build's left-out.txt does not name the live view, which scripts/test reads"
  exit 1
fi
if ! cmake --build "$work/build" --target quenda_cli -j "${QUENDA_JOBS:-$(nproc)}" >"$work/build.log" 2>&1; then
  tail -30 "$work/build.log"
  echo "FAILED: the tool did not build without the live view"
  exit 1
fi
tool=$work/build/tools/quenda/quenda
"$tool" info >/dev/null
status=0
"$tool" scope --channels 2 2>"$work/scope.err" || status=$?
if [ "$status" -ne 1 ] || ! grep -q "scope is not in this build: npm could not install" "$work/scope.err"; then
  cat "$work/scope.err"
  echo "FAILED: quenda scope should fail with status 1 saying why (status $status)"
  exit 1
fi
for format in hdf5 wav sr; do
  if ! grep -q "quenda acquire --format $format is left out of this build" "$work/configure.log"; then
    cat "$work/configure.log"
    echo "FAILED: configure did not say that --format $format is left out"
    exit 1
  fi
  status=0
  "$tool" acquire -c 1 -r 1000 -s 10 -b 1 -f "$format" -o "$work/out.$format" \
    2>"$work/$format.err" || status=$?
  if [ "$status" -ne 2 ] || ! grep -q "format $format is not in this build: it was left out" \
    "$work/$format.err" || [ -e "$work/out.$format" ]; then
    cat "$work/$format.err"
    echo "FAILED: --format $format should be refused with status 2 saying why (status $status)"
    exit 1
  fi
done
status=0
"$tool" acquire -c 1 -r 1000 -s 10 -b 1 --publish mqtt://127.0.0.1/t 2>"$work/publish.err" || status=$?
if [ "$status" -ne 2 ] || ! grep -q "publish is not in this build: it was left out" "$work/publish.err"; then
  cat "$work/publish.err"
  echo "FAILED: --publish should be refused with status 2 saying why (status $status)"
  exit 1
fi
echo "offline build test passed: $(cat "$work/scope.err"); $(cat "$work/wav.err")"
