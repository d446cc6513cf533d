// A pack for the 3D race audio: every base-game song 1 to 420 as a silent sequence on default
// player 1 + id % 9 (bank 1, the standard tuning), third-game sequence 0x4010 on player 2, the
// engine ("ENG1": engine songs 10 + i, curve value i = min(3 i, 256), rev limit 100 + class),
// hazard ("HAZ1": impact voices 33 to 64), finish ("FIN1": songs 101 to 112) rules, course
// material 1 with the item voices 0x100 + v, and sound set AUDIO3D_SET (see below).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "course3d_actors/actor_config.h"
#include "course3d_actors/actor_events.h"
#include "course3d_actors/actor_world.h"
#include "course3d_physics/kart_state.h"
#include "race3d_state/item_world.h"
#include "support/hud_payloads.h"
#include "support/raw_pack.h"

constexpr uint32_t AUDIO3D_SET = 7;
constexpr uint32_t AUDIO3D_DRIVER = 5;           // has a 32-byte voice row in the set
constexpr uint16_t AUDIO3D_SET_ENGINE = 0x4010;  // the driver's set engine song
constexpr uint16_t AUDIO3D_IDLE_CUE = 300;       // cue 0xFF01
constexpr uint16_t AUDIO3D_LAP_CUE = 301;        // cue 0xFF07
constexpr uint16_t AUDIO3D_FINAL_LAP = 302;      // cue 19
constexpr uint16_t AUDIO3D_VOICE_A = 303, AUDIO3D_VOICE_B = 304;
constexpr uint16_t AUDIO3D_VOICE_EVENT0 = 305;  // events 0 to 9: 305 to 314

uint8_t audio3d_song_player(uint16_t song);  // the default player of a base-game song
// The set: cue 101 silenced, 0xFF01 -> 300, 0xFF07 -> 301, 19 -> 302; driver 5's row {303, 304, 0x4010,
// events 305 to 314}; parameters 5632, 0, 300.
hud_sound_set_spec audio3d_sound_set();
// Every entry; `set` replaces the sound set's spec.
std::vector<raw_pack_entry> audio3d_entries(const hud_sound_set_spec& set = audio3d_sound_set());

// What a busy 3D race shows its audio: `racers` karts 3 m apart along x (facing x, up z), the
// item system's 64 actors on a 16 m row 1 m aside, and 64 Dolmars, cannonballs and rocks anchored
// on a 32 m row 2 m aside; no item or actor event yet.
struct audio3d_world {
    std::unique_ptr<orvane_mesh_items> items = std::make_unique<orvane_mesh_items>();
    orvane_mesh_items_config config{};
    std::unique_ptr<orvane_mesh_item_events> events = std::make_unique<orvane_mesh_item_events>();
    orvane_mesh_kart_state karts[8]{};
    orvane_mesh_course_actor_events actor_events{};
    std::unique_ptr<orvane_mesh_course_actors_config> actor_config =
        std::make_unique<orvane_mesh_course_actors_config>();
    std::unique_ptr<orvane_mesh_course_actors> actors = std::make_unique<orvane_mesh_course_actors>();

    audio3d_world(uint8_t racers, uint8_t local_mask);
};
