// Red and Nettik shells of the 2D race. A red shell thrown forward hunts the racer ranked just
// ahead of its thrower, a Nettik shell hunts the leader and spins out every kart on its way; a
// red shell dropped behind arms as a trap that chases whoever comes near; in Battle a red shell
// picks any kart close to it. The actor is shared by both shells (Nettik flag).
//
// Same two layers as the green shell: actor operations return 0, 1 (invalid argument or rules)
// or 2 (not applicable), roster operations 0, 1 or 4, and a refusal changes nothing. Nothing
// allocates.
#pragma once

#include <cstdint>

#include "pack/track_route.h"
#include "gp2d/gp_green_shell.h"

constexpr uint16_t ORVANE_GP_RED_SHELL_TAG = 0x8402;
constexpr uint16_t ORVANE_GP_NETTIK_SHELL_TAG = 0x8403;
constexpr uint8_t ORVANE_GP_NO_TARGET = 255;

// What a red shell sees of the racer that owns it.
struct orvane_gp_red_shell_owner {
    const orvane_shell_orbit_rules* orbit_rules;
    const orvane_red_shell_rules* rules;
    int32_t x_q16;
    int32_t y_q16;
    int32_t z_q16;
    uint32_t flags;
    uint16_t control_word;
    uint16_t holding_angle;
    uint16_t facing;
    uint8_t steering_response_status;
    uint8_t hop_mode;
    uint8_t intent;
    uint16_t trailing_code;
    uint16_t aim_angle;
    int32_t speed_q16;
    uint16_t rank_slot;
    uint8_t track_cell;
    uint8_t held_shell_count;
};

// One racer as a flying shell sees it.
struct orvane_gp_red_shell_target {
    int32_t x_q16;
    int32_t y_q16;
    int32_t z_q16;
    uint32_t flags;
    uint16_t protection_timer;
    uint8_t track_cell;
    uint8_t rank;
};

// What the session hands to the flight: course views, sine table, engine class 0..2, the
// roster's mode word and the owner's racer index.
struct orvane_gp_red_shell_flight {
    orvane_gp_item_track_context track;
    const int32_t* sine;
    uint64_t sine_count;
    uint8_t engine_class;
    uint16_t mode;
    uint8_t owner;
};

// Whole pixels, as the race setup holds the route.
using orvane_gp_route_point = orvane_route_point;

// The course route in whole pixels, one point per route floor, with the point used off every
// floor and the direction table of the heading toward a point.
struct orvane_gp_red_shell_route {
    const orvane_gp_route_point* points;
    uint32_t count;
    orvane_gp_route_point fallback;
    const int16_t* directions;
    uint64_t direction_count;
};

// Actor operations: use, hold and release.
int orvane_gp_red_shell_use(orvane_gp_red_shell_owner* owner, orvane_gp_item_slot* slot, orvane_gp_red_shell* out,
                            const int32_t* sine, uint64_t count);
int orvane_gp_red_shell_use_triple(orvane_gp_red_shell_owner* owner, orvane_gp_item_slot* slot,
                                   const uint8_t delays[3], orvane_gp_red_shell out[3], const int32_t* sine,
                                   uint64_t count);
int orvane_gp_red_shell_tick_attached(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell,
                                      const int32_t* sine, uint64_t count);
int orvane_gp_red_shell_tick_held_active(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell,
                                         const int32_t* sine, uint64_t count);
int orvane_gp_red_shell_tick_orbit(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell,
                                   const int32_t* sine, uint64_t count);
int orvane_gp_red_shell_release_backward(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell,
                                         const int32_t* sine, uint64_t count);
int orvane_gp_red_shell_release_forward_leader(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell,
                                               const int32_t* sine, uint64_t count);
int orvane_gp_red_shell_release_forward_target(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell,
                                               uint8_t target, const int32_t* sine, uint64_t count);

// Actor operations: flight and trap. targets holds target_count racers in index order.
int orvane_gp_red_shell_tick_forward(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell,
                                     const orvane_gp_red_shell_flight* flight, const orvane_gp_red_shell_target* targets,
                                     uint8_t target_count, const orvane_gp_red_shell_route* route);
