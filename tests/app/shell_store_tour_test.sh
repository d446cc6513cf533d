#!/usr/bin/env bash
# The Mods tab of the real binary: the modern menus from the title's Options entry, the shoulder
# tab to Mods. A built-in store mod, then an archive dropped on the tab, are each installed once,
# turned on and applied; settings.json lists both and the next start loads them.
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

# Title: down to Options, open it; three tabs right to Mods; down to Store, open it and wait for
# the catalog; open the first entry, install it and wait for the download and the apply. Then
# back out of the entry and the store, drop the archive and wait a step.
run --menu-tour "$menus" "$work/save" 'DDDArrrDDA.AA..BBF.'
# Each line exactly once: a press that starts the download must not install twice.
for line in 'store catalog: official (3 mods)' 'mod archive installed: lap-bonus 1.0.0' \
  'mod selection applied: count=1; records and ghosts use this content identity' \
  'mod archive installed: dropped 1.0.0' \
  'mod selection applied: count=2; records and ghosts use this content identity'; do
  [ "$(grep -cxF -- "$line" "$work/out")" = 1 ] ||
    { echo "FAIL: not one '$line' in: $(cat "$work/out") $(cat "$work/err")"; failed=1; }
done
[ "$status" = 0 ] || { echo "FAIL: the tour ended with $status: $(cat "$work/err")"; failed=1; }
for id in lap-bonus dropped; do
  [ -f "$work/data/mods/$id.zip" ] || { echo "FAIL: $id.zip is not in the mods folder"; failed=1; }
done
grep -q '"mods": \["lap-bonus", "dropped"\]' "$work/data/settings.json" ||
  { echo "FAIL: settings.json does not list both mods: $(cat "$work/data/settings.json")"; failed=1; }

# The next start loads them.
run --menu-tour "$menus" "$work/save" '.'
for line in 'mod loaded: lap-bonus 1.0.0 (Final Lap Mushroom) from zip' 'mod scripts: 2 of 2 active'; do
  grep -qxF -- "$line" "$work/out" || { echo "FAIL: the next start has no '$line': $(cat "$work/out")"; failed=1; }
done

if [ "$failed" = 0 ]; then echo "store tour: PASS"; fi
exit "$failed"
