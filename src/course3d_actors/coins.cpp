/*
 * Reads a course's coin rules and placements, keeps the coins of each racer and resolves what is
 * lost and picked up in a turn. The configuration is built once from the course; a state made from
 * it by init is then changed by advance, which runs the lock timers down, and by the turn, which
 * translates an item tick into loss rows and passes them to resolve. Placements are tracked as
 * bits of one 64-bit mask, and placements sharing a coin id appear and vanish together. Functions
 * that change a state check it against its configuration first and write results only after all
 * checks have passed.
 */
#include "course3d_actors/coins.h"
#include "course3d_actors/property_table.h"

#include <cstring>

#include "base/block_checks.h"
#include "base/fnv.h"
#include "base/message.h"
#include "base/payload_bytes.h"
#include "course3d_format/fixed_3d.h"

namespace {

constexpr uint32_t COIN_CLASS = 0x20000001u;
constexpr uint32_t KIND_MODEL_MESH = 96;
// Scales are 16.16 fixed point: 3277 is about 0.05 and 0x10000 is 1.0.
constexpr int32_t SCALE_MIN = 3277, SCALE_ONE = 0x10000;
constexpr int32_t WORLD = 0x10000000;
constexpr int64_t ONE_30 = int64_t{1} << 30;

int fail(char* message, size_t size, uint32_t course, const char* reason) {
    tova_message(message, size, "3D course=%u coins: %s", course, reason);
    return 0;
}

int object_fail(char* message, size_t size, uint32_t course, uint32_t object, const char* reason) {
    tova_message(message, size, "3D course=%u object=%u coins: %s", course, object, reason);
    return 0;
}

bool real_id(uint32_t id) { return id != 0 && id != 0xFFFFFFFFu; }
// Exactly one of five mode bits; a rule's mode_mask of 1 to 31 is a set of the same bits.
bool single_mode(uint32_t bit) { return bit == 1 || bit == 2 || bit == 4 || bit == 8 || bit == 16; }
bool scale_ok(int32_t s) { return s >= SCALE_MIN && s <= SCALE_ONE; }
bool racing(const orvane_mesh_time_trial& r) { return r.phase == orvane_mesh_phase_racing; }
// The n lowest bits, 5 giving 0x1F. 64 needs its own case because shifting a 64-bit value by 64 is
// undefined.
uint64_t low_bits(uint32_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// Two placements of one coin agree in model, position and half extents.
bool same_coin(const orvane_mesh_coin_placement& a, const orvane_mesh_coin_placement& b) {
    for (int k = 0; k < 3; ++k)
        if (a.position[k] != b.position[k] || a.half_extent[k] != b.half_extent[k]) return false;
    return a.model_id == b.model_id;
}

bool placement_ok(const orvane_mesh_coin_placement& p) {
    // An object is a row index of the OBJS table, which holds at most 4096 rows.
    if (p.coin_id < 1 || p.object > 4095 || p.model_id == 0xFFFFFFFFu) return false;
    for (int k = 0; k < 3; ++k)
        if (p.position[k] < -WORLD || p.position[k] > WORLD || p.half_extent[k] < 1 || p.half_extent[k] > 0x100000)
            return false;
    return true;
}

// The mask of placements that are the same coin as placement i (i included).
uint64_t coin_mask(const orvane_mesh_course_coins_config& c, uint32_t i) {
    // If placements 0 and 3 carry the same coin id, the mask for either is binary 1001. It works
    // on the id alone; the configuration check has made sure that equal ids mean equal coins.
    uint64_t m = 0;
    for (uint32_t j = 0; j < c.placement_count; ++j)
        if (c.placements[j].coin_id == c.placements[i].coin_id) m |= uint64_t{1} << j;
    return m;
}

// One set of five loss rows (0-4 or 5-9).
void losses(const orvane_mesh_course_coins_config& c, orvane_mesh_course_coins_state& s,
            const uint8_t rows[ORVANE_MESH_COIN_ROWS][ORVANE_MESH_COIN_RACERS], uint32_t first, uint32_t count,
            orvane_mesh_coin_turn_result& out) {
    for (uint32_t k = first; k < first + ORVANE_MESH_COIN_LOSS_KINDS; ++k) {
        // Rows k and k + 5 share one kind, so they use the same loss amount and the same cause
        // bit.
        const uint32_t kind = k % ORVANE_MESH_COIN_LOSS_KINDS;
        for (uint32_t r = 0; r < count; ++r) {
            const uint32_t n = rows[k][r];
            if (n == 0) continue;
            uint32_t lose = 0;
            // Kind 2 costs its amount once, however large the row value is, and then locks the
            // racer against further losses of this kind. The lock is set even when the racer has
            // no coin to lose. The other kinds multiply: an amount of 3 with a row value of 2 asks
            // for 6.
            if (kind == 2) {
                if (s.lock[r] != 0) continue;  // struck within the last 8 ticks
                lose = c.loss[2];
                s.lock[r] = 8;
            } else {
                lose = uint32_t{c.loss[kind]} * n;
            }
            // A racer cannot go below zero: asked for 6 with 5 coins, it loses 5. When nothing is
            // left to take, neither the loss nor its cause is recorded.
            if (lose > s.coins[r]) lose = s.coins[r];
            if (lose == 0) continue;
            s.coins[r] = uint8_t(s.coins[r] - lose);
            out.lost[r] = uint8_t(out.lost[r] + lose);
            out.causes[r] = uint8_t(out.causes[r] | (1u << kind));
        }
    }
}

struct fraction {
    int64_t num;
    int64_t den;  // > 0
};

// Compares by cross-multiplying, so nothing is rounded: 1/3 comes before 1/2 because 1 * 2 < 1 *
// 3. It relies on both denominators being positive; the 128-bit products hold any two 64-bit
// factors.
bool earlier(const fraction& a, const fraction& b) {
    return static_cast<__int128>(a.num) * b.den < static_cast<__int128>(b.num) * a.den;
}

// Slab test of the segment s->e against the placement's box in exact fractions; touching counts.
bool swept(const int64_t s[3], const int64_t e[3], const orvane_mesh_coin_placement& p, fraction* entry) {
    // The segment runs from 0 at s to 1 at e; each axis narrows the part that lies inside the box.
    // A start inside the box leaves enter at 0.
    fraction enter{0, 1}, leave{1, 1};
    for (int k = 0; k < 3; ++k) {
        const int64_t lo = int64_t{p.position[k]} - p.half_extent[k], hi = int64_t{p.position[k]} + p.half_extent[k];
        const int64_t d = e[k] - s[k];
        // No motion on this axis means it is either inside for the whole segment or a miss, and a
        // division by zero is avoided.
        if (d == 0) {
            if (s[k] < lo || s[k] > hi) return false;
            continue;
        }
        // For backward motion numerator and denominator are both negated to keep the denominator
        // positive. A box from 40 to 60 is entered at 40/100 and left at 60/100, whether the kart
        // goes from 0 to 100 or from 100 to 0.
        const fraction a = d > 0 ? fraction{lo - s[k], d} : fraction{s[k] - hi, -d};
        const fraction b = d > 0 ? fraction{hi - s[k], d} : fraction{s[k] - lo, -d};
        if (earlier(enter, a)) enter = a;
        if (earlier(b, leave)) leave = b;
        // Later axes only raise enter and lower leave, so a crossed pair cannot recover. The
        // comparison is strict, so an equal pair, a mere touch, still counts.
        if (earlier(leave, enter)) return false;
    }
    *entry = enter;
    return true;
}

// The point the coin sweep follows: the kart's position lowered along up by its scaled body.
void sweep_point(const orvane_mesh_kart_state& k, const orvane_mesh_kart_rules& rules, int32_t scale, int64_t out[3]) {
    const int64_t reach = int64_t{orvane_fixed_3d_mul(rules.body_radius, scale)} +
                          orvane_fixed_3d_mul(rules.body_height, scale);
    const int32_t pos[3] = {k.position.x, k.position.y, k.position.z};
    const int32_t up[3] = {k.up.x, k.up.y, k.up.z};
    // up is a 2.30 vector: with up pointing straight along z, the point lies exactly reach below
    // the kart's position.
    for (int i = 0; i < 3; ++i) out[i] = pos[i] - reach * up[i] / ONE_30;
}

bool racer_ok(const orvane_mesh_time_trial& r) {
    return r.phase <= orvane_mesh_phase_finished && orvane_mesh_kart_state_valid(&r.kart);
}

void feed(uint64_t& h, uint64_t v, unsigned bytes) { h = tova_fnv1a64_le(h, v, bytes); }

}  // namespace

int orvane_mesh_course_coins_config_valid(const orvane_mesh_course_coins_config* config) {
    if (config == nullptr) return 0;
    const orvane_mesh_course_coins_config& c = *config;
    if (c.enabled > 1 || c.placement_count > ORVANE_MESH_COIN_PLACEMENTS) return 0;
    // With coins off these fields must be zero, so that a half-filled configuration does not pass
    // as a disabled one.
    if (c.enabled == 0)
        return c.rules_id == 0 && c.revision == 0 && c.mode_mask == 0 && c.cap == 0 && c.initial == 0 &&
               c.placement_count == 0;
    // The cap stops at 99 because a coin count indexes the ratio table, which has entries 0 to 99.
    if (!real_id(c.rules_id) || c.revision == 0 || c.mode_mask < 1 || c.mode_mask > 31 || c.cap < 1 || c.cap > 99 ||
        c.initial > c.cap)
        return 0;
    if (!tova_words_within(c.ratio, sizeof c.ratio / sizeof c.ratio[0], SCALE_MIN, SCALE_ONE)) return 0;
    for (uint8_t l : c.loss)
        if (l > 99) return 0;
    for (uint32_t i = 0; i < c.placement_count; ++i) {
        if (!placement_ok(c.placements[i])) return 0;
        // Placements may repeat a coin id only if they describe the same coin. Pickups rely on
        // this, since taking one removes all placements with that id.
        for (uint32_t j = 0; j < i; ++j)
            if (c.placements[j].coin_id == c.placements[i].coin_id && !same_coin(c.placements[j], c.placements[i]))
                return 0;
    }
    return 1;
}

int orvane_mesh_course_coins_config_open(const orvane_course_3d* course, orvane_mesh_course_coins_config* out,
                                         char* message, size_t message_size) {
    return orvane_mesh_course_coins_config_open_with(course, nullptr, out, message, message_size);
}

int orvane_mesh_course_coins_config_open_with(const orvane_course_3d* course,
                                              const orvane_course_property_table* table,
                                              orvane_mesh_course_coins_config* out, char* message,
                                              size_t message_size) {
    const uint32_t id = course ? course->course_id : 0;
    if (course == nullptr || out == nullptr) return fail(message, message_size, id, "invalid configuration arguments");
    // Filled locally and copied to out at the very end, so a rejected course leaves the caller's
    // configuration as it was.
    orvane_mesh_course_coins_config c{};
    c.course_id = id;
    orvane_course_3d_meta_info meta{};
    if (!orvane_course_3d_meta(course, &meta) ||
        (meta.property_count != 0 &&
         !course3d::span_within(course, "PROP", meta.property_first, meta.property_count)))
        return fail(message, message_size, id, "invalid META");
    orvane_course_3d_property prop{};
    // The rules are optional. Without this property the configuration stays disabled, which is
    // valid as long as no object declares a coin.
    if (orvane_course_property_table_find(course, table, meta.property_first, meta.property_count, "tova:coin-rules", &prop)) {
        orvane_asset_pack_section s{};
        // The property value packs two numbers: the section kind in the low 32 bits and the
        // section id in the high 32.
        const uint32_t rules_id = uint32_t(prop.value >> 32);
        // The section is checked against its own header as well: tag, version, size and id must
        // agree with the pack's entry before any fixed offset is read.
        if (prop.type != ORVANE_COURSE_3D_PROPERTY_SECTION || uint32_t(prop.value) != ORVANE_MESH_COIN_RULES_KIND ||
            orvane_asset_pack_find_section(course->pack, ORVANE_MESH_COIN_RULES_KIND, rules_id, &s) !=
                ORVANE_ASSET_PACK_OK ||
            s.version != 1 || s.size != ORVANE_MESH_COIN_RULES_SIZE || !orvane_tag_is(s.data, "MCR1") ||
            orvane_le32(s.data + 4) != 1 || orvane_le32(s.data + 8) != ORVANE_MESH_COIN_RULES_SIZE ||
            orvane_le32(s.data + 12) != s.content_id)
            return fail(message, message_size, id, "invalid MCR1 rules");
        // The hundred ratios fill offsets 32 to 431, and the losses begin right after them at 432.
        for (uint32_t k = 0; k < 100; ++k) {
            c.ratio[k] = orvane_le32s(s.data + 32 + 4 * k);
            // The unsigned comparison also refuses negative ratios. The lower limit of 3277 is
            // left to the final configuration check.
            if (uint32_t(c.ratio[k]) > 0x10000u) return fail(message, message_size, id, "invalid MCR1 ratio");
        }
        for (uint32_t k = 0; k < ORVANE_MESH_COIN_LOSS_KINDS; ++k) {
            const uint32_t l = orvane_le32(s.data + 432 + 4 * k);
            // Tested before the narrowing to a byte, which would turn 256 into 0.
            if (l > 99) return fail(message, message_size, id, "invalid MCR1 loss");
            c.loss[k] = uint8_t(l);
        }
        c.enabled = 1;
        // These values are taken as they stand; their ranges are tested by the configuration check
        // at the end.
        c.rules_id = orvane_le32(s.data + 12);
        c.revision = orvane_le32(s.data + 16);
        c.mode_mask = orvane_le32(s.data + 20);
        c.cap = orvane_le32(s.data + 24);
        c.initial = orvane_le32(s.data + 28);
    }
    const orvane_course_3d_table_view* objs = orvane_course_3d_table(course, orvane_course_3d_tag("OBJS"));
    // The row offsets below are fixed for 64-byte rows. A missing or empty table simply gives no
    // placements.
    if (objs != nullptr && objs->rows != 0 && (objs->stride != 64 || objs->rows > 4096))
        return fail(message, message_size, id, "invalid OBJS");
    for (uint32_t i = 0; objs != nullptr && i < objs->rows; ++i) {
        const uint8_t* row = objs->first + uint64_t{i} * 64;
        const uint32_t first = orvane_le32(row + 56), count = orvane_le32(row + 60);
        const bool controller = orvane_course_property_table_find(course, table, first, count, "tova:controller", &prop) != 0;
        const bool coins = controller && prop.type == ORVANE_COURSE_3D_PROPERTY_STRING &&
                           std::strcmp(orvane_course_3d_property_string(prop), "coins") == 0;
        // The controller string makes an object a coin. An object of the coin class without it is
        // an error, while other objects are passed over.
        if (!coins) {
            if (orvane_le32(row) == COIN_CLASS)
                return object_fail(message, message_size, id, i, "missing/invalid controller");
            continue;
        }
        if (!c.enabled) return object_fail(message, message_size, id, i, "coin declaration without MCR1 rules");
        // Must come before the slot is used below, or one coin too many would be written past the
        // array.
        if (c.placement_count >= ORVANE_MESH_COIN_PLACEMENTS)
            return object_fail(message, message_size, id, i, "placement budget exceeded");
        if (orvane_le32(row) != COIN_CLASS || orvane_le32(row + 4) != KIND_MODEL_MESH ||
            orvane_le32(row + 8) == 0xFFFFFFFFu)
            return object_fail(message, message_size, id, i, "invalid coin class/model");
        if (!orvane_course_property_table_find(course, table, first, count, "tova:controller-version", &prop) ||
            prop.type != ORVANE_COURSE_3D_PROPERTY_INTEGER || orvane_course_3d_property_int(prop) != 1)
            return object_fail(message, message_size, id, i, "unsupported controller version");
        orvane_asset_pack_section model{};
        // The model is looked up only to prove that the pack has it; the placement keeps just its
        // id.
        if (orvane_asset_pack_find_section(course->pack, KIND_MODEL_MESH, orvane_le32(row + 8), &model) !=
            ORVANE_ASSET_PACK_OK)
            return fail(message, message_size, id, "missing coin model");
        // The slot is filled in place but counts only once placement_count is raised after the
        // last check.
        orvane_mesh_coin_placement& p = c.placements[c.placement_count];
        if (!orvane_course_property_table_find(course, table, first, count, "coin:id", &prop) ||
            prop.type != ORVANE_COURSE_3D_PROPERTY_INTEGER || orvane_course_3d_property_int(prop) < 1)
            return fail(message, message_size, id, "invalid coin ID");
        p.coin_id = orvane_course_3d_property_int(prop);
        static const char* const halves[3] = {"coin:half-x", "coin:half-y", "coin:half-z"};
        for (int k = 0; k < 3; ++k) {
            if (!orvane_course_property_table_find(course, table, first, count, halves[k], &prop) ||
                prop.type != ORVANE_COURSE_3D_PROPERTY_FIXED || orvane_course_3d_property_int(prop) < 1 ||
                orvane_course_3d_property_int(prop) > 0x100000)
                return fail(message, message_size, id, "invalid coin half extent");
            p.half_extent[k] = orvane_course_3d_property_int(prop);
            p.position[k] = orvane_le32s(row + 12 + 4 * k);
        }
        p.object = i;
        p.model_id = orvane_le32(row + 8);
        ++c.placement_count;
    }
    // Checks what single rows cannot show, such as two placements with one id but different
    // positions, along with the rule ranges not tested while reading.
    if (!orvane_mesh_course_coins_config_valid(&c))
        return fail(message, message_size, id, "invalid rules/placements or conflicting duplicate ID");
    *out = c;
    tova_message(message, message_size, "%s", "");
    return 1;
}

int orvane_mesh_course_coins_init(const orvane_mesh_course_coins_config* config, orvane_mesh_course_coins_state* out) {
    if (out == nullptr || !orvane_mesh_course_coins_config_valid(config)) return 0;
    orvane_mesh_course_coins_state s{};
    // A disabled state stays all zero, which both the validity check and the hash demand.
    if (config->enabled) {
        s.available = low_bits(config->placement_count);
        s.enabled = 1;
        // Fills all racer slots, not just those taking part: a scale of 0 would fail the validity
        // check of an enabled state.
        for (uint32_t r = 0; r < ORVANE_MESH_COIN_RACERS; ++r) {
            s.coins[r] = uint8_t(config->initial);
            s.scale[r] = SCALE_ONE;
        }
    }
    *out = s;
    return 1;
}

int orvane_mesh_course_coins_valid(const orvane_mesh_course_coins_config* config,
                                   const orvane_mesh_course_coins_state* state) {
    if (state == nullptr || !orvane_mesh_course_coins_config_valid(config) || state->enabled != config->enabled ||
        (state->available & ~low_bits(config->placement_count)) != 0)
        return 0;
    for (uint32_t r = 0; r < ORVANE_MESH_COIN_RACERS; ++r) {
        if (config->enabled ? state->coins[r] > config->cap || state->lock[r] > 8 || !scale_ok(state->scale[r])
                            : state->coins[r] != 0 || state->lock[r] != 0 || state->scale[r] != 0)
            return 0;
    }
    // The placements of one coin must be all present or all taken. For a coin with mask binary
    // 1001, available may hold both bits or neither, but not just one.
    for (uint32_t i = 0; i < config->placement_count; ++i) {
        const uint64_t same = coin_mask(*config, i);
        const uint64_t bits = state->available & same;
        if (bits != 0 && bits != same) return 0;
    }
    return 1;
}

int orvane_mesh_course_coins_advance(const orvane_mesh_course_coins_config* config,
                                     orvane_mesh_course_coins_state* state) {
    if (!orvane_mesh_course_coins_valid(config, state)) return 0;
    // A lock set to 8 reaches 0 after eight calls, and the racer can then suffer a kind 2 loss
    // again.
    for (uint8_t& l : state->lock)
        if (l != 0) --l;
    return 1;
}

int orvane_mesh_course_coins_effect(const orvane_mesh_course_coins_config* config,
                                    const orvane_mesh_course_coins_state* state, uint32_t mode_bit, uint32_t racer,
                                    orvane_mesh_kart_effects* effects) {
    if (racer > 7 || !single_mode(mode_bit) || effects == nullptr || !orvane_mesh_course_coins_valid(config, state) ||
        effects->speed_scale < uint32_t(SCALE_MIN) || effects->speed_scale > uint32_t(SCALE_ONE) ||
        effects->boost_active > 1)
        return 0;
    // The coin ratio leaves boosted racers, racers with extra_active set and modes outside the
    // rule's mask alone.
    if (config->enabled && !effects->boost_active && (config->mode_mask & mode_bit) != 0 && !effects->extra_active) {
        const uint32_t cap = uint32_t(config->ratio[state->coins[racer]]);
        // The ratio can only lower the scale: a ratio of 0xE666 brings 0x10000 down to 0xE666 but
        // leaves 0x8000 as it is.
        if (cap < effects->speed_scale) effects->speed_scale = cap;
    }
    return 1;
}

int orvane_mesh_course_coins_resolve(const orvane_mesh_course_coins_config* config,
                                     orvane_mesh_course_coins_state* state, uint32_t mode_bit,
                                     const orvane_mesh_kart_rules* rules, const int32_t* body_scales,
                                     const orvane_mesh_time_trial* before, const orvane_mesh_time_trial* after,
                                     uint32_t count, uint8_t collect_mask,
                                     const uint8_t rows[ORVANE_MESH_COIN_ROWS][ORVANE_MESH_COIN_RACERS],
                                     orvane_mesh_coin_turn_result* out, char* message, size_t message_size) {
    const uint32_t id = config ? config->course_id : 0;
    if (count < 1 || count > ORVANE_MESH_COIN_RACERS || rules == nullptr || before == nullptr || after == nullptr ||
        rows == nullptr || out == nullptr || !single_mode(mode_bit) || (collect_mask >> count) != 0 ||
        !orvane_mesh_course_coins_valid(config, state) || !orvane_mesh_kart_rules_valid(rules))
        return fail(message, message_size, id, "invalid resolve owner");
    int32_t scale[ORVANE_MESH_COIN_RACERS];
    for (uint32_t r = 0; r < count; ++r) {
        // Without a scale array all racers count as full size.
        scale[r] = body_scales ? body_scales[r] : SCALE_ONE;
        if (!scale_ok(scale[r]) || !racer_ok(before[r]) || !racer_ok(after[r]))
            return fail(message, message_size, id, "invalid racer/body scale");
    }
    orvane_mesh_course_coins_state s = *state;
    orvane_mesh_coin_turn_result result{};
    // In a mode the rules do not cover, no coins change and the result stays all zero, its before
    // and after counts included.
    if (s.enabled && (config->mode_mask & mode_bit) != 0) {
        for (uint32_t r = 0; r < count; ++r) result.before[r] = s.coins[r];
        // The order is part of the outcome: rows 0 to 4 are taken off before pickups and rows 5 to
        // 9 after. A racer at the cap who loses a coin here can collect in the same turn, and a
        // coin just collected can be lost again below.
        losses(*config, s, rows, 0, count, result);
        for (uint32_t r = 0; r < count; ++r) {
            // Racers are handled in index order. If two sweep the same coin in one turn, the lower
            // index gets it, even if the other reached it earlier along its path.
            const orvane_mesh_time_trial &b = before[r], &a = after[r];
            // Start and end of the tick must both qualify, so a racer who lands, finishes or is
            // put on hold during the tick collects nothing. The cap test also leaves room for the
            // coin added below.
            if (((collect_mask >> r) & 1u) == 0 || s.coins[r] >= config->cap || !racing(b) || !racing(a) ||
                !b.kart.grounded || !a.kart.grounded || b.hazard_grace != 0 || a.hazard_grace != 0 ||
                b.kart.hold_ticks != 0 || a.kart.hold_ticks != 0)
                continue;
            int64_t from[3], to[3];
            // The start point uses the scale stored from the previous turn and the end point the
            // present one, so a racer that changes size is swept from where its body really was.
            sweep_point(b.kart, *rules, s.scale[r], from);
            sweep_point(a.kart, *rules, scale[r], to);
            int best = -1;
            fraction best_at{1, 1};
            for (uint32_t i = 0; i < config->placement_count; ++i) {
                fraction at{};
                if (((s.available >> i) & 1u) == 0 || !swept(from, to, config->placements[i], &at)) continue;
                // Each racer takes one coin a turn, the first along its path. On equal entry the
                // strict comparison keeps the lower placement index.
                if (best < 0 || earlier(at, best_at)) {
                    best = int(i);
                    best_at = at;
                }
            }
            if (best < 0) continue;
            // Removes all placements of the coin and reports their bits together, which keeps the
            // all-or-none rule of the validity check.
            const uint64_t taken = coin_mask(*config, uint32_t(best));
            s.available &= ~taken;
            result.picked[r] |= taken;
            s.coins[r] = uint8_t(s.coins[r] + 1);
        }
        losses(*config, s, rows, ORVANE_MESH_COIN_LOSS_KINDS, count, result);
        for (uint32_t r = 0; r < count; ++r) result.after[r] = s.coins[r];
    }
    // Stored even when the mode has no coin rules, so the next turn starts its sweep with the
    // right scale.
    if (s.enabled)
        for (uint32_t r = 0; r < count; ++r) s.scale[r] = scale[r];
    *state = s;
    *out = result;
    return 1;
}

int orvane_mesh_course_coin_turn(const orvane_mesh_course_coins_config* config, orvane_mesh_course_coins_state* state,
                                 uint32_t mode_bit, const orvane_mesh_kart_rules* rules, const int32_t* body_scales,
                                 const orvane_mesh_time_trial* before, const orvane_mesh_time_trial* after,
                                 uint32_t count, const orvane_mesh_coin_item_tick* items, uint8_t locked_loss_mask,
                                 orvane_mesh_coin_turn_result* out, char* message, size_t message_size) {
    const uint32_t id = config ? config->course_id : 0;
    // The turn needs an item tick that did not fail and covers exactly these racers; a mask bit at
    // or above count is refused.
    if (before == nullptr || after == nullptr || items == nullptr || out == nullptr || state == nullptr ||
        count < 1 || count > ORVANE_MESH_COIN_RACERS || !orvane_mesh_course_coins_config_valid(config) ||
        items->racers_before != count || items->racers_after != count || items->failed != 0 ||
        items->outcome_count > ORVANE_MESH_COIN_MAX_OUTCOMES || (items->outcome_count != 0 && !items->outcomes) ||
        ((items->first_mask | items->second_mask | items->excluded_mask | items->marker_mask | locked_loss_mask) >>
         count) != 0)
        return fail(message, message_size, id, "invalid accepted turn");
    // Counts item outcomes of kind 3 for each target; they become row 5 and so are charged after
    // the pickups.
    uint32_t requests[ORVANE_MESH_COIN_RACERS] = {};
    uint8_t excluded = items->excluded_mask;
    for (uint32_t i = 0; i < items->outcome_count; ++i) {
        const orvane_mesh_coin_outcome& o = items->outcomes[i];
        // 255 is the one target outside the racer range that is allowed. It passes here but is
        // refused below for kinds 3 and 7, which need a target.
        if (o.kind > 13 || o.source >= count || (o.target >= count && o.target != 255))
            return fail(message, message_size, id, "invalid item outcome");
        if (o.kind != 3 && o.kind != 7) continue;
        if (o.target == 255 || !racing(before[o.target]))
            return fail(message, message_size, id, "item outcome targets inactive racer");
        // Kind 7 takes no coins itself; it bars the target from the row 9 loss this turn.
        if (o.kind == 7) {
            excluded = uint8_t(excluded | (1u << o.target));
        } else if (++requests[o.target] > 255) {
            return fail(message, message_size, id, "item damage request overflow");
        }
    }
    uint8_t rows[ORVANE_MESH_COIN_ROWS][ORVANE_MESH_COIN_RACERS] = {};
    uint8_t collect = 0;
    for (uint32_t r = 0; r < count; ++r) {
        const uint8_t bit = uint8_t(1u << r);
        const bool allowed = (items->marker_mask & bit) != 0;
        const bool in_report = ((items->first_mask | items->second_mask) & bit) != 0;
        // A racer named in the first or second mask may not collect this turn, even with its
        // marker bit set.
        if (allowed && !in_report && racing(after[r])) collect |= bit;
        if (!racing(before[r])) continue;
        // Only the tick on which hold_ticks goes from zero to nonzero counts, so a long hold costs
        // its coins once.
        if (before[r].kart.hold_ticks == 0 && after[r].kart.hold_ticks != 0) rows[1][r] = 1;
        if (locked_loss_mask & bit) rows[2][r] = 1;
        // The second mask wins over the first: a racer in both is charged by row 3 and not by row
        // 0 as well.
        if (items->second_mask & bit) rows[3][r] = 1;
        else if (items->first_mask & bit) rows[0][r] = 1;
        rows[5][r] = uint8_t(requests[r]);
        const uint16_t clock = items->source_lock_clock[r];
        if (clock >= 0x8000) return fail(message, message_size, id, "invalid source lock clock");
        // Charges once for every 64 counts of the clock: 64 and 128 fill row 9, 100 does not, and
        // 0 means no running clock.
        if (clock != 0 && clock % 64 == 0 && (excluded & bit) == 0 && allowed && after[r].kart.hold_ticks == 0 &&
            racing(after[r]))
            rows[9][r] = 1;
    }
    return orvane_mesh_course_coins_resolve(config, state, mode_bit, rules, body_scales, before, after, count, collect,
                                            rows, out, message, message_size);
}

int orvane_mesh_coin_item_tick_fill(const orvane_mesh_items* before, const orvane_mesh_items* after,
                                    const orvane_mesh_item_events* events, orvane_mesh_coin_outcome* outcomes,
                                    orvane_mesh_coin_item_tick* out) {
    if (before == nullptr || after == nullptr || events == nullptr || outcomes == nullptr || out == nullptr ||
        events->count > ORVANE_MESH_COIN_MAX_OUTCOMES)
        return 0;
    // Starts from zero, so the first, second and excluded masks and the lock clocks stay empty
    // unless the caller sets them afterwards.
    orvane_mesh_coin_item_tick t{};
    t.racers_before = before->status.racer_count;
    t.racers_after = after->status.racer_count;
    // A closed item world is a failed one: the turn refuses it.
    t.failed = before->inventory.zero != 0 || after->inventory.zero != 0 ||
                       before->inventory.racer_count != t.racers_before ||
                       after->inventory.racer_count != t.racers_after
                   ? 1
                   : 0;
    // One bit for each racer, so three racers give 7; from eight up the byte is full.
    t.marker_mask = uint8_t(t.racers_after >= 8 ? 0xFF : (1u << t.racers_after) - 1);
    for (uint32_t i = 0; i < events->count; ++i)
        outcomes[i] = {events->events[i].kind, events->events[i].racer, events->events[i].other};
    // The result points into the caller's array and owns no copy. That array must have room for
    // events->count entries and must outlive the turn that reads it.
    t.outcomes = outcomes;
    t.outcome_count = events->count;
    *out = t;
    return 1;
}

uint64_t orvane_mesh_course_coins_hash(const orvane_mesh_course_coins_state* s, uint64_t h) {
    if (s == nullptr || s->enabled > 1) return 0;
    // A disabled state must be all zero and adds nothing to the hash, so the incoming value comes
    // back unchanged.
    if (s->enabled == 0) {
        if (s->available != 0) return 0;
        for (uint32_t r = 0; r < ORVANE_MESH_COIN_RACERS; ++r)
            if (s->coins[r] != 0 || s->lock[r] != 0 || s->scale[r] != 0) return 0;
        return h;
    }
    // The limits here are the widest that a configuration allows, because the configuration itself
    // is not at hand; a cap below 99 is not checked.
    for (uint32_t r = 0; r < ORVANE_MESH_COIN_RACERS; ++r)
        if (s->coins[r] > 99 || s->lock[r] > 8 || !scale_ok(s->scale[r])) return 0;
    h = tova_fnv1a64_update(h, "COI1", 4);
    feed(h, s->enabled, 1);
    // Fields are fed one by one with explicit widths, so padding in the state has no influence on
    // the hash.
    feed(h, s->available, 8);
    for (uint8_t c : s->coins) feed(h, c, 1);
    for (uint8_t l : s->lock) feed(h, l, 1);
    for (int32_t sc : s->scale) feed(h, uint32_t(sc), 4);
    return h;
}
