// Asset sources: per category (drivers, items, courses) the player may choose whose content the
// composed views use, the base game's ("@base") or one enabled mod's. After loading, the chosen
// source's sections of that category, with the meshes, materials and binding rows they need,
// replace whatever the enabled mods put there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mod_loader/mods_load.h"
#include "pack/asset_pack.h"
#include "pack/model_assets.h"

// Per category, in order drivers, items, courses: empty (no choice), "@base" or a mod id.
struct orvane_asset_source_ids {
    char ids[3][64];
};

enum orvane_asset_source_category : int {
    ORVANE_ASSET_SOURCE_DRIVERS = 0,
    ORVANE_ASSET_SOURCE_ITEMS = 1,
    ORVANE_ASSET_SOURCE_COURSES = 2,
};

// Recomposes the mods view's 2D and 3D views for the chosen sources. 1 when done (or nothing
// was chosen) and the composed 3D view validates; 0 with one line in the message buffer.
int orvane_mods_select_assets(orvane_mods* mods, const orvane_asset_pack* base_2d, const orvane_asset_pack* base_3d,
                              const orvane_asset_source_ids* ids, char* message, size_t message_size);

// 1 when the view holds a section of the category's kinds or, for drivers and courses, a binding
// row of kind 1 or 2; a malformed registry counts as holding them.
int orvane_asset_source_available(const orvane_asset_pack* view, int category);

// The composed view with each category's sections taken from its source (null: none). 1 with
// *out (the composed view itself when nothing changed), or 0 with a message.
int orvane_asset_sources_compose(const orvane_asset_pack* composed, const orvane_asset_pack* const sources[3],
                                 int drivers_from_base, orvane_asset_pack_section* table, uint32_t capacity,
                                 orvane_model_bindings_overlay* overlay_slot, orvane_asset_pack* out, char* message,
                                 size_t message_size);
