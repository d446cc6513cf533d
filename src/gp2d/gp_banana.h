// Bananas of the 2D race: held behind the kart, dropped on the track or thrown forward in an
// arc; lying on the track a banana spins out the first kart that drives into it, and it falls
// away when it lands off the course. Also the victim's cues and the spin response the roster
// runs for CPU racers after such a hit.
//
// Same two layers as the shells: actor operations return 0, 1 (invalid argument or rules) or 2
// (not applicable), roster operations 0, 1 or 4. Nothing allocates.
#pragma once

#include <cstdint>

#include "gp2d/gp_red_shell.h"

constexpr uint16_t ORVANE_GP_BANANA_TAG = 0x8001;

// What a banana sees of the racer that owns it.
struct orvane_gp_banana_owner {
    const orvane_banana_rules* rules;
    int32_t x_q16;
    int32_t y_q16;
    int32_t z_q16;
    uint32_t flags;
    uint16_t control_word;
    uint16_t holding_angle;
    uint16_t aim_angle;
    uint16_t facing;
    uint8_t steering_response_status;
    uint8_t hop_mode;
    uint8_t intent;
    uint8_t route_row;
    uint16_t trailing_code;
    uint8_t track_cell;
    uint8_t held_shell_count;
};

// The course a banana lands on and a CPU racer aims along: alternative_points holds
// alternative_rows rows of point_count points each.
struct orvane_gp_banana_track {
    const orvane_track_material* material;
    const orvane_track_raster* raster;
    const orvane_terrain_grid* grid;
    const orvane_gp_route_point* main_points;
    const orvane_gp_route_point* alternative_points;
    uint32_t alternative_rows;
    uint32_t point_count;
};

// Actor operations.
int orvane_gp_banana_use(orvane_gp_banana_owner* owner, orvane_gp_item_slot* slot, orvane_gp_banana* out,
                         const int32_t* sine, uint64_t count);
// States 1 (held) and 5 (in the air).
int orvane_gp_banana_tick(orvane_gp_banana_owner* owner, orvane_gp_banana* banana, const orvane_gp_banana_track* track,
                          const int32_t* sine, uint64_t count);
int orvane_gp_banana_collide(orvane_gp_banana_owner* owner, orvane_gp_banana* banana, uint16_t tag, uint8_t owner_flag);
int orvane_gp_banana_collide_held(orvane_gp_banana_owner* owner, orvane_gp_banana* banana, uint16_t tag,
                                  uint8_t owner_flag);
int orvane_gp_banana_take_motion_audio(orvane_gp_banana* banana, uint8_t owner_finished, int32_t listener_x_q16,
                                       int32_t listener_y_q16, orvane_gp_item_cue* out);
int orvane_gp_banana_take_contact_audio(orvane_gp_banana* banana, uint8_t owner_finished, uint16_t volume,
                                        orvane_gp_item_cue* out);
int orvane_gp_banana_tick_destroying(orvane_gp_banana* banana);

// Roster operations.
int orvane_gp_race_roster_use_banana(orvane_gp_race_roster* roster, uint8_t racer, const int32_t* sine, uint64_t count);
int orvane_gp_race_roster_tick_banana(orvane_gp_race_roster* roster, uint32_t index, const orvane_gp_banana_track* track,
                                      const int32_t* sine, uint64_t count);
int orvane_gp_race_roster_tick_banana_destroying(orvane_gp_race_roster* roster, uint32_t index);
int orvane_gp_race_roster_resolve_banana_kart_hit(orvane_gp_race_roster* roster, uint32_t index, uint8_t racer);
int orvane_gp_race_roster_resolve_banana_kart_hit_with_context(orvane_gp_race_roster* roster, uint32_t index,
                                                               uint8_t racer, int32_t hit_variant, uint16_t volume);
// Victim cues: 0 with the cue, 4 when none is pending or the racer has finished.
int orvane_gp_race_roster_take_banana_reaction_audio(orvane_gp_race_roster* roster, uint8_t racer, uint8_t finished,
                                                     orvane_gp_item_cue* out);
int orvane_gp_race_roster_take_banana_special_entry_audio(orvane_gp_race_roster* roster, uint8_t racer,
                                                          uint8_t finished, orvane_gp_item_cue* out);
int orvane_gp_race_roster_take_banana_special_class_audio(orvane_gp_race_roster* roster, uint8_t racer,
                                                          uint8_t finished, orvane_gp_item_cue* out);
// The spin of a CPU racer after a banana hit; 4 when no spin runs.
int orvane_gp_race_roster_tick_banana_hit_response(orvane_gp_race_roster* roster, uint8_t racer);
