/*
 * Turns a kart profile, whose pairs hold a value for the lowest and one for the highest level,
 * into the flat rules of one racer. orvane_mesh_kart_stat_levels adds up the levels, the resolve
 * functions interpolate the pairs at the level of their stat, scale three speeds by the engine
 * class and copy the fixed values, and the valid functions bound the outcome. Speeds, scales and
 * levels are 16.16 fixed point, so 0x10000 is 1.0, and products are formed in 64 bits before they
 * are divided back. Nothing is kept between calls, and a function that answers 0 leaves its output
 * untouched.
 */
#include "course3d_format/kart_rules.h"

#include <initializer_list>

#include "base/game_tick.h"

namespace {

// Both bounds are inclusive and apply to the raw number. Minimum and maximum are tested
// separately, so a pair may also fall as its level rises.
struct pair_bounds {
    uint8_t stat;
    int32_t low;
    int32_t high;
};

// Which stat governs each pair and the bounds both members must satisfy.
constexpr pair_bounds pair_table[ORVANE_MESH_KART_PAIRS] = {
    {0, 0x10000, 0x800000},
    {0, 0x10000, 0x800000},
    {0, 0x10000, 0x800000},  // bump weights
    {1, 0, 0x4000000},
    {1, 1, 0x10000},  // accel
    {2, 0, 0x10000},
    {3, 0, 0x10000},  // grips
    {4, 0x10000, 0x8000000},
    {4, 0x10000, 0x8000000},
    {4, 0x10000, 0x8000000},  // drift tiers
    {4, 0x10000, 0x8000000},
    {4, 0x10000, 0x40000},
    {4, 0, 0x4000000},  // mini-turbo 1
    {4, 0x10000, 0x8000000},
    {4, 0x10000, 0x40000},
    {4, 0, 0x4000000},  // mini-turbo 2, 3
    {4, 0x10000, 0x8000000},
    {4, 0x10000, 0x40000},
    {4, 0, 0x4000000},  // trick boost
    {5, 0x10000, 0x800000},
    {6, 0x10000, 0x800000},
    {7, 0x10000, 0x800000},
    {8, 0x10000, 0x800000},
    {9, 0, 0x4000},
    {9, 0, 0x4000},
    {9, 0, 0x100000},
    {10, 0, 0x4000},
    {10, 0, 0x4000},
    {10, 0, 0x100000},
    {11, 0, 0x4000},
    {11, 0, 0x4000},
    {11, 0, 0x100000},
    {12, 0, 0x4000},
    {12, 0, 0x4000},
    {12, 0, 0x100000},
};

// These two arrays must agree with the stat column of pair_table: stat 4 starts at pair 7 and owns
// 12, so stat 5 starts at 19, and the counts add up to the 35 pairs.
constexpr uint32_t stat_first[ORVANE_MESH_KART_STATS] = {0, 3, 5, 6, 7, 19, 20, 21, 22, 23, 26, 29, 32};
constexpr uint32_t stat_count[ORVANE_MESH_KART_STATS] = {3, 2, 1, 1, 12, 1, 1, 1, 1, 3, 3, 3, 3};

// Takes 64 bits so that a sum of several levels is limited to 0..19.0 before it can wrap.
int32_t clamp_level(int64_t level) {
    if (level < 0) return 0;
    if (level > ORVANE_MESH_KART_MAX_LEVEL) return ORVANE_MESH_KART_MAX_LEVEL;
    return static_cast<int32_t>(level);
}

bool within(int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; }

// A top speed formed from a pair value and the class scale; false when out of range.
bool class_speed(int32_t value, int32_t scale, int32_t* out) {
    // A speed of 16.0 (0x100000) at class scale 1.5 (0x18000) gives 24.0 (0x180000).
    const int64_t product = static_cast<int64_t>(value) * scale;
    // Below 0x10000 the quotient would be 0, and at 0x8000010000 it would be 0x800001, so an
    // accepted speed lies in 1..0x800000.
    if (product < 0x10000 || product >= 0x8000010000LL) return false;
    *out = static_cast<int32_t>(product / 65536);
    return true;
}

// The factor is about 9.5: the largest turn pair value, 0x4000, becomes 155745, inside the 0x40000
// that orvane_mesh_kart_rules_valid allows.
int32_t angular(int32_t value) { return static_cast<int32_t>(static_cast<int64_t>(value) * 622980 / 65536); }

}  // namespace

