/*
 * Turns optional rule sections of a pack into plain records. Each parser asks one lookup whether
 * its section is absent, refused or found, checks the words into local storage and assigns the
 * caller's record only after the last check. Five parsers share a template frame; the red shell
 * and banana parsers spell the same frame out around an extra test across fields. The player odds
 * and the roulette share one section kind and are told apart by content id. The parsers keep no
 * state between calls, so they can run in any order.
 */
#include "pack/item_rules.h"

#include "pack/fantel_rules.h"

#include <cstring>

#include "pack/asset_pack_kind.h"
#include "pack/item_table.h"
#include "base/payload_bytes.h"

namespace {

// Just under 256.0 with 16 fraction bits. The validators in item_rules_valid.cpp have their own
// copy of this limit; raise only one and a section could load whose record then fails validation.
constexpr uint32_t kMaxQ16 = 0xFFFFFF;
// Separates the terminator row {0, 255} from the {0, 0} filler rows after it, as both have item 0.
constexpr uint16_t kTerminatorWeight = 255;
constexpr uint32_t kMaxWeightSum = 32767;

// Absent and refused stay apart because the parsers answer 1 to the first and 0 to the second.
enum lookup_result { LOOKUP_ABSENT,
                     LOOKUP_REFUSED,
                     LOOKUP_FOUND };

// Finds (kind, content id) and checks version 1, the exact size, the tag and the field count
// before anything else of the payload is read.
lookup_result rules_payload(const orvane_asset_pack* pack, uint32_t kind, uint32_t content_id, uint64_t size,
                            const char (&tag)[5], uint32_t count, const uint8_t** payload) {
    orvane_asset_pack_section section;
    const int status = orvane_asset_pack_find_section(pack, kind, content_id, &section);
    if (status == ORVANE_ASSET_PACK_NOT_FOUND) return LOOKUP_ABSENT;
    // Any other failure is a refusal, so that a section that cannot be read is not mistaken for
    // one that was left out.
    if (status != ORVANE_ASSET_PACK_OK) return LOOKUP_REFUSED;
    // Must come before the tag test: the exact size, at least 8 bytes for every caller here, keeps
    // the tag and count reads in bounds.
    if (section.version != 1 || section.size != size || !section.data) return LOOKUP_REFUSED;
    if (!orvane_tag_is(section.data, tag) || orvane_le32(section.data + 4) != count) return LOOKUP_REFUSED;
    *payload = section.data;
    return LOOKUP_FOUND;
}

// Reads the field words of a rules payload and checks each against its inclusive range.
struct field_range {
    uint32_t lo;
    uint32_t hi;
};

// N is deduced from both arrays, so a range table and an output of different lengths do not
// compile. On failure out may be partly written, which is why callers pass a local array.
template <size_t N>
bool read_fields(const uint8_t* payload, const field_range (&ranges)[N], uint32_t (&out)[N]) {
    for (size_t i = 0; i < N; ++i) {
        // Words start after the 4-byte tag and the 4-byte count: field 0 is at offset 8, field 15
        // at 68.
        const uint32_t v = orvane_le32(payload + 8 + 4 * i);
        if (v < ranges[i].lo || v > ranges[i].hi) return false;
        out[i] = v;
    }
    return true;
}

// The common frame of the single-record parsers: absent zeroes the destination, a refused
// payload leaves it untouched, a valid one is handed to `store`.
template <typename Record, size_t N, typename Store>
int parse_single(const orvane_asset_pack* pack, uint32_t kind, const char (&tag)[5],
                 const field_range (&ranges)[N], Record* out, Store store) {
    if (!out) return 0;
    const uint8_t* payload = nullptr;
    // The size follows from the number of ranges, so 5 fields need exactly 28 bytes and 8 fields
    // 40.
    switch (rules_payload(pack, kind, 1, 8 + 4 * N, tag, N, &payload)) {
        case LOOKUP_ABSENT:
            // Needs Record to stay plain data. The result is 1 although the zeroed record fails
            // validators such as orvane_mushroom_rules_valid, so 1 alone does not mean that there
            // are usable rules.
            std::memset(out, 0, sizeof *out);
            return 1;
        case LOOKUP_REFUSED:
            return 0;
        case LOOKUP_FOUND:
            break;
    }
    uint32_t v[N];
    if (!read_fields(payload, ranges, v)) return 0;
    // Fields that store does not set stay zero.
    Record record{};
    store(v, record);
    *out = record;
    return 1;
}

}  // namespace

