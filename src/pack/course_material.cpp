/*
 * Checks a versioned course material payload, finds its blocks and copies them into the race
 * record. The layout is cumulative: each version keeps the earlier blocks at the same offsets and
 * appends one, so the version alone tells which blocks exist, and a null block pointer means the
 * version is too old. parse_material runs size check, layout, value checks and copying in that
 * order, so a refused section leaves the race as it was. A second entry point scans a whole pack
 * for the mushroom voices and accepts them only if every section that carries them agrees.
 */
#include "pack/course_material.h"

#include <cstring>

#include "pack/asset_pack_kind.h"
#include "pack/item_table.h"
#include "base/payload_bytes.h"
#include "pack/recovered_race.h"

namespace {

// Payload offsets of the blocks; each version's payload ends where the next version's block
// would start.
constexpr uint64_t kTable = 8;
constexpr uint64_t kWord = 264;
constexpr uint64_t kByte = 268;
constexpr uint64_t kHalfword = 272;
constexpr uint64_t kSpeedValues = 276;
constexpr uint64_t kCpuItemTables = 288;
constexpr uint64_t kByteRows[3] = {1440, 1448, 1456};
constexpr uint64_t kShellDelays = 1464;
constexpr uint64_t kMushroomVoices = 1470;
constexpr uint64_t kWideTable = 1502;
constexpr uint64_t kBattleOdds = 3680;
constexpr uint64_t kRuleByte = 3804;
constexpr uint64_t kRuleValues6 = 3808;
constexpr uint64_t kRuleValues3 = 3832;
// Indexed by version; entry 0 only fills the unused version 0. Version 6, for example, ends at
// 1440: the CPU item tables start at 288 and hold three classes of 384 bytes.
constexpr uint64_t kPayloadEnd[ORVANE_MATERIAL_MAX_VERSION + 1] = {
    0, 264, 268, 272, 276, 288, 1440, 1448, 1456, 1464, 1470, 1502, 3680, 3804, 3808, 3832, 3844};

constexpr uint32_t kCpuVariantCodes = 64;
// Three variants of 64 two-byte codes, 384 bytes per engine class.
constexpr uint64_t kCpuClassBytes = 3 * kCpuVariantCodes * 2;
constexpr uint64_t kBattleRowBytes = ORVANE_BATTLE_ODDS_ROWS * 4;

// The size must match exactly, with neither missing nor trailing bytes. That is what keeps every
// fixed offset used later inside the payload. The version range is tested first because the
// version indexes kPayloadEnd.
bool version_and_size_ok(const orvane_asset_pack_section* s) {
    return s && s->data && s->version >= 1 && s->version <= ORVANE_MATERIAL_MAX_VERSION &&
           s->size == kPayloadEnd[s->version];
}

bool in(uint64_t v, uint64_t lo, uint64_t hi) { return v >= lo && v <= hi; }

// Code 0 is accepted without asking the item table; any other code must be an item the 2D odds
// allow.
bool cpu_item_code_ok(uint16_t code) { return code == 0 || orvane_item_has(code, ORVANE_ITEM_2D_ODDS); }

// One battle odds row of ten {item, weight} entries: items up to the first item 0, each an item
// odds tables may name (at most nine, so the tenth entry is never an item); that entry's weight
// 255 and only {0, 0} after it; the weights of the items sum to 1 to 32,767. Unlike the
// player odds, a single item may weigh 0: only the row's sum must be positive.
bool battle_row_valid(const uint8_t* p) {
    uint32_t sum = 0;
    uint32_t i = 0;
    for (; i < ORVANE_BATTLE_ODDS_ROWS; ++i) {
        const uint16_t item = orvane_le16(p + 4 * i);
        if (item == 0) break;
        if (!orvane_item_has(item, ORVANE_ITEM_2D_ODDS)) return false;
        sum += orvane_le16(p + 4 * i + 2);
    }
    // The index test must come first: with no terminator i is already past the row, and reading
    // its weight would leave the row.
    if (i == ORVANE_BATTLE_ODDS_ROWS || orvane_le16(p + 4 * i + 2) != 255) return false;
    for (++i; i < ORVANE_BATTLE_ODDS_ROWS; ++i)
        if (orvane_le16(p + 4 * i) != 0 || orvane_le16(p + 4 * i + 2) != 0) return false;
    return in(sum, 1, 32767);
}

// Every check of a payload whose layout is known; reads nothing outside the blocks.
bool material_valid(const orvane_material_blocks& b) {
    if (!orvane_tag_is(b.header, "MAT1")) return false;
    if (b.word && orvane_le32(b.word) > 0x7FFF0000u) return false;
    if (b.byte && orvane_le32(b.byte) > 255) return false;
    if (b.halfword && orvane_le32(b.halfword) > 65535) return false;
    if (b.rule_values_3) {
        const uint8_t* p = b.rule_values_3;
        if (!in(orvane_le32(p), 16, 256) || !in(orvane_le32(p + 4), 1, 16384) || !in(orvane_le32(p + 8), 1, 600))
            return false;
    }
    if (b.rule_values_6) {
        uint32_t v[6];
        for (int i = 0; i < 6; ++i) {
            v[i] = orvane_le32(b.rule_values_6 + 4 * i);
            if (v[i] > 65535) return false;
        }
        // The limits depend on each other: the second value may not exceed the first, and the
        // third must be nonzero and below the fourth. With a first value of 100, the second may be
        // 1 to 100.
        if (!in(v[0], 1, 2016) || !in(v[1], 1, v[0]) || v[2] == 0 || v[2] >= v[3] || v[3] > 32768 ||
            !in(v[4], 1, 7) || !in(v[5], 16, 256))
            return false;
    }
    if (b.rule_byte && !in(orvane_le32(b.rule_byte), 1, 127)) return false;
    if (b.battle_odds) {
        for (uint32_t row = 0; row < ORVANE_BATTLE_ODDS_BRACKETS; ++row)
            if (!battle_row_valid(b.battle_odds + row * kBattleRowBytes)) return false;
        // The word straight after the three 40-byte rows, at block offset 120; it becomes
        // respawn_ticks.
        if (!in(orvane_le32(b.battle_odds + 3 * kBattleRowBytes), 1, 3600)) return false;
    }
    if (b.mushroom_voices)
        for (uint32_t i = 0; i < ORVANE_MATERIAL_VOICE_COUNT; ++i)
            if (orvane_le16(b.mushroom_voices + 2 * i) == 0) return false;
    if (b.speed_values)
        for (uint32_t i = 0; i < ORVANE_MATERIAL_SPEED_VALUES; ++i)
            if (orvane_le16(b.speed_values + 2 * i) > 2016) return false;
    if (b.cpu_item_tables)
        for (uint32_t i = 0; i < ORVANE_MATERIAL_ENGINE_CLASSES * 3 * kCpuVariantCodes; ++i)
            if (!cpu_item_code_ok(orvane_le16(b.cpu_item_tables + 2 * i))) return false;
    for (const uint8_t* row : b.byte_rows)
        if (row)
            for (int i = 0; i < 8; ++i)
                if (row[i] > 3) return false;
    return true;
}

}  // namespace

