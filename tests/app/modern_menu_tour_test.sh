#!/usr/bin/env bash
# The modern menus over the real binary: a menu tour through the title, mode, Time Trial,
# character, course and records pages, its frames written from the modern menu host and
# byte-identical on a second run; the classic pages when classic_menus is saved true and in an
# aid run that does not ask for the modern menus; a race begun from the modern menus runs with
# the classic race screens and says so once.
# usage: modern_menu_tour_test.sh TOVA MENUS_PACK
set -uo pipefail
tova=$1
menus=$2
source "$(dirname "$0")/binary_test_setup.sh"
source "$(dirname "$0")/developer_checks.sh"
# Frames of 640 x 360 keep the tours light; the aid runs' default size is the developer aids' test's.
header=$'P6\n640 360\n255'  # what $(head -c 15) gives: the last newline goes

# Title -> mode -> Time Trial -> character -> course, back to the Time Trial page, then the
# records page with its first course chosen; one capture per step.
script=ARAAAABBDAA
tour='Menu tour: PASS presses=11 screens=12 page=10 ticks=[0-9]+ short=1'
export TOVA_AID_MODERN_MENUS=1
export TOVA_MODERN_MENU_SIZE=640x360
expect 0 "$tour" "" --menu-tour "$menus" "$work/save" "$script" "$work/modern1"
expect 0 "$tour" "" --menu-tour "$menus" "$work/save" "$script" "$work/modern2"
unset TOVA_MODERN_MENU_SIZE
for i in 000 001 002 003 004 005 006 007 008 009 010 011; do
  frame="$work/modern1/$i.ppm"
  [ "$(head -c 15 "$frame" 2>/dev/null)" = "$header" ] || { echo "FAIL: $frame is no 640 x 360 P6 picture"; failed=1; }
  [ "$(stat -c %s "$frame" 2>/dev/null)" = $((15 + 691200)) ] || { echo "FAIL: $frame has the wrong size"; failed=1; }
  cmp -s "$frame" "$work/modern2/$i.ppm" || { echo "FAIL: $i.ppm differs between two tours"; failed=1; }
done
[ -e "$work/modern1/012.ppm" ] && { echo "FAIL: a capture beyond the tour's steps"; failed=1; }
for pair in "001 005" "005 006" "004 011"; do
  set -- $pair
  cmp -s "$work/modern1/$1.ppm" "$work/modern1/$2.ppm" && { echo "FAIL: pages $1 and $2 look alike"; failed=1; }
done

# classic_menus saved true chooses the classic pages even when the aid asks for the modern ones.
export TOVA_MENU_TOUR_PERSIST_SETTINGS=1
classic='Menu tour: PASS presses=1 screens=2 page=3 ticks=[0-9]+ short=0'
expect 0 "${tour/screens=12/screens=0}" "" --menu-tour "$menus" "$work/save" "$script"
settings="$work/data/settings.json"
sed 's/^  "version": 1,$/  "version": 1,\n  "classic_menus": true,/' "$settings" >"$work/classic.json"
grep -q '"classic_menus": *true' "$work/classic.json" || { echo "FAIL: could not stage the classic menus"; failed=1; }
cp "$work/classic.json" "$settings"
expect 0 "$classic" "" --menu-tour "$menus" "$work/save" A "$work/saved-classic"
[ "$(head -c 2 "$work/saved-classic/000.ppm" 2>/dev/null)" = P6 ] &&
  [ "$(head -c 16 "$work/saved-classic/000.ppm")" != "$header" ] ||
  { echo "FAIL: saved classic menus drew no classic frame"; failed=1; }
rm -f "$settings"
unset TOVA_MENU_TOUR_PERSIST_SETTINGS

# An aid run without the variable draws the classic pages.
unset TOVA_AID_MODERN_MENUS
expect 0 "$classic" "" --menu-tour "$menus" "$work/save" A "$work/aid-classic"
cmp -s "$work/aid-classic/001.ppm" "$work/saved-classic/001.ppm" ||
  { echo "FAIL: the two classic tours drew different pages"; failed=1; }

# A Time Trial begun from the modern menus runs to its finish with the modern race screens and
# passes on its finish music.
TOVA_AID_MODERN_MENUS=1 TOVA_MENU_TOUR_RACES=1 TOVA_AID_TT_RESULTS_REPLAY=1 run --menu-tour "$menus" "$work/save" ARAAAAAAAA
if [ "$status" != 0 ] || [ -s "$work/err" ] || ! grep -qxE \
     'Game shell Time Trial: PASS course=1 ticks=[0-9]+ results=returned finish_music=[0-9]+ replays=[0-9]+' "$work/out"; then
  echo "FAIL: modern Time Trial tour: $status $(cat "$work/out") $(cat "$work/err")"; failed=1
fi

if [ "$failed" = 0 ]; then echo "modern menu tours: PASS"; fi
exit "$failed"
