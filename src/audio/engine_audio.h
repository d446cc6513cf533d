// The per-tick sound rules of the player's kart in a 2D race: the engine's simulated rev and the
// engine song, volume and pitch it gives, tire and surface sounds, landing and jump sounds, the
// horn, hazard voices and the nearest rival's engine. Pure steps over small state records; the
// audio director turns their outputs into commands.
#pragma once

#include <cstdint>

#include "audio_state/driver_audio.h"
#include "pack/race_sound_rules.h"

struct orvane_engine_control {
    int16_t rev;            // 0 to 4032
    int16_t rev_direction;  // 0 rising, -1 falling
    int16_t fade;           // 0 to 96, the engine volume ramp
    uint8_t flags;          // 1 running song given, 2 idle song given, 0x10 power-slide sound, 0x20 engine cut
    uint8_t skid;           // 1 while a tire sound runs
};

struct orvane_engine_audio_out {
    uint16_t volume;
    uint16_t second_value;  // the pitch command's value: the pitch, or half the volume in state 2
    int16_t pitch;
    uint8_t curve_index;
    uint16_t song;
    uint16_t second_song;
    uint8_t stop_engine;
    uint8_t stop_player5;
    uint8_t set_volume_and_pitch;
};

struct orvane_tire_audio_out {
    uint16_t song;
    uint16_t stop_song;
    uint16_t volume;
    uint8_t set_volume;
    uint8_t only_when_current;
};

// Shared by the surface and jump steps.
struct orvane_surface_audio_state {
    uint16_t song;
    uint16_t counter;  // cell key in bits 4 to 15, repeat countdown in bits 0 to 3
};

struct orvane_surface_audio_out {
    uint16_t song;
    uint8_t stop_player5;
};

struct orvane_jump_audio_out {
    uint16_t song;
    uint8_t stop_player5;
    uint8_t only_when_idle;
};

struct orvane_hazard_audio_out {
    uint16_t song;
    uint16_t volume;
    uint8_t player;  // 255: the song's default player
};

struct orvane_nearby_audio_state {
    uint16_t song;
    uint8_t active;
    uint8_t slot;  // rival slot + 1
};

struct orvane_nearby_rival {
    int32_t x;  // 16.16
    int32_t y;
    orvane_driver_audio_block block;
    uint16_t rev;
    int16_t pitch_offset;
    uint8_t character;
    uint8_t present;
};

struct orvane_nearby_audio_out {
    uint16_t song;
    uint16_t volume;
    int16_t pitch;
    uint8_t start;
    uint8_t stop;
    uint8_t set;
};

void orvane_engine_control_init(orvane_engine_control* control);
void orvane_engine_control_prestart_tick(orvane_engine_control* control, uint16_t control_word);
// The new rev; for driver states 1 to 6 the rev is kept and state - 1 returned.
int32_t orvane_engine_control_race_tick(orvane_engine_control* control, const orvane_engine_rev_group* group,
                                        const orvane_driver_audio_block* block);
// The engine pitch of a rev: 256 airborne, else the rev's cubic curve and the block's lifts.
int16_t orvane_engine_pitch(int32_t rev, const orvane_driver_audio_block* block);
int orvane_engine_audio_control(orvane_engine_control* control, const orvane_engine_sound_rules* rules,
                                uint32_t character, const orvane_driver_audio_block* block, int mute, int running,
                                orvane_engine_audio_out* out);
void orvane_engine_tire_audio_tick(orvane_engine_control* control, const orvane_engine_sound_rules* rules,
                                   const orvane_driver_audio_block* block, int mute, orvane_tire_audio_out* out);
void orvane_engine_surface_audio_tick(orvane_engine_control* control, orvane_surface_audio_state* state,
                                      const orvane_surface_sound_rules* rules, const orvane_driver_audio_block* block,
                                      int32_t x, int32_t y, int mute, orvane_surface_audio_out* out);
void orvane_engine_jump_audio(orvane_engine_control* control, orvane_surface_audio_state* state,
                              const orvane_driver_audio_block* block, orvane_jump_audio_out* out);
uint16_t orvane_engine_horn_song(const uint16_t* horn_songs, uint32_t character, uint32_t flags);
void orvane_engine_hazard_audio(const orvane_hazard_sound_rules* rules, uint32_t character, uint32_t kind,
                                uint32_t variant, int rival, uint32_t flags, uint16_t volume,
                                orvane_hazard_audio_out* out);
int orvane_engine_nearby_tick(orvane_nearby_audio_state* state, const orvane_engine_sound_rules* rules,
                              const orvane_nearby_rival* rivals, uint32_t rival_count, int32_t x, int32_t y,
                              int32_t player_height, uint32_t player_flags, uint32_t race_stage, uint32_t race_mode,
                              orvane_nearby_audio_out* out);
