/*
 * Folds the actor world into one 64-bit FNV-1a value by feeding its fields in a fixed order
 * through a single running hash. The counts are checked first, since they bound the loops over the
 * records. Tick and crabs are fed unconditionally; each other family follows under a four-letter
 * tag, with the per-racer state that belongs to it, and only if it has records. Coins and sky then
 * continue the same hash through their own functions, and the ground offsets close it. Moving,
 * widening or dropping any feed changes the result.
 */
#include "course3d_actors/checksum.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "base/fnv.h"

namespace {

static_assert(std::endian::native == std::endian::little, "fields are fed least significant byte first");

constexpr uint64_t P = TOVA_FNV1A64_PRIME;
// FNV-1a does h = (h ^ byte) * P, so a zero byte only multiplies. A 32-bit value below 256 has
// three zero bytes after its first, which makes its four steps (h ^ value) * P^4. The product
// wraps modulo 2^64, as the hash requires.
constexpr uint64_t M = P * P * P * P;  // four byte steps at once

struct hasher {
    uint64_t h;
    // Fields of these records are fed straight from memory: little-endian, no padding inside.
    // Eight bytes a step through the zero-skipping stream: the same hash as byte by byte, with
    // the records' many zero bytes folded into the multiplies that have to happen anyway.
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        tova_fnv1a64_stream s{h, 0};
        for (; n >= 8; n -= 8, b += 8) {
            // The copy through memcpy allows any alignment of the source.
            uint64_t word;
            std::memcpy(&word, b, sizeof word);
            tova_fnv_stream_feed(&s, word, 8);
        }
        if (n > 0) {
            // Starts at zero because the copy fills only the n lowest bytes. Three bytes left over
            // give a word with five zero bytes above them, and the length 3 keeps those out of the
            // hash.
            uint64_t word = 0;
            std::memcpy(&word, b, n);
            tova_fnv_stream_feed(&s, word, static_cast<unsigned>(n));
        }
        h = tova_fnv_stream_result(s);
    }
    void u8(uint8_t v) { h = (h ^ v) * P; }
    void u16(uint16_t v) { bytes(&v, 2); }
    void u32(uint32_t v) { bytes(&v, 4); }
    void i32(int32_t v) { bytes(&v, 4); }
    // Feeds the four letters without their terminator, then the count as four bytes in one step.
    // That shortcut equals the byte-by-byte hash only for counts below 256: 5 is the bytes 5, 0,
    // 0, 0, but 300 would be 44, 1, 0, 0. counts_ok keeps counts within range.
    void section(const char* tag, uint32_t count) {
        bytes(tag, 4);
        h = (h ^ uint64_t{count}) * M;
    }
};

void c8(hasher& k, const orvane_mesh_course_actors& w) { k.bytes(w.contact_cooldowns, sizeof w.contact_cooldowns); }
void c16(hasher& k, const orvane_mesh_course_actors& w) { k.bytes(w.damage_cooldowns, sizeof w.damage_cooldowns); }
// Seven bytes for each racer. The cast to uint16_t keeps the bit pattern of a negative value, so
// -1 feeds FF FF.
void strong(hasher& k, const orvane_mesh_course_strong_hit& s) {
    k.u16(uint16_t(s.strength));
    k.u16(uint16_t(s.angle));
    k.u8(s.requested);
    k.u8(s.spinning);
    k.u8(s.variant);
}
void sh(hasher& k, const orvane_mesh_course_actors& w) {
    for (const auto& s : w.strong_hits) strong(k, s);
}
// Interleaves hit and cooldown racer by racer, eight bytes each. This is not the same stream as c8
// followed by sh, so the two forms cannot be swapped.
void shc(hasher& k, const orvane_mesh_course_actors& w) {
    for (uint32_t r = 0; r < ORVANE_MESH_ACTOR_RACERS; ++r) {
        strong(k, w.strong_hits[r]);
        k.u8(w.contact_cooldowns[r]);
    }
}
// Ten bytes for each entry, fed field by field so that width and order are fixed here and not by
// the struct's layout.
void cr(hasher& k, const orvane_mesh_course_actors& w) {
    for (const auto& c : w.crush) {
        k.u16(c.timer);
        k.u16(c.affine.affine_x);
        k.u16(c.affine.affine_y);
        k.u8(c.affine.affine_mode);
        k.u8(c.affine.affine_row);
        k.u8(c.affine.affine_remaining);
        k.u8(c.affine.affine_pending);
    }
}
void cap(hasher& k, const orvane_mesh_course_actors& w) {
    // The record is fed as raw memory; a field added to it stops the build here instead of
    // silently changing the checksum.
    static_assert(sizeof(orvane_mesh_course_capture) == 13 * 4);
    for (const auto& c : w.captures) k.bytes(&c, sizeof c);
}

