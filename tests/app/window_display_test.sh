#!/usr/bin/env bash
# The game's windows on a real X11 display, as a player sees them: the real binary in an Xvfb
# session of 1280x800 with SDL's x11 driver, looked at from outside with the X tools (xwininfo for
# where a window lies, xwd for a screenshot, xdotool for the player's key). Without Xvfb or those
# tools the test reports skipped (77).
# PART:
#   second-copy   a second ordinary start on a data folder another copy holds shows its refusal
#                 in a message box on the screen, says the same line on stderr and, once the box
#                 is dismissed, exits 1
#   window-scale  the game's window at every Window Scale from the command line, a scale grown
#                 from the Options page and the first-run window each lie inside the screen (the
#                 display's usable area here: no desktop panels), the largest scale that fits used
#   battle-back   (the importer's pack) a Battle from the menus to its results: they show the
#                 board, Esc there returns to the course page and the menus go on
#   battle-quit   (the importer's pack) the same Battle's results: their Quit returns to the
#                 mode page
#   battle        battle-back and battle-quit side by side, each in an X session of its own
#   second-copy-term  SIGTERM while that box is up ends the second copy with its line and exit 1,
#                 and the box goes with it
#   launch-options  launch options without PACK start the game on the imported game.pack, with
#                 the options applied
#   one-start     on the course page of Quick Run, Battle and VS one Start press starts the race
#                 (one-start-quick-run, one-start-battle and one-start-vs side by side, each in an
#                 X session of its own)
#   records-back  Esc from the records reached through the title's Ghost Exchange returns to the
#                 title; then, given SLOW_PRESENT and IMPORTED_MODS, presses as a slow machine
#                 sees them (with the imported Tundrel content): a press while the menus give up a
#                 renderer whose frames cannot keep up counts, and the window made anew takes the
#                 next keys without being focused again; at five frames a second every one of 20
#                 short presses moves the title's cursor once; after "Preparing your mods" the
#                 review page answers the next Esc
#                 (these two: PACK is the importer's synthetic pack)
# usage: window_display_test.sh TOVA PACK PART [SDL_VERSION [SLOW_PRESENT IMPORTED_MODS]]
#   SLOW_PRESENT  the test kit's library that slows the program's presents while a file exists
#   IMPORTED_MODS the test kit's program that imports the other games' synthetic dumps as mods
set -uo pipefail
tova=$1
pack=$2
part=$3
sdl_version=${4:-}
slow_present=${5:-}
imported=${6:-}
for tool in xvfb-run xwininfo xwd xdotool python3; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
# The two Battles spend most of their minute and a half waiting for the time limit, so one test
# plays both at once; the second starts a little later, so the two X sessions take different
# display numbers.
# The three one-start modes wait on their pages in the same way: each plays in an X session of its
# own, beside the others.
side_by_side() {  # side_by_side PART...: the parts at once, each started 3 s after the one before
  local logs status=() pids=() i all_skipped=1 all_passed=1
  logs=$(mktemp -d)
  trap 'rm -rf "$logs"' EXIT
  for i in $(seq 1 $#); do
    [ "$i" -gt 1 ] && sleep 3
    bash "$0" "$tova" "$pack" "${!i}" "$sdl_version" >"$logs/$i" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}"
    status+=($?)
  done
  for i in $(seq 1 $#); do cat "$logs/$i"; done
  for s in "${status[@]}"; do
    [ "$s" = 77 ] || all_skipped=0
    [ "$s" = 0 ] || all_passed=0
  done
  [ "$all_skipped" = 1 ] && exit 77
  [ "$all_passed" = 1 ] && exit 0
  exit 1
}
if [ -z "${TOVA_WINDOW_DISPLAY:-}" ]; then
  [ "$part" = battle ] && side_by_side battle-back battle-quit
  [ "$part" = one-start ] && side_by_side one-start-quick-run one-start-battle one-start-vs
fi
if [ -z "${TOVA_WINDOW_DISPLAY:-}" ]; then
  TOVA_WINDOW_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
source "$(dirname "$0")/binary_test_setup.sh"
export SDL_VIDEO_DRIVER=x11
# The X session's and the GL and Vulkan drivers' own buffers live until exit; not ours to free.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
cp "$pack" "$work/data/game.pack"

fail() { echo "FAIL: $part: $*"; failed=1; }

# geometry NAME: "WxH+X+Y" of the top-level window whose title is NAME (a grep pattern), or empty.
geometry() {
  xwininfo -root -tree 2>/dev/null | grep -E "^ +0x[0-9a-f]+ \"$1\"" | sed -n 1p |
    sed -E 's/.* ([0-9]+x[0-9]+[+-][0-9]+[+-][0-9]+) +[+-].*/\1/'
}

# inside GEOMETRY: the window lies inside the 1280x800 screen.
inside() {
  [[ $1 =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  local w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
  [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 800 ]
}

# wait_geometry NAME SIZE [TRIES]: waits (TRIES x 0.2 s, by default 60 s) until the window NAME
# has the size WxH; prints its geometry.
wait_geometry() {
  local g=""
  for _ in $(seq 1 "${3:-300}"); do
    g=$(geometry "$1")
    [ "${g%%+*}" = "$2" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  echo "$g"
}

# stacks: the threads' stacks of the program that does not answer, for the log (needs gdb).
stacks() {
  command -v gdb >/dev/null && timeout 60 gdb -p "$pid" -batch -ex 'thread apply all bt 30' 2>/dev/null |
    grep -E '^(Thread|#)' | sed 's/^/  /'
}

# stop: SIGTERM, as a player closing the window; a start that is slow to draw a frame (a
# sanitized build on a busy machine) is given two minutes before it is killed. Returns 1 when the
# program had to be killed.
stop() {
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  local ended=0
  if kill -0 "$pid" 2>/dev/null; then
    echo "note: $part: SIGTERM did not end the start in 2 minutes; its stacks:"
    stacks
    kill -KILL "$pid"
    ended=1
  fi
  wait "$pid" 2>/dev/null
  return "$ended"
}

# On a loaded two-core machine a start has been seen, rarely, to stop answering (no window, no
# keys taken, SIGTERM ignored). Such a run is logged with its stacks and run once more; the same
# step failing twice fails the test.
tries=2

game="TOVA \| arrows move.*"

# second_copy [ARGS...]: a first copy holding the data folder (it needs no window of its own),
# then a second ordinary start with ARGS as `pid`, waited for until its refusal's box is up (its
# geometry in `box`, empty when none came).
second_copy() {
  local try
  for try in $(seq 1 "$tries"); do
    rm -f "$work/data/settings.json"
    SDL_VIDEO_DRIVER=dummy "$tova" "$work/data/game.pack" >"$work/first-out" 2>"$work/first-err" &
    first=$!
    for _ in $(seq 1 480); do
      [ -f "$work/data/settings.json" ] && break
      kill -0 "$first" 2>/dev/null || break
      sleep 0.5
    done
    [ -f "$work/data/settings.json" ] || fail "the first copy did not start: $(cat "$work/first-err")"
    "$tova" "$@" >"$work/out" 2>"$work/err" &
    pid=$!
    box=""
    for _ in $(seq 1 300); do
      box=$(geometry "TOVA Tivel")
      [ -n "$box" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    # Once in a while on a busy machine SDL's box does not come up at all and the copy ends with
    # its line alone: one more try from a fresh pair of copies.
    [ -n "$box" ] || [ "$try" = "$tries" ] || kill -0 "$pid" 2>/dev/null && return
    echo "note: $part: no message box (stderr: $(cat "$work/err")); tried once more"
    wait "$pid"
    kill -TERM "$first"
    wait "$first"
  done
}

# second_copy_ended WHY: waits (20 s) for the second copy to end, its exit status in `status`;
# one that does not end fails with WHY and is killed.
second_copy_ended() {
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "$1"
    kill -KILL "$pid"
  fi
  wait "$pid"
  status=$?
}

# menu_start [ARGS...]: an ordinary start without PACK and with ARGS, waited for until its menus
# take keys (its window up, its settings saved, its title drawn). 1 when no window came.
menu_start() {
  "$tova" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  g=$(wait_geometry "$game" 960x640)
  [ "${g%%+*}" = 960x640 ] || return 1
  for _ in $(seq 1 240); do
    [ -f "$work/data/settings.json" ] && break
    sleep 0.5
  done
  sleep 3
  settle
}

# press KEY...: the player's keys to the game's window (a renderer given up at the start brings a
# new one), each followed by settle (a page sliding in does not take keys).
press() {
  for key in "$@"; do
    timeout 5 xdotool windowfocus --sync "$(xdotool search --onlyvisible --pid "$pid" | tail -1)" 2>/dev/null
    xdotool key "$key"
    sleep 0.5
    settle
  done
}

# settle: waits (at most 20 s) until the game's window changes little twice in a row: the page
# has slid in (a sliding page changes it by more than 10, the title's own animation by less).
settle() {
  local calm=0
  xwd -root -silent >"$work/settle.xwd"
  for _ in $(seq 1 50); do
    sleep 0.4
    if [ "$(window_change "$work/settle.xwd")" -lt 10 ]; then
      calm=$((calm + 1))
      [ "$calm" -ge 2 ] && break
    else
      calm=0
    fi
    cp "$work/now.xwd" "$work/settle.xwd"
  done
}

# window_pixels SHOT [BEFORE]: over the game's window in the screenshot SHOT, its mean brightness
# (0..255), or with BEFORE its mean difference per channel from the same place in that earlier
# screenshot. 255 when there is no window. The window is found by its process: a renderer given up
# brings a new one, and a race host retitles it.
window_pixels() {
  local id info
  id=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | tail -1)
  info=$([ -n "$id" ] && xwininfo -id "$id" 2>/dev/null)
  python3 - "$info" "$@" <<'EOF'
import re, struct, sys
def pixels(path):
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    return data[header[0] + 12 * header[19]:], header[12]
field = lambda name: re.search(name + r":\s+(-?\d+)", sys.argv[1])
names = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
if not all(field(n) for n in names):
    print(255)
    sys.exit(0)
x0, y0, w, h = (int(field(n).group(1)) for n in names)
now, line = pixels(sys.argv[2])
before = pixels(sys.argv[3])[0] if len(sys.argv) > 3 else None
total = count = 0
for y in range(max(y0, 0), min(y0 + h, 800), 5):
    for x in range(max(x0, 0), min(x0 + w, 1280), 5):
        o = y * line + x * 4
        for i in range(3):
            total += abs(now[o + i] - before[o + i]) if before else now[o + i]
        count += 3
print(total // count if count else 255)
EOF
}

# window_light: the game window's mean brightness now.
window_light() {
  xwd -root -silent >"$work/now.xwd" || { echo 255; return; }
  window_pixels "$work/now.xwd"
}

# window_change SHOT: how much the game's window differs now from the same place in the earlier
# screenshot SHOT (the title's own animation stays under 20, another page differs by 50 or more).
window_change() {
  xwd -root -silent >"$work/now.xwd" || { echo 255; return; }
  window_pixels "$work/now.xwd" "$1"
}

# race_started: within 30 s the light menus give way to the dark race (the synthetic pack's
# courses are dark, its menus light).
race_started() {
  for _ in $(seq 1 120); do
    [ "$(window_light)" -lt 50 ] && return 0
    sleep 0.25
  done
  return 1
}

# attempt NAME STEP: the function STEP (which sets `why` when it fails) over a fresh menu_start,
# run once more when it fails the first time (see `tries`); a second failure fails the test.
attempt() {
  for try in $(seq 1 "$tries"); do
    why=""
    rm -f "$work/data/settings.json"
    if menu_start; then "$2"; else why="no window"; fi
    stop || why="${why:-SIGTERM did not end the game}"
    [ -z "$why" ] && return
    [ "$try" -lt "$tries" ] || fail "$1: $why"
    echo "note: $part: $1: $why; stderr: $(cat "$work/err")"
  done
}

# ---- A Battle's results in the window ----

# window_shot NAME: the game window's picture as $work/NAME.ppm (P6, the window's size).
window_shot() {
  local g
  g=$(geometry 'TOVA[^"]*')
  xwd -root -silent >"$work/screen.xwd" || return 1
  python3 - "$work/screen.xwd" "$g" "$work/$1.ppm" <<'EOF'
import re, struct, sys
data = open(sys.argv[1], "rb").read()
header = struct.unpack(">25I", data[:100])
size, width, line, ncolors = header[0], header[4], header[12], header[19]
pixels = data[size + 12 * ncolors:]
step = line // width  # 32-bit little-endian BGRX
w, h, x0, y0 = map(int, re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", sys.argv[2]).groups())
out = bytearray()
for y in range(y0, y0 + h):
    row = pixels[y * line + x0 * step:y * line + (x0 + w) * step]
    for x in range(w):
        out += bytes((row[step * x + 2], row[step * x + 1], row[step * x]))
open(sys.argv[3], "wb").write(b"P6 %d %d 255\n" % (w, h) + out)
EOF
}

# differs A B: the share (percent) of the pixels of the window pictures A and B that differ by
# more than a little (100 for pictures of different sizes).
differs() {
  python3 - "$work/$1.ppm" "$work/$2.ppm" <<'EOF'
import sys
def load(path):
    head, pixels = open(path, "rb").read().split(b"\n", 1)
    return head.split()[1:3], pixels
(sa, a), (sb, b) = load(sys.argv[1]), load(sys.argv[2])
if sa != sb:
    print(100)
else:
    n = len(a) // 3
    changed = sum(1 for i in range(0, len(a), 3)
                  if abs(a[i] - b[i]) + abs(a[i + 1] - b[i + 1]) + abs(a[i + 2] - b[i + 2]) > 60)
    print(100 * changed // n)
EOF
}

# await LINE SECONDS: waits until the game has printed LINE (a screen capture taken); 1 when it
# does not in time or ends.
await() {
  for _ in $(seq 1 $(($2 * 5))); do
    grep -qxF "$1" "$work/out" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  grep -qxF "$1" "$work/out"
}

# keys KEY...: each key pressed as a player would, a moment apart, to the game's window (a key
# sent while the menus change their renderer, and with it their window, is lost otherwise).
keys() {
  for key in "$@"; do
    timeout 5 xdotool windowfocus --sync "$(xdotool search --onlyvisible --pid "$pid" | tail -1)" 2>/dev/null
    xdotool key "$key"
    sleep 1.2
  done
}

# near A B: the window pictures A and B show the same page (the menus' backgrounds move a little).
near() { [ "$(differs "$1" "$2")" -le 8 ]; }

# battle_results back|quit: a Battle from the title to its results and from there back to the
# menus, on the importer's pack. The menu pages' pictures on the way in are the references for
# where the way back lands.
battle_results() {
  local how=$1
  export TOVA_SCREEN_DIR="$work/screens"
  mkdir -p "$TOVA_SCREEN_DIR"
  "$tova" "$work/data/game.pack" --window-scale 2 >"$work/out" 2>"$work/err" &
  pid=$!
  g=$(wait_geometry "$game" 480x320)
  [ "${g%%+*}" = 480x320 ] || { fail "no game window ($g): $(cat "$work/err")"; stop; return; }
  for _ in $(seq 1 240); do
    [ -f "$work/data/settings.json" ] && break
    sleep 0.5
  done
  sleep 3
  # Title -> Single Player (the menus may change their renderer here, the window with it: a
  # moment before the next key); Battle, its class, a character chosen and confirmed: the course
  # page.
  keys Return
  sleep 3
  window_shot mode || { sleep 1; window_shot mode; }
  keys Down Down Down Return Return
  window_shot character
  keys Return Return
  window_shot course
  # Start, once more while the race has not begun loading.
  for _ in 1 2 3 4; do
    keys Return
    await "Screen capture: race-loading-modern" 3 && break
  done
  await "Screen capture: race-loading-modern" 1 || { fail "the Battle did not start"; stop; return; }
  await "Screen capture: battle-entry-modern" 30 || { fail "the race started is no Battle"; stop; return; }
  # The Battle runs to its time limit with the player standing still: about a minute.
  if ! await "Screen capture: battle-actions-modern" 150; then
    fail "no Battle results menu: $(tail -c 400 "$work/err")"
    stop
    return
  fi
  sleep 1
  window_shot results
  if [ "$how" = back ]; then
    # The board: beside the menu the results card lists the players, each with place and
    # balloons, as light rows on the dark page; a card without them leaves that side dark.
    python3 - "$work/results.ppm" <<'EOF' || fail "the Battle results show no board"
import sys
head, pixels = open(sys.argv[1], "rb").read().split(b"\n", 1)
w, h = map(int, head.split()[1:3])
area = [(x, y) for y in range(h // 5, h * 3 // 5) for x in range(w // 20, w * 11 // 20)]
light = sum(1 for x, y in area if sum(pixels[3 * (y * w + x):3 * (y * w + x) + 3]) > 540)
print("board side: %d of %d pixels light" % (light, len(area)))
sys.exit(0 if light * 100 > 4 * len(area) else 1)
EOF
    keys Escape
    window_shot back1
    near back1 course || fail "Esc on the results did not return to the course page ($(differs back1 course)% off)"
    # The game goes on: Esc steps back once more, to the character page.
    keys Escape
    window_shot back2
    near back2 character || fail "the menus did not go on after the results ($(differs back2 character)% off)"
  else
    # The importer's results art lists Quit first, where the cursor starts; four Downs go round the
    # menu once (a Battle has no replay, and the cursor steps over its greyed-out row).
    keys Down Down Down Down Return
    sleep 1
    window_shot quit
    near quit mode || fail "Quit on the results did not return to the mode page ($(differs quit mode)% off)"
  fi
  kill -0 "$pid" 2>/dev/null || fail "the game ended ($(cat "$work/err"))"
  stop || fail "SIGTERM did not end the game"
  unset TOVA_SCREEN_DIR
}

# ---- Presses: a slow renderer, five frames a second, a loading card ----

# rows NAME [REF...]: the title's four rows (the left third of the game window, 31% to 78% down,
# every other pixel) as $work/NAME.rows, a picture quick to take between two presses; then for
# each REF the share (percent) of its pixels that differ, closest first: "REF SHARE" a line.
rows() {
  local id
  id=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | tail -1)
  [ -n "$id" ] && xwd -id "$id" -silent >"$work/window.xwd" || return 1
  python3 - "$work" "$@" <<'EOF'
import struct, sys
work, name, refs = sys.argv[1], sys.argv[2], sys.argv[3:]
data = open(work + "/window.xwd", "rb").read()
header = struct.unpack(">25I", data[:100])
size, w, h, line, ncolors = header[0], header[4], header[5], header[12], header[19]
pixels = data[size + 12 * ncolors:]
left, right, top, bottom = w * 2 // 100, w // 3, h * 31 // 100, h * 78 // 100
rows = [pixels[y * line + left * 4:y * line + right * 4] for y in range(top, bottom, 2)]
now = b"".join(r[c::8] for c in range(3) for r in rows)  # blue, green, red planes
open(work + "/" + name + ".rows", "wb").write(now)
k = len(now) // 3
shares = []
for ref in refs:
    old = open(work + "/" + ref + ".rows", "rb").read()
    if len(old) != len(now) or k == 0:
        shares.append((100, ref))
        continue
    changed = sum(1 for i in range(k)
                  if abs(now[i] - old[i]) + abs(now[k + i] - old[k + i]) + abs(now[2 * k + i] - old[2 * k + i]) > 60)
    shares.append((changed * 100 // k, ref))
for share, ref in sorted(shares):
    print(ref, share)
EOF
}

# tap KEY: a short press (30 ms), down and up, to the window that has the focus.
tap() {
  xdotool keydown "$1"
  sleep 0.03
  xdotool keyup "$1"
}

# moved FROM SECONDS: waits until the rows differ from the picture FROM in a fifth of their pixels
# or more; 1 when they do not in time.
moved() {
  local share
  for _ in $(seq 1 $(($2 * 5))); do
    share=$(rows now "$1" | cut -d' ' -f2)
    [ "${share:-0}" -ge 20 ] && return 0
    sleep 0.2
  done
  return 1
}

# shows ROW SECONDS: waits until the title's rows look as in the picture ROW (row0, row1 or row3)
# more than as in the others; 1 when they do not in time.
shows() {
  for _ in $(seq 1 $(($2 * 5))); do
    [ "$(rows now row0 row1 row3 | head -1 | cut -d' ' -f1)" = "$1" ] && return 0
    sleep 0.2
  done
  return 1
}

presses() {
  mkdir -p "$work/data/mods"
  "$imported" tundrel "$work/dump" "$work/data/mods" >"$work/import.out" 2>&1 ||
    { why="the Tundrel import failed: $(cat "$work/import.out")"; return; }
  # The menus' first frames show whether their renderer keeps up: these take 150 ms each, and a
  # press comes in while they run; twenty in a row give the renderer up and make the window anew.
  # (A renderer the runs before gave up on a busy machine starts afresh.)
  rm -f "$work/data/renderer-failures.txt"
  touch "$work/slow"
  SLOW_PRESENT_FILE="$work/slow" LD_PRELOAD="$slow_present" "$tova" "$work/data/game.pack" --mod tundrel-content \
    >"$work/out" 2>"$work/err" &
  pid=$!
  g=$(wait_geometry "$game" 960x640)
  [ "${g%%+*}" = 960x640 ] || { why="no window ($g)"; return; }
  timeout 5 xdotool windowfocus --sync "$(xdotool search --onlyvisible --pid "$pid" | tail -1)" 2>/dev/null
  tap Down
  for _ in $(seq 1 100); do
    grep -q 'given up' "$work/err" && break
    sleep 0.2
  done
  rm -f "$work/slow"
  grep -q 'given up for this run: cannot present frames in time' "$work/err" ||
    { why="no renderer given up for slowness for this run: $(cat "$work/err")"; return; }
  settle
  # No focus asked for: the window made anew has it. The pictures of the cursor on the first,
  # second and last row.
  rows row1 >/dev/null
  tap Up
  moved row1 4 || { why="the press while the renderer was given up, or the next one, was lost"; return; }
  sleep 0.4
  rows row0 >/dev/null
  for _ in 1 2 3; do
    tap Down
    sleep 0.3
  done
  sleep 0.8
  rows row3 >/dev/null
  # Five frames a second (the program runs 10 ms of every 200): twenty presses of 30 ms, 150 ms
  # apart (some frames see two), each move the cursor once; the last row stops a Down, the first
  # an Up, so a run of three that lost one ends a row short.
  python3 - "$pid" <<'EOF' &
import os, signal, sys, time
pid = int(sys.argv[1])
try:
    while True:
        os.kill(pid, signal.SIGSTOP)
        time.sleep(0.19)
        os.kill(pid, signal.SIGCONT)
        time.sleep(0.01)
except ProcessLookupError:
    pass
EOF
  local throttle=$! run key n want lost=""
  for run in Up:3:row0 Down:3:row3 Up:3:row0 Down:3:row3 Up:3:row0 Down:3:row3 Up:2:row1; do
    IFS=: read -r key n want <<<"$run"
    for _ in $(seq 1 "$n"); do
      tap "$key"
      sleep 0.12
    done
    shows "$want" 4 || lost="$lost $key x$n (not on $want)"
  done
  kill "$throttle"
  wait "$throttle" 2>/dev/null
  kill -CONT "$pid"
  [ -z "$lost" ] || { why="at five frames a second presses were lost:$lost"; return; }
  # Options, the Games tab, its "Apply asset choices": the key is let go while the card
  # "Preparing your mods" runs, and the review page that follows takes the next Esc.
  for key in Up Down Down Down Return a Down Down Down Down; do
    xdotool key "$key"
    sleep 0.35
  done
  settle
  window_shot games
  xdotool keydown Return
  sleep 0.15
  xdotool keyup Return
  await "mod selection validated: count=1; awaiting confirmation" 30 || { why="no mods prepared"; return; }
  settle
  window_shot review
  [ "$(differs review games)" -ge 10 ] || { why="no review page after the card"; return; }
  xdotool key Escape
  for _ in $(seq 1 15); do
    sleep 0.2
    window_shot left && [ "$(differs left review)" -ge 10 ] && return
  done
  why="the review page after \"Preparing your mods\" took no Esc"
}

case "$part" in
one-start-*)
  # Title: Single Player (Multiplayer with two players for VS); the mode; its class; the driver
  # (each player's); then the course page, where Quick Run and VS open their first cup and
  # Battle starts on its courses.
  declare -A route=(
    [quick-run]="Return Down Down Return Return Return Return Return"
    [battle]="Return Down Down Down Return Return Return Return"
    [vs]="Down Return Return Return Return Return Return Return Return"
  )
  one_start() {
    # shellcheck disable=SC2086
    press ${route[$mode]}
    # Still the light course page a second later: no key of the route started a race.
    [ "$(window_light)" -ge 50 ] && sleep 1 && [ "$(window_light)" -ge 50 ] ||
      { why="the course page is not up before Start"; return; }
    # The footer's Start, once.
    xdotool key Return
    race_started || why="one Start press did not start the race"
  }
  mode=${part#one-start-}
  [ -n "${route[$mode]:-}" ] || { echo "FAIL: unknown part $part"; exit 1; }
  attempt "$mode" one_start
  ;;
records-back)
  # Title -> Ghost Exchange (the records) -> Esc: back on the title, as it was left.
  records_back() {
    press Down Down
    xwd -root -silent >"$work/title.xwd"
    press Return
    [ "$(window_change "$work/title.xwd")" -ge 30 ] || { why="Ghost Exchange did not open the records"; return; }
    press Escape
    sleep 1
    [ "$(window_change "$work/title.xwd")" -lt 30 ] ||
      why="Esc from the records reached through Ghost Exchange did not return to the title"
  }
  attempt records records_back
  if [ -n "$slow_present" ] && [ -n "$imported" ]; then
    for try in $(seq 1 "$tries"); do
      why=""
      rm -f "$work/data/settings.json"
      presses
      stop || why="${why:-SIGTERM did not end the game}"
      [ -z "$why" ] && break
      [ "$try" -lt "$tries" ] || fail "presses: $why"
      echo "note: $part: presses: $why; stderr: $(tail -c 600 "$work/err")"
    done
  fi
  ;;
launch-options)
  # Options alone: the imported game.pack at the scale asked, nothing said.
  for try in $(seq 1 "$tries"); do
    "$tova" --window-scale 2 --internal-scale 8 >"$work/out" 2>"$work/err" &
    pid=$!
    g=$(wait_geometry "$game" 480x320)
    stop && break
  done
  [ "${g%%+*}" = 480x320 ] || fail "--window-scale 2 --internal-scale 8: window $g; stderr: $(cat "$work/err")"
  [ ! -s "$work/err" ] || fail "--window-scale 2 --internal-scale 8: stderr: $(cat "$work/err")"
  ;;
second-copy-term)
  second_copy
  [ -n "$box" ] || fail "no message box appeared (stderr: $(cat "$work/err"))"
  kill -TERM "$pid"
  second_copy_ended "SIGTERM did not end the second copy"
  [ "$status" = 1 ] || fail "exit $status after SIGTERM"
  [ "$(cat "$work/err")" = "data folder in use: the game is already running with $work/data" ] ||
    fail "stderr: $(cat "$work/err")"
  for _ in $(seq 1 25); do
    [ -z "$(geometry "TOVA Tivel")" ] && break
    sleep 0.2
  done
  [ -z "$(geometry "TOVA Tivel")" ] || fail "the message box outlived the second copy"
  kill -TERM "$first"
  wait "$first" || fail "the first copy ended with $?"
  ;;
second-copy)
  second_copy "$work/data/game.pack"
  line="data folder in use: the game is already running with $work/data"
  if [ -z "$box" ]; then
    fail "no message box appeared (stderr: $(cat "$work/err"))"
  else
    sleep 0.5  # drawn once it is mapped
    xwd -root -silent >"$work/screen.xwd" || fail "no screenshot"
    # The box on the otherwise empty screen: its face is one grey covering most of it, with
    # lighter text on it, and nothing is drawn outside it.
    python3 - "$work/screen.xwd" "$box" <<'EOF' || fail "the screenshot does not show the box at $box"
import re, struct, sys
data = open(sys.argv[1], "rb").read()
header = struct.unpack(">25I", data[:100])
size, width, height, bpp, line, ncolors = header[0], header[4], header[5], header[11], header[12], header[19]
pixels = data[size + 12 * ncolors:]
def at(x, y):
    o = y * line + x * (bpp // 8)
    return pixels[o + 2], pixels[o + 1], pixels[o]  # 32-bit little-endian BGRX
w, h, x0, y0 = map(int, re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", sys.argv[2]).groups())
counts = {}
for y in range(y0, y0 + h):
    for x in range(x0, x0 + w):
        c = at(x, y)
        counts[c] = counts.get(c, 0) + 1
face, most = max(counts.items(), key=lambda kv: kv[1])
light = sum(n for c, n in counts.items() if sum(c) > sum(face) + 150)
outside = [at(x, y) for x, y in ((x0 - 10, y0 - 10), (x0 + w + 10, y0 + h + 10), (5, 5), (width - 5, height - 5))
           if 0 <= x < width and 0 <= y < height]
ok = most > 0.5 * w * h and sum(face) > 0 and light > 100 and all(c == (0, 0, 0) for c in outside)
print("box face", face, "covers", most, "of", w * h, "light", light, "outside", outside)
sys.exit(0 if ok else 1)
EOF
    # The player dismisses it with Enter.
    window=$(xwininfo -root -tree | grep -E '^ +0x[0-9a-f]+ "TOVA Tivel"' | sed -n 1p | awk '{print $1}')
    xdotool windowfocus "$window" 2>/dev/null
    xdotool key Return
  fi
  second_copy_ended "the second copy did not end after its box"
  [ "$status" = 1 ] || fail "exit $status"
  [ "$(cat "$work/err")" = "$line" ] || fail "stderr: $(cat "$work/err")"
  kill -TERM "$first"
  wait "$first" || fail "the first copy ended with $?"
  ;;
window-scale)
  # The window's size is the subject here, not the renderer: on a busy machine the GPU renderer is
  # given up for slowness mid-run and its window made anew, and keys sent meanwhile are lost. With
  # the faster renderers noted as failed for this SDL, the window keeps SDL's "opengl" one.
  if [ -n "$sdl_version" ]; then
    IFS=. read -r major minor patch <<<"$sdl_version"
    key="$((major * 1000000 + minor * 1000 + patch)) x11"
    printf '%s gpu\n%s gles3\n%s gles2\n' "$key" "$key" "$key" >"$work/data/renderer-failures.txt"
  fi
  # Every scale from the command line: up to 5 as asked, above it the largest that fits (5:
  # 1200x800 on 1280x800), and the window moved inside the screen wherever it grew.
  for scale in 1 2 3 4 5 6 7 8; do
    used=$((scale < 5 ? scale : 5))
    for try in $(seq 1 "$tries"); do
      "$tova" "$work/data/game.pack" --window-scale "$scale" >"$work/out" 2>"$work/err" &
      pid=$!
      g=$(wait_geometry "$game" "$((240 * used))x$((160 * used))")
      if [ "${g%%+*}" != "$((240 * used))x$((160 * used))" ] && [ "$try" -lt "$tries" ]; then
        echo "note: $part: scale $scale: no window in time ($g); stderr: $(cat "$work/err")"
        stop
        continue
      fi
      stop && break
      [ "$try" -lt "$tries" ] || fail "scale $scale: SIGTERM did not end the game"
    done
    [ "${g%%+*}" = "$((240 * used))x$((160 * used))" ] || fail "scale $scale: window $g"
    inside "$g" || fail "scale $scale: the window $g is not inside the screen"
    if [ "$scale" -gt 5 ]; then
      want="option window_scale: a $((240 * scale))x$((160 * scale)) window does not fit the display's usable area; scale 5 used"
      [ "$(cat "$work/err")" = "$want" ] || fail "scale $scale: stderr: $(cat "$work/err")"
    fi
  done
  # Grown from the Options page: 4 (centred) to 5 and on to 6, which is refused.
  options_run() {
    rm -f "$work/data/settings.json"
    "$tova" "$work/data/game.pack" >"$work/out" 2>"$work/err" &
    pid=$!
    g=$(wait_geometry "$game" 960x640)
    [ "${g%%+*}" = 960x640 ] || { why="the first window is $g"; return 1; }
    # The menus take keys once the start has saved its settings and drawn its title.
    for _ in $(seq 1 240); do
      [ -f "$work/data/settings.json" ] && break
      sleep 0.5
    done
    sleep 3
    for key in Down Down Down Return; do
      xdotool key "$key"
      sleep 1.5
    done
    # A busy machine may still be sliding the Options page in, when a key is not taken: Right
    # again until the window grows (from 5 a Right is refused, so a late one changes nothing).
    for _ in $(seq 1 10); do
      xdotool key Right
      g=$(wait_geometry "$game" 1200x800 15)
      [ "${g%%+*}" = 1200x800 ] && break
    done
    # The grown window is moved just after it is resized: give the move a moment too.
    for _ in $(seq 1 15); do
      inside "$g" && break
      sleep 0.2
      g=$(geometry "$game")
    done
    [ "${g%%+*}" = 1200x800 ] || { why="Window Scale 5 from the Options page: window $g"; return 1; }
    inside "$g" || { why="Window Scale 5 from the Options page: the window $g is not inside the screen"; return 1; }
    xdotool key Right
    sleep 1
    g=$(geometry "$game")
    [ "${g%%+*}" = 1200x800 ] && inside "$g" || { why="Window Scale 6 from the Options page: window $g"; return 1; }
  }
  for try in $(seq 1 "$tries"); do
    why=""
    options_run
    stop || why="${why:-SIGTERM did not end the game}"
    [ -z "$why" ] && break
    [ "$try" -lt "$tries" ] || fail "$why"
    echo "note: $part: $why; stderr: $(cat "$work/err")"
  done
  # The first-run window (no pack yet; the dump given does not open, so it stays up with its
  # error) takes the scale like the game's window.
  rm -f "$work/data/game.pack" "$work/data/settings.json"
  for scale in 3 8; do
    used=$((scale < 5 ? scale : 5))
    for try in $(seq 1 "$tries"); do
      "$tova" --rom "$work/missing.rom" --window-scale "$scale" >"$work/out" 2>"$work/err" &
      pid=$!
      g=$(wait_geometry "TOVA Tivel" "$((240 * used))x$((160 * used))")
      if [ "${g%%+*}" != "$((240 * used))x$((160 * used))" ] && [ "$try" -lt "$tries" ]; then
        echo "note: $part: first run at scale $scale: no window in time ($g); stderr: $(cat "$work/err")"
        stop
        continue
      fi
      stop && break
      [ "$try" -lt "$tries" ] || fail "first run at scale $scale: SIGTERM did not end the first run"
    done
    [ "${g%%+*}" = "$((240 * used))x$((160 * used))" ] || fail "first run at scale $scale: window $g"
    inside "$g" || fail "first run at scale $scale: the window $g is not inside the screen"
  done
  ;;
battle-back | battle-quit)
  # A key lost on a loaded machine sends the run elsewhere: one more try from a fresh start.
  for try in $(seq 1 "$tries"); do
    failed=0
    rm -f "$work/data/settings.json"
    battle_results "${part#battle-}"
    [ "$failed" = 0 ] && break
    [ "$try" -lt "$tries" ] && echo "note: $part: tried once more; stderr: $(tail -c 400 "$work/err")"
  done
  ;;
*)
  echo "unknown part $part"
  exit 2
  ;;
esac
[ "$failed" = 0 ] && echo "PASS: $part"
exit "$failed"
