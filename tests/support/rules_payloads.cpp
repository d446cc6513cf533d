/*
 * Builds rules sections byte by byte at fixed offsets and wraps them as entries of a pack image.
 * Except for the affine builder, which grows its buffer table by table, a payload builder first
 * sizes a zero-filled buffer and then writes a tag, a count and its values, so bytes it does not
 * touch read as zero. No payload stores its section version, so the version passed to rules_entry
 * has to match the one the payload was built for. rules_shared_entries collects the default
 * sections, and rules_pack_open turns a list of entries into an image with a view over it.
 */
#include "support/rules_payloads.h"

#include <cstring>

#include "support/le_bytes.h"

namespace {

// Copies exactly four characters and no terminator. The buffer must already reach at + 4, because
// nothing here grows it.
void put_tag(rules_bytes& p, size_t at, const char* tag) { std::memcpy(p.data() + at, tag, 4); }

}  // namespace

// Versions are cumulative: each one keeps all earlier blocks at the same offsets and appends its
// own, so every block below is guarded by a minimum version. A new version needs its end offset in
// kEnd as well as its own block.
rules_bytes rules_material_payload(uint32_t version) {
    // Payload size of each version: the end of its last block.
    static const size_t kEnd[17] = {0, 264, 268, 272, 276, 288, 1440, 1448, 1456,
                                    1464, 1470, 1502, 3680, 3804, 3808, 3832, 3844};
    // Must come before the kEnd lookup, which has entries only up to 16. An unknown version yields
    // an empty payload.
    if (version < 1 || version > 16) return {};
    rules_bytes p(kEnd[version], 0);
    put_tag(p, 0, "MAT1");
    le_put32(p, 4, 256);
    for (size_t i = 0; i < 256; ++i) p[8 + i] = uint8_t(i ^ 0x5A);
    if (version >= 2) le_put32(p, 264, 0x12340000);
    if (version >= 3) le_put32(p, 268, 200);
    // 40000 is above 32767, so a reader that took the halfword as signed would get -25536.
    if (version >= 4) le_put32(p, 272, 40000);
    if (version >= 5)
        for (size_t i = 0; i < 6; ++i) le_put16(p, 276 + 2 * i, uint32_t(100 * (i + 1)));
    // Index 4 gives 0, 5 gives 0x1005 and 14 gives 0x1001. The 576 halfwords fill 288 to 1439, up
    // to the first byte row.
    if (version >= 6)
        for (size_t i = 0; i < 576; ++i) le_put16(p, 288 + 2 * i, i % 4 == 0 ? 0 : uint32_t(0x1000 + i % 13));
    // Versions 7, 8 and 9 add one 8-byte row each. Row 2 needs version 9, starts at 1456 and holds
    // 2, 3, 0, 1, 2, 3, 0, 1.
    for (size_t r = 0; r < 3; ++r)
        if (version >= 7 + r)
            for (size_t j = 0; j < 8; ++j) p[1440 + 8 * r + j] = uint8_t((r + j) % 4);
    if (version >= 10)
        for (size_t i = 0; i < 6; ++i) p[1464 + i] = uint8_t(i + 1);
    if (version >= 11)
        for (size_t v = 0; v < 16; ++v) le_put16(p, 1470 + 2 * v, uint32_t(0x100 + v));
    // The entries run from -544 through 0 at index 544 to 544. Negative ones are kept as their low
    // 16 bits, so entry 0 is 0xFDE0.
    if (version >= 12)
        for (size_t e = 0; e < 1089; ++e) le_put16(p, 1502 + 2 * e, uint32_t(int32_t(e) - 544));
    if (version >= 13) {
        // Rows are 40 bytes apart (3680, 3720, 3760) but only the first 12 bytes are written; the
        // other 28 stay zero from the initial fill.
        for (size_t b = 0; b < 3; ++b) {
            const size_t row = 3680 + 40 * b;
            le_put16(p, row + 0, uint32_t(0x1000 + b));
            le_put16(p, row + 2, 10);
            le_put16(p, row + 4, 0x1005);
            le_put16(p, row + 6, 20);
            le_put16(p, row + 8, 0);
            le_put16(p, row + 10, 255);
        }
        // Follows the third row, 3680 + 3 * 40 = 3800, and completes version 13 at 3804.
        le_put32(p, 3800, 600);
    }
    if (version >= 14) le_put32(p, 3804, 60);
    if (version >= 15) {
        const uint32_t six[6] = {1000, 500, 64, 4096, 3, 32};
        for (size_t i = 0; i < 6; ++i) le_put32(p, 3808 + 4 * i, six[i]);
    }
    if (version >= 16) {
        const uint32_t three[3] = {64, 512, 300};
        for (size_t i = 0; i < 3; ++i) le_put32(p, 3832 + 4 * i, three[i]);
    }
    return p;
}