// The 29 bytes that the prop families share; each family then adds the fields it uses. Prop fields
// that a family does not list have no effect on the checksum.
void head(hasher& k, const orvane_course_prop& p) {
    k.i32(p.x_q16);
    k.i32(p.y_q16);
    k.i32(p.height_q16);
    k.u32(p.code);
    k.u32(p.timer);
    k.u16(uint16_t(p.scale));
    k.u16(uint16_t(p.vertical_scale));
    k.u8(p.state);
    k.u8(p.flags);
    k.u8(p.art_frame);
    k.u8(p.checkpoint);
    k.u8(p.order);
}
// The last byte field of the record: the common props' art byte (a switch's state).
void art(hasher& k, const orvane_course_prop& p) { k.u8(p.sound_toggle); }

template <class R>
bool live(const orvane_actor_live<R>& l) {
    return l.count != 0;
}

// Tag and count go before the records, so equal bytes in different families give different
// streams. The callback also gets the index, for state kept in arrays beside the records.
template <class R, class F>
void records(hasher& k, const char* tag, const orvane_actor_live<R>& l, F each) {
    k.section(tag, l.count);
    for (uint32_t i = 0; i < l.count; ++i) each(l.records[i], i);
}

// A slot is the attack's 39 bytes, then its origin values and its ghost byte. All slots are fed,
// active or not.
void haunt(hasher& k, const orvane_mesh_course_actors& w, uint32_t s) {
    const orvane_fantel_attack& a = w.haunts[s];
    k.i32(a.x_q16);
    k.i32(a.y_q16);
    k.i32(a.height_q16);
    k.i32(a.repel_dx_q16);
    k.i32(a.repel_dy_q16);
    k.i32(a.repel_rise_q16);
    k.u16(a.angle);
    k.u16(a.bob_phase);
    k.u16(uint16_t(a.countdown));
    k.u16(uint16_t(a.radius));
    k.u16(a.art_word);
    k.u8(a.phase);
    k.u8(a.victim);
    k.u8(a.active);
    k.u8(a.visible);
    k.u8(a.far_side);
    for (int32_t v : w.haunt_origins[s]) k.i32(v);
    k.u8(w.haunt_ghosts[s]);
}

// Must run before any record is read: a larger count would take the loops past the arrays and
// break the one-step count in section.
bool counts_ok(const orvane_mesh_course_actors& w) {
    const uint32_t counts[] = {w.crab_count, w.snowmen.count, w.penguins.count,
                               w.mice.count, w.gulpas.count, w.seagulls.count,
                               w.lava_bubbles.count, w.dolmars.count, w.cannonballs.count,
                               w.fantels.count, w.rocks.count, w.teepees.count,
                               w.falling_stars.count, w.thunderclouds.count, w.common_props.count,
                               w.gearnots.count, w.zebbin.count, w.pier_fantels.count};
    for (uint32_t n : counts)
        if (n > ORVANE_MESH_ACTOR_SLOTS) return false;
    return true;
}

template <class R>
void whole(hasher& k, const R& r) {
    k.bytes(&r, sizeof r);
}

}  // namespace

