#!/usr/bin/env bash
# Times the whole CI run the way a small CI machine meets it: a clean clone of this checkout's
# HEAD, two cores, no compiler cache. The test command prints each stage's time and the ten
# slowest tests; the total is printed at the end.
#   scripts/measure_ci.sh [CLONE_DIR] [CORES]   (defaults: /tmp/tova-ci-measure, 0,1)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
clone=${1:-/tmp/tova-ci-measure}
cores=${2:-0,1}
rm -rf "$clone"
git clone -q "$root" "$clone"
cd "$clone"
start=$(date +%s)
status=0
CI=true CCACHE_DISABLE=1 taskset -c "$cores" bash .ci/run || status=$?
echo "measure: exit $status after $(( $(date +%s) - start )) s on cores $cores ($(taskset -c "$cores" nproc) threads)"
exit "$status"
