#!/usr/bin/env bash
# Every screen on the renderer the game ends up on when the faster ones are noted as failed: with
# "renderer-failures.txt" listing gpu, gles3 and gles2 for this SDL and the x11 driver, the real
# binary in a window under Xvfb (TOVA_AID_SHOWN_WINDOW: the ordinary start's window and renderer
# choice) draws with SDL's "opengl" renderer, where a 3D Time Trial from the course page, the
# workshop's test drive and a 2D Time Trial each run to their finish, the 3D worlds drawn by the
# software 3D back end into a texture. The 3D Time Trial runs on SDL's "software" renderer too.
# Nothing is given up and the file stays as it was. A display without the "opengl" renderer makes
# the test skipped (exit 77), and so does a machine without xvfb-run.
# usage: renderer_fallback_test.sh TOVA HOST3D_PACK SYNTHETIC_PACK SDL_VERSION
set -uo pipefail
tova=$1
host3d=$2
synthetic=$3
sdl_version=$4
source "$(dirname "$0")/binary_test_setup.sh"
command -v xvfb-run >/dev/null || { echo "skipped: no xvfb-run"; exit 77; }
unset TOVA_AID_GPU TOVA_AID_GLES TOVA_AID_MODERN_MENUS TOVA_MENU_TOUR_RACES TOVA_AID_TT_RESULTS_REPLAY
# The GL drivers SDL loads for a window keep buffers of their own until exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
IFS=. read -r major minor patch <<<"$sdl_version"
key="$((major * 1000000 + minor * 1000 + patch)) x11"
failures=$(printf '%s gpu\n%s gles3\n%s gles2\n' "$key" "$key" "$key")

# tour NAME PACK SCRIPT ENV...: one menu tour in a shown window, in a data folder of its own that
# holds the pack as game.pack and the failures file. Each has an X server of its own: windows
# side by side on one would take each other's focus, and a game without focus pauses.
tour() {
  local name=$1 pack=$2 script=$3
  shift 3
  mkdir -p "$work/$name/data" "$work/$name/save"
  cp "$pack" "$work/$name/data/game.pack"
  printf '%s\n' "$failures" >"$work/$name/data/renderer-failures.txt"
  xvfb-run -a env SDL_VIDEO_DRIVER=x11 TOVA_DATA_DIR="$work/$name/data" TOVA_AID_SHOWN_WINDOW=1 TOVA_MENU_TOUR_RACES=1 \
    "$@" "$tova" --menu-tour "$work/$name/data/game.pack" "$work/$name/save" "$script" \
    >"$work/$name/out" 2>"$work/$name/err"
  echo $? >"$work/$name/status"
}

# Small worlds keep the software 3D cheap. Classic menus: title, Time Trial, class, driver, course
# page; R to the 3D group, its cup, course 101; the route aid (G) drives it to the finish.
small=(TOVA_MODERN_MENU_SIZE=256x144)
modern=(TOVA_AID_MODERN_MENUS=1 TOVA_MODERN_MENU_SIZE=640x360)
tour trial3d "$host3d" ADAAAArAAG "${small[@]}" &
tour software3d "$host3d" ADAAAArAAG "${small[@]}" SDL_RENDER_DRIVER=software &
# Modern menus: title, down to Options, open it; three tabs right to Mods; down to the Course
# Workshop, open it and its first slot; START opens the actions, the second is the test drive,
# which G drives.
tour workshop "$synthetic" DDDArrrDDDAASDAG "${modern[@]}" &
# Modern menus: title, Time Trial, its page, the second character, the course page, course 1
# without a ghost; after the finish the results aid picks the replay.
tour trial2d "$synthetic" ARAARAAAAA "${modern[@]}" TOVA_AID_TT_RESULTS_REPLAY=1 &
wait

if grep -q "^GPU UI compositor: driver=opengles2 \|^GPU UI compositor: driver=vulkan " "$work"/*/out; then
  echo "FAIL: a renderer noted as failed was used: $(grep -h '^GPU UI compositor' "$work"/*/out)"; failed=1
fi
# A display without GL gives SDL's default renderer, "software": nothing here is then about opengl.
if ! grep -q '^GPU UI compositor: driver=opengl ' "$work/trial3d/out"; then
  if [ "$(cat "$work/trial3d/status")" = 0 ]; then echo "skipped: no opengl renderer under this display"; exit 77; fi
  echo "FAIL: trial3d: not drawn with opengl: $(grep compositor "$work/trial3d/out")"; failed=1
fi
check() {  # check NAME LINE...: exit 0, the tour's PASS, each line (a regular expression), a quiet stderr
  local name=$1 line
  shift
  if [ "$(cat "$work/$name/status")" != 0 ] || ! grep -q '^Menu tour: PASS ' "$work/$name/out"; then
    echo "FAIL: $name: $(cat "$work/$name/status") $(tail -n 3 "$work/$name/out") $(tail -n 5 "$work/$name/err")"
    failed=1
  fi
  for line in "$@"; do
    grep -qE "$line" "$work/$name/out" || { echo "FAIL: $name: no line /$line/"; failed=1; }
  done
  if grep -qv '^3D renderer CPU fallback: renderer has no GPU depth backend$' "$work/$name/err"; then
    echo "FAIL: $name: stderr: $(head -c 800 "$work/$name/err")"; failed=1
  fi
  [ "$(cat "$work/$name/data/renderer-failures.txt")" = "$failures" ] ||
    { echo "FAIL: $name: renderer-failures.txt changed: $(cat "$work/$name/data/renderer-failures.txt")"; failed=1; }
}
finish3d='^3D Time Trial finish: course=101 ticks=[0-9]+ laps=1 '
check trial3d '^3D renderer: CPU driver=software course=101$' "$finish3d"
check software3d '^3D renderer: CPU driver=software course=101$' "$finish3d"
check workshop '^editor test drive: workshop-1$' '^3D Time Trial finish: course=[0-9]+ ticks=[0-9]+ laps=3 '
check trial2d '^Game shell Time Trial: PASS course=1 ticks=[0-9]+ results=returned finish_music=[0-9]+ replays=1$'
[ "$failed" = 0 ] && echo "renderer fallback: PASS"
exit "$failed"