// Walks the listed rows up to the first item 0, then expects the terminator and nothing but
// filler. With count 4, {0x1007, 100}, {0x1005, 50}, {0, 255}, {0, 0} passes: the sum is 150 and
// the walk stops at row 2. The caller must make sure that p holds 4 * count bytes.
int orvane_item_odds_rows_valid(const uint8_t* p, uint32_t count) {
    if (!p) return 0;
    uint32_t sum = 0;
    uint32_t i = 0;
    for (; i < count; ++i) {
        const uint16_t item = orvane_le16(p + 4 * i);
        const uint16_t weight = orvane_le16(p + 4 * i + 2);
        // Leaves before the weight is looked at, so the terminator's 255 never enters the sum.
        if (item == 0) break;
        if (!orvane_item_has(item, ORVANE_ITEM_2D_ODDS) || weight == 0) return 0;
        sum += weight;
        // Tested after each row, so the sum cannot wrap: it is at most 32,767 + 65,535 before a
        // refusal.
        if (sum > kMaxWeightSum) return 0;
    }
    // Also keeps the terminator read below inside the rows; a count of 0 ends here too.
    if (i == 0 || i == count) return 0;  // no listed row, or no terminator among the rows
    if (orvane_le16(p + 4 * i + 2) != kTerminatorWeight) return 0;
    // Starts one past the terminator; a terminator in the last row leaves nothing to check.
    for (++i; i < count; ++i)
        if (orvane_le16(p + 4 * i) != 0 || orvane_le16(p + 4 * i + 2) != 0) return 0;
    return 1;
}

int parse_mushroom_rules(const orvane_asset_pack* pack, orvane_mushroom_rules* out) {
    // Each upper limit fits the field that receives the word, so the casts below lose nothing;
    // 32,767 keeps the int16_t acceleration positive. 0x7E00000 is 2016.0 with 16 fraction bits.
    static constexpr field_range ranges[5] = {{1, 65535}, {0, 65535}, {1, 65535}, {1, 32767}, {1, 0x7E00000}};
    return parse_single(pack, ORVANE_KIND_MUSHROOM_RULES, "MUS1", ranges, out,
                        [](const uint32_t(&v)[5], orvane_mushroom_rules& r) {
                            r.boost_ticks = uint16_t(v[0]);
                            r.single_actor_ticks = uint16_t(v[1]);
                            r.golden_actor_ticks = uint16_t(v[2]);
                            r.acceleration_units = int16_t(v[3]);
                            r.max_speed_q16 = v[4];
                        });
}

int parse_item_status_rules(const orvane_asset_pack* pack, orvane_item_status_rules* out) {
    // One word out of range refuses the whole section: 600, 600, 47 fails on the last word and out
    // keeps its former values.
    static constexpr field_range ranges[3] = {{1, 32767}, {1, 32767}, {48, 32767}};
    return parse_single(pack, ORVANE_KIND_ITEM_STATUS_RULES, "SAT1", ranges, out,
                        [](const uint32_t(&v)[3], orvane_item_status_rules& r) {
                            r.star_player_ticks = uint16_t(v[0]);
                            r.star_cpu_ticks = uint16_t(v[1]);
                            r.lightning_ticks = uint16_t(v[2]);
                        });
}

int parse_fantel_rules(const orvane_asset_pack* pack, orvane_fantel_rules* out) {
    static constexpr field_range ranges[7] = {{1, 32767}, {1, 32767}, {1, 255}, {1, 32767}, {1, 32767}, {1, kMaxQ16}, {1, kMaxQ16}};
    return parse_single(pack, ORVANE_KIND_FANTEL_ITEM_RULES, "FAN1", ranges, out,
                        [](const uint32_t(&v)[7], orvane_fantel_rules& r) { r = orvane_fantel_rules_from_words(v); });
}

int parse_green_shell_rules(const orvane_asset_pack* pack, orvane_green_shell_rules* out) {
    // The same limits as orvane_green_shell_rules_valid, so a record parsed here passes there.
    // Change both together.
    static constexpr field_range ranges[8] = {{0, 32767}, {1, 255}, {0, 65535}, {1, 7}, {1, 32767}, {1, 32767}, {1, kMaxQ16}, {1, kMaxQ16}};
    return parse_single(pack, ORVANE_KIND_GREEN_SHELL_RULES, "GSH1", ranges, out,
                        [](const uint32_t(&v)[8], orvane_green_shell_rules& r) {
                            r.launch_speed_bonus = int16_t(v[0]);
                            r.max_speed = uint16_t(v[1]);
                            r.collision_grace_ticks = uint16_t(v[2]);
                            r.wall_contact_budget = uint16_t(v[3]);
                            r.release_lock_ticks = int16_t(v[4]);
                            r.cpu_hold_ticks = int16_t(v[5]);
                            r.destruction_velocity_q16 = v[6];
                            r.destruction_gravity_q16 = v[7];
                        });
}