void orvane_mesh_kart_stat_ranges(uint32_t stat, uint32_t* first_pair, uint32_t* count) {
    // An unknown stat yields an empty range, so a loop over it runs no rounds. Either pointer may
    // be null.
    const bool known = stat < ORVANE_MESH_KART_STATS;
    if (first_pair) *first_pair = known ? stat_first[stat] : 0;
    if (count) *count = known ? stat_count[stat] : 0;
}

// Follows a straight line from minimum at level 0 to maximum at level 19.0; the divisor 1245184 is
// 0x130000. For the pair 0x10000..0x20000, level 9.5 (622592) adds 65536 * 622592 / 1245184 =
// 32768 and gives 0x18000.
int32_t orvane_mesh_kart_stat_value(orvane_mesh_kart_pair pair, int32_t level) {
    const int64_t l = clamp_level(level);
    // The difference of two int32 values can need 33 bits, and it is negative when maximum is the
    // smaller one.
    const int64_t span = static_cast<int64_t>(pair.maximum) - pair.minimum;
    return static_cast<int32_t>(pair.minimum + span * l / 1245184);
}

// Variants count from 1; 0 or a number above 8 adds nothing, as do null modifiers. The limit is
// applied once, after the whole sum: base 18 with variant +3 and modifier -2 gives 19, while
// limiting after the variant would give 17.
void orvane_mesh_kart_stat_levels(const orvane_mesh_kart_profile* profile, uint32_t variant,
                                  const orvane_mesh_kart_stats* modifiers, orvane_mesh_kart_stats* out) {
    for (uint32_t i = 0; i < ORVANE_MESH_KART_STATS; ++i) {
        int64_t sum = profile->base_levels[i];
        if (variant >= 1 && variant <= ORVANE_MESH_KART_VARIANTS) sum += profile->variant_levels[variant - 1][i];
        if (modifiers) sum += modifiers->level[i];
        out->level[i] = clamp_level(sum);
    }
}

