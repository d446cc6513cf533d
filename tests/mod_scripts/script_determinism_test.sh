#!/usr/bin/env bash
# Mods that decide a race by what a plain Lua state leaves to its process (pairs over string keys
# and over table keys, next, table.sort with ties and with an order that is not strict, tostring
# of tables; CASES_DIR/NAME.lua, each with common.lua after it), one whose load spends most of its
# budget on dear work, and one whose dear work grows with the race until its hook's budget cuts
# it: every case gives one race in
# ten separate processes of the same Time Trial and of the same Quick Run (the sanitized
# script_host_run: the same lines, the same replay log byte for byte), and the log one process
# recorded verifies in nine processes of the Release `tova --time-trial-replay` with the same mod;
# then all of it again beside fourteen busy loops, against the quiet runs' lines. A race restarted
# as the Time Trial host restarts one gives its scripts fresh states, and so does the replay of
# its restart line.
# Usage: script_determinism_test.sh SCRIPT_HOST_RUN TOVA FIXTURE_PACK CASES_DIR WORK_DIR
set -u
run=$1 tova=$2 pack=$3 cases=$4 work=$5
names="string_keys table_keys next_key sort_ties sort_nonstrict tostring_tables heavy_load budget_cut"
ticks=450
processes=10
loads=()
jobs=()
# Waits for the runs started since the last wait (not for the busy loops).
wait_runs() {
  for pid in "${jobs[@]}"; do wait "$pid"; done
  jobs=()
}
stop_load() {
  for pid in "${loads[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  loads=()
}
fail() { echo "FAIL: $*"; stop_load; exit 1; }

rm -rf "$work" && mkdir -p "$work/mods" "$work/data" || fail "cannot make $work"
export TOVA_DATA_DIR="$work/data" SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy
for name in $names; do
  mkdir -p "$work/mods/$name" "$work/$name"
  printf '{"id":"%s","name":"%s","version":"1.0.0","api_version":1,"script":"main.lua"}' "$name" "$name" \
    >"$work/mods/$name/mod.json"
  cat "$cases/$name.lua" "$cases/common.lua" >"$work/mods/$name/main.lua"
done

# races PHASE: every case's Time Trials (recorded) and Quick Runs, ten of each, a case at a time.
races() {
  local phase=$1 name k
  for name in $names; do
    for k in $(seq 1 "$processes"); do
      "$run" --record "$work/$name/$phase-tt$k.log" --mods-dir "$work/mods" "$pack" 1 1 "$ticks" "$name" \
        >"$work/$name/$phase-tt$k.out" 2>"$work/$name/$phase-tt$k.err" &
      jobs+=($!)
      "$run" --quick-run --mods-dir "$work/mods" "$pack" 1 1 "$ticks" "$name" \
        >"$work/$name/$phase-qr$k.out" 2>"$work/$name/$phase-qr$k.err" &
      jobs+=($!)
    done
    wait_runs
  done
}
# verifies PHASE: the first quiet Time Trial log of every case replayed by nine Release processes.
verifies() {
  local phase=$1 name k
  for name in $names; do
    for k in $(seq 2 "$processes"); do
      "$tova" --time-trial-replay "$pack" "$work/$name/quiet-tt1.log" 1 1 --mods-dir "$work/mods" --mod "$name" \
        >"$work/$name/$phase-verify$k.out" 2>"$work/$name/$phase-verify$k.err" &
      jobs+=($!)
    done
    wait_runs
  done
}
# check PHASE: one outcome a case, the quiet one.
check() {
  local phase=$1 name k kind
  for name in $names; do
    for kind in tt qr; do
      for k in $(seq 1 "$processes"); do
        grep -q '^race: ' "$work/$name/$phase-$kind$k.out" || fail "$name $phase $kind$k did not finish"
        cmp -s "$work/$name/$phase-$kind$k.err" "$work/$name/quiet-${kind}1.err" ||
          fail "$name $phase $kind$k: other lines: $(head -c 300 "$work/$name/$phase-$kind$k.err")"
        cmp -s "$work/$name/$phase-$kind$k.out" "$work/$name/quiet-${kind}1.out" ||
          fail "$name: $phase $kind$k ended $(grep '^race: ' "$work/$name/$phase-$kind$k.out"), quiet 1 $(grep '^race: ' "$work/$name/quiet-${kind}1.out")"
      done
    done
    for k in $(seq 1 "$processes"); do
      cmp -s "$work/$name/$phase-tt$k.log" "$work/$name/quiet-tt1.log" || fail "$name: the $phase log $k differs"
    done
    for k in $(seq 2 "$processes"); do
      grep -q '^recovered Time Trial replay: PASS ' "$work/$name/$phase-verify$k.out" &&
        cmp -s "$work/$name/$phase-verify$k.err" "$work/$name/quiet-tt1.err" ||
        fail "$name: the log did not verify ($phase, process $k): $(head -c 300 "$work/$name/$phase-verify$k.err")"
    done
  done
}

races quiet
verifies quiet
check quiet
# Each case's answers take part in its races: mushrooms kept and cancelled, items given. Only
# the growing work is cut, by its budget, once in each race.
for name in $names; do
  grep -q "^\[$name\] use " "$work/$name/quiet-tt1.out" || fail "$name decided no mushroom"
  grep -q "^\[$name\] tick " "$work/$name/quiet-qr1.out" || fail "$name gave no item"
  for kind in tt qr; do
    expected=""
    [ "$name" = budget_cut ] && expected="mod budget_cut: on_tick: instruction budget exceeded; script disabled for this race"
    [ "$(cat "$work/$name/quiet-${kind}1.err")" = "$expected" ] || fail "$name $kind: $(cat "$work/$name/quiet-${kind}1.err")"
  done
done

# A mod that counts its calls in a global: the restart begins the count again, in the race and
# in its replay.
mkdir -p "$work/mods/restarting"
printf '{"id":"restarting","name":"restarting","version":"1.0.0","api_version":1,"script":"main.lua"}' \
  >"$work/mods/restarting/mod.json"
printf 'uses = 0\nfunction on_item_use(kart, item)\n  uses = uses + 1\n  print("use", uses)\n  return uses %% 2 == 0\nend\n' \
  >"$work/mods/restarting/main.lua"
"$run" --record "$work/restart.log" --restart-at 400 --mods-dir "$work/mods" "$pack" 1 1 900 restarting \
  >"$work/restart.out" 2>&1 || fail "the restarted race: $(cat "$work/restart.out")"
[ "$(grep -c '^\[restarting\] use 1$' "$work/restart.out")" = 2 ] && grep -qx 'A restart' "$work/restart.log" ||
  fail "the restart did not begin the script afresh: $(cat "$work/restart.out")"
"$tova" --time-trial-replay "$pack" "$work/restart.log" 1 1 --mods-dir "$work/mods" --mod restarting \
  >"$work/restart-verify.out" 2>&1 || fail "the restarted race's log: $(cat "$work/restart-verify.out")"
[ "$(grep '^\[restarting\]' "$work/restart-verify.out")" = "$(grep '^\[restarting\]' "$work/restart.out")" ] ||
  fail "the replay's scripts did not begin afresh at its restart line"

for _ in $(seq 1 14); do
  bash -c 'while :; do :; done' &
  loads+=($!)
done
races loaded
verifies loaded
stop_load
check loaded

for name in $names; do
  echo "$name: $(grep '^race: ' "$work/$name/quiet-tt1.out"), quick run $(grep '^race: ' "$work/$name/quiet-qr1.out")"
done
echo "PASS"
