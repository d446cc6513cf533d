#!/usr/bin/env bash
# Whole Time Trials through the 3D course host: course 101 (no items) twice into fresh data
# folders prints the same lines, starts without a ghost, finishes recorded and passes its replay
# over as many ticks as the run took; a second run in the same folder races the saved ghost;
# courses 102 (items) and 103 (items, coins, every actor family) pass their replays too.
# Usage: course_3d_host_run_test.sh COURSE_3D_HOST_RUN HOST3D_PACK WORK_DIR
set -u
run=$1 pack=$2 work=$3
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
one() {  # one run: data folder, course, output file
  "$run" "$pack" "$work/$1" "$2" 3 >"$work/$3" 2>"$work/$3.err" || { cat "$work/$3" "$work/$3.err"; fail "$3: exit $?"; }
}

one a 101 a.txt
one b 101 b.txt
cmp -s "$work/a.txt" "$work/b.txt" || { diff "$work/a.txt" "$work/b.txt"; fail "two fresh runs differ"; }
grep -qx '3D Time Trial start: course=101 driver=3 profile=300 revision=10 ghost=0' "$work/a.txt" || fail "start line"
finish=$(grep '^3D Time Trial finish: course=101 ' "$work/a.txt") || fail "no finish line"
[[ $finish =~ ticks=([0-9]+)\ laps=1\ checksum=[0-9a-f]{16}\ recording=1$ ]] || fail "finish: $finish"
ticks=${BASH_REMATCH[1]}
grep -qx "3D Time Trial replay: PASS course=101 ticks=$ticks" "$work/a.txt" || fail "replay of $ticks ticks"
grep -qx '3D cup return: course=101' "$work/a.txt" || fail "no return"
[ -s "$work/a.err" ] && { cat "$work/a.err"; fail "stderr not empty"; }

one a 101 again.txt
grep -qx '3D Time Trial start: course=101 driver=3 profile=300 revision=10 ghost=1' "$work/again.txt" ||
  fail "the second run has no ghost"
[ -s "$work/again.txt.err" ] && { cat "$work/again.txt.err"; fail "the ghost failed"; }

one c 102 items.txt
grep -q '^3D items start: course=102 mode=2 ' "$work/items.txt" || fail "102 without items"
grep -q '^3D Time Trial replay: PASS course=102 ' "$work/items.txt" || fail "102 replay"

one d 103 actors.txt
grep -q '^3D coins start: course=103 ' "$work/actors.txt" || fail "103 without coins"
grep -q '^3D source actors start: course=103 ' "$work/actors.txt" || fail "103 without actors"
grep -q '^3D source snowman state: course=103 tick=1 index=0 ' "$work/actors.txt" || fail "103 actor lines"
grep -q '^3D Time Trial replay: PASS course=103 ' "$work/actors.txt" || fail "103 replay"
echo PASS
