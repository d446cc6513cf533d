// The mod_manager module: the mod installer (`mod_install`: review, test-load, publish under a
// temporary name), the mod store (`mod_store`: catalogs, HTTPS downloads verified by size and
// SHA-256, the offline cache), the built-in catalog (`store_builtin`), the mod manager (this header:
// the installed mods, the staged selection, asset sources, the preview cache with its process-wide
// orphan list) and the mods menu model (`mods_menu`).
//
// The mod manager: the player-facing model of the installed mods. It holds the catalog of the
// mod roots, the staged selection of enabled mods in load order, the three asset sources, a
// one-line notice for the menus and a one-entry cache of preview images loaded in the
// background. Every change the menus make to the mod set goes through it; nothing reaches the
// running mods until the shell prepares a candidate (the selection loaded strictly, its scripts
// test-loaded) and swaps it in. The running mods view is the application's, never the manager's.
// Everything here runs on the main thread; only a preview job's work runs on its own thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mod_loader/asset_sources.h"
#include "mod_loader/mod_layers.h"
#include "mod_loader/mods_load.h"
#include "mods/mod_discovery.h"
#include "mods/mod_manifest.h"
#include "pack/asset_pack.h"
#include "pack/native_image.h"

struct orvane_script_host;
struct orvane_mod_preview_job;

constexpr size_t ORVANE_MOD_MANAGER_NOTICE_SIZE = 256;
constexpr size_t ORVANE_MOD_MANAGER_STATUS_SIZE = 256;  // a position status line, with room to spare

// Heap-allocated and zeroed at creation.
struct orvane_mod_manager {
    orvane_mod_catalog catalog;
    orvane_mod_roots roots;              // paths point at the manager's own copies
    char selected[ORVANE_MODS_MAX][64];  // load order; slots past the count are zero
    uint64_t selected_count;
    uint8_t catalog_ok;               // the last discovery succeeded
    orvane_asset_source_ids sources;  // drivers, items, courses: "", "@base" or a mod id
    orvane_mods* preview_mods;        // keeps alive the pack the preview image points into
    char preview_id[64];
    orvane_native_image preview_image;    // pixels null: no image
    orvane_mod_preview_job* preview_job;  // the job still running, or null
    uint32_t generation;                  // every creation and refresh moves it on
    char notice[ORVANE_MOD_MANAGER_NOTICE_SIZE];
};

// A staged selection loaded strictly; the application swaps it in for the running mods.
struct orvane_mod_manager_candidate {
    orvane_mods* mods;            // owned
    orvane_script_host* scripts;  // owned; null when no selected mod has a 2D script
    char ids[ORVANE_MODS_MAX][64];
    uint64_t count;
    orvane_asset_source_ids sources;
};

// Creation and discovery. Null, with nothing allocated, for more than 32 ids, invalid roots,
// null ids with a non-zero count, an id without a NUL in its 64 bytes, an invalid or repeated
// id, or exhausted memory. A manager is returned whether or not discovery succeeded; the
// notice then holds the catalog's message.
orvane_mod_manager* orvane_mod_manager_create_roots(const orvane_mod_roots* roots, const char (*ids)[64],
                                                    uint64_t count);
orvane_mod_manager* orvane_mod_manager_create(const char* mods_dir, const char (*ids)[64], uint64_t count);
// Rediscovers the catalog and clears the preview cache; the selection and sources stay. 1 when
// discovery succeeded.
int orvane_mod_manager_refresh(orvane_mod_manager* manager);
// Accepts null. A running preview job is orphaned and freed once it ends.
void orvane_mod_manager_free(orvane_mod_manager* manager);

