#!/usr/bin/env bash
# Faults met by trying the real binary as a new player or developer would: touch controls asked
# for at launch or saved, a damaged GP progress file at start-up, failures that must say what
# was wrong and where, an unusable data folder and a pack path that is not a regular file.
# usage: player_faults_test.sh TOVA DEVELOPER_LOGS FIXTURE_PACK MENUS_PACK
set -uo pipefail
tova=$1
developer_logs=$2
fixture=$3
menus=$4
source "$(dirname "$0")/binary_test_setup.sh"
source "$(dirname "$0")/developer_checks.sh"
unset TOVA_MENU_TOUR_PERSIST_SETTINGS TOVA_AID_PERSIST_SETTINGS TOVA_FRONTEND_RECORD
# A run that hangs is a failure too.
run() {
  timeout -k 10 120 "$tova" "$@" >"$work/out" 2>"$work/err"
  status=$?
}
touch "$work/plain-file"
tour='Menu tour: PASS presses=1 screens=0 page=3 ticks=[0-9]+ short=0'
settings="$work/data/settings.json"

# ---- Touch controls asked for at launch or saved: the menus run with the overlay drawn ----
expect 0 "$tour" "" --menu-tour "$menus" "$work/save" A --touch-controls
export TOVA_MENU_TOUR_PERSIST_SETTINGS=1
expect 0 "$tour" "" --menu-tour "$menus" "$work/save" A
sed 's/^  "version": 1,$/  "version": 1,\n  "touch_controls": true,/' "$settings" >"$work/touch.json"
grep -q '"touch_controls": *true' "$work/touch.json" || { echo "FAIL: could not stage a saved touch switch"; failed=1; }
cp "$work/touch.json" "$settings"
expect 0 "$tour" "" --menu-tour "$menus" "$work/save" A
cmp -s "$settings" "$work/touch.json" || { echo "FAIL: the saved touch switch was rewritten"; failed=1; }
rm -f "$settings"
unset TOVA_MENU_TOUR_PERSIST_SETTINGS

# ---- A damaged GP progress file: reported, kept untouched, the menus start fresh ----
progress="$work/data/gp-progress.bin"
printf 'TOVAGP01 not a progress record' >"$progress"
cp "$progress" "$work/damaged.bin"
expect 0 "$tour" "GP progress load failed: $progress (bad format)" --menu-tour "$menus" "$work/save" A
cmp -s "$progress" "$work/damaged.bin" || { echo "FAIL: the damaged progress file changed"; failed=1; }
rm -f "$progress"

# ---- Failures that say what was wrong and where ----
mkdir -p "$work/logs"
if ! "$developer_logs" "$fixture" "$menus" "$work/logs"; then
  echo "FAIL: developer_logs could not write the logs"; exit 1
fi
# A log whose last line is cut short, and one with a malformed pause on line 3.
lines=$(wc -l <"$work/logs/cut.log")
head -c -20 "$work/logs/cut.log" >"$work/logs/cut-short.log"
for command in --time-trial-replay --time-trial-finished-replay; do
  expect 1 "" "recovered replay line $lines: tick record cut short or malformed" \
    "$command" "$fixture" "$work/logs/cut-short.log" 1 1
done
sed '3i A pause 2' "$work/logs/cut.log" >"$work/logs/bad-pause.log"
expect 1 "" "recovered replay line 3: malformed pause action" \
  --time-trial-replay "$fixture" "$work/logs/bad-pause.log" 1 1
# The frontend replay with a damaged progress file names it.
cp "$work/damaged.bin" "$work/bad-progress.bin"
TOVA_GP_PROGRESS="$work/bad-progress.bin" expect 1 "" "GP progress load failed: $work/bad-progress.bin (bad format)" \
  --frontend-input-replay "$menus" "$work/logs/frontend.replay"
# A trace file that exists is kept, and the run says so.
printf 'earlier run\n' >"$work/trace.csv"
TOVA_RECOVERED_SMOKE_TRACE_PATH="$work/trace.csv" expect 1 "" "trace file exists and is kept: $work/trace.csv
recovered pack smoke: FAIL status=invalid_argument laps=0 ticks=0 race_ticks=0" --recovered-smoke "$fixture"
[ "$(cat "$work/trace.csv")" = "earlier run" ] || { echo "FAIL: the existing trace changed"; failed=1; }

# ---- An unusable data folder: said once, with the reason; the run goes on with defaults ----
export TOVA_MENU_TOUR_PERSIST_SETTINGS=1
TOVA_DATA_DIR="$work/plain-file" expect 0 "$tour" "data folder unusable: $work/plain-file is not a folder; using defaults" --menu-tour "$menus" "$work/save" A
long="$work/$(printf 'd%.0s' $(seq 1 3900))"
TOVA_DATA_DIR="$long" expect 0 "$tour" "data folder unusable: TOVA_DATA_DIR is too long (${#long} bytes, at most 3840); using defaults" --menu-tour "$menus" "$work/save" A
unset TOVA_MENU_TOUR_PERSIST_SETTINGS
# The ordinary start says the same once, and nothing about the GP progress.
TOVA_DATA_DIR="$work/plain-file" TOVA_FRONTEND_RECORD="$work/missing/record.txt" expect 1 "" \
  "data folder unusable: $work/plain-file is not a folder; using defaults
could not create frontend replay: $work/missing/record.txt" "$menus"

# ---- A pack path that is not a regular file is refused before it is opened ----
mkfifo "$work/fifo.pack"
expect 1 "" "$work/fifo.pack: Could not read game pack (not a regular file)" "$work/fifo.pack"
expect 1 "" "could not read pack: $work/fifo.pack (not a regular file)" --recovered-smoke "$work/fifo.pack"
expect 1 "" "$work/data: Could not read game pack (not a regular file)" "$work/data"
expect 1 "" "could not read pack: $work/data (not a regular file)" --recovered-smoke "$work/data"
# A name holding a terminal control is shown with the control escaped.
control="$work/clear$(printf '\033')[2J.pack"
mkfifo "$control"
expect 1 "" "$work/clear\\x1B[2J.pack: Could not read game pack (not a regular file)" "$control"

if [ "$failed" = 0 ]; then echo "player faults: PASS"; fi
exit "$failed"
