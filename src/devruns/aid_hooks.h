// The developer aids as the game shell's hooks (shell/aid_hooks.h). A program that includes this
// header has them installed before `main` runs: the binary (through the command line's use of the
// developer runs) and every test that runs the shell with its aids.
#pragma once

#include "shell/aid_hooks.h"

extern const game_shell_aid_hooks devruns_aid_hooks;
inline const int devruns_aid_hooks_installed = game_shell_install_aid_hooks(&devruns_aid_hooks);
