#!/usr/bin/env bash
# One short tour through the program built with ThreadSanitizer, on SDL's software renderer, so
# that the threads beside the main one run under the checker: the first-run conversion's import
# worker (a dump the importer refuses), the ordinary start's loading picture and content-load
# job, a mod with a script loaded for the menus, a whole 2D Time Trial and a whole 3D Time Trial
# through the menus (the route aid drives it; the 3D row workers draw it). The 2D and 3D tours
# run side by side. Any report ends that run (halt_on_error) and fails the tour.
# usage: thread_tour.sh TOVA MENUS_PACK SYNTHETIC_PACK HOST3D_PACK
set -uo pipefail
tova=$1 menus=$2 synthetic=$3 host3d=$4
source "$(dirname "$0")/binary_test_setup.sh"
unset TOVA_AID_MODERN_MENUS TOVA_MENU_TOUR_RACES TOVA_AID_TT_RESULTS_REPLAY TOVA_MODERN_MENU_SIZE
export SDL_VIDEO_DRIVER=dummy SDL_RENDER_DRIVER=software
export TSAN_OPTIONS="${TSAN_OPTIONS:-}:halt_on_error=1:exitcode=66"
fail() { echo "FAIL: $*"; failed=1; }
began=$(date +%s)
took() { echo "thread tour: $1 in $(( $(date +%s) - began )) s"; began=$(date +%s); }
# reported NAME: the run's stderr holds a ThreadSanitizer report.
reported() {
  if grep -q 'ThreadSanitizer' "$work/$1.err"; then
    fail "$1: ThreadSanitizer reported:"; sed -n 1,60p "$work/$1.err"
  fi
}
# tour NAME DATA ARGS...: a run of the binary on its own data folder into NAME.out and NAME.err.
tour() {
  local name=$1 data=$2
  shift 2
  mkdir -p "$data"
  # A run that hangs is a failure too, not the end of CI's time.
  TOVA_DATA_DIR="$data" timeout -k 10 900 "$tova" "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.status"
}

# The first-run conversion: the import worker reads and checks a dump the importer refuses.
head -c 4194304 /dev/zero >"$work/zero.rom"
tour first-run "$work/first" --first-run-smoke "$work/zero.rom" "$work/save"
[ "$(cat "$work/first-run.status")" = 1 ] && grep -q '^first run: import requires ' "$work/first-run.err" ||
  fail "first run: $(cat "$work/first-run.status") $(cat "$work/first-run.err")"
reported first-run
took "first-run conversion"

# The ordinary start: the loading picture drawn while the content-load job reads the pack, up to
# the first menu frame; then asked to quit as a player closing the window would.
mkdir -p "$work/start"
cp "$synthetic" "$work/start/game.pack"
TOVA_DATA_DIR="$work/start" TOVA_STARTUP_TIMING=1 "$tova" >"$work/start.out" 2>"$work/start.err" &
pid=$!
for _ in $(seq 1 1200); do
  grep -q '^startup timing: first menu frame ' "$work/start.err" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
grep -q '^startup timing: first menu frame ' "$work/start.err" || fail "start: no first menu frame"
grep -q '^loading frames: ' "$work/start.err" || fail "start: no loading picture drawn"
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "start: exit $status"
reported start
took "loading picture and first menu frame"

# A mod with a script, loaded for both races.
mkdir -p "$work/mods/counter"
printf '{"id":"counter","name":"Counter","version":"1.0.0","api_version":1,"script":"main.lua"}' \
  >"$work/mods/counter/mod.json"
printf 'local n = 0\nfor i = 1, 1000 do n = n + i end\n' >"$work/mods/counter/main.lua"
mods=(--mods-dir "$work/mods" --mod counter)

# The 2D Time Trial from the menus (the steering aid finishes it; the results aid leaves the
# boards), and beside it the 3D one on host3d.pack's course 101 (the route aid, G, drives it).
export TOVA_MENU_TOUR_RACES=1
TOVA_AID_TT_RESULTS_REPLAY=1 tour race2d "$work/data2d" --menu-tour "$menus" "$work/save2d" ARAAAAAAAA "${mods[@]}" &
TOVA_MODERN_MENU_SIZE=256x144 tour race3d "$work/data3d" --menu-tour "$host3d" "$work/save3d" ADAAAArAAG "${mods[@]}" &
wait
for name in race2d race3d; do
  if [ "$(cat "$work/$name.status")" != 0 ] || ! grep -q '^Menu tour: PASS ' "$work/$name.out" ||
     ! grep -qxF 'mod scripts: 1 of 1 active' "$work/$name.out"; then
    fail "$name: $(cat "$work/$name.status") $(tail -n 3 "$work/$name.out") $(tail -n 5 "$work/$name.err")"
  fi
  reported "$name"
done
grep -qE '^Game shell Time Trial: PASS course=1 ' "$work/race2d.out" || fail "race2d: the Time Trial did not pass"
grep -qE '^3D Time Trial finish: course=101 .* recording=1$' "$work/race3d.out" || fail "race3d: no 3D finish"
took "2D and 3D Time Trials with a script mod"
grep -hE '^(Game shell Time Trial|3D Time Trial finish|mod scripts)' "$work/race2d.out" "$work/race3d.out"

[ "$failed" = 0 ] && echo "thread tour: PASS"
exit "$failed"
