#!/usr/bin/env bash
# The start-up phases of the game shell, up to its first menu frame: one hidden one-token menu
# tour with TOVA_STARTUP_TIMING, printing only the timing lines; then, when the bare SDL3
# program (bench_sdl_first_frame) is given, its first frame on the same video driver and the
# ratio of the best runs of each. A measurement, not a test.
# usage: menu_tour_startup.sh TOVA PACK [RUNS] [BENCH_SDL_FIRST_FRAME]
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 TOVA PACK [RUNS] [BENCH_SDL_FIRST_FRAME]" >&2
  exit 2
fi
tova=$1
pack=$2
runs=${3:-1}
bare=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TOVA_DATA_DIR="$work/data" TOVA_STARTUP_TIMING=1
export SDL_VIDEO_DRIVER="${SDL_VIDEO_DRIVER:-dummy}" SDL_AUDIO_DRIVER="${SDL_AUDIO_DRIVER:-dummy}"
mkdir -p "$work/data"
best_menu=""
for ((run = 1; run <= runs; ++run)); do
  echo "run $run:"
  rm -rf "$work/save"
  if ! "$tova" --menu-tour "$pack" "$work/save" A >"$work/out" 2>"$work/err"; then
    echo "the tour failed:" >&2
    cat "$work/err" >&2
    exit 1
  fi
  # The phases in the order they were reached, through "first menu frame".
  sed -n '/^startup timing: /{p;/^startup timing: first menu frame /q}' "$work/err"
  ms=$(sed -n 's/^startup timing: first menu frame \([0-9.]*\) ms$/\1/p' "$work/err" | head -n 1)
  if [ -n "$ms" ] && { [ -z "$best_menu" ] || awk -v a="$ms" -v b="$best_menu" 'BEGIN { exit !(a < b) }'; }; then
    best_menu=$ms
  fi
done
[ -n "$bare" ] || exit 0
best_bare=""
for ((run = 1; run <= runs; ++run)); do
  line=$("$bare") || { echo "the bare SDL3 program failed" >&2; exit 1; }
  echo "$line"
  ms=$(printf '%s\n' "$line" | sed -n 's/^bare SDL3 first frame: \([0-9.]*\) ms.*/\1/p')
  if [ -n "$ms" ] && { [ -z "$best_bare" ] || awk -v a="$ms" -v b="$best_bare" 'BEGIN { exit !(a < b) }'; }; then
    best_bare=$ms
  fi
done
if [ -z "$best_menu" ] || [ -z "$best_bare" ]; then
  echo "no first-frame time to compare" >&2
  exit 1
fi
awk -v menu="$best_menu" -v bare="$best_bare" -v driver="$SDL_VIDEO_DRIVER" 'BEGIN {
  ratio = menu / bare
  printf "first menu frame %.1f ms, bare SDL3 first frame %.1f ms (video driver %s, best of each): %.2f x (aim 1.5 x: %s)\n",
         menu, bare, driver, ratio, ratio <= 1.5 ? "met" : "not met"
}'
