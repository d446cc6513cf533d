#!/usr/bin/env bash
# The other two games' content as a player has it, over the real binary. The synthetic Ferrow or
# Tundrel cartridge is imported through the importers' test entries (expecting the image's own
# digest) and installed as the game import's content mod; `tova` started with that mods folder
# lists the game's courses as 3D cups. A menu tour then picks Time Trial, the first of the game's
# own drivers (Ferrow's turning as models in the character page's preview) and the first course of
# its first cup, which the route aid (G) drives three laps to the finish; the ghost it saves
# replays to the finish. For Ferrow a Grand Prix over its first cup's four courses follows, each
# race driven by the route aid, through the standings and the podium back to the course page.
# Imported courses draw only through the GPU back ends (vertex colours, skies, blending), so the
# races run on OpenGL ES in a window under Xvfb: without Xvfb or a GL renderer the test exits 77
# (skipped).
# usage: imported_games_test.sh ferrow|tundrel TOVA IMPORTED_MODS MENUS_PACK
set -uo pipefail
game=$1 tova=$2 imported=$3 menus=$4
source "$(dirname "$0")/binary_test_setup.sh"

case "$game" in
  ferrow)
    id=ferrow-content
    summary="Imported Ferrow: 8 cups, 32 courses, 6 battle stages, 13 drivers, 37 karts; 38 viewable in 3D."
    cups="3D cups: groups=1 cups=9"  # eight cups and the battle stages
    cup=1363821313 course=1363821569 driver=200  # 0x514A4301, its first course 0x514A4401
    preview=1  # its drivers are 3D models: the character page turns them in its preview
    ;;
  tundrel)
    id=tundrel-content
    summary="Imported Tundrel: 16 courses in 4 cups race and 4 battle stages fight, with scenery, vehicles, water and sky, and the eight racers as selectable sprite drivers."
    cups="3D cups: groups=1 cups=5"
    cup=1412907777 course=1412911369 driver=220  # 0x54374301, its first course row 8 (0x54375109)
    preview=0  # sprite drivers: no model to turn
    ;;
  *) echo "usage: $0 ferrow|tundrel TOVA IMPORTED_MODS MENUS_PACK"; exit 2 ;;
esac

# The import, installed as the content mod.
"$imported" "$game" "$work/dump" "$work/mods" >"$work/import.out" 2>"$work/import.err" ||
  { echo "FAIL: import: $(cat "$work/import.err")"; exit 1; }
[ "$(cat "$work/import.out")" = "$summary" ] || { echo "FAIL: summary: $(cat "$work/import.out")"; failed=1; }
for f in content.pack mod.json; do
  [ -s "$work/mods/$id/$f" ] || { echo "FAIL: no $f in the mod folder"; failed=1; }
done

# Started with that mods folder, the game lists the imported courses as 3D cups.
mods=(--mods-dir "$work/mods" --mod "$id")
run --menu-tour "$menus" "$work/save" A "${mods[@]}"
if [ "$status" != 0 ] || ! grep -qx "$cups" "$work/out" || ! grep -q "^mod loaded: $id " "$work/out"; then
  echo "FAIL: cups: $status $(grep -E '^(3D cups|mod loaded)' "$work/out") $(cat "$work/err")"; failed=1
fi

# The races, on OpenGL ES in a window under Xvfb. The X and GL libraries keep buffers until exit
# whose stacks the leak checker cannot trace to them (they have no frame pointers), so it is off
# for these runs; the runs without a window above and below keep it.
# A machine without them skips the races, but a check that has already failed stays a failure.
skip() {
  [ "$failed" = 0 ] && { echo "skipped: $1"; exit 77; }
  echo "FAIL: $1, after the failures above"; exit 1
}
command -v xvfb-run >/dev/null || skip "no xvfb-run"
# A small canvas keeps the drawn frames cheap; nothing checked here depends on it.
export TOVA_MENU_TOUR_RACES=1 TOVA_MODERN_MENU_SIZE=256x144
drawn=0  # a tour has raced on the GL renderer
tour() {  # tour NAME SCRIPT: a menu tour into $work/NAME.out and .err
  mkdir -p "$work/$1"
  # The software GL driver draws these small frames on the calling thread: with its default of
  # one drawing thread per core, waking them for every frame cost about a third of the run's time
  # (in the kernel) and gave the same pictures.
  xvfb-run -a env SDL_VIDEO_DRIVER=x11 TOVA_AID_GLES=1 LP_NUM_THREADS=0 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    "$tova" --menu-tour "$menus" "$work/$1" "$2" "${mods[@]}" >"$work/$1.out" 2>"$work/$1.err"
  status=$?
  # Once a tour has raced on the GL renderer, one that cannot get it is a failure, not a skip.
  if [ "$status" != 0 ] && [ "$drawn" = 0 ] &&
     grep -qE "SDL renderer|offscreen GPU aid target|No available video device|not available: x11" "$work/$1.err"; then
    skip "no GL renderer under Xvfb"
  fi
  grep -q '^3D renderer: GPU ' "$work/$1.out" && drawn=1
  if [ "$status" != 0 ] || ! grep -q '^Menu tour: PASS ' "$work/$1.out"; then
    echo "FAIL: $1 tour: $status $(tail -n 3 "$work/$1.out") $(tail -n 5 "$work/$1.err")"; failed=1
  fi
}

