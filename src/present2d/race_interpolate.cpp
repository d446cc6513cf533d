/*
 * Blends the previous and the current tick record of a race into one record for a moment between
 * them. The GP and the Time Trial entry points both copy the current record to the output, compare
 * the two records for a cut, and then overwrite just the fields that can move smoothly. Whatever a
 * check rejects therefore keeps its current value, and the helpers rely on that copy having been
 * made first. The fraction is 16.16: for a blended field 0 gives the previous tick and 0x10000 the
 * current one. The output may be the current record itself, because a field is read before its own
 * blend writes it.
 */
#include "present2d/race_interpolate.h"

#include <algorithm>
#include <cstring>

#include "race_view/tick_interpolation.h"

namespace {

constexpr int64_t kGate = 0x400000;  // 64.0 units

// Holds the fraction to 0x10000, so a late frame stops at the current tick instead of running past
// it. The 64-bit result also makes the product in lerp 64 bits wide.
int64_t clamp_fraction(uint32_t fraction) { return fraction > 0x10000u ? 0x10000 : fraction; }

// True when the step from a to b is at most 64.0 either way, the limit included. The difference is
// taken in 64 bits because two far-apart 32-bit values could overflow it.
bool gate(int32_t a, int32_t b) {
    const int64_t d = int64_t{b} - a;
    return d <= kGate && d >= -kGate;
}

// Linear blend that hits both ends exactly: f = 0 returns a and f = 0x10000 returns b. From
// 0x10000 to 0x30000 at f = 0x8000, d is 0x20000, the added part is 0x10000 and the result
// 0x20000. The division rounds toward zero, so a step of -3 at half way moves by -1. With f in 0
// to 0x10000 the result stays between a and b and fits 32 bits.
int32_t lerp(int32_t a, int32_t b, int64_t f) {
    const int64_t d = int64_t{b} - a;
    return static_cast<int32_t>(int64_t{a} + (d * f) / 65536);
}

// A gated value: the current one when its own step is too long.
int32_t lerp_gated(int32_t a, int32_t b, int64_t f) { return gate(a, b) ? lerp(a, b, f) : b; }

// x, y and z blend together when x and y pass the gate.
void blend_position(int32_t px, int32_t py, int32_t pz, int32_t cx, int32_t cy, int32_t cz, int64_t f, int32_t* ox,
                    int32_t* oy, int32_t* oz) {
    // A jump on either axis leaves all three outputs untouched, so they must already hold the
    // current position. Height is not tested: a large change in z still blends when x and y are
    // close.
    if (!gate(px, cx) || !gate(py, cy)) return;
    *ox = lerp(px, cx, f);
    *oy = lerp(py, cy, f);
    *oz = lerp(pz, cz, f);
}

// A hazard family: when the counts are equal, every entry shown in both records.
template <typename family>
void blend_family(const family& p, const family& c, int64_t f, family* o) {
    // Entries are paired by index, so with unequal counts, say 5 and 6, the same index may stand
    // for different instances and the whole family keeps its current positions.
    if (p.count != c.count) return;
    // The count is capped to the array size before it is used as a loop bound.
    const uint64_t n = std::min<uint64_t>(c.count, ORVANE_HAZARD_FAMILY_MAX);
    for (uint64_t i = 0; i < n; ++i) {
        const auto& a = p.instances[i];
        const auto& b = c.instances[i];
        // Bit 0 must be set in both records; an instance that has just appeared has no earlier
        // position to move from.
        if ((a.flags & 1u) == 0 || (b.flags & 1u) == 0) continue;
        auto& out = o->instances[i];
        // Decided at compile time, so a family whose instances have no height_q16 still compiles
        // with this template.
        if constexpr (requires { a.height_q16; }) {
            blend_position(a.x_q16, a.y_q16, a.height_q16, b.x_q16, b.y_q16, b.height_q16, f, &out.x_q16, &out.y_q16,
                           &out.height_q16);
        } else {
            // Snowmen stand on the ground: no height.
            int32_t z = 0;
            blend_position(a.x_q16, a.y_q16, 0, b.x_q16, b.y_q16, 0, f, &out.x_q16, &out.y_q16, &z);
        }
    }
}

// The hazard families in their blending order; thunderclouds never blend.
template <typename record>
void blend_families(const record& p, const record& c, int64_t f, record* o) {
    blend_family(p.lava_bubbles, c.lava_bubbles, f, &o->lava_bubbles);
    blend_family(p.dolmars, c.dolmars, f, &o->dolmars);
    blend_family(p.crabs, c.crabs, f, &o->crabs);
    blend_family(p.seagulls, c.seagulls, f, &o->seagulls);
    blend_family(p.gulpas, c.gulpas, f, &o->gulpas);
    blend_family(p.snowmen, c.snowmen, f, &o->snowmen);
    blend_family(p.mice, c.mice, f, &o->mice);
    blend_family(p.falling_stars, c.falling_stars, f, &o->falling_stars);
    blend_family(p.penguins, c.penguins, f, &o->penguins);
    blend_family(p.fantels, c.fantels, f, &o->fantels);
    blend_family(p.cannonballs, c.cannonballs, f, &o->cannonballs);
}

// Blends item slots in place of the caller's copied ones. A slot that was empty in one record or
// changed kind holds another item, and blending it would draw a slide between two unrelated
// places.
void blend_items(const orvane_presentation_item_actor* p, const orvane_presentation_item_actor* c, int64_t f,
                 orvane_presentation_item_actor* o) {
    for (size_t i = 0; i < ORVANE_PRESENTATION_ITEM_ACTORS; ++i) {
        if (!p[i].active || !c[i].active || p[i].kind != c[i].kind) continue;
        blend_position(p[i].x, p[i].y, p[i].z, c[i].x, c[i].y, c[i].z, f, &o[i].x, &o[i].y, &o[i].z);
    }
}

// What the weather blend reads of a snow weather: its render entries, count and flags.
struct snow_render_view {
    const orvane_snow_render_entry* render;
    uint8_t count;
    uint8_t enabled;
    uint8_t valid;
};

snow_render_view snow_view(const orvane_snow_weather& w) {
    return {w.render, w.render_count, w.render_enabled, w.render_valid};
}

// Moves the flakes of two render lists that are both enabled and valid and equally long. Flakes
// are paired by index, and one that is hidden in either list or changes size keeps its current
// entry.
void blend_snow_render(const snow_render_view& p, const snow_render_view& c, int64_t f, orvane_snow_render_entry* out) {
    if (!p.enabled || !p.valid || !c.enabled || !c.valid) return;
    if (p.count != c.count || c.count == 0) return;
    const size_t n = std::min<size_t>(c.count, ORVANE_SNOW_FLAKES);
    for (size_t i = 0; i < n; ++i) {
        const orvane_snow_render_entry& a = p.render[i];
        const orvane_snow_render_entry& b = c.render[i];
        if (!a.shown || !b.shown || a.size != b.size) continue;
        // The axes are gated separately, unlike blend_position: a flake whose y jumps from 150.0
        // to 0.0 takes the new y at once while its x still blends.
        out[i].x_q16 = lerp_gated(a.x_q16, b.x_q16, f);
        out[i].y_q16 = lerp_gated(a.y_q16, b.y_q16, f);
    }
}

}  // namespace

