// Green shells of the 2D race: one shell held behind the kart and thrown ahead or back, or three
// orbiting the kart and fired one at a time; a thrown shell bounces off walls a limited number
// of times and spins out the first kart it meets. Also the pieces the red and Nettik shells
// share: the orbit helpers, the resolution of a shell hitting a kart and the target angle.
//
// Two layers: actor operations (orvane_gp_green_shell_*, orvane_gp_shell_orbit_*) see one actor,
// an owner view and the sine table and return 0 ok, 1 invalid argument or rules, 2 not
// applicable in the actor's state, changing nothing unless 0; roster operations find actor and
// owner by pool index, adapt the owner racer and return 0, 1 or 4 (item_ineligible). Nothing
// allocates.
#pragma once

#include <cstdint>

#include "pack/item_rules.h"
#include "pack/terrain_grid.h"
#include "pack/track_material.h"
#include "pack/track_raster.h"
#include "gp2d/gp_item_actors.h"
#include "gp2d/gp_items.h"
#include "gp2d/gp_roster.h"
#include "gp2d/item_terrain_effect.h"

constexpr uint16_t ORVANE_GP_GREEN_SHELL_TAG = 0x8401;
constexpr uint16_t ORVANE_GP_SHELL_CONTACT_SOUND = 124;

// The course views the flying shells sample: the first three must be present.
struct orvane_gp_item_track_context {
    const orvane_track_material* material;
    const orvane_track_raster* raster;
    const orvane_terrain_grid* grid;
    const orvane_driver_terrain_offsets* offsets;
};

// What a green shell sees of the racer that owns it.
struct orvane_gp_green_shell_owner {
    int32_t x_q16;
    int32_t y_q16;
    int32_t z_q16;
    uint32_t flags;
    uint16_t control_word;
    uint16_t holding_angle;  // points behind the kart
    uint16_t facing;
    uint8_t steering_response_status;
    uint8_t hop_mode;
    uint8_t intent;          // CPU item intent: bit 0 keep holding, bit 1 throw backward
    uint16_t trailing_code;  // item shown behind the kart
    int32_t speed_q16;
    uint16_t aim_angle;
    uint8_t track_cell;
    uint8_t held_shell_count;
    const orvane_shell_orbit_rules* orbit_rules;
    const orvane_green_shell_rules* rules;
};

// A shell's place and animation around an orbit centre.
struct orvane_gp_shell_orbit {
    int32_t x_q16;
    int32_t y_q16;
    int32_t z_q16;
    uint8_t route_floor;
    uint16_t angle;
    uint16_t tick_counter;
    uint16_t draw_flags;
    uint8_t frame;
    uint8_t previous_frame;
};

// 1 when all three orbit fields are in range.
int orvane_shell_orbit_rules_valid(const orvane_shell_orbit_rules* rules);

// Places the shell at its angle around the centre (x, y, height and floor of centre). 0, or 1
// (nothing written) for missing or out-of-range rules or a short sine table.
int orvane_gp_shell_orbit_position(const orvane_shell_orbit_rules* rules, const int32_t* sine, uint64_t count,
                                   const orvane_gp_shell_orbit* centre, orvane_gp_shell_orbit* shell);
// One orbit tick around the centre; hop_mode is the owner's. 0 or 1 as above.
int orvane_gp_shell_orbit_tick(const orvane_shell_orbit_rules* rules, const int32_t* sine, uint64_t count,
                               const orvane_gp_shell_orbit* centre, uint8_t hop_mode, orvane_gp_shell_orbit* shell);

// Angle from the source toward (dx, dy) pixels, clockwise from up.
uint16_t orvane_gp_red_shell_target_angle(int16_t dx, int16_t dy);

// Actor operations.
int orvane_gp_green_shell_use(orvane_gp_green_shell_owner* owner, orvane_gp_item_slot* slot,
                              orvane_gp_green_shell* out, const int32_t* sine, uint64_t count);
int orvane_gp_green_shell_use_triple(orvane_gp_green_shell_owner* owner, orvane_gp_item_slot* slot,
                                     const uint8_t delays[3], orvane_gp_green_shell out[3], const int32_t* sine,
                                     uint64_t count);
int orvane_gp_green_shell_tick_attached(orvane_gp_green_shell_owner* owner, orvane_gp_green_shell* shell,
                                        const int32_t* sine, uint64_t count);
