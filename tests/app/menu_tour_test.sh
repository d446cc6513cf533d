#!/usr/bin/env bash
# The menu tours over the real binary: the hidden game shell driven by a token script on the
# deterministic clock, its frame and motion captures, its recorded frontend session, and the
# ways a tour fails.
# usage: menu_tour_test.sh TOVA MENUS_PACK
set -uo pipefail
tova=$1
menus=$2
source "$(dirname "$0")/binary_test_setup.sh"
source "$(dirname "$0")/developer_checks.sh"
touch "$work/plain-file"

# ---- Menu tour: the game shell driven by a script, hidden, on the deterministic clock ----
# Title -> mode -> class -> character page, then back to the title; one capture per step.
tour='Menu tour: PASS presses=6 screens=7 page=2 ticks=[0-9]+ short=0'
TOVA_FRONTEND_RECORD="$work/tour.replay" expect 0 "$tour" "" \
  --menu-tour "$menus" "$work/tour-save" AAABBB "$work/frames1"
expect 0 "$tour" "" --menu-tour "$menus" "$work/tour-save" AAABBB "$work/frames2"
for i in 0 1 2 3 4 5 6; do
  frame="$work/frames1/00$i.ppm"
  [ "$(head -c 2 "$frame" 2>/dev/null)" = P6 ] || { echo "FAIL: $frame is no P6 picture"; failed=1; }
  cmp -s "$frame" "$work/frames2/00$i.ppm" || { echo "FAIL: 00$i.ppm differs between two tours"; failed=1; }
done
[ -e "$work/frames1/007.ppm" ] && { echo "FAIL: a capture beyond the tour's steps"; failed=1; }
cmp -s "$work/frames1/001.ppm" "$work/frames1/004.ppm" && { echo "FAIL: the mode and character pages look alike"; failed=1; }
# The recorded tour replays to the page the tour ended on.
expect 0 'faithful frontend replay: PASS ticks=[0-9]+ page=2 checksum=[0-9a-f]{8} cancelled=no .*' "" \
  --frontend-input-replay "$menus" "$work/tour.replay"
same_twice --frontend-input-replay "$menus" "$work/tour.replay"

# Motion captures follow each taken token at the listed ages; TOVA_MENU_FRAME gets the mode page.
TOVA_FRONTEND_MOTION_DIR="$work/motion" TOVA_MENU_FRAME="$work/menu.ppm" run --menu-tour "$menus" "$work/tour-save" A
if [ "$status" != 0 ] || ! grep -qx "Frontend motion capture: event=0 age=9 page=[0-9]+" -E "$work/out" ||
   [ ! -e "$work/motion/000-008.ppm" ] || [ ! -e "$work/motion/000-009.ppm" ] || [ -e "$work/motion/000-010.ppm" ] ||
   [ "$(head -c 2 "$work/menu.ppm" 2>/dev/null)" != P6 ]; then
  echo "FAIL: motion and menu captures: $status $(cat "$work/err")"; failed=1
fi

# TOVA_CHARACTER_FRAME waits for a chosen character; a capture that cannot be written fails.
TOVA_CHARACTER_FRAME="$work/character.ppm" run --menu-tour "$menus" "$work/tour-save" AAA
[ "$status" = 0 ] && [ ! -e "$work/character.ppm" ] || { echo "FAIL: a character frame before the choice"; failed=1; }
TOVA_CHARACTER_FRAME="$work/character.ppm" run --menu-tour "$menus" "$work/tour-save" AAAA
[ "$status" = 0 ] && [ "$(head -c 2 "$work/character.ppm" 2>/dev/null)" = P6 ] ||
  { echo "FAIL: no character frame after the choice"; failed=1; }
TOVA_MENU_FRAME="$work/plain-file/menu.ppm" expect 1 "" "faithful Time Trial host failed: menu frame capture" --menu-tour "$menus" "$work/tour-save" A

# Tour failures: the shell ends through its close with the failed step.
host="faithful Time Trial host failed:"
expect 1 "" "$host menu tour script token" --menu-tour "$menus" "$work/tour-save" Ax
for delay in 1001 ""; do
  TOVA_MENU_TOUR_DELAY_MS="$delay" expect 1 "" "$host menu tour delay must be 0..1000ms" --menu-tour "$menus" "$work/tour-save" A
done
TOVA_MENU_TOUR_DELAY_MS=1000 expect 0 'Menu tour: PASS presses=1 screens=0 page=3 ticks=[0-9]+ short=0' "" \
  --menu-tour "$menus" "$work/tour-save" A
expect 1 "" "$host menu tour left the menus for a race" --menu-tour "$menus" "$work/tour-save" AAAAAAA
expect 1 "" "$host mesh race aid requires a live compatible 3D race" --menu-tour "$menus" "$work/tour-save" AG
# Aid variables are checked at set-up: the message alone, exit 1.
TOVA_AID_MESH_HAZARDS=seek:5 expect 1 "" "TOVA_AID_MESH_HAZARDS requires a menu tour and seek[:0..3|*[:FAMILY,...]]" \
  --menu-tour "$menus" "$work/tour-save" A
# The off-screen GPU and GLES aids never fall back to the software renderer (the dummy video
# driver offers neither).
for aid in TOVA_AID_GPU TOVA_AID_GLES; do
  env "$aid=1" "$tova" --menu-tour "$menus" "$work/tour-save" A >"$work/out" 2>"$work/err"
  status=$?
  if [ "$status" != 1 ] || [ "$(tail -n 1 "$work/err")" != "$host SDL renderer" ]; then
    echo "FAIL: $aid: $status $(cat "$work/err")"; failed=1
  fi
done
expect 1 "" "menu tour directory unavailable" --menu-tour "$menus" "$work/plain-file/save" A
expect 1 "" "menu tour directory unavailable" --menu-tour "$menus" "$work/tour-save" A "$work/plain-file/frames"

# A Time Trial tour: mode page RIGHT to Time Trial, then through to the race, which the
# steering aid of developer runs finishes; the results aid leaves the results boards through the
# menu, and the finish music still loaded passes the Time Trial.
TOVA_MENU_TOUR_RACES=1 TOVA_AID_TT_RESULTS_REPLAY=1 run --menu-tour "$menus" "$work/tour-save" ARAAAAAAAA
if [ "$status" != 0 ] || [ -s "$work/err" ] || ! grep -qxE \
     'Game shell Time Trial: PASS course=1 ticks=[0-9]+ results=returned finish_music=[0-9]+ replays=[0-9]+' "$work/out" ||
   ! grep -qxE 'Menu tour: PASS presses=10 screens=0 page=6 ticks=[0-9]+ short=0' "$work/out"; then
  echo "FAIL: Time Trial tour: $status $(cat "$work/out") $(cat "$work/err")"; failed=1
fi
# Without a sound device the menus say so once and run silent.
SDL_AUDIO_DRIVER=no-such-driver expect 0 'Menu tour: PASS presses=1 screens=0 page=3 ticks=[0-9]+ short=0' \
  "audio output unavailable: init failed; running without sound" --menu-tour "$menus" "$work/tour-save" A

if [ "$failed" = 0 ]; then echo "menu tours: PASS"; fi
exit "$failed"
