// The item and course-actor audio of a 3D race: one pure step per accepted tick that turns what
// the item system and the course actors published into a bounded list of cues (volumes falling
// off with the distance to the nearest local racer), the item slot display sounds and the inputs
// of the race music requests. It refuses inconsistent input with one line and no output; a full
// cue list is a refusal too, never a silent drop. Nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/race_cues.h"
#include "audio/route_audio.h"
#include "course3d_actors/actor_config.h"
#include "course3d_actors/actor_events.h"
#include "course3d_actors/actor_world.h"
#include "course3d_physics/kart_state.h"
#include "race3d_state/item_world.h"

constexpr uint32_t ORVANE_MESH_ITEM_AUDIO_CUES = 2064;
constexpr uint32_t ORVANE_MESH_ITEM_AUDIO_IMPACT_VOICES = 32;
constexpr int32_t ORVANE_MESH_AUDIO_BOUND = 0x10000000;  // 4096 m in Q16.16

struct orvane_mesh_item_audio_request {
    const orvane_mesh_items* items;               // item system state
    const orvane_mesh_items_config* item_config;  // its racer count and local mask
    const orvane_mesh_item_events* events;
    const orvane_mesh_kart_state* karts;        // racer_count entries
    const route_audio_item_voice* item_voices;  // 8
    uint64_t item_tick;
    uint16_t course_song;
    uint8_t racer_count;
    uint8_t local_mask;
    uint8_t listener;     // 0
    uint8_t active_mask;  // racers whose kart is active
    uint8_t donors[ROUTE_AUDIO_3D_RACERS];
    uint8_t final_lap;
    uint8_t finished;
    const orvane_mesh_course_actor_events* actor_events;   // or null
    const orvane_mesh_course_actors_config* actor_config;  // or null
    const orvane_mesh_course_actors* actors;               // or null
    const int16_t* impact_voices;                          // 32 entries [donor][non-local][shrunk], or null
};

struct orvane_mesh_item_audio_cue {
    uint16_t song;
    uint16_t volume;  // 0 to 256
    uint8_t player;   // 255: the song's default player
    uint8_t idle_only;
};

struct orvane_mesh_item_audio_output {
    orvane_mesh_item_audio_cue cues[ORVANE_MESH_ITEM_AUDIO_CUES];
    uint32_t cue_count;
    orvane_race_music_inputs music;
    uint8_t special_music;
    uint8_t stop_164;
};

// 1, or 0 with "3D item audio state: %s" in text (when it has room) and state untouched.
int orvane_mesh_item_audio_step(orvane_mesh_item_audio_state* state, const orvane_mesh_item_audio_request* request,
                                orvane_mesh_item_audio_output* output, char* text, size_t text_size);

// The positional volume of a source at `source` (Q16.16 metres) heard by the racers of `mask`:
// 256 within 4 m, 0 from 64 m, linear in the squared distance between. -1 for a source outside
// 4096 m. No racer gives 0.
int32_t orvane_mesh_item_audio_volume(const int32_t source[3], const orvane_mesh_kart_state* karts, uint8_t mask);
