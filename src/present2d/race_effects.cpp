/*
 * Turns puff, impact, coin and trail states into calls on the race particle renderer. Timed art
 * goes through timed_effect_frame, which picks a frame from an age, and then draw_set_frame, which
 * shows that one frame; lava and rescue puffs go through draw_puff instead. With a precise anchor
 * the positions are 16.16 fixed point, so that art can sit between logical pixels on a scaled
 * frame; without one they are whole pixels. The states are read, not changed. A refused slot or a
 * failed draw ends the pass at once, and what was drawn before it stays in the frame.
 */
#include "present2d/sprite_math.h"
#include "present2d/race_effects.h"

#include "present2d/item_sprites.h"

namespace {

bool set_has_frames(const orvane_race_particle_asset* set) {
    return set != nullptr && set->entries != nullptr && set->entry_count != 0;
}

// Draws frame k of a set alone: a one-entry frame list shown at frame index 2.
int draw_set_frame(const orvane_race_particle_asset* set, uint64_t k, orvane_software_frame* frame, bool positioned,
                   int32_t x, int32_t y, uint32_t scale) {
    // The copy is shallow: its list starts at entry k of the original and its other fields stay
    // the same, so k must be below the original entry_count.
    orvane_race_particle_asset one = *set;
    one.entries = set->entries + k;
    one.entry_count = 1;
    return positioned ? orvane_race_particle_render_positioned(&one, frame, x, y, 2, scale)
                      : orvane_race_particle_render_scaled(&one, frame, x, y, 2, scale);
}

// Scale of a puff offset in the precise branch, whose depth carries 16 more fraction bits than the
// anchor's. Offset 4 at depth 256 gives 4 * 256 / 256 = 4 pixels in the whole-pixel branch; here
// that depth is 2^24, and 4 * 2^40 / 2^24 = 4 * 65536, which is 4 pixels in 16.16.
constexpr int64_t k_q40 = int64_t{1} << 40;

// A puff offset at the kart's distance: (offset, rise) divided by the anchor's depth.
int draw_puff(const orvane_race_particle_asset* art, orvane_software_frame* frame, const orvane_projected_point* anchor,
              const orvane_projected_point_precise* precise, int8_t offset, int32_t rise, uint32_t frame_index) {
    if (precise != nullptr) {
        if (precise->depth <= 0) return 0;
        // Only the low byte of the rise counts, read as signed: 200 becomes -56. The whole-pixel
        // branch reaches the same value through its 16-bit cast, as 200 * 256 wraps to -14336,
        // which is -56 * 256.
        const int8_t s = static_cast<int8_t>(rise);
        const int64_t x = precise->x + (offset * k_q40) / precise->depth;
        const int64_t y = precise->y + (s * k_q40) / precise->depth;
        return orvane_race_particle_render_positioned(art, frame, static_cast<int32_t>(x), static_cast<int32_t>(y),
                                                      frame_index, 256);
    }
    // A zero depth would divide by zero below, so both callers turn it away before they draw a
    // puff.
    const int32_t d = anchor->depth;
    const int16_t x = static_cast<int16_t>((offset * 256) / d + anchor->x);
    const int16_t y = static_cast<int16_t>(static_cast<int16_t>(rise * 256) / d + anchor->y);
    return orvane_race_particle_render(art, frame, x, y, frame_index);
}

}  // namespace

// Splits the extra columns evenly: a width of 320 gives 40. A null frame and widths up to 240 give
// 0.
int32_t effect_centring_offset(const orvane_software_frame* frame) {
    return frame != nullptr && frame->width > 240 ? static_cast<int32_t>((frame->width - 240) / 2) : 0;
}

int timed_effect_frame(const orvane_race_particle_asset* set, uint32_t age, uint64_t* out) {
    if (!set_has_frames(set) || out == nullptr) return 0;
    uint64_t sum = 0;
    for (uint64_t k = 0; k < set->entry_count; ++k) {
        // An entry lasts duration + 1 ages. With durations 3 and 5 the sums are 4 and 10, so ages
        // 1 to 4 show frame 0, ages 5 to 10 frame 1, and age 11 fails.
        sum += static_cast<uint64_t>(set->entries[k].duration) + 1;
        if (sum >= age) {
            *out = k;
            return 1;
        }
    }
    return 0;
}

