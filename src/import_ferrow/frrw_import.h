// The import_ferrow module: the Ferrow importer: the handheld cartridge's header with its CRC-16
// and the flat file tables of the cartridge and its archives (`wrz_fs`), QOBX archives, both LZ77
// stream types (through the engine's one token loop) and BMG message text (`wrz_archive`), the
// identity check against the release digest constant (empty until known: `frrw_identity.h`), the
// import entry with its three groups, inventory stamp and summary (`frrw_import`), the kart
// physics, item rules and cup scoring sections (`frrw_sections`, also for the Tundrel importer),
// the model builder both importers write 3D content through: C3D1 tables, strings, properties, unit
// conversion, vertex weld, texture slots, blob and TXB1 bundle (`frrw_builder`), the Kestin 3D art
// formats: file header, dictionaries and TEX0 textures decoded to ARGB (`kestin_texture`), joint,
// texture SRT and pattern animations with texture matrices (`kestin_animation`), BMD0 models and
// the one runner of their render commands and display lists into meshes and poses (`kestin_model`),
// texture slots, materials with their texture animations and the MTL1 payload (`frrw_materials`),
// model geometry: a model file opened with its textures and texture animations, corners in the
// target axes and units, welded triangles with face normals (the normalisation also serves the
// Tundrel drawer), skinning transforms, and small models as MSH1 meshes with MTL1 materials and
// RIG1 rigs (`frrw_geometry`), course maps (QOMD) read into one checked record (`frrw_qom`), KCL
// collision decoded into triangles with their surface rows, collision triangles and the floor
// queries (`frrw_kcl`), CPU, item and object routes with point graphs and predecessor tables
// (`frrw_routes`), the lap, checkpoint gates, respawn search, start grid and intro cameras
// (`frrw_layout`), the shadow plan and the Kestin 2D screen decoder (`frrw_screen`), minimap
// placement (`frrw_minimap`), the registration of a finished course's C3D1 blob, C3C1 row and
// texture bundle that both importers use (`frrw_course_sections` in `frrw_builder`), the course
// conversion with its META, course properties and C3C1 row (`frrw_course`), course objects: the
// object and object-sound tables, the incomplete note, item boxes, static scenery with wall prisms,
// moving objects with placements, quaternions, motions, hazard spheres, shadows and carry
// triangles, lungers, fire rings, stacked segments, thrown fire and sound zones (`frrw_objects`),
// item art banks and their bindings (`frrw_item_art.cpp`), SDAT sequences, banks and waves into
// TOVANSQ1 songs, effects traced out of sequence archives and the TOVASND1 sound set
// (`frrw_sound`), SPL particle files and emitter images (`kestin_particles`), the effect set
// (`frrw_effects.cpp`), kart shadows (`frrw_kart_shadow.cpp`), the direct mesh builder (MSH1
// vertices with rig node bytes) and the driver and kart conversion: meshes, RIG1 rigs with clips,
// poses and face-blink swaps, emblems, DRV3 and KRT3 rows with stat factors and seats
// (`frrw_drivers.cpp`, declared in `frrw_geometry.h`), and the records and entries of the
// converters (`frrw_converters.h`).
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
