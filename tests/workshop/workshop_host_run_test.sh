#!/usr/bin/env bash
# workshop_host_run over fresh mods folders: a new course saved twice to identical bytes and
# reopened, the failing opens and saves with their status lines (a refused save with its one line
# on stderr and nothing left behind), a test drive of an unsaved course, and bad operands.
# Usage: workshop_host_run_test.sh WORKSHOP_HOST_RUN WORK_DIR
set -u
run=$1 work=$2
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work" && mkdir -p "$work/mods" "$work/data" || fail "cannot make $work"
export TOVA_DATA_DIR="$work/data"

# The lines of a new course opened in slot N and saved.
new_slot_saved() {
  printf '%s\n' "workshop status: Choose a slot to create or reopen a course." \
    "workshop status: New course. Gate numbers define lap order; gate 0 is the finish." \
    "editor saved: workshop-$1 pieces=31" \
    "workshop status: Saved. Enable Workshop in Mods to race it outside the editor." \
    "workshop: active=1 slot=$1 pieces=31 changed=0"
}

"$run" "$work/mods" "none a none ctrl+s none" >"$work/out1.txt" 2>"$work/err1.txt" || fail "first run exit $?"
[ "$(cat "$work/out1.txt")" = "$(new_slot_saved 1)" ] || { cat "$work/out1.txt"; fail "first run lines"; }
[ -s "$work/err1.txt" ] && { cat "$work/err1.txt"; fail "first run stderr"; }
cp "$work/mods/workshop-1/course.pack" "$work/first.pack"
printf '%s\n' '{"id":"workshop-1","name":"Workshop 1","version":"1.0.0","api_version":1,"targets":["3d"],"pack":"course.pack"}' >"$work/mod.json"
cmp -s "$work/mod.json" "$work/mods/workshop-1/mod.json" || fail "mod.json text"
[ "$(ls "$work/mods/workshop-1" | tr '\n' ' ')" = "course.pack mod.json " ] || fail "slot folder holds more"

# Reopened, a road placed and saved again, then undone and saved: the first bytes come back.
"$run" "$work/mods" "none a none up none a ctrl+s ctrl+z ctrl+s none b none b" >"$work/out2.txt" 2>"$work/err2.txt" ||
    fail "second run exit $?"
expected="workshop status: Choose a slot to create or reopen a course.
editor opened: workshop-1 pieces=31
workshop status: Opened saved course.
workshop status: Piece placed. Undo is available in Actions.
editor saved: workshop-1 pieces=32
workshop status: Saved. Enable Workshop in Mods to race it outside the editor.
editor saved: workshop-1 pieces=31
workshop: active=0 slot=1 pieces=31 changed=0"
[ "$(cat "$work/out2.txt")" = "$expected" ] || { cat "$work/out2.txt"; fail "second run lines"; }
cmp -s "$work/first.pack" "$work/mods/workshop-1/course.pack" || fail "the same course saved different bytes"

# Slot 2's folder without a pack (a first save an older build left unfinished) is an empty slot:
# the folder is kept aside under a hidden name and the slot saves as new. Slot 3's pack from
# another slot does not open.
mkdir -p "$work/mods/workshop-2" "$work/mods/workshop-3"
printf 'TOVAPA' >"$work/mods/workshop-2/course.pack.tmp"
cp "$work/first.pack" "$work/mods/workshop-3/course.pack"
"$run" "$work/mods" "none down none a ctrl+s" >"$work/out3.txt" 2>"$work/err3.txt" || fail "third run exit $?"
[ "$(cat "$work/out3.txt")" = "$(new_slot_saved 2)" ] || { cat "$work/out3.txt"; fail "third run lines"; }
[ "$(cat "$work/err3.txt")" = "workshop-2 was an unfinished save; kept as $work/mods/.workshop-2.bad" ] ||
  { cat "$work/err3.txt"; fail "third run stderr"; }
cmp -s "$work/mods/.workshop-2.bad/course.pack.tmp" <(printf 'TOVAPA') || fail "the leftovers were not kept"
[ "$(ls "$work/mods/workshop-2" | tr '\n' ' ')" = "course.pack mod.json " ] || fail "slot 2 is not whole"
"$run" "$work/mods" "none down none down none a" >"$work/out3.txt" 2>"$work/err3.txt" || fail "third run exit $?"
expected="workshop status: Choose a slot to create or reopen a course.
workshop status: Not an editable Workshop course. Slot preserved.
workshop: active=1 slot=3 pieces=0 changed=0"
[ "$(cat "$work/out3.txt")" = "$expected" ] || { cat "$work/out3.txt"; fail "third run lines"; }

