// The course3d_actors module: the actor world of a 3D course: the actor configuration read from the
// course's OBJS rows and property table (`actor_config`, `property_table`), the obstacle families
// (`families`), the world of a race (this header) and its tick (`actor_tick`, `actor_events`), the
// kart-actor contacts, capture and crush (`contacts`, `capture`, `crush`), coins, the sky and the
// palette animation, and the actor world checksum 3D replays compare (`checksum`).
//
// The actor world of one race: every family's live instances in source units, the per-racer
// contact state, the coin and sky states and the sixteen haunt slots. Initialised from the
// configuration at every race start (pier ghosts draw their bob phase from the visual seed),
// walkers follow the mesh floor, every request validates the whole world first, and poses and
// views turn source positions into Q16.16 metres for hosts. One flat record; nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_actors/actor_config.h"
#include "course3d_actors/actor_events.h"
#include "course3d_physics/floor_trace.h"
#include "course3d_physics/mesh.h"
#include "race2d/fantel_attack.h"
#include "race3d_state/item_world.h"
#include "race3d_state/run_record.h"

constexpr uint32_t ORVANE_MESH_ACTOR_RACERS = 8;
constexpr uint32_t ORVANE_MESH_HAUNT_SLOTS = 16;

struct orvane_mesh_course_capture {
    uint32_t ticks;      // 92 at admission, 0 free
    uint32_t plant;      // capturing gulpa + 1
    uint32_t stamp;      // world tick at admission
    uint32_t spin;       // 16-bit angle
    int32_t step[3];     // Q16.16 metres per tick
    int32_t forward[3];  // Q2.30
    int32_t up[3];       // Q2.30
};

template <class R>
struct orvane_actor_live {
    uint32_t count;
    R records[ORVANE_MESH_ACTOR_SLOTS];
};

struct orvane_mesh_course_actors {
    uint32_t crab_count;
    uint32_t tick;
    uint8_t ground_follow;
    uint8_t reserved[3];
    int32_t ground[4][ORVANE_MESH_ACTOR_SLOTS];  // crabs, penguins, mice, gearnots
    orvane_mesh_course_coins_state coins;
    orvane_mesh_sky_state sky;
    orvane_crab crabs[ORVANE_MESH_ACTOR_SLOTS];
    orvane_actor_live<orvane_snowman> snowmen;
    uint8_t contact_cooldowns[ORVANE_MESH_ACTOR_RACERS];
    orvane_actor_live<orvane_penguin> penguins;
    orvane_actor_live<orvane_mouse> mice;
    orvane_actor_live<orvane_gulpa> gulpas;
    uint8_t victims[ORVANE_MESH_ACTOR_SLOTS];
    orvane_mesh_course_capture captures[ORVANE_MESH_ACTOR_RACERS];
    orvane_actor_live<orvane_seagull> seagulls;
    orvane_actor_live<orvane_lava_bubble> lava_bubbles;
    uint16_t damage_cooldowns[ORVANE_MESH_ACTOR_RACERS];
    orvane_actor_live<orvane_dolmar> dolmars;
    orvane_mesh_course_crush_state crush[ORVANE_MESH_ACTOR_RACERS];
    orvane_actor_live<orvane_cannonball> cannonballs;
    orvane_mesh_course_strong_hit strong_hits[ORVANE_MESH_ACTOR_RACERS];
    orvane_actor_live<orvane_fantel> fantels;
    uint8_t touched_ghosts;
    uint8_t released_ghosts;
    orvane_actor_live<orvane_course_prop> rocks;
    orvane_actor_live<orvane_course_prop> teepees;
    int32_t teepee_heights[ORVANE_MESH_ACTOR_SLOTS];
    int32_t teepee_positions[ORVANE_MESH_ACTOR_SLOTS][2];
    orvane_actor_live<orvane_falling_star> falling_stars;
    orvane_actor_live<orvane_thundercloud> thunderclouds;
    uint8_t lightning[2];
    orvane_actor_live<orvane_course_prop> common_props;
    orvane_actor_live<orvane_course_prop> gearnots;
    orvane_actor_live<orvane_course_prop> zebbin;
    orvane_actor_live<orvane_course_prop> pier_fantels;
    uint32_t visual_state;
    orvane_fantel_attack haunts[ORVANE_MESH_HAUNT_SLOTS];
    int32_t haunt_origins[ORVANE_MESH_HAUNT_SLOTS][3];
    uint8_t haunt_ghosts[ORVANE_MESH_HAUNT_SLOTS];
    uint8_t haunted;
};