int orvane_mesh_kart_rules_resolve_unchecked(const orvane_mesh_kart_profile* profile, uint32_t engine_class,
                                             const orvane_mesh_kart_stats* stats, orvane_mesh_kart_rules* out) {
    // Apart from these arguments, only a speed refused by class_speed makes this fail. The values
    // copied from fixed are not bounded here, which is why both callers in this file follow up
    // with orvane_mesh_kart_rules_valid.
    if (!profile || !stats || !out || engine_class > 2) return 0;
    const auto lerp = [&](uint32_t pair) {
        return orvane_mesh_kart_stat_value(profile->ranges[pair], stats->level[pair_table[pair].stat]);
    };
    // Ticks and drift charges are whole numbers; the fraction is dropped, so 10.2 and 10.7 both
    // become 10.
    const auto whole = [&](uint32_t pair) { return lerp(pair) / 65536; };
    const int32_t scale = profile->class_scale[engine_class];
    orvane_mesh_kart_rules r{};
    if (!class_speed(lerp(19), scale, &r.top_speed) || !class_speed(lerp(21), scale, &r.glide_speed) ||
        !class_speed(lerp(22), scale, &r.alternate_top_speed))
        return 0;
    const int32_t* fixed = profile->fixed;
    r.profile_id = profile->profile_id;
    r.profile_tag = profile->profile_tag;
    r.base_scale = 0x10000;
    r.reverse_speed = 824060;
    r.accel_limit = lerp(3);
    r.accel_factor = lerp(4);
    const uint64_t top = static_cast<uint32_t>(r.top_speed);
    r.reference_speed = static_cast<int32_t>(top * 57049 / 65536);
    int64_t rest = r.top_speed;
    uint64_t rounds = 0;
    // Counts the rounds that use up top_speed, with steps that shrink as the rest does: 51504 from
    // 2852880 upwards, about 11543 near zero. A top speed of 0x10000 loses 12461, 12286, 12114,
    // 11944, 11777 and 11612, six rounds. No step is below 11543, so even 0x800000 stays far under
    // 4096 rounds, and one round is the least, so the division below gets no zero count.
    do {
        const uint64_t step = rest >= 2852881 ? 51504 : (static_cast<uint64_t>(rest) * 918 + 756487080) / 65536;
        ++rounds;
        rest -= static_cast<int64_t>(step);
    } while (rest > 0 && rounds < 4096);
    r.reference_accel = static_cast<int32_t>(top * TOVA_TICK_DENOMINATOR / (rounds * TOVA_TICK_NUMERATOR));
    r.steer_rate = fixed[0];
    r.turn_rate = angular(lerp(23));
    r.drift_steer_rate = fixed[1];
    r.drift_turn_rate = angular(lerp(24));
    r.hop_steer_gain = lerp(25);
    r.alternate_turn_rate = angular(lerp(32));
    r.alternate_drift_turn_rate = angular(lerp(33));
    r.alternate_hop_steer_gain = lerp(34);
    r.start_grip = lerp(5);
    r.terrain_grip = lerp(6);
    // Maps 0..19.0 onto 0..1.0, since 0x130000 / 19 is 0x10000. It does not pass through lerp, so
    // it is clamped here.
    r.terrain_level = clamp_level(stats->level[3]) / 19;
    r.drift_min_speed = fixed[2];
    r.drift_slip_angle = fixed[3];
    r.drift_slip_rate = fixed[4];
    r.air_steer_factor = fixed[5];
    r.ground_align_rate = fixed[6];
    r.drift_tier_charge[0] = whole(7);
    r.drift_tier_charge[1] = whole(8);
    r.drift_tier_charge[2] = whole(9);
    r.drift_charge_step = 2;
    r.drift_charge_step_tight = 5;
    const int32_t ticks1 = whole(10), ticks2 = whole(13);
    r.mini_turbo_boost_ticks[0] = ticks1;
    r.mini_turbo_boost_ticks[1] = ticks2;
    // The third tier has no pair of its own and continues the step from the first to the second:
    // 30 and 70 ticks give 110. If doubling the second does not exceed the first, the second is
    // repeated, which keeps the result above zero.
    const uint32_t doubled = 2u * static_cast<uint32_t>(ticks2);
    r.mini_turbo_boost_ticks[2] =
        doubled > static_cast<uint32_t>(ticks1) ? static_cast<int32_t>(doubled - static_cast<uint32_t>(ticks1)) : ticks2;
    r.mini_turbo_scale[0] = lerp(11);
    r.mini_turbo_scale[1] = r.mini_turbo_scale[2] = lerp(14);
    r.mini_turbo_accel[0] = lerp(12);
    r.mini_turbo_accel[1] = r.mini_turbo_accel[2] = lerp(15);
    r.trick_boost_ticks = whole(16);
    r.trick_boost_scale = lerp(17);
    r.trick_boost_accel = lerp(18);
    r.dash_ticks = fixed[7];
    r.dash_scale = fixed[8];
    r.dash_accel = fixed[9];
    r.hop_speed = fixed[10];
    r.max_fall_speed = fixed[11];
    r.snap_distance = fixed[12];
    r.snap_distance_far = fixed[13];
    r.body_radius = fixed[14];
    r.body_height = fixed[15];
    r.bump_weight_slow = lerp(0);
    r.bump_weight_fast = lerp(1);
    r.bump_weight_boost = lerp(2);
    r.floor_cosine = fixed[16];
    r.respawn_hold_ticks = fixed[17];
    r.respawn_guard_ticks = fixed[18];
    r.respawn_lift = fixed[19];
    *out = r;
    return 1;
}

