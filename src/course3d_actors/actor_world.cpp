/*
 * Builds a fresh actor world from a course's configuration, checks a world against that
 * configuration, and reads poses and drawable views out of it. Init copies the placements, starts
 * coins and sky, then runs the ground follow, which stores one height offset per walking instance
 * in the world's ground table. Validation compares the records with their placements, so the
 * counts must match before the records are read. The public view calls validate first and then
 * read records without further range tests. The pre-drive step changes the racers' remaining hold,
 * the world's haunted mask and the rider part of the tick's events.
 */
#include "course3d_actors/actor_world.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/block_checks.h"
#include "base/diagnostic.h"
#include "base/message.h"
#include "course3d_actors/actor_pose.h"
#include "course3d_physics/collision_index.h"
#include "course3d_physics/floor_trace.h"
#include "race2d/course_props.h"

namespace {

using orvane_actor_pose_detail::family_c;
using orvane_actor_pose_detail::fits;
using orvane_actor_pose_detail::in_world;
using orvane_actor_pose_detail::probe;
using orvane_actor_pose_detail::with_family;
constexpr int32_t WORLD = orvane_actor_pose_detail::WORLD;
// Largest ground offset in either direction. With 0x10000 to the metre, as in the clearance test
// below, this is 8192 m; follow_one accepts both ends of the range.
constexpr int32_t GROUND_SPAN = 0x20000000;
// Bits of a record's flags: 3 means shown and active, 1 means shown but no longer active, and 0
// means neither.
constexpr uint8_t SHOWN = 1, ACTIVE = 2;

// Returns 0 so that a caller can write the message and leave with its own failure value in one
// statement.
int fail(char* message, size_t size, uint32_t course, const char* reason) {
    tova_message(message, size, "3D course=%u source actors: %s", course, reason);
    return 0;
}

// with_family turns the run-time family number into a compile-time constant, so F() can pick the
// template for that family's record type. The two functions after this one work the same way.
probe probe_of(const orvane_mesh_course_actors_config& c, const orvane_mesh_course_actors& w, uint32_t f,
               uint32_t i) {
    return with_family(f, [&](auto F) { return orvane_actor_pose_detail::probe_at<F()>(c, w, i); });
}

uint32_t live_count(const orvane_mesh_course_actors& w, uint32_t f) {
    return with_family(f, [&](auto F) { return orvane_actor_pose_detail::live_count_of<F()>(w); });
}

bool pose_of(const orvane_mesh_course_actors_config& c, const orvane_mesh_course_actors& w, uint32_t f, uint32_t i,
             orvane_mesh_course_actor_pose* out) {
    return with_family(f, [&](auto F) { return orvane_actor_pose_detail::pose_at<F()>(c, w, i, out); });
}

// Model id of frame k of instance i of family f; 0 when k is outside the instance's frames.
uint32_t frame(const orvane_mesh_course_actors_config& c, uint32_t f, uint32_t i, uint32_t k) {
    // The frame table is flat, with frame_count entries per instance: at 4 per instance, frame 1
    // of instance 2 is entry 9. The bound tested below is the instance's own frame count, while
    // the stride is the family's.
    const orvane_actor_family_view v = orvane_actor_family(c, f);
    if (k >= orvane_actor_frame_count(c, f, i)) return 0;
    return v.frames[size_t{i} * v.frame_count + k];
}

// Splits a signed vertical scale into a flip and a magnitude: -256 becomes flipped with a y scale
// of 256, and 256 stays upright with the same 256.
void prop_scales(const orvane_course_prop& p, orvane_mesh_course_actor_view& out) {
    out.flipped = p.vertical_scale < 0;
    out.x_scale = p.scale;
    out.y_scale = uint16_t(p.vertical_scale < 0 ? -p.vertical_scale : p.vertical_scale);
}

// The caller must pass a family and an instance within range, since the records are indexed
// without a test. The view is built in a local and copied out at the end, so a pose that fails
// leaves the caller's view as it was.
bool view_of(const orvane_mesh_course_actors_config& c, const orvane_mesh_course_actors& w, uint32_t f, uint32_t i,
             orvane_mesh_course_actor_view* out) {
    orvane_mesh_course_actor_pose pose{};
    if (!pose_of(c, w, f, i, &pose)) return false;
    orvane_mesh_course_actor_view v{};
    v.row = orvane_actor_family(c, f).rows[i];
    v.x = pose.x;
    v.y = pose.y;
    v.z = pose.z;
    v.x_scale = 256;
    v.y_scale = 256;
    const uint8_t flags = probe_of(c, w, f, i).flags;
    // SHOWN is bit 0, so the masked value is already 0 or 1. ACTIVE is bit 1 and would give 2,
    // which is why the next line turns it into 1 by hand.
    v.shown = flags & SHOWN;
    v.active = (flags & ACTIVE) ? 1 : 0;
    switch (f) {
        case ORVANE_ACTOR_CRABS:
            v.model = frame(c, f, i, w.crabs[i].art);
            v.flipped = w.crabs[i].knocked;
            break;
        case ORVANE_ACTOR_SNOWMEN: v.model = frame(c, f, i, w.snowmen.records[i].broken); break;
        case ORVANE_ACTOR_PENGUINS:
            v.model = frame(c, f, i, w.penguins.records[i].art);
            // A penguin's scale is stored as an unsigned word, so its top bit is the sign: 0xFF00
            // stands for -256 and is drawn flipped. The sizes stay 256 here.
            v.flipped = (w.penguins.records[i].scale & 0x8000) != 0;
            break;
        case ORVANE_ACTOR_MICE: {
            const orvane_mouse& m = w.mice.records[i];
            v.model = frame(c, f, i, m.art);
            v.flipped = m.body_scale < 0;
            // Mice of variant 0x8001 leave the extra fields at zero. The others pass their
            // previous velocity on as raw words, so a negative speed keeps its bit pattern, and
            // set the first extra byte to 1.
            if (m.variant != 0x8001) {
                v.extra_words[0] = uint32_t(m.previous_vx);
                v.extra_words[1] = uint32_t(m.previous_vy);
                v.extra_bytes[0] = 1;
                v.extra_bytes[1] = m.peek;
            }
            break;
        }
        case ORVANE_ACTOR_GULPAS: {
            const orvane_gulpa& g = w.gulpas.records[i];
            v.model = frame(c, f, i, g.art);
            v.flipped = g.knocked;
            // The cast gives the x scale its sign, so a low word of 0xFF00 comes out as -256. The
            // y scale is a separate value here and is not derived from it.
            v.x_scale = int16_t(g.scale);
            v.y_scale = g.knock_scale;
            break;
        }
        case ORVANE_ACTOR_SEAGULLS: {
            const orvane_seagull& g = w.seagulls.records[i];
            v.model = frame(c, f, i, g.art);
            v.flipped = g.knocked;
            v.x_scale = int16_t(g.wing_scale);
            v.y_scale = g.knock_scale;
            // The extras are filled at a wing scale of exactly 256; at any other scale they keep
            // the zeros that v started with.
            if (g.wing_scale == 256) {
                v.extra_words[0] = 0x10000;
                v.extra_bytes[0] = v.extra_bytes[1] = v.extra_bytes[2] = 1;
            }
            break;
        }
        case ORVANE_ACTOR_LAVA_BUBBLES: v.model = frame(c, f, i, w.lava_bubbles.records[i].descending); break;
        case ORVANE_ACTOR_DOLMARS: v.model = frame(c, f, i, 0); break;
        case ORVANE_ACTOR_CANNONBALLS: {
            const orvane_cannonball& b = w.cannonballs.records[i];
            v.model = frame(c, f, i, b.art);
            v.x_scale = int16_t(b.scale);
            v.y_scale = b.scale_copy;
            break;
        }
        case ORVANE_ACTOR_FANTELS: {
            const orvane_fantel& g = w.fantels.records[i];
            v.model = frame(c, f, i, 0);
            v.flipped = g.facing < 0;
            v.second_model = frame(c, f, i, 1);
            // The value rides in the low 16 bits under a set bit 16: a bob scale of 256 gives
            // 0x10100. For values that fit 16 bits the word is then nonzero even at scale 0,
            // unlike the zero of a view without a second model.
            v.second_word = 0x10000u + g.bob_scale;
            break;
        }
        case ORVANE_ACTOR_ROCKS: {
            const orvane_course_prop& p = w.rocks.records[i];
            v.model = frame(c, f, i, p.splash_frame);
            v.x_scale = p.scale;
            v.y_scale = uint16_t(p.vertical_scale);
            break;
        }
        case ORVANE_ACTOR_TEEPEES: {
            const orvane_course_prop& p = w.teepees.records[i];
            v.model = frame(c, f, i, p.tent_pose);
            v.x_scale = p.scale;
            v.y_scale = uint16_t(p.vertical_scale);
            break;
        }
        case ORVANE_ACTOR_FALLING_STARS: {
            const orvane_falling_star& s = w.falling_stars.records[i];
            v.model = frame(c, f, i, s.art);
            v.x_scale = int16_t(s.scale);
            v.y_scale = s.scale;
            v.extra = s.spin;
            break;
        }
        case ORVANE_ACTOR_THUNDERCLOUDS: {
            const orvane_thundercloud& t = w.thunderclouds.records[i];
            // Bit 1 of the variant picks one of the two lightning counters, and each counter step
            // selects a block of eight looks. Variant 2 reads lightning[1]; at 3 there and look 5
            // the frame is 8 * 3 + 5 = 29. A frame beyond the cloud's own count gives model 0.
            v.model = frame(c, f, i, 8u * w.lightning[(t.variant >> 1) & 1] + t.look);
            break;
        }
        case ORVANE_ACTOR_COMMON_PROPS: {
            const orvane_course_prop& p = w.common_props.records[i];
            v.model = frame(c, f, i, p.art_frame);
            prop_scales(p, v);
            // Replaces the value taken from the ACTIVE bit above: a common prop counts as active
            // while it is shown and in state 0.
            v.active = (p.flags & SHOWN) && p.state == 0;
            break;
        }
        case ORVANE_ACTOR_GEARNOTS: {
            const orvane_course_prop& p = w.gearnots.records[i];
            prop_scales(p, v);
            v.model = frame(c, f, i, 0);
            if (p.walking) {
                // A walking Gearnot is drawn from two models of the same side: stride side 0 uses
                // frame 3 with frame 1 as the second model, and any other side uses frame 2 with
                // frame 0. Standing still, it uses frame 0 alone.
                const uint32_t k = p.stride_side == 0 ? 1 : 0;
                v.model = frame(c, f, i, 2 + k);
                v.second_model = frame(c, f, i, k);
                v.second_word = 0x10000u + p.walk_facing;
            }
            break;
        }
        case ORVANE_ACTOR_ZEBBIN: {
            const orvane_course_prop& p = w.zebbin.records[i];
            prop_scales(p, v);
            v.model = frame(c, f, i, 0);
            // In flight frame 1 becomes the main model and frame 0, the whole model at rest, moves
            // to the second place together with the facing.
            if (p.flying) {
                v.model = frame(c, f, i, 1);
                v.second_model = frame(c, f, i, 0);
                v.second_word = 0x10000u + p.fly_facing;
            }
            break;
        }
        // The pier ghosts are the one family without a case of its own. A family added to the
        // enumeration without a case would land here and index the pier records.
        default: {
            const orvane_course_prop& p = w.pier_fantels.records[i];
            v.model = frame(c, f, i, 0);
            prop_scales(p, v);
            break;
        }
    }
    *out = v;
    return true;
}

// ---- validation ----

template <class R>
bool counts_match(const orvane_actor_live<R>& live, uint32_t configured) {
    return live.count == configured;
}

// A crab's position is not compared with its placement because crabs move; the fields that stay
// fixed are. Flags above 3 would carry bits other than shown and active.
bool crab_ok(const orvane_crab& r, const orvane_crab& placed, const int32_t* rule) {
    if (r.variant != placed.variant || r.checkpoint != placed.checkpoint || r.order != placed.order || r.flags > 3)
        return false;
    orvane_crab copy = r;
    // The remaining fields are judged by running one tick: a record that the advance refuses is
    // invalid. The tick runs on a copy, so validating does not move the crab.
    return orvane_crab_advance(&copy, rule) != 0;
}

bool snowman_ok(const orvane_snowman& r, const orvane_snowman& placed) {
    // Unlike a crab, a snowman must stand exactly where it was placed, and its counter runs from 0
    // to 41. What is left is again judged by one advance on a copy.
    if (r.x != placed.x || r.y != placed.y || r.checkpoint != placed.checkpoint || r.order != placed.order ||
        r.counter > 41 || r.flags > 3)
        return false;
    orvane_snowman copy = r;
    return orvane_snowman_advance(&copy) != 0;
}

bool penguin_ok(const orvane_penguin& r, const orvane_penguin& placed, const int32_t* rule) {
    if (r.x != placed.x || r.y != placed.y || r.checkpoint != placed.checkpoint || r.order != placed.order)
        return false;
    // Three combinations are legal. With flags 3 the penguin is upright at height 0 with a timer
    // up to 41; with 1 it is flipped, its timer is at most 32 and its height lies within 0x180000
    // either way; with 0 the timer reads 0xFFFFFFFF and the height is exactly 48 * rule[0]. Flags
    // 2, active but not shown, falls to the default and is refused.
    switch (r.flags) {
        case 3:
            if (r.scale != 256 || r.height != 0 || r.timer > 41) return false;
            break;
        case 1:
            if (r.scale != uint16_t(-256) || r.timer > 32 || r.height < -0x180000 || r.height > 0x180000) return false;
            break;
        case 0:
            if (r.scale != uint16_t(-256) || r.timer != 0xFFFFFFFFu || r.height != 48 * rule[0]) return false;
            break;
        default:
            return false;
    }
    orvane_penguin copy = r;
    return orvane_penguin_advance(&copy, rule) != 0;
}

template <class R, class F>
bool each_valid(const orvane_actor_live<R>& live, const R* placed, F check) {
    // Walks the world's count but indexes the configuration's table with it as well, so both
    // counts must already be known to agree. world_valid_inner compares them before it gets here.
    for (uint32_t i = 0; i < live.count; ++i)
        if (!check(live.records[i], placed[i])) return false;
    return true;
}

// Stops at the first invalid record. Families whose check depends on the course rules get them
// through a capturing lambda. Cannonballs are missing from this chain because their check also
// needs a variant for each placement; cannonballs_valid handles them.
bool families_valid(const orvane_mesh_course_actors_config& c, const orvane_mesh_course_actors& w) {
    const int32_t* rule = c.rule;
    for (uint32_t i = 0; i < w.crab_count; ++i)
        if (!crab_ok(w.crabs[i], c.crabs.records[i], rule)) return false;
    return each_valid(w.snowmen, c.snowmen.records, snowman_ok) &&
           each_valid(w.penguins, c.penguins.records,
                      [rule](const orvane_penguin& a, const orvane_penguin& b) { return penguin_ok(a, b, rule); }) &&
           each_valid(w.mice, c.mice.records,
                      [rule](const orvane_mouse& a, const orvane_mouse& b) { return mouse_valid(&a, &b, rule) != 0; }) &&
           each_valid(w.gulpas, c.gulpas.records,
                      [](const orvane_gulpa& a, const orvane_gulpa& b) { return gulpa_valid(&a, &b) != 0; }) &&
           each_valid(w.seagulls, c.seagulls.records,
                      [rule](const orvane_seagull& a, const orvane_seagull& b) {
                          return seagull_valid(&a, &b, rule) != 0;
                      }) &&
           each_valid(w.lava_bubbles, c.lava_bubbles.records,
                      [rule](const orvane_lava_bubble& a, const orvane_lava_bubble& b) {
                          return lava_valid(&a, &b, rule) != 0;
                      }) &&
           each_valid(w.dolmars, c.dolmars.records,
                      [](const orvane_dolmar& a, const orvane_dolmar& b) { return dolmar_valid(&a, &b) != 0; }) &&
           each_valid(w.fantels, c.fantels.records,
                      [rule](const orvane_fantel& a, const orvane_fantel& b) { return fantel_valid(&a, &b, rule) != 0; }) &&
           each_valid(w.falling_stars, c.falling_stars.records,
                      [](const orvane_falling_star& a, const orvane_falling_star& b) {
                          return falling_star_valid(&a, &b) != 0;
                      }) &&
           each_valid(w.thunderclouds, c.thunderclouds.records,
                      [](const orvane_thundercloud& a, const orvane_thundercloud& b) {
                          return thundercloud_valid(&a, &b) != 0;
                      }) &&
           each_valid(w.rocks, c.rocks.records,
                      [rule](const orvane_course_prop& a, const orvane_course_prop& b) {
                          return rock_valid(&a, &b, rule) != 0;
                      }) &&
           each_valid(w.teepees, c.teepees.records,
                      [](const orvane_course_prop& a, const orvane_course_prop& b) { return teepee_valid(&a, &b) != 0; }) &&
           each_valid(w.common_props, c.common_props.records,
                      [rule](const orvane_course_prop& a, const orvane_course_prop& b) {
                          return common_prop_valid(&a, &b, rule) != 0;
                      }) &&
           each_valid(w.gearnots, c.gearnots.records,
                      [rule](const orvane_course_prop& a, const orvane_course_prop& b) {
                          return gearnot_valid(&a, &b, rule) != 0;
                      }) &&
           each_valid(w.zebbin, c.zebbin.records,
                      [rule](const orvane_course_prop& a, const orvane_course_prop& b) {
                          return zebbin_valid(&a, &b, rule) != 0;
                      }) &&
           each_valid(w.pier_fantels, c.pier_fantels.records,
                      [rule](const orvane_course_prop& a, const orvane_course_prop& b) {
                          return pier_valid(&a, &b, rule) != 0;
                      });
}

bool cannonballs_valid(const orvane_mesh_course_actors_config& c, const orvane_mesh_course_actors& w) {
    for (uint32_t i = 0; i < w.cannonballs.count; ++i)
        if (!cannonball_valid(&w.cannonballs.records[i], &c.cannonballs.records[i], c.cannonballs.variants[i]))
            return false;
    return true;
}

// On a configuration already checked (its sky among it): only the sky's state is checked here.
bool world_valid_inner(const orvane_mesh_course_actors_config& c, const orvane_mesh_course_actors& w) {
    // A tick of 0xFFFFFFFF is refused because the advance adds one, which would wrap to 0 and put
    // the stamps of running captures in the future. The ground follow switch must equal the
    // configuration's, as it decides whether offsets may be nonzero.
    if (w.ground_follow != c.ground_follow || !ground_state_valid(&w) || w.tick == 0xFFFFFFFFu) return false;
    if (!orvane_mesh_sky_state_valid(&c.sky, &w.sky) || !orvane_mesh_course_coins_valid(&c.coins, &w.coins)) return false;
    // Must come before the record checks: these index the configuration's tables by the world's
    // counts and would read past the configured placements if a world claimed more instances.
    for (uint32_t f = 0; f < ORVANE_MESH_ACTOR_FAMILIES; ++f)
        if (live_count(w, f) != orvane_actor_count_of(c, f)) return false;
    if (!families_valid(c, w) || !cannonballs_valid(c, w)) return false;
    // Holds a racer number from 0 to 7, or 0xFF for nobody. Zero cannot serve as empty because it
    // names the first racer.
    for (uint8_t v : w.victims)
        if (v > 7 && v != 0xFF) return false;
    // Both tables are checked over their full length, unused slots included. The positions are
    // pairs stored back to back, so they are read as one run of twice as many words.
    if (!tova_words_within(w.teepee_heights, ORVANE_MESH_ACTOR_SLOTS, -WORLD, WORLD) ||
        !tova_words_within(&w.teepee_positions[0][0], 2 * ORVANE_MESH_ACTOR_SLOTS, -WORLD, WORLD))
        return false;
    // Lightning counters run from 0 to 8 and must both be 0 on a course without thunderclouds.
    const bool clouds = c.thunderclouds.count != 0;
    for (uint8_t l : w.lightning)
        if (l > 8 || (!clouds && l != 0)) return false;
    // A slot with nothing in it is a valid free slot, so all-zero blocks answer for all their
    // slots at once; otherwise each slot is checked on its own.
    const bool no_haunts = tova_bytes_zero(w.haunts, sizeof w.haunts) &&
                           tova_bytes_zero(w.haunt_origins, sizeof w.haunt_origins) &&
                           tova_bytes_zero(w.haunt_ghosts, sizeof w.haunt_ghosts);
    for (uint32_t s = 0; s < ORVANE_MESH_HAUNT_SLOTS && !no_haunts; ++s)
        if (!haunt_valid(&c, &w, s)) return false;
    if (c.pier_fantels.count == 0 && (w.visual_state != 0 || w.haunted != 0)) return false;
    // State held per racer may be nonzero when the course has a family that goes with it. With
    // neither lava bubbles nor rocks, for example, a damage cooldown of 1 makes the world invalid.
    // Adding such a family means adding its count here too.
    const bool strong = c.cannonballs.count + c.falling_stars.count + c.thunderclouds.count + c.gearnots.count != 0;
    const bool damage = c.lava_bubbles.count + c.rocks.count != 0;
    const bool any = orvane_mesh_course_actors_config_count(&c) != 0;
    if (!strong && !tova_bytes_zero(w.strong_hits, sizeof w.strong_hits)) return false;
    if (c.dolmars.count == 0 && !tova_bytes_zero(w.crush, sizeof w.crush)) return false;
    // An all-zero capture passes capture_valid anyway, so skipping that call for a block of zeros
    // gives the same answer with a single scan.
    const bool no_captures = tova_bytes_zero(w.captures, sizeof w.captures);
    for (uint32_t r = 0; r < ORVANE_MESH_ACTOR_RACERS; ++r) {
        if (!orvane_mesh_course_strong_hit_valid(&w.strong_hits[r])) return false;
        if (c.dolmars.count != 0 && orvane_mesh_course_crush_valid(&c.crush, &w.crush[r]) == 0) return false;
        // Damage cooldowns run from 0 to 250 and contact cooldowns from 0 to 8. The contact limit
        // applies on any course with actors, whichever families these are.
        if (w.damage_cooldowns[r] > 250 || (!damage && w.damage_cooldowns[r] != 0)) return false;
        if (!no_captures && !capture_valid(&w.captures[r], &c, w.tick)) return false;
        if (w.contact_cooldowns[r] > 8 || (!any && w.contact_cooldowns[r] != 0)) return false;
    }
    if (c.fantels.count == 0 && (w.touched_ghosts != 0 || w.released_ghosts != 0)) return false;
    return true;
}

// ---- ground follow ----

int64_t floor_height(const orvane_mesh_triangle& t, const orvane_fixed_3d_vec& n, int32_t ax, int32_t ay) {
    // Height of the triangle's plane above (ax, ay), solved from the normal; n.z must not be zero.
    // Division drops the fraction toward zero, so with n.z above zero a positive remainder adds
    // one to round up: 7 / 2 gives 3 and then 4, while -7 / 2 is already -3.
    const int64_t num = int64_t{n.x} * (int64_t{t.a.x} - ax) + int64_t{n.y} * (int64_t{t.a.y} - ay);
    int64_t q = num / n.z;
    if (num % n.z > 0) q += 1;
    return int64_t{t.a.z} + q;
}

struct follow_target {
    uint32_t family;
    const char* name;
};

// Where instance i of family f starts its floor trace: the floor under its anchor, which must
// lie 0..1 m (2 LSB reserve) below the anchor.
orvane_actor_ground_support starting_support(const orvane_mesh& mesh, const int32_t (&anchor)[3]) {
    const int32_t ax = anchor[0], ay = anchor[1], az = anchor[2];
    // The query starts 6 units above the anchor, and 0x10006 down from there is 0x10000, exactly
    // one metre below the anchor. The two numbers belong together: raising the start without the
    // reach would shorten the metre.
    const orvane_fixed_3d_vec centre{ax, ay, az + 6};
    orvane_mesh_support support{};
    const int found = orvane_mesh_query_support(&mesh, &centre, 1, 0x10006, 0x10000000, &support);
    // The first field is the outcome: 1 for a usable support, 2 for no support and 3 for a bad
    // clearance. Zero is left free, as follow_one reads it as not looked up yet. The second field
    // goes into the failure line: 4 when the query found nothing, 1 for its other results.
    if (found != 1) return {2, uint8_t(found == 0 ? 4 : 1), {}};
    orvane_mesh_triangle t{};
    if (mesh.triangle == nullptr || mesh.triangle(mesh.context, support.triangle_index, &t) != 1 ||
        support.normal.z == 0)
        return {2, 1, {}};
    // The height is worked out from the triangle's plane at the anchor itself. The floor may lie
    // up to 2 units above the anchor or up to 0x10000 below it: an anchor at 0x20000 over a floor
    // at 0x1FFF0 has a clearance of 16 and passes, while a floor at 0x20003 gives -3 and fails.
    const int64_t h0 = floor_height(t, support.normal, ax, ay);
    const int64_t clearance = int64_t{az} - h0;
    if (!in_world(h0) || clearance < -2 || clearance > 0x10000) return {3, 1, {}};
    // Keeps the floor's height rather than the anchor's own z, so later rises are measured from
    // floor to floor.
    return {1, 0, {support.triangle_index, ax, ay, int32_t(h0)}};
}

// The starting supports this thread last found on collision index meshes, by the index's number
// and the anchor: a support depends on nothing else, and a race's ticks ask for the same ones
// every tick. One slot per hash of the key; a slot that holds another key is looked up again.
struct kept_support {
    uint64_t generation;  // 0: empty
    int32_t anchor[3];
    orvane_actor_ground_support found;
};
constexpr uint32_t KEPT_SUPPORTS = 256;
thread_local kept_support kept_supports[KEPT_SUPPORTS];

// Generation 0 means that the mesh has no index number to tell it from another one, so the answer
// is computed afresh. It must not be stored either, since 0 marks an empty slot.
orvane_actor_ground_support support_of(const orvane_mesh& mesh, const int32_t (&a)[3]) {
    const uint64_t generation = orvane_mesh_collision_index_generation(&mesh);
    if (generation == 0) return starting_support(mesh, a);
    // Each coordinate goes through uint32_t first, so a negative one is not sign-extended into the
    // high half of the key. The hash merely picks the slot; the full key is compared afterwards,
    // so a collision costs a new lookup and cannot return another anchor's support.
    const uint64_t key = generation * 0x9E3779B97F4A7C15u ^ uint64_t(uint32_t(a[0])) * 0xC2B2AE3D27D4EB4Fu ^
                         uint64_t(uint32_t(a[1])) * 0x165667B19E3779F9u ^ uint64_t(uint32_t(a[2]));
    // Taking the remainder by 256 keeps the low eight bits, and the products above carry only
    // upward. Folding in the bits from 29 up lets the high part of the key take part in the choice
    // of slot.
    kept_support& slot = kept_supports[(key ^ (key >> 29)) % KEPT_SUPPORTS];
    if (slot.generation == generation && slot.anchor[0] == a[0] && slot.anchor[1] == a[1] && slot.anchor[2] == a[2])
        return slot.found;
    const orvane_actor_ground_support found = starting_support(mesh, a);
    // Failed lookups are kept as well, with their state and status, so a bad anchor is not
    // searched for again on the same index.
    slot = {generation, {a[0], a[1], a[2]}, found};
    return found;
}

// The floor trace this thread last made for each walking instance on a collision index's mesh,
// with all it depends on: the index's number, the anchor and the target. A trace's answer is
// fixed by those, and an instance that stands still asks the same one again the next tick (about
// half the asks in a race); a slot that holds another key is traced again.
struct kept_trace {
    uint64_t generation;  // 0: empty
    orvane_mesh_floor_anchor anchor;
    int32_t target[2];
    int status;
    int32_t z;
};
// One row per ground slot and one entry per instance, so a walker replaces its own last trace and
// no other's.
thread_local kept_trace kept_traces[4][ORVANE_MESH_ACTOR_SLOTS];

// The status of the trace from the anchor to the target, with the floor height in `z` when found.
int trace_of(const orvane_mesh& mesh, int g, uint32_t i, const orvane_mesh_floor_anchor& anchor, int32_t tx,
             int32_t ty, int32_t* z) {
    orvane_mesh_floor floor{};
    const uint64_t generation = orvane_mesh_collision_index_generation(&mesh);
    // Without an index number there is nothing to recognise the mesh by next time, so the trace
    // runs and its answer is not kept.
    if (generation == 0) {
        const int status = orvane_mesh_query_floor_trace(&mesh, &anchor, tx, ty, 0x10000000, &floor);
        *z = floor.z;
        return status;
    }
    kept_trace& k = kept_traces[g][i];
    if (k.generation == generation && k.anchor.triangle_index == anchor.triangle_index && k.anchor.x == anchor.x &&
        k.anchor.y == anchor.y && k.anchor.z == anchor.z && k.target[0] == tx && k.target[1] == ty) {
        *z = k.z;
        return k.status;
    }
    const int status = orvane_mesh_query_floor_trace(&mesh, &anchor, tx, ty, 0x10000000, &floor);
    // Stores the status whatever it is, so a target without a floor is remembered too. floor
    // starts zeroed, which gives z a defined value when the trace reports no floor.
    k = {generation, anchor, {tx, ty}, status, floor.z};
    *z = floor.z;
    return status;
}

// Why an instance could not follow the ground; `lost` when its target (not its anchor) has no
// floor reached from the anchor.
struct follow_fault {
    const char* reason;
    int status;
    bool lost;
};

// 1 when the instance's ground offset was set; else 0 with the fault.
template <uint32_t F>
int follow_one(const orvane_mesh_course_actors_config& c, const orvane_mesh& mesh, orvane_mesh_course_actors& w,
               uint32_t i, orvane_actor_ground_supports* supports, follow_fault& fault) {
    auto line = [&](const char* reason, int status, bool lost = false) {
        fault = {reason, status, lost};
        return 0;
    };
    const probe p = orvane_actor_pose_detail::probe_at<F>(c, w, i);
    const int64_t s = c.metres_per_unit;
    const int32_t(&anchor_at)[3] = orvane_actor_pose_detail::member<F>(c).at.anchors[i];
    const int32_t ax = anchor_at[0], ay = anchor_at[1], az = anchor_at[2];
    // The actor's displacement is scaled from course units to world units and added to the anchor,
    // which is its placement in the world. The products are 64-bit, so the range can be tested
    // before the values are narrowed. A Gearnot keeps the anchor's y and shifts along x alone.
    const int64_t tx = ax + orvane_actor_round(s * (int64_t{p.sx} - p.cx));
    const int64_t ty = F == ORVANE_ACTOR_GEARNOTS ? ay : ay + orvane_actor_round(s * (int64_t{p.sy} - p.cy));
    // starting_support adds 6 to this height, and 0xFFFFFFA + 6 is 0x10000000. An anchor above the
    // limit is a fault of the placement, so it is not marked lost; a target outside the world,
    // tested next, is, and can be cured by going back.
    if (az > 0xFFFFFFA) return line("position domain", 1);
    if (!in_world(tx) || !in_world(ty)) return line("position domain", 1, true);
    constexpr int g = orvane_actor_pose_detail::ground_slot(F);
    orvane_actor_ground_support found{};
    if (supports == nullptr) {
        found = support_of(mesh, anchor_at);
    } else {
        // The caller's table is indexed by ground slot and instance, and a zeroed entry means not
        // looked up yet. The first ask fills it, with a failure too, so the table must be zeroed
        // again whenever the configuration or the mesh changes.
        orvane_actor_ground_support& kept = supports->at[g][i];
        if (kept.state == 0) kept = starting_support(mesh, anchor_at);
        found = kept;
    }
    if (found.state == 2) return line("initial support", found.status);
    if (found.state != 1) return line("initial anchor clearance (0..1m, 2 LSB reserve)", found.status);
    const orvane_mesh_floor_anchor& anchor = found.anchor;
    int32_t floor_z = 0;
    const int status = trace_of(mesh, g, i, anchor, int32_t(tx), int32_t(ty), &floor_z);
    // The offset is the floor under the target minus the floor under the anchor: from 0x8000 to
    // 0x18000 it is 0x10000, one metre up. It is taken in 64 bits so that the difference cannot
    // overflow before the span test.
    const int64_t rise = int64_t{floor_z} - anchor.z;
    if (status != orvane_mesh_floor_found || rise < -GROUND_SPAN || rise > GROUND_SPAN)
        return line("connected floor trace", status, true);
    w.ground[g][i] = int32_t(rise);
    return 1;
}

// With `reset_lost` (a race tick), an instance whose walk has left every floor reached from its
// anchor (a faithful walk may drift off the edge of a course made for another game) goes back
// to its placement with one line, and the race goes on; at init every placement must hold.
int follow(const orvane_mesh_course_actors_config& c, const orvane_mesh* mesh, orvane_mesh_course_actors& w,
           char* message, size_t size, orvane_actor_ground_supports* supports = nullptr, bool reset_lost = false) {
    // With the follow switched off nothing is written and the offsets stay zero, which
    // ground_state_valid requires of such a world.
    if (!c.ground_follow) return 1;
    if (mesh == nullptr) return fail(message, size, c.course_id, "ground-follow requires geometry");
    // f carries the family as a type, so f() can serve as a template argument inside the lambda.
    // The record is passed by reference because the fallback below overwrites it.
    auto one = [&](auto f, const char* name, uint32_t i, auto& record, const auto& placed) {
        follow_fault fault{};
        if (follow_one<f()>(c, *mesh, w, i, supports, fault)) return true;
        if (fault.lost && reset_lost) {
            orvane_diagnostic_printf(
                "3D course=%u source actors: %s[%u] ground-follow %s (status=%d); back to its placement\n",
                c.course_id, name, i, fault.reason, fault.status);
            // The whole record returns to its placement, timers and state included, not just its
            // position. The retry happens once; if the placement cannot be followed either, the
            // line below reports the fault of this second attempt.
            std::memcpy(&record, &placed, sizeof record);
            if (follow_one<f()>(c, *mesh, w, i, supports, fault)) return true;
        }
        tova_message(message, size, "3D course=%u source actors: %s[%u] ground-follow %s (status=%d)", c.course_id,
                     name, i, fault.reason, fault.status);
        return false;
    };
    // Inactive instances are passed over and keep the offset of their last trace. The first
    // instance that fails ends the whole follow.
    for (uint32_t i = 0; i < w.crab_count; ++i)
        if ((w.crabs[i].flags & ACTIVE) &&
            !one(family_c<ORVANE_ACTOR_CRABS>, "crab", i, w.crabs[i], c.crabs.records[i]))
            return 0;
    for (uint32_t i = 0; i < w.penguins.count; ++i)
        if ((w.penguins.records[i].flags & ACTIVE) &&
            !one(family_c<ORVANE_ACTOR_PENGUINS>, "penguin", i, w.penguins.records[i], c.penguins.records[i]))
            return 0;
    for (uint32_t i = 0; i < w.mice.count; ++i) {
        const orvane_mouse& m = w.mice.records[i];
        // A mouse of variant 0x8001 is left out while it is airborne and keeps its last offset
        // until it lands. Gearnots below are traced in state 0 only.
        if ((m.flags & ACTIVE) && !(m.variant == 0x8001 && m.airborne) &&
            !one(family_c<ORVANE_ACTOR_MICE>, "mouse", i, w.mice.records[i], c.mice.records[i]))
            return 0;
    }
    for (uint32_t i = 0; i < w.gearnots.count; ++i) {
        const orvane_course_prop& p = w.gearnots.records[i];
        if ((p.flags & ACTIVE) && p.state == 0 &&
            !one(family_c<ORVANE_ACTOR_GEARNOTS>, "Gearnot", i, w.gearnots.records[i], c.gearnots.records[i]))
            return 0;
    }
    return 1;
}

}  // namespace

