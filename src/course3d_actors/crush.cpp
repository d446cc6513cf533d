/*
 * Runs two per-racer penalties, a crush under a block and a strong-hit spin, plus the velocity
 * reversal for a kart that meets the block. The affine rules are read once from the course pack,
 * and the crush functions then borrow them. For either penalty, an admit call arms the state, a
 * tick call advances it and reports whether it acted on that tick, and a hold call strips the
 * kart's drift and boost. The animation and spin steps are left to the shared 2D driver routines,
 * fed through small blocks filled here. Steps that can fail work on local copies stored after the
 * last check, so a failure leaves the caller's data as it was.
 */
#include "course3d_actors/crush.h"

#include <cstring>

#include "base/game_tick.h"
#include "base/message.h"
#include "base/payload_bytes.h"
#include "race2d/driver_art_effects.h"
#include "race2d/driver_hits.h"

namespace {

// The order is fixed: the course section must list its tables in this order, and a position here
// is also the index into the rules' tables and counts.
constexpr uint8_t TABLE_KINDS[ORVANE_MESH_CRUSH_TABLES] = {1, 4, 5, 6, 7};
// Index, not kind: position 2 of TABLE_KINDS, which is kind 5.
constexpr uint32_t SQUASH_TABLE = 2;
// 1.0 in the Q2.30 format of the up vector.
constexpr int64_t ONE_30 = int64_t{1} << 30;

// Returns 0 in every case so that callers can fail and report in one statement; a null or
// zero-sized buffer just drops the text.
int fail(char* message, size_t size, const char* reason) {
    if (message != nullptr && size != 0) tova_message(message, size, "3D Dolmar crush: %s", reason);
    return 0;
}

// The five table views of the rules in the order the driver affine routines take them; only the
// views are set, the routines read nothing else.
void bind(const orvane_mesh_course_crush& rules, orvane_driver_affine_tables& tables) {
    for (uint32_t i = 0; i < ORVANE_MESH_CRUSH_TABLES; ++i)
        tables.views[i] = orvane_driver_affine_table_view{TABLE_KINDS[i], rules.counts[i], rules.tables[i]};
}

// Kind to table index, for example 6 gives 3. Kinds without a table, such as 0 and 2, give -1.
int table_of(uint8_t kind) {
    for (uint32_t i = 0; i < ORVANE_MESH_CRUSH_TABLES; ++i)
        if (TABLE_KINDS[i] == kind) return int(i);
    return -1;
}

// An animation that ran out leaves its row behind in the shared routine; the crush state keeps
// kind 0 with row 0.
void settle(orvane_driver_affine_block& a) {
    if (a.affine_mode == 0) {
        a.affine_row = 0;
        a.affine_remaining = 0;
    }
}

// The velocity keeps only its component along up; the drive and drift fields stop.
void hold_kart(orvane_mesh_kart_state& k) {
    // Projects velocity on up. The three products are summed at full 64-bit precision and divided
    // once, so up must be of unit length for the result to be the true component. With up (0, 0,
    // 1) and velocity (5, 3, -2), dot is -2 and the velocity becomes (0, 0, -2): falling goes on,
    // travel along the ground stops.
    const int64_t dot = (int64_t{k.velocity.x} * k.up.x + int64_t{k.velocity.y} * k.up.y +
                         int64_t{k.velocity.z} * k.up.z) /
                        ONE_30;
    k.velocity.x = int32_t(int64_t{k.up.x} * dot / ONE_30);
    k.velocity.y = int32_t(int64_t{k.up.y} * dot / ONE_30);
    k.velocity.z = int32_t(int64_t{k.up.z} * dot / ONE_30);
    k.go_boost_ticks = 0;
    k.drift_direction = 0;
    k.drift_tier = 0;
    k.boost_tier = 0;
    k.steering = 0;
    k.speed = 0;
    k.slip_angle = 0;
    k.drift_charge = 0;
    for (uint32_t& t : k.mini_turbo_ticks) t = 0;
    k.dash_ticks = 0;
}

// Compares field by field rather than by memory, so padding bytes can't make an idle state look
// busy.
bool crush_zero(const orvane_mesh_course_crush_state& s) {
    const orvane_driver_affine_block& a = s.affine;
    return s.timer == 0 && a.affine_x == 0 && a.affine_y == 0 && a.affine_mode == 0 && a.affine_row == 0 &&
           a.affine_remaining == 0 && a.affine_pending == 0;
}

}  // namespace