// Reading.
const orvane_mod_catalog* orvane_mod_manager_catalog(const orvane_mod_manager* manager);
uint64_t orvane_mod_manager_count(const orvane_mod_manager* manager);
const char* orvane_mod_manager_id(const orvane_mod_manager* manager, uint64_t n);
int64_t orvane_mod_manager_index(const orvane_mod_manager* manager, const char* id);
const char* orvane_mod_manager_notice(const orvane_mod_manager* manager);
const char* orvane_mod_manager_source(const orvane_mod_manager* manager, int category);
// The installed catalog entry of that id (the folder or archive name), or null.
const orvane_mod_catalog_entry* orvane_mod_manager_entry(const orvane_mod_manager* manager, const char* id);
// The status line of load-order position `position`; 0 for a null manager or text, a zero size
// or a position past the count.
int orvane_mod_manager_preview(const orvane_mod_manager* manager, uint64_t position, char* text, size_t size);

// Changing the selection: 1 on success (the notice emptied), 0 on failure with the selection
// exactly as before (the notice says why where there is a reason to give).
int orvane_mod_manager_enable(orvane_mod_manager* manager, const char* id);
// The number of mods removed: the mod and every selected mod that needs it, directly or not.
uint64_t orvane_mod_manager_disable(orvane_mod_manager* manager, const char* id);
int orvane_mod_manager_toggle(orvane_mod_manager* manager, const char* id);
int orvane_mod_manager_remove(orvane_mod_manager* manager, uint64_t position);
int orvane_mod_manager_move(orvane_mod_manager* manager, uint64_t from, uint64_t to);
int orvane_mod_manager_select(orvane_mod_manager* manager, const char (*ids)[64], uint64_t count);

// Asset sources. set_sources copies all three only when each is "", "@base" or a valid mod id
// (1), else changes nothing (0); the notice is not touched.
int orvane_mod_manager_set_sources(orvane_mod_manager* manager, const orvane_asset_source_ids* sources);
int orvane_mod_manager_cycle_source(orvane_mod_manager* manager, int category, int direction);

// Candidates. `report` may be null (the manager uses its own). Null with the reason in the
// notice; the selection, the sources and the running mods are untouched either way.
orvane_mod_manager_candidate* orvane_mod_manager_prepare_domains(orvane_mod_manager* manager,
                                                                 const orvane_asset_pack* pack_2d,
                                                                 const orvane_asset_pack* pack_3d,
                                                                 orvane_mods_report* report);
orvane_mod_manager_candidate* orvane_mod_manager_prepare(orvane_mod_manager* manager, const orvane_asset_pack* pack,
                                                         orvane_mods_report* report);
void orvane_mod_manager_candidate_free(orvane_mod_manager_candidate* candidate);

// Preview images: the cached preview of the mod's first 3D course, or null while it loads, when
// it has none or for a null argument. `base_pack` must stay unchanged while a job runs.
const orvane_native_image* orvane_mod_manager_preview_image(orvane_mod_manager* manager, const char* id,
                                                            const orvane_asset_pack* base_pack);
// Once per frame: 1 when the manager's job ended during this call. Also reaps orphans (null
// manager: only that).
int orvane_mod_manager_preview_poll(orvane_mod_manager* manager);
int orvane_mod_manager_preview_busy(const orvane_mod_manager* manager);
// At shutdown: blocks until every orphaned preview job has ended and is freed.
void orvane_mod_manager_drain();

// The games library: the base game and the two generated content mods.
struct orvane_game_library_row {
    const char* mod_id;
    const char* title;
    const char* platform;
    uint32_t content;  // 0 the base game (always present), 1 a generated content mod
    uint32_t accent;   // 0xAARRGGBB
};
constexpr uint32_t ORVANE_GAME_LIBRARY_ROWS = 3;
uint32_t orvane_game_library_count();
const orvane_game_library_row* orvane_game_library_at(uint32_t row);
// The usable catalog entry named like the row's mod id, or null (also for row 3 and up, a null
// manager or an empty catalog).
const orvane_mod_catalog_entry* orvane_game_library_entry(const orvane_mod_manager* manager, uint32_t row);