uint64_t orvane_mesh_course_actors_checksum(const orvane_mesh_course_actors* world) {
    if (world == nullptr || !counts_ok(*world) || !ground_state_valid(world)) return 0;
    const orvane_mesh_course_actors& w = *world;
    // The crab count is folded in like a section count but without a tag, so a world without crabs
    // still starts with a zero count and the tick.
    hasher k{(ORVANE_MESH_ACTORS_CHECKSUM_START ^ uint64_t{w.crab_count}) * M};
    k.u32(w.tick);
    // A crab is fed up to its knocked byte: 33 bytes, its pad left out.
    static_assert(offsetof(orvane_crab, knocked) + 1 == 33);
    for (uint32_t i = 0; i < w.crab_count; ++i) k.bytes(&w.crabs[i], 33);

    if (live(w.snowmen)) {
        records(k, "SNM1", w.snowmen, [&](const orvane_snowman& r, uint32_t) { whole(k, r); });
        // The contact cooldowns are fed again after each family that uses them. A world with
        // snowmen and penguins feeds them twice, and both feeds count.
        c8(k, w);
    }
    if (live(w.penguins)) {
        records(k, "PNG1", w.penguins, [&](const orvane_penguin& r, uint32_t) { whole(k, r); });
        c8(k, w);
    }
    if (live(w.mice)) {
        records(k, "MUS1", w.mice, [&](const orvane_mouse& r, uint32_t) { whole(k, r); });
        c8(k, w);
    }
    if (live(w.gulpas)) {
        records(k, "GUL1", w.gulpas, [&](const orvane_gulpa& r, uint32_t i) {
            whole(k, r);
            // The victim byte sits in an array beside the records and is fed right after its own
            // plant.
            k.u8(w.victims[i]);
        });
        c8(k, w);
        cap(k, w);
    }
    if (live(w.seagulls)) {
        records(k, "SGL1", w.seagulls, [&](const orvane_seagull& r, uint32_t) { whole(k, r); });
        c8(k, w);
    }
    if (live(w.lava_bubbles)) {
        records(k, "LVB1", w.lava_bubbles, [&](const orvane_lava_bubble& r, uint32_t) { whole(k, r); });
        c8(k, w);
        c16(k, w);
    }
    if (live(w.dolmars)) {
        // Stops at the reserved bytes, so their content cannot make two equal worlds differ.
        records(k, "DLM1", w.dolmars,
                [&](const orvane_dolmar& r, uint32_t) { k.bytes(&r, offsetof(orvane_dolmar, reserved)); });
        c8(k, w);
        cr(k, w);
    }
    if (live(w.cannonballs)) {
        records(k, "CBL1", w.cannonballs, [&](const orvane_cannonball& r, uint32_t) { whole(k, r); });
        c8(k, w);
        sh(k, w);
    }
    if (live(w.fantels)) {
        records(k, "FAN1", w.fantels, [&](const orvane_fantel& r, uint32_t) { whole(k, r); });
        c8(k, w);
        k.u8(w.touched_ghosts);
        k.u8(w.released_ghosts);
    }
    if (live(w.rocks)) {
        // A rock takes 47 bytes: the shared 29 and 18 of its own. It leaves out the art byte that
        // common props, gearnots, zebbin and pier fantels feed.
        records(k, "RCK1", w.rocks, [&](const orvane_course_prop& p, uint32_t) {
            head(k, p);
            k.i32(p.rock_home_x);
            k.i32(p.rock_home_y);
            k.i32(p.rock_vertical_speed);
            k.u16(uint16_t(p.rock_countdown));
            k.u16(uint16_t(p.rock_period));
            k.u8(p.splash_frame);
            k.u8(p.rock_drift);
        });
        c8(k, w);
        c16(k, w);
    }
    if (live(w.teepees)) {
        // A teepee takes 85 bytes: 29 shared, 44 of its own and 12 from the height and position
        // arrays at the same index. The order inside the braces is the order of feeding.
        records(k, "TEP1", w.teepees, [&](const orvane_course_prop& p, uint32_t i) {
            head(k, p);
            for (int32_t v : {p.tent_drift_x, p.tent_drift_y, p.rider_x, p.rider_y, p.rider_height, p.rider_vx,
                              p.rider_vy, p.rider_vspeed})
                k.i32(v);
            for (uint16_t v : {p.rider_angle, p.rider_spin, p.rider_gravity, p.rider_heading}) k.u16(v);
            for (uint8_t v : {p.tent_frame, p.tent_pose, p.victim_index, p.rider_state}) k.u8(v);
            k.i32(w.teepee_heights[i]);
            k.i32(w.teepee_positions[i][0]);
            k.i32(w.teepee_positions[i][1]);
        });
        c8(k, w);
    }
    if (live(w.falling_stars)) {
        records(k, "FST1", w.falling_stars, [&](const orvane_falling_star& r, uint32_t) { whole(k, r); });
        shc(k, w);
    }
    if (live(w.thunderclouds)) {
        records(k, "TCL1", w.thunderclouds, [&](const orvane_thundercloud& r, uint32_t) { whole(k, r); });
        k.u8(w.lightning[0]);
        k.u8(w.lightning[1]);
        // Here the cooldowns come interleaved with the strong hits, after the two lightning bytes.
        shc(k, w);
    }
    if (live(w.common_props)) {
        records(k, "CMP1", w.common_props, [&](const orvane_course_prop& p, uint32_t) {
            head(k, p);
            art(k, p);
        });
        c8(k, w);
    }
    if (live(w.gearnots)) {
        records(k, "GRN1", w.gearnots, [&](const orvane_course_prop& p, uint32_t) {
            head(k, p);
            art(k, p);
            k.i32(p.walk_speed);
            k.u16(p.patrol_cycle);
            k.u16(p.walk_facing);
            k.u8(p.stride_frame);
            k.u8(p.stride_side);
            k.u8(p.walking);
        });
        // Gearnots feed all cooldowns first and then all strong hits, unlike the interleaved form
        // above.
        c8(k, w);
        sh(k, w);
    }
    if (live(w.zebbin)) {
        records(k, "ZEB1", w.zebbin, [&](const orvane_course_prop& p, uint32_t) {
            head(k, p);
            art(k, p);
            k.i32(p.fly_speed);
            k.i32(p.fly_vertical_speed);
            k.u16(p.fly_phase);
            k.u16(p.fly_facing);
            k.u8(p.flying);
            k.u8(p.fly_reverse);
        });
        c8(k, w);
    }
    if (live(w.pier_fantels)) {
        records(k, "PFN1", w.pier_fantels, [&](const orvane_course_prop& p, uint32_t) {
            head(k, p);
            art(k, p);
            k.i32(p.ghost_vertical_speed);
            k.u16(p.ghost_phase);
        });
        k.u32(w.visual_state);
        k.u8(w.haunted);
        c8(k, w);
        // The haunt slots belong to the world and not to single records, so they follow once after
        // the whole family.
        for (uint32_t s = 0; s < ORVANE_MESH_HAUNT_SLOTS; ++s) haunt(k, w, s);
    }

    // The coin hash takes the running value and hands it back unchanged when coins are off. It
    // returns 0 for an invalid state, which is passed on as this function's own failure.
    k.h = orvane_mesh_course_coins_hash(&w.coins, k.h);
    if (k.h == 0) return 0;
    k.h = orvane_mesh_sky_hash(&w.sky, k.h);
    if (k.h == 0) return 0;

    // Fed only when switched on, so a world without ground following gets no extra bytes.
    if (w.ground_follow == 1) {
        k.bytes("GND1", 4);
        k.u8(w.ground_follow);
        // This order must match the first index of w.ground: 0 crabs, 1 penguins, 2 mice, 3
        // gearnots.
        const uint32_t counts[4] = {w.crab_count, w.penguins.count, w.mice.count, w.gearnots.count};
        for (uint32_t g = 0; g < 4; ++g) {
            k.u32(counts[g]);
            for (uint32_t i = 0; i < counts[g]; ++i) k.i32(w.ground[g][i]);
        }
    }
    return k.h;
}
