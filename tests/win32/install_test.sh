#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed Windows tree, used from its prefix alone: its layout; quenda.exe beside each
# QUENDA.dll (bin/ the real one, bin/sim/ the one with the simulated card); then the C client
# built against the prefix's header twice, once with the mingw import library libquenda.dll.a and
# once with an import library that another toolchain's librarian (lld-link) makes from the
# prefix's quenda.def; both run under Wine beside the prefix's QUENDA.dll.
#
# MACHINE is x86 or x64, the librarian's name for the architecture.
#
#   install_test.sh CMAKE BUILD_DIR C_COMPILER LLD_LINK CLIENT_SOURCE RUNNER MACHINE
set -uo pipefail
cmake=$1 build=$2 cc=$3 lld_link=$4 client=$5 runner=$6 machine=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
step() {
  if ! "$@" >"$work/step.log" 2>&1; then
    tail -n 20 "$work/step.log"
    echo "FAIL: $*"
    exit 1
  fi
}

step "$cmake" --install "$build" --prefix "$prefix"
for path in bin/QUENDA.dll bin/quenda.exe bin/sim/QUENDA.dll bin/sim/quenda.exe \
            lib/libquenda.dll.a lib/quenda.def include/quenda.h share/doc/quenda/README.md; do
  [ -f "$prefix/$path" ] || fail "$path not installed"
done
if [ "$machine" = x64 ]; then
  exports=$(grep -cE '^  [A-Za-z][A-Za-z_0-9]*$' "$prefix/lib/quenda.def")
else
  exports=$(grep -cE '^  _[A-Za-z_0-9]+@[0-9]+$' "$prefix/lib/quenda.def")
fi
[ "$exports" -eq 34 ] || fail "quenda.def names $exports functions, not 34"

# The tool from the prefix: bin/sim's names the simulated card and reads it; bin/'s finds no
# driver here and says so.
(cd "$prefix/bin/sim" && "$runner" ./quenda.exe info) >"$work/sim_info.out" 2>&1 ||
  fail "bin/sim/quenda.exe info: $(tail -n 5 "$work/sim_info.out")"
grep -q "with the simulated card inside" "$work/sim_info.out" ||
  fail "bin/sim/quenda.exe info does not name the simulated card"
(cd "$prefix/bin" && "$runner" ./quenda.exe info) >"$work/real_info.out" 2>&1 &&
  fail "bin/quenda.exe info succeeded without a driver"
grep -q "no card: the device" "$work/real_info.out" ||
  fail "bin/quenda.exe info without a driver: $(tail -n 5 "$work/real_info.out")"

# --plot from the prefix alone: PLplot's fonts in bin/sim/plplot beside the tool, and its
# licence there (QUENDA_WITH_PLOT=1 where the build has the plot).
if [ "${QUENDA_WITH_PLOT:-0}" = 1 ]; then
  for file in plxtnd5.fnt plstnd5.fnt COPYING.LIB SOURCE.txt; do
    for folder in bin/plplot bin/sim/plplot; do
      [ -f "$prefix/$folder/$file" ] || fail "$folder/$file not installed"
    done
  done
  (cd "$prefix/bin/sim" &&
    "$runner" ./quenda.exe acquire -c 2 -r 1000 -s 100 -b 5 -o plot.csv --plot plot.png) \
    >"$work/plot.out" 2>&1 || fail "bin/sim/quenda.exe --plot: $(tail -n 5 "$work/plot.out")"
  size=$(/usr/bin/python3 -c 'import sys; from PIL import Image
image = Image.open(sys.argv[1]); image.load(); print("%dx%d" % image.size)' \
    "$prefix/bin/sim/plot.png" 2>&1)
  [ "$size" = 1200x600 ] || fail "bin/sim/quenda.exe --plot: not a whole 1200x600 PNG: $size"
fi

# Each client in a folder of its own with the prefix's DLL beside it.
build_client() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  cp "$prefix/bin/QUENDA.dll" "$work/$name/"
  step "$cc" -I"$prefix/include" "$client" "$@" -static -o "$work/$name/client.exe"
}
build_client mingw "$prefix/lib/libquenda.dll.a"
step "$lld_link" /machine:"$machine" /def:"$prefix/lib/quenda.def" /out:"$work/QUENDA.dll"
build_client other_toolchain "$work/QUENDA.lib"

for name in mingw other_toolchain; do
  if ! (cd "$work/$name" && "$runner" ./client.exe) >"$work/$name.out" 2>&1; then
    fail "the client linked with the $name import library: $(tail -n 5 "$work/$name.out")"
  fi
done

if [ $failures -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "install: the installed Windows tree works from its prefix, with either import library"