int orvane_actor_fail(char* message, size_t message_size, uint32_t course, const char* reason) {
    return fail(message, message_size, course, reason);
}

int ground_state_valid(const orvane_mesh_course_actors* world) {
    if (world == nullptr || world->ground_follow > 1) return 0;
    // The whole table has to be zero here, so an offset cannot stay behind in a world that does
    // not follow the ground.
    if (!world->ground_follow) return tova_bytes_zero(world->ground, sizeof world->ground) ? 1 : 0;
    // Row g of the ground table belongs to entry g. orvane_actor_ground_follow_in lists its live
    // counts in this same order, so the two must change together.
    static constexpr uint32_t families[4] = {ORVANE_ACTOR_CRABS, ORVANE_ACTOR_PENGUINS, ORVANE_ACTOR_MICE,
                                             ORVANE_ACTOR_GEARNOTS};
    // Offsets of live instances stay within the span; the slots past them stay zero.
    for (uint32_t g = 0; g < 4; ++g) {
        // This runs before world_valid_inner has compared the counts, so the count may still be
        // out of range. The cap keeps the scan inside the row and keeps the subtraction below from
        // wrapping.
        const uint32_t live = std::min(live_count(*world, families[g]), ORVANE_MESH_ACTOR_SLOTS);
        if (!tova_words_within(world->ground[g], live, -GROUND_SPAN, GROUND_SPAN) ||
            !tova_bytes_zero(world->ground[g] + live, sizeof(int32_t) * (ORVANE_MESH_ACTOR_SLOTS - live)))
            return 0;
    }
    return 1;
}

