#!/usr/bin/env bash
# The local multiplayer runs over the real binary: VS and Battle for two to four players through
# the menus with the local replay check (the same digest twice), the single-player Battle walk,
# the presentation, resize and kart-contact aids, and the refusals.
# usage: local_runs_test.sh TOVA MENUS_PACK PART (PART: vs, players, battle, battle-walk, aids or
# checks; the races run as tests of their own)
set -uo pipefail
tova=$1
menus=$2
part=$3
source "$(dirname "$0")/binary_test_setup.sh"
source "$(dirname "$0")/developer_checks.sh"
unset TOVA_AID_VERIFY_LOCAL_REPLAY TOVA_AID_LOCAL_RESIZE TOVA_AID_LOCAL_PRESENTATION TOVA_REQUIRE_KART_CONTACT \
  TOVA_RACE_FRAME TOVA_AID_MODERN_DRIFT TOVA_AID_MODERN_AIR

has() { grep -qE -- "$1" "$work/out"; }
need() {  # need PATTERN WHAT: one stdout line matches the extended pattern
  has "$1" || { echo "FAIL: $2: no line /$1/ in: $(head -c 600 "$work/out") / $(head -c 600 "$work/err")"; failed=1; }
}
digest_of() { sed -nE 's/^Local replay: players=[0-9] ticks=[0-9]+ digest=([0-9a-f]{16}) PASS$/\1/p' "$work/out"; }

# local_race KIND PLAYERS COURSE: a replay-checked local race through the menus, passing, and the
# same digest on a second run.
local_race() {
  local kind=$1 players=$2 course=$3 mode=VS
  [ "$kind" = battle ] && mode=Battle
  TOVA_AID_VERIFY_LOCAL_REPLAY=1 run "--$kind-smoke" "$menus" "$players" "$course"
  [ "$status" = 0 ] || { echo "FAIL: $kind $players: exit $status: $(tail -c 600 "$work/err")"; failed=1; }
  need "^$mode local launch: players=$players course=[0-9]+ class=0$" "$kind $players launch"
  need "^Local video: players=$players width=[0-9]+ aspect=[0-9]+ fps=[0-9]+ interpolate=[01] scale=[0-9]+ renderer=[01]$" \
    "$kind $players video"
  need "^Local replay: players=$players ticks=[0-9]+ digest=[0-9a-f]{16} PASS$" "$kind $players replay"
  if [ "$kind" = vs ]; then
    need "^VS local result: players=$players ticks=[0-9]+ finished=[0-9] retired=[0-9] digest=[0-9a-f]{16} order( P[1-4]:[0-9]+(\(retired\))?)+$" \
      "vs $players result"
    need "^VS local menu: PASS players=$players course=$course$" "vs $players menu"
  else
    need "^Battle local result: players=$players ticks=[0-9]+ winner=P[1-4] balloons=[0-9]+/[0-9]+/[0-9]+/[0-9]+ digest=[0-9a-f]{16}$" \
      "battle $players result"
    need "^Battle local menu: PASS players=$players course=[0-9]+$" "battle $players menu"
  fi
  local first
  first=$(digest_of)
  TOVA_AID_VERIFY_LOCAL_REPLAY=1 run "--$kind-smoke" "$menus" "$players" "$course"
  [ -n "$first" ] && [ "$(digest_of)" = "$first" ] || { echo "FAIL: $kind $players: the digest differs between runs"; failed=1; }
}

case "$part" in
  vs) local_race vs 2 1 ;;
  players)
    local_race vs 3 1
    local_race vs 4 1
    ;;
  battle) local_race battle 2 0 ;;
  battle-walk)
    run --battle-menu-smoke "$menus" 0 1
    [ "$status" = 0 ] || { echo "FAIL: Battle walk: exit $status: $(tail -c 600 "$work/err")"; failed=1; }
    need "^Battle ended: course=[0-9]+ ticks=[0-9]+ rank=[0-9]+$" "Battle walk end"
    need "^Battle menu: PASS arena=0 class=0 character=1 end=arena-select$" "Battle walk menu"
    ;;
  aids)
    TOVA_AID_LOCAL_PRESENTATION=1 run --vs-smoke "$menus" 2 1 --interpolate
    [ "$status" = 0 ] || { echo "FAIL: presentation aid: exit $status: $(tail -c 600 "$work/err")"; failed=1; }
    need "^Local presentation: PASS players=2 fps=[0-9]+ presents=[1-9][0-9]* intermediate=[1-9][0-9]* interpolated=[1-9][0-9]* immutable ticks/digest/RNG$" \
      "presentation aid"
    TOVA_AID_LOCAL_PRESENTATION=1 run --vs-smoke "$menus" 2 1 --no-interpolate
    [ "$status" = 1 ] && grep -qx "Local race failed: players=2 course=1 tick=0: local presentation aid requires interpolation" "$work/err" ||
      { echo "FAIL: presentation aid without interpolation: $status $(head -c 400 "$work/err")"; failed=1; }
    TOVA_AID_LOCAL_RESIZE=1 run --vs-smoke "$menus" 2 1
    [ "$status" = 0 ] || { echo "FAIL: resize aid: exit $status: $(tail -c 600 "$work/err")"; failed=1; }
    [ "$(grep -cE '^Local resize view: stage=[1-3] players=2 width=[0-9]+ columns=[12] rows=[12]$' "$work/out")" = 3 ] ||
      { echo "FAIL: resize aid: three view lines wanted: $(head -c 600 "$work/out")"; failed=1; }
    need "^Local resize: PASS renderer=0 scale=1 paused world/HUD restored; Continue accepted$" "resize aid"
    ;;
  checks)
    TOVA_REQUIRE_KART_CONTACT=1 run --battle-smoke "$menus" 2 0
    [ "$status" = 1 ] && grep -q "^Local race failed: players=2 course=[0-9]* tick=[0-9]*: missing local kart contact$" "$work/err" ||
      { echo "FAIL: kart contact required in a Battle, which has none: $status $(tail -c 400 "$work/err")"; failed=1; }
    expect 1 "" "local multiplayer smoke: course 99 unavailable" --vs-smoke "$menus" 2 99
    expect 2 "" "--battle-smoke: PLAYERS must be a number from 2 to 4 (see --help)" --battle-smoke "$menus" 5 0
    # The walk checks refuse before any race: an arena the catalogue lacks, a character off the grid.
    expect 1 "" "GP cup aid selection is unavailable or locked" --battle-menu-smoke "$menus" 3 1
    expect 1 "" "GP cup aid selection is unavailable or locked" --battle-menu-smoke "$menus" 0 99
    ;;
  *) echo "unknown part $part"; exit 2 ;;
esac
[ "$failed" = 0 ] && echo "Local runs $part: PASS"
exit "$failed"