// Tables need 1 to 32 rows, each with nonzero scales and at least one tick. The other functions
// rely on this before they index a row or load its tick count.
int orvane_mesh_course_crush_rules_valid(const orvane_mesh_course_crush* rules) {
    if (rules == nullptr) return 0;
    for (uint32_t t = 0; t < ORVANE_MESH_CRUSH_TABLES; ++t) {
        if (rules->counts[t] < 1 || rules->counts[t] > ORVANE_MESH_CRUSH_ROWS) return 0;
        for (uint32_t r = 0; r < rules->counts[t]; ++r) {
            const orvane_driver_affine_step& row = rules->tables[t][r];
            if (row.horizontal == 0 || row.vertical == 0 || row.ticks < 1) return 0;
        }
    }
    return 1;
}

int orvane_mesh_course_crush_rules_open(const orvane_course_3d* course, orvane_mesh_course_crush* out, char* message,
                                        size_t message_size) {
    static const char missing[] = "missing or invalid actor-affine AFR1 rules";
    orvane_course_3d_meta_info meta{};
    orvane_course_3d_property prop{};
    if (course == nullptr || out == nullptr || !orvane_course_3d_meta(course, &meta) ||
        !orvane_course_3d_property_find(course, meta.property_first, meta.property_count, "tova:actor-affine-rules",
                                        &prop) ||
        prop.type != ORVANE_COURSE_3D_PROPERTY_SECTION || uint32_t(prop.value) != ORVANE_MESH_AFFINE_RULES_KIND)
        return fail(message, message_size, missing);
    // The property value packs two numbers: the section kind in the low 32 bits, checked above,
    // and the section's own id in the high 32 bits.
    orvane_asset_pack_section s{};
    if (orvane_asset_pack_find_section(course->pack, ORVANE_MESH_AFFINE_RULES_KIND, uint32_t(prop.value >> 32), &s) !=
            ORVANE_ASSET_PACK_OK ||
        s.version != 1 || s.size < 8 || !orvane_tag_is(s.data, "AFR1") || orvane_le32(s.data + 4) != 5)
        return fail(message, message_size, missing);
    orvane_mesh_course_crush rules{};
    uint64_t at = 8;
    // Each table is an 8-byte header (kind, row count) followed by 6-byte rows, so three rows take
    // 8 + 18 = 26 bytes. Both size checks come before the reads they cover and keep `at` from
    // passing s.size, which stops the unsigned subtraction from wrapping.
    for (uint32_t t = 0; t < ORVANE_MESH_CRUSH_TABLES; ++t) {
        if (s.size < 16 || s.size - at < 8) return fail(message, message_size, "truncated affine table");
        const uint32_t id = orvane_le32(s.data + at), count = orvane_le32(s.data + at + 4);
        at += 8;
        if (id != TABLE_KINDS[t] || count < 1 || count > ORVANE_MESH_CRUSH_ROWS || s.size - at < 6ull * count)
            return fail(message, message_size, "invalid affine table");
        for (uint32_t r = 0; r < count; ++r, at += 6) {
            const uint8_t* row = s.data + at;
            if (row[5] != 0) return fail(message, message_size, "nonzero affine reserve");
            // Row layout: two signed 16-bit scales, a signed tick byte and a reserve byte. A tick
            // byte of 128 or more turns negative here and is refused by the validity check after
            // the loop.
            rules.tables[t][r] = {orvane_le16s(row), orvane_le16s(row + 2), int8_t(row[4]), 0};
        }
        rules.counts[t] = uint8_t(count);
    }
    // The tables must fill the section exactly; trailing bytes are refused too.
    if (at != s.size || !orvane_mesh_course_crush_rules_valid(&rules))
        return fail(message, message_size, "invalid affine rows");
    *out = rules;
    return 1;
}

