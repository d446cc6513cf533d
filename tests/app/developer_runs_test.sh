#!/usr/bin/env bash
# The developer runs over the real binary: the pack smoke run (mirrored too), the Time Trial
# replays of logs recorded from the steering aid's run, the frontend input replay of a recorded
# menu session, the shell smoke run's environment checks and the menu tours.
# usage: developer_runs_test.sh TOVA DEVELOPER_LOGS FIXTURE_PACK MENUS_PACK
set -uo pipefail
tova=$1
developer_logs=$2
fixture=$3
menus=$4
source "$(dirname "$0")/binary_test_setup.sh"
mkdir -p "$work/logs"

# expect CODE OUT_PATTERN ERR ARGS...: the status, stdout matching the extended pattern as one
# whole line (empty pattern: no output) and the whole of stderr
expect() {
  local want=$1 pattern=$2 err=$3
  shift 3
  run "$@"
  local got_out got_err
  got_out=$(cat "$work/out")
  got_err=$(cat "$work/err")
  local out_ok=1
  if [ -z "$pattern" ]; then
    [ -z "$got_out" ] || out_ok=0
  else
    [ "$(wc -l <"$work/out")" = 1 ] && grep -qxE -- "$pattern" "$work/out" || out_ok=0
  fi
  if [ "$status" != "$want" ] || [ "$out_ok" = 0 ] || [ "$got_err" != "$err" ]; then
    echo "FAIL: $* -> wanted $want, /$pattern/ and '$err'; got $status, '$got_out' and '$got_err'"
    failed=1
  fi
}

# same_twice ARGS...: a second run prints the same stdout as the last one
same_twice() {
  cp "$work/out" "$work/first"
  run "$@"
  cmp -s "$work/first" "$work/out" || { echo "FAIL: $* differs between two runs"; failed=1; }
}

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
if ! "$developer_logs" "$fixture" "$menus" "$work/logs"; then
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
# A log replayed in mirror mode differs from its first tick on and is reported.
run --time-trial-finished-replay "$fixture" "$work/logs/cut.log" 1 1 --mirror
if [ "$status" != 1 ] || ! grep -q "^recovered replay " "$work/err" || [ -s "$work/out" ]; then
  echo "FAIL: a plain log replayed mirrored: $status $(cat "$work/err")"; failed=1
fi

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
TOVA_SHELL_CUP=255 TOVA_SHELL_TRACK=3 expect 1 "" "--shell-smoke is not available in this build" \
  --shell-smoke "$fixture" "$work/shell-save"
[ -d "$work/shell-save" ] || { echo "FAIL: the shell smoke's save folder was not made"; failed=1; }

# ---- Menu tour: the game shell driven by a script, hidden, on the deterministic clock ----
audio="audio is not available in this build; running without sound"
# Title -> mode -> class -> character page, then back to the title; one capture per step.
tour='Menu tour: PASS presses=6 screens=7 page=2 ticks=[0-9]+ short=0'
TOVA_FRONTEND_RECORD="$work/tour.replay" expect 0 "$tour" "$audio" \
  --menu-tour "$menus" "$work/tour-save" AAABBB "$work/frames1"
expect 0 "$tour" "$audio" --menu-tour "$menus" "$work/tour-save" AAABBB "$work/frames2"
for i in 0 1 2 3 4 5 6; do
  frame="$work/frames1/00$i.ppm"
  [ "$(head -c 2 "$frame" 2>/dev/null)" = P6 ] || { echo "FAIL: $frame is no P6 picture"; failed=1; }
  cmp -s "$frame" "$work/frames2/00$i.ppm" || { echo "FAIL: 00$i.ppm differs between two tours"; failed=1; }
done
[ -e "$work/frames1/007.ppm" ] && { echo "FAIL: a capture beyond the tour's steps"; failed=1; }
cmp -s "$work/frames1/001.ppm" "$work/frames1/004.ppm" && { echo "FAIL: the mode and character pages look alike"; failed=1; }
# The recorded tour replays to the page the tour ended on.
expect 0 'faithful frontend replay: PASS ticks=[0-9]+ page=2 checksum=[0-9a-f]{8} cancelled=no .*' "" \
  --frontend-input-replay "$menus" "$work/tour.replay"
same_twice --frontend-input-replay "$menus" "$work/tour.replay"

# Motion captures follow each taken token at the listed ages; TOVA_MENU_FRAME gets the mode page.
TOVA_FRONTEND_MOTION_DIR="$work/motion" TOVA_MENU_FRAME="$work/menu.ppm" run --menu-tour "$menus" "$work/tour-save" A
if [ "$status" != 0 ] || ! grep -qx "Frontend motion capture: event=0 age=9 page=[0-9]+" -E "$work/out" ||
   [ ! -e "$work/motion/000-008.ppm" ] || [ ! -e "$work/motion/000-009.ppm" ] || [ -e "$work/motion/000-010.ppm" ] ||
   [ "$(head -c 2 "$work/menu.ppm" 2>/dev/null)" != P6 ]; then
  echo "FAIL: motion and menu captures: $status $(cat "$work/err")"; failed=1
fi

# Tour failures: the shell ends through its close with the failed step.
host="faithful Time Trial host failed:"
expect 1 "" "$audio
$host menu tour script token" --menu-tour "$menus" "$work/tour-save" Ax
for delay in 1001 ""; do
  TOVA_MENU_TOUR_DELAY_MS="$delay" expect 1 "" "$audio
$host menu tour delay must be 0..1000ms" --menu-tour "$menus" "$work/tour-save" A
done
TOVA_MENU_TOUR_DELAY_MS=1000 expect 0 'Menu tour: PASS presses=1 screens=0 page=3 ticks=[0-9]+ short=0' "$audio" \
  --menu-tour "$menus" "$work/tour-save" A
expect 1 "" "$audio
$host menu tour left the menus for a race" --menu-tour "$menus" "$work/tour-save" AAAAAAA
expect 1 "" "$audio
$host mesh race aid requires a live compatible 3D race" --menu-tour "$menus" "$work/tour-save" AG
# Aid variables are checked at set-up: the message alone, exit 1.
TOVA_AID_MESH_HAZARDS=seek:5 expect 1 "" "TOVA_AID_MESH_HAZARDS requires a menu tour and seek[:0..3|*[:FAMILY,...]]" \
  --menu-tour "$menus" "$work/tour-save" A
# The off-screen GPU and GLES aids never fall back to the software renderer (the dummy video
# driver offers neither).
for aid in TOVA_AID_GPU TOVA_AID_GLES; do
  env "$aid=1" "$tova" --menu-tour "$menus" "$work/tour-save" A >"$work/out" 2>"$work/err"
  status=$?
  if [ "$status" != 1 ] || [ "$(tail -n 1 "$work/err")" != "$host SDL renderer" ]; then
    echo "FAIL: $aid: $status $(cat "$work/err")"; failed=1
  fi
done
expect 1 "" "menu tour directory unavailable" --menu-tour "$menus" "$work/plain-file/save" A
expect 1 "" "menu tour directory unavailable" --menu-tour "$menus" "$work/tour-save" A "$work/plain-file/frames"

if [ "$failed" = 0 ]; then echo "developer runs: PASS"; fi
exit "$failed"
