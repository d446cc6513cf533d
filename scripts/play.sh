#!/usr/bin/env bash
# Sets up the machine, builds the play build and starts TOVA Tivel with any arguments given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="$root/build/play"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tova
exec "$build/tova" "$@"
