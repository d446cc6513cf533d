#!/usr/bin/env bash
# The dump-name check on small trees: the program's own names pass, and a dump named with an
# extension outside the allow-list is refused by file and line, wherever a test or script names
# one: a command operand, a table of words, a C++ word list, a dump variable and a dump reader's
# argument. Other files and words that are no file names pass.
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

tree() {  # a fresh tree whose every dump is named in the program's own terms
  rm -rf "$work/t"; mkdir -p "$work/t/tests/app" "$work/t/tests/import" "$work/t/scripts"
  cat >"$work/t/tests/app/runs_test.sh" <<'SH'
"$tova" --rom "$work/missing.rom" --window-scale 3
"$tova" --import "$work/dump.vhx" "$work/out.pack"
"$tova" --import-game "$work/ferrow.wrz" "$work/mods"
"$tova" --first-run-smoke - "$work/save"
"$tova" --first-run-tour keep "$work/save" script
"$tova" --rom "$rom" --no-mods
cases=("launch option is out of range|--rom|$work/game.ZIP|--window-scale|9")
rom="$work/tundrel.t7q"
printf 'x' >"$work/rom-path.txt"
SH
  cat >"$work/t/tests/import/import_test.cpp" <<'CPP'
outcome o = run({"--import", put("rom.vhx", image), pack.string()});
outcome p = run({"--import", large.string()});
rom_ = dir_ / "dump.rom";
EXPECT_EQ(orvane_rom_read(path.c_str(), ".vhx", limit, &bytes, &size, text, sizeof text), 0);
EXPECT_EQ(orvane_game_import_file_with((root / "release.t7b").c_str(), mods.c_str()), 1);
ASSERT_EQ(orvane_store_rom_path_as("frrw-rom-path.txt", "/r/ferrow.wrz"), 1);
CPP
}

expect() {  # expect STATUS PATTERN: run the check, compare status, find the pattern
  local want=$1 pattern=$2 out status
  out=$(bash "$check" "$work/t" 2>&1); status=$?
  if [ "$status" != "$want" ] || ! grep -qF -- "$pattern" <<<"$out"; then
    echo "FAIL: wanted status $want and '$pattern', got $status:"; echo "$out"; failed=1
  fi
}

tree; expect 0 "dump names hold in 2 files"

tree; printf '"$tova" --rom "$work/missing.xyz" --window-scale 3\n' >>"$work/t/tests/app/runs_test.sh"
expect 1 'tests/app/runs_test.sh:10: names the dump $work/missing.xyz'

tree; printf 'cases+=("pack path too long|--import|$work/dump.xyz|$long")\n' >>"$work/t/tests/app/runs_test.sh"
expect 1 'tests/app/runs_test.sh:10: names the dump $work/dump.xyz'

tree; printf 'timeout 60 "$tova" --first-run-smoke $work/zero.Xyz "$work/save"\n' >"$work/t/scripts/tour.sh"
expect 1 'scripts/tour.sh:1: names the dump $work/zero.Xyz'

tree; printf 'outcome o = run({"--import-game", "game.xyz"});\n' >>"$work/t/tests/import/import_test.cpp"
expect 1 'tests/import/import_test.cpp:7: names the dump game.xyz'

tree; printf 'ferrow_rom="$work/release.xyz"\n' >>"$work/t/tests/app/runs_test.sh"
expect 1 'tests/app/runs_test.sh:10: names the dump $work/release.xyz'

tree; printf 'const fs::path dump = root / "release.xyz";\n' >>"$work/t/tests/import/import_test.cpp"
expect 1 'tests/import/import_test.cpp:7: names the dump release.xyz'

tree; printf 'orvane_rom_import_file((root / "q.xyz").c_str(), pack.c_str(), m, sizeof m);\n' \
  >>"$work/t/tests/import/import_test.cpp"
expect 1 'tests/import/import_test.cpp:7: names the dump q.xyz'

# Two at once: both are named, and the count says so.
tree; printf '"$tova" --rom a.xyz\n"$tova" --import b.qqq\n' >>"$work/t/tests/app/runs_test.sh"
expect 1 'check_dump_names: 2 dump names outside the allow-list'

if [ "$failed" = 0 ]; then echo "dump name check refusals hold"; fi
exit "$failed"
