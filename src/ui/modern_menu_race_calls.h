// The race hosts' modern screens through the menu host: the calls record (for the shell and the
// developer runner) that lets a race host own a modern menu host without knowing its type.
#pragma once

#include "hosts/race_menu_calls.h"

// Every call filled; the context is unused.
orvane_race_menu_calls modern_menu_race_calls();
