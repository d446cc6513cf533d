// The mod_loader module: loading the enabled mods: the game-data document's content readers
// (`content_overrides`: replacement UI labels, frontend graphics redrawn as 3x5 text, kart physics
// tables and profiles written into motion records); the game-data document applied as rewritten
// copies of base records (`game_data`); a mod's per-domain layers, its binding overlay merge and
// the identity digests (`mod_layers`); the loader and the mods view with its accessors
// (`mods_load`); the per-category asset-source choice that recomposes both views (`asset_sources`).
//
// The mods view: the enabled mods, read from the mod roots in load order, each checked, fitted
// into one 256 MiB budget, projected into the domains it targets and layered over the 2D and 3D
// base packs, with the identities of the loaded set. A failing mod is disabled with one stderr
// line (report mode) or makes the whole load fail (strict mode).
#pragma once

#include <cstdint>

#include "mod_loader/mod_layers.h"
#include "mods/mod_archive.h"
#include "mods/mod_identity.h"
#include "mods/mod_manifest.h"
#include "pack/asset_pack.h"
#include "pack/model_assets.h"

constexpr uint32_t ORVANE_MODS_MESSAGE_SIZE = 256;
constexpr uint64_t ORVANE_MODS_SCRIPT_LIMIT = 262144;  // 256 KiB
constexpr uint64_t ORVANE_MODS_PACK_LIMIT = 67108864;  // 64 MiB

struct orvane_mods_report {
    uint64_t requested_count;
    struct entry {
        char id[64];
        char message[ORVANE_MODS_MESSAGE_SIZE];  // empty when the mod loaded or was never reached
        uint8_t loaded;
    } entries[ORVANE_MODS_MAX];
    char first_message[ORVANE_MODS_MESSAGE_SIZE];
};

// One loaded mod and what it owns.
struct orvane_mods_mod {
    orvane_mod_manifest manifest;
    uint8_t* script;
    uint64_t script_size;
    uint8_t* pack_bytes;
    uint64_t pack_size;
    orvane_asset_pack pack;           // its own pack as opened (unused without a pack)
    orvane_asset_pack projection_2d;  // its 2D projection before game data and model bindings
    orvane_asset_pack_section* projection_table;
    orvane_mod_layer layer_2d;
    orvane_mod_layer layer_3d;
    uint8_t has_pack;
    uint8_t has_2d;  // a 2D layer takes part in the 2D view
    uint8_t has_3d;
    uint8_t archive;  // read from "<id>.zip"
};

struct orvane_mods {
    orvane_asset_pack view_2d;
    orvane_asset_pack view_3d;
    orvane_asset_pack_section* table_2d;  // 16,384 records each
    orvane_asset_pack_section* table_3d;
    orvane_mods_mod mods[ORVANE_MODS_MAX];
    uint32_t loaded_count;
    orvane_mod_identity identity_2d;
    orvane_mod_identity identity_3d;
    orvane_model_bindings_overlay source_overlay_2d;  // made by asset-source selection
    orvane_model_bindings_overlay source_overlay_3d;
    const orvane_asset_pack* base_2d;
    const orvane_asset_pack* base_3d;
};

// Requested rows are 64 bytes each, a zero-terminated mod id, in load order.
orvane_mods* orvane_mods_load(const orvane_asset_pack* base, const char* root, const char (*rows)[64], uint64_t count);
orvane_mods* orvane_mods_load_report(const orvane_asset_pack* base, const char* root, const char (*rows)[64],
                                     uint64_t count, orvane_mods_report* report);
orvane_mods* orvane_mods_load_domains_report(const orvane_asset_pack* base_2d, const orvane_asset_pack* base_3d,
                                             const char* root, const char (*rows)[64], uint64_t count,
                                             orvane_mods_report* report);
orvane_mods* orvane_mods_load_roots_domains_report(const orvane_asset_pack* base_2d, const orvane_asset_pack* base_3d,
                                                   const orvane_mod_roots* roots, const char (*rows)[64],
                                                   uint64_t count, orvane_mods_report* report);
// Strict: the view only when every requested mod loaded; else null, the reasons in the report
// (which may be null).
orvane_mods* orvane_mods_load_strict(const orvane_asset_pack* base, const char* root, const char (*rows)[64],
                                     uint64_t count, orvane_mods_report* report);
orvane_mods* orvane_mods_load_domains_strict(const orvane_asset_pack* base_2d, const orvane_asset_pack* base_3d,
                                             const char* root, const char (*rows)[64], uint64_t count,
                                             orvane_mods_report* report);
orvane_mods* orvane_mods_load_roots_domains_strict(const orvane_asset_pack* base_2d, const orvane_asset_pack* base_3d,
                                                   const orvane_mod_roots* roots, const char (*rows)[64],
                                                   uint64_t count, orvane_mods_report* report);
// The same with one requested mod read from an archive that is not installed yet (the loader
// never frees it); no root may hold that id.
orvane_mods* orvane_mods_load_archive_strict(const orvane_asset_pack* base, const char* root, const char (*rows)[64],
                                             uint64_t count, const char* override_id,
                                             orvane_mod_archive* override_archive, orvane_mods_report* report);
orvane_mods* orvane_mods_load_domains_archive_strict(const orvane_asset_pack* base_2d,
                                                     const orvane_asset_pack* base_3d, const char* root,
                                                     const char (*rows)[64], uint64_t count, const char* override_id,
                                                     orvane_mod_archive* override_archive, orvane_mods_report* report);
orvane_mods* orvane_mods_load_roots_domains_archive_strict(const orvane_asset_pack* base_2d,
                                                           const orvane_asset_pack* base_3d,
                                                           const orvane_mod_roots* roots, const char (*rows)[64],
                                                           uint64_t count, const char* override_id,
                                                           orvane_mod_archive* override_archive,
                                                           orvane_mods_report* report);

const orvane_asset_pack* orvane_mods_pack(const orvane_mods* mods);
const orvane_asset_pack* orvane_mods_pack_3d(const orvane_mods* mods);
const orvane_mod_identity* orvane_mods_identity(const orvane_mods* mods);
const orvane_mod_identity* orvane_mods_identity_3d(const orvane_mods* mods);
uint32_t orvane_mods_loaded_count(const orvane_mods* mods);
// 1 when loaded mod `index` has a script and targets 2D (3D); *id is its manifest id.
int orvane_mods_script(const orvane_mods* mods, uint32_t index, const char** id, const uint8_t** bytes,
                       uint64_t* size);
int orvane_mods_script_3d(const orvane_mods* mods, uint32_t index, const char** id, const uint8_t** bytes,
                          uint64_t* size);
// 1 when loaded mod `index` targets 3D and its own pack holds a section of that kind.
int orvane_mods_provides_3d_kind(const orvane_mods* mods, uint32_t index, uint32_t kind);
// The display name of the last loaded 3D mod whose own pack holds the section; null when none.
const char* orvane_mods_section_3d_provider(const orvane_mods* mods, uint32_t kind, uint32_t content_id,
                                            uint32_t* out_index);
const char* orvane_mods_course_3d_provider(const orvane_mods* mods, uint32_t course_id, uint32_t* out_index);

void orvane_mods_free(orvane_mods* mods);