// The entry that checks the configuration first. It passes no table of supports, so the starting
// supports come through support_of.
int ground_follow(const orvane_mesh_course_actors_config* config, const orvane_mesh* mesh,
                  orvane_mesh_course_actors* world, char* message, size_t message_size) {
    if (world == nullptr || !config_valid(config))
        return fail(message, message_size, config ? config->course_id : 0, "invalid init");
    return orvane_actor_ground_follow_in(*config, mesh, *world, message, message_size);
}

int orvane_actor_ground_follow_in(const orvane_mesh_course_actors_config& config, const orvane_mesh* mesh,
                                  orvane_mesh_course_actors& world, char* message, size_t message_size,
                                  orvane_actor_ground_supports* supports) {
    // A failing instance leaves every offset as it was. The follow writes only the offsets of
    // live instances, so only those are kept to put back.
    int32_t ground[4][ORVANE_MESH_ACTOR_SLOTS];
    // Same order as the rows of the ground table: crabs, penguins, mice, Gearnots.
    const uint32_t live[4] = {world.crab_count, world.penguins.count, world.mice.count, world.gearnots.count};
    size_t kept[4];
    for (uint32_t g = 0; g < 4; ++g) {
        kept[g] = sizeof(int32_t) * std::min(live[g], ORVANE_MESH_ACTOR_SLOTS);
        std::memcpy(ground[g], world.ground[g], kept[g]);
    }
    // The true lets an instance that has lost its floor go back to its placement instead of
    // failing the tick; init calls follow without it.
    if (!follow(config, mesh, world, message, message_size, supports, true)) {
        for (uint32_t g = 0; g < 4; ++g) std::memcpy(world.ground[g], ground[g], kept[g]);
        return 0;
    }
    return 1;
}

