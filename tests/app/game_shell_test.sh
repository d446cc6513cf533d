#!/usr/bin/env bash
# The game shell over the real binary, without a display: the ordinary start loads or creates
# settings.json, reaches the frontend record and ends with status 1 when that cannot be made,
# loads the enabled mods (a missing one is disabled with its line, a composition that fails
# ends the start) unless --no-mods is given.
# usage: game_shell_test.sh TOVA MENUS_PACK
set -uo pipefail
tova=$1
pack=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TOVA_DATA_DIR="$work/data" SDL_VIDEO_DRIVER="${SDL_VIDEO_DRIVER:-dummy}" SDL_AUDIO_DRIVER=dummy
unset TOVA_STARTUP_TIMING TOVA_SCREEN_DIR TOVA_GP_PROGRESS
mkdir -p "$work/data"
failed=0
settings="$work/data/settings.json"

# run ARGS...: the binary with a frontend record in a folder that does not exist
run() {
  TOVA_FRONTEND_RECORD="$work/missing/record.txt" timeout 60 "$tova" "$@" >"$work/out" 2>"$work/err"
  status=$?
}
# has LINE: stderr holds the whole line
has() { grep -qxF -- "$1" "$work/err"; }
fail() { echo "FAIL: $*"; cat "$work/err"; failed=1; }

# A first start creates settings.json, then stops at the frontend record with status 1.
run "$pack"
if [ "$status" != 1 ] || ! has "could not create frontend replay: $work/missing/record.txt" || [ ! -s "$settings" ]; then
  fail "first start: $status"
fi
grep -q '"window_scale"' "$settings" || fail "settings.json lacks the settings"
cp "$settings" "$work/first.json"

# Launch options never reach settings.json.
run "$pack" --window-scale 3 --fullscreen
if [ "$status" != 1 ] || ! cmp -s "$settings" "$work/first.json"; then fail "launch options saved: $status"; fi

# A malformed file is reported, used as defaults and left byte for byte.
printf '{"window_scale": 99' >"$settings"
cp "$settings" "$work/bad.json"
run "$pack"
if [ "$status" != 1 ] || ! grep -q "^$settings: .*; using defaults\$" "$work/err" || ! cmp -s "$settings" "$work/bad.json"; then
  fail "malformed settings: $status"
fi

# Enabled mods load unless --no-mods empties the active list; the file keeps them. A missing mod
# is disabled with its line and the start goes on.
sed 's/"mods": *\[\]/"mods": ["extra"]/' "$work/first.json" >"$settings"
grep -q '"extra"' "$settings" || fail "could not stage an enabled mod"
cp "$settings" "$work/mods.json"
missing="extra: no mod folder with mod.json or ZIP in configured roots; disabled"
run "$pack"
if [ "$status" != 1 ] || ! has "$missing" || ! has "could not create frontend replay: $work/missing/record.txt"; then
  fail "enabled mods: $status"
fi
run "$pack" --no-mods
if [ "$status" != 1 ] || has "$missing" ||
   ! has "could not create frontend replay: $work/missing/record.txt" || ! cmp -s "$settings" "$work/mods.json"; then
  fail "--no-mods: $status"
fi
# A composition that cannot be made ends the start before the frontend record.
run "$pack" --mod extra --asset-source drivers=other
if [ "$status" != 1 ] || ! has "could not allocate or compose enabled mods" ||
   has "could not create frontend replay: $work/missing/record.txt"; then
  fail "failing composition: $status"
fi

if [ "$failed" = 0 ]; then echo "game shell: PASS"; fi
exit "$failed"
