// 3D Time Trial replays and ghosts: the content compatibility record, the "TOVA3RPL" / "TOVA3GHO"
// streams in versions 1 (racer), 2 (with the item world) and 3 (with the actor world), their
// writers and header inspection; playback that re-simulates a stream tick by tick and proves every
// tick's checksums, and the structural validation of whole streams in memory. Every writer checks
// all of its inputs before its first byte, so a refused call leaves the stream as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/game_tick.h"
#include "base/replay_stream.h"
#include "course3d_actors/actor_world.h"
#include "race3d/racer.h"
#include "race3d_state/item_world.h"

// The tick a replay's compatibility record names.
constexpr uint32_t ORVANE_MESH_TICK_NUMERATOR = TOVA_TICK_NUMERATOR;
constexpr uint32_t ORVANE_MESH_TICK_DENOMINATOR = TOVA_TICK_DENOMINATOR;
constexpr uint32_t ORVANE_MESH_COMPATIBILITY_SIZE = 56;
constexpr uint32_t ORVANE_MESH_REPLAY_MAX_TICKS = 216000;
constexpr uint64_t ORVANE_MESH_REPLAY_V1_BOUND = 4194304;
constexpr uint64_t ORVANE_MESH_REPLAY_V2_BOUND = 8388608;
constexpr uint64_t ORVANE_MESH_REPLAY_V3_BOUND = 12582912;

struct orvane_mesh_compatibility {
    uint32_t course;
    uint32_t driver;
    uint32_t profile;   // first word of the kart rules
    uint32_t revision;  // second word of the kart rules
    uint32_t tick_numerator;
    uint32_t tick_denominator;
    uint8_t content_digest[32];
    uint32_t kart;  // 0 = the course's default kart; not part of the 56 serialised bytes
};

int orvane_mesh_compatibility_valid(const orvane_mesh_compatibility* record);
int orvane_mesh_compatibility_write(const orvane_mesh_compatibility* record, uint8_t out[56]);
int orvane_mesh_compatibility_read(orvane_mesh_compatibility* out, const uint8_t bytes[56]);
int orvane_mesh_compatibility_equal(const orvane_mesh_compatibility* a, const orvane_mesh_compatibility* b);

enum orvane_mesh_replay_status : uint32_t {
    ORVANE_MESH_REPLAY_OK = 0,
    ORVANE_MESH_REPLAY_COMPLETE = 1,
    ORVANE_MESH_REPLAY_INVALID = 2,
    ORVANE_MESH_REPLAY_TRUNCATED = 3,
    ORVANE_MESH_REPLAY_INCOMPATIBLE = 4,
    ORVANE_MESH_REPLAY_IO_ERROR = 5,
    ORVANE_MESH_REPLAY_LIMIT = 6,
    ORVANE_MESH_REPLAY_DIVERGED = 7,
    ORVANE_MESH_REPLAY_SIMULATION_ERROR = 8,
};
const char* orvane_mesh_replay_status_name(uint32_t status);

struct orvane_mesh_replay_info {
    orvane_mesh_compatibility compatibility;  // kart from header offset 76
    uint64_t initial_state_checksum;
    uint32_t version;
    uint32_t state_words;
    uint8_t ghost;  // the magic was "TOVA3GHO"
    uint32_t item_rules_profile;
    uint32_t item_rules_revision;
    uint32_t item_seed;
    uint64_t initial_items_checksum;
    uint32_t actor_config_profile;
    uint32_t actor_config_revision;
    uint64_t initial_actors_checksum;
};

// Writers. The input word is the Time Trial tick's; the item input word holds use item, aim down
// and aim up in its three low bytes (bits 24..31 are not recorded).
uint32_t orvane_mesh_replay_write_header(orvane_replay_writer* writer, const orvane_mesh_compatibility* compatibility,
                                         const orvane_mesh_racer* racer);
uint32_t orvane_mesh_replay_write_header_items(orvane_replay_writer* writer,
                                               const orvane_mesh_compatibility* compatibility,
                                               const orvane_mesh_racer* racer, const orvane_mesh_items* items,
                                               const orvane_mesh_items_config* config, uint32_t item_seed);
