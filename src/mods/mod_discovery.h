// Mod discovery: the installed mods of the mod roots, checked far enough to list them (the
// catalog), and the source rules that find and read one mod's files: a folder "<id>/mod.json"
// or an archive "<id>.zip" directly inside a root; hidden names (a leading '.') are not listed.
// Every path is joined through the source-path services, which refuse names that would leave
// the root.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mods/mod_archive.h"
#include "mods/mod_manifest.h"

constexpr size_t ORVANE_MOD_CATALOG_MAX = 128;
constexpr size_t ORVANE_MOD_SOURCE_MESSAGE_SIZE = 4096;  // source_resolve's message, source_read's context
constexpr size_t ORVANE_MOD_SOURCE_REASON_SIZE = 192;    // source_read's reason

struct orvane_mod_catalog_entry {
    orvane_mod_manifest manifest;  // filled when the manifest parsed
    char name[64];                 // folder name, or archive name without ".zip"
    char error[256];               // empty when usable
    uint8_t usable;                // the manifest parsed and its id equals the name
    uint8_t archive;               // read from "<name>.zip"
    uint8_t root_index;            // the root that holds the mod
};

struct orvane_mod_catalog {
    orvane_mod_catalog_entry entries[ORVANE_MOD_CATALOG_MAX];  // sorted by name, byte-wise
    uint64_t count;
    uint8_t full;     // a 129th mod was met
    char error[256];  // empty when discovery succeeded
};

// One mod while its files are read: the root that holds it, its id and, for an archive mod,
// the opened archive, which belongs to the source (free it with orvane_mod_archive_free).
struct orvane_mod_source {
    const char* root;
    size_t root_index;
    char id[64];
    orvane_mod_archive* archive;  // null for a folder mod
};

// Zeroes the catalog and lists every mod of the roots. 1 when the catalog was built; 0 with
// the catalog's error for invalid roots, a root that cannot be listed, an over-long name or
// more than 128 mods. Problems of one mod become that entry's error.
int orvane_mods_discover_roots(const orvane_mod_roots* roots, orvane_mod_catalog* catalog);

// The same for a single root.
int orvane_mods_discover(const char* root, orvane_mod_catalog* catalog);

// 1 when "<id>/mod.json" exists under the root (out_path: that manifest), 2 when "<id>.zip"
// does (out_path: the archive), 0 for neither, -1 when a path cannot be formed (each relative
// name must be shorter than 80 bytes) or the root cannot be used. out_path holds 4096 bytes.
int source_probe(const char* root, const char* id, char* out_path);

// Finds the one root that holds the id. Normal mode opens an archive mod with the id expected
// (out->archive) and, for a folder, leaves the manifest path in `message`; install mode
// (install_mode non-zero) succeeds only when no root holds the id or root 0 holds it as an archive
// (the update of an installed archive), with root 0 as the source's root. 1, or 0 with one line
// in `message` (ORVANE_MOD_SOURCE_MESSAGE_SIZE bytes).
int source_resolve(const orvane_mod_roots* roots, const char* id, orvane_mod_source* out, char* message,
                   int install_mode);

// The bytes of `name` inside the mod (a new malloc block the caller frees) and their size, or
// null. `context` (ORVANE_MOD_SOURCE_MESSAGE_SIZE bytes) always names the file; `reason`
// (ORVANE_MOD_SOURCE_REASON_SIZE bytes) says why on failure.
uint8_t* source_read(const orvane_mod_source* source, const char* name, uint64_t size_limit, size_t* out_size,
                     char* context, char* reason);