int orvane_gp_red_shell_tick_trap(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell,
                                  const orvane_gp_red_shell_flight* flight, const orvane_gp_red_shell_target* targets,
                                  uint8_t target_count, const orvane_gp_red_shell_route* route);
int orvane_gp_red_shell_tick_forward_no_target_clear(orvane_gp_red_shell* shell,
                                                     const orvane_gp_red_shell_flight* flight);
int orvane_gp_red_shell_tick_forward_target_far_clear(orvane_gp_red_shell* shell,
                                                      const orvane_gp_red_shell_flight* flight,
                                                      const orvane_gp_red_shell_target* target);
int orvane_gp_red_shell_tick_forward_target_close_clear(orvane_gp_red_shell* shell,
                                                        const orvane_gp_red_shell_flight* flight,
                                                        const orvane_gp_red_shell_target* target);
// Counts a new route floor off the budget; *destroyed is set when the budget ran out.
int orvane_gp_red_shell_tick_target_route_floor(orvane_gp_red_shell* shell, uint8_t route_floor, uint8_t* destroyed);

// Actor operations: collisions, cues and the fall.
int orvane_gp_red_shell_collide_held(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell, uint16_t tag,
                                     int32_t height, uint8_t owner_flag);
int orvane_gp_red_shell_collide(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell, uint16_t tag,
                                int32_t height, uint8_t owner_flag);
int orvane_gp_nettik_shell_collide(orvane_gp_red_shell_owner* owner, orvane_gp_red_shell* shell, uint16_t tag,
                                   int32_t height, uint8_t owner_flag, uint8_t kart_rank, uint16_t kart_star_timer);
int orvane_gp_red_shell_take_contact_audio(orvane_gp_red_shell* shell, uint8_t owner_finished, uint16_t volume,
                                           orvane_gp_item_cue* out);
int orvane_gp_red_shell_tick_destroying(orvane_gp_red_shell* shell);

// Roster operations.
int orvane_gp_race_roster_use_red_shell(orvane_gp_race_roster* roster, uint8_t racer, const int32_t* sine,
                                        uint64_t count);
int orvane_gp_race_roster_tick_red_shell_attached(orvane_gp_race_roster* roster, uint32_t index, const int32_t* sine,
                                                  uint64_t count);
// The held tick, then the release decision of the owner's buttons or intent.
int orvane_gp_race_roster_tick_red_shell_held_active(orvane_gp_race_roster* roster, uint32_t index,
                                                     const int32_t* sine, uint64_t count);
int orvane_gp_race_roster_release_red_shell_backward(orvane_gp_race_roster* roster, uint32_t index,
                                                     const int32_t* sine, uint64_t count);
int orvane_gp_race_roster_release_red_shell_forward_leader(orvane_gp_race_roster* roster, uint32_t index,
                                                           const int32_t* sine, uint64_t count);
// 4 when nobody holds the target rank; the shell stays held.
int orvane_gp_race_roster_release_red_shell_forward_target(orvane_gp_race_roster* roster, uint32_t index,
                                                           const int32_t* sine, uint64_t count);
// Every state of an active red actor; an inactive one gives 0.
int orvane_gp_race_roster_tick_red_shell_actor(orvane_gp_race_roster* roster, uint32_t index,
                                               const orvane_gp_red_shell_flight* flight,
                                               const orvane_gp_red_shell_route* route);
int orvane_gp_race_roster_tick_red_shell_destroying(orvane_gp_race_roster* roster, uint32_t index);
int orvane_gp_race_roster_collide_red_shell(orvane_gp_race_roster* roster, uint32_t index, uint16_t tag,
                                            int32_t height, uint8_t owner_flag);
int orvane_gp_race_roster_resolve_red_shell_kart_hit(orvane_gp_race_roster* roster, uint32_t index, uint8_t racer,
                                                     int32_t hit_kind, uint8_t strike, const int32_t* sine,
                                                     uint64_t count);
// The victim's cue of its last shell hit: 0 with the cue; 4 none.
int orvane_gp_race_roster_take_red_shell_hit_audio(orvane_gp_race_roster* roster, uint8_t racer, uint8_t finished,
                                                   uint16_t volume, orvane_gp_item_cue* out);
