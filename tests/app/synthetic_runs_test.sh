#!/usr/bin/env bash
# The game on the pack its own importer writes: synthetic.pack (the full synthetic import) given to
# the real binary as game.pack in a fresh data folder, each mode run by the developer aids and menu
# tours that exist, every frame drawn. Each part prints its PASS line or the first failing step.
# usage: synthetic_runs_test.sh TOVA SYNTHETIC_PACK SYNTHETIC_PACK_PROGRAM GP_PROGRESS_PROGRAM PART
# PART:
#   startup      ordinary starts to the first modern and the first classic menu frame (offscreen
#                driver), the first frames of menu tours in both styles, the error card of a pack
#                that cannot be read and of one whose content the start refuses
#   startup-x11  the ordinary starts in a window under Xvfb with the x11 driver (77: no Xvfb)
#   direct       --time-trial-direct on course 1 with every character, until its race is on
#   trials-N     Time Trials to their finish through the menus, ten courses a part (1 and 2 the GP
#                cups, 3 and 4 the Extra cups), the characters taken in turn
#   renderer-3d  a Time Trial through the menus with the 3D race renderer: its race frame is the
#                same in two runs and not the original renderer's, and nothing is said; the
#                original renderer's race has a mod that keeps or cancels each mushroom as pairs
#                decides: its results replay, and the ghost it saves raced against, finish in the
#                state the race finished in
#   gp           a Grand Prix cup to the award ceremony
#   local        a VS race and a Battle for two players
#   workshop     the modern Mods page, the course workshop opened from it and its test drive
#   faults       a pack without a character voice, a menu sound and the engine songs, and with a
#                speedometer, the official's finish flag and the replay badge that cannot be
#                drawn: one line each, a Time Trial to its finish and its replay, and the
#                workshop's test drive
set -uo pipefail
tova=$1
synthetic=$2
variant_program=$3
progress_program=$4
part=$5
source "$(dirname "$0")/binary_test_setup.sh"
unset TOVA_AID_MODERN_MENUS TOVA_MENU_TOUR_RACES TOVA_AID_TT_RESULTS_REPLAY TOVA_TIME_TRIAL_RECORD
step=""
fail() { echo "FAIL: $part: $step: $*"; failed=1; }

# new_data: an empty data folder holding the pack as game.pack, as the first run leaves it.
new_data() {
  rm -rf "$work/data" && mkdir -p "$work/data" && cp "${1:-$synthetic}" "$work/data/game.pack"
}

# started DRIVER [classic]: an ordinary start (no operands) in the background until its first menu
# frame, then asked to quit as a player closing the window would; 0 exit and no failure lines.
started() {
  local driver=$1 style=${2:-modern}
  new_data
  [ "$style" = classic ] && printf '{\n  "version": 1,\n  "classic_menus": true\n}\n' >"$work/data/settings.json"
  # The GL and Vulkan drivers SDL loads for a window keep buffers of their own until exit and are
  # unloaded without symbols: only leak checks of the program's own runs tell anything here.
  SDL_VIDEO_DRIVER=$driver TOVA_STARTUP_TIMING=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    "$tova" >"$work/out" 2>"$work/err" &
  local pid=$!
  for _ in $(seq 1 600); do
    grep -q '^startup timing: first menu frame ' "$work/err" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  grep -q '^startup timing: first menu frame ' "$work/err" || fail "no first menu frame: $(grep -v '^startup timing\|^loading frames' "$work/err")"
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  [ "$status" = 0 ] || fail "exit $status"
  if grep -qv '^startup timing: \|^loading frames: \|^loading renderer: \|^3D renderer CPU fallback\|^Installed Vulkan' "$work/err"; then
    fail "stderr: $(grep -v '^startup timing: \|^loading frames: \|^loading renderer: ' "$work/err")"
  fi
}

