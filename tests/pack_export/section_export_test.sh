#!/usr/bin/env bash
# The section export commands over the real binary, on sources the test kit writes.
# usage: section_export_test.sh TOVA EXPORT_SOURCES
set -uo pipefail
tova=$1
export_sources=$2
source "$(dirname "$0")/../app/binary_test_setup.sh"


expect() { expect_exact "$@"; }

src="$work/src"
out="$work/out-dir"
mkdir -p "$src" "$out"
"$export_sources" "$src" || { echo "FAIL: export_sources"; exit 1; }
inputs=("$src/SKY" "$src/COURSE" "$src/TILES" "$src/PALETTES" "$src/ROM")

# Word counts: the course command with eight words and a sibling with nine get their own usage.
expect 2 "usage: $tova --export-course-pack-sections SKY COURSE TILES PALETTES ROM OUTPUT METADATA" \
  --export-course-pack-sections "${inputs[@]}" "$out"
expect 2 "usage: $tova --export-maskel-pack-sections SKY COURSE TILES PALETTES ROM OUTPUT" \
  --export-maskel-pack-sections "${inputs[@]}" "$out" "$src/METADATA"

# A whole run: the PASS line, seventeen files and the one-line manifest.
run --export-recovered-pack-sections "${inputs[@]}" "$out"
if [ "$status" != 0 ] || [ "$(cat "$work/out")" != "recovered pack sections: PASS directory=$out" ]; then
  echo "FAIL: recovered export -> $status: $(cat "$work/out") $(cat "$work/err")"; failed=1
fi
if [ "$(ls "$out" | wc -l)" != 18 ] || [ "$(wc -l <"$out/manifest.json")" != 1 ]; then
  echo "FAIL: recovered export wrote: $(ls "$out" | tr '\n' ' ')"; failed=1
fi
# The maskel command reads course index 5.
mkdir -p "$work/src5"
"$export_sources" "$work/src5" 5 || { echo "FAIL: export_sources 5"; exit 1; }
run --export-maskel-pack-sections "$work/src5/SKY" "$work/src5/COURSE" "$work/src5/TILES" "$work/src5/PALETTES" \
  "$work/src5/ROM" "$out"
[ "$status" = 0 ] || { echo "FAIL: maskel export -> $status $(cat "$work/err")"; failed=1; }

# Acceptance files: bad ones leave OUTPUT untouched.
fresh="$work/fresh"
for text in "4 10108 7424 7147 7133" "4 10108 7424 7147 7133 8152 9" "4 10108 7424 7147 7133 x" \
            "4 10108 7424 7147 7133 12345678901" "4 10108 7424 7147 7133 4294967296" "4 0 7424 7147 7133 8152"; do
  rm -rf "$fresh"; mkdir -p "$fresh"
  printf '%s\n' "$text" >"$work/meta"
  expect 1 "invalid course export acceptance file" --export-course-pack-sections "${inputs[@]}" "$fresh" "$work/meta"
  [ -z "$(ls "$fresh")" ] || { echo "FAIL: '$text' wrote into OUTPUT"; failed=1; }
done
rm -rf "$fresh"; mkdir -p "$fresh"
printf '+4 010108 7424 7147 7133 8152\n' >"$work/meta"
run --export-course-pack-sections "${inputs[@]}" "$fresh" "$work/meta"
[ "$status" = 0 ] || { echo "FAIL: '+4' and leading zeros -> $status $(cat "$work/err")"; failed=1; }

# Damaged inputs, each with its line (an empty input named with its path).
: >"$work/empty"
expect 1 "cannot read SKY (empty or unreadable): $work/empty" \
  --export-recovered-pack-sections "$work/empty" "${inputs[@]:1}" "$fresh"
head -c 950475 "$src/ROM" >"$work/short-rom"
expect 1 "source course selection failed: bad_track_table" \
  --export-recovered-pack-sections "${inputs[@]:0:4}" "$work/short-rom" "$fresh"
cp "$src/ROM" "$work/zero-rom"
printf '\0\0\0\0' | dd of="$work/zero-rom" bs=1 seek=$((0xE7FEC + 16)) conv=notrunc status=none
expect 1 "source course selection failed: bad_track_definition" \
  --export-recovered-pack-sections "${inputs[@]:0:4}" "$work/zero-rom" "$fresh"
head -c $((0xEDA00)) "$src/ROM" >"$work/cut-rom"
expect 1 "vector effect table build failed" \
  --export-recovered-pack-sections "${inputs[@]:0:4}" "$work/cut-rom" "$fresh"

[ "$failed" = 0 ] && echo "section export over the binary: all checks hold"
exit "$failed"
