#!/usr/bin/env bash
# Faults found by trying the real binary from the outside with hostile input: a mod script whose
# pattern search or table loop never ends, a mod name with control characters, two copies on one
# data folder (an import among them), the leftovers of killed saves, a damaged manifest in the
# imported game's folder, a FIFO at the remembered dump's file, and the shell smoke's route
# through a Time Trial's results.
# usage: outside_faults_test.sh TOVA MENUS_PACK
set -uo pipefail
tova=$1
menus=$2
source "$(dirname "$0")/binary_test_setup.sh"
source "$(dirname "$0")/developer_checks.sh"
unset TOVA_MENU_TOUR_PERSIST_SETTINGS TOVA_AID_PERSIST_SETTINGS TOVA_FRONTEND_RECORD
tour='Menu tour: PASS presses=1 screens=0 page=[0-9]+ ticks=[0-9]+ short=0'

# A run that hangs is a failure too; the limit is wide because a sanitized build on a busy machine
# takes minutes over the shell smoke.
run() {
  timeout -k 10 480 "$tova" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

# mod ID NAME SCRIPT: a script-only mod in $work/mods.
mod() {
  mkdir -p "$work/mods/$1"
  printf '{"id":"%s","name":"%s","version":"1.0.0","api_version":1,"script":"main.lua"}' "$1" "$2" \
    >"$work/mods/$1/mod.json"
  printf '%s\n' "$3" >"$work/mods/$1/main.lua"
}

# ---- A pattern search that would run for hours: the script goes, the game starts ----
mod searching Searching "local s = string.find(string.rep('a', 200000), '.-.-.-.-b')"
run --menu-tour "$menus" "$work/save" . --mods-dir "$work/mods" --mod searching
if [ "$status" != 0 ] || ! grep -qxF 'mod scripts: 0 of 1 active' "$work/out" || ! grep -qxE "$tour" "$work/out" ||
   [ "$(cat "$work/err")" != "mod searching: load: instruction budget exceeded; script disabled" ]; then
  echo "FAIL: a start with the searching mod: $status $(cat "$work/out") $(cat "$work/err")"; failed=1
fi
# The ordinary start with that mod reaches its menus and ends on SIGTERM.
"$tova" "$menus" --mods-dir "$work/mods" --mod searching >"$work/start-out" 2>"$work/start-err" &
pid=$!
for _ in $(seq 1 480); do
  grep -qxF 'mod scripts: 0 of 1 active' "$work/start-out" && break
  sleep 0.5
done
grep -qxF 'mod scripts: 0 of 1 active' "$work/start-out" || { echo "FAIL: the start did not get past the mods"; failed=1; }
kill -TERM "$pid"
for _ in $(seq 1 120); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
if kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: SIGTERM did not end the game"; failed=1
  kill -KILL "$pid"
fi
wait "$pid"
[ "$(cat "$work/start-err")" = "mod searching: load: instruction budget exceeded; script disabled" ] ||
  { echo "FAIL: the start said: $(cat "$work/start-err")"; failed=1; }

# ---- Table loops whose length a metamethod sets: the script goes, the game starts ----
mod shifting Shifting "table.remove(setmetatable({}, {__len = function() return 1 << 50 end}), 1)"
mod joining Joining "local s = table.concat(setmetatable({}, {__index = table.concat}), '', 1, 1 << 50)"
run --menu-tour "$menus" "$work/save" . --mods-dir "$work/mods" --mod shifting --mod joining
if [ "$status" != 0 ] || ! grep -qxF 'mod scripts: 0 of 2 active' "$work/out" || ! grep -qxE "$tour" "$work/out" ||
   [ "$(sort "$work/err")" != "mod joining: load: instruction budget exceeded; script disabled
mod shifting: load: instruction budget exceeded; script disabled" ]; then
  echo "FAIL: a start with the looping table mods: $status $(cat "$work/out") $(cat "$work/err")"; failed=1
fi

# ---- A mod name with a line break and terminal escapes: printed escaped ----
mkdir -p "$work/mods/shouty"
printf '%s' '{"id":"shouty","name":"Loud\nName\u001b[2J\u001b]0;x\u0007","version":"1.0.0","api_version":1,"script":"main.lua"}' \
  >"$work/mods/shouty/mod.json"
printf -- '-- nothing to do\n' >"$work/mods/shouty/main.lua"
run --menu-tour "$menus" "$work/save" . --mods-dir "$work/mods" --mod shouty
grep -qxF 'mod loaded: shouty 1.0.0 (Loud\nName\x1B[2J\x1B]0;x\x07)' "$work/out" ||
  { echo "FAIL: the mod's name was not escaped: $(cat -v "$work/out")"; failed=1; }
if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' "$work/out" "$work/err"; then
  echo "FAIL: control characters reached the output: $(cat -v "$work/out" "$work/err")"; failed=1
fi

# ---- Two copies on one data folder: the second says so and exits 1 ----
# start NAME: the ordinary start in the background, running once it has saved its settings.
start() {
  rm -f "$work/data/settings.json"
  "$tova" "$menus" >"$work/$1-out" 2>"$work/$1-err" &
  pid=$!
  for _ in $(seq 1 480); do
    [ -f "$work/data/settings.json" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  echo "FAIL: the start $1 did not run: $(cat "$work/$1-err")"; failed=1
}
# stop: SIGTERM to the start in the background, which must end at once with status 0.
stop() {
  kill -TERM "$pid"
  for _ in $(seq 1 120); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  kill -0 "$pid" 2>/dev/null && { echo "FAIL: SIGTERM did not end the game"; failed=1; kill -KILL "$pid"; }
  wait "$pid" || { echo "FAIL: the game ended with $?"; failed=1; }
}
start first
expect_exact 1 "data folder in use: the game is already running with $work/data" "$menus"
# The imports hold the folder as the game does: refused the same way, nothing written.
printf 'not a dump' >"$work/dump.rom"
expect_exact 1 "data folder in use: the game is already running with $work/data" --import "$work/dump.rom"
expect_exact 1 "data folder in use: the game is already running with $work/data" --import-game "$work/dump.rom"
[ -e "$work/data/game.pack" ] || [ -e "$work/data/mods" ] && { echo "FAIL: a refused import wrote"; failed=1; }
stop
# A copy that crashed leaves no lock behind: the next start runs.
start crashed
kill -KILL "$pid"
wait "$pid" 2>/dev/null
start again
stop
[ -s "$work/again-err" ] && { echo "FAIL: the start after a crash said: $(cat "$work/again-err")"; failed=1; }

# ---- What killed saves, installs and imports left: cleared at the next start, the rest kept ----
mkdir -p "$work/data/mesh3d" "$work/data/mods/.ferrow-content.importing" "$work/data/mods/.workshop-2.tmp"
leftovers="mesh3d/course-1-driver-3.pb.tmp-4242-0 mesh3d/cup-7-class-1.cup.tmp-17-3 mods/some-mod.zip.install-2.tmp
  mods/.ferrow-content.importing/content.pack mods/.workshop-2.tmp/course.pack"
others="mesh3d/course-1-driver-3.pb mesh3d/notes.pb.tmp-x-1 mods/some-mod.zip mods/some-mod.zip.install-2.tmp.mine"
for name in $leftovers $others; do printf 'bytes' >"$work/data/$name"; done
for name in $leftovers $others mods/.ferrow-content.importing mods/.workshop-2.tmp; do
  touch -d '2001-01-01' "$work/data/$name"
done
# While an import that stalled holds the folder (a slow disk's flush), a start is refused and
# takes nothing of what the import is writing.
# (The holder is the locking process itself, so that killing it frees the lock.)
(exec 9>>"$work/data/tova.lock" && flock 9 && exec sleep 300) &
holder=$!
for _ in $(seq 1 100); do
  flock -n "$work/data/tova.lock" true || break
  sleep 0.1
done
expect_exact 1 "data folder in use: the game is already running with $work/data" "$menus"
kill "$holder"
wait "$holder" 2>/dev/null
for name in $leftovers; do
  [ -e "$work/data/$name" ] || { echo "FAIL: a refused start removed $name"; failed=1; }
done
start leftovers
stop
[ "$(cat "$work/leftovers-err")" = "removed 5 leftover temporaries of interrupted saves in $work/data" ] ||
  { echo "FAIL: the start over leftovers said: $(cat "$work/leftovers-err")"; failed=1; }
for name in $leftovers mods/.ferrow-content.importing mods/.workshop-2.tmp; do
  [ -e "$work/data/$name" ] && { echo "FAIL: the leftover $name stayed"; failed=1; }
done
for name in $others; do
  [ "$(cat "$work/data/$name" 2>/dev/null)" = bytes ] || { echo "FAIL: $name was touched"; failed=1; }
done

# ---- The imported game's folder with a damaged manifest: kept aside at the start, one line ----
mkdir -p "$work/data/mods/ferrow-content"
printf '{"id": "ferrow-con' >"$work/data/mods/ferrow-content/mod.json"
start damaged-manifest
stop
folder="$work/data/mods/ferrow-content"
kept="$work/data/mods/.ferrow-content.bad"
[ "$(cat "$work/damaged-manifest-err")" = "$folder had an unreadable manifest; kept as $kept" ] ||
  { echo "FAIL: the start over a damaged manifest said: $(cat "$work/damaged-manifest-err")"; failed=1; }
[ "$(cat "$kept/mod.json" 2>/dev/null)" = '{"id": "ferrow-con' ] && [ ! -e "$folder" ] ||
  { echo "FAIL: the damaged folder was not kept aside"; failed=1; }

# ---- A FIFO or a folder at the remembered dumps' files: one line, the game goes on ----
# The title backgrounds read rom-path.txt (wide menus); a plain open would wait for a writer.
mkfifo "$work/data/rom-path.txt" "$work/data/frrw-rom-path.txt"
mkdir "$work/data/tndl-rom-path.txt"
timeout -k 10 480 "$tova" --menu-tour "$menus" "$work/save" A --aspect 16:9 --wide-ui-backgrounds \
  >"$work/out" 2>"$work/err"
status=$?
if [ "$status" != 0 ] || ! grep -qxE "$tour" "$work/out" ||
   [ "$(cat "$work/err")" != "no remembered ROM: $work/data/rom-path.txt is not a regular file" ]; then
  echo "FAIL: a FIFO at rom-path.txt: $status $(tail -n 2 "$work/out") $(cat "$work/err")"; failed=1
fi
rm -rf "$work/data/rom-path.txt" "$work/data/frrw-rom-path.txt" "$work/data/tndl-rom-path.txt"

# ---- The shell smoke: title, Time Trial, its results back to the menus, GP race, results ----
TOVA_GP_PROGRESS="$work/progress" run --shell-smoke "$menus" "$work/shell-save"
if [ "$status" != 0 ] || [ -s "$work/err" ] ||
   ! grep -qxE 'Game shell Time Trial: PASS course=1 ticks=[0-9]+ results=returned finish_music=[0-9]+ replays=0' "$work/out" ||
   ! grep -qxF 'Game shell: PASS title -> Time Trial -> results -> GP race -> results' "$work/out"; then
  echo "FAIL: the shell smoke ($status): $(tail -c 600 "$work/out") $(cat "$work/err")"; failed=1
fi

if [ "$failed" = 0 ]; then echo "outside faults: PASS"; fi
exit "$failed"