// Blends the sky scrolls, and the road line when present, and leaves out untouched if the records
// cannot be compared. The caller must have put the current values in out beforehand.
void interpolate_sky(const orvane_sky_motion* previous, const orvane_sky_motion* current, uint32_t fraction,
                     orvane_sky_motion* out) {
    if (previous == nullptr || current == nullptr || out == nullptr) return;
    const orvane_sky_motion& p = *previous;
    const orvane_sky_motion& c = *current;
    if (p.sky_precise_scrolls_valid != 1 || c.sky_precise_scrolls_valid != 1) return;
    // The scrolls only compare while the layers, their sources, the split and the road mode are
    // the same; otherwise the blend would mix offsets that belong to different pictures.
    if (p.sky_view_layer_mask != c.sky_view_layer_mask || p.sky_view_split_y != c.sky_view_split_y ||
        p.sky_view_split_layer != c.sky_view_split_layer || p.sky_split_vertical != c.sky_split_vertical ||
        p.sky_road_mode != c.sky_road_mode || p.sky_view_layer_source_0 != c.sky_view_layer_source_0 ||
        p.sky_view_layer_source_1 != c.sky_view_layer_source_1 ||
        p.sky_view_layer_source_2 != c.sky_view_layer_source_2 || p.sky_precise_road_valid != c.sky_precise_road_valid)
        return;
    const int64_t f = clamp_fraction(fraction);
    // Each scroll has its own gate, so one that wraps, such as 250.0 to 2.0, jumps to 2.0 rather
    // than sweeping back across the layer, and the others keep blending.
    out->sky_view_scroll_x_0_q16 = lerp_gated(p.sky_view_scroll_x_0_q16, c.sky_view_scroll_x_0_q16, f);
    out->sky_view_scroll_x_1_q16 = lerp_gated(p.sky_view_scroll_x_1_q16, c.sky_view_scroll_x_1_q16, f);
    out->sky_view_scroll_x_2_q16 = lerp_gated(p.sky_view_scroll_x_2_q16, c.sky_view_scroll_x_2_q16, f);
    out->sky_view_scroll_y_0_q16 = lerp_gated(p.sky_view_scroll_y_0_q16, c.sky_view_scroll_y_0_q16, f);
    out->sky_view_scroll_y_1_q16 = lerp_gated(p.sky_view_scroll_y_1_q16, c.sky_view_scroll_y_1_q16, f);
    out->sky_view_scroll_y_2_q16 = lerp_gated(p.sky_view_scroll_y_2_q16, c.sky_view_scroll_y_2_q16, f);
    out->sky_view_split_scroll_x_q16 = lerp_gated(p.sky_view_split_scroll_x_q16, c.sky_view_split_scroll_x_q16, f);
    out->sky_split_scroll_y_q16 = lerp_gated(p.sky_split_scroll_y_q16, c.sky_split_scroll_y_q16, f);
    // Testing the current record is enough, since the comparison above has already returned if the
    // two flags differ.
    if (c.sky_precise_road_valid == 1)
        out->sky_road_line_q16 = lerp_gated(p.sky_road_line_q16, c.sky_road_line_q16, f);
}