case "$part" in
startup)
  step="modern start"; started offscreen modern
  step="classic start"; started offscreen classic
  # The first frames of both menu styles, as the tours capture them.
  step="menu tours"
  new_data
  run --menu-tour "$work/data/game.pack" "$work/save" A "$work/classic"
  [ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "classic tour: $status $(cat "$work/err")"
  TOVA_AID_MODERN_MENUS=1 TOVA_MODERN_MENU_SIZE=640x360 run --menu-tour "$work/data/game.pack" "$work/save" A "$work/modern"
  [ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "modern tour: $status $(cat "$work/err")"
  [ "$(head -c 9 "$work/classic/000.ppm" 2>/dev/null)" = $'P6\n240 16' ] || fail "no classic title frame"
  [ "$(head -c 9 "$work/modern/000.ppm" 2>/dev/null)" = $'P6\n640 36' ] || fail "no modern title frame"
  # A pack that cannot be read: the loading screen's error card says why, and so does stderr. No
  # one sees the dummy driver's window: the card is drawn once and the start ends.
  step="error card"
  new_data
  head -c 1000000 "$synthetic" >"$work/data/game.pack"
  mkdir -p "$work/screens"
  TOVA_SCREEN_DIR="$work/screens" "$tova" >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 1 300); do
    [ -s "$work/screens/loading-error.ppm" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  [ "$status" = 1 ] || fail "exit $status"
  [ "$(cat "$work/err")" = "$work/data/game.pack: Pack rejected: size_mismatch" ] || fail "stderr: $(cat "$work/err")"
  [ "$(head -c 2 "$work/screens/loading-error.ppm" 2>/dev/null)" = P6 ] || fail "no error card in the window"
  # A pack that opens but whose content the start refuses (a UI text no reader opens): the same
  # card, with the start's own reason.
  step="start failure card"
  "$variant_program" "$work/variant.pack" --break 66:1 >/dev/null || fail "the variant pack"
  new_data "$work/variant.pack"
  rm -rf "$work/screens" && mkdir -p "$work/screens"
  TOVA_SCREEN_DIR="$work/screens" run
  [ "$status" = 1 ] || fail "exit $status"
  [ "$(cat "$work/err")" = "Invalid UI text content" ] || fail "stderr: $(cat "$work/err")"
  [ "$(head -c 2 "$work/screens/loading-error.ppm" 2>/dev/null)" = P6 ] || fail "no error card in the window"
  ;;
startup-x11)
  # The same starts inside one Xvfb session, the program a child of this script.
  command -v xvfb-run >/dev/null || { echo "skipped: no xvfb-run"; exit 77; }
  xvfb-run -a bash "$0" "$tova" "$synthetic" "$variant_program" "$progress_program" x11-window
  exit $?
  ;;
x11-window)
  part=startup-x11
  step="modern start"; started x11 modern
  step="classic start"; started x11 classic
  ;;