int orvane_mesh_course_actors_init_on_course(const orvane_mesh_course_actors_config* config, const orvane_mesh* mesh,
                                             orvane_mesh_course_actors* out, char* message, size_t message_size) {
    const uint32_t id = config ? config->course_id : 0;
    if (out == nullptr || !config_valid(config) || (config->ground_follow && mesh == nullptr))
        return fail(message, message_size, id, "invalid init");
    const orvane_mesh_course_actors_config& c = *config;
    orvane_mesh_course_actors w;
    // Clears the padding along with the fields, so the blocks later tested byte by byte for zero
    // start out as valid empty ones. Cooldowns, haunts, captures and the tick need no further
    // setup.
    std::memset(&w, 0, sizeof w);
    w.ground_follow = c.ground_follow;
    w.crab_count = c.crab_count;
    std::memcpy(w.crabs, c.crabs.records, sizeof w.crabs);
    // Copies the full array of slots, not just the placed ones, so the slots past the count hold
    // whatever the configuration's table holds there.
    auto copy = [](auto& live, const auto& table) {
        live.count = table.count;
        std::memcpy(live.records, table.records, sizeof live.records);
    };
    copy(w.snowmen, c.snowmen);
    copy(w.penguins, c.penguins);
    copy(w.mice, c.mice);
    copy(w.gulpas, c.gulpas);
    copy(w.seagulls, c.seagulls);
    copy(w.lava_bubbles, c.lava_bubbles);
    copy(w.dolmars, c.dolmars);
    copy(w.cannonballs, c.cannonballs);
    copy(w.fantels, c.fantels);
    copy(w.rocks, c.rocks);
    copy(w.teepees, c.teepees);
    copy(w.falling_stars, c.falling_stars);
    copy(w.thunderclouds, c.thunderclouds);
    copy(w.common_props, c.common_props);
    copy(w.gearnots, c.gearnots);
    copy(w.zebbin, c.zebbin);
    // Sets the count alone. The records are copied further down, one at a time, because each also
    // receives a drawn phase; slots past the count stay zero.
    w.pier_fantels.count = c.pier_fantels.count;
    // Marks every entry as nobody; the zero left by the clearing above would name racer 0.
    std::memset(w.victims, 0xFF, sizeof w.victims);
    // The teepees' anchors are copied into the world because the rider view and the validation
    // read them from there. Element 2 of an anchor is the height.
    for (uint32_t i = 0; i < c.teepees.count; ++i) {
        w.teepee_heights[i] = c.teepees.at.anchors[i][2];
        w.teepee_positions[i][0] = c.teepees.at.anchors[i][0];
        w.teepee_positions[i][1] = c.teepees.at.anchors[i][1];
    }
    // Pier ghosts draw their bob phases in placement order, not index order.
    if (c.pier_fantels.count != 0) {
        uint32_t state = uint32_t(c.visual_seed);
        // Goes through the order values from 0 to 255 and takes the ghosts that carry each one;
        // ghosts with equal order draw by index. Changing the sequence would hand the same phases
        // to different ghosts.
        for (uint32_t order = 0; order < 256; ++order) {
            for (uint32_t i = 0; i < c.pier_fantels.count; ++i) {
                if (c.pier_fantels.records[i].order != order) continue;
                w.pier_fantels.records[i] = c.pier_fantels.records[i];
                // A linear congruential step modulo 2^32. The phase takes bits 26 to 30 of the
                // state, so it is a multiple of 1024 up to 0x7C00. From seed 0 the first state is
                // 12345 and gives phase 0; the second is 3554416254 and gives 0x5000.
                state = state * 1103515245u + 12345u;
                w.pier_fantels.records[i].ghost_phase = uint16_t((state >> 16) & 0x7C00);
            }
        }
        // Keeps the generator where the last draw left it. It stays inside this branch because a
        // world without pier ghosts must have a visual state of 0.
        w.visual_state = state;
    }
    if (!orvane_mesh_course_coins_init(&c.coins, &w.coins)) return fail(message, message_size, id, "invalid coin init");
    if (!orvane_mesh_sky_init(&c.sky, &w.sky)) return fail(message, message_size, id, "invalid sky init");
    // Called without reset_lost, so a placement that has no floor fails the init. The caller's
    // world is written after this step, so each failure above leaves it untouched.
    if (!follow(c, mesh, w, message, message_size)) return 0;
    std::memcpy(out, &w, sizeof w);
    return 1;
}

