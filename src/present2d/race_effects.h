// Small race effects drawn over the road before or after the world sprites: the smoke of a kart
// that fell into lava, the sparkle and puffs of a rescue, impact bursts, dropped coins, and the
// trails karts leave on sand, dirt or snow. The race computes their states every tick and the
// presentation copies them; this only draws them with the race particle renderer. Lava smoke and
// rescue puffs are offsets at the kart's own distance, divided by the kart's depth so that they
// shrink with it; impacts, coins and trails are already in screen coordinates (moved right by
// the centring offset (width - 240) / 2 on wider frames).
//
// Each returns 1 when everything was drawn and 0 for missing inputs, inconsistent ages or kinds,
// or a failed draw.
#pragma once

#include <cstdint>

#include "pack/driver.h"
#include "pack/effect_art.h"
#include "pack/track_effect_assets.h"
#include "frame/software_frame.h"
#include "race_view/race_camera.h"
#include "race2d/driver_art_effects.h"
#include "race2d/surface_effects.h"

constexpr uint32_t ORVANE_IMPACT_ART_SETS = 6;
constexpr uint32_t ORVANE_COIN_ART_SETS = 2;   // coin kinds 1 and 2
constexpr uint32_t ORVANE_TRAIL_ART_SETS = 5;  // kinds 1..3, kinds 4 and 5, the splash
constexpr uint8_t ORVANE_LAVA_PUFF_MAX_AGE = 14;
constexpr uint8_t ORVANE_RECOVERY_PUFF_MAX_AGE = 9;

// Columns by which screen-space effects move on frames wider than 240.
int32_t effect_centring_offset(const orvane_software_frame* frame);

// The frame of a timed particle set at an age: the first whose running sum of (duration + 1)
// reaches the age. 1 with *out written; 0 for an empty set or an age beyond its frames.
int timed_effect_frame(const orvane_race_particle_asset* set, uint32_t age, uint64_t* out);

int orvane_race_scene_render_lava_smoke(const orvane_race_particle_asset* art, const orvane_lava_smoke_state* state,
                                        const orvane_projected_point* anchor, orvane_software_frame* frame);
int render_lava_smoke_precise(const orvane_race_particle_asset* art, const orvane_lava_smoke_state* state,
                              const orvane_projected_point* anchor, orvane_software_frame* frame,
                              const orvane_projected_point_precise* precise);

// rise: bytes 3..11 give the rise for puff ages 1..9 (the recovery rules record).
int orvane_race_scene_render_recovery_fx(const orvane_race_particle_asset* sparkle,
                                         const orvane_race_particle_asset* puffs, const uint8_t* rise,
                                         const orvane_recovery_fx_state* state, const orvane_projected_point* anchor,
                                         orvane_software_frame* frame);
int render_recovery_fx_precise(const orvane_race_particle_asset* sparkle, const orvane_race_particle_asset* puffs,
                               const uint8_t* rise, const orvane_recovery_fx_state* state,
                               const orvane_projected_point* anchor, orvane_software_frame* frame,
                               const orvane_projected_point_precise* precise);

// sets: the six impact particle sets in art-set order; entries: the 32 impact slots.
int orvane_race_scene_render_impact_effects(const orvane_race_particle_asset* sets, const orvane_impact_slot* entries,
                                            orvane_software_frame* frame);
// sets: the coin particle sets of kinds 1 and 2; entries: the 32 coin effects (their state is
// the coin kind, `shown` the active byte, the height word the sub-pixel screen row).
int orvane_race_scene_render_coin_effects(const orvane_race_particle_asset* sets, const orvane_coin_effect* entries,
                                          orvane_software_frame* frame);

// sets: the five trail particle sets.
int orvane_race_scene_render_surface_trails(const orvane_race_particle_asset* sets,
                                            const orvane_surface_trail_asset* rules,
                                            const orvane_surface_trail* state, const orvane_projected_point* anchor,
                                            orvane_software_frame* frame);
int render_surface_trails_precise(const orvane_race_particle_asset* sets, const orvane_surface_trail_asset* rules,
                                  const orvane_surface_trail* state, const orvane_projected_point* anchor,
                                  orvane_software_frame* frame, const orvane_projected_point_precise* precise);
