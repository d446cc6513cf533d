// One mod's layers while it is loaded: the 2D projection of its pack (without the sections only
// the 3D engine reads), its game data applied against the layers beneath it, its model-binding
// overlay merged onto the registry beneath it, and the digests that identify the mod and the
// loaded set. A composed view's deterministic digest is mixed with the identity of the set, so
// records and replays keyed by it never mix content.
#pragma once

#include <cstdint>

#include "mod_loader/game_data.h"
#include "mods/mod_identity.h"
#include "mods/mod_manifest.h"
#include "pack/asset_pack.h"
#include "pack/model_assets.h"

constexpr uint64_t ORVANE_MODS_MEMORY_BUDGET = 268435456;  // 256 MiB per load
constexpr uint32_t ORVANE_MOD_LAYER_MESSAGE_SIZE = 256;
constexpr uint32_t ORVANE_MODS_MAX = 32;

// Kinds 99 to 108 and 110 to 116: read only by the 3D engine.
bool orvane_mod_kind_3d_only(uint32_t kind);

// A mod's view for one domain with the buffers it owns. Zeroed when discarded.
struct orvane_mod_layer {
    orvane_asset_pack view;
    orvane_game_data* game_data;
    orvane_asset_pack_section* normalized;  // the candidate composed with the game data
    orvane_model_bindings_overlay overlay;
    orvane_asset_pack_section* bindings;  // the candidate composed with the merged registry
    orvane_asset_pack_section merged;     // the merged registry's section, which `bindings` holds
    uint64_t bytes;                       // counted against the load budget
};

// The 2D layer of a mod: its whole pack when it targets only 2D (refused when it holds a 3D-only
// section), none when it targets only 3D (1 with an empty view), and its pack without the 3D-only
// kinds in a new table (*out_table, freed by the caller) when it targets both.
int project_2d(const orvane_asset_pack* pack, uint8_t targets, orvane_asset_pack* out_view,
               orvane_asset_pack_section** out_table, uint64_t budget_left, uint64_t* out_bytes, char* message);

// 0 when a section cannot be read, a game-data section has a content id other than 1, or there
// are two; else 1 with *found set when there is one (then *out holds it).
int find_game_data(const orvane_asset_pack* pack, orvane_asset_pack_section* out, int* found);

// Applies the game data to the composition of layers[0..index) with the layer's view at index,
// and layers the result over the view. 1 done; 0 the game data was refused (message from the
// apply); -1 another fault (message). The layer's bytes grow by what it keeps.
int normalize_candidate(orvane_mod_layer* layer, const orvane_asset_pack* const* layers, uint32_t index,
                        const orvane_asset_pack_section* game_data, char* message);

// Merges the layer's version-2 model-binding overlay onto the registry of the nearest layer
// beneath (layers[0..index)), replacing the overlay by the merged registry. 1 or 0 with message.
int project_model_bindings(orvane_mod_layer* layer, const orvane_asset_pack* const* layers, uint32_t index,
                           uint64_t budget_left, char* message);
void discard_model_projection(orvane_mod_layer* layer);
// Frees everything the layer owns and zeroes it.
void orvane_mod_layer_free(orvane_mod_layer* layer);

// The digest of a 2D-only mod without a binding overlay: over the manifest's SHA-256, the pack
// and script sizes and bytes.
void identify_mod(const uint8_t manifest_sha256[32], const orvane_mod_manifest* manifest, const uint8_t* pack,
                  uint64_t pack_size, const uint8_t* script, uint64_t script_size,
                  orvane_mod_identity::entry* out);
// The digest of a domain's layer (domain 1 for 2D, 2 for 3D): the manifest's fields, the layer's
// sections in section order and the script. 0 when the layer cannot be read.
int identify_projection(uint8_t domain, const orvane_mod_manifest* manifest, const orvane_asset_pack* layer,
                        const uint8_t* script, uint64_t script_size, orvane_mod_identity::entry* out);
// Mixes the identity into the view's deterministic digest; nothing changes without entries.
int mix_identity(const orvane_mod_identity* identity, orvane_asset_pack* view);
// Kind, then content id, ascending.
bool section_order(const orvane_asset_pack_section& a, const orvane_asset_pack_section& b);
