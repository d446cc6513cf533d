// The program's data directory: where game.pack, the remembered cartridge paths and the
// player's files live.
#pragma once

// TOVA_DATA_DIR when set and not empty (created, with missing parents, if needed), else SDL's
// preference folder for "TOVA Tivel"/"Orvane". The path always ends in a separator so file
// names can be appended directly. Newly allocated; release with SDL_free. Null when the folder
// cannot be determined or created.
char* orvane_data_directory(void);
