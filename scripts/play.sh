#!/usr/bin/env bash
# Sets up the machine, builds the play build and starts TOVA Tivel with any arguments given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="$root/build/play"
bash "$root/scripts/play_build.sh" "$build" "$(nproc)"
exec "$build/tova" "$@"
