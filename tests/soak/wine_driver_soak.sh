#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The stall soak (stall_soak.py, SIGSTOP) against the simulated card's kernel-mode driver
# under Wine: the driver is installed with the soak's settings in a fresh prefix whose
# wineserver stays up (wineserver -p), quenda.exe beside the real QUENDA.dll is stopped and
# continued while the driver runs on, and its CSV is compared row by row with a loss-free
# reference made by the Linux tool on the same card's code (the noise depends only on the
# scan). A run by hand, minutes long:
#   tests/soak/wine_driver_soak.sh build-win32 build/tools/quenda/quenda [SECONDS [OPTION...]]
# (the options go to stall_soak.py: --rate 100000 --scans 50 for 2000 blocks a second, say)
set -euo pipefail
win_build=$(realpath "$1") linux_tool=$(realpath "$2") seconds=${3:-120}
shift $(($# < 3 ? $# : 3))
here=$(dirname "$(realpath "$0")")
bound() { timeout --kill-after=10 "$@"; }

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  bound 120 wine cmd /c "$(winepath -w "$work")\\qm3816sim-install.cmd" remove >/dev/null 2>&1 || true
  bound 60 wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
bound 180 wineboot -i >/dev/null 2>&1
# The prefix's first service manager starts no driver created after it: a fresh, persistent
# wineserver, so that no idle gap (a stop of the tool, say) ends the driver.
bound 60 wineserver -k >/dev/null 2>&1 || true
bound 60 wineserver -p

cp "$win_build/bin/qm3816sim.sys" "$win_build/bin/quenda.exe" "$win_build/bin/QUENDA.dll" "$work/"
cp "$here/../../driver/sim/kernel/qm3816sim-install.cmd" "$work/"
# stall_soak.py's settings of its stalled run: the noise channel and a ring of 4.
QM3816_SIM="ch0=noise:0:2000:2048,seed=7,buffers=4" \
  bound 120 wine cmd /c "$(winepath -w "$work")\\qm3816sim-install.cmd" install
bound 60 wine sc query qm3816sim | grep -q RUNNING

cd "$work"
/usr/bin/python3 "$here/stall_soak.py" "$linux_tool" --mode sigstop --seconds "$seconds" \
  --stalled-command "wine $work/quenda.exe" "$@"
