#!/usr/bin/env bash
# The program's command line over the real binary: the help text, usage errors, operand
# checks, pack errors, commands stopped by what they lack, and the first-run route. The
# game shell's own runs are game_shell_test.sh.
# usage: command_line_test.sh TOVA FIXTURE_PACK FERROW_IMAGE_WRITER
set -uo pipefail
tova=$1
fixture=$2
ferrow_image=$3
source "$(dirname "$0")/binary_test_setup.sh"

expect() { expect_exact "$@"; }

usage="usage: $tova PACK (see --help for development commands)"

# ---- --help: the usage text with the program name for every %s, then the commands ----
cat >"$work/help" <<'TEXT'
usage: %s [PACK] [--mods-dir PATH] [--mod ID ...] [--no-mods]
       %s --rom ROM [launch options]   (first start with this ROM)
       %s --import ROM [PACK]          (convert your ROM; default PACK is game.pack
                                       in the data directory or TOVA_DATA_DIR)
       %s --import-game ROM [MODS_DIR] (add Ferrow / Tundrel (US) content as a mod;
                                       default MODS_DIR is mods/ in the data directory)
Without PACK, plays the imported game.pack, or asks for your ROM first;
a pack from an older importer offers to convert the ROM again.
Launch the title menu, then choose Pallo GP or Time Trial.
Keyboard: arrows move, Enter/Z choose, Space starts, Esc/X backs out.
Controllers use the D-pad, A/B and Start.
Launch options (temporary overrides after PACK):
  --watch-mods/--no-watch-mods (reload changed mods in menus; F5 reloads manually)
  --window-scale 1..8 --fullscreen/--windowed --vsync/--no-vsync
  --aspect 3:2|16:9|21:9|WIDTH:HEIGHT|auto
  --internal-scale 1..8 --fit-scaling/--integer-scaling
  --filter nearest|linear --volume 0..100 --steering-deadzone 1..30000
  --short-transitions/--original-transitions --interpolate/--no-interpolate
  --render-fps 0..1000 (0 uncapped, interpolation must be enabled)
  --wide-ui-backgrounds/--no-wide-ui-backgrounds (optional menu panoramas)
  --touch-controls/--no-touch-controls (menu and Player 1 touch pad)
  --artwork-lod original|high|max (available sprite artwork quality)
  --race-renderer original|3d (optional 3D graphics with supported-content fallback)
  --[no-]immersive-camera (closer chase on 3D courses; default off)
  --[no-]smooth-3d --[no-]dynamic-camera --[no-]camera-shake (3D race motion)
  --[no-]hd2d-dof --[no-]hd2d-bloom --[no-]hd2d-ao (GPU depth and glow)
  --[no-]hd2d-grade --[no-]hd2d-fog --[no-]hd2d-light --[no-]hd2d-scale (GPU finish)
  --[no-]drift-sparks --[no-]boost-effects --[no-]kart-trails (3D race particles)
  --drift-extras off|tiers|tiers-air-boost (original 2D handling with optional boost rewards)
    tiers: drift-release boosts; tiers-air-boost also adds air tricks and landing boosts.
    Each selection keeps separate records and ghosts; modern physics belongs to 3D courses.
  --driving-profile original|modern|modern-air (compatible aliases for drift extras)
  --key-{accelerate,brake,left,right,hop,item,aim-up,aim-down} SCANCODE
  --pad-{accelerate,brake,hop,item} BUTTON
  --key2-{accelerate,brake,left,right,hop,item,aim-up,aim-down} SCANCODE (player 2)
  --asset-source drivers|items|courses=ID|@base|auto (per-category priority)
