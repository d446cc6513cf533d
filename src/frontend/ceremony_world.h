// The staged ceremony's racers on the stage course: the three podium finishers and, when the
// player is not among them, the player's racer. Positions are 16.16 course units; the host turns
// the actors into race-scene racers, so the podium is drawn by the normal racer renderer. This
// holds their choreography: reveal, drive-up, the player's turn, the hop onto the podium and the
// bounces.
#pragma once

#include <cstdint>

#include "pack/driver.h"
#include "pack/gp_rules.h"
#include "race_view/character_pose.h"

// One character's celebration: `count` (1..32) records of three bytes: frame (at most 33),
// duration (signed, not negative) and next record (0xFF none; else below count, with a non-zero
// duration).
struct orvane_ceremony_celebration {
    uint8_t count;
    const uint8_t* records;
};

struct orvane_ceremony_position {
    int32_t x, y, z;
};

// 0..7 the stage course's start positions (z 0), 8..10 the podium spots of places 1..3.
constexpr uint32_t ORVANE_CEREMONY_POSITIONS = 11;

struct orvane_ceremony_actor {
    int32_t x, y, z;
    int32_t target_x, target_y, target_z;
    int32_t velocity_x, velocity_y, velocity_z;
    int32_t bounce_base_z;
    uint32_t pose_flags;  // 0x20 from the start, 0x40 once on the podium
    uint16_t heading, timer, turn;
    uint8_t visible, is_player, character, arrived, landed;
    uint8_t celebration_state;  // 2 playing, else 0
    uint8_t celebration_record;
    uint8_t celebration_countdown;  // twice the record's duration
    uint8_t celebration_frame;
    uint8_t celebration_flags;
    orvane_driver_affine_block affine;  // scales 0x100 = 1.0
    uint16_t pose;
    uint8_t mirror;
};

struct orvane_ceremony_world {
    orvane_ceremony_actor actors[4];
    int32_t middle_x, middle_y;  // M.x - 8.5 and M.y, M the midpoint of start positions 6 and 7
    uint16_t camera_heading;
    uint8_t actor_count;   // 3 on the podium, 4 otherwise
    uint8_t player_actor;  // the place when 0..2, else 3
    uint8_t arrived_mask, landed_mask;
    uint8_t hop_in_front;  // a podium hop passed its 23rd tick: the drop is drawn in front
};

// characters: the three podium characters, then the player's. 1, or 0 for a bad argument.
int orvane_ceremony_world_init(orvane_ceremony_world* world, const orvane_ceremony_position* positions,
                               uint32_t place, const uint8_t characters[4]);
// The reveal target of actor 0..3; 1, or 0.
int orvane_ceremony_world_target(const orvane_ceremony_position* positions, uint32_t actor, int32_t* x, int32_t* y,
                                 int32_t* z);
int orvane_ceremony_world_reveal(orvane_ceremony_world* world, const orvane_ceremony_position* positions,
                                 uint32_t actor);
// 0 moving, 1 arrived, -1 bad arguments.
int orvane_ceremony_world_arrival_tick(orvane_ceremony_world* world, uint32_t actor);
// -1 unless the world has four actors; 0 turning, 1 done.
int orvane_ceremony_world_rotate_loser_tick(orvane_ceremony_world* world);
// Actors 0..2: 1 started, -1 bad arguments.
int orvane_ceremony_world_hop_start(orvane_ceremony_world* world, const orvane_ceremony_position* positions,
                                    uint32_t actor);
// 0 in flight, 1 landed, -1 bad arguments or an invalid affine table (null: no squash).
int orvane_ceremony_world_hop_tick(orvane_ceremony_world* world, uint32_t actor,
                                   const orvane_driver_affine_tables* affine);
int orvane_ceremony_world_place_podium(orvane_ceremony_world* world, const orvane_ceremony_position* positions,
                                       uint32_t actor);
int orvane_ceremony_world_bounce_start(orvane_ceremony_world* world, uint32_t actor);
int orvane_ceremony_world_bounce_tick(orvane_ceremony_world* world, uint32_t actor, int32_t amplitude);
int orvane_ceremony_world_bounce_tick_scaled(orvane_ceremony_world* world, uint32_t actor, int32_t amplitude,
                                             int32_t scale);
// 1 started, 0 not started (null entry, or already playing), -1 bad arguments or an invalid entry.
int orvane_ceremony_world_celebrate(orvane_ceremony_world* world, uint32_t actor,
                                    const orvane_ceremony_celebration* entry);
// The actor's squash animation, celebration and sprite pose for this tick. lean_table may be null
// while the plain heading pose is forced (pose flag 0x20). 1, or 0 for an invalid table.
int orvane_ceremony_world_art_tick(orvane_ceremony_world* world, uint32_t actor,
                                   const orvane_character_view_asset* lean_table,
                                   const orvane_ceremony_celebration* entry, const orvane_driver_affine_tables* affine,
                                   uint32_t scale);