struct orvane_mesh_course_actor_pose {
    int32_t x, y, z;
};

struct orvane_mesh_course_actor_view {
    uint32_t row;
    uint32_t model;
    int32_t x, y, z;
    uint8_t shown;
    uint8_t flipped;
    uint8_t active;
    uint8_t reserved;
    uint32_t extra_words[2];
    uint8_t extra_bytes[4];
    int16_t x_scale;
    uint16_t y_scale;
    uint32_t extra;
    uint32_t second_model;
    uint32_t second_word;
};

// Per-racer input of the drive preparation: the second 16-bit half holds the input flags.
struct orvane_mesh_course_racer_input {
    uint16_t buttons;
    uint16_t flags;
};

int orvane_mesh_course_actors_init_on_course(const orvane_mesh_course_actors_config* config, const orvane_mesh* mesh,
                                             orvane_mesh_course_actors* out, char* message, size_t message_size);
int orvane_mesh_course_actors_init(const orvane_mesh_course_actors_config* config, orvane_mesh_course_actors* out,
                                   char* message, size_t message_size);
// `to` becomes `from` in everything a tick reads or writes: every field, and of each family only
// the records in use (its count, clamped to the slots); the unused slots of `to` keep what they
// hold. No tick reads or writes a slot past its family's count, so this is how a tick's caller
// keeps a world to put back, or hands a world on, at the cost of the actors in use rather than
// of every slot.
void orvane_mesh_course_actors_copy_live(orvane_mesh_course_actors* to, const orvane_mesh_course_actors* from);
// The followed instances' starting supports (crabs, penguins, mice, gearnots). Each depends only
// on the instance's anchor in the configuration and on the mesh, so the ticks of a race can look
// each up once instead of every tick. Its keeper zeroes it whenever the configuration or the
// mesh changes; it is no part of the world.
struct orvane_actor_ground_support {
    uint8_t state;   // 0 not looked up, 1 found, 2 no support, 3 anchor clearance out of range
    uint8_t status;  // of the refusal's line
    orvane_mesh_floor_anchor anchor;
};
struct orvane_actor_ground_supports {
    orvane_actor_ground_support at[4][ORVANE_MESH_ACTOR_SLOTS];
};

// The ground offsets of the walking instances after a tick. An instance whose walk has left every
// floor reached from its anchor goes back to its placement with one line on the diagnostic
// stream, and the follow goes on; only a placement without its floor fails.
int ground_follow(const orvane_mesh_course_actors_config* config, const orvane_mesh* mesh,
                  orvane_mesh_course_actors* world, char* message, size_t message_size);
// ground_follow on a configuration the caller has validated (the tick's, checked once per tick);
// with `supports`, the starting supports found once and kept there.
int orvane_actor_ground_follow_in(const orvane_mesh_course_actors_config& config, const orvane_mesh* mesh,
                                  orvane_mesh_course_actors& world, char* message, size_t message_size,
                                  orvane_actor_ground_supports* supports = nullptr);
int ground_state_valid(const orvane_mesh_course_actors* world);
int world_valid(const orvane_mesh_course_actors_config* config, const orvane_mesh_course_actors* world);
// world_valid on a configuration the caller has validated and not changed since (a race's ticks
// share one opened configuration).
int world_valid_in(const orvane_mesh_course_actors_config& config, const orvane_mesh_course_actors* world);
int haunt_valid(const orvane_mesh_course_actors_config* config, const orvane_mesh_course_actors* world, uint32_t slot);
int teepee_valid(const orvane_course_prop* prop, const orvane_course_prop* placed);
int active_valid(const orvane_mesh_course_capture* capture, const orvane_mesh_course_actors_config* config,
                 uint32_t tick);