int orvane_mesh_kart_rules_valid(const orvane_mesh_kart_rules* r) {
    if (!r) return 0;
    // These limits can be tighter than pair_table: pair 16 admits 2048.0, but trick_boost_ticks
    // may be at most 255, so a profile can pass the table and still fail here.
    bool ok = r->profile_id != 0 && r->profile_tag != 0;
    ok = ok && within(r->top_speed, 1, 0x1000000) && within(r->base_scale, 0x8000, 0x10000) &&
         within(r->reverse_speed, 1, 0x1000000) && within(r->accel_limit, 0, 0x4000000) &&
         within(r->accel_factor, 1, 0x10000) && within(r->reference_speed, 0, 0x4000000) &&
         within(r->reference_accel, 0, 0x4000000) && within(r->steer_rate, 0, 0x400000) &&
         within(r->turn_rate, 0, 0x40000) && within(r->drift_steer_rate, 0, 0x400000) &&
         within(r->drift_turn_rate, 0, 0x40000) && within(r->hop_steer_gain, 0, 0x100000) &&
         within(r->alternate_top_speed, 1, 0x800000) && within(r->alternate_turn_rate, 0, 0x40000) &&
         within(r->alternate_drift_turn_rate, 0, 0x40000) && within(r->alternate_hop_steer_gain, 0, 0x100000) &&
         within(r->glide_speed, 1, 0x800000) && within(r->start_grip, 0, 0x10000) &&
         within(r->terrain_grip, 0, 0x10000) && within(r->terrain_level, 0, 0x10000) &&
         within(r->drift_min_speed, 1, 0x10000) && within(r->drift_slip_angle, 0, 0x4000) &&
         within(r->drift_slip_rate, 0, 0x400000) && within(r->air_steer_factor, 0, 0x10000) &&
         within(r->ground_align_rate, 0, 0x400000);
    for (int i = 0; i < 3 && ok; ++i)
        ok = within(r->drift_tier_charge[i], 1, 8192) && within(r->mini_turbo_boost_ticks[i], 1, 8192) &&
             within(r->mini_turbo_scale[i], 0x10000, 0x40000) && within(r->mini_turbo_accel[i], 0, 0x4000000);
    // The order is tested on whole charges, so tiers that differ in the profile only by a fraction
    // are refused.
    ok = ok && r->drift_tier_charge[0] < r->drift_tier_charge[1] && r->drift_tier_charge[1] < r->drift_tier_charge[2];
    ok = ok && within(r->drift_charge_step, 1, 64) && within(r->drift_charge_step_tight, 1, 64) &&
         r->drift_charge_step <= r->drift_charge_step_tight;
    ok = ok && within(r->trick_boost_ticks, 1, 255) && within(r->trick_boost_scale, 0x10000, 0x40000) &&
         within(r->trick_boost_accel, 0, 0x4000000) && within(r->dash_ticks, 1, 8192) &&
         within(r->dash_scale, 0x10000, 0x40000) && within(r->dash_accel, 0, 0x4000000) &&
         within(r->hop_speed, 0, 0x1000000) && within(r->max_fall_speed, 1, 0x1000000) &&
         within(r->snap_distance, 0, 0x80000) && within(r->snap_distance_far, 1, 0x80000) &&
         r->snap_distance <= r->snap_distance_far && within(r->body_radius, 3277, 0x80000) &&
         within(r->body_height, 3277, 0x80000) && within(r->bump_weight_slow, 0x10000, 0x800000) &&
         within(r->bump_weight_fast, 0x10000, 0x800000) && within(r->bump_weight_boost, 0x10000, 0x800000) &&
         within(r->floor_cosine, 1, 0x40000000) && within(r->respawn_hold_ticks, 1, 8192) &&
         within(r->respawn_guard_ticks, 0, 8192) && within(r->respawn_lift, 0, 0x80000);
    if (!ok) return 0;
    // Keeps a boosted speed at or below 0x1000000 once its 16 extra fraction bits are gone. A top
    // speed of 0x800000 with a scale of 0x20000 lands exactly on 2^40 and passes.
    const int64_t limit = int64_t{1} << 40;
    for (int i = 0; i < 3; ++i)
        if (static_cast<int64_t>(r->top_speed) * r->mini_turbo_scale[i] > limit) return 0;
    return static_cast<int64_t>(r->top_speed) * r->dash_scale <= limit ? 1 : 0;
}