// The length follows from the field count: seven Fantel fields give 8 + 4 * 7 = 36 bytes. An empty
// list gives just the tag and a zero count.
rules_bytes rules_words_payload(const char* tag, const std::vector<uint32_t>& fields) {
    rules_bytes p(8 + 4 * fields.size(), 0);
    put_tag(p, 0, tag);
    le_put32(p, 4, uint32_t(fields.size()));
    for (size_t i = 0; i < fields.size(); ++i) le_put32(p, 8 + 4 * i, fields[i]);
    return p;
}

// Not the values cart_plant_rules plants: the cartridge gives 30 and 32 where this list has 300
// and 128. Item status, red shell, banana and shell orbit differ too, so expectations for one
// source do not fit the other.
std::vector<uint32_t> rules_mushroom_fields() { return {300, 40, 600, 128, 0x400000}; }
std::vector<uint32_t> rules_item_status_fields() { return {400, 300, 120}; }
std::vector<uint32_t> rules_fantel_fields() { return {120, 60, 40, 512, 256, 0x20000, 0x1000}; }
std::vector<uint32_t> rules_green_shell_fields() { return {0x200, 8, 10, 3, 20, 60, 0x30000, 0x2000}; }
std::vector<uint32_t> rules_red_shell_fields() {
    return {0x100, 6, 12, 32, 20, 60, 3, 4, 5, 16, 8, 30, 600, 40, 0x30000, 0x2000};
}
std::vector<uint32_t> rules_banana_fields() { return {0x30000, 30, 0x10000, 0x800, 10, 40, 60, 0x30000, 0x2000}; }
std::vector<uint32_t> rules_shell_orbit_fields() { return {12, 0x400, 8}; }

rules_bytes rules_odds_payload(const std::vector<orvane_gp_item_odds_entry>& rows) {
    rules_bytes p(72, 0);
    put_tag(p, 0, "GPW1");
    le_put32(p, 4, 16);
    // The size and the stored count are 16 rows whatever is passed in. Rows past the sixteenth are
    // dropped, since they would land beyond the 72 bytes.
    for (size_t i = 0; i < rows.size() && i < 16; ++i) {
        le_put16(p, 8 + 4 * i, rows[i].item);
        le_put16(p, 10 + 4 * i, rows[i].weight);
    }
    return p;
}

std::vector<raw_pack_entry> rules_player_odds_entries() {
    std::vector<raw_pack_entry> entries;
    for (uint32_t k = 1; k <= 11; ++k) {
        // Table 8 names item 0x1007 twice, with weights 80 and 5, because its first code is 0x1000
        // + 7.
        const std::vector<orvane_gp_item_odds_entry> rows = {
            {uint16_t(0x1000 + k - 1), uint16_t(10 * k)}, {0x1007, 5}, {0, 255}};
        entries.push_back(rules_entry(58, k, 1, rules_odds_payload(rows)));
    }
    return entries;
}