int render_lava_smoke_precise(const orvane_race_particle_asset* art, const orvane_lava_smoke_state* state,
                              const orvane_projected_point* anchor, orvane_software_frame* frame,
                              const orvane_projected_point_precise* precise) {
    if (state == nullptr || art == nullptr || anchor == nullptr || anchor->depth == 0 || frame == nullptr) return 0;
    // A hidden effect counts as drawn, so a caller can't take it for an error.
    if (state->visible == 0) return 1;
    for (const orvane_effect_puff& puff : state->puffs) {
        const uint32_t g = puff.age;
        // Age 0 marks an empty puff slot, which is passed over, while an age past the limit makes
        // the whole call fail.
        if (g == 0) continue;
        if (g > ORVANE_LAVA_PUFF_MAX_AGE) return 0;
        // The puff climbs one unit per age step, starting from its stored height: with y = 10 the
        // rise is 10 at age 1 and 6 at age 5.
        const int32_t rise = static_cast<uint8_t>(puff.y) - static_cast<int32_t>(g) + 1;
        if (draw_puff(art, frame, anchor, precise, puff.x, rise, g + 1) == 0) return 0;
    }
    return 1;
}

int orvane_race_scene_render_lava_smoke(const orvane_race_particle_asset* art, const orvane_lava_smoke_state* state,
                                        const orvane_projected_point* anchor, orvane_software_frame* frame) {
    // A null precise anchor selects whole-pixel placement in draw_puff.
    return render_lava_smoke_precise(art, state, anchor, frame, nullptr);
}

int render_recovery_fx_precise(const orvane_race_particle_asset* sparkle, const orvane_race_particle_asset* puffs,
                               const uint8_t* rise, const orvane_recovery_fx_state* state,
                               const orvane_projected_point* anchor, orvane_software_frame* frame,
                               const orvane_projected_point_precise* precise) {
    if (rise == nullptr || state == nullptr || anchor == nullptr || anchor->depth == 0 || frame == nullptr) return 0;
    if (state->visible == 0) return 1;
    const uint32_t f = state->sparkle_counter;
    // Missing sparkle art only leaves the sparkle out; the puffs below are still drawn.
    if (f != 0 && sparkle != nullptr && sparkle->tiles != nullptr) {
        // The sparkle sits 16 pixels above the anchor in both branches; 16 << 16 is that distance
        // in 16.16.
        const int drawn = precise != nullptr
                              ? orvane_race_particle_render_positioned(sparkle, frame, precise->x,
                                                                       precise->y - (16 << 16), f + 1, 256)
                              : orvane_race_particle_render_scaled(sparkle, frame, anchor->x, anchor->y - 16, f + 1, 256);
        if (drawn == 0) return 0;
    }
    if (puffs == nullptr || puffs->tiles == nullptr) return 1;
    for (const orvane_effect_puff& puff : state->puffs) {
        const uint32_t g = puff.age;
        if (g == 0) continue;
        if (g > ORVANE_RECOVERY_PUFF_MAX_AGE) return 0;
        // The table replaces the steady climb of the lava smoke. The age limit checked above keeps
        // the index within bytes 3 to 11.
        const int32_t lift = static_cast<uint8_t>(puff.y) - static_cast<int32_t>(rise[2 + g]);
        if (draw_puff(puffs, frame, anchor, precise, puff.x, lift, g + 1) == 0) return 0;
    }
    return 1;
}

int orvane_race_scene_render_recovery_fx(const orvane_race_particle_asset* sparkle,
                                         const orvane_race_particle_asset* puffs, const uint8_t* rise,
                                         const orvane_recovery_fx_state* state, const orvane_projected_point* anchor,
                                         orvane_software_frame* frame) {
    return render_recovery_fx_precise(sparkle, puffs, rise, state, anchor, frame, nullptr);
}

int orvane_race_scene_render_impact_effects(const orvane_race_particle_asset* sets, const orvane_impact_slot* entries,
                                            orvane_software_frame* frame) {
    if (sets == nullptr || entries == nullptr || frame == nullptr) return 0;
    const int32_t centring = effect_centring_offset(frame);
    for (uint32_t i = 0; i < ORVANE_DRIVER_IMPACT_SLOTS; ++i) {
        const orvane_impact_slot& e = entries[i];
        if (e.active == 0 || e.age == 0) continue;
        // The kind indexes the sets, so one outside the six is refused before it can read past
        // them.
        if (e.kind >= ORVANE_IMPACT_ART_SETS) return 0;
        uint64_t k = 0;
        if (timed_effect_frame(&sets[e.kind], e.age, &k) == 0) return 0;
        // The slot words are read as signed 16-bit, so 0xFFF8 is -8 and a burst may start left of
        // or above the frame.
        if (draw_set_frame(&sets[e.kind], k, frame, false, centring + static_cast<int16_t>(e.x),
                           static_cast<int16_t>(e.y), e.scale) == 0)
            return 0;
    }
    return 1;
}

