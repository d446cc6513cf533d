#!/usr/bin/env bash
# Sets up the machine, builds the test build (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test; then gives each fuzz target a short run when clang is present.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

jobs=$(nproc)
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVA_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy
(cd "$build" && ctest -j "$jobs" --output-on-failure --no-tests=error)

if command -v clang++ >/dev/null 2>&1; then
  fuzz="$root/build/fuzz"
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOVA_FUZZ=ON -DTOVA_APP=OFF >/dev/null
  cmake --build "$fuzz" -j "$jobs"
  seconds=${TOVA_FUZZ_SECONDS:-20}
  # Each target gets a short bounded run with its own corpus; they run side by side.
  run_one() {
    local target=$1 seconds=$2 name
    name=$(basename "$target")
    mkdir -p "$fuzz/corpus/$name"
    if "$target" -max_total_time="$seconds" -print_final_stats=0 "$fuzz/corpus/$name" >"$fuzz/$name.log" 2>&1; then
      echo "fuzz: $name ran ${seconds}s clean"
    else
      echo "fuzz: $name FAILED"; tail -n 40 "$fuzz/$name.log"; return 1
    fi
  }
  export -f run_one
  export fuzz
  failed=0
  find "$fuzz/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -perm -u+x | sort |
    xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2"' _ {} "$seconds" || failed=1
  [ "$failed" = 0 ] || exit 1
fi