// An all-zero state is valid even with null rules, which lets courses without crushing blocks tick
// their racers. Every other state needs valid rules.
int orvane_mesh_course_crush_valid(const orvane_mesh_course_crush* rules, const orvane_mesh_course_crush_state* state) {
    if (state == nullptr) return 0;
    if (crush_zero(*state)) return 1;
    const orvane_driver_affine_block& a = state->affine;
    // A zero timer with an animation still set is allowed, since the recovery plays on after the
    // crush has ended. The scales must be nonzero once a racer has been crushed, even when nothing
    // plays.
    if ((state->timer != 0 && (state->timer < ORVANE_MESH_CRUSH_LAST || state->timer > ORVANE_MESH_CRUSH_START)) ||
        !orvane_mesh_course_crush_rules_valid(rules) || a.affine_pending != 0 || a.affine_x == 0 || a.affine_y == 0)
        return 0;
    if (a.affine_mode == 0) return a.affine_row == 0 && a.affine_remaining == 0;
    const int t = table_of(a.affine_mode);
    if (t < 0 || a.affine_row >= rules->counts[t]) return 0;
    // A playing row has between one tick and its full tick count left; zero would mean that the
    // routine should already have moved on.
    return a.affine_remaining >= 1 && a.affine_remaining <= rules->tables[t][a.affine_row].ticks;
}

// The old contents of `out` are not read, so admitting a racer who is already crushed restarts the
// timer and the squash. The kart is stopped in the same call.
int orvane_mesh_course_crush_admit(const orvane_mesh_course_crush* rules, orvane_mesh_course_crush_state* out,
                                   orvane_mesh_kart_state* kart, char* message, size_t message_size) {
    if (out == nullptr || kart == nullptr || !orvane_mesh_course_crush_rules_valid(rules) ||
        !orvane_mesh_kart_state_valid(kart))
        return fail(message, message_size, "invalid crush admission");
    const uint8_t squash_rows = rules->counts[SQUASH_TABLE];
    if (squash_rows < 1 || squash_rows > ORVANE_MESH_CRUSH_ROWS || rules->tables[SQUASH_TABLE][0].ticks < 1)
        return fail(message, message_size, "invalid crush affine");
    orvane_mesh_course_crush_state s{};
    s.timer = ORVANE_MESH_CRUSH_START;
    // Starts at scale 256 by 256 on row 0 of the squash with that row's full tick count.
    s.affine = {256, 256, ORVANE_AFFINE_SQUASH, 0, uint8_t(rules->tables[SQUASH_TABLE][0].ticks), 0};
    orvane_driver_affine_tables tables;
    bind(*rules, tables);
    // The first animation step is taken at admission, while the timer stays at its start value
    // until the first crush tick.
    if (orvane_driver_affine_tick(&s.affine, &tables) < 0) return fail(message, message_size, "invalid crush affine");
    settle(s.affine);
    orvane_mesh_kart_state k = *kart;
    hold_kart(k);
    *out = s;
    *kart = k;
    return 1;
}

// On success `crushed` tells whether the timer was running when the tick began, and `animation`
// passes on the affine routine's result, or 0 when nothing plays. Neither is written on failure.
int orvane_mesh_course_crush_tick(const orvane_mesh_course_crush* rules, orvane_mesh_course_crush_state* state,
                                  uint32_t release, uint32_t* crushed, int32_t* animation, char* message,
                                  size_t message_size) {
    if (crushed == nullptr || animation == nullptr || release > 1 || !orvane_mesh_course_crush_valid(rules, state))
        return fail(message, message_size, "invalid crush turn");
    // Release wins over everything and drops the crush at once, without a recovery animation.
    if (release) {
        *state = orvane_mesh_course_crush_state{};
        *crushed = 0;
        *animation = 0;
        return 1;
    }
    if (rules == nullptr) {  // only an idle state is valid without rules
        *crushed = 0;
        *animation = 0;
        return 1;
    }
    orvane_mesh_course_crush_state s = *state;
    orvane_driver_affine_tables tables;
    bind(*rules, tables);
    const uint16_t t = s.timer;
    // Counting from 28672 down to 28545 inclusive gives 128 crushed ticks. The last one jumps the
    // timer to 0, because values between 1 and 28544 are not valid states.
    if (t != 0) {
        s.timer = uint16_t(t - 1);
        if (t == ORVANE_MESH_CRUSH_LAST) {
            s.timer = 0;
            // The recovery waits out a roster, grow, squash or recovery still playing; the shared
            // 2D request starts a stretch at once, so the crush asks only when none plays.
            const uint8_t k = s.affine.affine_mode;
            const bool busy = k == ORVANE_AFFINE_ROSTER || k == ORVANE_AFFINE_GROW || k == ORVANE_AFFINE_SQUASH ||
                              k == ORVANE_AFFINE_STRETCH;
            // The timer is already 0 here, so this request is tried on one tick per crush. It
            // comes before the animation step below so that the step sees its effect.
            if (!busy && orvane_driver_affine_request(&s.affine, &tables, ORVANE_AFFINE_STRETCH) < 0)
                return fail(message, message_size, "invalid recovery affine");
        }
    }
    int32_t result = 0;
    if (s.affine.affine_mode != 0) {
        result = orvane_driver_affine_tick(&s.affine, &tables);
        if (result < 0) return fail(message, message_size, "invalid affine turn");
    }
    // Must precede the store: the validity check refuses kind 0 with a leftover row, and the next
    // tick would then fail.
    settle(s.affine);
    *state = s;
    *crushed = t != 0 ? 1 : 0;
    *animation = result;
    return 1;
}