# Time Trial: title, mode Time Trial, its page, the character page; R three times turns to the
# next page's centre, twice to the imported game's drivers, whose centre takes its first driver;
# confirmed, the course page opens on the game's cups; the first cup, its first course; G.
tour trial ADAARRRRRRAAAAG
grep -qx "3D cup launch: course=$course cup=$cup mode=2" "$work/trial.out" || { echo "FAIL: trial launch"; failed=1; }
grep -q "^3D Time Trial start: course=$course driver=$driver " "$work/trial.out" || { echo "FAIL: trial start"; failed=1; }
if [ "$preview" = 1 ] &&
   ! grep -qE '^Menu driver model: driver=[0-9]+ kart=[0-9]+ triangles=[1-9][0-9]* rigged=[01]$' "$work/trial.out"; then
  echo "FAIL: no driver model turned in the character page's preview"; failed=1
fi
finish=$(grep "^3D Time Trial finish: course=$course " "$work/trial.out")
[[ $finish =~ \ laps=3\ checksum=[0-9a-f]{16}\ recording=1$ ]] || { echo "FAIL: trial finish: '$finish'"; failed=1; }
# The route aid's lines every 600 ticks, none missed, the laps counting up.
ticks=$(sed -nE 's/^3D route aid: tick=([0-9]+) lap=.*/\1/p' "$work/trial.out")
if [ -z "$ticks" ] || [ "$ticks" != "$(seq 600 600 $(( $(wc -l <<<"$ticks") * 600 )))" ] ||
   ! grep -q '^3D route aid: tick=[0-9]* lap=2 ' "$work/trial.out"; then
  echo "FAIL: route aid lines: $(grep '^3D route aid: tick' "$work/trial.out" | tail -n 2)"; failed=1
fi
# The ghost it saved replays to the finish.
ghost=$(ls "$work/trial"/mesh3d/*.ghost 2>/dev/null | sed -n 1p)
if [ -z "$ghost" ]; then
  echo "FAIL: no ghost saved"; failed=1
else
  run --mesh-finished-replay "$menus" "$ghost" "${mods[@]}"
  if [ "$status" != 0 ] || ! grep -qE "^3D Time Trial replay: PASS course=$course .* laps=3/3 " "$work/out"; then
    echo "FAIL: ghost replay: $status $(cat "$work/out") $(cat "$work/err")"; failed=1
  fi
fi

if [ "$game" = ferrow ]; then
  # Grand Prix: mode Grand Prix, class, the game's first driver, the first cup; per race G drives
  # it, A shows the standings, A goes on (after the fourth, to the podium); a pause, then A leaves
  # the podium.
  tour cup AAARRRRRRAAAAGAAGAAGAAGAA.A
  courses=$course,$((course + 1)),$((course + 2)),$((course + 3))
  grep -q "^3D GP cup: cup=$cup class=0 courses=$courses " "$work/cup.out" || { echo "FAIL: GP cup line"; failed=1; }
  for index in 0 1 2 3; do
    grep -q "^3D GP finish: cup=$cup index=$index course=$((course + index)) " "$work/cup.out" ||
      { echo "FAIL: GP race $index did not finish"; failed=1; }
  done
  grep -q "^3D GP complete: cup=$cup " "$work/cup.out" || { echo "FAIL: GP not complete"; failed=1; }
  grep -qx "3D GP return: cup=$cup" "$work/cup.out" || { echo "FAIL: GP no return from the podium"; failed=1; }
fi
exit $failed
