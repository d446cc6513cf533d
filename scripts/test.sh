#!/usr/bin/env bash
# Sets up the machine, checks the layout of the C++ files, builds the test
# build (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and the play build (the Release
# `tova` of scripts/play.sh) and runs every test: the test programs and the benchmarks' short runs
# under the sanitizers, the tests over the real binary on the play build's `tova` (a few short
# ones on the sanitized one too); then runs the row workers' tests and one short tour through the
# program under ThreadSanitizer, builds the fuzz targets and gives them one shared time budget.
# Each stage prints how long it took.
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

# The layout of every tracked .cpp and .h file against .clang-format (a few seconds): a change that
# is not laid out as the rest fails here; so does a dump named outside the program's own terms.
begin_stage
bash "$root/scripts/check_format.sh"
# The dumps that tests and scripts name keep the program's own extensions (an allow-list).
bash "$root/scripts/check_dump_names.sh"
end_stage format

begin_stage
build="$root/build/test"
play="$root/build/play"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVA_SANITIZE=ON \
  -DTOVA_FUZZ=OFF -DTOVA_PLAY_TOVA="$play/tova" >/dev/null
cmake --build "$build" -j "$jobs"
end_stage build

# The player's program, built as scripts/play.sh builds it: the tests over the real binary run it.
begin_stage
bash "$root/scripts/play_build.sh" "$play" "$jobs"
end_stage "play build"