int orvane_mesh_course_actors_init(const orvane_mesh_course_actors_config* config, orvane_mesh_course_actors* out,
                                   char* message, size_t message_size) {
    // Passes no mesh, so a configuration that follows the ground is refused as an invalid init.
    return orvane_mesh_course_actors_init_on_course(config, nullptr, out, message, message_size);
}

namespace {

// The unused record slots of one family: bytes [from, to) of the world.
struct unused_slots {
    size_t from, to;
};

template <class R>
unused_slots unused_of(const orvane_mesh_course_actors& w, const R* records, uint32_t count) {
    // The bounds are byte offsets from the start of the world rather than pointers, so the copy
    // can apply them to the source and the destination alike.
    const auto* base = reinterpret_cast<const unsigned char*>(&w);
    // A count at or above the capacity gives an empty range at the end of the array instead of one
    // that runs backwards.
    const uint32_t n = std::min(count, ORVANE_MESH_ACTOR_SLOTS);
    return {size_t(reinterpret_cast<const unsigned char*>(records + n) - base),
            size_t(reinterpret_cast<const unsigned char*>(records + ORVANE_MESH_ACTOR_SLOTS) - base)};
}

// Every family's unused slots in address order; the count of them.
uint32_t unused_slots_of(const orvane_mesh_course_actors& w, unused_slots (&out)[ORVANE_MESH_ACTOR_FAMILIES]) {
    uint32_t n = 0;
    out[n++] = unused_of(w, w.crabs, w.crab_count);
    const auto live = [&](const auto& l) { out[n++] = unused_of(w, l.records, l.count); };
    live(w.snowmen);
    live(w.penguins);
    live(w.mice);
    live(w.gulpas);
    live(w.seagulls);
    live(w.lava_bubbles);
    live(w.dolmars);
    live(w.cannonballs);
    live(w.fantels);
    live(w.rocks);
    live(w.teepees);
    live(w.falling_stars);
    live(w.thunderclouds);
    live(w.common_props);
    live(w.gearnots);
    live(w.zebbin);
    live(w.pier_fantels);
    return n;
}

// The gaps above are listed in declaration order, which must be their address order.
using actors_world = orvane_mesh_course_actors;
// The copy subtracts the end of one gap from the start of the next. Out of order, that unsigned
// difference would wrap to a huge length, so a family moved in the struct has to move in the list
// above too.
static_assert(offsetof(actors_world, crabs) < offsetof(actors_world, snowmen) &&
              offsetof(actors_world, snowmen) < offsetof(actors_world, penguins) &&
              offsetof(actors_world, penguins) < offsetof(actors_world, mice) &&
              offsetof(actors_world, mice) < offsetof(actors_world, gulpas) &&
              offsetof(actors_world, gulpas) < offsetof(actors_world, seagulls) &&
              offsetof(actors_world, seagulls) < offsetof(actors_world, lava_bubbles) &&
              offsetof(actors_world, lava_bubbles) < offsetof(actors_world, dolmars) &&
              offsetof(actors_world, dolmars) < offsetof(actors_world, cannonballs) &&
              offsetof(actors_world, cannonballs) < offsetof(actors_world, fantels) &&
              offsetof(actors_world, fantels) < offsetof(actors_world, rocks) &&
              offsetof(actors_world, rocks) < offsetof(actors_world, teepees) &&
              offsetof(actors_world, teepees) < offsetof(actors_world, falling_stars) &&
              offsetof(actors_world, falling_stars) < offsetof(actors_world, thunderclouds) &&
              offsetof(actors_world, thunderclouds) < offsetof(actors_world, common_props) &&
              offsetof(actors_world, common_props) < offsetof(actors_world, gearnots) &&
              offsetof(actors_world, gearnots) < offsetof(actors_world, zebbin) &&
              offsetof(actors_world, zebbin) < offsetof(actors_world, pier_fantels));

}  // namespace

