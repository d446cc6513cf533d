// The start-up pack cache: game.pack is read and validated once per process, on the
// "content-load" worker behind the loading screen. The first run probes the pack early for its
// importer version; `main` takes the same bytes afterwards without a second read or a copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/load_job.h"
#include "pack/asset_pack.h"

// The one cached pack (and, on the stack, the read job's record).
struct orvane_startup_pack {
    char* path;  // the cache's own path buffer while a pack is held; the requested path in a job
    uint8_t* bytes;
    size_t size;
    orvane_asset_pack pack;  // validated view over bytes
    char message[128];       // why the last read failed; empty when none
};

// Ensures the pack at `path` is cached and stores the importer version recorded in it (0 when
// it has none): 1. Otherwise the ensure result: 0 failure, -1 the player cancelled the read,
// -2 the player asked to quit; the version is left unset.
int orvane_startup_pack_probe(const char* path, int hidden, uint32_t* version_out);

// Ensures the pack and moves bytes, size and view to the caller (who frees the bytes) and
// empties the cache: 1. Other results as for the probe.
int orvane_startup_pack_take(const char* path, int hidden, uint8_t** bytes_out, size_t* size_out,
                             orvane_asset_pack* pack_out);

// Why the last read behind the loading screen failed ("PATH: MESSAGE", as printed on stderr); ""
// when it did not fail or failed before the screen began.
const char* orvane_startup_pack_failure(void);

// Frees the cached pack and empties the cache.
void orvane_startup_pack_discard(void);

// ---- The screen the read runs behind. The program's loading window plugs in here; tests put
// a stand-in that runs the job and can act as the player. ----
struct orvane_startup_pack_screen {
    // Creates (or reuses) the start-up window: 1 when it shows, else 0.
    int (*begin)(int hidden);
    // Runs the job behind the loading screen: 1 done, 0 failure, -1 cancelled, -2 quit.
    int (*run)(const char* title, const char* const* phase_names, uint32_t phase_count, orvane_load_job_fn job,
               void* user_data);
};
// Null restores the program's own.
void orvane_startup_pack_use_screen(const orvane_startup_pack_screen* screen);