Development commands:
  --recovered-smoke PACK [COURSE CHARACTER]
  --time-trial-direct PACK COURSE CHARACTER
  --gp-race PACK COURSE CHARACTER
  --battle-menu-smoke PACK ARENA:0..3 CHARACTER [CLASS:0..2] [launch options]
  --vs-smoke PACK PLAYERS:2..4 COURSE [SETTINGS] (local VS through the menu)
  --battle-smoke PACK PLAYERS:2..4 ARENA:0..3 [SETTINGS] (local Battle through the menu)
  --quick-run-menu-smoke PACK CUP CHARACTER [CLASS:0..2 [OPTIONS:0..7]] [SETTINGS]
  --quick-run-replay-smoke PACK CUP CHARACTER [CLASS:0..2 [OPTIONS:0..7]] [SETTINGS]
  --gp-smoke PACK COURSE CHARACTER [CLASS:0..2]
  --gp-smoke-all PACK COURSE CHARACTER [CLASS:0..2]
  --gp-cup-smoke PACK CUP:0..9|11..15 CHARACTER [CLASS:0..2 [RENDER_FPS:0|60|120|144]] [SETTINGS]
  --shell-smoke PACK SAVE_DIRECTORY [CHARACTER] [SETTINGS] (SDL ordinary-menu Time Trial/results/GP route)
  --menu-tour PACK SAVE_DIRECTORY SCRIPT [FRAME_DIRECTORY] [SETTINGS] (press ABSEUDLRlr/. on settled menus)
  --time-trial-replay PACK INPUT COURSE CHARACTER [SETTINGS]
  --time-trial-finished-replay PACK INPUT COURSE CHARACTER [SETTINGS]
  --mesh-replay PACK INPUT [SETTINGS]
  --mesh-finished-replay PACK INPUT [SETTINGS]
  --frontend-input-replay PACK INPUT
  --first-run-smoke ROM|-|keep SAVE_DIRECTORY [SETTINGS] (hidden first start or stale-pack
                                       reimport, then --shell-smoke; - = remembered ROM)
  --first-run-tour ROM|-|keep SAVE_DIRECTORY SCRIPT [...] (the same, then --menu-tour)
  --export-course-pack-sections SKY COURSE TILES PALETTES ROM OUTPUT METADATA
TEXT
awk -v program="$tova" '{ gsub(/%s/, program); print }' "$work/help" >"$work/help.expected"
expect 0 "" --help
if ! cmp -s "$work/out" "$work/help.expected"; then
  echo "FAIL: --help text differs:"; diff "$work/help.expected" "$work/out"; failed=1
fi
[ "$(wc -l <"$work/out")" = 59 ] || { echo "FAIL: --help is not 59 lines"; failed=1; }

# ---- Usage errors (exit 2): each names what it refuses, a command with its own usage line ----
expect 2 "$usage" --help x
expect 2 "$usage" --time-trial "$fixture" --fullscreen    # the internal command takes no options
expect 2 "--bogus: unknown launch option (see --help)" --bogus
expect 2 "--bogus: unknown launch option (see --help)" --bogus "$fixture"
expect 2 "--bogus: unknown launch option (see --help)" --fullscreen --bogus
expect 2 "--bogus: unknown launch option (see --help)" "$fixture" --bogus
expect 2 "usage: $tova --time-trial-direct PACK COURSE CHARACTER" --time-trial-direct "$fixture" 3 1 --mirror
expect 2 "usage: $tova --frontend-input-replay PACK INPUT" --frontend-input-replay "$fixture"
expect 2 "usage: $tova --recovered-smoke PACK [COURSE CHARACTER]" --recovered-smoke "$fixture" 1
expect 2 "usage: $tova --menu-tour PACK SAVE_DIRECTORY SCRIPT [FRAME_DIRECTORY] [SETTINGS]" --menu-tour "$fixture"
expect 2 "usage: $tova --vs-smoke PACK PLAYERS:2..4 COURSE [SETTINGS]" --vs-smoke "$fixture" 2
expect 2 "usage: $tova --first-run-smoke ROM|-|keep SAVE_DIRECTORY [SETTINGS]" --first-run-smoke "$work/dump.vhx"
expect 2 "usage: $tova --rom ROM [launch options]" --rom
expect 2 "usage: $tova --import ROM [PACK]" --import
expect 2 "usage: $tova --import-game ROM [MODS_DIR]" --import-game a b c
expect 2 "--window-scale: launch option is out of range (see --help)" "$fixture" --window-scale 9
expect 2 "--aspect: aspect ratio must be between 3:2 and 32:5 (see --help)" "$fixture" --aspect 4:3

