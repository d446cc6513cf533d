// The one game-code rule of the converters that check the cartridge header. The build's digest
// check pins the supported release exactly, so once it has passed the header's code needs no
// second opinion (the release's own bytes at 0xAC differ from the code the converters were
// written against); builds that skip the digest check (tests, fuzzing) must carry "RQTE".
#pragma once

#include "import/import_engine.h"

constexpr uint64_t RI_GAME_CODE_OFFSET = 0xAC;
constexpr char RI_GAME_CODE[] = "RQTE";

// 1 when the context's source passes the game-code rule, else 0 (never fails the import).
int ri_game_code_supported(const ri_context* ctx);
