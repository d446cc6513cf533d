// The top of every import: identify the cartridge, run a table of conversion groups over the
// import engine, check the registered sections and lay them out as a finished asset pack
// (sorted directory at 112, 8-aligned payloads, flags 3, both SHA-256 digests filled in).
// Nothing here touches files: the cartridge arrives as bytes and the pack leaves as bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import/import_engine.h"
#include "import/rom_identity.h"
#include "pack/asset_pack.h"

// The result of an import; owned by the caller, released with tova_rom_import_free. Every
// entry zeroes it first; it holds a pack only after a result of 1.
struct tova_rom_import_result {
    uint8_t* bytes;  // the finished pack image (heap block owned by the record)
    uint64_t size;
    uint64_t section_count;
    uint8_t pack_sha256[32];           // as stored at header offset 40
    uint8_t deterministic_sha256[32];  // as stored at header offset 72
};

// Results of every entry: 1 done, 0 failed (one line in the message buffer), -1 cancelled
// through the progress callback (the message reads "import cancelled").
enum tova_rom_import_status : int {
    TOVA_ROM_IMPORT_CANCELLED = -1,
    TOVA_ROM_IMPORT_FAILED = 0,
    TOVA_ROM_IMPORT_DONE = 1,
};

// A table of groups run in order.
using ri_group_table = const ri_group_fn*;

// The supported base-game cartridge into game.pack (identity check + base-game group table).
int tova_rom_import(const uint8_t* cartridge, uint64_t size, tova_rom_import_result* result, char* message,
                    size_t message_size);

// The supported base-game cartridge into title-backgrounds.pack (identity check + title group).
int tova_rom_import_title_presentation(const uint8_t* cartridge, uint64_t size, tova_rom_import_result* result,
                                       char* message, size_t message_size);

// A build without progress callback or importer state; require_supported != 0 runs the
// supported-release check before any group. Returns 1 or 0.
int ri_build(const uint8_t* cartridge, uint64_t size, int require_supported, ri_group_table groups,
             size_t group_count, tova_rom_import_result* result, char* message, size_t message_size);

// A content build (no identity check here: the content importers identify their own
// cartridges) with a progress callback and the importer's state, stored in the context for its
// groups. Returns 1, 0 or -1. The build may hold at most RI_CONTENT_MEMORY_LIMIT bytes of live
// buffers and register at most RI_CONTENT_PAYLOAD_LIMIT payload bytes.
int ri_build_steps(const uint8_t* cartridge, uint64_t size, ri_group_table groups, size_t group_count,
                   void* importer_state, ri_progress_fn progress, void* progress_user,
                   tova_rom_import_result* result, char* message, size_t message_size);

// ri_build_steps with another limit on live buffers (0: none); the payload limit stays. Test
// seam: the program always goes through ri_build_steps.
int ri_build_steps_limited(const uint8_t* cartridge, uint64_t size, ri_group_table groups, size_t group_count,
                           void* importer_state, ri_progress_fn progress, void* progress_user, uint64_t memory_limit,
                           tova_rom_import_result* result, char* message, size_t message_size);

// Receives the sections of a build as a composed pack view (no bytes, no digests); the view
// and its payloads live only during the call.
using ri_view_fn = void (*)(const orvane_asset_pack& view, void* user);

// Buffers one caller keeps from build to build (ri_build_view), so that repeated builds reuse
// their memory. Zero-initialise; ri_buffer_pool_free releases it.
struct ri_buffer_pool {
    ri_buffer* spares;
};
void ri_buffer_pool_free(ri_buffer_pool* pool);

// ri_build without the identity check that stops before laying out the pack: the sorted,
// checked sections go to `visit` instead, so nothing is copied into an image or hashed. With a
// pool, the build's buffers come from it and go back to it. For callers that look only at the
// sections, build after build (the converters' fuzz targets). Returns 1 (visited) or 0 with
// the message.
int ri_build_view(const uint8_t* cartridge, uint64_t size, ri_group_table groups, size_t group_count, ri_view_fn visit,
                  void* user, ri_buffer_pool* pool, char* message, size_t message_size);

// Frees the pack bytes and zeroes the record; null and zeroed records are fine.
void tova_rom_import_free(tova_rom_import_result* result);

// Test seam: ri_build with the identity check made against a given 40-digit SHA-1 text (which
// the failure message then names). The program always uses ri_build / tova_rom_import.
int ri_build_expecting(const uint8_t* cartridge, uint64_t size, const char* expected_sha1_hex,
                       ri_group_table groups, size_t group_count, tova_rom_import_result* result, char* message,
                       size_t message_size);