begin_stage
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy
rm -f "$build"/gtest-results/*.xml
tests_status=0
# A test without a limit of its own gets 20 minutes: a hang must not use up the whole CI run.
(cd "$build" && ctest -j "$jobs" --timeout 1200 --output-on-failure --no-tests=error) || tests_status=$?
# Every GoogleTest program writes the cases it ran to gtest-results/: their count, and the ten
# tests that took longest (where the next speed-up is).
results=("$build"/gtest-results/*.xml)
if [ -e "${results[0]}" ]; then
  awk '/<testcase /{cases++} /<failure/{failed++}
       END {printf "tests: %d GoogleTest cases in %d programs, %d failed\n", cases, ARGC - 1, failed}' "${results[@]}"
fi
if [ -f "$build/Testing/Temporary/CTestCostData.txt" ]; then
  echo "tests: the ten slowest (seconds)"
  awk '/^---/{exit} NF==3{printf "  %8.1f  %s\n", $3, $1}' "$build/Testing/Temporary/CTestCostData.txt" \
    | sort -rn | sed -n 1,10p
fi
end_stage tests
[ "$tests_status" = 0 ] || exit "$tests_status"

# Under ThreadSanitizer: the programs that drive the row workers, and the program itself.
begin_stage
tsan="$root/build/tsan"
# clang at -O1 with line tables: it compiles this subset about twice as fast as -O2 and keeps the
# reports readable.
CC=clang CXX=clang++ cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DTOVA_SANITIZE_THREAD=ON -DTOVA_APP=ON -DTOVA_BENCH=OFF >/dev/null
cmake --build "$tsan" -j "$jobs" --target fixture_pack test_scene3d_scene_3d test_scene3d_scene_3d_raster \
  test_render3d_render_frame test_render3d_render_cpu test_present2d_race_scene_rows_fixture \
  test_present2d_race_scene_ground_3d_fixture tova
tsan_tests="test_scene3d_scene_3d|test_scene3d_scene_3d_raster|test_render3d_render_frame|test_render3d_render_cpu"
tsan_tests+="|test_present2d_race_scene_rows_fixture|test_present2d_race_scene_ground_3d_fixture|fixture_pack_write"
# Of those programs, the cases that drive the workers.
(cd "$tsan" && TSAN_OPTIONS=halt_on_error=1 GTEST_FILTER='*Scene3d*:*RaceGround3d*:*Render*:*RaceSceneRows*:*RaceSceneGround3d*' \
  ctest -j "$jobs" --output-on-failure --no-tests=error -R "^($tsan_tests)\$")
# One short tour through the program on SDL's software renderer, over the test build's packs: the
# threads beside the main one (the import worker, the loading picture, the content-load job, the
# 3D row workers) under the checker; any report fails it.
bash "$root/tests/app/thread_tour.sh" "$tsan/tova" "$build/fixture/menus.pack" "$build/fixture/synthetic.pack" \
  "$build/fixture/host3d.pack"
end_stage "thread sanitizer"

# The fuzz targets in a tree of their own: the fuzzers' coverage tracing makes code about three
# times slower, so the test build, whose runs over the real binary take most of the test time,
# is built without it.
begin_stage
fuzz_build="$root/build/fuzz"
# Optimised, with line tables for the reports; only the fuzz targets and what they link are built.
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DTOVA_FUZZ=ON -DTOVA_TESTS=OFF -DTOVA_BENCH=OFF -DTOVA_APP=OFF >/dev/null
fuzz="$fuzz_build/fuzz"
targets=()
for src in "$root"/fuzz/*.cpp; do targets+=("fuzz_$(basename "$src" .cpp)"); done
cmake --build "$fuzz_build" -j "$jobs" --target "${targets[@]}"
# Starting corpora, written by the test tree's writers (built there already; under a second): the
# files the program saves and the sections of the test packs (fuzz_seeds), the kit's packs, the
# 3D fixture ring and Kestin files; and for every target one short input per selector byte and
# the one input an empty corpus starts from. libFuzzer reads them beside the corpus it writes
# (fuzz/corpus/NAME).
seeds="$fuzz/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/fuzz_asset_pack_open" "$seeds/kestin"
[ -f "$build/fixture/fixture.pack" ] || "$build/tests/fixture_pack" "$build/fixture/fixture.pack"
packs=()
for pack in course3d host3d menus synthetic; do
  [ -f "$build/fixture/$pack.pack" ] && packs+=("$build/fixture/$pack.pack")
done
"$build/tests/fuzz_seeds" "$seeds" "$build/fixture/fixture.pack" "${packs[@]}"
"$build/tests/asset_pack_seeds" "$seeds/fuzz_asset_pack_open"
# The same packs as whole title-backgrounds files (an even first byte).
mkdir -p "$seeds/fuzz_title_companion"
for pack in "$seeds"/fuzz_asset_pack_open/*; do
  { printf '\0'; cat "$pack"; } >"$seeds/fuzz_title_companion/$(basename "$pack")"
done
# The 3D fixture ring's pack as a whole 3D pack (mode byte 0).
if [ -f "$build/fixture/course3d.pack" ]; then
  mkdir -p "$seeds/fuzz_course3d_pack"
  { printf '\0'; cat "$build/fixture/course3d.pack"; } >"$seeds/fuzz_course3d_pack/course3d.pack"
fi
"$build/tests/kestin_seeds" "$seeds/kestin" >/dev/null
for kind in btx bmd animations; do mv "$seeds/kestin/$kind" "$seeds/fuzz_kestin_$kind"; done
rmdir "$seeds/kestin"
for name in "${targets[@]}"; do
  mkdir -p "$seeds/$name"
  printf '\n' >"$seeds/$name/newline"  # what libFuzzer runs first on an empty corpus
  for selector in 0 1 2 3 4 5 6 7; do
    printf "\\x0$selector\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0" >"$seeds/$name/selector-$selector"
  done
done
end_stage "fuzz build"

begin_stage
total=${TOVA_FUZZ_SECONDS:-300}
count=${#targets[@]}
# The targets run $jobs at a time, so each gets total * jobs / count seconds (at least 1).
seconds=$(( total * jobs / count ))
[ "$seconds" -ge 1 ] || seconds=1
echo "fuzz: $count targets, ${seconds}s each, $jobs side by side (budget ${total}s)"
# Each line says where the target started: its seed files, and the coverage and corpus libFuzzer
# reports once it has run them (INITED).
run_one() {
  local name=$1 seconds=$2 rate start count
  local corpora=("$fuzz/corpus/$name" "$fuzz/seeds/$name")
  grep -qx "$name" "$fuzz/seeds/section-targets.txt" && corpora+=("$fuzz/seeds/sections")
  mkdir -p "$fuzz/corpus/$name"
  count=$(find "${corpora[@]:1}" -type f | wc -l)
  if "$fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 "${corpora[@]}" >"$fuzz/$name.log" 2>&1; then
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$fuzz/$name.log" | tail -n 1)
    start=$(sed -n 's/.*INITED cov: \([0-9]*\) ft: [0-9]* corp: \([0-9]*\)\/\([0-9a-zA-Z]*\).*/cov \1, corpus \2 inputs of \3/p' \
      "$fuzz/$name.log" | sed -n 1p)
    echo "fuzz: $name from $count seeds (started at ${start:-?}) ran ${seconds}s clean, ${rate:-?} inputs/s"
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