# ---- Bad operands: one line naming the operand and what it must be, exit 2 ----
# Every command of --help, each of its operands that can be refused, before any pack, dump or
# file is read. A path must fit the file services whole (4095 bytes).
long=$(head -c 4096 /dev/zero | tr '\0' a)
must() { echo "$1: $2 must be $3 (see --help)"; }
id="a number from 1 to 4294967295"
class="a number from 0 to 2"
path="a path of 1 to 4095 bytes"
bad_operands=(
  "$(must "$tova" PACK "$path")|$long"
  "$(must "$tova" PACK "$path")|"
  "$(must --rom ROM "$path")|--rom|$long"
  "--window-scale: launch option is out of range (see --help)|--rom|$work/dump.vhx|--window-scale|9"
  "--mods-dir needs a directory of at most 4095 bytes (see --help)|$fixture|--mods-dir|$long"
  "--window-scale: launch option is out of range (see --help)|--window-scale|9"
  "--internal-scale: launch option needs a value (see --help)|--fullscreen|--internal-scale"
  "--mods-dir needs a directory of at most 4095 bytes (see --help)|--mods-dir|$long"
  "ROM path too long|--import|$long"
  "pack path too long|--import|$work/dump.vhx|$long"
  "ROM path too long|--import-game|$long"
  "mods directory path too long|--import-game|$work/dump.wrz|$long"
  "$(must --recovered-smoke PACK "$path")|--recovered-smoke|$long"
  "$(must --recovered-smoke COURSE "$id")|--recovered-smoke|$fixture|4294967296|1"
  "$(must --recovered-smoke CHARACTER "$id")|--recovered-smoke|$fixture|1|0"
  "$(must --time-trial-direct COURSE "$id")|--time-trial-direct|$fixture|0|1"
  "$(must --time-trial-direct CHARACTER "$id")|--time-trial-direct|$fixture|1|1x"
  "$(must --gp-race COURSE "$id")|--gp-race|$fixture|-1|1"
  "$(must --gp-race CHARACTER "$id")|--gp-race|$fixture|1|0x"
  "$(must --battle-menu-smoke ARENA "a number from 0 to 3")|--battle-menu-smoke|$fixture|4|1"
  "$(must --battle-menu-smoke CHARACTER "$id")|--battle-menu-smoke|$fixture|0|0"
  "$(must --battle-menu-smoke CLASS "$class")|--battle-menu-smoke|$fixture|0|1|3"
  "$(must --vs-smoke PLAYERS "a number from 2 to 4")|--vs-smoke|$fixture|1|0"
  "$(must --vs-smoke COURSE "a number from 0 to 4294967295")|--vs-smoke|$fixture|2|x"
  "$(must --battle-smoke PLAYERS "a number from 2 to 4")|--battle-smoke|$fixture|5|0"
  "$(must --battle-smoke ARENA "a number from 0 to 3")|--battle-smoke|$fixture|2|4"
  "$(must --battle-smoke ARENA "a number from 0 to 3")|--battle-smoke|$fixture|2|8"
  "$(must --quick-run-menu-smoke CUP "a number from 0 to 9 or 11 to 15")|--quick-run-menu-smoke|$fixture|10|1"
  "$(must --quick-run-menu-smoke CHARACTER "$id")|--quick-run-menu-smoke|$fixture|0|x"
  "$(must --quick-run-menu-smoke CLASS "$class")|--quick-run-menu-smoke|$fixture|0|1|3"
  "$(must --quick-run-menu-smoke OPTIONS "a number from 0 to 7")|--quick-run-menu-smoke|$fixture|0|1|0|8"
  "$(must --quick-run-replay-smoke CUP "a number from 0 to 9 or 11 to 15")|--quick-run-replay-smoke|$fixture|16|1"
  "$(must --quick-run-replay-smoke OPTIONS "a number from 0 to 7")|--quick-run-replay-smoke|$fixture|0|1|0|010"
  "$(must --gp-smoke PACK "$path")|--gp-smoke|$long|1|1"
  "$(must --gp-smoke COURSE "$id")|--gp-smoke|$fixture|x|1"
  "$(must --gp-smoke CLASS "$class")|--gp-smoke|$fixture|3|1|3"
  "$(must --gp-smoke-all CHARACTER "$id")|--gp-smoke-all|$fixture|1|0"
  "$(must --gp-smoke-all CLASS "$class")|--gp-smoke-all|$fixture|1|1|0x3"
  "$(must --gp-cup-smoke CUP "a number from 0 to 9 or 11 to 15")|--gp-cup-smoke|$fixture|10|1"
  "$(must --gp-cup-smoke RENDER_FPS "0, 60, 120 or 144")|--gp-cup-smoke|$fixture|0|1|0|30"
  "$(must --shell-smoke SAVE_DIRECTORY "$path")|--shell-smoke|$fixture|$long"
  "$(must --shell-smoke CHARACTER "$id")|--shell-smoke|$fixture|$work/save|0"
  "$(must --menu-tour SAVE_DIRECTORY "$path")|--menu-tour|$fixture|$long|script"
  "$(must --menu-tour SCRIPT "$path")|--menu-tour|$fixture|$work/save|$long"
  "$(must --menu-tour FRAME_DIRECTORY "$path")|--menu-tour|$fixture|$work/save|script|$long"
  "$(must --time-trial-replay INPUT "$path")|--time-trial-replay|$fixture|$long|1|1"
  "$(must --time-trial-replay CHARACTER "$id")|--time-trial-replay|$fixture|input|1|0"
  "$(must --time-trial-finished-replay COURSE "$id")|--time-trial-finished-replay|$fixture|input|x|1"
  "$(must --mesh-replay INPUT "$path")|--mesh-replay|$fixture|$long"
  "$(must --mesh-finished-replay INPUT "$path")|--mesh-finished-replay|$fixture|"
  "$(must --frontend-input-replay INPUT "$path")|--frontend-input-replay|$fixture|$long"
  "$(must --first-run-smoke ROM "$path")|--first-run-smoke|$long|$work/save"
  "$(must --first-run-smoke SAVE_DIRECTORY "$path")|--first-run-smoke|$work/dump.vhx|$long"
  "$(must --first-run-smoke CHARACTER "$id")|--first-run-smoke|-|$work/save|0"
  "$(must --first-run-tour ROM "$path")|--first-run-tour|$long|$work/save|script"
  "$(must --first-run-tour SCRIPT "$path")|--first-run-tour|keep|$work/save|$long"
  "--export-course-pack-sections: SKY must be a path of 1 to 4095 bytes|--export-course-pack-sections|$long|b|c|d|e|f|g"
  "--export-course-pack-sections: METADATA must be a path of 1 to 4095 bytes|--export-course-pack-sections|a|b|c|d|e|f|"
)
for row in "${bad_operands[@]}"; do
  IFS='|' read -r -a words <<<"$row|"
  line=${words[0]}
  # The "|" added keeps an empty last operand (read drops one empty field at the end).
  expect 2 "$line" "${words[@]:1}"
