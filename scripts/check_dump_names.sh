#!/usr/bin/env bash
# Holds the names of the cartridge dumps that tests and scripts use to the program's own: every
# dump file named under tests/, scripts/, tools/, bench/, fuzz/ and .ci/ ends in an extension of
# the allow-list below, so no other format's name can come back (a merge included). Prints one
# line per name outside it (file and line) and exits 1 on any.
# A dump file named there is:
#   - the operand after a dump-taking command word (--rom, --import, --import-game,
#     --first-run-smoke, --first-run-tour), in a command line, a table of words or a C++ list;
#   - the first literal given to a variable that holds a dump (rom, dump, *_rom, rom_, ...);
#   - the first argument of the program's dump readers and importers when it holds a literal.
# Names without an extension (a variable, "-", "keep", ROM) are not file names and pass.
# Usage: check_dump_names.sh [ROOT]   (default: this script's project; a git tree lists its
# tracked files, any other folder all of its files)
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

# .rom and .zip, as the README names dumps, and the extensions of the dumps the program itself
# reads (the base game's, and the three byte orders and the single image of the other games).
allowed=" rom zip vhx wrz t7b t7s t7q "

folders=(tests scripts tools bench fuzz .ci)
if git rev-parse --show-toplevel >/dev/null 2>&1 && [ "$(git rev-parse --show-toplevel)" = "$(pwd -P)" ]; then
  mapfile -t files < <(git ls-files -- "${folders[@]}")
else
  mapfile -t files < <(for f in "${folders[@]}"; do [ -d "$f" ] && find "$f" -type f; done | sort)
fi
# Text files only (a binary fixture names nothing), less this check and its test, which name
# outside dumps on purpose.
kept=()
[ "${#files[@]}" -gt 0 ] && mapfile -t kept < <(printf '%s\0' "${files[@]}" | xargs -0 grep -Il . 2>/dev/null |
  grep -vxE 'scripts/check_dump_names\.sh|tests/check_dump_names_test\.sh')
[ "${#kept[@]}" -gt 0 ] || { echo "check_dump_names: no files under ${folders[*]}"; exit 0; }

word='[^[:space:]"'"'"'|,()]+'
patterns=(
  # A command word and its operand: `--rom "$work/x.rom"`, `|--import|$work/x.vhx|`,
  # `{"--import", put("x.vhx", ...)}`.
  '--(rom|import|import-game|first-run-smoke|first-run-tour)["'"'"']?[[:space:]|,]+[[:space:]]*([A-Za-z_:]+\()?["'"'"']?'"$word"
  # A dump variable's first literal: `rom="$work/x.rom"`, `rom_ = dir_ / "dump.vhx"`.
  '(^|[^A-Za-z0-9_])([A-Za-z0-9]+_)?(rom|dump|cartridge)_?[[:space:]]*=[^=;"]*"[^"]+"'
  # The dump readers' and importers' first argument.
  '(orvane_rom_read|orvane_rom_import_file|orvane_rom_import_file_with|orvane_rom_import_title_presentation_read|orvane_game_import_file|orvane_game_import_file_with|orvane_game_import_start|orvane_game_import_start_with|orvane_store_rom_path)\([^,;"]*"[^"]+"'
)
faults=0
for pattern in "${patterns[@]}"; do
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    match=${rest#*:}
    # The name is the match's last word: strip a closing quote, then take what follows the last
    # quote, blank or separator.
    name=${match%[\"\']}
    name=${name##*[\"\'[:space:]|,(]}
    [[ "$name" == *.* ]] || continue
    # In C++ only a quoted literal is a name (`rom.string()` is a call).
    case "$file" in *.cpp | *.h) [[ "$match" == *[\"\']"$name"* ]] || continue ;; esac
    ext=${name##*.}
    ext=${ext,,}
    [[ "$ext" =~ ^[a-z0-9]+$ ]] || continue
    [[ "$ext" =~ ^[0-9]+$ ]] && continue  # a number, not a name
    case "$allowed" in *" $ext "*) continue ;; esac
    echo "$file:$line: names the dump $name; dumps are named ${allowed# }"
    faults=$((faults + 1))
  done < <(printf '%s\0' "${kept[@]}" | xargs -0 grep -onE -- "$pattern" 2>/dev/null)
done
if [ "$faults" -gt 0 ]; then
  echo "check_dump_names: $faults dump names outside the allow-list"
  exit 1
fi
echo "check_dump_names: dump names hold in ${#kept[@]} files"
