// The audio3d module: the 3D race audio through the director (`mesh_audio`:
// `route_audio_mesh_begin` with its configuration checks, the songs the rules name, the sound set's
// engine song, final-lap song and voice rows, and the install of the 3D state;
// `route_audio_mesh_tick` with its frame checks, pause, accepted-tick order, course loop,
// countdown, laps with the held final-lap release, respawn, engine volume and pitch, landing,
// running and drift sounds, item cues and music requests, voices, positional emitters and finish),
// and the pure item and course-actor audio step (`mesh_item_audio`: positional volumes, item slot
// display sounds, item event cues, the course actors' cues with the rock start volume through the
// chase camera, the 2064-cue list and the music inputs).
//
// The audio of a race on a 3D course through the audio director. Begin checks the course's audio
// configuration and that its rules name no song 0, rebuilds the session on the course's pack and
// installs the 3D state; each tick the 3D host accepted then emits that tick's commands
// (countdown, laps, music, engine, landing, running, drift, items, voices, emitters, finish) and
// submits one frame. A song the pack cannot play is left out when asked for, with "sound %u
// cannot be played; it stays silent" once per song, and the race goes on. Failures print
// "3D audio course=%u mode=mesh tick=%u: %s".
#pragma once

#include <cstdint>

#include "audio/route_audio.h"
#include "course3d_actors/actor_config.h"
#include "course3d_actors/actor_events.h"
#include "course3d_actors/actor_world.h"
#include "course3d_physics/kart_state.h"
#include "pack/asset_pack.h"
#include "race3d_state/item_world.h"

struct route_audio_mesh_config {
    const orvane_asset_pack* pack;                    // the composed pack that holds the course
    uint32_t course_id;                               // non-zero
    uint32_t driver_id;                               // non-zero: the player's driver
    int32_t music_kind;                               // 16, 112, 115, or -1 for none
    int32_t music_id;                                 // 1 to the kind's limit, or -1
    uint32_t race_mode;                               // 1, 2, 4, 8 or 16
    uint32_t sound_set_id;                            // 0 for none
    uint32_t racer_voice_ids[ROUTE_AUDIO_3D_RACERS];  // driver id of each racer
    uint8_t voice_index;                              // 0 to 7: the player's base-game voice
    uint8_t engine_class;                             // 0 to 2
    uint8_t item_audio;                               // the race has an item system
    uint8_t local_mask;                               // racers played on this machine
    uint8_t voice_donors[ROUTE_AUDIO_3D_RACERS];      // base-game voice of each racer, 0 to 7
};

struct route_audio_mesh_emitter {
    int32_t x, y, z;  // Q16.16 metres
    int32_t reach;    // Q16.16 metres
    uint16_t song;
    uint16_t period;  // accepted ticks; 0 plays again once it ended
};

struct route_audio_mesh_frame {
    uint32_t accepted_tick;  // never decreasing
    uint32_t race_phase;     // 0 countdown, 1 racing, 2 finished
    uint32_t countdown;
    uint32_t lap;
    uint32_t lap_count;    // 0 only in Battle with lap 0
    int32_t speed;         // the listener kart's, -0x1000000 to 0x1000000
    uint32_t speed_limit;  // 1 to 0x1000000
    uint8_t kart_flags;    // below 16; bit 0 boost
    uint8_t hop;
    uint8_t landing;
    uint8_t hop_boost1;
    uint8_t hop_boost2;
    uint8_t respawning;
    uint8_t paused;
    uint8_t drifting;
    uint8_t drift_tier;
    uint8_t finished;
    uint8_t place;        // 0 first
    uint8_t racer_count;  // 1 to 8
    uint8_t record_flag;
    uint8_t bomb;  // 0 or 1, only in Battle
    uint8_t on_surface;
    uint8_t surface_id;  // 1 to 63, 0 none
    uint8_t start_voice;
    uint8_t struck;
    const route_audio_mesh_emitter* emitters;
    uint32_t emitter_count;
    int32_t listener_x, listener_y, listener_z;  // Q16.16
    // Absent without an item system.
    const orvane_mesh_items* items;
    const orvane_mesh_items_config* item_config;
    const orvane_mesh_item_events* item_events;
    // Absent on a course without actors.
    const orvane_mesh_course_actor_events* actor_events;
    const orvane_mesh_course_actors_config* actor_config;
    const orvane_mesh_course_actors* actors;
    const orvane_mesh_kart_state* karts;  // racer_count entries
    uint8_t active_mask;                  // racers whose kart is active
    uint8_t local_mask;                   // must equal the one given at begin
};

int route_audio_mesh_begin(route_audio* audio, const route_audio_mesh_config* config);
int route_audio_mesh_tick(route_audio* audio, const route_audio_mesh_frame* frame);