int orvane_mesh_kart_profile_valid(const orvane_mesh_kart_profile* p) {
    if (!p || p->profile_id == 0 || p->profile_tag == 0) return 0;
    for (uint32_t i = 0; i < ORVANE_MESH_KART_PAIRS; ++i) {
        const pair_bounds& b = pair_table[i];
        if (!within(p->ranges[i].minimum, b.low, b.high) || !within(p->ranges[i].maximum, b.low, b.high)) return 0;
    }
    // These pairs share stat 4 and so one level; with both ends strictly apart, their interpolated
    // lines cannot cross.
    const auto ordered = [&](int a, int b) {
        return p->ranges[a].minimum < p->ranges[b].minimum && p->ranges[a].maximum < p->ranges[b].maximum;
    };
    if (!ordered(7, 8) || !ordered(8, 9) || !ordered(10, 13)) return 0;
    for (uint32_t i = 0; i < ORVANE_MESH_KART_STATS; ++i) {
        if (p->base_levels[i] > static_cast<uint32_t>(ORVANE_MESH_KART_MAX_LEVEL)) return 0;
        for (uint32_t v = 0; v < ORVANE_MESH_KART_VARIANTS; ++v)
            if (!within(p->variant_levels[v][i], -ORVANE_MESH_KART_MAX_LEVEL, ORVANE_MESH_KART_MAX_LEVEL)) return 0;
    }
    for (int c = 0; c < 3; ++c)
        if (!within(p->class_scale[c], 0x4000, 0x20000) || !within(p->class_spare[c], 0x8000, 0x10000)) return 0;
    // Tries each class with all stats at 0 and then at 19.0. It must use the unchecked form:
    // orvane_mesh_kart_rules_resolve begins by calling this function, and the two would recurse
    // without end.
    for (uint32_t c = 0; c < 3; ++c) {
        for (int32_t level : {0, ORVANE_MESH_KART_MAX_LEVEL}) {
            orvane_mesh_kart_stats stats;
            for (int32_t& l : stats.level) l = level;
            orvane_mesh_kart_rules rules;
            if (!orvane_mesh_kart_rules_resolve_unchecked(p, c, &stats, &rules) || !orvane_mesh_kart_rules_valid(&rules))
                return 0;
        }
    }
    return 1;
}

int orvane_mesh_kart_rules_resolve(const orvane_mesh_kart_profile* profile, uint32_t engine_class,
                                   const orvane_mesh_kart_stats* stats, orvane_mesh_kart_rules* out) {
    if (!orvane_mesh_kart_profile_valid(profile)) return 0;
    // The result is tested again because passing at both extremes does not prove the levels
    // between them: two drift tiers whose whole charges differ at both ends can truncate to the
    // same number on the way.
    orvane_mesh_kart_rules rules;
    if (!orvane_mesh_kart_rules_resolve_unchecked(profile, engine_class, stats, &rules) ||
        !orvane_mesh_kart_rules_valid(&rules))
        return 0;
    *out = rules;
    return 1;
}

int orvane_mesh_kart_rules_scale_body(orvane_mesh_kart_rules* rules, int32_t scale) {
    if (!rules || scale <= 0) return 0;
    // Works on a copy so that a refused scale changes nothing. Adding 0x8000 rounds to nearest: a
    // radius of 3277 at scale 1.5 is 4915.5 and becomes 4916.
    orvane_mesh_kart_rules copy = *rules;
    const int64_t radius = (static_cast<int64_t>(copy.body_radius) * scale + 0x8000) / 65536;
    const int64_t height = (static_cast<int64_t>(copy.body_height) * scale + 0x8000) / 65536;
    // Checked before narrowing, so that a huge scale cannot wrap back into range.
    if (!within(radius, 3277, 0x80000) || !within(height, 3277, 0x80000)) return 0;
    copy.body_radius = static_cast<int32_t>(radius);
    copy.body_height = static_cast<int32_t>(height);
    // Tests the whole set, so rules that were invalid before the call are refused even when the
    // new sizes fit.
    if (!orvane_mesh_kart_rules_valid(&copy)) return 0;
    *rules = copy;
    return 1;
}