// Either pointer may be null, in which case that half is skipped. The kart is not validated here.
void orvane_mesh_course_crush_hold(orvane_mesh_kart_state* kart, orvane_mesh_kart_effects* effects) {
    if (kart != nullptr) hold_kart(*kart);
    if (effects != nullptr) {
        effects->boost_active = 0;
        effects->cancel_drift = 1;
        effects->no_control = 1;
        effects->extra_active = 0;
        effects->boost_accel = 0;
    }
}

// Reverses x and y only; the z velocity is kept. The range of u, about 0.02 to 2 metres per source
// unit, also rules out a division by zero.
int orvane_mesh_course_dolmar_rebound(orvane_mesh_kart_state* kart, int32_t u, char* message, size_t message_size) {
    if (kart == nullptr || !orvane_mesh_kart_state_valid(kart) || u < 1311 || u > 131072)
        return fail(message, message_size, "invalid rebound");
    orvane_mesh_kart_state k = *kart;
    int32_t* components[2] = {&k.velocity.x, &k.velocity.y};
    for (int32_t* v : components) {
        // The per-tick movement in 1/256 source units, reversed with a magnitude of 128 to 1024.
        const int16_t step = int16_t(int64_t{*v} * (256 * TOVA_TICK_NUMERATOR) / (int64_t{u} * TOVA_TICK_DENOMINATOR));
        // Worked steps: 50 gives -128, 300 gives -300, 2000 gives -1024, and -200 gives 200. A
        // zero step takes the else branch and gives 128, so a kart at rest on an axis is pushed
        // towards positive. The result is halved before it is scaled back to Q16.16 velocity, so
        // 300 goes back as -150.
        int32_t r = 0;
        if (step > 0) r = step <= 128 ? -128 : step < 1024 ? -step
                                                           : -1024;
        else r = step >= -128 ? 128 : step > -1024 ? -step
                                                   : 1024;
        *v = int32_t(int64_t{r / 2} * (int64_t{u} * 1024) / TOVA_TICK_NUMERATOR);
    }
    // The stored speed belonged to the old velocity, so it is derived again from the reversed one
    // before the kart is checked and stored.
    int32_t speed = 0;
    if (orvane_mesh_kart_project_travel_speed(&k, &speed) != orvane_mesh_status_ok)
        return fail(message, message_size, "rebound speed outside SI bounds");
    k.speed = speed;
    if (!orvane_mesh_kart_state_valid(&k)) return fail(message, message_size, "rebound outside SI bounds");
    *kart = k;
    return 1;
}

// Three exclusive states: requested, holding the raw code 4096 or 8192; spinning, with a strength
// in steps of 64 from 192 (3 x 64) to 8128 (127 x 64); and idle. Idle accepts strength 192 at
// angle 0, or strength 0 with variant 0, which includes the all-zero state.
int orvane_mesh_course_strong_hit_valid(const orvane_mesh_course_strong_hit* s) {
    if (s == nullptr || s->requested > 1 || s->spinning > 1 || s->variant > 1 || (s->requested && s->spinning))
        return 0;
    if (s->requested) return s->strength == 0x1000 || s->strength == 0x2000;
    if (s->spinning) return s->strength >= 192 && s->strength <= 8128 && s->strength % 64 == 0;
    return (s->angle == 0 && s->strength == 192) || (s->strength == 0 && s->variant == 0);
}

