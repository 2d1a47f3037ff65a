#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a built QUENDA into a temporary prefix and uses it from there alone, as an
# application would: the installed tree's layout, the library's SONAME and the tool's RUNPATH,
# the tool run from the prefix, and two outside programs built against the prefix, one with
# find_package(quenda CONFIG), one with a Makefile and pkg-config, each in C and in C++ (the
# C++ API and its quenda_cpp). All run an acquisition on the simulated card.
#
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR GENERATOR
set -uo pipefail
cmake=$1 build=$2 source=$3 generator=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
program=$source/examples/acquire_blocks.c
export QM3816_SIM=pace=fast:20
unset LD_LIBRARY_PATH

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Runs a command quietly; on failure shows its output and counts a failure.
quiet() {
  local what=$1
  shift
  if ! "$@" >"$work/step.log" 2>&1; then
    fail "$what"
    tail -n 30 "$work/step.log"
    return 1
  fi
}

quiet "cmake --install" "$cmake" --install "$build" --prefix "$prefix" || exit 1

# The layout: path | what it must be
layout=(
  "include/quenda.h|file"
  "lib/libquenda.so.0.1.0|file"
  "lib/libquenda.so.0|link to libquenda.so.0.1.0"
  "lib/libquenda.so|link to libquenda.so.0"
  "bin/quenda|file"
  "lib/quenda/quenda_plot.so|file"
  "lib/quenda/quenda_formats.so|file"
  "lib/cmake/quenda/quendaConfig.cmake|file"
  "lib/cmake/quenda/quendaConfigVersion.cmake|file"
  "lib/pkgconfig/quenda.pc|file"
  "lib/pkgconfig/quenda-cpp.pc|file"
  "lib/libquenda_cpp.a|file"
  "lib/libquenda_hdf5.a|file"
  "lib/pkgconfig/quenda-hdf5.pc|file"
  "share/man/man1/quenda.1.gz|file"
  "share/man/man3/quenda.3.gz|file"
  "share/man/man3/StartIntr.3.gz|file"
  "share/doc/quenda/README.md|file"
  "share/bash-completion/completions/quenda|file"
)
for row in "${layout[@]}"; do
  IFS='|' read -r path kind <<<"$row"
  case $kind in
    file) [ -f "$prefix/$path" ] && [ ! -L "$prefix/$path" ] || fail "$path is not a file" ;;
    link\ to\ *)
      target=$(readlink "$prefix/$path") || target="(no link)"
      [ "$target" = "${kind#link to }" ] || fail "$path links to $target, not ${kind#link to }" ;;
  esac
done
# man 3 StartIntr opens StartIntr's own page (written from its contract in quenda.h), and
# man 3 quenda the overview.
command -v man >/dev/null || fail "man is not installed (Debian's man-db, in the test group of scripts/packages.txt)"
for page in StartIntr:"StartIntr - starts event-driven acquisition" quenda:"quenda - user-mode access"; do
  name=${page%%:*} expected=${page#*:}
  shown=$(MANPAGER=cat MANWIDTH=200 LC_ALL=C man -M "$prefix/share/man" 3 "$name" 2>&1 |
    grep -A1 -m1 '^NAME' | tail -1 | sed 's/^ *//')
  case $shown in
    "$expected"*) ;;
    *) fail "man 3 $name shows \"$shown\", not \"$expected...\"" ;;
  esac
done
# Every public header of include/ is installed.
for header in "$source"/include/*.h "$source"/include/*.hpp; do
  [ -e "$header" ] || continue
  [ -f "$prefix/include/$(basename "$header")" ] || fail "$(basename "$header") not installed"
done

soname=$(readelf -d "$prefix/lib/libquenda.so.0.1.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libquenda.so.0 ] || fail "SONAME is '$soname', not libquenda.so.0"
runpath=$(readelf -d "$prefix/bin/quenda" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
[ "$runpath" = '$ORIGIN/../lib' ] || fail "bin/quenda's RUNPATH is '$runpath', not \$ORIGIN/../lib"
library_runpath=$(readelf -d "$prefix/lib/libquenda.so.0.1.0" | grep -E 'R(UN)?PATH')
[ -z "$library_runpath" ] || fail "the library has a run path: $library_runpath"

# The tool from the prefix, from another folder: its own library, found through its RUNPATH.
if (cd "$work" && "$prefix/bin/quenda" info >"$work/info.txt" 2>&1); then
  grep -q ZOR3816 "$work/info.txt" || fail "quenda info does not name the card"
else
  fail "the installed quenda info failed: $(head -n 3 "$work/info.txt")"
fi
# The plot's module, loaded from the prefix's lib/quenda only for --plot: the tool itself does
# not link PLplot.
if (cd "$work" && "$prefix/bin/quenda" acquire -c 2 -r 2000 -s 100 -b 2 -f bin -o /dev/null \
    --plot "$work/plot.png" >"$work/plot.txt" 2>&1); then
  [ "$(head -c 8 "$work/plot.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
    fail "the installed quenda's --plot wrote no PNG"
else
  fail "the installed quenda --plot failed: $(head -n 3 "$work/plot.txt")"
fi
! ldd "$prefix/bin/quenda" | grep -q libplplot || fail "bin/quenda links PLplot itself"
# The formats' module, likewise loaded from there only for a format that a library writes.
if (cd "$work" && "$prefix/bin/quenda" acquire -c 2 -r 2000 -s 100 -b 2 -f wav \
    -o "$work/run.wav" >"$work/wav.txt" 2>&1); then
  [ "$(head -c 4 "$work/run.wav")" = RIFF ] || fail "the installed quenda wrote no WAV"
else
  fail "the installed quenda -f wav failed: $(head -n 3 "$work/wav.txt")"
fi
! ldd "$prefix/bin/quenda" | grep -qE 'lib(hdf5|sndfile|zip|mosquitto)' ||
  fail "bin/quenda links a format's library itself"
library=$(ldd "$prefix/bin/quenda" | sed -n 's/.*libquenda.so.0 => \([^ ]*\).*/\1/p')
[ "$(realpath "$library")" = "$(realpath "$prefix/lib/libquenda.so.0.1.0")" ] ||
  fail "the installed quenda loads $library"
