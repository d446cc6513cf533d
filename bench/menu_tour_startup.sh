#!/usr/bin/env bash
# The start-up phases of the game shell, up to its first menu frame, with TOVA_STARTUP_TIMING,
# printing only the timing lines. By default one hidden one-token menu tour (software renderer,
# SDL_VIDEO_DRIVER defaults to dummy); with --visible the ordinary start "TOVA PACK" in a shown
# window on the renderer a player gets (run it under a display, e.g.
# xvfb-run -a env SDL_VIDEO_DRIVER=x11), stopped after its first menu frame. When the bare SDL3
# program (bench_sdl_first_frame) is given, it runs between the game's runs on the same video
# driver and with the renderer the loading window had, and the best runs are compared: the start-up
# figure is the first loading frame (the first frame a player sees) against the bare program's
# first presented frame; the first menu frame is set beside it too. A measurement, not a test.
# usage: menu_tour_startup.sh [--visible] TOVA PACK [RUNS] [BENCH_SDL_FIRST_FRAME]
set -uo pipefail
visible=0
if [ "${1:-}" = "--visible" ]; then
  visible=1
  shift
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 [--visible] TOVA PACK [RUNS] [BENCH_SDL_FIRST_FRAME]" >&2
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

# Keeps the smaller of a best figure and a new one: best NAME VALUE.
best() {
  local name=$1 value=$2
  [ -n "$value" ] || return 0
  if [ -z "${!name}" ] || awk -v a="$value" -v b="${!name}" 'BEGIN { exit !(a < b) }'; then
    printf -v "$name" '%s' "$value"
  fi
}

# One start of the game; its stderr in $work/err. The visible start runs until its first menu
# frame (at most 20 s) and is then ended.
run_game() {
  rm -rf "$work/save"
  if [ "$visible" = 0 ]; then
    if ! "$tova" --menu-tour "$pack" "$work/save" A >"$work/out" 2>"$work/err"; then
      echo "the tour failed:" >&2
      cat "$work/err" >&2
      return 1
    fi
    return 0
  fi
  : >"$work/err"
  "$tova" "$pack" >"$work/out" 2>"$work/err" &
  local pid=$! waited=0
  while ! grep -q '^startup timing: first menu frame ' "$work/err" && kill -0 "$pid" 2>/dev/null &&
        [ "$waited" -lt 400 ]; do
    sleep 0.05
    waited=$((waited + 1))
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if ! grep -q '^startup timing: first menu frame ' "$work/err"; then
    echo "the start reached no first menu frame:" >&2
    cat "$work/err" >&2
    return 1
  fi
}

best_loading=""
best_menu=""
best_bare=""
renderer=""
for ((run = 1; run <= runs; ++run)); do
  echo "run $run:"
  run_game || exit 1
  # The phases in the order they were reached, through "first menu frame".
  sed -n '/^startup timing: /{p;/^startup timing: first menu frame /q}' "$work/err"
  best best_loading "$(sed -n 's/^startup timing: first loading frame \([0-9.]*\) ms$/\1/p' "$work/err" | head -n 1)"
  best best_menu "$(sed -n 's/^startup timing: first menu frame \([0-9.]*\) ms$/\1/p' "$work/err" | head -n 1)"
  [ -n "$renderer" ] || renderer=$(sed -n 's/^loading renderer: \(.*\)$/\1/p' "$work/err" | head -n 1)
  [ -n "$bare" ] || continue
  line=$("$bare" ${renderer:+--renderer "$renderer"}) || { echo "the bare SDL3 program failed" >&2; exit 1; }
  echo "$line"
  best best_bare "$(printf '%s\n' "$line" | sed -n 's/^bare SDL3 first frame: \([0-9.]*\) ms.*/\1/p')"
done
[ -n "$bare" ] || exit 0
if [ -z "$best_loading" ] || [ -z "$best_menu" ] || [ -z "$best_bare" ]; then
  echo "no first-frame time to compare" >&2
  exit 1
fi
awk -v loading="$best_loading" -v menu="$best_menu" -v bare="$best_bare" -v driver="$SDL_VIDEO_DRIVER" \
    -v renderer="${renderer:-SDL default}" 'BEGIN {
  ratio = loading / bare
  printf "start-up: first loading frame %.1f ms, bare SDL3 first frame %.1f ms (video driver %s, renderer %s, best of each): %.2f x (aim 1.5 x: %s)\n",
         loading, bare, driver, renderer, ratio, ratio <= 1.5 ? "met" : "not met"
  printf "first menu frame %.1f ms: %.2f x the bare SDL3 first frame\n", menu, menu / bare
}'