// The blocks lie back to back without padding: items at 8, durations at 28, thresholds at 82,
// values at 98 and frames at 162, ending at 176. Changing one block's length moves all that
// follow.
rules_bytes rules_roulette_payload() {
    rules_bytes p(176, 0);
    put_tag(p, 0, "RLT1");
    le_put32(p, 4, 10);
    for (size_t i = 0; i < 10; ++i) le_put16(p, 8 + 2 * i, uint32_t(0x1000 + i));
    for (size_t i = 0; i < 27; ++i) le_put16(p, 28 + 2 * i, uint32_t(2 + i));
    const uint16_t thresholds[8] = {2, 6, 12, 20, 30, 42, 56, 72};
    for (size_t i = 0; i < 8; ++i) le_put16(p, 82 + 2 * i, thresholds[i]);
    for (size_t i = 0; i < 16; ++i) le_put32(p, 98 + 4 * i, uint32_t(0x100 + i));
    // The pattern is -1, 0, 1, 2, 3 and repeats; -1 is stored as the byte 0xFF.
    for (size_t i = 0; i < 14; ++i) p[162 + i] = uint8_t(int8_t(int(i % 5) - 1));
    return p;
}

rules_bytes rules_gp_points_payload(uint32_t version, uint32_t retry_credits) {
    // Any version other than 1 or 2 gets the 112-byte size, which is 20 + 4 * 23.
    const size_t size = version == 1 ? 16 : version == 2 ? 20
                                                         : 112;
    rules_bytes p(size, 0);
    put_tag(p, 0, "GPT1");
    le_put32(p, 4, 8);
    const uint8_t points[8] = {10, 8, 6, 4, 3, 2, 1, 0};
    std::memcpy(p.data() + 8, points, 8);
    if (version >= 2) le_put32(p, 16, retry_credits);
    if (version >= 3)
        for (uint32_t w = 0; w < 23; ++w) {
            // The subtraction is done on signed values: word 0 is -1000, word 11 is 100, words 12
            // to 14 are 120, 130 and 140, and word 15 is 500.
            const int32_t v = (w >= 12 && w <= 14) ? int32_t(10 * w) : int32_t(100 * w) - 1000;
            le_put32(p, 20 + 4 * w, uint32_t(v));
        }
    return p;
}

rules_bytes rules_cirrel_payload(const rules_cirrel_spec& spec) {
    const size_t f = spec.frames.size();
    // Version 1 ends after 8 + 4 * 32 = 136 bytes. Version 2 adds a 16-byte header and 4 bytes per
    // frame, and version 3 another 24 bytes, so the default three frames give 188.
    const size_t size = spec.version == 1 ? 136 : spec.version == 2 ? 152 + 4 * f
                                                                    : 176 + 4 * f;
    rules_bytes p(size, 0);
    put_tag(p, 0, "CRL1");
    le_put32(p, 4, 16);
    for (uint32_t i = 0; i < 32; ++i) le_put32(p, 8 + 4 * i, uint32_t(int32_t(4 * i) - 64));
    if (spec.version >= 2) {
        put_tag(p, 136, "FCR1");
        le_put16(p, 140, uint32_t(f));
        for (size_t i = 0; i < 3; ++i) le_put16(p, 142 + 2 * i, spec.phases[i]);
        // A frame takes 4 bytes: the code, a zero byte, then the ticks as a halfword.
        for (size_t i = 0; i < f; ++i) {
            p[152 + 4 * i] = spec.frames[i].code;
            le_put16(p, 154 + 4 * i, spec.frames[i].ticks);
        }
    }
    if (spec.version >= 3) {
        // This block has no fixed offset, as it follows the frames: three frames put it at 164.
        const size_t at = 152 + 4 * f;
        put_tag(p, at, "IAC1");
        le_put16(p, at + 4, 8);
        for (size_t i = 0; i < 8; ++i) le_put16(p, at + 8 + 2 * i, spec.intro[i]);
    }
    return p;
}

std::vector<rules_affine_table> rules_affine_tables() {
    const uint32_t ids[5] = {1, 4, 5, 6, 7};
    std::vector<rules_affine_table> tables;
    for (int t = 0; t < 5; ++t) {
        rules_affine_table table{ids[t], {}};
        // The inclusive bound gives table t its t + 1 steps. The last step of the last table is
        // {0x144, -0x104, 5, 0}.
        for (int i = 0; i <= t; ++i)
            table.steps.push_back({int16_t(0x100 + 16 * t + i), int16_t(-(0x100 + i)), int8_t(i + 1), 0});
        tables.push_back(table);
    }
    return tables;
}

