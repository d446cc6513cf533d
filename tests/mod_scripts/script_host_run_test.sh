#!/usr/bin/env bash
# script_host_run over fixture.pack's course: six mods, one that never loads, one that fails in
# the race and one that runs to the end, printing seeded random numbers and leaving a message on
# show, and three whose race hooks would crash or freeze the game. Two runs print the same lines;
# bad operands exit 1.
# Usage: script_host_run_test.sh SCRIPT_HOST_RUN FIXTURE_PACK WORK_DIR
set -u
run=$1 pack=$2 work=$3
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
cat >"$work/probe.lua" <<'LUA'
function on_race_start(r) print('start', r.tick, r.mode, r.class, r.karts) end
function on_item_use(k, item) print('item', k.index, item) end
function on_tick(r)
  if r.tick % 100 == 0 then print(r.tick, race.random(1, 1000000)) end
  if r.tick == 500 then race.message('hello, mods!', 600) end
end
LUA
printf 'while true do end\n' >"$work/stuck.lua"
printf 'function on_tick(r) if r.tick == 50 then error("tick fifty") end end\n' >"$work/faulty.lua"
# Work inside single instructions in a race hook: numbers read from a 100 kB string, strings of
# zero bytes ordered, a print past the stack. Each goes with its line; the race goes on.
cat >"$work/hostile.lua" <<'LUA'
function on_tick(r)
  if r.tick == 100 then
    local t = {} for i = 1, 3000 do t[i] = i end
    print(table.unpack(t, 1, 5000))
    while true do end
  end
end
LUA
printf "local a = ('\\0'):rep(1000):rep(10)\nlocal b = a .. 'x'\nfunction on_tick(r) if r.tick == 200 then while true do local c = a < b end end end\n" >"$work/ordering.lua"
printf "local z = ('1'):rep(1000):rep(100)\nfunction on_tick(r) if r.tick == 300 then for i = 1, 20 do local n = z + 1 end end end\n" >"$work/counting.lua"

for n in 1 2; do
  "$run" "$pack" 1 1 600 "$work/probe.lua" "$work/stuck.lua" "$work/faulty.lua" "$work/hostile.lua" "$work/ordering.lua" "$work/counting.lua" >"$work/out$n.txt" 2>"$work/err$n.txt" ||
    { cat "$work/err$n.txt"; fail "run $n exit $?"; }
done
cat "$work/out1.txt"
cmp -s "$work/out1.txt" "$work/out2.txt" || fail "two runs printed different lines"
[ "$(head -n 1 "$work/out1.txt")" = "mod scripts: 5 of 6 active" ] || fail "active line"
grep -qx '\[probe\] start [0-9]* time_trial 150 1' "$work/out1.txt" || fail "no race start"
[ "$(grep -c '^\[probe\] [0-9]*00 [0-9]*$' "$work/out1.txt")" = 6 ] || fail "six random numbers"
[ "$(tail -n 1 "$work/out1.txt")" = "script host: live=1 ticks=600 message=HELLO, MODS!" ] || fail "summary line"
expected_err="mod stuck: load: instruction budget exceeded; script disabled
mod faulty: on_tick: faulty:1: tick fifty; script disabled for this race
mod hostile: print: more than 4096 bytes in one call; the rest is not shown
mod hostile: on_tick: instruction budget exceeded; script disabled for this race
mod ordering: on_tick: instruction budget exceeded; script disabled for this race
mod counting: on_tick: instruction budget exceeded; script disabled for this race"
[ "$(cat "$work/err1.txt")" = "$expected_err" ] || { cat "$work/err1.txt"; fail "stderr lines"; }

for operands in "" "$pack 1 1" "$pack 1 1 x $work/probe.lua" "$pack 1 1 10 $work/missing.lua" "$work/none.pack 1 1 10 $work/probe.lua"; do
  # shellcheck disable=SC2086
  "$run" $operands >/dev/null 2>&1
  status=$?
  [ "$status" -eq 1 ] || fail "operands '$operands' exit $status"
done
echo "PASS"
