// The archive installer: a chosen ZIP mod becomes "<id>.zip" in the first mod root in three steps.
// Prepare opens and checks the archive and its destination and proves that it loads with the
// staged mods; the menus review it; publish writes it under an exclusive temporary name and
// renames it into place, only when nothing changed on disk during the review. A mod folder is
// never replaced and a failed installation leaves the installed files as they were.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mods/mod_archive.h"
#include "mods/mod_manifest.h"
#include "pack/asset_pack.h"

constexpr size_t ORVANE_MOD_INSTALL_MESSAGE_SIZE = 256;
constexpr size_t ORVANE_MOD_INSTALL_PATH_SIZE = 4096;
constexpr uint64_t ORVANE_MOD_INSTALL_SNAPSHOT_MAX = 0x6000000;  // 96 MiB
constexpr uint32_t ORVANE_MOD_INSTALL_TEMP_NAMES = 32;

// The pending installation under review.
struct orvane_mod_install {
    orvane_mod_archive* archive;                     // owned
    orvane_mod_manifest manifest;                    // its id names the mod
    char destination[ORVANE_MOD_INSTALL_PATH_SIZE];  // "<root 0>/<id>.zip"
    char folder[ORVANE_MOD_INSTALL_PATH_SIZE];       // "<root 0>/<id>", which must stay absent
    orvane_mod_roots roots;                          // points at root_copies
    char* root_copies[ORVANE_MOD_ROOTS_MAX];
    uint8_t* snapshot;  // the archive installed at the destination, if any
    uint64_t snapshot_size;
    uint8_t update;  // a regular file stood at the destination
    uint8_t published;
};

// The shell's own check of the composed 2D pack of the validated selection; nonzero accepts.
// `message` holds ORVANE_MOD_INSTALL_MESSAGE_SIZE bytes.
using orvane_mod_install_check_fn = int (*)(const orvane_asset_pack* pack_2d, void* context, char* message);

// Every message is a buffer of ORVANE_MOD_INSTALL_MESSAGE_SIZE bytes or null; emptied at entry,
// one line on failure. Staged ids are 64-byte rows in load order, at most 32.

orvane_mod_install* orvane_mod_install_prepare_roots_domains(const orvane_asset_pack* pack_2d,
                                                             const orvane_asset_pack* pack_3d,
                                                             const orvane_mod_roots* roots, const char* zip_path,
                                                             const char (*staged_ids)[64], uint32_t staged_count,
                                                             char* message);
int orvane_mod_install_validate_roots_domains_with(orvane_mod_install* install, const orvane_asset_pack* pack_2d,
                                                   const orvane_asset_pack* pack_3d, const orvane_mod_roots* roots,
                                                   const char (*staged_ids)[64], uint32_t staged_count,
                                                   orvane_mod_install_check_fn check, void* check_context,
                                                   char* message);
// 1 when the archive now stands at the destination; a record publishes at most once.
int orvane_mod_install_publish(orvane_mod_install* install, char* message);
const orvane_mod_manifest* orvane_mod_install_manifest(const orvane_mod_install* install);
// 1 when the destination held an archive when the review began.
int orvane_mod_install_is_update(const orvane_mod_install* install);
void orvane_mod_install_free(orvane_mod_install* install);

// The same over a single mods folder and/or one pack as both the 2D and the 3D base.
orvane_mod_install* orvane_mod_install_prepare_domains(const orvane_asset_pack* pack_2d,
                                                       const orvane_asset_pack* pack_3d, const char* mods_dir,
                                                       const char* zip_path, const char (*staged_ids)[64],
                                                       uint32_t staged_count, char* message);
orvane_mod_install* orvane_mod_install_prepare(const orvane_asset_pack* pack, const char* mods_dir,
                                               const char* zip_path, const char (*staged_ids)[64],
                                               uint32_t staged_count, char* message);
int orvane_mod_install_validate_roots_domains(orvane_mod_install* install, const orvane_asset_pack* pack_2d,
                                              const orvane_asset_pack* pack_3d, const orvane_mod_roots* roots,
                                              const char (*staged_ids)[64], uint32_t staged_count, char* message);
int orvane_mod_install_validate_domains_with(orvane_mod_install* install, const orvane_asset_pack* pack_2d,
                                             const orvane_asset_pack* pack_3d, const char* mods_dir,
                                             const char (*staged_ids)[64], uint32_t staged_count,
                                             orvane_mod_install_check_fn check, void* check_context, char* message);
int orvane_mod_install_validate_domains(orvane_mod_install* install, const orvane_asset_pack* pack_2d,
                                        const orvane_asset_pack* pack_3d, const char* mods_dir,
                                        const char (*staged_ids)[64], uint32_t staged_count, char* message);
int orvane_mod_install_validate_with(orvane_mod_install* install, const orvane_asset_pack* pack, const char* mods_dir,
                                     const char (*staged_ids)[64], uint32_t staged_count,
                                     orvane_mod_install_check_fn check, void* check_context, char* message);
int orvane_mod_install_validate(orvane_mod_install* install, const orvane_asset_pack* pack, const char* mods_dir,
                                const char (*staged_ids)[64], uint32_t staged_count, char* message);
