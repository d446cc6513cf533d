// The finishing order of a GP or Quick Run race as a strip across the middle of the screen: each
// racer's framed portrait stands in a tile column that reflects its place, and the player's own
// frame blinks. Drawn from the GP HUD art's finish board (frame templates and portrait records)
// into the centred 240-column view. Nothing here allocates.
#pragma once

#include <cstdint>

#include "pack/native_image.h"
#include "present2d/race_hud.h"

struct orvane_finish_standing {
    uint16_t column;   // tile column 0 to 31 of the frame; above 31 places nothing
    uint16_t value_a;  // carried for the host, not read by the strip
    uint16_t value_b;
    int16_t portrait;  // portrait record 0 to 7; negative skips the entry
    uint8_t racer;     // below the count; also indexes the portrait images
};

// Kept by the GP host.
struct orvane_finish_standings {
    orvane_finish_standing entries[8];
    uint8_t count;   // 1 to 8
    uint8_t player;  // index of the player's racer, below the count
};

// The rivals' strip (every entry but the player's). portraits is null or 8 images indexed by
// racer; a racer with an image shows it instead of its portrait tiles. 1 drawn (also when the
// art has no finish board); 0 for a missing argument or pixels, a count of 0 or above 8, a player
// not below the count, an asset without 96 colours, or an entry with a portrait above 7 or a
// racer not below the count.
int orvane_hud_render_quick_finish_portraits(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                             const orvane_finish_standings* standings,
                                             const orvane_native_image* portraits, orvane_software_frame* frame);
// The rivals, then the player's frame, which switches template banks every 6 frame ticks. 0 when
// the rivals fail, else 1.
int orvane_hud_render_gp_finish_portraits(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                          const orvane_finish_standings* standings,
                                          const orvane_native_image* portraits, uint32_t tick,
                                          orvane_software_frame* frame);

// ---- Results configuration of a finished GP race ----

struct orvane_gp_race_session;

struct orvane_gp_results_config_header {
    uint16_t race_state;  // the roster's mode word
    uint16_t zero;
    uint8_t one;
};

struct orvane_gp_results_config_row {
    uint32_t character;  // 16 for none
    uint16_t time;       // hundredths of a second; 59999 for none
    uint8_t valid;
};

struct orvane_gp_race_results_config_record {
    orvane_gp_results_config_header header;
    uint16_t times[6];                     // the total, then five unset
    orvane_gp_results_config_row rows[6];  // 0 the total, 1..4 unset, 5 the best lap
};

constexpr uint16_t ORVANE_GP_RESULTS_NO_TIME = 59999;
constexpr uint32_t ORVANE_GP_RESULTS_NO_CHARACTER = 16;

// Race ticks to hundredths of a second, 59999 from 35,836 ticks on.
uint16_t orvane_gp_results_hundredths(uint32_t ticks);
// 0 filled for a finished race; 1 a missing argument; 2 a race not in a state to report (not
// finished, laps short of the lap count or outside 1..5, no total, the roster not ended, the player
// not finished, or a lap without a time). out is written only on 0.
int orvane_gp_race_results_config(const orvane_gp_race_session* session, orvane_gp_race_results_config_record* out);
