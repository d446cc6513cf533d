#!/usr/bin/env bash
# One developer Time Trial with the modern race screens: the entry card, the pause (its aid
# passes and the pause screen's 12th frame is captured once), the results revealed behind their
# card and left through their menu, and the ghost saved. Offscreen in software, or with RENDERER
# "opengl" in a window under Xvfb, where the menu host draws through its geometry back end (no
# Xvfb or no GL renderer: exit 77, skipped). The menu host's canvas is 480 x 320, half the
# window, to keep the run light.
# Usage: time_trial_modern_run_test.sh TIME_TRIAL_HOST_RUN MENUS_PACK WORK_DIR [RENDERER]
set -u
run=$1 pack=$2 work=$3 renderer=${4:-software}
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work" && mkdir -p "$work/data" "$work/screens" || fail "cannot make $work"
display=(env SDL_VIDEO_DRIVER=dummy)
if [ "$renderer" = opengl ]; then
  command -v xvfb-run >/dev/null || { echo "skipped: no xvfb-run"; exit 77; }
  # The X session's and the GL driver's own buffers live until exit; not ours to free.
  printf 'leak:libdbus-1.so\nleak:libLLVM\nleak:libgallium\nleak:libGLX_mesa\nleak:libEGL_mesa\nleak:libglapi\nleak:libX11\nleak:swrast_dri\nleak:libxcb\n' >"$work/lsan.supp"
  display=(xvfb-run -a env SDL_VIDEO_DRIVER=x11 SDL_RENDER_DRIVER=opengl LSAN_OPTIONS=suppressions=$work/lsan.supp)
fi
out=$("${display[@]}" SDL_AUDIO_DRIVER=dummy TOVA_AID_MODERN_MENUS=1 TOVA_AID_TT_SAVE_GHOST=1 \
      TOVA_AID_TT_RESULTS_REPLAY=1 TOVA_PAUSE_CAPTURE="$work/pause.ppm" TOVA_AID_PAUSE_GRAPHICS=1 \
      TOVA_AID_RESULTS_HOLD=1 TOVA_MODERN_MENU_SIZE=480x320 TOVA_SCREEN_DIR="$work/screens" "$run" "$pack" 1 1 "$work/data/" 1 2>"$work/stderr.txt")
status=$?
echo "$out" | grep -v '^Screen capture' | tail -n 5
if [ "$renderer" = opengl ] && [ "$status" -ne 0 ] &&
   grep -qE "matching render driver|GL context|No available video device|not available: x11" "$work/stderr.txt"; then
  echo "skipped: no GL renderer under Xvfb"; exit 77
fi
[ "$status" -eq 0 ] || { cat "$work/stderr.txt"; fail "exit $status"; }
grep -q 'not available in this build' "$work/stderr.txt" && fail "a modern screen was not available"
if [ "$renderer" = opengl ]; then
  echo "$out" | grep -q "^GPU UI compositor: driver=opengl " || fail "the geometry back end drew nothing"
  grep -q "^GPU UI fallback" "$work/stderr.txt" && fail "the back end fell back: $(grep '^GPU UI fallback' "$work/stderr.txt")"
fi

summary=$(echo "$out" | grep '^time trial host: ') || fail "no summary line"
[[ $summary =~ end=0\ ticks=([0-9]+)\ replays=0\ finished=1\ return=1\ target=1$ ]] || fail "summary: $summary"
echo "$out" | grep -qx "Time Trial pause aid: PASS captured and resumed through ordinary input" || fail "pause aid"
for name in tt-entry-modern tt-pause-modern results-card-modern tt-laps-modern tt-records-modern tt-results-modern; do
  [ "$(echo "$out" | grep -cx "Screen capture: $name")" = 1 ] || fail "$name not captured exactly once"
  [ "$(head -c 3 "$work/screens/$name.ppm" | od -An -c | tr -d " ")" = "P6\\n" ] || fail "$name is no picture"
done
echo "$out" | grep -q "^Time Trial ghost saved: " || fail "no ghost saved"
echo "PASS modern $renderer"