int capture_valid(const orvane_mesh_course_capture* capture, const orvane_mesh_course_actors_config* config,
                  uint32_t tick);
uint32_t orvane_mesh_course_actors_count(const orvane_mesh_course_actors* world);
int orvane_mesh_course_actors_pose(const orvane_mesh_course_actors_config* config,
                                   const orvane_mesh_course_actors* world, uint32_t index,
                                   orvane_mesh_course_actor_pose* out);
int pose_checked(const orvane_mesh_course_actors_config* config, const orvane_mesh_course_actors* world,
                 uint32_t index, orvane_mesh_course_actor_pose* out);
// The pose of instance `index` of `family` on a world the caller has validated; 1 with it written.
int orvane_actor_pose_in(const orvane_mesh_course_actors_config& config, const orvane_mesh_course_actors& world,
                         uint32_t family, uint32_t index, orvane_mesh_course_actor_pose* out);
// Live instance count of a family in the world.
uint32_t orvane_actor_live_count(const orvane_mesh_course_actors& world, uint32_t family);
int orvane_mesh_course_actors_view(const orvane_mesh_course_actors_config* config,
                                   const orvane_mesh_course_actors* world, uint32_t index,
                                   orvane_mesh_course_actor_view* out);
// Every view of the world after one validation; 1 with `count` views written (the actor count).
int orvane_mesh_course_actors_views(const orvane_mesh_course_actors_config* config,
                                    const orvane_mesh_course_actors* world, orvane_mesh_course_actor_view* out,
                                    uint32_t capacity, uint32_t* count);
int orvane_mesh_course_teepee_rider_view(const orvane_mesh_course_actors_config* config,
                                         const orvane_mesh_course_actors* world, uint32_t teepee, uint16_t view_angle,
                                         orvane_mesh_course_actor_view* out);
int orvane_mesh_course_actors_haunt_view(const orvane_mesh_course_actors_config* config,
                                         const orvane_mesh_course_actors* world, uint32_t slot,
                                         orvane_mesh_course_actor_view* out);
int orvane_mesh_course_actors_prepare_drive(const orvane_mesh_course_actors_config* config,
                                            orvane_mesh_course_actors* world, orvane_mesh_items* items,
                                            const orvane_mesh_course_racer_input* inputs,
                                            const orvane_mesh_time_trial* racers, uint32_t racer_count,
                                            orvane_mesh_course_actor_events* events, char* message,
                                            size_t message_size);
// The same preparation on a configuration and a world the caller has validated and only its
// tick has changed since: a racing tick's advance checks both first, so neither is checked again.
int orvane_actor_prepare_drive_in(const orvane_mesh_course_actors_config& config, orvane_mesh_course_actors* world,
                                  orvane_mesh_items* items, const orvane_mesh_course_racer_input* inputs,
                                  const orvane_mesh_time_trial* racers, uint32_t racer_count,
                                  orvane_mesh_course_actor_events* events, char* message, size_t message_size);
// A racer kept away from course actors: frozen for a respawn or inside its hazard grace.
inline bool orvane_actor_racer_held(const orvane_mesh_time_trial& racer) {
    return racer.kart.hold_ticks != 0 || racer.hazard_grace != 0;
}
// Writes "3D course=%u source actors: %s" when a buffer is given; returns 0.
int orvane_actor_fail(char* message, size_t message_size, uint32_t course, const char* reason);
// Q16.16 scale times Q16.16 length back to Q16.16, to nearest with halves away from zero.
inline int64_t orvane_actor_round(int64_t v) { return v >= 0 ? (v + 0x8000) >> 16 : -((0x8000 - v) >> 16); }