# A mods root that is a file: nothing can be saved, the edits stay; the unsaved course still
# test-drives as a Time Trial with its records under the data folder.
printf 'x' >"$work/file-root"
"$run" "$work/file-root" "none a ctrl+s F6" >"$work/out4.txt" 2>"$work/err4.txt" || fail "fourth run exit $?"
expected="workshop status: Choose a slot to create or reopen a course.
workshop status: New course. Gate numbers define lap order; gate 0 is the finish.
workshop status: Save failed. Your in-memory edits are still here.
3D course selector: count=1
3D items start: course=2113929217 mode=2 profile=2113929217 revision=2 racers=1
3D Time Trial start: course=2113929217 driver=1 profile=2113929217 revision=10 ghost=0
editor test drive: workshop-1
workshop status: Test drive: Pause > Change course, then B returns here.
workshop: active=1 slot=1 pieces=31 changed=1"
[ "$(cat "$work/out4.txt")" = "$expected" ] || { cat "$work/out4.txt"; fail "fourth run lines"; }
# The refused save says so once, as every refused save does.
[ "$(cat "$work/err4.txt")" = "failed to save workshop-1: $work/file-root/workshop-1" ] ||
  { cat "$work/err4.txt"; fail "fourth run stderr"; }
[ -d "$work/data/editor-test" ] || fail "no records folder for the test drive"

# A first save on a full disk (files may not grow): the same line, the edits stay, and neither
# the slot nor its hidden first-save folder is left behind.
mkdir -p "$work/full"
# (Its output goes through pipes, which the limit does not reach.)
(trap '' XFSZ; ulimit -f 0; exec "$run" "$work/full" "none a ctrl+s") 2> >(cat >"$work/full.err") |
  cat >"$work/full.out"
[ "${PIPESTATUS[0]}" = 0 ] || fail "full-disk run exit ${PIPESTATUS[0]}"
wait
grep -qx "workshop status: Save failed. Your in-memory edits are still here." "$work/full.out" ||
  { cat "$work/full.out"; fail "full-disk run lines"; }
[ "$(cat "$work/full.err")" = "failed to save workshop-1: $work/full/workshop-1" ] ||
  { cat "$work/full.err"; fail "full-disk run stderr"; }
[ -z "$(ls -A "$work/full")" ] || fail "a refused first save left: $(ls -A "$work/full")"

find "$work/mods" -name '*.bad' -prune -o -name '*.tmp' -print | grep -q . && fail "a temporary file was left"

# Killed during a slot's first save, again and again: the slot is whole or absent, and it always
# opens and saves again afterwards.
shopt -s nullglob dotglob
for attempt in $(seq 1 15); do
  rm -rf "$work/kill" && mkdir -p "$work/kill"
  "$run" "$work/kill" "none a none ctrl+s none" >/dev/null 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    entries=("$work/kill"/*)
    [ "${#entries[@]}" -gt 0 ] && break
  done
  sleep "0.00$((attempt % 4))"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if [ -e "$work/kill/workshop-1" ]; then
    cmp -s "$work/kill/workshop-1/course.pack" "$work/first.pack" && cmp -s "$work/kill/workshop-1/mod.json" "$work/mod.json" ||
      fail "kill $attempt left a broken slot: $(ls -a "$work/kill/workshop-1" | tr '\n' ' ')"
  fi
  "$run" "$work/kill" "none a none ctrl+s none" >"$work/out5.txt" 2>&1 || fail "after kill $attempt: exit $?"
  grep -qx "editor saved: workshop-1 pieces=31" "$work/out5.txt" || { cat "$work/out5.txt"; fail "after kill $attempt"; }
  [ "$(ls "$work/kill/workshop-1" | tr '\n' ' ')" = "course.pack mod.json " ] || fail "after kill $attempt: slot not whole"
done
shopt -u nullglob dotglob

for operands in "" "$work/mods jump" "$work/mods click:1" "$(printf '%04096d' 0) none"; do
  # shellcheck disable=SC2086
  "$run" $operands >/dev/null 2>&1
  status=$?
  [ "$status" -eq 1 ] || fail "operands '${operands:0:40}' exit $status"
done
echo "PASS"
