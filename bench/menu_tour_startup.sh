#!/usr/bin/env bash
# The start-up phases of the game shell, up to its first menu frame: one hidden one-token menu
# tour with TOVA_STARTUP_TIMING, printing only the timing lines. A measurement, not a test.
# usage: menu_tour_startup.sh TOVA PACK [RUNS]
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 TOVA PACK [RUNS]" >&2
  exit 2
fi
tova=$1
pack=$2
runs=${3:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TOVA_DATA_DIR="$work/data" TOVA_STARTUP_TIMING=1
export SDL_VIDEO_DRIVER="${SDL_VIDEO_DRIVER:-dummy}" SDL_AUDIO_DRIVER="${SDL_AUDIO_DRIVER:-dummy}"
mkdir -p "$work/data"
for ((run = 1; run <= runs; ++run)); do
  echo "run $run:"
  if ! "$tova" --menu-tour "$pack" "$work/save" A >"$work/out" 2>"$work/err"; then
    echo "the tour failed:" >&2
    cat "$work/err" >&2
    exit 1
  fi
  # The phases in the order they were reached, through "first menu frame".
  sed -n '/^startup timing: /{p;/^startup timing: first menu frame /q}' "$work/err"
done