// Sets pointers into the section's own bytes and copies nothing, so the blocks are usable only
// while the payload stays in place. It checks neither the tag nor any block's values; callers do
// that. On failure out is not written.
int material_layout(const orvane_asset_pack_section* section, uint32_t table_length, orvane_material_blocks* out) {
    if (!out || !version_and_size_ok(section) || table_length != ORVANE_MATERIAL_TABLE_LENGTH) return 0;
    const uint8_t* p = section->data;
    const uint32_t v = section->version;
    orvane_material_blocks b{};
    b.header = p;
    b.table = p + kTable;
    if (v >= 2) b.word = p + kWord;
    if (v >= 3) b.byte = p + kByte;
    if (v >= 4) b.halfword = p + kHalfword;
    if (v >= 5) b.speed_values = p + kSpeedValues;
    if (v >= 6) b.cpu_item_tables = p + kCpuItemTables;
    // Versions 7, 8 and 9 add one row each: version 8 has rows 0 and 1, and row 2 stays null.
    for (uint32_t i = 0; i < 3; ++i)
        if (v >= 7 + i) b.byte_rows[i] = p + kByteRows[i];
    if (v >= 10) b.shell_delays = p + kShellDelays;
    if (v >= 11) b.mushroom_voices = p + kMushroomVoices;
    if (v >= 12) b.wide_table = p + kWideTable;
    if (v >= 13) b.battle_odds = p + kBattleOdds;
    if (v >= 14) b.rule_byte = p + kRuleByte;
    if (v >= 15) b.rule_values_6 = p + kRuleValues6;
    if (v >= 16) b.rule_values_3 = p + kRuleValues3;
    *out = b;
    return 1;
}

