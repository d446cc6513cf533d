// The audio of a 2D race, heard once per tick from what the race publishes: the music timeline,
// lap, finish and official cues, the driver's requests, the sound lists of the course and the
// race, the engine, surface, tire, jump and hazard sounds, and in a Pallo GP race the nearest
// rival's engine, the nearby star and the rival hazard voices. Each render submits one frame.
// The menus, results and ceremony render without a snapshot. The scene never reads the race.
#pragma once

#include <cstdint>

#include "audio/route_audio.h"
#include "audio_state/driver_audio.h"
#include "race2d/course_contacts.h"
#include "race2d/course_props.h"
#include "gp2d/gp_session_snapshot.h"
#include "race2d/hazard_motion.h"
#include "race2d/time_trial_snapshot.h"

constexpr uint32_t ROUTE_AUDIO_RIVALS = 7;
constexpr uint32_t ROUTE_AUDIO_GP_EVENTS = ORVANE_GP_EVENT_CAPACITY;

// The race's view of one tick, built per tick and never kept. The seven references are the
// race's own published records; any may be null (nothing to hear).
struct route_audio_race_view {
    uint32_t phase;  // 1 countdown, 2 racing, 3 finished
    int32_t x, y;    // 16.16
    orvane_driver_audio_block block;
    uint16_t lap, lap_count;
    uint16_t countdown;
    uint16_t engine_value;
    uint16_t official_state;
    int16_t official_height;
    uint32_t view_event_counter;  // grows when the race wants song 140 on player 6
    uint8_t race_tick;
    uint8_t engine_mute;
    uint8_t engine_value_supplied;
    uint8_t finished;     // the Time Trial has finished and its result is known
    uint8_t record_flag;  // the finish made a new record
    uint8_t result_replay;
    uint8_t special_music;
    const orvane_sound_request* sound_request;
    const orvane_sound_request* voice_request;
    const orvane_cannonball_sound_list* prop_sounds;  // {song, volume, idle only}, up to 64
    const orvane_hazard_sound_list* hazard_cues;      // 162, 183, 373 or 378, up to 64
    const orvane_dolmar_thump_list* song384;          // volumes of song 384, up to 64
    const orvane_course_prop_sound_list* voices;      // songs then volumes, up to 16
    const orvane_contact_voice_list* impact_voices;   // up to 8
};

// One entry of a Pallo GP race's audio event list.
struct route_audio_gp_event {
    uint16_t song;
    uint16_t volume;
    uint16_t pitch;
    uint8_t player;
    int32_t kind;  // 0 sound, 1 music request, 2 music release
    uint8_t request_bit;
    uint8_t idle_or_same;
};

struct route_audio_gp_rival {
    int32_t x, y;  // 16.16
    orvane_driver_audio_block block;
    int16_t pitch_offset;
    uint8_t character;  // 0 to 7
    uint8_t present;
    uint8_t star;
    uint32_t hazard_sequence;
    uint8_t hazard_variant;
};

// What a Pallo GP, Quick Run, VS or Battle race gives the scene besides the view.
struct route_audio_gp_view {
    route_audio_race_view view;
    uint8_t paused;  // paused for this tick besides the director's own pause
    uint8_t finished;
    uint8_t final_lap;
    uint32_t race_stage;  // 0 to 5
    uint32_t race_mode;
    uint32_t place;  // 0-based
    int32_t height;  // the player's, 16.16
    route_audio_gp_rival rivals[ROUTE_AUDIO_RIVALS];
    int32_t music_counter_a, music_counter_b;
    uint8_t song10_condition, song11_condition, song12_condition;
    route_audio_gp_event events[ROUTE_AUDIO_GP_EVENTS];
    uint32_t event_count;
    // The request records the view refers to: sound, then voice.
    orvane_sound_request requests[2];
};

// Each returns 1 on success and 0 when the tick failed (its frame is then not submitted).
// A null snapshot renders the menus, results or ceremony: the timeline and one frame.
int route_audio_render(route_audio* audio, uint16_t driving_buttons, int prestart,
                       const orvane_time_trial_snapshot* snapshot);
int route_audio_render_view(route_audio* audio, uint16_t driving_buttons, int prestart,
                            const route_audio_race_view* view);
// The race's pause reaches the director through route_audio_set_paused.
int route_audio_render_gp(route_audio* audio, uint16_t driving_buttons, const orvane_gp_race_snapshot* snapshot);
int route_audio_render_gp_view(route_audio* audio, uint16_t driving_buttons, const route_audio_gp_view* gp);
int route_audio_driver_events(route_audio* audio, const orvane_driver_audio_block* block, int engine_mute);
int route_audio_hazard_apply(route_audio* audio, uint32_t character, uint32_t kind, uint32_t variant, int rival,
                             uint32_t flags, uint16_t volume);

// Steps the 3D race audio shares with the 2D scene; each 1 or 0 (refusal already reported).
// The course-loop signal of the course song (song 28 on player 0 when it looped).
int route_audio_course_loop(route_audio* audio);
// A music change: its song on player 0, then its tempo on player 0.
int route_audio_music_apply(route_audio* audio, const orvane_audio_music_change* change);

// The view a Time Trial snapshot gives; the references point into the snapshot and `requests`
// (sound then voice), which must outlive the view.
void route_audio_time_trial_view(const orvane_time_trial_snapshot* snapshot, int result_replay,
                                 orvane_sound_request requests[2], route_audio_race_view* out);
// The GP input a race snapshot gives; the view's references point into the snapshot and `out`.
void route_audio_gp_view_from_snapshot(const orvane_gp_race_snapshot* snapshot, route_audio_gp_view* out);
