#!/usr/bin/env bash
# One developer Time Trial with the modern race screens, offscreen in software: the entry card,
# the pause (its aid passes and the pause screen's 12th frame is captured once), the results
# revealed behind their card and left through their menu, and the ghost saved.
# Usage: time_trial_modern_run_test.sh TIME_TRIAL_HOST_RUN MENUS_PACK WORK_DIR
set -u
run=$1 pack=$2 work=$3
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work" && mkdir -p "$work/data" "$work/screens" || fail "cannot make $work"
out=$(SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy TOVA_AID_MODERN_MENUS=1 TOVA_AID_TT_SAVE_GHOST=1 \
      TOVA_AID_TT_RESULTS_REPLAY=1 TOVA_PAUSE_CAPTURE="$work/pause.ppm" TOVA_AID_PAUSE_GRAPHICS=1 \
      TOVA_SCREEN_DIR="$work/screens" "$run" "$pack" 1 1 "$work/data/" 1 2>"$work/stderr.txt")
status=$?
echo "$out" | grep -v '^Screen capture' | tail -n 5
[ "$status" -eq 0 ] || { cat "$work/stderr.txt"; fail "exit $status"; }
grep -q 'not available in this build' "$work/stderr.txt" && fail "a modern screen was not available"

summary=$(echo "$out" | grep '^time trial host: ') || fail "no summary line"
[[ $summary =~ end=0\ ticks=([0-9]+)\ replays=0\ finished=1\ return=1\ target=1$ ]] || fail "summary: $summary"
echo "$out" | grep -qx "Time Trial pause aid: PASS captured and resumed through ordinary input" || fail "pause aid"
for name in tt-entry-modern tt-pause-modern results-card-modern tt-laps-modern tt-records-modern; do
  [ "$(echo "$out" | grep -cx "Screen capture: $name")" = 1 ] || fail "$name not captured exactly once"
  [ "$(head -c 3 "$work/screens/$name.ppm" | od -An -c | tr -d " ")" = "P6\\n" ] || fail "$name is no picture"
done
echo "$out" | grep -q "^Time Trial ghost saved: " || fail "no ghost saved"
echo "PASS modern"