int parse_material(const orvane_asset_pack_section* section, orvane_recovered_race* race) {
    // The size check has to precede the read of the table length at offset 4, although
    // material_layout repeats it.
    if (!race || !version_and_size_ok(section)) return 0;
    orvane_material_blocks b;
    if (!material_layout(section, orvane_le32(section->data + 4), &b)) return 0;
    if (!material_valid(b)) return 0;

    // Everything passed: only now is the race record written.
    orvane_course_material& first = race->course_material;
    orvane_course_item_tables& second = race->course_item_tables;
    orvane_track_material& view = race->track_material;
    // Clearing all three parts first means blocks absent from this version read as zero, with null
    // pointers and unset present flags, even if the record held another course before.
    std::memset(&first, 0, sizeof first);
    std::memset(&second, 0, sizeof second);
    std::memset(&view, 0, sizeof view);

    if (b.battle_odds) {
        orvane_gp_battle_odds& odds = second.battle_odds;
        for (uint32_t i = 0; i < ORVANE_BATTLE_ODDS_BRACKETS * ORVANE_BATTLE_ODDS_ROWS; ++i) {
            odds.rows[i].item = orvane_le16(b.battle_odds + 4 * i);
            odds.rows[i].weight = orvane_le16(b.battle_odds + 4 * i + 2);
        }
        odds.respawn_ticks = uint16_t(orvane_le32(b.battle_odds + 3 * kBattleRowBytes));
        // These later blocks need version 14 or above, which also has the battle odds, so nesting
        // them here loses none.
        if (b.rule_values_3)
            for (int i = 0; i < 3; ++i) odds.battle_params[i] = uint16_t(orvane_le32(b.rule_values_3 + 4 * i));
        if (b.rule_values_6)
            for (int i = 0; i < 6; ++i) odds.navigation[i] = uint16_t(orvane_le32(b.rule_values_6 + 4 * i));
        if (b.rule_byte) odds.bomb_delay = uint8_t(orvane_le32(b.rule_byte));
        second.battle_odds_present = 1;
    }
    if (b.wide_table)
        for (uint32_t i = 0; i < ORVANE_MATERIAL_WIDE_TABLE_LENGTH; ++i)
            first.wide_table[i] = orvane_le16s(b.wide_table + 2 * i);
    if (b.mushroom_voices)
        for (uint32_t i = 0; i < ORVANE_MATERIAL_VOICE_COUNT; ++i)
            first.mushroom_voices[i] = orvane_le16(b.mushroom_voices + 2 * i);

    std::memcpy(first.table, b.table, ORVANE_MATERIAL_TABLE_LENGTH);
    // The view points into the same race record, not into the payload. The section may go away
    // afterwards, but a plain copy of the record would still point at the original's table and
    // speed values.
    view.table = first.table;
    view.table_size = ORVANE_MATERIAL_TABLE_LENGTH;
    view.table_offset = 0;
    if (b.speed_values) {
        for (uint32_t i = 0; i < ORVANE_MATERIAL_SPEED_VALUES; ++i)
            first.speed_values[i] = orvane_le16(b.speed_values + 2 * i);
        view.speed_values = first.speed_values;
        view.speed_value_count = ORVANE_MATERIAL_SPEED_VALUES;
    }

    if (b.cpu_item_tables) {
        // Codes are stored by class, variant, row and rank. Class 1, variant 2, row 3, rank 5 is
        // code 2 * 64 + 3 * 8 + 5 = 157 of its class, at payload offset 288 + 384 + 314 = 986.
        for (uint32_t c = 0; c < ORVANE_MATERIAL_ENGINE_CLASSES; ++c) {
            const uint8_t* codes = b.cpu_item_tables + c * kCpuClassBytes;
            orvane_gp_cpu_item_table& table = second.cpu_item_tables[c];
            for (uint32_t variant = 0; variant < 3; ++variant)
                for (uint32_t row = 0; row < 8; ++row)
                    for (uint32_t rank = 0; rank < 8; ++rank)
                        table.codes[variant][row][rank] =
                            orvane_le16(codes + 2 * (variant * kCpuVariantCodes + row * 8 + rank));
            // The byte rows and shell delays are course-wide: every engine class gets the same.
            if (b.shell_delays) {
                // The six bytes are three green delays followed by three red ones.
                std::memcpy(table.green_delays, b.shell_delays, 3);
                std::memcpy(table.red_delays, b.shell_delays + 3, 3);
                table.delays_present = 1;
            }
            for (uint32_t r = 0; r < 3; ++r)
                if (b.byte_rows[r]) {
                    std::memcpy(table.byte_rows[r].bytes, b.byte_rows[r], 8);
                    table.byte_rows[r].present = 1;
                }
        }
        second.cpu_item_table_count = ORVANE_MATERIAL_ENGINE_CLASSES;
    }
    return 1;
}

