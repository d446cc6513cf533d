#!/usr/bin/env bash
# A Time Trial with a mod that cancels its mushrooms while its dear work per tick grows until its
# budget cuts it: the race ends with the same state checksum on one core alone and on the same
# core beside busy loops, whichever runs first, and a replay recorded with the mod verifies
# beside them.
# Usage: modded_race_under_load_test.sh SCRIPT_HOST_RUN FIXTURE_PACK WORK_DIR
set -u
run=$1 pack=$2 work=$3
ticks=1200
fail() { echo "FAIL: $*"; stop_load; exit 1; }

rm -rf "$work" && mkdir -p "$work" || { echo "FAIL: cannot make $work"; exit 1; }
# Two equal 50 kB strings make every instruction dear; the compares grow with the tick until the
# hook's budget ends them, at one tick on any machine under any load.
cat >"$work/canceller.lua" <<'LUA'
local a, b = ('x'):rep(50000), ('x'):rep(50000)
function on_item_use(kart, item) print('cancelled', item) return false end
function on_tick(r)
  local n = 0
  for i = 1, r.tick // 2 do if a == b then n = n + 1 end end
end
LUA

# One core this test may run on; the busy loops share it.
cpu=$(taskset -pc $$ | sed 's/.*: //' | cut -d, -f1 | cut -d- -f1)
loads=()
start_load() {
  for _ in 1 2 3; do
    taskset -c "$cpu" bash -c 'while :; do :; done' &
    loads+=($!)
  done
}
stop_load() {
  for pid in "${loads[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  loads=()
}
race() {  # race NAME [OPTIONS...]: the race's lines in $work/NAME.out
  local name=$1
  shift
  taskset -c "$cpu" "$run" "$@" "$pack" 1 1 "$ticks" "$work/canceller.lua" >"$work/$name.out" 2>"$work/$name.err" ||
    fail "$name: exit $? $(cat "$work/$name.err")"
}
checksum() { grep '^race: ' "$work/$1.out"; }
cancels() { grep '^\[canceller\] ' "$work/$1.out"; }

race quiet1 --record "$work/race.log"
start_load
race loaded1
race verified --verify "$work/race.log"
stop_load
race quiet2

grep -q '^replay: PASS' "$work/verified.out" || fail "the replay did not verify under load: $(cat "$work/verified.out")"
[ "$(grep -c 'on_tick: instruction budget exceeded' "$work/quiet1.err")" = 1 ] || fail "the mod was not cut by its budget: $(cat "$work/quiet1.err")"
# The mod cancelled mushrooms while it lived, and the autopilot used some once it was cut.
[ "$(cancels quiet1 | wc -l)" -ge 1 ] || fail "no mushroom was cancelled"
grep -qx 'race: checksum=[0-9a-f]* mushrooms=[0-2]' "$work/quiet1.out" || fail "mushrooms: $(checksum quiet1)"
for name in loaded1 verified quiet2; do
  [ "$(checksum "$name")" = "$(checksum quiet1)" ] || fail "$name ended with $(checksum "$name"), quiet with $(checksum quiet1)"
  cmp -s "$work/$name.err" "$work/quiet1.err" || fail "$name: other lines: $(cat "$work/$name.err")"
  [ "$(cancels "$name")" = "$(cancels quiet1)" ] || fail "$name cancelled other mushrooms"
done
echo "PASS $(checksum quiet1), $(cancels quiet1 | wc -l) mushrooms cancelled"
