#!/usr/bin/env bash
# The developer runs over the real binary: the pack smoke run (mirrored too), the Time Trial
# replays of logs recorded from the steering aid's run, the frontend input replay of a recorded
# menu session, and the shell smoke run's environment checks.
# usage: developer_runs_test.sh TOVA DEVELOPER_LOGS FIXTURE_PACK MENUS_PACK
set -uo pipefail
tova=$1
developer_logs=$2
fixture=$3
menus=$4
source "$(dirname "$0")/binary_test_setup.sh"
mkdir -p "$work/logs"

source "$(dirname "$0")/developer_checks.sh"

# ---- Pack smoke ----
smoke='recovered pack smoke: PASS status=ok laps=3 ticks=[0-9]+ race_ticks=[0-9]+'
expect 0 "$smoke" "" --recovered-smoke "$fixture"
same_twice --recovered-smoke "$fixture"
cp "$work/out" "$work/plain"
expect 0 "$smoke" "" --recovered-smoke "$fixture" 1 1
cmp -s "$work/plain" "$work/out" || { echo "FAIL: course 0 is not the lowest course"; failed=1; }
expect 0 "$smoke" "" --recovered-smoke "$fixture" 1 1 --mirror
cmp -s "$work/plain" "$work/out" && { echo "FAIL: the mirrored run drove the plain course"; failed=1; }
expect 1 "" "race selection failed course=99 character=1: not_found" --recovered-smoke "$fixture" 99 1

# ---- Time Trial replays of logs from the steering aid's run ----
mkdir -p "$work/mods/quiet"
printf '{"id":"quiet","name":"Quiet","version":"1.0.0","api_version":1,"script":"main.lua"}' >"$work/mods/quiet/mod.json"
printf -- '-- nothing to do\n' >"$work/mods/quiet/main.lua"
if ! "$developer_logs" "$fixture" "$menus" "$work/logs" "$work/mods" quiet >/dev/null; then
  echo "FAIL: developer_logs could not write the logs"; exit 1
fi
finished='recovered Time Trial replay: PASS [0-9]+ tick\(s\) phase=3 laps=3/3 rescues=[0-9]+ result=[0-9]+ ghost_recording=(available|exhausted|invalid)'
expect 0 "$finished" "" --time-trial-finished-replay "$fixture" "$work/logs/finished.log" 1 1
same_twice --time-trial-finished-replay "$fixture" "$work/logs/finished.log" 1 1
expect 1 "" "recovered Time Trial replay did not finish" \
  --time-trial-finished-replay "$fixture" "$work/logs/cut.log" 1 1
expect 0 'recovered Time Trial replay: PASS 100 tick\(s\) phase=2 laps=0/3 .*' "" \
  --time-trial-replay "$fixture" "$work/logs/cut.log" 1 1
expect 1 "" "invalid Time Trial replay header" --time-trial-finished-replay "$fixture" "$work/logs/bad-header.log" 1 1
expect 1 "" "invalid Time Trial replay header" --time-trial-replay "$fixture" "$work/logs/missing.log" 1 1
expect 2 "" "replay mods require --mods-dir" --time-trial-finished-replay "$fixture" "$work/logs/finished.log" 1 1 --mod a
# Replay mods: a run recorded with a script-only mod replays with it, announced first; the mod is
# part of the content digest, so the log recorded without it does not; a missing mod is disabled
# with its line and the replay still passes; an asset source must name a loaded mod.
run --time-trial-finished-replay "$fixture" "$work/logs/modded.log" 1 1 --mods-dir "$work/mods" --mod quiet
if [ "$status" != 0 ] || [ "$(sed -n 1p "$work/out")" != "mod loaded: quiet 1.0.0 (Quiet)" ] ||
   ! sed -n 2p "$work/out" | grep -qxE "$finished" || [ "$(wc -l <"$work/out")" != 2 ] || [ -s "$work/err" ]; then
  echo "FAIL: a replay with a script-only mod: $status $(cat "$work/out") $(cat "$work/err")"; failed=1
fi
run --time-trial-finished-replay "$fixture" "$work/logs/finished.log" 1 1 --mods-dir "$work/mods" --mod quiet
if [ "$status" != 1 ] || [ "$(cat "$work/err")" != "recovered replay compatibility mismatch" ]; then
  echo "FAIL: a log recorded without mods replayed with one: $status $(cat "$work/err")"; failed=1
fi
expect 0 "$finished" "ghost: no mod folder with mod.json or ZIP in configured roots; disabled" \
  --time-trial-finished-replay "$fixture" "$work/logs/finished.log" 1 1 --mods-dir "$work/mods" --mod ghost
run --time-trial-finished-replay "$fixture" "$work/logs/finished.log" 1 1 --mods-dir "$work/mods" --mod quiet \
  --asset-source drivers=nope
if [ "$status" != 1 ] || [ "$(cat "$work/err")" != "Asset source nope must be enabled" ] ||
   [ "$(cat "$work/out")" != "mod loaded: quiet 1.0.0 (Quiet)" ]; then
  echo "FAIL: an asset source that names no loaded mod: $status $(cat "$work/out") $(cat "$work/err")"; failed=1