int orvane_recovered_mushroom_voices(const orvane_asset_pack* pack, uint16_t out[ORVANE_MATERIAL_VOICE_COUNT]) {
    // Either the raw bytes or a section array is enough as a source.
    if (!pack || !out || (!pack->bytes && !pack->sections) || pack->section_count == 0) return 0;
    const uint8_t* kept = nullptr;
    for (uint32_t i = 0; i < pack->section_count; ++i) {
        orvane_asset_pack_section s;
        if (orvane_asset_pack_section_at(pack, i, &s) != ORVANE_ASSET_PACK_OK) return 0;
        if (s.kind != ORVANE_KIND_COURSE_MATERIAL) continue;
        // One malformed material section fails the whole call, even when another section has good
        // voices.
        if (!version_and_size_ok(&s) || !orvane_tag_is(s.data, "MAT1")) return 0;
        orvane_material_blocks b;
        if (!material_layout(&s, orvane_le32(s.data + 4), &b)) return 0;
        // Versions below 11 carry no voices and are passed over, not counted as a disagreement.
        if (!b.mushroom_voices) continue;
        for (uint32_t v = 0; v < ORVANE_MATERIAL_VOICE_COUNT; ++v)
            if (orvane_le16(b.mushroom_voices + 2 * v) == 0) return 0;
        // The first voices found become the reference and later ones must match byte for byte.
        // kept points at payload bytes, not into the local s, so it outlasts the loop pass.
        if (!kept)
            kept = b.mushroom_voices;
        else if (std::memcmp(kept, b.mushroom_voices, 2 * ORVANE_MATERIAL_VOICE_COUNT) != 0)
            return 0;
    }
    // Reached with no voices when no section had them; out is written only after the whole scan
    // succeeds.
    if (!kept) return 0;
    for (uint32_t v = 0; v < ORVANE_MATERIAL_VOICE_COUNT; ++v) out[v] = orvane_le16(kept + 2 * v);
    return 1;
}
