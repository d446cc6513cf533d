// The program's data directory: where game.pack, the remembered cartridge paths and the
// player's files live.
#pragma once

#include <cstddef>

// The longest TOVA_DATA_DIR taken: the program's file names (and their temporary and ".bad"
// companions) must still fit in a 4096-byte path after it.
constexpr size_t ORVANE_DATA_DIRECTORY_MAX_LENGTH = 3840;

// TOVA_DATA_DIR when set and not empty (created, with missing parents, if needed), else SDL's
// preference folder for "TOVA Tivel"/"Orvane". The path always ends in a separator so file
// names can be appended directly. Newly allocated; release with SDL_free. Null when the folder
// cannot be determined or created, with SDL's error saying why (too long, not a folder, cannot
// be created).
char* orvane_data_directory(void);

// Holds the data directory for the rest of the process: an exclusive OS lock on the file
// "tova.lock" in it, which the system drops when the process ends, a crash included, so a copy
// that died leaves nothing behind that could stop the next start. 1 held (also when this process
// holds it already), 0 another process holds it, -1 the lock file cannot be opened or locked.
int orvane_data_directory_lock(const char* directory);
