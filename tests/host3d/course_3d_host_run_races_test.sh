#!/usr/bin/env bash
# Local races through the 3D course host, player one on the route aid and the other players
# holding accelerate. "races": a Quick Run on 101 prints its start, class and physics lines,
# eight result lines (seven of them for computer drivers with input 0) and eight time lines,
# then returns; a VS race of two prints two result lines with nonzero input hashes and its finish
# line. "battle": a Battle of three on 105 has four drivers (one rival that is no player), prints
# balloon and detonate lines and finishes with the same checksum in two runs. "gp": a whole Grand
# Prix on cup 7 (courses 101-104) finds no cup record, races each course with its grid and eight
# awards, saves the record and returns from the podium; a second cup on the same data loads it.
# Usage: course_3d_host_run_races_test.sh races|battle|gp COURSE_3D_HOST_RUN HOST3D_PACK WORK_DIR
set -u
what=$1 run=$2 pack=$3 work=$4
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
one() {  # one race: output file, course, mode, players[, the output file whose data it uses]
  "$run" "$pack" "$work/data-${5:-$1}" "$2" 3 "$3" "$4" >"$work/$1" 2>"$work/$1.err" ||
    { tail -n 40 "$work/$1" "$work/$1.err"; fail "$1: exit $?"; }
}
# A race run says nothing on stderr.
clean_stderr() {
  if [ -s "$work/$1.err" ]; then
    cat "$work/$1.err"; fail "$1: stderr"
  fi
}
count() { grep -c "$1" "$work/$2"; }

if [ "$what" = races ]; then
  one quick.txt 101 Quick 1
  clean_stderr quick.txt
  grep -qx '3D Quick start: course=101 players=1 drivers=3,2,1,8,7,6,5,4 profile=300 revision=10' "$work/quick.txt" ||
    fail "Quick start line"
  grep -qx '3D Quick class: selected=2 profile=300 policy=authored-profile racers=8' "$work/quick.txt" ||
    fail "Quick class line"
  grep -q '^3D Quick physics: class=2 base_profile=300 selected_profile=300 revision=10 cap_q16=[0-9]* policy=authored-profile$' \
    "$work/quick.txt" || fail "Quick physics line"
  grep -q '^3D Quick finish: course=101 players=1 tick=[0-9]* finished=[1-8] views=1 cpus=7$' "$work/quick.txt" ||
    fail "Quick finish line"
  [ "$(count '^3D Quick result: course=101 ' quick.txt)" = 8 ] || fail "eight result lines"
  [ "$(count '^3D Quick result: .* input=0000000000000000 ' quick.txt)" = 7 ] || fail "seven computer inputs of 0"
  grep -q '^3D Quick result: course=101 player=1 driver=3 rank=[1-8] retired=0 finish_ticks=[1-9][0-9]* input=[0-9a-f]\{16\} lap=1 stage=0$' \
    "$work/quick.txt" || fail "the player's result"
  grep '^3D Quick result: course=101 player=1 ' "$work/quick.txt" | grep -q 'input=0000000000000000' &&
    fail "the player's input hash is 0"
  [ "$(count '^3D Quick time: racer=[0-7] driver=[0-9]* rank=[1-8] ticks=[0-9]* estimated=[01] ' quick.txt)" = 8 ] ||
    fail "eight time lines"
  grep -qx '3D Quick return: course=101 players=1' "$work/quick.txt" || fail "Quick return"
  grep -qx '3D cup return: course=101' "$work/quick.txt" || fail "Quick back to the shell"

  one vs.txt 101 VS 2
  clean_stderr vs.txt
  grep -qx '3D VS start: course=101 players=2 drivers=3,4 profile=300 revision=10' "$work/vs.txt" || fail "VS start"
  grep -q '^3D VS finish: course=101 players=2 tick=[0-9]* finished=[12] views=2$' "$work/vs.txt" || fail "VS finish"
  [ "$(count '^3D VS result: course=101 ' vs.txt)" = 2 ] || fail "two VS results"
  [ "$(count '^3D VS result: .* input=0000000000000000 ' vs.txt)" = 0 ] || fail "a VS input hash is 0"
  grep -q '^3D VS time: ' "$work/vs.txt" && fail "VS prints no time lines"
  grep -qx '3D VS return: course=101 players=2' "$work/vs.txt" || fail "VS return"
