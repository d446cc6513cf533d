#!/usr/bin/env bash
# Sets up the machine, builds the test build (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test; then, when clang is present, builds the fuzz targets and gives them one
# shared time budget. Each stage prints how long it took.
#   TOVA_FUZZ_SECONDS  the fuzz runs' whole wall-clock budget in seconds (default 300), split
#                      evenly across the targets, which run side by side (one per core)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

stage_start=0
begin_stage() { stage_start=$(date +%s.%N); }
end_stage() {
  awk -v name="$1" -v start="$stage_start" -v now="$(date +%s.%N)" \
    'BEGIN { printf "stage %s: %.1f s\n", name, now - start }'
}

begin_stage
bash "$root/scripts/setup.sh"
end_stage setup

begin_stage
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVA_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"
end_stage build

begin_stage
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy
(cd "$build" && ctest -j "$jobs" --output-on-failure --no-tests=error)
end_stage tests

# The row workers under ThreadSanitizer: only the programs that drive them are built there.
begin_stage
tsan="$root/build/tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVA_SANITIZE_THREAD=ON -DTOVA_APP=OFF \
  -DTOVA_BENCH=OFF >/dev/null
cmake --build "$tsan" -j "$jobs" --target fixture_pack test_scene3d_scene_3d test_scene3d_scene_3d_raster \
  test_render3d_render_frame test_render3d_render_cpu test_present2d_race_scene_rows_fixture \
  test_present2d_race_scene_ground_3d_fixture
(cd "$tsan" && TSAN_OPTIONS=halt_on_error=1 ctest -j "$jobs" --output-on-failure --no-tests=error \
  -R "Scene3d|RaceGround3d|Render|RaceSceneRows|RaceSceneGround3d|fixture_pack_write")
end_stage "thread sanitizer"

if command -v clang++ >/dev/null 2>&1; then
  begin_stage
  fuzz="$root/build/fuzz"
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOVA_FUZZ=ON -DTOVA_APP=OFF >/dev/null
  # Only the fuzz targets and what they link: the modules no target uses are not built again.
  targets=()
  for src in "$root"/fuzz/*.cpp; do targets+=("fuzz_$(basename "$src" .cpp)"); done
  cmake --build "$fuzz" -j "$jobs" --target "${targets[@]}"
  end_stage "fuzz build"

  begin_stage
  total=${TOVA_FUZZ_SECONDS:-300}
  count=${#targets[@]}
  # The targets run $jobs at a time, so each gets total * jobs / count seconds (at least 1).
  seconds=$(( total * jobs / count ))
  [ "$seconds" -ge 1 ] || seconds=1
  echo "fuzz: $count targets, ${seconds}s each, $jobs side by side (budget ${total}s)"
  run_one() {
    local name=$1 seconds=$2 rate
    mkdir -p "$fuzz/corpus/$name"
    if "$fuzz/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 "$fuzz/corpus/$name" \
      >"$fuzz/$name.log" 2>&1; then
      rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$fuzz/$name.log" | tail -n 1)
      echo "fuzz: $name ran ${seconds}s clean, ${rate:-?} inputs/s"
    else
      echo "fuzz: $name FAILED"; tail -n 40 "$fuzz/$name.log"; return 1
    fi
  }
  export -f run_one
  export fuzz
  failed=0
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2"' _ {} "$seconds" || failed=1
  end_stage "fuzz runs"
  [ "$failed" = 0 ] || exit 1
fi
