#!/usr/bin/env bash
# One whole developer Time Trial through the host's standalone loop, offscreen: the test
# course raced over one lap (three take minutes under the sanitizers) with the ghost-save aid,
# the results aid that leaves the results boards through their menu, the pause aid with its
# graphics-page edits, and the telemetry file. The run ends with the
# player back at the course page, the finish counted, its time in row 0 of the new personal-best
# file, its ghost saved with that time, both pause aids passed with a 240x160 picture of the
# opened pause menu, and the telemetry one whole line of 13 numbers in the finished phase with no
# temporary left. Then the same race twice at once: over damaged records (kept aside, new ones
# saved) and over a data folder that refuses writes (the race and its results go on).
# Usage: time_trial_run_test.sh TIME_TRIAL_HOST_RUN MENUS_PACK WORK_DIR
set -u
run=$1 pack=$2 work=$3
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work" && mkdir -p "$work/data" "$work/screens" || fail "cannot make $work"
out=$(SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy TOVA_AID_TT_SAVE_GHOST=1 TOVA_AID_TT_RESULTS_REPLAY=1 \
      TOVA_PAUSE_CAPTURE="$work/pause.ppm" TOVA_AID_PAUSE_GRAPHICS=1 TOVA_SCREEN_DIR="$work/screens" \
      TOVA_TIME_TRIAL_TELEMETRY="$work/telemetry.txt" "$run" "$pack" 1 1 "$work/data/" 1 2>"$work/stderr.txt")
status=$?
echo "$out" | grep -v '^Screen capture' | tail -n 5
[ "$status" -eq 0 ] || { cat "$work/stderr.txt"; fail "exit $status"; }

summary=$(echo "$out" | grep '^time trial host: ') || fail "no summary line"
[[ $summary =~ end=0\ ticks=([0-9]+)\ replays=0\ finished=1\ return=1\ target=1$ ]] || fail "summary: $summary"
ticks=${BASH_REMATCH[1]}

pb="$work/data/course-1-solo.pb"
[ -f "$pb" ] || fail "no personal-best file"
head -n 1 "$pb" | grep -q '^TOVA-PB ' || fail "personal-best header"
best=$(sed -n 2p "$pb" | cut -d' ' -f1)
[ "$best" = "$ticks" ] || fail "row 0 holds $best, the race took $ticks"

echo "$out" | grep -qx "Time Trial ghost saved: path=$work/data/course-1-solo.ghost ticks=$ticks mods=none" ||
  fail "no ghost saved with $ticks ticks"
[ -s "$work/data/course-1-solo.ghost" ] || fail "no ghost file"

echo "$out" | grep -qx "Time Trial pause aid: PASS captured and resumed through ordinary input" || fail "pause aid"
echo "$out" | grep -qx "Time Trial pause graphics: PASS filter=linear internal_scale=2 surface scale=2" ||
  fail "pause graphics aid"
[ "$(head -c 15 "$work/pause.ppm" | tr '\n' ' ')" = "P6 240 160 255 " ] || fail "pause picture is not 240x160"
[ -s "$work/screens/tt-pause-graphics-edited.ppm" ] || fail "no capture of the edited graphics page"

tel="$work/telemetry.txt"
[ -f "$tel" ] || fail "no telemetry"
[ ! -e "$tel.tmp" ] || fail "telemetry temporary left"
[ "$(wc -l < "$tel")" -eq 1 ] || fail "telemetry is not one line"
read -r -a numbers < "$tel"
[ "${#numbers[@]}" -eq 13 ] || fail "telemetry has ${#numbers[@]} numbers"
[ "${numbers[0]}" = 3 ] || fail "telemetry phase ${numbers[0]}"
# The same race over damaged records: the personal best and the ghost (the first race's with one
# byte of its key changed, so it is no longer the ghost its name carries) are kept aside as ".bad"
# (one line each) and the course takes the new record and ghost.
trial() {  # DATA_DIR [ENV=VALUE ...]: the race with the results aids; stdout and stderr in DATA_DIR.out/.err
  local data=$1
  shift
  env SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy TOVA_AID_TT_RESULTS_REPLAY=1 "$@" \
    "$run" "$pack" 1 1 "$data/" 1 >"$data.out" 2>"$data.err"
}
damaged="$work/damaged"
mkdir -p "$damaged" && printf 'TOVA-PB damaged\n' >"$damaged/course-1-solo.pb" &&
  cp "$work/data/course-1-solo.ghost" "$damaged/course-1-solo.ghost" || fail "cannot make $damaged"