int orvane_gp_green_shell_tick_held_active(orvane_gp_green_shell_owner* owner, orvane_gp_green_shell* shell,
                                           const int32_t* sine, uint64_t count);
int orvane_gp_green_shell_release(orvane_gp_green_shell_owner* owner, orvane_gp_green_shell* shell,
                                  const int32_t* sine, uint64_t count);
// States 3 (flying) and 6 (wall budget spent).
int orvane_gp_green_shell_tick_released(orvane_gp_green_shell_owner* owner, orvane_gp_green_shell* shell,
                                        const orvane_gp_item_track_context* track);
// States 7 and 8.
int orvane_gp_green_shell_tick_orbit(orvane_gp_green_shell_owner* owner, orvane_gp_green_shell* shell,
                                     const int32_t* sine, uint64_t count);
int orvane_gp_green_shell_tick_destroying(orvane_gp_green_shell* shell);
// Against a body of the tag at the height; owner_flag set lets karts pass.
int orvane_gp_green_shell_collide_held(orvane_gp_green_shell_owner* owner, orvane_gp_green_shell* shell,
                                       uint16_t tag, int32_t height, uint8_t owner_flag);
// pass_greens set also lets another green shell pass.
int orvane_gp_green_shell_collide(orvane_gp_green_shell_owner* owner, orvane_gp_green_shell* shell, uint16_t tag,
                                  int32_t height, uint8_t owner_flag, uint8_t pass_greens);
// 0 with the cue written; 2 none (the pending mark is taken either way).
int orvane_gp_green_shell_take_contact_audio(orvane_gp_green_shell* shell, uint8_t owner_finished, uint16_t volume,
                                             orvane_gp_item_cue* out);

// Roster operations.
int orvane_gp_race_roster_use_green_shell(orvane_gp_race_roster* roster, uint8_t racer, const int32_t* sine,
                                          uint64_t count);
int orvane_gp_race_roster_tick_green_shell_attached(orvane_gp_race_roster* roster, uint32_t index,
                                                    const int32_t* sine, uint64_t count);
int orvane_gp_race_roster_tick_green_shell_held_active(orvane_gp_race_roster* roster, uint32_t index,
                                                       const int32_t* sine, uint64_t count);
int orvane_gp_race_roster_release_green_shell(orvane_gp_race_roster* roster, uint32_t index, const int32_t* sine,
                                              uint64_t count);
int orvane_gp_race_roster_tick_green_shell_released(orvane_gp_race_roster* roster, uint32_t index,
                                                    const orvane_gp_item_track_context* track);
int orvane_gp_race_roster_tick_green_shell_orbit(orvane_gp_race_roster* roster, uint32_t index, const int32_t* sine,
                                                 uint64_t count);
int orvane_gp_race_roster_tick_green_shell_destroying(orvane_gp_race_roster* roster, uint32_t index);
int orvane_gp_race_roster_resolve_green_shell_kart_hit(orvane_gp_race_roster* roster, uint32_t index, uint8_t racer,
                                                       int32_t hit_kind, uint8_t strike, const int32_t* sine,
                                                       uint64_t count);
// A shell at (x, y, height) with its speed has hit the victim: star bump, bomb, or spin-out
// with a knock-back. 0, 1 for bad arguments, or the failure of the kart hit.
int orvane_gp_race_roster_resolve_shell_victim(orvane_gp_race_roster* roster, uint8_t victim, int32_t x_q16,
                                               int32_t y_q16, int32_t z_q16, uint16_t immunity, uint8_t speed,
                                               int32_t hit_kind, uint8_t strike, const int32_t* sine,
                                               uint64_t count);

// The item bodies' shared wall response (shells): on the ground, samples the material under
// the body, steps the terrain effect and bounces the velocity; a counted wall contact takes one
// from the bounce budget. 0 done; 1 a sampling or bounce failure. budget_spent is set when the
// budget reached 0.
struct orvane_gp_item_body {
    int32_t* x_q16;
    int32_t* y_q16;
    int32_t* z_q16;
    int32_t* velocity_x_q16;
    int32_t* velocity_y_q16;
    uint8_t* material_flags;
    uint16_t* wall_contact;
    uint16_t* terrain_phase;
    uint8_t* bounce_budget;
    uint8_t* contact_cue;
};
int orvane_gp_item_terrain_response(const orvane_gp_item_track_context* track, const orvane_gp_item_body* body,
                                    orvane_material_sample* sample, uint8_t* budget_spent);
