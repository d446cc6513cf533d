#!/usr/bin/env bash
# The game shell's 3D race audio over the real binary: a menu tour on host3d.pack picks Time
# Trial and course 101, pauses the race and quits or restarts it from the pause menu. The race's
# audio begins once per run on the course's pack, the menu pack comes back when the race is left,
# and the race's audio capture is the same in two runs.
# usage: shell_3d_audio_test.sh TOVA HOST3D_PACK
set -uo pipefail
tova=$1
host3d=$2
source "$(dirname "$0")/binary_test_setup.sh"
# A small window keeps the software-drawn race frames cheap; the sound does not depend on it.
export TOVA_MENU_TOUR_RACES=1 TOVA_MODERN_MENU_SIZE=256x144

# Title, Time Trial, class, driver, course page; SELECT to the 3D group, its cup, course 101.
to_101=ADAAAAEDDDA
begin='3D audio begin: course=101 mode=2 driver=1 voice=1 generation=1 music=none'
back='3D audio return: menu pack restored'

# Pause, then quit (the pause menu's third row): 121 race frames of 704 bytes after the header.
for i in 1 2; do
  TOVA_AUDIO_CAPTURE="$work/race$i.wav" run --menu-tour "$host3d" "$work/save" "$to_101.SDDA"
  lines=$(grep -E '^3D audio (begin: course=.* mode=|return:)|^Menu tour: ' "$work/out")
  want=$(printf '%s\n%s\n' "$begin" "$back")
  if [ "$status" != 0 ] || [ "$(head -n 2 <<<"$lines")" != "$want" ] ||
     ! grep -q '^Menu tour: PASS ' <<<"$lines"; then
    echo "FAIL: quit run $i: $status '$lines' $(cat "$work/err")"; failed=1
  fi
  size=$(stat -c %s "$work/race$i.wav" 2>/dev/null)
  [ "$size" = 85228 ] || { echo "FAIL: capture $i holds $size bytes"; failed=1; }
done
cmp -s "$work/race1.wav" "$work/race2.wav" || { echo "FAIL: the two captures differ"; failed=1; }

# Restart (the second row): the new run begins the audio again with the next generation, and the
# race never returns to the menu pack.
run --menu-tour "$host3d" "$work/save" "$to_101.SDA"
got=$(grep -E '^3D audio (begin: course=.* mode=|return:)' "$work/out")
want=$(printf '%s\n%s\n' "$begin" "${begin/generation=1/generation=2}")
if [ "$status" != 0 ] || [ "$got" != "$want" ]; then
  echo "FAIL: restart: $status '$got' $(cat "$work/err")"; failed=1
fi
exit $failed