// Changes nothing but the x and y of the render entries in out; the rest of the weather stays as
// the caller copied it.
void interpolate_weather(const orvane_snow_weather* previous, const orvane_snow_weather* current, uint32_t fraction,
                         orvane_snow_weather* out) {
    if (previous == nullptr || current == nullptr || out == nullptr) return;
    blend_snow_render(snow_view(*previous), snow_view(*current), clamp_fraction(fraction), out->render);
}

// Blends the rider positions of teepee props, which are separate fields from the prop's own
// position. The rider must be in the same non-zero state in both records, so a state change shows
// the current position at once.
void riders(const orvane_course_props* previous, const orvane_course_props* current, uint32_t fraction,
            orvane_course_props* out) {
    if (previous == nullptr || current == nullptr || out == nullptr || previous->count != current->count) return;
    const int64_t f = clamp_fraction(fraction);
    const uint64_t n = std::min<uint64_t>(current->count, ORVANE_COURSE_PROPS_MAX);
    for (uint64_t i = 0; i < n; ++i) {
        const orvane_course_prop& a = previous->props[i];
        const orvane_course_prop& b = current->props[i];
        // The upper 16 bits of the code hold the prop type.
        if ((b.code >> 16) != ORVANE_PROP_TYPE_TEEPEE || b.rider_state == 0 || a.rider_state != b.rider_state)
            continue;
        orvane_course_prop& o = out->props[i];
        blend_position(a.rider_x, a.rider_y, a.rider_height, b.rider_x, b.rider_y, b.rider_height, f, &o.rider_x,
                       &o.rider_y, &o.rider_height);
    }
}

// Blends the props' own positions for those shown in both records. It writes none of the fields
// that riders reads or writes, so the two can run in either order, also in place.
void interpolate_props(const orvane_course_props* previous, const orvane_course_props* current, uint32_t fraction,
                       orvane_course_props* out) {
    if (previous == nullptr || current == nullptr || out == nullptr || previous->count != current->count) return;
    const int64_t f = clamp_fraction(fraction);
    const uint64_t n = std::min<uint64_t>(current->count, ORVANE_COURSE_PROPS_MAX);
    for (uint64_t i = 0; i < n; ++i) {
        const orvane_course_prop& a = previous->props[i];
        const orvane_course_prop& b = current->props[i];
        if ((a.flags & ORVANE_PROP_SHOWN) == 0 || (b.flags & ORVANE_PROP_SHOWN) == 0) continue;
        orvane_course_prop& o = out->props[i];
        blend_position(a.x_q16, a.y_q16, a.height_q16, b.x_q16, b.y_q16, b.height_q16, f, &o.x_q16, &o.y_q16,
                       &o.height_q16);
    }
}

