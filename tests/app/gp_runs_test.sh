#!/usr/bin/env bash
# The Grand Prix developer runs over the real binary: the headless GP smoke (its report, the same
# twice, mirrored, refusals), the standalone race's cup catalog check, and the environment
# checks of the cup run before any window opens.
# usage: gp_runs_test.sh TOVA MENUS_PACK PART (PART: smoke, mirror, cup, cup-unwritable, quick-menu, quick-replay
# or checks; each race runs 60000 ticks at most, so the parts run as tests of their own)
set -uo pipefail
tova=$1
menus=$2
part=$3
source "$(dirname "$0")/binary_test_setup.sh"
source "$(dirname "$0")/developer_checks.sh"

# ---- GP smoke: one report whichever way the race ends, and the exit status says which ----
# check_smoke STATUS: the head line, the outcome line and eight racer lines, on stdout for a
# PASS (exit 0) and on stderr for a FAIL (exit 1, with the state line).
check_smoke() {
  local report
  if [ "$status" = 0 ]; then report="$work/out"; else report="$work/err"; fi
  local head='GP smoke: (PASS|FAIL) course=1 character=1 status=[0-9]+ ticks=[0-9]+ phase=[0-9]+ laps=[0-9]+/3 driver=-?[0-9]+ finished=[0-8]/8 star_ticks=[0-9]+ .* player_lightning_hits=[0-9]+'
  if ! sed -n 1p "$report" | grep -qxE "$head" ||
     ! sed -n 2p "$report" | grep -qxE 'GP driving outcome: rank=[0-9]+ rescues=[0-9]+ race_ticks=[0-9]+' ||
     [ "$(grep -cE '^racer=[0-7] pos=-?[0-9]+,-?[0-9]+ speed=' "$report")" != 8 ]; then
    echo "FAIL: GP smoke report ($status): $(head -c 400 "$report")"; failed=1
  fi
  if [ "$status" = 0 ]; then
    grep -q '^GP smoke: PASS' "$work/out" && [ ! -s "$work/err" ] || { echo "FAIL: exit 0 without a PASS"; failed=1; }
  else
    [ "$status" = 1 ] && grep -q '^GP smoke: FAIL' "$work/err" && grep -q '^GP state: roster_stage=' "$work/err" &&
      [ ! -s "$work/out" ] || { echo "FAIL: a failed GP smoke: $status"; failed=1; }
  fi
}
if [ "$part" = smoke ]; then
  run --gp-smoke "$menus" 1 1
  check_smoke
  cat "$work/out" "$work/err" >"$work/plain"
  run --gp-smoke "$menus" 1 1
  cat "$work/out" "$work/err" >"$work/again"
  cmp -s "$work/plain" "$work/again" || { echo "FAIL: two GP smoke runs differ"; failed=1; }
fi
if [ "$part" = mirror ]; then
  run --gp-smoke "$menus" 1 1
  cat "$work/out" "$work/err" >"$work/plain"
  run --gp-smoke "$menus" 1 1 --mirror
  check_smoke
  cat "$work/out" "$work/err" >"$work/mirrored"
  cmp -s "$work/plain" "$work/mirrored" && { echo "FAIL: the mirrored GP smoke drove the plain course"; failed=1; }
fi
# ---- A whole cup through the menus, the award ceremony and back; a second cup saves nothing ----
if [ "$part" = cup ]; then
  # Each of the four races is paused with P and continued with Back on the way.
  export TOVA_GP_PROGRESS="$work/progress" TOVA_AID_GP_PAUSE=1
  run --gp-cup-smoke "$menus" 0 1
  if [ "$status" != 0 ] ||
     [ "$(grep -cx 'GP pause input: PASS Start opened visible pause; clocks/RNG frozen; Back Continue resumed' "$work/out")" != 4 ] ||
     ! grep -qxE 'GP menu ceremony: coins=[0-9]+ extra-unlocked=[01] rank=[0-7] rating=[0-7] score=-?[0-9]+' "$work/out" ||
     ! grep -qx 'GP menu cup: PASS cup=0 class=0 character=1 end=ceremony seeded=0' "$work/out" ||
     [ ! -s "$TOVA_GP_PROGRESS" ]; then
    echo "FAIL: GP cup run ($status): $(tail -c 600 "$work/out") $(tail -c 600 "$work/err")"; failed=1
  else
    cp -p "$TOVA_GP_PROGRESS" "$work/first"
    touch -d '2001-01-01' "$TOVA_GP_PROGRESS"
    run --gp-cup-smoke "$menus" 0 1
    [ "$status" = 0 ] && cmp -s "$TOVA_GP_PROGRESS" "$work/first" && [ -z "$(find "$TOVA_GP_PROGRESS" -newer "$work/first")" ] &&
      [ "$(date -r "$TOVA_GP_PROGRESS" +%Y)" = 2001 ] || { echo "FAIL: a second identical cup rewrote the progress"; failed=1; }
  fi
  unset TOVA_GP_PROGRESS TOVA_AID_GP_PAUSE