direct)
  # The host's own window for a player; nobody drives, so once the race has begun the run is asked
  # to quit (SDL turns SIGTERM into a quit event) and ends cleanly.
  for character in 1 2 3 4 5 6 7 8; do
    step="character $character"
    rm -f "$work/direct.log"
    TOVA_TIME_TRIAL_RECORD="$work/direct.log" "$tova" --time-trial-direct "$synthetic" 1 "$character" \
      >"$work/out" 2>"$work/err" &
    pid=$!
    for _ in $(seq 1 600); do
      [ -f "$work/direct.log" ] && [ "$(wc -l <"$work/direct.log")" -ge 240 ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    [ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "exit $status: $(cat "$work/err")"
    [ "$(wc -l <"$work/direct.log" 2>/dev/null || echo 0)" -ge 240 ] || fail "the race did not run"
  done
  ;;
trials-[1-4])
  # Every cup open (GP cup 5 and the Extra cups are won ones); after each finish the results aid
  # picks the replay, then leaves for the character page, where the next character is taken.
  new_data
  "$progress_program" "$work/progress" || fail "gp_progress"
  export TOVA_GP_PROGRESS="$work/progress"
  n=${part#trials-}
  first=$(( (n - 1) % 2 * 10 ))   # course index within the catalog, 0..19
  script="ARAA"   # title, mode Time Trial, its page, the character page
  # The character grid is three by three: the cursor snakes through it, one cell a race.
  moves=(. R R D L L D R R U)
  cup=0
  expected=""
  for k in $(seq 0 9); do
    index=$((first + k))
    [ "$k" -gt 0 ] && script="${script}${moves[$k]}"   # the next character
    script="${script}AA"                     # confirmed, on to the course page
    if [ "$k" = 0 ] && [ "$n" -ge 3 ]; then script="${script}l"; fi  # the Extra catalog
    target=$((index / 4))
    while [ "$cup" != "$target" ]; do script="${script}D"; cup=$(( (cup + 1) % 5 )); done
    script="${script}A"
    for _ in $(seq 1 $((index % 4))); do script="${script}D"; done
    script="${script}AA"   # the course, no ghost: the race
    if [ "$n" -ge 3 ]; then id=$((index + 65)); else id=$((index + 1)); fi
    expected="$expected $id"
  done
  step="tour $script"
  TOVA_MENU_TOUR_RACES=1 TOVA_AID_TT_RESULTS_REPLAY=1 run --menu-tour "$work/data/game.pack" "$work/save" "$script"
  [ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "exit $status: $(tail -c 800 "$work/err")"
  raced=$(sed -nE 's/^Game shell Time Trial: PASS course=([0-9]+) ticks=[0-9]+ results=returned finish_music=[0-9]+ replays=1$/\1/p' "$work/out" | tr '\n' ' ')
  [ " $raced" = "$expected " ] || fail "courses raced: '$raced', wanted '$expected': $(tail -c 800 "$work/out")"
  grep -qxE 'Menu tour: PASS presses=[0-9]+ screens=0 page=5 ticks=[0-9]+ short=0' "$work/out" || fail "no tour PASS"
  # Each finish saved its personal best as row 0, with the character that raced it.
  characters=$(for id in $expected; do sed -n 2p "$work/save/course-$id-solo.pb" 2>/dev/null | cut -d' ' -f2; done | sort -u | wc -l)
  [ "$characters" = 8 ] || fail "$characters characters raced, 8 wanted"
  ;;
renderer-3d)
  # The pack binds no models: the road is drawn as the 3D ground and the racers stay sprites, so
  # the model catalog opens (empty) without a word. Each run writes its race frame at tick 300.
  # The original renderer's race has a mod that cancels two mushrooms, each where the first value
  # pairs walks in its table is odd (the developer run must use all three in the end); it saves
  # its ghost, which a second race with the same mod races against.
  new_data
  mkdir -p "$work/mods/pairs"
  printf '{"id":"pairs","name":"Pairs","version":"1.0.0","api_version":1,"script":"main.lua"}' >"$work/mods/pairs/mod.json"
  cat >"$work/mods/pairs/main.lua" <<'LUA'
local votes = {}
for i = 1, 16 do votes["vote" .. i] = i end
local uses, cancelled = 0, 0
function on_item_use(kart, item)
  uses = uses + 1
  votes["vote" .. (uses + 16)] = uses
  local keep = cancelled == 2
  for _, v in pairs(votes) do
    keep = keep or v % 2 == 0
    break
  end
  if not keep then cancelled = cancelled + 1 end
  print("use", uses, keep)
  return keep
end
LUA
  for run_name in 3d-1 3d-2 original ghost; do
    step="Time Trial $run_name"
    aids=() extra=(--race-renderer "${run_name%-*}")
    # The ghost's race keeps the save folder the original's ghost went into.
    [ "$run_name" = ghost ] || { rm -rf "$work/save" && mkdir -p "$work/save"; }
    if [ "$run_name" = original ] || [ "$run_name" = ghost ]; then
      aids=(TOVA_AID_TT_SAVE_GHOST=1) extra=(--race-renderer original --mods-dir "$work/mods" --mod pairs)
    fi
    env "${aids[@]}" TOVA_MENU_TOUR_RACES=1 TOVA_AID_TT_RESULTS_REPLAY=1 TOVA_RACE_FRAME="$work/$run_name.ppm" \
      "$tova" --menu-tour "$work/data/game.pack" "$work/save" ARAARAAAAA "${extra[@]}" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "exit $status: $(tail -c 800 "$work/err")"
    grep -qE '^Game shell Time Trial: PASS course=1 .* replays=1$' "$work/out" || fail "no Time Trial PASS: $(cat "$work/out")"
    [ -s "$work/$run_name.ppm" ] || fail "no race frame"
    cp "$work/out" "$work/$run_name.out"
  done
  step="race frames"
  cmp -s "$work/3d-1.ppm" "$work/3d-2.ppm" || fail "the 3D renderer drew two pictures of the same race"
  cmp -s "$work/3d-1.ppm" "$work/original.ppm" && fail "the 3D renderer drew the original renderer's picture"
  # The mod kept some mushrooms and cancelled others. The replay and the ghost drive the recorded
  # words, in which its answers stand: they finish in the race's own state.
  step="mod race"
  grep -qx '\[pairs\] use [0-9]* true' "$work/original.out" && grep -qx '\[pairs\] use [0-9]* false' "$work/original.out" ||
    fail "the mod did not both keep and cancel: $(grep '^\[pairs\]' "$work/original.out" | tr '\n' ' ')"
  finish=$(sed -n 's/^Time Trial finish: race=player //p' "$work/original.out")
  [ -n "$finish" ] || fail "no finish: $(cat "$work/original.out")"
  [ "$(sed -n 's/^Time Trial finish: race=replay //p' "$work/original.out")" = "$finish" ] ||
    fail "the replay finished otherwise than the race ($finish): $(grep '^Time Trial finish' "$work/original.out")"
  grep -qE '^Time Trial ghost loaded: path=.*-mods-[0-9a-f]+\.ghost active=1 ' "$work/ghost.out" ||
    fail "no ghost raced: $(head -c 800 "$work/ghost.out")"
  [ "$(sed -n 's/^Time Trial finish: race=ghost //p' "$work/ghost.out")" = "$finish" ] ||
    fail "the ghost finished otherwise than the race ($finish): $(grep '^Time Trial finish' "$work/ghost.out")"
  ;;
gp)
  new_data
  export TOVA_GP_PROGRESS="$work/progress"
  step="cup 1"
  run --gp-cup-smoke "$work/data/game.pack" 0 1
  [ "$status" = 0 ] || fail "exit $status: $(tail -c 800 "$work/err")"
  [ "$(grep -c '^GP menu results: course=[1-4] track=[0-3] ' "$work/out")" = 4 ] || fail "four races wanted: $(grep '^GP menu' "$work/out")"
  grep -qxE 'GP menu ceremony: coins=[0-9]+ extra-unlocked=[01] rank=[0-7] rating=[0-7] score=-?[0-9]+' "$work/out" || fail "no ceremony"
  grep -qx 'GP menu cup: PASS cup=0 class=0 character=1 end=ceremony seeded=0' "$work/out" || fail "no cup PASS"
  grep -q 'cannot be played\|cannot be drawn' "$work/err" && fail "content left out: $(cat "$work/err")"
  ;;
local)
  new_data
  step="VS"
  run --vs-smoke "$work/data/game.pack" 2 1
  [ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "exit $status: $(tail -c 800 "$work/err")"
  grep -qE '^VS local result: players=2 ticks=[0-9]+ finished=[1-2] ' "$work/out" || fail "no result: $(cat "$work/out")"
  grep -qx 'VS local menu: PASS players=2 course=1' "$work/out" || fail "no VS PASS"
  step="Battle"
  run --battle-smoke "$work/data/game.pack" 2 0
  [ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "exit $status: $(tail -c 800 "$work/err")"
  grep -qE '^Battle local result: players=2 ticks=[0-9]+ winner=P[12] ' "$work/out" || fail "no result: $(cat "$work/out")"
  grep -qx 'Battle local menu: PASS players=2 course=96' "$work/out" || fail "no Battle PASS"
  ;;
workshop)
  new_data
  # Title: down to Options, open it; three tabs right to Mods; down to the Course Workshop, open
  # it and its first slot; START opens the actions, the second is the test drive.
  step="tour"
  TOVA_AID_MODERN_MENUS=1 TOVA_MODERN_MENU_SIZE=640x360 run --menu-tour "$work/data/game.pack" "$work/save" \
    'DDDArrrDDDAASDA..' "$work/frames"
  [ "$status" = 0 ] || fail "exit $status: $(tail -c 800 "$work/err")"
  for line in 'editor test drive: workshop-1' '3D countdown cue: course=[0-9]+ tick=180 remaining=0 song=115' \
    'Menu tour: PASS presses=17 screens=18 page=2 ticks=[0-9]+ short=1'; do
    grep -qxE "$line" "$work/out" || fail "no line /$line/: $(cat "$work/out")"
  done
  grep -qv '^3D renderer CPU fallback' "$work/err" && fail "stderr: $(cat "$work/err")"
  # The Mods page (the tenth step's capture) is not the title.
  cmp -s "$work/frames/000.ppm" "$work/frames/010.ppm" && fail "the Mods page looks like the title"
  ;;
faults)
  step="variant pack"
  drops=(--drop 16:300 --drop 16:141 --break 15:159809 --break 15:159808)
  # The official's eight finish flag pictures, 0x27030 to 0x27037.
  for picture in $(seq 159792 159799); do drops+=(--break "15:$picture"); done
  for song in $(seq 201 232); do drops+=(--drop "16:$song"); done
  "$variant_program" "$work/variant.pack" "${drops[@]}" >/dev/null || fail "the variant pack"
  new_data "$work/variant.pack"
  step="Time Trial"
  TOVA_MENU_TOUR_RACES=1 TOVA_AID_TT_RESULTS_REPLAY=1 run --menu-tour "$work/data/game.pack" "$work/save" ARAARAAAAA
  [ "$status" = 0 ] || fail "exit $status: $(tail -c 800 "$work/err")"
  grep -qE '^Game shell Time Trial: PASS course=1 .* replays=1$' "$work/out" || fail "no Time Trial PASS: $(cat "$work/out")"
  for line in 'character voice songs 300 cannot be played; those voices stay silent' \
    'sound 141 cannot be played; it stays silent' \
    'speedometer pictures 0x27041 and 0x27042 cannot be drawn; racing without them'; do
    [ "$(grep -cxF -- "$line" "$work/err")" = 1 ] || fail "not once: '$line' in $(cat "$work/err")"
  done
  line='replay badge picture 0x27040 cannot be drawn; replaying without it'
  [ "$(grep -cxF -- "$line" "$work/err")" = 1 ] || fail "not once: '$line' in $(cat "$work/err")"
  # The finish flag pictures the race showed: each said once.
  flags=$(grep -cE '^race official picture 0x2703[0-7] cannot be drawn; racing without it$' "$work/err")
  [ "$flags" -ge 1 ] || fail "no finish flag picture said"
  [ "$(grep -E '^race official picture ' "$work/err" | sort | uniq -d | wc -l)" = 0 ] || fail "a picture said twice"
  # The engine songs the race asked for: each said once.
  engine=$(grep -cE '^sound 2(0[1-9]|[12][0-9]|3[0-2]) cannot be played; it stays silent$' "$work/err")
  [ "$engine" -ge 1 ] || fail "no engine song said"
  [ "$(grep -E '^sound ' "$work/err" | sort | uniq -d | wc -l)" = 0 ] || fail "a sound said twice"
  [ "$(grep -vcE '^(sound [0-9]+ cannot be played; it stays silent|character voice songs 300 cannot be played; those voices stay silent|speedometer pictures .* cannot be drawn; racing without them|race official picture 0x2703[0-7] cannot be drawn; racing without it|replay badge picture 0x27040 cannot be drawn; replaying without it)$' "$work/err")" = 0 ] ||
    fail "other lines: $(cat "$work/err")"
  # The course workshop's test drive on the same pack: its 3D race leaves the engine song out too.
  step="workshop test drive"
  TOVA_AID_MODERN_MENUS=1 TOVA_MODERN_MENU_SIZE=640x360 run --menu-tour "$work/data/game.pack" "$work/save" \
    'DDDArrrDDDAASDA..'
  [ "$status" = 0 ] || fail "exit $status: $(tail -c 800 "$work/err")"
  for line in 'editor test drive: workshop-1' '3D countdown cue: course=[0-9]+ tick=180 remaining=0 song=115' \
    'Menu tour: PASS presses=17 screens=0 page=2 ticks=[0-9]+ short=1'; do
    grep -qxE "$line" "$work/out" || fail "no line /$line/: $(cat "$work/out")"
  done
  engine=$(grep -cE '^sound 2(0[1-9]|[12][0-9]|3[0-2]) cannot be played; it stays silent$' "$work/err")
  [ "$engine" -ge 1 ] || fail "no engine song said: $(cat "$work/err")"
  [ "$(grep -E '^sound ' "$work/err" | sort | uniq -d | wc -l)" = 0 ] || fail "a sound said twice"
  [ "$(grep -vcE '^(sound [0-9]+ cannot be played; it stays silent|character voice songs 300 cannot be played; those voices stay silent|3D renderer CPU fallback: .*)$' "$work/err")" = 0 ] ||
    fail "other lines: $(cat "$work/err")"
  ;;
*) echo "unknown part $part"; exit 2 ;;
esac
[ "$failed" = 0 ] && echo "synthetic pack $part: PASS"
exit "$failed"
