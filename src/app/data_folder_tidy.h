// The data folder at the ordinary start, once this copy holds it (so no live copy is writing it):
// what saves, installs and imports of earlier runs left when they were killed is cleared away
// before anything reads the folder.
#pragma once

#include <ctime>

// Removes the temporaries that killed saves and installs of earlier runs left (only names this
// program makes, only files last changed before `started`): 3D record temporaries
// "mesh3d/NAME.tmp-<pid>-<n>", archive installs "mods/<id>.zip.install-<n>.tmp", a first
// game import's hidden folder "mods/.<id>.importing" and a first Workshop save's
// "mods/.workshop-<n>.tmp". One line on stderr names how many went.
// Then a generated mod's folder an interrupted import left half-made is mended or kept aside
// (one line each). Nothing else is touched. The number of temporaries removed.
unsigned orvane_data_folder_tidy(const char* data_dir, time_t started);
