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
