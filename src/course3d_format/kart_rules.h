// Kart physics profiles, stat levels and the resolved kart rules of one racer for one race.
#pragma once

#include <cstdint>

// Defines the data passed around in kart tuning: a profile with paired values, one level per stat,
// and the flat rules resolved from both. A caller builds the levels with
// orvane_mesh_kart_stat_levels, hands them with an engine class of 0 to 2 to
// orvane_mesh_kart_rules_resolve, and may then scale the body, which needs valid rules. The
// structs hold plain integers and own no memory.
constexpr uint32_t ORVANE_MESH_KART_PAIRS = 35;
constexpr uint32_t ORVANE_MESH_KART_STATS = 13;
constexpr uint32_t ORVANE_MESH_KART_VARIANTS = 8;
constexpr uint32_t ORVANE_MESH_KART_FIXED = 20;
constexpr int32_t ORVANE_MESH_KART_MAX_LEVEL = 0x130000;  // 19.0

struct orvane_mesh_kart_pair {
    int32_t minimum;
    int32_t maximum;
};

// Pairs, stats, classes and fixed values are found by position alone, so reordering an array
// changes the meaning of its entries.
struct orvane_mesh_kart_profile {
    uint32_t profile_id;
    uint32_t profile_tag;
    orvane_mesh_kart_pair ranges[ORVANE_MESH_KART_PAIRS];
    uint32_t base_levels[ORVANE_MESH_KART_STATS];
    // Offsets added to base_levels, from -19.0 to 19.0; row 0 belongs to variant number 1.
    int32_t variant_levels[ORVANE_MESH_KART_VARIANTS][ORVANE_MESH_KART_STATS];
    int32_t class_scale[3];
    int32_t class_spare[3];
    int32_t fixed[ORVANE_MESH_KART_FIXED];
};
// After the two ids come 70 values for the pairs, 13 base levels, 104 variant levels, 6 for the
// classes and 20 fixed ones, 213 in all. A new field or padding stops the build here.
static_assert(sizeof(orvane_mesh_kart_profile) == 8 + 213 * 4);

struct orvane_mesh_kart_stats {
    int32_t level[ORVANE_MESH_KART_STATS];
};

struct orvane_mesh_kart_rules {
    uint32_t profile_id;
    uint32_t profile_tag;
    int32_t top_speed;
    int32_t base_scale;
    int32_t reverse_speed;
    int32_t accel_limit;
    int32_t accel_factor;
    int32_t reference_speed;
    int32_t reference_accel;
    int32_t steer_rate;
    int32_t turn_rate;
    int32_t drift_steer_rate;
    int32_t drift_turn_rate;
    int32_t hop_steer_gain;
    int32_t alternate_top_speed;
    int32_t alternate_turn_rate;
    int32_t alternate_drift_turn_rate;
    int32_t alternate_hop_steer_gain;
    int32_t glide_speed;
    int32_t start_grip;
    int32_t terrain_grip;
    int32_t terrain_level;
    int32_t drift_min_speed;
    int32_t drift_slip_angle;
    int32_t drift_slip_rate;
    int32_t air_steer_factor;
    int32_t ground_align_rate;
    int32_t drift_tier_charge[3];
    int32_t drift_charge_step;
    int32_t drift_charge_step_tight;
    // Whole ticks; the third entry is derived from the first two.
    int32_t mini_turbo_boost_ticks[3];
    int32_t mini_turbo_scale[3];
    int32_t mini_turbo_accel[3];
    int32_t trick_boost_ticks;
    int32_t trick_boost_scale;
    int32_t trick_boost_accel;
    int32_t dash_ticks;
    int32_t dash_scale;
    int32_t dash_accel;
    int32_t hop_speed;
    int32_t max_fall_speed;
    int32_t snap_distance;
    int32_t snap_distance_far;
    int32_t body_radius;
    int32_t body_height;
    int32_t bump_weight_slow;
    int32_t bump_weight_fast;
    int32_t bump_weight_boost;
    int32_t floor_cosine;
    int32_t respawn_hold_ticks;
    int32_t respawn_guard_ticks;
    int32_t respawn_lift;
};

void orvane_mesh_kart_stat_ranges(uint32_t stat, uint32_t* first_pair, uint32_t* count);
int32_t orvane_mesh_kart_stat_value(orvane_mesh_kart_pair pair, int32_t level);
int orvane_mesh_kart_profile_valid(const orvane_mesh_kart_profile* profile);
void orvane_mesh_kart_stat_levels(const orvane_mesh_kart_profile* profile, uint32_t variant,
                                  const orvane_mesh_kart_stats* modifiers, orvane_mesh_kart_stats* out);
// The result still has to pass orvane_mesh_kart_rules_valid.
int orvane_mesh_kart_rules_resolve_unchecked(const orvane_mesh_kart_profile* profile, uint32_t engine_class,
                                             const orvane_mesh_kart_stats* stats, orvane_mesh_kart_rules* out);
int orvane_mesh_kart_rules_resolve(const orvane_mesh_kart_profile* profile, uint32_t engine_class,
                                   const orvane_mesh_kart_stats* stats, orvane_mesh_kart_rules* out);
int orvane_mesh_kart_rules_valid(const orvane_mesh_kart_rules* rules);
// The scale is 16.16: 0x10000 leaves both sizes as they are.
int orvane_mesh_kart_rules_scale_body(orvane_mesh_kart_rules* rules, int32_t scale);
