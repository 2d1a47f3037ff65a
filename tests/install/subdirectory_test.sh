#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An outside CMake project that takes the QUENDA source tree in with add_subdirectory and links
# the target quenda: quenda.h comes into view with the target, only the library is built (no
# tests, tools or install rules of QUENDA's own), and the program runs an acquisition on the
# simulated card.
#
#   subdirectory_test.sh CMAKE SOURCE_DIR GENERATOR
set -uo pipefail
cmake=$1 source=$2 generator=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QM3816_SIM=pace=fast:20

step() {
  if ! "$@" >"$work/step.log" 2>&1; then
    tail -n 30 "$work/step.log"
    echo "FAIL: $*"
    exit 1
  fi
}
step "$cmake" -S "$here/subdirectory_consumer" -B "$work/build" -G "$generator" \
  -DQUENDA_SOURCE_DIR="$source" -DCONSUMER_SOURCE="$source/examples/acquire_blocks.c" \
  -DCPP_CONSUMER_SOURCE="$here/cpp_consumer.cpp"
step "$cmake" --build "$work/build" --target help
for target in quenda_cli quenda_unit_tests example_first_look install; do
  if grep -qE "^$target[: ]" "$work/step.log"; then
    echo "FAIL: the outside project got QUENDA's own target $target"
    exit 1
  fi
done
step "$cmake" --build "$work/build" -j 4
for program in consumer cpp_consumer; do
  if ! "$work/build/$program" >"$work/out" 2>&1 ||
    ! grep -q '^read 20 blocks of 802 bytes, 0 gaps' "$work/out"; then
    echo "FAIL: $program printed: $(cat "$work/out")"
    exit 1
  fi
done
echo "subdirectory: the library and its header come with the target quenda, the C++ API with quenda_cpp"
