#!/usr/bin/env bash
# Every screen on the renderer the game ends up on when the faster ones are noted as failed: with
# "renderer-failures.txt" listing gpu, gles3 and gles2 for this SDL and the x11 driver, the real
# binary in a window under Xvfb (TOVA_AID_SHOWN_WINDOW: the ordinary start's window and renderer
# choice) draws with SDL's "opengl" renderer, where a 3D Time Trial from the course page, the
# workshop's test drive and a 2D Time Trial each run to their finish, the 3D worlds drawn by the
# software 3D back end into a texture. The 3D Time Trial runs on SDL's "software" renderer too.
# The imported Ferrow and Tundrel courses, which that back end cannot draw, are refused on both
# renderers from the classic and the modern course page: the page shows why (captured as
# "course-notice"), the next key chooses the next course, whose start is refused the same way,
# and the game closes with exit 0.
# Nothing is given up and the file stays as it was. A display without the "opengl" renderer makes
# the test skipped (exit 77), and so does a machine without xvfb-run.
# usage: renderer_fallback_test.sh TOVA HOST3D_PACK SYNTHETIC_PACK SDL_VERSION IMPORTED_MODS MENUS_PACK
set -uo pipefail
tova=$1
host3d=$2
synthetic=$3
sdl_version=$4
imported=$5
menus=$6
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
# ENV... may end with -- and more arguments of the binary.
tour() {
  local name=$1 pack=$2 script=$3
  shift 3
  local env=() extra=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do env+=("$1"); shift; done
  [ $# -gt 0 ] && { shift; extra=("$@"); }
  mkdir -p "$work/$name/data" "$work/$name/save"
  cp "$pack" "$work/$name/data/game.pack"
  printf '%s\n' "$failures" >"$work/$name/data/renderer-failures.txt"
  xvfb-run -a env SDL_VIDEO_DRIVER=x11 TOVA_DATA_DIR="$work/$name/data" TOVA_AID_SHOWN_WINDOW=1 TOVA_MENU_TOUR_RACES=1 \
    "${env[@]}" "$tova" --menu-tour "$work/$name/data/game.pack" "$work/$name/save" "$script" "${extra[@]}" \
    >"$work/$name/out" 2>"$work/$name/err"
  echo $? >"$work/$name/status"
}

# The other two games' content, imported as a player has it and installed as their content mods.
for game in ferrow tundrel; do
  "$imported" "$game" "$work/dump-$game" "$work/mods" >"$work/import-$game.out" 2>&1 ||
    { echo "FAIL: $game import: $(cat "$work/import-$game.out")"; exit 1; }
done
# imported_tour NAME MOD SCRIPT ENV...: a tour over menus.pack with the game's content mod and
# screen captures.
imported_tour() {
  local name=$1 mod=$2 script=$3
  shift 3
  mkdir -p "$work/$name/shots"
  tour "$name" "$menus" "$script" TOVA_SCREEN_DIR="$work/$name/shots" "$@" -- --mods-dir "$work/mods" --mod "$mod"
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
# Imported courses, classic and modern menus alike: title, Time Trial, its page, the character
# page; R six times to the game's drivers, the first taken; its first cup, its first course
# (refused); down to the second course, A (refused too).
refused=ADAARRRRRRAAAADA
imported_tour ferrow-opengl ferrow-content "$refused" "${small[@]}" &
imported_tour ferrow-software ferrow-content "$refused" "${modern[@]}" SDL_RENDER_DRIVER=software &
imported_tour tundrel-opengl tundrel-content "$refused" "${modern[@]}" &
imported_tour tundrel-software tundrel-content "$refused" "${small[@]}" SDL_RENDER_DRIVER=software &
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
# refused NAME FIRST_COURSE: both starts refused with one line each and the notice on the page; the
# game went on and closed as asked; nothing else on stderr but the driver art's own notes.
refused() {
  local name=$1 course=$2 c
  if [ "$(cat "$work/$name/status")" != 0 ] || ! grep -q '^Menu tour: PASS .* page=6 ' "$work/$name/out"; then
    echo "FAIL: $name: $(cat "$work/$name/status") $(tail -n 3 "$work/$name/out") $(tail -n 5 "$work/$name/err")"
    failed=1
  fi
  for c in "$course" "$((course + 1))"; do
    grep -qx "3D course=$c not started: it needs the GPU or OpenGL ES graphics mode (.* require the GPU/GLES backend); close the game and delete renderer-failures.txt in the data folder to try them again" "$work/$name/err" ||
      { echo "FAIL: $name: course $c not refused: $(head -c 600 "$work/$name/err")"; failed=1; }
  done
  if grep -v '^3D course=[0-9]* not started: \|^Menu driver model: ' "$work/$name/err" | grep -q .; then
    echo "FAIL: $name: stderr: $(head -c 800 "$work/$name/err")"; failed=1
  fi
  if grep -q '^3D cup launch: \|^3D Time Trial start: ' "$work/$name/out"; then
    echo "FAIL: $name: a refused course started"; failed=1
  fi
  grep -qx 'Screen capture: course-notice' "$work/$name/out" && [ -s "$work/$name/shots/course-notice.ppm" ] ||
    { echo "FAIL: $name: no course-notice capture"; failed=1; }
  [ "$(cat "$work/$name/data/renderer-failures.txt")" = "$failures" ] ||
    { echo "FAIL: $name: renderer-failures.txt changed"; failed=1; }
}
refused ferrow-opengl 1363821569  # 0x514A4401
refused ferrow-software 1363821569
refused tundrel-opengl 1412911369  # 0x54375109
refused tundrel-software 1412911369
grep -q '^GPU UI compositor: driver=opengl ' "$work/tundrel-opengl/out" ||
  { echo "FAIL: tundrel-opengl: not drawn with opengl: $(grep compositor "$work/tundrel-opengl/out")"; failed=1; }
[ "$failed" = 0 ] && echo "renderer fallback: PASS"
exit "$failed"
