#!/usr/bin/env bash
# An archive dropped on the Mods tab of the real binary: the modern menus from the title's
# Options entry, the shoulder tab to Mods, the drop installs the archive, turns it on and applies
# it; settings.json lists it and the next start loads it.
# usage: shell_store_tour_test.sh TOVA MENUS_PACK MOD_ZIP
set -uo pipefail
tova=$1
menus=$2
mod_zip=$3
source "$(dirname "$0")/binary_test_setup.sh"

"$mod_zip" "$work/dropped.zip" \
  'mod.json={"id":"dropped","name":"Dropped Mod","version":"1.0.0","api_version":1,"script":"main.lua"}' \
  'main.lua=-- nothing to do' || { echo "FAIL: mod_zip"; exit 1; }
export TOVA_AID_MODERN_MENUS=1 TOVA_MODERN_MENU_SIZE=640x360 TOVA_AID_PERSIST_SETTINGS=1
export TOVA_MENU_TOUR_DROP_FILE="$work/dropped.zip"

# Title: down to Options, open it; three tabs right to Mods; drop the archive; wait a step.
run --menu-tour "$menus" "$work/save" 'DDDArrrF.'
for line in 'mod archive installed: dropped 1.0.0' \
  'mod selection applied: count=1; records and ghosts use this content identity'; do
  grep -qxF -- "$line" "$work/out" || { echo "FAIL: no '$line' in: $(cat "$work/out") $(cat "$work/err")"; failed=1; }
done
[ "$status" = 0 ] || { echo "FAIL: the tour ended with $status: $(cat "$work/err")"; failed=1; }
[ -f "$work/data/mods/dropped.zip" ] || { echo "FAIL: the archive is not in the mods folder"; failed=1; }
grep -q '"dropped"' "$work/data/settings.json" || { echo "FAIL: settings.json does not list the mod"; failed=1; }

# The next start loads it.
run --menu-tour "$menus" "$work/save" '.'
grep -qxF 'mod scripts: 1 of 1 active' "$work/out" || { echo "FAIL: the next start: $(cat "$work/out")"; failed=1; }

if [ "$failed" = 0 ]; then echo "store tour: PASS"; fi
exit "$failed"