fi
# ---- A cup whose progress cannot be saved: the line, the ceremony, and back to the menus ----
# Two data folders at once: a full one (no file of the program may grow, under a file-size limit
# whose signal is left as it comes, so the program must ignore it itself; its output goes through
# pipes) and one that refuses writes (read-only; as root, whose writes a mode does not stop, the
# progress file's temporary name taken by a folder).
unwritable_cup() {  # NAME LIMIT: the cup run over $work/NAME; its stdout and stderr in NAME.out/.err
  local name=$1 limit=$2
  { TOVA_GP_PROGRESS="$work/$name/progress" TOVA_DATA_DIR="$work/$name" \
      bash -c 'trap - XFSZ; ulimit -f "$0"; exec "$@"' "$limit" "$tova" --gp-cup-smoke "$menus" 0 1 \
      2>&1 >&3 | cat >"$work/$name.err"; } 3>&1 | cat >"$work/$name.out"
}
if [ "$part" = cup-unwritable ]; then
  mkdir -p "$work/full" "$work/read-only"
  if [ "$(id -u)" = 0 ]; then mkdir "$work/read-only/progress.tmp"; else chmod a-w "$work/read-only"; fi
  unwritable_cup full 0 &
  full_pid=$!
  unwritable_cup read-only unlimited
  statuses=$?
  wait "$full_pid"
  statuses="$? $statuses"
  chmod u+w "$work/read-only"
  for name in full read-only; do
    if [ "$statuses" != "0 0" ] ||
       ! grep -qx "GP progress save failed: $work/$name/progress (I/O error)" "$work/$name.err" ||
       ! grep -qxE 'GP menu ceremony: coins=[0-9]+ extra-unlocked=0 rank=[0-7] rating=[0-7] score=-?[0-9]+' "$work/$name.out" ||
       ! grep -qx 'GP menu cup: PASS cup=0 class=0 character=1 end=ceremony seeded=0' "$work/$name.out" ||
       [ -e "$work/$name/progress" ]; then
      echo "FAIL: GP cup over the $name data folder ($statuses): $(tail -c 600 "$work/$name.out") $(tail -c 600 "$work/$name.err")"
      failed=1
    fi
  done
fi
# ---- Quick Run through the menus: to the course page, and recorded then replayed from its results ----
if [ "$part" = quick-menu ]; then
  run --quick-run-menu-smoke "$menus" 0 1
  if [ "$status" != 0 ] || ! grep -qE '^GP menu results: course=1 track=0 credits=[0-9]+ next=3 ' "$work/out" ||
     ! grep -qx 'Quick Run menu: PASS cup=0 class=0 character=1 end=course-select' "$work/out"; then
    echo "FAIL: Quick Run menu run ($status): $(tail -c 600 "$work/out") $(tail -c 600 "$work/err")"; failed=1
  fi
fi
if [ "$part" = quick-replay ]; then
  # With a mod that gives the player a mushroom when the first value pairs walks in its table
  # says so: the replay binds its scripts afresh, and they decide as they did in the race. Only
  # mushrooms: menus.pack's driver affine tables have negative vertical steps, which the section
  # format takes but no importer writes, and a kart growing back after lightning with them is
  # smaller than drawing takes (the pack the importer writes races every item to the finish).
  mkdir -p "$work/mods/pairs"
  printf '{"id":"pairs","name":"Pairs","version":"1.0.0","api_version":1,"script":"main.lua"}' >"$work/mods/pairs/mod.json"
  cat >"$work/mods/pairs/main.lua" <<'LUA'
