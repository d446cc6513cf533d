// The staged ceremony's script: one tick of the scene on the stage course, from the drive-up and
// the drop through the hops, the fly-past and the trophy to the title letters, the summary's coin
// count-up and unlock notice, the wait for the player and the fade. It drives the same five-state
// presentation timeline as the classic screen. Integer fixed point on the pack's sine table.
#pragma once

#include <cstdint>

#include "frontend/ceremony_motion.h"
#include "frontend/ceremony_session.h"
#include "frontend/ceremony_world.h"
#include "pack/track_effect_assets.h"

struct orvane_ceremony_letter {
    int32_t x, y;  // 16.16 screen position
    uint16_t scale_x, scale_y, angle, timer;
    int16_t base_x, base_y;  // resting position
    uint8_t visible;
};

struct orvane_ceremony_coin_counter {
    int16_t x, y;
    uint8_t value;  // that race's coins; 255 once counted (not drawn)
    uint8_t state;  // 0..3
    uint8_t timer;
};

struct orvane_ceremony_script {
    orvane_ceremony_letter letters[16];
    uint8_t letter_states[16];  // 6..16
    uint32_t tick_counter, stage_timer, wait_timer, summary_timer, zoom_hold_timer, bounce_delay_timer;
    uint8_t bounce_step;  // 0..33
    uint16_t actor_timers[4];
    uint8_t active, stage, arrivals, bounces;
    uint8_t actor_states[4];  // 0..9
    uint8_t drop_state, trophy_state, zoom_state, flypast_state;
    uint8_t letters_active, continue_taken, darkening;
    uint8_t celebration_variant;  // 1 on the podium, 2 otherwise
    int8_t camera_offset;         // 80 at the start, 0 once settled
    int16_t road_line;            // 153 at the start, 73 once settled
    orvane_ceremony_coin_counter coins[4];
    uint16_t coin_total_shown;
    uint8_t coins_phase, unlock_phase, unlock_timer, unlock_flash, palette_phase;
};

// The presentation timeline with the stage's state; plain data, copied whole for drawing.
struct orvane_gp_ceremony_stage_presentation {
    orvane_gp_ceremony_presentation timeline;
    orvane_ceremony_world world;
    orvane_ceremony_motion motion;
    orvane_ceremony_script script;
};

// The stage course's driver art the actors animate with; each may be null. The celebrations are
// the course's per-character finish schedules.
struct orvane_ceremony_art_tables {
    const orvane_driver_affine_tables* affine;
    const orvane_character_view_asset* views;
    const orvane_finish_asset* celebrations;
};

// The celebration entry of a character; false (entry untouched) without a table or for a
// character above 7.
bool ceremony_celebration_of(const orvane_ceremony_art_tables* art, uint8_t character,
                             orvane_ceremony_celebration* entry);

// 1, or 0 for a null pointer, a place above 7, or a world or tracks that cannot start.
int orvane_gp_ceremony_source_init(orvane_gp_ceremony_stage_presentation* p, const orvane_gp_ceremony_session* session,
                                   const orvane_gp_ceremony_asset* stage, const orvane_ceremony_position* positions);
// One tick: 1 done (also in state 4), 0 on failure (null, short sine table, inactive script,
// state out of range, a failing world or motion call; nothing then changes meaningfully).
int orvane_gp_ceremony_source_step(orvane_gp_ceremony_stage_presentation* p, const orvane_gp_ceremony_session* session,
                                   const orvane_gp_ceremony_asset* stage, const orvane_ceremony_position* positions,
                                   const int32_t* sine, uint32_t length, const orvane_ceremony_art_tables* art,
                                   int continue_pressed);

void ceremony_coins_start(orvane_ceremony_script* script, const orvane_gp_ceremony_session* session);
void ceremony_header_start(orvane_ceremony_script* script, const orvane_gp_ceremony_session* session,
                           const orvane_gp_ceremony_asset* stage);
int32_t ceremony_curve5(const int32_t* sine, int32_t a, int32_t b, int32_t c, int32_t d);
int16_t ceremony_curve9(const int32_t* sine, int32_t a, int32_t b, int32_t c, int32_t d);
// The podium bounce amplitude at tick t: 256 at 0, 0 from 32.
int32_t ceremony_bounce(const int32_t* sine, int32_t t);