fi
# A log replayed in mirror mode differs from its first tick on and is reported.
run --time-trial-finished-replay "$fixture" "$work/logs/cut.log" 1 1 --mirror
if [ "$status" != 1 ] || ! grep -q "^recovered replay " "$work/err" || [ -s "$work/out" ]; then
  echo "FAIL: a plain log replayed mirrored: $status $(cat "$work/err")"; failed=1
fi

# ---- Direct Time Trial: the host's own window, for a player ----
expect 1 "" "could not prepare Time Trial course=99 character=1" --time-trial-direct "$fixture" 99 1
# Nobody drives: once the race log has begun the run is asked to quit (SDL turns SIGTERM into a
# quit event), ends cleanly, and its log replays.
TOVA_TIME_TRIAL_RECORD="$work/direct.log" "$tova" --time-trial-direct "$menus" 1 1 >"$work/out" 2>"$work/err" &
direct=$!
for _ in $(seq 1 300); do
  [ -f "$work/direct.log" ] && [ "$(wc -l <"$work/direct.log")" -ge 3 ] && break
  sleep 0.2
done
kill -TERM "$direct"
wait "$direct"
status=$?
if [ "$status" != 0 ] || [ -s "$work/err" ]; then
  echo "FAIL: --time-trial-direct asked to quit: $status $(cat "$work/err")"; failed=1
fi
expect 0 'recovered Time Trial replay: PASS [0-9]+ tick\(s\) phase=[0-9]+ laps=0/3 .*' "" \
  --time-trial-replay "$menus" "$work/direct.log" 1 1

# ---- Frontend input replay ----
frontend='faithful frontend replay: PASS ticks=400 page=3 checksum=[0-9a-f]{8} cancelled=no character=[0-9]+ character-moves=[0-9]+ mode=[0-9]+ cup=[0-9]+ class=[0-9]+ course=[0-9]+'
expect 0 "$frontend" "" --frontend-input-replay "$menus" "$work/logs/frontend.replay"
same_twice --frontend-input-replay "$menus" "$work/logs/frontend.replay"
sed 's/^T 60 0001 /T 60 0000 /' "$work/logs/frontend.replay" >"$work/logs/changed.replay"
run --frontend-input-replay "$menus" "$work/logs/changed.replay"
if [ "$status" != 1 ] || ! grep -q "^faithful frontend replay rejected: " "$work/err"; then
  echo "FAIL: a changed frontend replay: $status $(cat "$work/err")"; failed=1
fi
expect 1 "" "could not read frontend replay: $work/logs/missing.replay" \
  --frontend-input-replay "$menus" "$work/logs/missing.replay"

# ---- Shell smoke: the environment is checked before the shell starts ----
expect 1 "" "shell aid requires TOVA_GP_PROGRESS pointing to a scratch save" --shell-smoke "$fixture" "$work/shell-save"
TOVA_GP_PROGRESS="" expect 1 "" "shell aid requires TOVA_GP_PROGRESS pointing to a scratch save" \
  --shell-smoke "$fixture" "$work/shell-save"
export TOVA_GP_PROGRESS="$work/progress"
TOVA_SHELL_TRACK=4 expect 1 "" "TOVA_SHELL_TRACK requires a decimal value in0..3" --shell-smoke "$fixture" "$work/shell-save"
TOVA_SHELL_TRACK="" expect 1 "" "TOVA_SHELL_TRACK requires a decimal value in0..3" --shell-smoke "$fixture" "$work/shell-save"
TOVA_SHELL_CUP=256 expect 1 "" "TOVA_SHELL_CUP requires a decimal value in0..255" --shell-smoke "$fixture" "$work/shell-save"
TOVA_SHELL_CUP=+1 expect 1 "" "TOVA_SHELL_CUP requires a decimal value in0..255" --shell-smoke "$fixture" "$work/shell-save"
touch "$work/plain-file"
expect 1 "" "shell aid save directory unavailable" --shell-smoke "$fixture" "$work/plain-file/save"
# The largest values parse, and then a cup and track the course catalog lacks are refused.
TOVA_SHELL_CUP=255 TOVA_SHELL_TRACK=3 expect 1 "" "shell aid cup/track is absent from the course catalog" \
  --shell-smoke "$fixture" "$work/shell-save"
# Accepted, the shell starts: fixture.pack lacks the menus' sounds, which are left out with a
# line each, and their pictures, so it stops drawing the first menu page.
TOVA_SHELL_CUP=0 TOVA_SHELL_TRACK=0 run --shell-smoke "$fixture" "$work/shell-save"
voices="character voice songs 300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314, 315 cannot be played; those voices stay silent"
if [ "$status" != 1 ] || [ "$(cat "$work/out")" != "Game shell menu: page=2 mode=0 course=0" ] ||
   [ "$(sed -n 1p "$work/err")" != "$voices" ] ||
   [ "$(tail -n 1 "$work/err")" != "faithful Time Trial host failed: missing_section" ]; then
  echo "FAIL: an accepted shell smoke: $status $(cat "$work/out") $(cat "$work/err")"; failed=1
fi
[ -d "$work/shell-save" ] || { echo "FAIL: the shell smoke's save folder was not made"; failed=1; }

if [ "$failed" = 0 ]; then echo "developer runs: PASS"; fi
exit "$failed"
