#!/usr/bin/env bash
# A whole 3D Time Trial over the real binary: a menu tour on host3d.pack picks Time Trial and
# course 101 and lets the route aid (token G) drive it to the finish. The launch line, a route-aid
# line every 600 ticks, the race shots and the audio capture come out of the run; the ghost it
# saves replays to the finish, and one flipped bit in a tick record makes the replay fail. Two
# runs from empty save folders print the same 3D lines.
# usage: shell_3d_tour_test.sh TOVA HOST3D_PACK
set -uo pipefail
tova=$1
host3d=$2
source "$(dirname "$0")/binary_test_setup.sh"
# A small window keeps the software-drawn race frames cheap; nothing checked here depends on it.
export TOVA_MENU_TOUR_RACES=1 TOVA_MODERN_MENU_SIZE=256x144

# Title, Time Trial, class, driver, course page; R to the 3D group, its cup, course 101 (the
# first course of the cup's row); G drives the race until it is over.
script=ADAAAArAAG
launch_re='^3D cup launch: course=101 cup=[0-9]+ mode=2$'

# The two runs go side by side, each with its own folders: each takes most of this test's time.
tour() {
  mkdir -p "$work/save$1" "$work/shots$1" "$work/data$1"
  TOVA_DATA_DIR="$work/data$1" TOVA_AUDIO_CAPTURE="$work/race$1.wav" TOVA_AID_MESH_RACE_SHOTS="$work/shots$1" \
    "$tova" --menu-tour "$host3d" "$work/save$1" "$script" >"$work/out$1" 2>"$work/err$1"
  echo $? >"$work/status$1"
}
tour 1 &
tour 2 &
wait
for i in 1 2; do
  if [ "$(cat "$work/status$i")" != 0 ] || ! grep -q '^Menu tour: PASS ' "$work/out$i"; then
    echo "FAIL: tour $i: $(cat "$work/status$i") $(tail -n 3 "$work/out$i") $(cat "$work/err$i")"; failed=1
  fi
  [ "$(grep -cE "$launch_re" "$work/out$i")" = 1 ] ||
    { echo "FAIL: tour $i launch lines: $(grep '^3D cup launch' "$work/out$i")"; failed=1; }
done

# The route aid's lines come at ticks 600, 1200, ... with none missed.
ticks=$(sed -nE 's/^3D route aid: tick=([0-9]+) lap=.*/\1/p' "$work/out1")
want=$(seq 600 600 $(( $(wc -l <<<"$ticks") * 600 )))
if [ -z "$ticks" ] || [ "$ticks" != "$want" ]; then
  echo "FAIL: route aid ticks: $(tr '\n' ' ' <<<"$ticks")"; failed=1
fi

# The capture holds its first 600 race frames of 704 bytes after the 44-byte header.
for i in 1 2; do
  size=$(stat -c %s "$work/race$i.wav" 2>/dev/null)
  [ "$size" = 422444 ] || { echo "FAIL: capture $i holds $size bytes"; failed=1; }
done
cmp -s "$work/race1.wav" "$work/race2.wav" || { echo "FAIL: the two captures differ"; failed=1; }

# Race shots: one every 240 ticks from tick 240, at most 60, the same pictures in both runs.
shots=$(ls "$work/shots1")
count=$(wc -w <<<"$shots")
if [ ! -s "$work/shots1/race-101-00240.ppm" ] || [ "$count" -gt 60 ] ||
   grep -vqE '^race-101-[0-9]{5}\.ppm$' <<<"$shots"; then
  echo "FAIL: race shots ($count): $(tr '\n' ' ' <<<"$shots")"; failed=1
fi
diff -r "$work/shots1" "$work/shots2" >/dev/null || { echo "FAIL: the two runs' race shots differ"; failed=1; }

# Two runs print equal 3D lines (folders named in a line are the run's own).
lines() { grep '^3D ' "$1" | sed -e "s#$work/[a-z]*[0-9]#DIR#g"; }
if [ "$(lines "$work/out1")" != "$(lines "$work/out2")" ]; then
  echo "FAIL: the two runs' 3D lines differ:"; diff <(lines "$work/out1") <(lines "$work/out2") | sed -n 1,5p
  failed=1
fi

# The saved ghost replays to the finish (host3d.pack's courses are one lap long).
ghost=$(ls "$work/save1"/mesh3d/*.ghost 2>/dev/null | sed -n 1p)
if [ -z "$ghost" ]; then
  echo "FAIL: no ghost under the save folder: $(ls -R "$work/save1")"; failed=1
else
  run --mesh-finished-replay "$host3d" "$ghost"
  if [ "$status" != 0 ] || ! grep -qE '^3D Time Trial replay: PASS .* phase=2 laps=1/1 ' "$work/out"; then
    echo "FAIL: ghost replay: $status $(cat "$work/out") $(cat "$work/err")"; failed=1
  fi
  # Flip one bit of a state checksum in a tick record a hundred ticks before the end record; the
  # final state (176 bytes) follows the end record.
  version=$(od -An -tu4 -j8 -N4 "$ghost" | tr -d ' ')
  case "$version" in 3) record=40 ;; 2) record=32 ;; *) record=16 ;; esac
  size=$(stat -c %s "$ghost")
  at=$(( size - 176 - record * 101 + 8 ))
  cp "$ghost" "$work/flipped.ghost"
  byte=$(od -An -tu1 -j"$at" -N1 "$ghost" | tr -d ' ')
  printf "$(printf '\\%03o' $(( byte ^ 16 )))" | dd of="$work/flipped.ghost" bs=1 seek="$at" conv=notrunc 2>/dev/null
  cmp -s "$ghost" "$work/flipped.ghost" && { echo "FAIL: the ghost copy was not changed"; failed=1; }
  run --mesh-finished-replay "$host3d" "$work/flipped.ghost"
  if [ "$status" != 1 ] || ! grep -q ': state checksum differs$' "$work/err"; then
    echo "FAIL: flipped ghost replay: $status $(cat "$work/err")"; failed=1
  fi
fi
exit $failed
