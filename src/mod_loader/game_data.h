// A mod's game-data document (section kind 57, content id 1, a JSON object of at most 16 KiB)
// applied to the pack beneath the mod: the addressed base records are copied, rewritten,
// checked again and gathered into a small pack that the loader layers over the mod, so the
// rewritten records win over the base. Nothing is kept from a document that fails.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"

constexpr uint32_t ORVANE_GAME_DATA_KIND = 57;
constexpr uint32_t ORVANE_GAME_DATA_MAX_BYTES = 16384;
constexpr uint32_t ORVANE_GAME_DATA_MAX_SECTIONS = 256;
constexpr uint64_t ORVANE_GAME_DATA_MAX_OWNED = 16777216;  // 16 MiB of copies
constexpr uint32_t ORVANE_GAME_DATA_ERROR_SIZE = 256;

struct orvane_game_data {
    orvane_asset_pack pack;  // a view over `sections`
    orvane_asset_pack_section sections[ORVANE_GAME_DATA_MAX_SECTIONS];
    uint8_t* owned[ORVANE_GAME_DATA_MAX_SECTIONS];  // the copy of each section, or null when borrowed
    uint64_t owned_bytes;
};

// Reads the whole document, then rewrites copies of the records of `pack` it addresses. A new
// result, or null with one "context: reason" line in `error` (256 bytes; emptied at entry).
orvane_game_data* orvane_game_data_apply(const orvane_asset_pack* pack, const orvane_asset_pack_section* section,
                                         char* error);
const orvane_asset_pack* orvane_game_data_pack(const orvane_game_data* data);
// Owned bytes plus the record itself; 0 for null.
uint64_t orvane_game_data_bytes(const orvane_game_data* data);
void orvane_game_data_free(orvane_game_data* data);