int parse_red_shell_rules(const orvane_asset_pack* pack, orvane_red_shell_rules* out) {
    // Position alone ties a range to its payload word and to the v index read below, so a new or
    // moved field must shift in all three.
    static constexpr field_range ranges[16] = {
        {0, 32767}, {1, 255}, {0, 65535}, {1, 255}, {1, 32767}, {1, 32767}, {1, 255}, {1, 255}, {1, 255}, {1, 255}, {1, 255}, {1, 32767}, {1, 32767}, {1, 32767}, {1, kMaxQ16}, {1, kMaxQ16}};
    if (!out) return 0;
    const uint8_t* payload = nullptr;
    // 72 is 8 + 4 * 16; here size and count are written by hand and must follow the range table.
    switch (rules_payload(pack, ORVANE_KIND_RED_SHELL_RULES, 1, 72, "RSH1", 16, &payload)) {
        case LOOKUP_ABSENT:
            std::memset(out, 0, sizeof *out);
            return 1;
        case LOOKUP_REFUSED:
            return 0;
        case LOOKUP_FOUND:
            break;
    }
    uint32_t v[16];
    if (!read_fields(payload, ranges, v)) return 0;
    // Equal values pass: a lock of 30 with an arming time of 30 loads, 31 with 30 is refused.
    // orvane_red_shell_rules_valid applies the same test.
    if (v[4] > v[11]) return 0;  // the release lock must end before the trap arms
    orvane_red_shell_rules r{};
    r.launch_speed_bonus = v[0];
    r.max_launch_speed = v[1];
    r.collision_grace_ticks = v[2];
    r.route_budget = v[3];
    r.release_lock_ticks = v[4];
    r.cpu_hold_ticks = v[5];
    r.flight_speed_50 = v[6];
    r.flight_speed_100 = v[7];
    r.flight_speed_150 = v[8];
    r.acceleration = v[9];
    r.deceleration = v[10];
    r.trap_arm_ticks = v[11];
    r.trap_lifetime_ticks = v[12];
    r.trap_lock_ticks = v[13];
    r.destruction_velocity_q16 = v[14];
    r.destruction_gravity_q16 = v[15];
    *out = r;
    return 1;
}

int parse_banana_rules(const orvane_asset_pack* pack, orvane_banana_rules* out) {
    static constexpr field_range ranges[9] = {{1, kMaxQ16}, {1, 32767}, {1, kMaxQ16}, {1, kMaxQ16}, {0, 65535}, {1, 32767}, {1, 32767}, {1, kMaxQ16}, {1, kMaxQ16}};
    if (!out) return 0;
    const uint8_t* payload = nullptr;
    // 44 is 8 + 4 * 9.
    switch (rules_payload(pack, ORVANE_KIND_BANANA_RULES, 1, 44, "BAN1", 9, &payload)) {
        case LOOKUP_ABSENT:
            std::memset(out, 0, sizeof *out);
            return 1;
        case LOOKUP_REFUSED:
            return 0;
        case LOOKUP_FOUND:
            break;
    }
    uint32_t v[9];
    if (!read_fields(payload, ranges, v)) return 0;
    // Filled before the section is fully accepted, because the throw-arc test takes a whole
    // record; it stays local until that test passes.
    orvane_banana_rules r{};
    r.throw_speed_q16 = v[0];
    r.cpu_flight_ticks = v[1];
    r.throw_velocity_q16 = v[2];
    r.throw_gravity_q16 = v[3];
    r.collision_grace_ticks = v[4];
    r.release_lock_ticks = v[5];
    r.cpu_hold_ticks = v[6];
    r.destruction_velocity_q16 = v[7];
    r.destruction_gravity_q16 = v[8];
    // The throw-arc bounds are the race validator's own test; one definition serves both.
    if (!orvane_banana_rules_valid(&r)) return 0;
    *out = r;
    return 1;
}

int parse_shell_orbit_rules(const orvane_asset_pack* pack, orvane_shell_orbit_rules* out) {
    static constexpr field_range ranges[3] = {{1, 255}, {1, 65535}, {1, 65535}};
    return parse_single(pack, ORVANE_KIND_SHELL_ORBIT_RULES, "ORB1", ranges, out,
                        [](const uint32_t(&v)[3], orvane_shell_orbit_rules& r) {
                            r.radius_multiplier = v[0];
                            r.angle_step = v[1];
                            r.animation_period = v[2];
                        });
}

