#!/usr/bin/env bash
# The 3D cups line of the game shell's start-up over the real binary: the 3D course host made
# with the start-up content lists host3d.pack's courses as one group of cups; packs without 3D
# courses print no line, and a menu tour over them and over host3d.pack passes.
# usage: shell_3d_startup_test.sh TOVA HOST3D_PACK FIXTURE_PACK MENUS_PACK
set -uo pipefail
tova=$1
host3d=$2
fixture=$3
menus=$4
source "$(dirname "$0")/binary_test_setup.sh"

# cups_line PACK: the start-up's 3D cups lines on stdout after a one-token tour
cups_lines() {
  run --menu-tour "$1" "$work/save" A
  grep '^3D cups' "$work/out"
}

got=$(cups_lines "$host3d")
[ "$got" = "3D cups: groups=1 cups=3" ] || { echo "FAIL: host3d.pack cups line: '$got'"; cat "$work/err"; failed=1; }
for pack in "$fixture" "$menus"; do
  got=$(cups_lines "$pack")
  [ -z "$got" ] || { echo "FAIL: $pack prints a 3D cups line: '$got'"; failed=1; }
done
# The menus pack starts and tours as before with the 3D course host in the record; host3d.pack,
# built over it, starts and tours too.
for pack in "$menus" "$host3d"; do
  run --menu-tour "$pack" "$work/save" A
  if [ "$status" != 0 ] || ! grep -q '^Menu tour: PASS ' "$work/out"; then
    echo "FAIL: $pack tour: $status $(cat "$work/err")"; failed=1
  fi
done
exit $failed