// Returns 0 only when current or out is null. A result of 1 means out is usable, not that it was
// blended: without a previous record, or across a cut, it is the plain current tick.
int orvane_race_interpolate(const orvane_gp_race_presentation* previous, const orvane_gp_race_presentation* current,
                            uint32_t fraction, orvane_gp_race_presentation* out) {
    if (current == nullptr || out == nullptr) return 0;
    // The copy has to come before any blend, as every rejected blend relies on it. previous must
    // not be out, or this line overwrites it.
    if (out != current) *out = *current;
    if (previous == nullptr) return 1;
    const orvane_gp_race_presentation& p = *previous;
    // current may be out itself: read it through a copy of the fields still needed.
    const orvane_gp_race_presentation& c = *out;
    // Any of these differences is a cut, and the whole record then stays at the current tick. An
    // unchanged clock still blends; only one that went back, as after a restart, does not.
    if (p.race_phase != c.race_phase || p.results_overlay || c.results_overlay || p.lift_mode != c.lift_mode ||
        p.finish_camera_active != c.finish_camera_active || p.race_clock > c.race_clock ||
        !gate(p.finish_camera_x, c.finish_camera_x) || !gate(p.finish_camera_y, c.finish_camera_y) ||
        !gate(p.player_x, c.player_x) || !gate(p.player_y, c.player_y))
        return 1;
    const int64_t f = clamp_fraction(fraction);
    const uint32_t fr = static_cast<uint32_t>(f);
    orvane_gp_race_presentation& o = *out;

    // Plain lerp is enough for x and y here because the cut test has already gated the player and
    // finish camera steps.
    o.player_x = lerp(p.player_x, c.player_x, f);
    o.player_y = lerp(p.player_y, c.player_y, f);
    o.player_z = lerp(p.player_z, c.player_z, f);
    o.player_view_angle = orvane_angle_interpolate(p.player_view_angle, c.player_view_angle, fr);
    o.camera_heading = orvane_angle_interpolate(p.camera_heading, c.camera_heading, fr);
    o.finish_camera_x = lerp(p.finish_camera_x, c.finish_camera_x, f);
    o.finish_camera_y = lerp(p.finish_camera_y, c.finish_camera_y, f);

    if (p.ghost_visible && c.ghost_visible) {
        blend_position(p.ghost_x, p.ghost_y, p.ghost_z, c.ghost_x, c.ghost_y, c.ghost_z, f, &o.ghost_x, &o.ghost_y,
                       &o.ghost_z);
        // The angle blends even when the position step failed the gate; the same holds for the
        // racers' headings below.
        o.ghost_view_angle = orvane_angle_interpolate(p.ghost_view_angle, c.ghost_view_angle, fr);
    }

    if (p.racer_count == c.racer_count) {
        const uint64_t n = std::min<uint64_t>(c.racer_count, ORVANE_PRESENTATION_RACERS);
        for (uint64_t i = 0; i < n; ++i) {
            const orvane_racer_pose& a = p.racers[i];
            const orvane_racer_pose& b = c.racers[i];
            if (!a.visible || !b.visible) continue;
            orvane_racer_pose& r = o.racers[i];
            blend_position(a.x, a.y, a.z, b.x, b.y, b.z, f, &r.x, &r.y, &r.z);
            r.heading = orvane_angle_interpolate(a.heading, b.heading, fr);
        }
    }

    blend_items(p.green_shells, c.green_shells, f, o.green_shells);
    blend_items(p.red_shells, c.red_shells, f, o.red_shells);
    blend_items(p.bananas, c.bananas, f, o.bananas);

    for (uint32_t i = 0; i < ORVANE_FANTEL_ATTACK_SLOTS; ++i) {
        const orvane_fantel_attack& a = p.fantel_attacks[i];
        const orvane_fantel_attack& b = c.fantel_attacks[i];
        // An attack that moved to another phase starts from its current position, even if it was
        // active and visible in both records.
        if (!a.active || !a.visible || !b.active || !b.visible || a.phase != b.phase) continue;
        orvane_fantel_attack& t = o.fantel_attacks[i];
        blend_position(a.x_q16, a.y_q16, a.height_q16, b.x_q16, b.y_q16, b.height_q16, f, &t.x_q16, &t.y_q16,
                       &t.height_q16);
    }

    interpolate_sky(&p.sky, &c.sky, fr, &o.sky);
    interpolate_weather(&p.snow, &c.snow, fr, &o.snow);
    riders(&p.props, &c.props, fr, &o.props);
    interpolate_props(&p.props, &c.props, fr, &o.props);

    blend_families(p, c, f, &o);
    return 1;
}

