// The import_tundrel module: the Tundrel importer: the console dump's byte orders, MIO0 blocks and
// display lists; the identity check (`tndl_identity.h`); the import entry (`tndl_import`); drivers,
// item art, rigs and sound; the course conversion (`tndl_course*`: geometry, materials, sky,
// collision, routes and the whole course's rows) and the course actors (`tndl_actors` and one file
// per family). Each file's header says what it reads and writes.
//
// The Tundrel importer's entry: it normalises the dump, proves it is the supported release, then
// writes the shared sections, drivers, effects, item art with its bindings, sound and the 20
// courses through the import engine. Any failing step or course ends the whole import.
#pragma once

#include <cstddef>
#include <cstdint>

#include "import/pack_build.h"

// Converter version, stamped into the import stamp and the generated mod's version.
constexpr uint32_t TNDL_CONVERTER_VERSION = 24;

constexpr uint32_t TNDL_COURSE_COUNT = 20;
constexpr uint64_t TNDL_CARTRIDGE_SIZE = 12582912;  // 12 MiB

// Filled only when an import succeeds.
struct tova_tndl_import_summary {
    uint32_t courses;  // race courses
    uint32_t battle_stages;
    uint32_t converted;  // all courses
};

// One row of the course table, in conversion order.
struct tndl_course_row {
    const char* name;
    uint8_t cup;  // 0..3 race cups, 4 battle stages
    uint8_t slot;
    uint8_t battle;
};

extern const tndl_course_row tndl_courses[TNDL_COURSE_COUNT];

// The state of one import, reachable from the context as the importer state.
struct tndl_import_state {
    tova_tndl_import_summary summary;
    const char* expected_sha1;  // the release digest the identity step compares with
};

// Imports a Tundrel dump in any byte order: 1 done, 0 failed (message), -1 cancelled.
int tova_tndl_import(const uint8_t* rom, uint64_t size, ri_progress_fn progress, void* user,
                     tova_rom_import_result* result, tova_tndl_import_summary* summary, char* message,
                     size_t message_size);

// 1 when the bytes are the supported release; else 0 with the reason in message (written only
// when message is not null and message_size is not 0; empty on success).
int tova_tndl_identify(const uint8_t* rom, uint64_t size, char* message, size_t message_size);

// ---- Internal entries for tests: the program always goes through the functions above. ----

int tndl_identify_expecting(const uint8_t* rom, uint64_t size, const char* expected_sha1, char* message,
                            size_t message_size);
int tndl_import_expecting(const uint8_t* rom, uint64_t size, const char* expected_sha1, ri_progress_fn progress,
                          void* user, tova_rom_import_result* result, tova_tndl_import_summary* summary,
                          char* message, size_t message_size);
