# Sourced by the scripts that test the real binary: a scratch folder removed at exit (with an
# empty data folder as TOVA_DATA_DIR), headless SDL drivers, none of the developer variables
# inherited from the caller, and `run`. Expects `tova` to be set.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TOVA_DATA_DIR="$work/data" SDL_VIDEO_DRIVER="${SDL_VIDEO_DRIVER:-dummy}" SDL_AUDIO_DRIVER=dummy
unset TOVA_STARTUP_TIMING TOVA_SCREEN_DIR TOVA_AID_FIRST_RUN_PREFERENCES TOVA_GP_PROGRESS TOVA_SHELL_CUP \
  TOVA_SHELL_TRACK TOVA_RECOVERED_SMOKE_TRACE_PATH
mkdir -p "$work/data" "$work/save"
failed=0

run() {  # run ARGS...: the binary's status, stdout and stderr
  "$tova" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

# expect_exact CODE ERR ARGS...: runs the binary and checks the status and the whole of stderr
# (empty when ERR is empty).
expect_exact() {
  local want=$1 err=$2
  shift 2
  run "$@"
  local got_err
  got_err=$(cat "$work/err")
  if [ "$status" != "$want" ] || [ "$got_err" != "$err" ]; then
    echo "FAIL: $* -> wanted $want and '$err', got $status and '$got_err'"
    failed=1
  fi
}