local votes = {}
for i = 1, 16 do votes["vote" .. i] = i end
function on_tick(r)
  if r.tick % 100 ~= 0 then return end
  votes["vote" .. r.tick] = r.tick
  for _, v in pairs(votes) do
    if v % 2 == 0 then race.give_item(1, "mushroom") end
    return
  end
end
LUA
  run --quick-run-replay-smoke "$menus" 0 1 --mods-dir "$work/mods" --mod pairs
  if [ "$status" != 0 ] || [ -s "$work/err" ] || ! grep -qx 'mod scripts: 1 of 1 active' "$work/out" ||
     [ "$(grep -c '^Quick Run rendered race: ' "$work/out")" != 2 ] ||
     ! grep -qE '^GP menu results: .* next=6 ' "$work/out" ||
     ! grep -qx 'Quick Run replay: PASS fixed-tick snapshot/RNG digest matches' "$work/out" ||
     ! grep -qx 'Quick Run menu: PASS cup=0 class=0 character=1 end=course-select' "$work/out"; then
    echo "FAIL: Quick Run replay run ($status): $(tail -c 600 "$work/out") $(tail -c 600 "$work/err")"; failed=1
  fi
  # The replay draws the recorded race again: both summaries carry the same digest.
  [ "$(grep '^Quick Run rendered race: ' "$work/out" | sort -u | wc -l)" = 1 ] ||
    { echo "FAIL: the replay's summary differs from the recording's"; failed=1; }
fi
[ "$part" = checks ] || { [ "$failed" = 0 ] && echo "GP runs $part: PASS"; exit "$failed"; }
expect 1 "" "GP smoke selection failed course=99 character=1" --gp-smoke "$menus" 99 1
expect_exact 2 "usage: $tova --gp-smoke PACK COURSE CHARACTER [CLASS:0..2]" --gp-smoke "$menus" 1
expect 2 "" "--gp-smoke: CLASS must be a number from 0 to 2 (see --help)" --gp-smoke "$menus" 1 1 3

# ---- The standalone race needs the course's cup ----
expect 1 "" "GP course 99 has no complete version-2 cup catalog" --gp-race "$menus" 99 1

# ---- The cup run checks its environment before the shell starts ----
expect 1 "" "SDL cup aid requires TOVA_GP_PROGRESS pointing to a scratch save" --gp-cup-smoke "$menus" 0 1
TOVA_GP_PROGRESS="" expect 1 "" "SDL cup aid requires TOVA_GP_PROGRESS pointing to a scratch save" \
  --gp-cup-smoke "$menus" 0 1
TOVA_GP_PROGRESS="$work/progress" TOVA_GP_CUP_FINAL_SEED=7 expect 1 "" \
  "Final standings seeds require ORVANE_BUILD_TESTS" --gp-cup-smoke "$menus" 0 1
expect 2 "" "--gp-cup-smoke: CUP must be a number from 0 to 9 or 11 to 15 (see --help)" --gp-cup-smoke "$menus" 10 1

# ---- The walks check their selection against the catalog and the locks before the menus run ----
expect 1 "" "GP cup aid selection is unavailable or locked" --quick-run-menu-smoke "$menus" 0 99
TOVA_GP_PROGRESS="$work/progress" expect 1 "" "GP cup aid selection is unavailable or locked" \
  --gp-cup-smoke "$menus" 12 1
TOVA_GP_PROGRESS="$work/progress" TOVA_SHELL_CUP=200 expect 1 "" \
  "shell aid cup/track is absent from the course catalog" --shell-smoke "$menus" "$work/save" 1
expect 2 "" "--quick-run-replay-smoke: CUP must be a number from 0 to 9 or 11 to 15 (see --help)" \
  --quick-run-replay-smoke "$menus" 10 1

if [ "$failed" = 0 ]; then echo "GP runs: PASS"; fi
exit "$failed"
