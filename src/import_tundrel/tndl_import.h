// The import_tundrel module: the Tundrel importer: the console dumps' byte orders
// (`tova_tndl_byte_order`), big-endian reads, the normalised copy and MIO0 blocks (`tndl_bytes`),
// the expansion of packed display lists (`tndl_display_lists`), the identity check against the
// release digest constant (empty until known: `tndl_identity.h`), the import entry with its two
// steps, course table, BND1 item bindings, stamp and summary (`tndl_import`), kart physics, item
// rules and the effect set (`tndl_shared`), the eight sprite drivers (`tndl_drivers`), the
// display-list drawer of actor meshes with its segment table, materials, the flipbook rows and their
// swaps, and sprite quads (`tndl_draw`), the actor pass's scenery mesh numbering and the meshes
// written with their flipbook swaps (`tndl_actor_pass.h`), rigs, sprite flipbooks and armatures
// (`tndl_rig`), item art and item-window icons (`tndl_item_art`), the
// course conversion's reads of the course header, vertex block and item boxes, its vertex cache and
// triangle commands, and the lap gates, gate nodes and CPU route points of source paths
// (`tndl_course`), course material tables (scrolling lists, vertex tints, fog environments), texel
// conversion with mirrored axes unfolded, scrolling offsets and fog distances
// (`tndl_course_materials`), the drawing state captured for each list the draw order calls, under a
// course-wide replay budget (`tndl_course_state`), the sky dome, cloud and star pixels, course
// outlines with the minimap bounds and the preview picture (`tndl_course_sky`), collision surface
// types, slope flags, the coarse grid's size check, floor queries and the collision list walk
// (`tndl_course_collision`), the course conversion itself: the course rows the cartridge lacks, the
// song table, the render walk with materials, tints and scrolling, collision rows with derived
// surfaces and route links, the coarse grid, hovering copies, T-junctions, decal lifting and TRIS
// emission, the water plane, checkpoints, respawns, CPU routes, arena starts and patrol, start
// grid, item boxes, sky dome, clouds, stars and sprites, minimap, preview, META and the course
// properties (`tndl_course_convert`; `tndl_course_convert_sharing` takes what its caller already
// decoded or found: the shared segment 13, the course's outline and preview block offsets, and its
// data and vertex blocks, used while the header names the same ranges), the songs (sequences with
// their one bank as TOVAT7QS, every cartridge read range-checked, 16 MiB a song) and the TOVASND1
// sound set (`tndl_sound`), actor routes from route plans and vehicle tracks with leg timing, slam
// cycles and sampled splines (`tndl_routes`), the course actor frame: segment 3's actor textures,
// spawn lists, OBJS rows, the collidable limit, scenery props and the family order, with the facing
// turn of route followers, turned OBJS rows, the vehicle track count and the drifting actors'
// generator (`tndl_actors`), bomb karts (`tndl_bomb_karts`), the hot-air balloon (`tndl_balloon`),
// fire statues (`tndl_fire`), the Fantels (`tndl_fantels`), the neon signs with their light
// programs frozen into loops (`tndl_neon`), snowmen and moles (`tndl_creatures`), seagulls, the
// emperor and circling penguins and the Gnashets (`tndl_flocks`), the sliding penguins played out
// step by step (`tndl_sliders`), the crushing blocks, the orbiter and the flags (`tndl_blocks`),
// the falling rocks simulated down their slope (`tndl_rocks`), the walkers (`tndl_walkers`), the
// convoys with their wheel rigs, shared vehicle tracks, smoke trails and railroad
// crossings, and the road traffic on three lanes in four presence sets (`tndl_vehicles`), and the
// course conversion's actor step with its segment table and ground (`tndl_course_actors`).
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
    uint32_t courses;        // race courses
    uint32_t battle_stages;
    uint32_t converted;      // all courses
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