# Key word 2 starts at byte 24 of the file.
byte=$(od -An -tu1 -j24 -N1 "$damaged/course-1-solo.ghost" | tr -d ' ')
printf "$(printf '\\%03o' $(( byte ^ 1 )))" | dd of="$damaged/course-1-solo.ghost" bs=1 seek=24 conv=notrunc 2>/dev/null
cmp -s "$damaged/course-1-solo.ghost" "$work/data/course-1-solo.ghost" && fail "the ghost's key was not changed"
cp "$damaged/course-1-solo.pb" "$work/damaged.pb" && cp "$damaged/course-1-solo.ghost" "$work/damaged.ghost"
# And a data folder that refuses every write (read-only; as root, whose writes a mode does not
# stop, every temporary name is taken by a folder): one line for each failed save, the ghost
# prompt says so, and the results and the run go on to the course page.
readonly_dir="$work/read-only"
mkdir -p "$readonly_dir" || fail "cannot make $readonly_dir"
if [ "$(id -u)" = 0 ]; then
  mkdir "$readonly_dir/course-1-solo.pb.tmp" "$readonly_dir/course-1-solo.ghost.tmp"
else
  chmod a-w "$readonly_dir"
fi
# Both races at once: each is one thread.
trial "$readonly_dir" TOVA_AID_TT_SAVE_GHOST=refused &
readonly_pid=$!
trial "$damaged" TOVA_AID_TT_SAVE_GHOST=1 || { cat "$damaged.err"; fail "damaged records: exit $?"; }
grep -q "end=0 ticks=$ticks replays=0 finished=1 return=1 target=1$" "$damaged.out" || fail "damaged records: summary"
for name in course-1-solo.pb course-1-solo.ghost; do
  grep -qx "record file $damaged/$name was damaged; kept as $damaged/$name.bad" "$damaged.err" || fail "no line for $name"
  cmp -s "$damaged/$name.bad" "$work/damaged.${name##*.}" || fail "$name was not kept aside"
done
[ "$(sed -n 2p "$damaged/course-1-solo.pb" | cut -d' ' -f1)" = "$ticks" ] || fail "no new record over the damaged one"
grep -qx "Time Trial ghost saved: path=$damaged/course-1-solo.ghost ticks=$ticks mods=none" "$damaged.out" ||
  fail "no new ghost over the damaged one"

# The read-only race's outcome.
wait "$readonly_pid"
status=$?
chmod u+w "$readonly_dir"
[ "$status" = 0 ] || { cat "$readonly_dir.err"; fail "read-only data folder: exit $status"; }
grep -q "end=0 ticks=$ticks replays=0 finished=1 return=1 target=1$" "$readonly_dir.out" ||
  fail "read-only data folder: summary"
grep -qx "course=1 mode=Time Trial state=ghost save failed" "$readonly_dir.out" &&
  grep -qx "Time Trial ghost save refused: PASS notice shown, records not saved, results kept" "$readonly_dir.out" ||
  fail "read-only data folder: no ghost-save notice"
[ "$(cat "$readonly_dir.err")" = "failed to save personal best: $readonly_dir/course-1-solo.pb" ] ||
  { cat "$readonly_dir.err"; fail "read-only data folder: stderr"; }
[ -z "$(find "$readonly_dir" -type f)" ] || fail "read-only data folder: a file was written"
echo "PASS ticks=$ticks"