int parse_player_item_odds(const orvane_asset_pack* pack, orvane_player_item_odds* out) {
    if (!out) return 0;
    orvane_player_item_odds odds{};
    uint32_t present = 0;
    // Absent tables are only skipped here; whether the set is complete is decided by the count
    // after the loop.
    for (uint32_t id = 1; id <= ORVANE_PLAYER_ODDS_TABLES; ++id) {
        const uint8_t* payload = nullptr;
        const lookup_result found =
            rules_payload(pack, ORVANE_KIND_ITEM_ODDS, id, 8 + 4 * ORVANE_PLAYER_ODDS_ROWS, "GPW1",
                          ORVANE_PLAYER_ODDS_ROWS, &payload);
        if (found == LOOKUP_ABSENT) continue;
        if (found == LOOKUP_REFUSED) return 0;
        if (!orvane_item_odds_rows_valid(payload + 8, ORVANE_PLAYER_ODDS_ROWS)) return 0;
        // Content ids start at 1 and brackets at 0, so id 3 fills rows 32 to 47.
        orvane_gp_item_odds_entry* rows = odds.rows + (id - 1) * ORVANE_PLAYER_ODDS_ROWS;
        for (uint32_t r = 0; r < ORVANE_PLAYER_ODDS_ROWS; ++r) {
            rows[r].item = orvane_le16(payload + 8 + 4 * r);
            rows[r].weight = orvane_le16(payload + 10 + 4 * r);
        }
        ++present;
    }
    if (present != 0 && present != ORVANE_PLAYER_ODDS_TABLES) return 0;
    // With no table found, no row was written and odds is still all zero.
    odds.present = present == ORVANE_PLAYER_ODDS_TABLES ? 1 : 0;
    *out = odds;
    return 1;
}

// The payload has a fixed layout: codes at offset 8, durations at 28, thresholds at 82, values at
// 98 and lightning frames at 162, ending at 176. The count word must be 10, which matches the
// codes; the other lengths are held only by the exact size.
int parse_roulette_rules(const orvane_asset_pack* pack, orvane_gp_roulette_rules* out) {
    if (!out) return 0;
    const uint8_t* p = nullptr;
    switch (rules_payload(pack, ORVANE_KIND_ITEM_ODDS, ORVANE_ROULETTE_CONTENT_ID, 176, "RLT1", 10, &p)) {
        case LOOKUP_ABSENT:
            std::memset(out, 0, sizeof *out);
            return 1;
        case LOOKUP_REFUSED:
            return 0;
        case LOOKUP_FOUND:
            break;
    }
    orvane_gp_roulette_rules r{};
    for (int i = 0; i < 10; ++i) {
        r.item_codes[i] = orvane_le16(p + 8 + 2 * i);
        if (!orvane_item_has(r.item_codes[i], ORVANE_ITEM_2D_FACE)) return 0;
    }
    for (int i = 0; i < 27; ++i) {
        const int16_t d = orvane_le16s(p + 28 + 2 * i);
        // A word of 0x8000 or more reads as negative and fails here too, which gives the upper
        // limit of 32,767 without a second test.
        if (d < 1) return 0;
        r.durations[i] = uint16_t(d);
    }
    for (int i = 0; i < 8; ++i) {
        r.thresholds[i] = orvane_le16(p + 82 + 2 * i);
        // Equal neighbours are refused as well: 10, 20, 20 fails at the third. The first threshold
        // may be any value.
        if (i > 0 && r.thresholds[i] <= r.thresholds[i - 1]) return 0;
    }
    for (int i = 0; i < 16; ++i) {
        // Offset 98 is not a multiple of four, so these words must not be read through a uint32_t
        // pointer.
        r.values[i] = orvane_le32(p + 98 + 4 * i);
        if (r.values[i] < 1 || r.values[i] > 65535) return 0;
    }
    for (int i = 0; i < 14; ++i) {
        // Byte 0xFF becomes -1 and is accepted; 0x04 and 0x80 are refused.
        r.lightning_frames[i] = int8_t(p[162 + i]);
        if (r.lightning_frames[i] < -1 || r.lightning_frames[i] > 3) return 0;
    }
    // Lets callers tell a loaded roulette from an absent one, since both return 1.
    r.present = 1;
    *out = r;
    return 1;
}