done
# None of them converted a dump or remembered one.
if [ -e "$work/data/game.pack" ] || [ -e "$work/data/rom-path.txt" ]; then
  echo "FAIL: a refused command line converted or remembered a dump"; failed=1
fi

# ---- Numbers read the one way --help's ranges are read: decimal, "0x" hexadecimal, leading-zero
# octal; the run uses the value the check accepted ----
expect 1 "local multiplayer smoke: arena 3 unavailable" --battle-smoke "$fixture" 2 0x3
expect 1 "local multiplayer smoke: arena 3 unavailable" --battle-smoke "$fixture" 2 3
expect 1 "GP smoke selection failed course=8 character=1" --gp-smoke "$fixture" 010 1
expect 1 "GP smoke selection failed course=8 character=1" --gp-smoke "$fixture" 8 1
expect 1 "GP smoke selection failed course=10 character=1" --gp-smoke "$fixture" 10 1
expect 1 "race selection failed course=8 character=1: not_found" --recovered-smoke "$fixture" 010 0x1

# ---- Packs read directly ----
head -c 4096 /dev/zero >"$work/zero.pack"
expect 1 "could not read pack: $work/missing.pack" --recovered-smoke "$work/missing.pack"
expect 1 "pack rejected: bad_magic" --recovered-smoke "$work/zero.pack"
expect 1 "pack rejected: bad_magic" --gp-smoke "$work/zero.pack" 3 1 --mirror   # accepted in mirror mode
expect 1 "pack rejected: bad_magic" --time-trial-direct "$work/zero.pack" 0x3 +1
# The 3D replay verification reads its replay after the pack.
expect 1 "Could not read 3D Time Trial replay: $work/none.replay" --mesh-replay "$fixture" "$work/none.replay"
: >"$work/empty.replay"
expect 1 "3D Time Trial replay exceeds the bounded stream size" --mesh-finished-replay "$fixture" "$work/empty.replay"
head -c 300 /dev/zero >"$work/zero.replay"
expect 1 "Invalid 3D Time Trial replay header" --mesh-replay "$fixture" "$work/zero.replay" --fullscreen