// Copies everything except the unused record slots, which in the destination keep their former
// bytes. The source's counts decide where those gaps lie. Two worlds equal in use may therefore
// still differ byte for byte.
void orvane_mesh_course_actors_copy_live(orvane_mesh_course_actors* to, const orvane_mesh_course_actors* from) {
    // A copy onto itself is skipped because memcpy must not be given overlapping ranges.
    if (to == nullptr || from == nullptr || to == from) return;
    unused_slots gaps[ORVANE_MESH_ACTOR_FAMILIES];
    const uint32_t n = unused_slots_of(*from, gaps);
    auto* out = reinterpret_cast<unsigned char*>(to);
    const auto* in = reinterpret_cast<const unsigned char*>(from);
    size_t at = 0;
    for (uint32_t k = 0; k < n; ++k) {
        // Copies from the end of the previous gap to the start of this one, then jumps over the
        // gap. With full families the gaps are empty and the pieces join up. The tail after the
        // last gap is copied after the loop.
        std::memcpy(out + at, in + at, gaps[k].from - at);
        at = gaps[k].to;
    }
    std::memcpy(out + at, in + at, sizeof *from - at);
}

int world_valid(const orvane_mesh_course_actors_config* config, const orvane_mesh_course_actors* world) {
    // The configuration is checked before the world because the world's check indexes the
    // configuration's tables. world_valid_in below leaves that first half to its caller.
    return world != nullptr && config_valid(config) && world_valid_inner(*config, *world) ? 1 : 0;
}

int world_valid_in(const orvane_mesh_course_actors_config& config, const orvane_mesh_course_actors* world) {
    return world != nullptr && world_valid_inner(config, *world) ? 1 : 0;
}

uint32_t orvane_mesh_course_actors_count(const orvane_mesh_course_actors* world) {
    if (world == nullptr) return 0;
    uint32_t sum = 0;
    for (uint32_t f = 0; f < ORVANE_MESH_ACTOR_FAMILIES; ++f) {
        const uint32_t n = live_count(*world, f);
        // One family over its capacity makes the whole answer 0 rather than a partial sum, the
        // same result as for a null world.
        if (n > ORVANE_MESH_ACTOR_SLOTS) return 0;
        sum += n;
    }
    return sum;
}

// A free slot must be zero throughout, its origin and ghost number included, so that leftovers of
// an ended haunt are refused.
int haunt_valid(const orvane_mesh_course_actors_config* config, const orvane_mesh_course_actors* world,
                uint32_t slot) {
    if (config == nullptr || world == nullptr || slot >= ORVANE_MESH_HAUNT_SLOTS) return 0;
    const orvane_fantel_attack& a = world->haunts[slot];
    const int32_t* origin = world->haunt_origins[slot];
    if (!a.active)
        return tova_bytes_zero(&a, sizeof a) && origin[0] == 0 && origin[1] == 0 && origin[2] == 0 &&
                       world->haunt_ghosts[slot] == 0
                   ? 1
                   : 0;
    const orvane_fantel_rules& r = config->fantel_rules;
    // The countdown may lie on either side of zero, within the longer of the two rule times but at
    // least 255. Times of 300 and 120 give a limit of 300; 100 and 80 give 255.
    const int32_t limit = r.invisibility_ticks > r.lock_ticks ? r.invisibility_ticks : r.lock_ticks;
    if (a.active != 1 || a.phase > 7 || a.victim > 7 || a.visible > 1 || a.far_side > 1 ||
        world->haunt_ghosts[slot] >= config->pier_fantels.count || a.countdown > (limit > 255 ? limit : 255) ||
        a.countdown < -(limit > 255 ? limit : 255))
        return 0;
    // Phases 6 and 7 need 0xFF00, which is -256 as a signed word and is drawn flipped by the haunt
    // view; earlier phases need 0x100. A word of 0 is allowed in phase 0 only.
    const uint16_t facing = a.phase >= 6 ? 0xFF00 : 0x100;
    if (a.art_word != facing && !(a.phase == 0 && a.art_word == 0)) return 0;
    const int64_t s = config->metres_per_unit;
    const int32_t offsets[3] = {a.x_q16, a.y_q16, a.height_q16};
    // Both the origin and the scaled position must lie inside the world. The haunt view forms the
    // same sum before it narrows it to 32 bits.
    for (int k = 0; k < 3; ++k)
        if (!in_world(origin[k]) || !in_world(int64_t{origin[k]} + orvane_actor_round(s * offsets[k]))) return 0;
    return 1;
}

