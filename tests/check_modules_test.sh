#!/usr/bin/env bash
# The module check on small trees: a clean tree passes; an include of an undeclared module, a
# use of a module that stands above, a circle of declarations and a module nested inside
# another's folder are each refused by name.
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

tree() {  # a fresh tree: low <- mid <- top, each including the one below
  rm -rf "$work/t"; mkdir -p "$work/t/src/low" "$work/t/src/mid" "$work/t/src/top"
  printf 'low\nmid\ntop\n' > "$work/t/src/modules.txt"
  printf '' > "$work/t/src/low/uses.txt"
  printf 'low\n' > "$work/t/src/mid/uses.txt"
  printf '# comment\nmid\nlow\n' > "$work/t/src/top/uses.txt"
  printf '#pragma once\n' > "$work/t/src/low/a.h"
  printf '#include "low/a.h"\n' > "$work/t/src/mid/b.h"
  printf '#include <vector>\n#include "mid/b.h"\n#include "low/a.h"\n' > "$work/t/src/top/c.cpp"
}

expect() {  # expect STATUS PATTERN: run the check, compare status, find the pattern
  local want=$1 pattern=$2 out status
  out=$(bash "$check" "$work/t" 2>&1); status=$?
  if [ "$status" != "$want" ] || ! grep -q -- "$pattern" <<<"$out"; then
    echo "FAIL: wanted status $want and '$pattern', got $status:"; echo "$out"; failed=1
  fi
}

tree; expect 0 "order holds"

tree; printf '#pragma once\n\n#include "top/c.h"\n' > "$work/t/src/mid/d.h"
expect 1 'src/mid/d.h:3: includes "top/c.h" of module top, which src/mid/uses.txt does not declare'

tree; printf 'low\ntop\n' > "$work/t/src/mid/uses.txt"
expect 1 'src/mid/uses.txt:2: mid uses top, which stands above it'

tree; printf 'mid\n' > "$work/t/src/low/uses.txt"
expect 1 'the declared uses run in a circle'

tree; mkdir -p "$work/t/src/stray"; printf '#pragma once\n' > "$work/t/src/stray/x.h"
expect 1 'src/stray: holds sources but is not a module'

tree; mkdir -p "$work/t/src/mid/inner"; printf '#pragma once\n' > "$work/t/src/mid/inner/y.h"
expect 1 'src/mid/inner: a nested module; a module is one folder directly under src/'

tree; printf 'low\nmid\nmid/inner\ntop\n' > "$work/t/src/modules.txt"
expect 1 'src/modules.txt:3: mid/inner: a module is one folder directly under src/'

tree; printf '#include "nowhere/x.h"\n' > "$work/t/src/low/e.cpp"
expect 1 'src/low/e.cpp:1: includes "nowhere/x.h", which is in no module'

if [ "$failed" = 0 ]; then echo "module check refusals hold"; fi
exit "$failed"