# The remote card, where the build has it: the installed quenda serve finds its server in
# libexec/quenda/, and the installed library its client module in lib/quenda/.
if [ -f "$build/quenda_remote.so" ]; then
  [ -x "$prefix/libexec/quenda/quenda-serve" ] && [ -f "$prefix/lib/quenda/quenda_remote.so" ] ||
    fail "the remote card's server or client module is not installed"
  "$prefix/bin/quenda" serve >"$work/serve.out" 2>"$work/serve.err" &
  server=$!
  for _ in $(seq 100); do [ -s "$work/serve.out" ] && break; sleep 0.1; done
  read -r address token _ <"$work/serve.out"
  if ! (cd "$work" && QUENDA_DEVICE=$address QUENDA_TOKEN=${token#token=} "$prefix/bin/quenda" \
      acquire -c 2 -r 2000 -s 100 -b 2 -o "$work/remote.csv" >"$work/remote.txt" 2>&1); then
    fail "the installed quenda against the installed quenda serve failed: $(head -n 3 "$work/remote.txt" "$work/serve.err")"
  fi
  grep -qx '# source: remote (QUENDA_DEVICE)' "$work/remote.csv" ||
    fail "the remote run does not say it is remote"
  kill "$server"
  wait "$server"
fi

# Runs an outside program built against the prefix; it must load the prefix's library.
run_consumer() {
  local name=$1 binary=$2
  local loaded
  loaded=$(ldd "$binary" | sed -n 's/.*libquenda.so.0 => \([^ ]*\).*/\1/p')
  [ "$(realpath "$loaded")" = "$(realpath "$prefix/lib/libquenda.so.0.1.0")" ] ||
    fail "$name loads $loaded, not the prefix's library"
  if "$binary" >"$work/$name.out" 2>&1; then
    grep -q '^read 20 blocks of 802 bytes, 0 gaps' "$work/$name.out" ||
      fail "$name printed: $(cat "$work/$name.out")"
  else
    fail "$name failed: $(cat "$work/$name.out")"
  fi
}

# find_package(quenda CONFIG) finds the prefix's package and nothing else: a C program, a
# C++ one over quenda::quenda_cpp, and one that saves HDF5 over quenda::quenda_hdf5.
cpp_program=$here/cpp_consumer.cpp
hdf5_program=$here/hdf5_consumer.cpp
for source in "$program" "$cpp_program" "$hdf5_program"; do
  name=cmake_consumer_$(basename "${source%.*}")
  consumer=$work/$name
  if quiet "the CMake consumer's configure ($source)" "$cmake" -S "$here/cmake_consumer" \
      -B "$consumer" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCONSUMER_SOURCE="$source" &&
    quiet "the CMake consumer's build ($source)" "$cmake" --build "$consumer"; then
    found=$(sed -n 's/^quenda_DIR:PATH=//p' "$consumer/CMakeCache.txt")
    [ "$found" = "$prefix/lib/cmake/quenda" ] || fail "find_package found $found"
    run_consumer "$name" "$consumer/consumer"
  fi
done

# pkg-config, with the prefix as its only place to look: quenda, and quenda-cpp for C++.
cp -r "$here/make_consumer" "$work/make_consumer"
if PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig quiet "the Make consumer's build" \
    make -C "$work/make_consumer" SOURCE="$program"; then
  run_consumer make_consumer "$work/make_consumer/consumer"
fi
if PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig quiet "the Make consumer's C++ build" \
    make -C "$work/make_consumer" cpp_consumer CXX_SOURCE="$cpp_program"; then
  run_consumer make_cpp_consumer "$work/make_consumer/cpp_consumer"
fi
if PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig quiet "the Make consumer's HDF5 build" \
    make -C "$work/make_consumer" hdf5_consumer HDF5_SOURCE="$hdf5_program"; then
  run_consumer make_hdf5_consumer "$work/make_consumer/hdf5_consumer"
fi
# The HDF5 helper's library is its own: the C++ API's programs do not link libhdf5.
! ldd "$work/cmake_consumer_cpp_consumer/consumer" | grep -q libhdf5 ||
  fail "a program of the C++ API links libhdf5 without the HDF5 helper"

if [ $failures -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "install: the installed tree works from its prefix"