uint32_t orvane_mesh_replay_write_header_actors(orvane_replay_writer* writer,
                                                const orvane_mesh_compatibility* compatibility,
                                                const orvane_mesh_racer* racer, const orvane_mesh_items* items,
                                                const orvane_mesh_items_config* config, uint32_t item_seed,
                                                const orvane_mesh_course_actors* actors,
                                                const orvane_mesh_course_actors_config* actors_config);
uint32_t orvane_mesh_replay_write_tick(orvane_replay_writer* writer, uint32_t input, const orvane_mesh_racer* racer);
uint32_t orvane_mesh_replay_write_tick_items(orvane_replay_writer* writer, uint32_t input, uint32_t item_input,
                                             const orvane_mesh_racer* racer, const orvane_mesh_items* items);
uint32_t orvane_mesh_replay_write_tick_actors(orvane_replay_writer* writer, uint32_t input, uint32_t item_input,
                                              const orvane_mesh_racer* racer, const orvane_mesh_items* items,
                                              const orvane_mesh_course_actors* actors);
uint32_t orvane_mesh_replay_write_end(orvane_replay_writer* writer, const orvane_mesh_racer* racer);
uint32_t orvane_mesh_replay_write_end_items(orvane_replay_writer* writer, const orvane_mesh_racer* racer,
                                            const orvane_mesh_items* items);
uint32_t orvane_mesh_replay_write_end_actors(orvane_replay_writer* writer, const orvane_mesh_racer* racer,
                                             const orvane_mesh_items* items, const orvane_mesh_course_actors* actors);

// Reads and checks the header (not the initial state); the reader then stands at the state.
uint32_t orvane_mesh_replay_inspect_header(orvane_replay_reader* reader, orvane_mesh_replay_info* out);

struct orvane_mesh_replay_playback {
    orvane_replay_reader* reader;
    orvane_mesh_racer* racer;
    uint32_t ticks_played;
    uint32_t status;  // 0 while playing, then sticky
    uint32_t version;
    orvane_mesh_items* items;
    const orvane_mesh_items_config* items_config;
    orvane_mesh_course_actors* actors;
    const orvane_mesh_course_actors_config* actors_config;
};

uint32_t orvane_mesh_replay_playback_init(orvane_mesh_replay_playback* playback, orvane_replay_reader* reader,
                                          const orvane_mesh_compatibility* compatibility, orvane_mesh_racer* racer);
uint32_t orvane_mesh_replay_playback_init_items(orvane_mesh_replay_playback* playback, orvane_replay_reader* reader,
                                                const orvane_mesh_compatibility* compatibility,
                                                orvane_mesh_racer* racer, orvane_mesh_items* items,
                                                const orvane_mesh_items_config* config);
uint32_t orvane_mesh_replay_playback_init_actors(orvane_mesh_replay_playback* playback, orvane_replay_reader* reader,
                                                 const orvane_mesh_compatibility* compatibility,
                                                 orvane_mesh_racer* racer, orvane_mesh_items* items,
                                                 const orvane_mesh_items_config* config,
                                                 orvane_mesh_course_actors* actors,
                                                 const orvane_mesh_course_actors_config* actors_config);
uint32_t orvane_mesh_replay_playback_tick(orvane_mesh_replay_playback* playback, orvane_replay_writer* log);
uint32_t orvane_mesh_replay_playback_tick_events(orvane_mesh_replay_playback* playback, orvane_replay_writer* log,
                                                 uint8_t publication[14], orvane_mesh_item_events* item_events);
uint32_t orvane_mesh_replay_playback_tick_actor_events(orvane_mesh_replay_playback* playback,
                                                       orvane_replay_writer* log, uint8_t publication[14],
                                                       orvane_mesh_item_events* item_events,
                                                       orvane_mesh_course_actor_events* actor_events);
// A whole version 1 stream; `ticks` (optional) follows the ticks played.
uint32_t orvane_mesh_replay_run(orvane_replay_reader* reader, const orvane_mesh_compatibility* compatibility,
                                orvane_mesh_racer* racer, orvane_replay_writer* log, uint32_t* ticks);
// The structure of a whole stream in memory, without simulating: complete for a sound stream.
uint32_t orvane_mesh_replay_validate(const uint8_t* bytes, uint64_t size,
                                     const orvane_mesh_compatibility* compatibility, uint32_t* ticks);

// 1 when the course may be recorded with a sky-only actor world and no item world.
int orvane_mesh_replay_sky_only(const orvane_course_3d* course, const orvane_mesh_course_actors_config* config);