int teepee_valid(const orvane_course_prop* prop, const orvane_course_prop* placed) {
    if (prop == nullptr || placed == nullptr) return 0;
    const orvane_course_prop& p = *prop;
    // These fields are fixed by the placement or stay constant for a teepee, whatever its state.
    if (p.code != 0x30000 || p.checkpoint != placed->checkpoint || p.order != placed->order ||
        p.scale != placed->scale || p.vertical_scale != placed->vertical_scale || p.height_q16 != 0 || p.timer != 0)
        return 0;
    if (p.victim_index > 7 || p.rider_state > 2) return 0;
    const int32_t dx = p.tent_drift_x, dy = p.tent_drift_y;
    // The drift is a signed 16-bit amount shifted up by eight bits: 0x7FFF becomes 0x7FFF00 and
    // -0x8000 becomes -0x800000, with the low byte zero.
    if (dx < -0x800000 || dx > 0x7FFF00 || dy < -0x800000 || dy > 0x7FFF00 || (dx & 0xFF) != 0 || (dy & 0xFF) != 0)
        return 0;
    // The position must be the placement plus one drift step per frame: at frame 10 with a drift
    // of 0x100 the teepee is 0xA00 away. Computed in 64 bits, the sum cannot overflow for drifts
    // inside the range above.
    const int64_t n = p.tent_frame;
    const bool placed_here = int64_t{p.x_q16} == placed->x_q16 + n * dx && int64_t{p.y_q16} == placed->y_q16 + n * dy;
    switch (p.state) {
        case 0: return p.x_q16 == placed->x_q16 && p.y_q16 == placed->y_q16 && p.flags == 3 && teepee_motion_zero(&p);
        case 1: return p.x_q16 == placed->x_q16 && p.y_q16 == placed->y_q16 && p.tent_frame == 0 ? 1 : 0;
        case 2: {
            // The pose changes every ten frames: frame 10 still has pose 1, 11 to 20 have pose 2,
            // and 21 to 30 have pose 3. State 3 holds frame 31 with pose 3 and both flags cleared.
            const uint8_t pose = p.tent_frame <= 10 ? 1 : p.tent_frame <= 20 ? 2
                                                                             : 3;
            return p.tent_frame >= 1 && p.tent_frame <= 30 && (p.flags & ACTIVE) == 0 && p.tent_pose == pose &&
                           placed_here
                       ? 1
                       : 0;
        }
        case 3: return p.tent_frame == 31 && (p.flags & 3) == 0 && p.tent_pose == 3 && placed_here ? 1 : 0;
        default: return 0;
    }
}

int active_valid(const orvane_mesh_course_capture* capture, const orvane_mesh_course_actors_config* config,
                 uint32_t tick) {
    if (capture == nullptr || config == nullptr) return 0;
    const orvane_mesh_course_capture& k = *capture;
    if (tova_bytes_zero(&k, sizeof k)) return 1;
    // The line above keeps a running capture within 1 to 92 ticks. Its plant number counts from 1
    // up to the number of gulpas, so it is one more than the record's index, and its stamp may not
    // lie after the current tick.
    if (k.ticks < 1 || k.ticks > 92 || k.plant < 1 || k.plant > config->gulpas.count || k.stamp > tick ||
        k.spin > 0xFFFF)
        return 0;
    // A step along one axis may be at most two course units, expressed in world units. Both ends
    // are allowed.
    const int64_t reach = 2 * int64_t{config->metres_per_unit};
    for (int i = 0; i < 3; ++i) {
        if (k.forward[i] < -0x40000000 || k.forward[i] > 0x40000000 || k.up[i] < -0x40000000 || k.up[i] > 0x40000000)
            return 0;
        if (k.step[i] < -reach || k.step[i] > reach) return 0;
    }
    return 1;
}

// Adds to active_valid that the course must be configured for captures at all; an empty capture is
// accepted on any course.
int capture_valid(const orvane_mesh_course_capture* capture, const orvane_mesh_course_actors_config* config,
                  uint32_t tick) {
    if (capture == nullptr || config == nullptr) return 0;
    if (tova_bytes_zero(capture, sizeof *capture)) return 1;
    return config->capture_count != 0 && active_valid(capture, config, tick) ? 1 : 0;
}

// Does not validate the configuration or the world, so the caller must have done so. The flat
// index is split into family and instance first, and the pose is written out only on success.
int pose_checked(const orvane_mesh_course_actors_config* config, const orvane_mesh_course_actors* world,
                 uint32_t index, orvane_mesh_course_actor_pose* out) {
    uint32_t f = 0, i = 0;
    if (config == nullptr || world == nullptr || out == nullptr || !orvane_actor_locate(*config, index, &f, &i))
        return 0;
    orvane_mesh_course_actor_pose pose{};
    if (!pose_of(*config, *world, f, i, &pose)) return 0;
    *out = pose;
    return 1;
}

int orvane_actor_pose_in(const orvane_mesh_course_actors_config& config, const orvane_mesh_course_actors& world,
                         uint32_t family, uint32_t index, orvane_mesh_course_actor_pose* out) {
    if (out == nullptr || family >= ORVANE_MESH_ACTOR_FAMILIES) return 0;
    return with_family(family, [&](auto F) {
        return orvane_actor_pose_detail::pose_in_range<F()>(config, world, index, out) ? 1 : 0;
    });
}

uint32_t orvane_actor_live_count(const orvane_mesh_course_actors& world, uint32_t family) {
    return family < ORVANE_MESH_ACTOR_FAMILIES ? live_count(world, family) : 0;
}

// Validates the whole world on each call, so reading many actors one by one repeats that work;
// pose_checked is the part without it.
int orvane_mesh_course_actors_pose(const orvane_mesh_course_actors_config* config,
                                   const orvane_mesh_course_actors* world, uint32_t index,
                                   orvane_mesh_course_actor_pose* out) {
    if (out == nullptr || !world_valid(config, world)) return 0;
    return pose_checked(config, world, index, out);
}

int orvane_mesh_course_actors_view(const orvane_mesh_course_actors_config* config,
                                   const orvane_mesh_course_actors* world, uint32_t index,
                                   orvane_mesh_course_actor_view* out) {
    uint32_t f = 0, i = 0;
    if (out == nullptr || !world_valid(config, world) || !orvane_actor_locate(*config, index, &f, &i)) return 0;
    orvane_mesh_course_actor_view v{};
    if (!view_of(*config, *world, f, i, &v)) return 0;
    *out = v;
    return 1;
}

// Validates once for the whole list. The order is family by family and then by instance, and a
// capacity below the total is refused before anything is written. If a later view fails, entries
// may already have been filled while the count stays unset.
int orvane_mesh_course_actors_views(const orvane_mesh_course_actors_config* config,
                                    const orvane_mesh_course_actors* world, orvane_mesh_course_actor_view* out,
                                    uint32_t capacity, uint32_t* count) {
    if (out == nullptr || count == nullptr || !world_valid(config, world)) return 0;
    const uint32_t n = orvane_mesh_course_actors_config_count(config);
    if (n > capacity) return 0;
    uint32_t k = 0;
    for (uint32_t f = 0; f < ORVANE_MESH_ACTOR_FAMILIES; ++f)
        for (uint32_t i = 0; i < orvane_actor_count_of(*config, f); ++i, ++k)
            if (!view_of(*config, *world, f, i, &out[k])) return 0;
    *count = n;
    return 1;
}

int orvane_mesh_course_teepee_rider_view(const orvane_mesh_course_actors_config* config,
                                         const orvane_mesh_course_actors* world, uint32_t teepee, uint16_t view_angle,
                                         orvane_mesh_course_actor_view* out) {
    if (out == nullptr || !world_valid(config, world) || teepee >= world->teepees.count) return 0;
    const orvane_course_prop& p = world->teepees.records[teepee];
    const uint32_t art = orvane_teepee_rider_art(&p, view_angle);
    // Frames 4 to 10 of a teepee's list are the ones accepted for its rider. Another number makes
    // the call fail and leaves the caller's view untouched.
    if (art < 4 || art > 10) return 0;
    const int64_t s = config->metres_per_unit;
    // The rider's offsets from its teepee, in source units.
    const int64_t offsets[3] = {int64_t{p.rider_x} - p.x_q16, int64_t{p.rider_y} - p.y_q16, p.rider_height};
    // Starts from the anchor stored in the world, while the offsets above are taken from the
    // teepee's current position, so they do not include its own drift.
    const int64_t anchor[3] = {world->teepee_positions[teepee][0], world->teepee_positions[teepee][1],
                               world->teepee_heights[teepee]};
    int64_t at[3];
    for (int k = 0; k < 3; ++k) {
        at[k] = anchor[k] + orvane_actor_round(s * offsets[k]);
        if (!fits(at[k])) return 0;
    }
    orvane_mesh_course_actor_view v{};
    v.row = config->teepees.at.rows[teepee];
    v.model = config->teepees.at.frames[teepee][art];
    v.x = int32_t(at[0]);
    v.y = int32_t(at[1]);
    v.z = int32_t(at[2]);
    // A rider in state 0 still yields a complete view and a return of 1; it is just marked as not
    // shown.
    v.shown = p.rider_state != 0 ? 1 : 0;
    v.x_scale = 256;
    v.y_scale = 256;
    *out = v;
    return 1;
}

