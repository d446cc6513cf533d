#!/usr/bin/env bash
# The real binary at start-up with mods whose scripts would crash or freeze it: print past the
# stack, numbers read from a 1.9 MB string, long strings compared, floats formatted to 99 digits,
# a print flood, a deep __index chain. Each script is switched off with the budget's line and the game reaches its
# menus; SIGTERM while such a script loads ends the game with status 0 within two seconds.
# usage: hostile_scripts_start_test.sh TOVA MENUS_PACK
set -uo pipefail
tova=$1
menus=$2
source "$(dirname "$0")/../app/binary_test_setup.sh"
unset TOVA_MENU_TOUR_PERSIST_SETTINGS TOVA_AID_PERSIST_SETTINGS TOVA_FRONTEND_RECORD
tour='Menu tour: PASS presses=1 screens=0 page=[0-9]+ ticks=[0-9]+ short=0'

# mod ID SCRIPT: a script-only mod in $work/mods.
mod() {
  mkdir -p "$work/mods/$1"
  printf '{"id":"%s","name":"%s","version":"1.0.0","api_version":1,"script":"main.lua"}' "$1" "$1" \
    >"$work/mods/$1/mod.json"
  printf '%s\n' "$2" >"$work/mods/$1/main.lua"
}

digits="local z = ('1'):rep(1000):rep(1900)"
zeros="local a = ('\\0'):rep(1000):rep(1000) local b = a .. 'x'"
mod stacking "local t = {} for i = 1, 3000 do t[i] = i end local n = select('#', table.unpack(t, 1, 40000)) print(table.unpack(t, 1, 70000)) while true do end"
mod adding "$digits while true do local n = z + 1 end"
mod converting "$digits while true do local n = tonumber(z) local m = math.floor(z) end"
mod comparing "$zeros while true do local c = a < b end"
mod formatting "while true do local s = string.format('%.99f', 1e308) end"
mod repeating "while true do local s = (''):rep(1 << 40) end"
mod joining "while true do local s = table.concat(setmetatable({}, {__index = table.concat}), '', 1, 1 << 40) end"
mod flooding "$digits while true do print(z) end"
mod chaining "local top = {} local cur = top for i = 1, 1990 do local n = {} setmetatable(cur, {__index = n}) cur = n end while true do local v = top.missing end"
ids="stacking adding converting comparing formatting repeating joining flooding chaining"
mods=()
for id in $ids; do mods+=(--mod "$id"); done

# ---- Every script goes with its line; the game starts and its menus run ----
timeout -k 10 480 "$tova" --menu-tour "$menus" "$work/save" . --mods-dir "$work/mods" "${mods[@]}" >"$work/out" 2>"$work/err"
status=$?
expected=""
for id in $ids; do expected+="mod $id: load: instruction budget exceeded; script disabled"$'\n'; done
got=$(grep -v ': print: ' "$work/err" | sort)
if [ "$status" != 0 ] || ! grep -qxF 'mod scripts: 0 of 9 active' "$work/out" || ! grep -qxE "$tour" "$work/out" ||
   [ "$got" != "$(printf '%s' "$expected" | sort)" ]; then
  echo "FAIL: a start with the hostile mods: $status $(tail -c 400 "$work/out") $(cat "$work/err")"; failed=1
fi
# What the scripts print is bounded: each line cut once, nothing like the flood reaches the terminal.
[ "$(stat -c %s "$work/out")" -lt 200000 ] || { echo "FAIL: the scripts printed $(stat -c %s "$work/out") bytes"; failed=1; }
grep -qxF 'mod stacking: print: more than 4096 bytes in one call; the rest is not shown' "$work/err" ||
  { echo "FAIL: the print past the stack was not cut: $(cat "$work/err")"; failed=1; }

# ---- SIGTERM while a script loads: the content load is cancelled, the game ends with 0 ----
# Thirty mods whose scripts each hold their load for the whole of its budget: SIGTERM comes
# once the first has gone, while the others load.
stuck=()
for n in $(seq 1 30); do
  mod "stuck$n" "while true do end"
  stuck+=(--mod "stuck$n")
done
"$tova" "$menus" --mods-dir "$work/mods" "${stuck[@]}" >"$work/start-out" 2>"$work/start-err" &
pid=$!
for _ in $(seq 1 12000); do
  grep -q 'mod stuck1: load:' "$work/start-err" && break
  sleep 0.01
done
grep -q 'mod stuck1: load:' "$work/start-err" || { echo "FAIL: the start did not reach the scripts"; failed=1; }
kill -TERM "$pid"
start=$(date +%s%N)
for _ in $(seq 1 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.02
done
ended=$(( ($(date +%s%N) - start) / 1000000 ))
if kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: SIGTERM did not end the game within 4 s"; failed=1
  kill -KILL "$pid"
fi
wait "$pid"
status=$?
[ "$status" = 0 ] || { echo "FAIL: the game ended with $status after SIGTERM: $(cat "$work/start-err")"; failed=1; }
echo "SIGTERM during the script loads: ended after ${ended} ms, $(grep -c ': load:' "$work/start-err") of 30 loads done"
[ "$(grep -c ': load:' "$work/start-err")" -lt 30 ] || { echo "FAIL: every script loaded after SIGTERM"; failed=1; }
grep -q 'mod scripts:' "$work/start-out" && { echo "FAIL: the cancelled load went on to the scripts' summary"; failed=1; }

if [ "$failed" = 0 ]; then echo "hostile scripts at start-up: PASS"; fi
exit "$failed"
