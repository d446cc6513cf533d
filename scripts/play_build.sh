#!/usr/bin/env bash
# Builds the play build, the Release `tova` a player starts, into BUILD_DIR with JOBS jobs.
# scripts/play.sh builds it so and so does the test command, which runs the tests over the real
# binary on it: one list of options for both, so the program CI tests is the one a player builds.
# usage: play_build.sh BUILD_DIR JOBS
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1 jobs=$2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target tova