int orvane_race_scene_render_coin_effects(const orvane_race_particle_asset* sets, const orvane_coin_effect* entries,
                                          orvane_software_frame* frame) {
    if (sets == nullptr || entries == nullptr || frame == nullptr) return 0;
    const int32_t centring = effect_centring_offset(frame);
    for (uint32_t i = 0; i < ORVANE_COIN_EFFECT_SLOTS; ++i) {
        const orvane_coin_effect& e = entries[i];
        const uint32_t kind = e.state;
        // Unlike an impact of a bad kind, a coin state of 3 or more is passed over and the loop
        // goes on.
        if (kind == 0 || e.shown == 0 || kind >= 3 || e.age == 0) continue;
        const orvane_race_particle_asset* set = &sets[kind - 1];
        uint64_t k = 0;
        if (timed_effect_frame(set, e.age, &k) == 0) return 0;
        const int32_t x = centring + static_cast<int16_t>(e.x);
        // Kind 1 keeps the fraction of its height on frames of scale 2 or more, where it can show;
        // otherwise the whole row e.y is used. The shift goes through unsigned because x may be
        // negative.
        const int drawn = kind == 1 && sprite_frame_scale(frame) >= 2
                              ? draw_set_frame(set, k, frame, true, static_cast<int32_t>(static_cast<uint32_t>(x) << 16),
                                               e.height_q16, e.scale)
                              : draw_set_frame(set, k, frame, false, x, e.y, e.scale);
        if (drawn == 0) return 0;
    }
    return 1;
}

int render_surface_trails_precise(const orvane_race_particle_asset* sets, const orvane_surface_trail_asset* rules,
                                  const orvane_surface_trail* state, const orvane_projected_point* anchor,
                                  orvane_software_frame* frame, const orvane_projected_point_precise* precise) {
    if (anchor == nullptr || state == nullptr || rules == nullptr || sets == nullptr || frame == nullptr) return 0;
    if (state->visible == 0) return 1;
    const orvane_race_particle_asset* splash = &sets[4];
    // The splash uses the kart's depth as its draw scale, so it needs a positive depth. It is
    // drawn before the marks, which may therefore cover it.
    if (state->splash != 0 && splash->tiles != nullptr && set_has_frames(splash) && anchor->depth > 0) {
        const int drawn = precise != nullptr
                              ? draw_set_frame(splash, 0, frame, true, precise->x + (2 << 16), precise->y + (7 << 16),
                                               anchor->depth)
                              : draw_set_frame(splash, 0, frame, false, anchor->x + 2, anchor->y + 7, anchor->depth);
        if (drawn == 0) return 0;
    }
    const int32_t centring = effect_centring_offset(frame);
    const bool positioned = sprite_frame_scale(frame) >= 2;
    // Going from age 29 down to 1 paints older marks first and leaves younger ones on top,
    // whatever their slot order. Marks of age 0 or above 29 match no pass.
    for (uint32_t a = 29; a >= 1; --a) {
        // Marks whose age is a multiple of 4 are left out, so a mark blinks off at ages 4, 8, 12
        // and so on.
        if (a % 4 == 0) continue;
        for (const orvane_surface_trail_entry& mark : state->entries) {
            if (mark.age != a) continue;
            if (mark.kind < 1 || mark.kind > 5) return 0;
            const orvane_race_particle_asset* set = &sets[mark.kind <= 3 ? mark.kind - 1 : 3];
            if (!set_has_frames(set)) continue;
            // Two limits per kind, found at 2 * (kind - 1): kind 2 uses bytes 2 and 3. With limits
            // 5 and 12, age 5 shows frame 0, age 6 frame 1 and age 13 frame 2.
            const uint8_t first = rules->age_ranges[2 * (mark.kind - 1)];
            const uint8_t second = rules->age_ranges[2 * (mark.kind - 1) + 1];
            const uint64_t k = first >= a ? 0 : second >= a ? 1
                                                            : 2;
            if (k >= set->entry_count) return 0;
            // Mark positions are in 1/128 pixel. Multiplying by 512 makes them 16.16, as 128 * 512
            // = 65536; the other branch divides by 128 and drops the fraction.
            const int drawn =
                positioned ? draw_set_frame(set, k, frame, true,
                                            static_cast<int32_t>(mark.x * 512 + static_cast<int64_t>(centring) * 65536),
                                            mark.y * 512, 256)
                           : draw_set_frame(set, k, frame, false, mark.x / 128 + centring, mark.y / 128, 256);
            if (drawn == 0) return 0;
        }
    }
    return 1;
}

int orvane_race_scene_render_surface_trails(const orvane_race_particle_asset* sets,
                                            const orvane_surface_trail_asset* rules,
                                            const orvane_surface_trail* state, const orvane_projected_point* anchor,
                                            orvane_software_frame* frame) {
    return render_surface_trails_precise(sets, rules, state, anchor, frame, nullptr);
}
