#!/usr/bin/env bash
# Ordinary scripts within their budget see what plain Lua 5.4 gives: patterns and captures,
# gsub and gmatch, string.format of every conversion, the string and table functions, numbers
# read from strings, comparisons, select, error levels, pcall and xpcall, print. Each case file
# lua_parity/NAME.lua is cut at its "--@@" lines into sections, each after prelude.lua and the
# part before the first one, so that no section prints more than the host lets one call print.
# Section N is the mod NAME_NN, run through the script host's test-load; its lines (stdout and
# stderr, up to the host's count line) must be NAME.expected: what Debian's lua5.4 printed for
# the same sections through lua_parity/plain.lua, which escapes the control bytes of what a script
# prints and of its error text as the host does before they reach the terminal (the cases show
# bytes 128 to 159 only as escapes). Addresses of tables and functions (the host shows a number
# per state in their place) read as ADDR.
# Usage: lua_parity_test.sh SCRIPT_HOST_RUN FIXTURE_PACK CASES_DIR WORK_DIR
#        lua_parity_test.sh --expected CASES_DIR WORK_DIR   (writes NAME.expected with lua5.4)
set -u
fail() { echo "FAIL: $*"; exit 1; }
expected_mode=0
if [ "${1:-}" = "--expected" ]; then
  expected_mode=1 cases=$2 work=$3
else
  run=$1 pack=$2 cases=$3 work=$4
fi
addresses() { sed -E 's/(table|function|userdata|thread): (builtin: )?0x[0-9a-f]+/\1: ADDR/g'; }

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
count=0
for file in "$cases"/*.lua; do
  name=$(basename "$file" .lua)
  [ "$name" = plain ] || [ "$name" = prelude ] && continue
  awk -v base="$work/$name" '
    FNR == NR { header = header $0 "\n"; next }
    /^--@@/ { n++; next }
    n == 0 { header = header $0 "\n"; next }
    { out = sprintf("%s_%02d.lua", base, n); if (!(out in seen)) { seen[out] = 1; printf "%s", header > out } print > out }
  ' "$cases/prelude.lua" "$file"
  : >"$work/$name.out"
  for section in "$work/${name}"_[0-9][0-9].lua; do
    id=$(basename "$section" .lua)
    if [ "$expected_mode" = 1 ]; then
      lua5.4 "$cases/plain.lua" "$section" "$id" 2>&1 | addresses >>"$work/$name.out"
    else
      "$run" "$pack" 1 1 0 "$section" 2>&1 | awk '/^mod scripts: /{exit} {print}' | addresses >>"$work/$name.out"
    fi
    count=$((count + 1))
  done
  if [ "$expected_mode" = 1 ]; then
    cp "$work/$name.out" "$cases/$name.expected"
  elif ! cmp -s "$work/$name.out" "$cases/$name.expected"; then
    diff -a "$cases/$name.expected" "$work/$name.out" | head -n 40
    fail "$name: the script host printed other lines than plain Lua"
  fi
done
[ "$count" -gt 0 ] || fail "no case sections in $cases"
echo "PASS ($count sections)"
