# Sourced after binary_test_setup.sh by the scripts that check the developer runs' lines.

# expect CODE OUT_PATTERN ERR ARGS...: the status, stdout matching the extended pattern as one
# whole line (empty pattern: no output) and the whole of stderr
expect() {
  local want=$1 pattern=$2 err=$3
  shift 3
  run "$@"
  local got_out got_err
  got_out=$(cat "$work/out")
  got_err=$(cat "$work/err")
  local out_ok=1
  if [ -z "$pattern" ]; then
    [ -z "$got_out" ] || out_ok=0
  else
    [ "$(wc -l <"$work/out")" = 1 ] && grep -qxE -- "$pattern" "$work/out" || out_ok=0
  fi
  if [ "$status" != "$want" ] || [ "$out_ok" = 0 ] || [ "$got_err" != "$err" ]; then
    echo "FAIL: $* -> wanted $want, /$pattern/ and '$err'; got $status, '$got_out' and '$got_err'"
    failed=1
  fi
}

# same_twice ARGS...: a second run prints the same stdout as the last one
same_twice() {
  cp "$work/out" "$work/first"
  run "$@"
  cmp -s "$work/first" "$work/out" || { echo "FAIL: $* differs between two runs"; failed=1; }
}