int orvane_mesh_course_actors_haunt_view(const orvane_mesh_course_actors_config* config,
                                         const orvane_mesh_course_actors* world, uint32_t slot,
                                         orvane_mesh_course_actor_view* out) {
    if (out == nullptr || slot >= ORVANE_MESH_HAUNT_SLOTS || !world_valid(config, world)) return 0;
    const orvane_fantel_attack& a = world->haunts[slot];
    orvane_mesh_course_actor_view v{};
    // A free slot succeeds with an all-zero view, which reads as not shown, so callers need not
    // look at the slot's state first.
    if (a.active) {
        const uint32_t ghost = world->haunt_ghosts[slot];
        const int64_t s = config->metres_per_unit;
        const int32_t offsets[3] = {a.x_q16, a.y_q16, a.height_q16};
        int64_t at[3];
        for (int k = 0; k < 3; ++k) {
            at[k] = int64_t{world->haunt_origins[slot][k]} + orvane_actor_round(s * offsets[k]);
            if (!in_world(at[k])) return 0;
        }
        v.row = config->pier_fantels.at.rows[ghost];
        v.model = config->pier_fantels.at.frames[ghost][a.far_side < 3 ? a.far_side : 0];
        v.x = int32_t(at[0]);
        v.y = int32_t(at[1]);
        v.z = int32_t(at[2]);
        v.shown = a.visible;
        // Reads the art word as signed: 0xFF00 is -256 and gives a flipped ghost with a y scale of
        // 256. The 0 that is legal in phase 0 gives a y scale of 0.
        const int16_t scale = int16_t(a.art_word);
        v.flipped = scale < 0;
        v.x_scale = 256;
        v.y_scale = uint16_t(scale < 0 ? -scale : scale);
    }
    *out = v;
    return 1;
}

namespace {

int prepare_drive(const orvane_mesh_course_actors_config* config, bool checked,
                  orvane_mesh_course_actors* world, orvane_mesh_items* items,
                  const orvane_mesh_course_racer_input* inputs, const orvane_mesh_time_trial* racers,
                  uint32_t racer_count, orvane_mesh_course_actor_events* events, char* message, size_t message_size);

}  // namespace

int orvane_mesh_course_actors_prepare_drive(const orvane_mesh_course_actors_config* config,
                                            orvane_mesh_course_actors* world, orvane_mesh_items* items,
                                            const orvane_mesh_course_racer_input* inputs,
                                            const orvane_mesh_time_trial* racers, uint32_t racer_count,
                                            orvane_mesh_course_actor_events* events, char* message,
                                            size_t message_size) {
    // Passes false, so the configuration and the world are validated inside.
    return prepare_drive(config, false, world, items, inputs, racers, racer_count, events, message, message_size);
}

int orvane_actor_prepare_drive_in(const orvane_mesh_course_actors_config& config, orvane_mesh_course_actors* world,
                                  orvane_mesh_items* items, const orvane_mesh_course_racer_input* inputs,
                                  const orvane_mesh_time_trial* racers, uint32_t racer_count,
                                  orvane_mesh_course_actor_events* events, char* message, size_t message_size) {
    // Passes true: the caller answers for the configuration and the world, and the world is tested
    // for null only.
    return prepare_drive(&config, true, world, items, inputs, racers, racer_count, events, message, message_size);
}

namespace {

// Works out how much hold is left for each racer before the drive. The checks come first and
// writes follow only once they have passed, so a failure changes neither items, world nor events.
int prepare_drive(const orvane_mesh_course_actors_config* config, bool checked,
                  orvane_mesh_course_actors* world, orvane_mesh_items* items,
                  const orvane_mesh_course_racer_input* inputs, const orvane_mesh_time_trial* racers,
                  uint32_t racer_count, orvane_mesh_course_actor_events* events, char* message, size_t message_size) {
    const uint32_t id = config ? config->course_id : 0;
    const bool world_ok = checked ? world != nullptr : world_valid(config, world) != 0;
    if (racer_count < 1 || racer_count > ORVANE_MESH_ACTOR_RACERS || events == nullptr || racers == nullptr ||
        inputs == nullptr || items == nullptr || !world_ok ||
        items->status.racer_count != racer_count || items->inventory.racer_count != racer_count ||
        items->inventory.zero != 0)
        return fail(message, message_size, id, "invalid source rider preturn");
    // Every racer is tested before the first one is changed; inside the loop below, a bad third
    // racer would leave two already updated.
    for (uint32_t r = 0; r < racer_count; ++r)
        if (inputs[r].flags > 15 || racers[r].phase > 2 || items->status.racers[r].hold_left < 0)
            return fail(message, message_size, id, "invalid source rider clock/input");
    const bool teepees = config->teepees.count != 0;
    // On a course with neither teepees nor pier ghosts the events are not even cleared, so the
    // rider masks keep what the caller had in them.
    if (!teepees && config->pier_fantels.count == 0) return 1;
    // Nothing below can fail, so the status and the events change where they are.
    orvane_mesh_item_status& status = items->status;
    orvane_mesh_course_actor_events& e = *events;
    // Clears the two rider reports and leaves the other events in the record alone.
    std::memset(e.rider_turns, 0, sizeof e.rider_turns);
    std::memset(e.rider_turns2, 0, sizeof e.rider_turns2);
    e.rider_mask = 0;
    e.rider_mask2 = 0;
    // The mask as it stood on entry decides who is handled and reported, while the changes collect
    // in the second variable. A racer freed in this tick is thus still reported once, with the
    // hold that remains.
    const uint8_t old = world->haunted;
    uint8_t haunted = old;
    for (uint32_t r = 0; r < racer_count; ++r) {
        const uint8_t bit = uint8_t(1u << r);
        const orvane_mesh_kart_state& kart = racers[r].kart;
        orvane_mesh_item_racer_status& st = status.racers[r];
        // True on a fresh press of button bit 8: down now and up in the kart's previous buttons.
        // Keeping it down does not count again.
        const bool blocked = (inputs[r].flags & 8) != 0 && (kart.previous_buttons & 8) == 0;
        const bool held = orvane_actor_racer_held(racers[r]);
        const bool protected_now = st.star_left != 0;
        const bool local = (status.human_mask & bit) != 0;
        const bool strong_hold = world->strong_hits[r].spinning != 0 || world->strong_hits[r].requested != 0;
        // The haunted bit survives only while hold is left and no star, fresh block or other hold
        // of the racer applies. Without teepees, a racer whose bit was clear on entry needs
        // nothing more.
        if (!(st.hold_left != 0 && !protected_now && !blocked && !held)) haunted = uint8_t(haunted & ~bit);
        if ((old & bit) == 0 && !teepees) continue;
        // A fresh block, a held racer or a star ends the hold in each case. A strong hit ends it
        // for everyone on a teepee course, but elsewhere just for human racers; other racers then
        // keep their hold.
        const bool reset = (blocked && !strong_hold) || (strong_hold && (teepees || local || blocked)) || held ||
                           protected_now;
        if (reset) {
            st.hold_left = 0;
            haunted = uint8_t(haunted & ~bit);
        } else if ((inputs[r].flags & 1) != 0 && (teepees || local) && (kart.previous_buttons & 1) == 0) {
            // A fresh press of button bit 1 shortens the hold by 10 and stops at zero: 25 becomes
            // 15, while 10 and 8 both become 0. On a course without teepees this works for human
            // racers only.
            st.hold_left = int16_t(st.hold_left > 10 ? st.hold_left - 10 : 0);
            if (st.hold_left == 0) haunted = uint8_t(haunted & ~bit);
        }
        // Reports are made for racers in phase 1. The masks are needed because 0 is a real value:
        // a set bit with 0 means that the hold has just ended or was already over, and a clear bit
        // means no report. A racer can appear in both reports.
        if (racers[r].phase == 1) {
            if (teepees) {
                e.rider_turns2[r] = uint16_t(st.hold_left);
                e.rider_mask2 = uint8_t(e.rider_mask2 | bit);
            }
            if ((old & bit) != 0) {
                e.rider_turns[r] = uint16_t(st.hold_left);
                e.rider_mask = uint8_t(e.rider_mask | bit);
            }
        }
    }
    world->haunted = haunted;
    return 1;
}

}  // namespace
