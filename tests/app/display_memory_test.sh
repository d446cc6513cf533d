#!/usr/bin/env bash
# The real binary over thousands of frames on one renderer, in a window under Xvfb: "gpu" (the
# SDL GPU renderer), "gles" (OpenGL ES) or "software". Two tours: about 1,800 frames of the idle
# modern title, and a 3D Time Trial on host3d.pack driven to its finish by the route aid. In both
# the resident memory between the two memory lines of the aid grows by at most a few MB and the
# UI back end's live GPU objects (beyond its image cache) are the same. The title's tour captures
# match the software drawing of the same frames; on gpu and gles the 3D benchmark runs in the
# race, which runs beside the title's tours. On gpu the 3D scene back end's live GPU objects
# (beyond its caches) are the same too. A renderer the machine does not have makes the test
# skipped (exit 77).
# usage: display_memory_test.sh TOVA MENUS_PACK HOST3D_PACK PPM_COMPARE gpu|gles|software
set -uo pipefail
tova=$1
menus=$2
host3d=$3
compare=$4
backend=$5
source "$(dirname "$0")/binary_test_setup.sh"

# Blocks ASan holds back after a free would read as growth. ASan also hands freed memory back to
# the system every few seconds, so the drivers' short-lived buffers (about 10 MB on the GPU path)
# would come and go in the resident size: kept instead, the size is the high-water mark, which a
# leak keeps raising and those buffers reach within seconds. The exit-time leak report is left to
# the other tests of the binary: here it would list the X session's and the drivers' buffers,
# some from libraries already unloaded, which no suppression can name.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0:allocator_release_to_os_interval_ms=-1:detect_leaks=0"
# The software GL and Vulkan drivers draw these small frames on the calling thread: woken for every
# frame, their drawing threads cost about a quarter of the run's processor time and drew the same.
export LP_NUM_THREADS=0

case "$backend" in
  gpu) aid=(TOVA_AID_GPU=1); driver=vulkan ;;
  gles) aid=(TOVA_AID_GLES=1); driver=opengles2 ;;
  software) aid=(); driver= ;;
  *) echo "FAIL: unknown back end $backend"; exit 1 ;;
esac
grow_limit_kb=6144

# tour NAME PACK SCRIPT ENV...: one menu tour with the back end's renderer; with $frames set the
# tour captures a frame at each step.
frames=1
tour() {
  local name=$1 pack=$2 script=$3
  shift 3
  mkdir -p "$work/$name"
  local capture=()
  [ -n "$frames" ] && capture=("$work/$name/frames")
  env "${aid[@]}" "$@" "$tova" --menu-tour "$pack" "$work/$name/save" "$script" "${capture[@]}" \
    >"$work/$name/out" 2>"$work/$name/err"
  echo $? >"$work/$name/status"
  if [ -n "$driver" ] && grep -qx "faithful Time Trial host failed: SDL renderer" "$work/$name/err"; then
    touch "$work/$name/skipped"
  fi
}

# skip_without NAME: the tour NAME found no renderer of the back end: skipped, once the tour still
# running beside it has ended.
skip_without() {
  [ -e "$work/$1/skipped" ] || return 0
  wait
  echo "skipped: no $backend renderer under this display"
  exit 77
}