# ---- Packs through the start-up cache ----
expect 1 "$work/missing.pack: Could not read game pack" --shell-smoke "$work/missing.pack" "$work/save"
expect 1 "$work/zero.pack: Pack rejected: bad_magic" "$work/zero.pack"

# ---- Commands stopped by what the mods, the pack, the environment or the dump lack ----
# The ordinary start reaches the game shell's mod load; a selection it cannot compose ends it.
composition=$'extra: no mod folder with mod.json or ZIP in configured roots; disabled\nAsset source other must be enabled\ncould not allocate or compose enabled mods'
expect 1 "$composition" "$fixture" --mod extra --asset-source drivers=other
expect 1 "$composition" "$fixture" --fullscreen --mod extra --asset-source items=other
expect 1 "GP course 1 has no complete version-2 cup catalog" --gp-race "$fixture" 1 1
expect 1 "SDL cup aid requires TOVA_GP_PROGRESS pointing to a scratch save" --gp-cup-smoke "$fixture" 0 1
# The game import reads a synthetic Ferrow (US) image but knows no release digest: it fails
# with the importer's line and makes nothing.
"$ferrow_image" "$work/ferrow.wrz"
expect 1 "import failed: Ferrow (US) import is not available in this build: the supported release's SHA-1 is not known" \
  --import-game "$work/ferrow.wrz" "$work/mods"
if [ -e "$work/mods" ] || [ -e "$work/data/frrw-rom-path.txt" ]; then
  echo "FAIL: a refused game import left files behind"; failed=1
fi
expect 1 "import failed: cannot open ROM $work/missing.wrz" --import-game "$work/missing.wrz" "$work/mods"
expect 1 "cannot read SKY (empty or unreadable): a" --export-maskel-pack-sections a b c d e f
run --import "$work/missing.vhx" "$work/out.pack"   # the importer's own command still answers
if [ "$status" != 1 ] || ! grep -q "cannot open ROM" "$work/err"; then
  echo "FAIL: --import of a missing dump: $status $(cat "$work/err")"; failed=1
fi

# ---- The first-run route ----
words=(--rom "$work/dump.vhx")
for _ in $(seq 57); do words+=(--fullscreen); done
expect 2 "usage: $tova --rom ROM [launch options]" "${words[@]}"   # 60 words never enter the first run
expect 1 "first run: no pack to keep" --first-run-smoke keep "$work/save"
head -c 4194304 /dev/zero >"$work/zero.vhx"
run --first-run-smoke "$work/zero.vhx" "$work/save"
if [ "$status" != 1 ] || ! grep -qx "first run: import requires the unmodified US revision 0 ROM (SHA-1 9d327c030c3e2d9007990518594f70c3340ac56f)" "$work/err" || [ -e "$work/data/game.pack" ]; then
  echo "FAIL: first run with a zero dump: $status $(cat "$work/err")"; failed=1
fi
# A current pack: read once, behind the cache, and handed to the shell smoke run.
cp "$fixture" "$work/data/game.pack"
TOVA_STARTUP_TIMING=1 TOVA_GP_PROGRESS="$work/progress" run --first-run-smoke keep "$work/save"
if [ "$status" != 1 ] || [ "$(grep -c 'startup timing: pack read/validate' "$work/err")" != 1 ] ||
   ! grep -q "^faithful Time Trial host failed: " "$work/err"; then
  echo "FAIL: first run with a current pack: $status"; cat "$work/err"; failed=1
fi

if [ "$failed" = 0 ]; then echo "command line: PASS"; fi
exit "$failed"
