#!/bin/bash
# course3d_check's exit codes: 0 with the PASS line, 1 with the validation line, 2 unreadable.
set -u
check=$1
pack=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

out=$("$check" "$pack" 2>&1); code=$?
[ $code -eq 0 ] || fail "valid pack exit $code: $out"
[ "$out" = "3D pack check: PASS sections=6 courses=1" ] || fail "valid pack printed: $out"

out=$("$check" "$pack" 301 2>&1 >/dev/null); code=$?
[ $code -eq 1 ] || fail "missing course exit $code"
[ "$out" = "3D course=301 table=header row=0: missing course or invalid arguments" ] || fail "missing course printed: $out"

"$check" "$work/absent.pack" >/dev/null 2>&1; code=$?
[ $code -eq 2 ] || fail "absent file exit $code"
printf 'not a pack' > "$work/junk.pack"
"$check" "$work/junk.pack" >/dev/null 2>&1; code=$?
[ $code -eq 2 ] || fail "junk file exit $code"
echo PASS