# check_memory NAME FIRST LAST: both memory lines, growth within the limit, the UI and 3D scene
# back ends' objects unchanged.
check_memory() {
  local name=$1 first last
  first=$(grep -E "^Aid memory: frame=$2 " "$work/$name/out")
  last=$(grep -E "^Aid memory: frame=$3 " "$work/$name/out")
  if [ -z "$first" ] || [ -z "$last" ]; then
    echo "FAIL: $name: memory lines: $(grep '^Aid memory' "$work/$name/out")"; failed=1; return
  fi
  local rss1 rss2 objects1 objects2 scene1 scene2
  rss1=$(sed -E 's/.* rss_kb=([0-9]+) .*/\1/' <<<"$first")
  rss2=$(sed -E 's/.* rss_kb=([0-9]+) .*/\1/' <<<"$last")
  objects1=$(sed -E 's/.* ui_objects=([0-9]+) .*/\1/' <<<"$first")
  objects2=$(sed -E 's/.* ui_objects=([0-9]+) .*/\1/' <<<"$last")
  scene1=$(sed -E 's/.* scene_objects=([0-9]+) .*/\1/' <<<"$first")
  scene2=$(sed -E 's/.* scene_objects=([0-9]+) .*/\1/' <<<"$last")
  echo "$backend $name: frames $2..$3 rss ${rss1}..${rss2} kB, UI back end objects ${objects1}..${objects2}," \
    "3D scene objects ${scene1}..${scene2}"
  [ "$rss1" -gt 0 ] && [ $((rss2 - rss1)) -le "$grow_limit_kb" ] ||
    { echo "FAIL: $name: resident memory grew from $rss1 to $rss2 kB"; failed=1; }
  [ "$objects1" = "$objects2" ] || { echo "FAIL: $name: UI back end objects went from $objects1 to $objects2"; failed=1; }
  [ "$scene1" = "$scene2" ] || { echo "FAIL: $name: 3D scene objects went from $scene1 to $scene2"; failed=1; }
}

passed() {  # passed NAME: exit 0 and the tour's PASS line
  if [ "$(cat "$work/$1/status")" != 0 ] || ! grep -q '^Menu tour: PASS ' "$work/$1/out"; then
    echo "FAIL: $1: $(cat "$work/$1/status") $(tail -n 3 "$work/$1/out") $(tail -n 5 "$work/$1/err")"; failed=1
  fi
}

# A 3D Time Trial, beside the title's tours below (each is one process with its own memory lines):
# memory from frame 1000 (racing) to 2500 (still racing, before the results). The benchmark takes
# no captures.
frames=
race_env=(TOVA_MENU_TOUR_RACES=1 TOVA_MODERN_MENU_SIZE=256x144 TOVA_AID_MEMORY=1000,2500)
[ -n "$driver" ] && race_env+=(TOVA_AID_MESH_BENCHMARK=1)
tour race "$host3d" ADAAAArAAG "${race_env[@]}" &
race=$!
frames=1

# The idle title: twenty pauses of 90 frames after the first 30; a capture at each pause. Memory
# from frame 900 (the drivers' buffers reached: seen by frame 600 to 900) to 1800.
tour title "$menus" .................... TOVA_AID_MODERN_MENUS=1 TOVA_MODERN_MENU_SIZE=320x200 TOVA_AID_MEMORY=900,1800
skip_without title
passed title
check_memory title 900 1800
if [ -n "$driver" ]; then
  grep -q "^GPU UI compositor: driver=$driver " "$work/title/out" ||
    { echo "FAIL: title: not drawn through $driver: $(grep compositor "$work/title/out")"; failed=1; }
  # The first two captures against the software drawing of the same frames.
  aid=()
  tour reference "$menus" .. TOVA_AID_MODERN_MENUS=1 TOVA_MODERN_MENU_SIZE=320x200
  passed reference
  for frame in 000 001; do
    "$compare" "$work/title/frames/$frame.ppm" "$work/reference/frames/$frame.ppm" 2 >"$work/compare" ||
      { echo "FAIL: title capture $frame.ppm is not the title: $(cat "$work/compare")"; failed=1; }
  done
  case "$backend" in gpu) aid=(TOVA_AID_GPU=1) ;; gles) aid=(TOVA_AID_GLES=1) ;; esac
fi

wait "$race"
skip_without race
passed race
grep -qE '^3D Time Trial finish: course=101 ticks=[0-9]+ laps=1 ' "$work/race/out" ||
  { echo "FAIL: race: no finish: $(grep '^3D' "$work/race/out" | tail -n 3)"; failed=1; }
check_memory race 1000 2500
if [ -n "$driver" ]; then
  grep -qE '^3D offscreen completed throughput: width=[0-9]+ height=[0-9]+ views=1 samples=300 batches=19 .* immutable=1$' \
    "$work/race/out" || { echo "FAIL: race: benchmark: $(grep -i benchmark "$work/race/err")"; failed=1; }
fi

if [ "$failed" = 0 ]; then echo "display memory ($backend): PASS"; fi
exit "$failed"