// Tables have no stored offsets, so a reader must walk them in order using each step count. The
// five default tables with 15 steps take 8 + 5 * 8 + 15 * 6 = 138 bytes.
rules_bytes rules_affine_payload(const std::vector<rules_affine_table>& tables) {
    rules_bytes p(8, 0);
    put_tag(p, 0, "AFR1");
    le_put32(p, 4, uint32_t(tables.size()));
    for (const rules_affine_table& t : tables) {
        // An index rather than a pointer, so it stays valid when the resize moves the buffer.
        size_t at = p.size();
        p.resize(at + 8 + 6 * t.steps.size());
        le_put32(p, at, t.id);
        le_put32(p, at + 4, uint32_t(t.steps.size()));
        at += 8;
        for (const orvane_driver_affine_step& s : t.steps) {
            le_put16(p, at, uint16_t(s.horizontal));
            le_put16(p, at + 2, uint16_t(s.vertical));
            p[at + 4] = uint8_t(s.ticks);
            p[at + 5] = s.reserved;
            at += 6;
        }
    }
    return p;
}

rules_bytes rules_driver_art_payload() {
    rules_bytes p(56, 0);
    put_tag(p, 0, "DAR1");
    le_put32(p, 4, 16);
    for (size_t i = 0; i < 16; ++i) {
        le_put16(p, 8 + 2 * i, uint32_t(100 * i));
        p[40 + i] = i % 2 == 0 ? 3 : 7;
    }
    return p;
}

raw_pack_entry rules_entry(uint32_t kind, uint32_t content_id, uint32_t version, const rules_bytes& payload,
                           uint32_t flags) {
    raw_pack_entry e;
    e.kind = kind;
    e.content_id = content_id;
    e.version = version;
    e.flags = flags;
    e.payload = payload;
    return e;
}

std::vector<raw_pack_entry> rules_shared_entries() {
    std::vector<raw_pack_entry> entries;
    // The version 3 here relies on the default of rules_cirrel_spec; if that default changes, this
    // number must follow.
    entries.push_back(rules_entry(38, 1, 3, rules_cirrel_payload()));
    entries.push_back(rules_entry(59, 1, 3, rules_gp_points_payload(3)));
    for (raw_pack_entry& e : rules_player_odds_entries()) entries.push_back(e);
    // Shares kind 58 with the eleven odds tables and is told apart by content id 12.
    entries.push_back(rules_entry(58, 12, 1, rules_roulette_payload()));
    entries.push_back(rules_entry(60, 1, 1, rules_words_payload("MUS1", rules_mushroom_fields())));
    entries.push_back(rules_entry(61, 1, 1, rules_words_payload("SAT1", rules_item_status_fields())));
    entries.push_back(rules_entry(62, 1, 1, rules_words_payload("FAN1", rules_fantel_fields())));
    entries.push_back(rules_entry(63, 1, 1, rules_words_payload("GSH1", rules_green_shell_fields())));
    entries.push_back(rules_entry(64, 1, 1, rules_words_payload("RSH1", rules_red_shell_fields())));
    entries.push_back(rules_entry(65, 1, 1, rules_words_payload("BAN1", rules_banana_fields())));
    entries.push_back(rules_entry(67, 1, 1, rules_words_payload("ORB1", rules_shell_orbit_fields())));
    entries.push_back(rules_entry(81, 1, 1, rules_affine_payload(rules_affine_tables())));
    entries.push_back(rules_entry(83, 1, 1, rules_driver_art_payload()));
    return entries;
}

// The image is stored before the view is opened over it, and the old view is cleared first.
// Changing out.image afterwards can leave the view dangling.
int rules_pack_open(const std::vector<raw_pack_entry>& entries, rules_pack& out) {
    out.image = raw_pack_write(entries);
    out.view = orvane_asset_pack{};
    return orvane_asset_pack_open(out.image.data(), out.image.size(), &out.view);
}
