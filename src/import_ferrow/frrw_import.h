// The import_ferrow module: the Ferrow importer: the cartridge file system and archives (`wrz_fs`,
// `wrz_archive`), the identity check (`frrw_identity.h`), the import entry (this header), the model
// builder both importers write 3D content through (`frrw_builder`), the Kestin art formats
// (`kestin_*`), materials and geometry, course conversion (`frrw_course`, `frrw_objects`,
// `frrw_kcl`, `frrw_routes`, `frrw_layout`), sound, item art, effects, drivers and karts.
//
// The Ferrow importer's entry: it proves the dump is the supported US release, records the
// inventory of the mod (cups, courses, drivers, karts), then converts courses, sound, items and
// cup scoring, and finally drivers, karts, effects and item art, all through the import engine.
// A course that fails is left out and named in the summary; any other failure ends the import.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import/pack_build.h"

// Converter version, stamped into the import stamp and the generated mod's version.
constexpr uint32_t FRRW_CONVERTER_VERSION = 23;

constexpr uint32_t FRRW_CUP_COUNT = 8;
constexpr uint32_t FRRW_COURSE_COUNT = 38;
constexpr uint32_t FRRW_DRIVER_COUNT = 13;
constexpr uint32_t FRRW_KART_COUNT = 37;
constexpr uint32_t FRRW_STEP_TOTAL = 142;
constexpr size_t FRRW_NAME_CAPACITY = 32;

struct tova_frrw_import_summary {
    uint32_t cups;
    uint32_t courses;
    uint32_t battle_stages;
    uint32_t drivers;
    uint32_t karts;
    uint32_t converted;  // courses viewable in 3D
    uint32_t left_out;
    char first_left_out[256];
};

// The state of one import, reachable from the context as the importer state.
struct tova_frrw_import_state {
    tova_frrw_import_summary summary;
    uint32_t steps_done;
    uint32_t steps_total;
    char cup_names[FRRW_CUP_COUNT][FRRW_NAME_CAPACITY];
    char course_names[FRRW_COURSE_COUNT][FRRW_NAME_CAPACITY];
    char driver_names[FRRW_DRIVER_COUNT][FRRW_NAME_CAPACITY];
    char kart_names[FRRW_KART_COUNT][FRRW_NAME_CAPACITY];
    const char* expected_sha1;  // the release digest the identity step compares with
    uint8_t digest[20];         // the digest the identity step computed
};

// Imports a Ferrow dump: 1 done (result holds the pack; summary filled when not null), 0 failed
// (message), -1 cancelled through the progress callback.
int tova_frrw_import(const uint8_t* rom, uint64_t size, ri_progress_fn progress, void* user,
                     tova_rom_import_result* result, tova_frrw_import_summary* summary, char* message,
                     size_t message_size);

// 1 when the dump is the supported release; else 0 with the reason in message.
int tova_frrw_identify(const uint8_t* rom, uint64_t size, char* message, size_t message_size);

// ---- Internal entries for tests: the program always goes through the functions above. ----

// The identity check against a given release digest text; on success digest_out holds the
// SHA-1 of the bytes from 0x8000 up to the used size.
int frrw_identify_expecting(const uint8_t* rom, uint64_t size, const char* expected_sha1, uint8_t digest_out[20],
                            char* message, size_t message_size);

// tova_frrw_import with the release digest and the limit on live import memory given.
int frrw_import_expecting(const uint8_t* rom, uint64_t size, const char* expected_sha1, uint64_t memory_limit,
                          ri_progress_fn progress, void* user, tova_rom_import_result* result,
                          tova_frrw_import_summary* summary, char* message, size_t message_size);