// Only records the request; the spin begins at a tick with `start` set. A second hit before then
// replaces the strength and variant of the first.
int orvane_mesh_course_strong_hit_admit(orvane_mesh_course_strong_hit* state, uint32_t code, uint32_t variant) {
    if (!orvane_mesh_course_strong_hit_valid(state) || (code != 0x1000 && code != 0x2000) || variant > 1) return 0;
    orvane_mesh_course_strong_hit next = *state;
    next.strength = int16_t(code);
    next.variant = uint8_t(variant);
    next.requested = 1;
    if (!orvane_mesh_course_strong_hit_valid(&next)) return 0;  // a spinning kart takes no second hit
    *state = next;
    return 1;
}

int orvane_mesh_course_strong_hit_tick(orvane_mesh_course_strong_hit* state, uint32_t start, uint32_t release,
                                       uint32_t* spun) {
    if (spun == nullptr || start > 1 || release > 1 || !orvane_mesh_course_strong_hit_valid(state)) return 0;
    if (release) {
        *state = orvane_mesh_course_strong_hit{};
        *spun = 0;
        return 1;
    }
    orvane_mesh_course_strong_hit next = *state;
    uint32_t turned = 0;
    // A request without `start` stays pending and reports no spin. With `start` the first spin
    // step follows in this same tick.
    if (start && next.requested) {
        next.requested = 0;
        next.spinning = 1;
    }
    if (next.spinning) {
        // The routine works on a 2D driver block, so a zeroed one is built for each step and only
        // the angle, strength and status are carried back. Variant 1 adds bit 256 to the flags:
        // 768 instead of 512.
        orvane_driver_steering_block driver{};
        driver.steering_response_status = ORVANE_RESPONSE_STRONG_SPIN;
        driver.steering_turn_angle = next.angle;
        driver.steering_response_flags = next.variant ? 768 : 512;
        uint16_t strength = uint16_t(next.strength);
        if (orvane_driver_strong_spin_tick(&driver, &strength) != 0) return 0;
        next.angle = driver.steering_turn_angle;
        next.strength = int16_t(strength);
        // The routine ends the spin by changing the status. That final step still counts as spun,
        // since `turned` is set regardless.
        next.spinning = driver.steering_response_status == ORVANE_RESPONSE_STRONG_SPIN ? 1 : 0;
        turned = 1;
    }
    // The routine's output must again be one of the valid states, including the exact idle values
    // when the spin ends.
    if (!orvane_mesh_course_strong_hit_valid(&next)) return 0;
    *state = next;
    *spun = turned;
    return 1;
}

// Return values run opposite to the other functions here: 0 is success. Unlike the crush hold,
// velocity and steering are kept, so the kart goes on moving while it spins.
int orvane_mesh_course_strong_hit_hold(orvane_mesh_kart_state* kart, orvane_mesh_kart_effects* effects) {
    if (kart == nullptr || effects == nullptr || !orvane_mesh_kart_state_valid(kart)) return 1;
    orvane_mesh_kart_state k = *kart;
    // Noted before the slip angle is cleared. Only a slipping kart has its speed derived again
    // from velocity; otherwise the stored speed stays.
    const bool slipping = k.slip_angle != 0;
    k.dash_ticks = 0;
    k.drift_charge = 0;
    k.drift_direction = 0;
    k.drift_tier = 0;
    k.boost_tier = 0;
    k.slip_angle = 0;
    if (slipping) {
        int32_t speed = 0;
        if (orvane_mesh_kart_project_travel_speed(&k, &speed) != orvane_mesh_status_ok) return 1;
        k.speed = speed;
    }
    for (uint32_t& t : k.mini_turbo_ticks) t = 0;
    k.go_boost_ticks = 0;
    *kart = k;
    // 0x10000 is 1.0 in Q16.16, so the scale has no effect. The effects are written after the last
    // failure exit, which keeps kart and effects in step.
    effects->boost_scale = 0x10000;
    effects->boost_accel = 0;
    effects->boost_active = 0;
    effects->cancel_drift = 1;
    effects->no_control = 1;
    effects->extra_active = 0;
    return 0;
}