elif [ "$what" = battle ]; then
  one a.txt 105 Battle 3
  one b.txt 105 Battle 3
  clean_stderr a.txt
  cmp -s "$work/a.txt" "$work/b.txt" || { diff "$work/a.txt" "$work/b.txt" | head -20; fail "two Battles differ"; }
  start=$(grep '^3D Battle start: course=105 players=3 drivers=' "$work/a.txt") || fail "Battle start"
  [[ $start =~ drivers=3,4,5,([0-9]+)\ profile=300\ revision=10$ ]] || fail "Battle drivers: $start"
  rival=${BASH_REMATCH[1]}
  case $rival in 3|4|5) fail "the rival $rival is a player";; esac
  grep -q '^3D Battle balloons: tick=[0-9]* racer=[0-3] remaining=[0-2] bomb=[01]$' "$work/a.txt" || fail "balloon lines"
  grep -q '^3D Battle detonate: tick=[0-9]* racer=[0-3]$' "$work/a.txt" || fail "detonate lines"
  grep -q '^3D Battle finish: course=105 players=3 tick=[0-9]* finished=1 views=3 checksum=[0-9a-f]\{16\}$' \
    "$work/a.txt" || fail "Battle finish"
  [ "$(count '^3D Battle result: course=105 player=[1-4] driver=[0-9]* rank=[1-4] human=' a.txt)" = 4 ] ||
    fail "four Battle results"
  grep -q "^3D Battle result: course=105 player=4 driver=$rival rank=[1-4] human=0$" "$work/a.txt" ||
    fail "the rival's result"
  grep -qx '3D Battle return: course=105 players=3' "$work/a.txt" || fail "Battle return"
elif [ "$what" = gp ]; then
  one first.txt 101 GP 1
  clean_stderr first.txt
  grep -q '^3D GP cup: cup=7 class=2 courses=101,102,103,104 drivers=3,[0-9,]* credits=[0-9]*$' "$work/first.txt" ||
    fail "GP cup line"
  grep -qx '3D GP load: cup=7 status=not found' "$work/first.txt" || fail "first cup loads no record"
  index=0
  for course in 101 102 103 104; do
    race=$(grep "^3D GP race: cup=7 index=$index course=$course class=2 " "$work/first.txt" | tail -n 1) ||
      fail "race line of $course"
    [[ $race =~ \ grid=([0-7](,[0-7]){7})\  ]] || fail "grid of $course: $race"
    grep -qx "3D GP grid: course=$course slots=${BASH_REMATCH[1]}" "$work/first.txt" || fail "grid line of $course"
    [ "$(count "^3D GP award: course=$course racer=[1-8] before=[0-9]* awarded=[0-9]* after=[0-9]*$" first.txt)" = 8 ] ||
      fail "eight awards on $course"
    grep -q "^3D GP finish: cup=7 index=$index course=$course rank=[1-8] stage=[0-9]* ticks=[1-9][0-9]* credits=" \
      "$work/first.txt" || fail "finish of $course"
    index=$((index + 1))
  done
  save=$(grep '^3D GP save: status=ok updated=1 cup=7 rank=[1-8] points=[0-9]* path=' "$work/first.txt") ||
    fail "cup record saved"
  [[ $save =~ rank=([1-8])\ points=([0-9]+) ]] || fail "save line: $save"
  rank=${BASH_REMATCH[1]} points=${BASH_REMATCH[2]}
  grep -q "^3D GP complete: cup=7 rank=$rank points=$points podium=" "$work/first.txt" || fail "GP complete"
  grep -qx '3D GP return: cup=7' "$work/first.txt" || fail "podium return"
  grep -qx '3D cup return: course=104' "$work/first.txt" || fail "GP back to the shell"

  one second.txt 101 GP 1 first.txt
  clean_stderr second.txt
  grep -qx "3D GP load: cup=7 status=ok rank=$rank points=$points" "$work/second.txt" || fail "second cup loads the record"
else
  fail "unknown run $what"
fi
echo PASS