// The Time Trial counterpart, with the same return values, the same copy first and the same
// sharing of one record between c and o.
int orvane_trial_interpolate(const orvane_time_trial_snapshot* previous, const orvane_time_trial_snapshot* current,
                             uint32_t fraction, orvane_time_trial_snapshot* out) {
    if (current == nullptr || out == nullptr) return 0;
    if (out != current) *out = *current;
    if (previous == nullptr) return 1;
    const orvane_time_trial_snapshot& p = *previous;
    const orvane_time_trial_snapshot& c = *out;
    // Another course, a phase change, a rescue (the runtime's rescue counter; a restart also
    // goes back to the countdown), sinking starting or ending, a screen over the race, a clock
    // that went back, a finish camera switch or a teleport: the current tick as it is.
    if (p.record_key.words[0] != c.record_key.words[0] || p.phase != c.phase || p.rescue_count != c.rescue_count ||
        p.sinking != c.sinking || p.results_overlay || c.results_overlay || p.elapsed_ticks > c.elapsed_ticks ||
        p.finish_camera_active != c.finish_camera_active || !gate(p.driver.position_x_q16, c.driver.position_x_q16) ||
        !gate(p.driver.position_y_q16, c.driver.position_y_q16))
        return 1;
    const int64_t f = clamp_fraction(fraction);
    const uint32_t fr = static_cast<uint32_t>(f);
    orvane_time_trial_snapshot& o = *out;

    o.driver.position_x_q16 = lerp(p.driver.position_x_q16, c.driver.position_x_q16, f);
    o.driver.position_y_q16 = lerp(p.driver.position_y_q16, c.driver.position_y_q16, f);
    o.driver.position_z_q16 = lerp(p.driver.position_z_q16, c.driver.position_z_q16, f);
    // Has to follow the z blend, because it reads the blended value from the output.
    o.driver.height_q16 = o.driver.position_z_q16;  // the effect view's copy of the height
    // The signed heading is passed as its 16-bit pattern and converted back, so -16 goes in as
    // 0xFFF0. Angles do not use lerp because they wrap: half way from 0xFFF0 to 0x0010 it would
    // give 0x8000, the opposite direction.
    o.heading = static_cast<int16_t>(
        orvane_angle_interpolate(static_cast<uint16_t>(p.heading), static_cast<uint16_t>(c.heading), fr));
    o.view_yaw = orvane_angle_interpolate(p.view_yaw, c.view_yaw, fr);
    // The kart's facing as the character sprite reads it.
    o.steering_heading = static_cast<int16_t>(orvane_angle_interpolate(
        static_cast<uint16_t>(p.steering_heading), static_cast<uint16_t>(c.steering_heading), fr));

    // The snapshot carries the sky motion's view fields in the record's own layout.
    orvane_sky_motion sky_p{}, sky_c{}, sky_o{};
    // Only the view bytes are filled in; everything outside them is zero in both records and so
    // compares equal.
    std::memcpy(reinterpret_cast<uint8_t*>(&sky_p) + ORVANE_SKY_VIEW_OFFSET, p.art.sky_view, ORVANE_SKY_VIEW_BYTES);
    std::memcpy(reinterpret_cast<uint8_t*>(&sky_c) + ORVANE_SKY_VIEW_OFFSET, c.art.sky_view, ORVANE_SKY_VIEW_BYTES);
    // interpolate_sky may return without writing, yet the copy back below always runs. Without
    // this line a rejected blend would overwrite the snapshot's sky view with zeros.
    sky_o = sky_c;
    interpolate_sky(&sky_p, &sky_c, fr, &sky_o);
    std::memcpy(o.art.sky_view, reinterpret_cast<const uint8_t*>(&sky_o) + ORVANE_SKY_VIEW_OFFSET, ORVANE_SKY_VIEW_BYTES);

    blend_snow_render({p.art.snow_render, p.art.snow_render_count, p.art.snow_render_enabled, p.art.snow_render_valid},
                      {c.art.snow_render, c.art.snow_render_count, c.art.snow_render_enabled, c.art.snow_render_valid}, f,
                      o.art.snow_render);
    riders(&p.props, &c.props, fr, &o.props);
    interpolate_props(&p.props, &c.props, fr, &o.props);
    blend_families(p, c, f, &o);
    return 1;
}
