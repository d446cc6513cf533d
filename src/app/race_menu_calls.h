// The shell's side of the race hosts' modern screens: the calls record that lets a race host own
// a modern menu host of its own without knowing its type.
#pragma once

#include "hosts/race_menu_calls.h"

// Every call filled; the context is unused.
orvane_race_menu_calls game_shell_race_menu_calls();
