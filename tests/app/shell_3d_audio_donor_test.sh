#!/usr/bin/env bash
# A 3D race whose driver has no voice donor, over the real binary: host3d.pack with a second
# base character of driver 1's class (written by host3d_pack --no-voice-donor), a menu tour that
# picks Time Trial, driver 1 and course 101. The race's audio cannot begin: the run says which
# driver, fails its 3D audio step and exits 1, and no race audio begins.
# usage: shell_3d_audio_donor_test.sh TOVA HOST3D_PACK_WRITER
set -uo pipefail
tova=$1
writer=$2
source "$(dirname "$0")/binary_test_setup.sh"
export TOVA_MENU_TOUR_RACES=1 TOVA_MODERN_MENU_SIZE=256x144

"$writer" "$work/voiceless.pack" --no-voice-donor >/dev/null || { echo "FAIL: cannot write the pack"; exit 1; }

# Title, Time Trial, class, driver, course page; SELECT to the 3D group, its cup, course 101;
# then the pause and quit the run never reaches.
run --menu-tour "$work/voiceless.pack" "$work/save" ADAAAAEDDDA.SDDA
# The audio begins at the race's first accepted tick, so it fails there; nothing else is said.
want=$(printf '%s\n%s' '3D audio course=101 mode=2 tick=0: invalid voice donor for driver=1' \
  'faithful Time Trial host failed: 3D shared audio tick')
if [ "$status" != 1 ] || [ "$(cat "$work/err")" != "$want" ]; then
  echo "FAIL: $status '$(cat "$work/err")'"; failed=1
fi
if ! grep -q '^3D Time Trial start: course=101 driver=1 ' "$work/out" ||
   grep -qE '^(3D audio begin: |Menu tour: PASS )' "$work/out"; then
  echo "FAIL: the race did not start, or its audio began: $(grep -E '^(3D |Menu tour)' "$work/out")"; failed=1
fi
exit $failed
