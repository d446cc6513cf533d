/*
 * Checks a driver motion payload from the asset pack and unpacks it into the race record, and
 * works out which eight characters share a race. Both jobs start with motion_validate, which walks
 * the payload front to back and notes where each block begins. motion_copy then reads at those
 * noted offsets without bounds checks of its own, so it may only run on a layout that validation
 * accepted. The rival lookup uses the same validation but reads a single row straight from the
 * payload. Results reach the caller only after the last check has passed.
 */
#include "pack/driver_motion.h"

#include <cstring>

#include "pack/asset_pack_kind.h"
#include "pack/content_registry.h"
#include "base/payload_bytes.h"
#include "pack/recovered_race.h"

namespace {

constexpr size_t kHeaderSize = 36;
constexpr size_t kSpeedRowSize = 36;
// 128 bytes of coefficients, 64 of selectors and 32 of class offsets, as decode_rules reads them.
constexpr size_t kRulesSize = 224;

// Where each block of a validated payload starts; a block the version lacks is at 0.
struct motion_layout {
    // Offsets count from the start of the payload. The 36-byte header comes first, so 0 can never
    // be the start of a real block.
    uint32_t version;
    uint32_t per_character_length;
    // Bytes of the whole class area: 32 in version 1 (one row of 16 values), 512 from version 2 on
    // (two tables of 8 rows).
    size_t class_bytes;
    size_t sine, speed, shorts, classes, ten, per_character;
    size_t response_block, profile, speed_row, extra, class_profiles, deceleration;
    size_t rules, rival_rows, v8_words, v8_values, v8_block, pairs;
};

bool speed_row_valid(const uint8_t* p) {
    const int32_t top = orvane_le32s(p);
    // The signed read makes a value with the top bit set negative, so it is refused here. That is
    // why copy_speed_row can later read the same four bytes as unsigned.
    if (top < 1 || top > ORVANE_MOTION_MAX_TOP_SPEED) return false;
    for (size_t i = 0; i < 10; ++i)
        if (orvane_le16s(p + 4 + 2 * i) != -1) return false;
    for (size_t i = 10; i < ORVANE_MOTION_SPEED_VALUES; ++i)
        if (orvane_le16s(p + 4 + 2 * i) < 0) return false;
    return true;
}

bool all_at_most_zero_i16(const uint8_t* p, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (orvane_le16s(p + 2 * i) > 0) return false;
    return true;
}

void decode_rules(const uint8_t* p, orvane_driver_response_rules* out) {
    // Coefficients are stored row by row: row 2, column 3 is value 19 and sits at byte 38.
    for (size_t r = 0; r < 8; ++r)
        for (size_t c = 0; c < 8; ++c) out->coefficients[r][c] = orvane_le16s(p + 2 * (8 * r + c));
    for (size_t i = 0; i < 16; ++i) out->selectors[i] = orvane_le32(p + 128 + 4 * i);
    for (size_t i = 0; i < 8; ++i) out->class_offsets[i] = orvane_le32s(p + 192 + 4 * i);
}

bool rival_rows_valid(const uint8_t* p) {
    for (size_t r = 0; r < 8; ++r) {
        unsigned seen = 0;
        for (size_t i = 0; i < 8; ++i) {
            const uint8_t c = p[8 * r + i];
            // The range test comes first and keeps the shift below 8. Eight values from 0 to 7
            // without a repeat make each row a permutation, which the rival lookup depends on to
            // find exactly seven rivals.
            if (c > 7 || (seen & (1u << c))) return false;
            seen |= 1u << c;
        }
    }
    return true;
}

// Eight {byte, byte} pairs: the second bytes of pairs 1 to 7 are not negative as signed bytes,
// pair 1's is nonzero, pair 7's zero and pair 8's from 1 to 127.
bool pairs_valid(const uint8_t* p) {
    for (size_t i = 0; i < 7; ++i)
        if (static_cast<int8_t>(p[2 * i + 1]) < 0) return false;
    const int8_t last = static_cast<int8_t>(p[15]);
    // Byte 15 is read as signed, so 128 to 255 count as negative and fail the lower bound together
    // with 0.
    return p[1] != 0 && p[13] == 0 && last >= 1;
}

// Checks the whole payload in place and records where its blocks start.
bool motion_validate(const orvane_asset_pack_section* section, motion_layout* layout) {
    if (!section || !section->data || section->kind != ORVANE_KIND_DRIVER_MOTION) return false;
    const uint32_t version = section->version;
    const uint8_t* d = section->data;
    const uint64_t size = section->size;
    // The size test has to precede the header reads below, which reach up to byte 35.
    if (version < ORVANE_MOTION_MIN_VERSION || version > ORVANE_MOTION_MAX_VERSION || size < kHeaderSize) return false;
    // Counted in 16-bit values, not bytes: 16 in version 1, 8 * 16 * 2 = 256 later.
    const uint32_t class_length = version == 1 ? ORVANE_MOTION_CLASS_ROW_LENGTH
                                               : ORVANE_MOTION_CLASS_ROWS * ORVANE_MOTION_CLASS_ROW_LENGTH * 2;
    const uint32_t k = orvane_le32(d + 32);
    if (!orvane_tag_is(d, "MOT1") || orvane_le32(d + 4) != ORVANE_MOTION_SINE_LENGTH ||
        orvane_le32(d + 8) != ORVANE_MOTION_SPEED_LENGTH || orvane_le32(d + 12) != ORVANE_MOTION_SHORT_LENGTH ||
        orvane_le32(d + 16) != ORVANE_MOTION_SHORT_LENGTH || orvane_le32(d + 20) != ORVANE_MOTION_SHORT_LENGTH ||
        orvane_le32(d + 24) != class_length || orvane_le32(d + 28) != ORVANE_MOTION_TEN_LENGTH ||
        (k != 4 && k != ORVANE_MOTION_PER_CHARACTER_MAX))
        return false;
    if (size < kHeaderSize + 4 * ORVANE_MOTION_SINE_LENGTH) return false;

    motion_layout l{};
    l.version = version;
    l.per_character_length = k;
    l.class_bytes = 2 * static_cast<size_t>(class_length);
    uint64_t at = kHeaderSize;
    // Claims the next block of n bytes when the rest of the payload holds it.
    auto take = [&](size_t n, size_t* where) {
        // The subtraction cannot wrap: the offset starts at 36, which the size is known to cover,
        // and grows only by lengths that fitted.
        if (size - at < n) return false;
        *where = static_cast<size_t>(at);
        at += n;
        return true;
    };
    // The order of these calls is the block order in the payload, so swapping two would shift
    // every offset after them. In version 1 the sine table starts at 36, speed at 4132, the shorts
    // at 4260, the classes at 4308, the ten values at 4340 and the per-character values at 4360.
    if (!take(4 * ORVANE_MOTION_SINE_LENGTH, &l.sine) || !take(2 * ORVANE_MOTION_SPEED_LENGTH, &l.speed) ||
        !take(3 * 2 * ORVANE_MOTION_SHORT_LENGTH, &l.shorts) || !take(l.class_bytes, &l.classes) ||
        !take(2 * ORVANE_MOTION_TEN_LENGTH, &l.ten) || !take(2 * static_cast<size_t>(k), &l.per_character))
        return false;
    // Versions are cumulative: each one from 3 on keeps the earlier blocks and appends its own.
    // Version 2 adds no block and only enlarges the class area.
    if (version >= 3 && !take(2 * ORVANE_MOTION_RESPONSE_BLOCK_LENGTH, &l.response_block)) return false;
    if (version >= 4 && !take(ORVANE_MOTION_PROFILE_SIZE, &l.profile)) return false;
    if (version >= 5) {
        // The block is claimed before its content is checked, because the check needs the offset
        // and the guarantee that all 36 bytes are there.
        if (!take(kSpeedRowSize, &l.speed_row) || !speed_row_valid(d + l.speed_row)) return false;
        if (!take(16, &l.extra) || !all_at_most_zero_i16(d + l.extra, 8)) return false;
    }
    if (version >= 6) {
        if (!take(ORVANE_MOTION_ENGINE_CLASSES * (ORVANE_MOTION_PROFILE_SIZE + kSpeedRowSize), &l.class_profiles))
            return false;
        for (size_t i = 0; i < ORVANE_MOTION_ENGINE_CLASSES; ++i) {
            // Each entry is a 416-byte profile followed by its 36-byte speed row, 452 bytes in
            // all, so the row of entry 1 starts 452 + 416 = 868 bytes into the block. Only the
            // speed rows are checked; profile bytes are accepted as they are.
            const size_t row = l.class_profiles + i * (ORVANE_MOTION_PROFILE_SIZE + kSpeedRowSize) +
                               ORVANE_MOTION_PROFILE_SIZE;
            if (!speed_row_valid(d + row)) return false;
        }
    }
    if (version >= 7 && (!take(16, &l.deceleration) || !all_at_most_zero_i16(d + l.deceleration, 8))) return false;
    if (version >= 8) {
        // Decoded into a local only to be checked; motion_copy decodes the block again into the
        // race record.
        orvane_driver_response_rules rules;
        if (!take(kRulesSize, &l.rules)) return false;
        decode_rules(d + l.rules, &rules);
        if (!orvane_driver_response_rules_valid(&rules)) return false;
        if (!take(64, &l.rival_rows) || !rival_rows_valid(d + l.rival_rows)) return false;
        if (!take(16, &l.v8_words) || !take(32, &l.v8_values)) return false;
        for (size_t i = 0; i < 8; ++i) {
            const int32_t v = orvane_le32s(d + l.v8_values + 4 * i);
            if (v < -32768 || v > 0) return false;
        }
        if (!take(ORVANE_MOTION_V8_BLOCK_SIZE, &l.v8_block) || !take(ORVANE_MOTION_PAIR_BLOCK_SIZE, &l.pairs) ||
            !pairs_valid(d + l.pairs))
            return false;
    }
    // The blocks must use up the payload exactly, so trailing bytes are refused too. A version 8
    // payload with 16 per-character values ends at 39,892.
    if (at != size) return false;
    *layout = l;
    return true;
}

void copy_i16(int16_t* out, const uint8_t* p, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = orvane_le16s(p + 2 * i);
}

void copy_speed_row(const uint8_t* p, uint32_t* top_speed, int16_t* values) {
    *top_speed = orvane_le32(p);
    copy_i16(values, p + 4, ORVANE_MOTION_SPEED_VALUES);
}

void motion_copy(const uint8_t* d, const motion_layout& l, orvane_driver_motion_group* m) {
    // Clearing the whole group first is what leaves absent blocks, counts and the version 8 flag
    // at zero, even when the group held another payload before.
    std::memset(m, 0, sizeof *m);
    for (size_t i = 0; i < ORVANE_MOTION_SINE_LENGTH; ++i) m->sine[i] = orvane_le32s(d + l.sine + 4 * i);
    copy_i16(m->speed, d + l.speed, ORVANE_MOTION_SPEED_LENGTH);
    copy_i16(m->short_first, d + l.shorts, ORVANE_MOTION_SHORT_LENGTH);
    // Each short table is 8 values of 2 bytes, so the second and third start 16 and 32 bytes into
    // their shared block.
    copy_i16(m->short_second, d + l.shorts + 16, ORVANE_MOTION_SHORT_LENGTH);
    copy_i16(m->short_third, d + l.shorts + 32, ORVANE_MOTION_SHORT_LENGTH);
    if (l.version == 1) {
        // One row serves every class of both tables.
        for (size_t r = 0; r < ORVANE_MOTION_CLASS_ROWS; ++r)
            for (size_t i = 0; i < ORVANE_MOTION_CLASS_ROW_LENGTH; ++i) {
                m->motion_a[r][i] = orvane_le16(d + l.classes + 2 * i);
                m->motion_b[r][i] = m->motion_a[r][i];
            }
    } else {
        // The first half holds all of motion_a and the second all of motion_b. Row 2, value 3 is
        // at byte 70 of the first half and at 256 + 70 = 326 for the other table.
        const size_t half = l.class_bytes / 2;
        for (size_t r = 0; r < ORVANE_MOTION_CLASS_ROWS; ++r)
            for (size_t i = 0; i < ORVANE_MOTION_CLASS_ROW_LENGTH; ++i) {
                const size_t at = 2 * (r * ORVANE_MOTION_CLASS_ROW_LENGTH + i);
                m->motion_a[r][i] = orvane_le16(d + l.classes + at);
                m->motion_b[r][i] = orvane_le16(d + l.classes + half + at);
            }
    }
    copy_i16(m->ten_values, d + l.ten, ORVANE_MOTION_TEN_LENGTH);
    // With a length of 4 the remaining 12 entries stay zero, so readers need the stored length to
    // tell them from real values.
    copy_i16(m->per_character, d + l.per_character, l.per_character_length);
    m->per_character_length = l.per_character_length;
    if (l.version >= 3) {
        copy_i16(m->response_block, d + l.response_block, ORVANE_MOTION_RESPONSE_BLOCK_LENGTH);
        m->response_block_length = ORVANE_MOTION_RESPONSE_BLOCK_LENGTH;
    }
    if (l.version >= 4) {
        std::memcpy(m->profile, d + l.profile, ORVANE_MOTION_PROFILE_SIZE);
        // Head and profile are filled from the same payload bytes, so the head always equals the
        // first 328 bytes of the profile.
        std::memcpy(m->profile_head, d + l.profile, ORVANE_MOTION_PROFILE_HEAD_SIZE);
        m->profile_length = ORVANE_MOTION_PROFILE_SIZE;
    }
    if (l.version >= 5) {
        copy_speed_row(d + l.speed_row, &m->top_speed, m->speed_values);
        copy_i16(m->extra_values, d + l.extra, 8);
    }
    if (l.version >= 6) {
        for (size_t i = 0; i < ORVANE_MOTION_ENGINE_CLASSES; ++i) {
            const uint8_t* p = d + l.class_profiles + i * (ORVANE_MOTION_PROFILE_SIZE + kSpeedRowSize);
            orvane_motion_class_profile& c = m->class_profiles[i];
            std::memcpy(c.profile, p, ORVANE_MOTION_PROFILE_SIZE);
            std::memcpy(c.profile_head, p, ORVANE_MOTION_PROFILE_HEAD_SIZE);
            copy_speed_row(p + ORVANE_MOTION_PROFILE_SIZE, &c.top_speed, c.speed_values);
        }
        m->class_profile_count = ORVANE_MOTION_ENGINE_CLASSES;
    }
    if (l.version >= 7) {
        copy_i16(m->deceleration, d + l.deceleration, 8);
        m->deceleration_count = 8;
    }
    if (l.version >= 8) {
        decode_rules(d + l.rules, &m->response_rules);
        std::memcpy(m->rival_rows, d + l.rival_rows, sizeof m->rival_rows);
        for (size_t i = 0; i < 8; ++i) m->v8_words[i] = orvane_le16(d + l.v8_words + 2 * i);
        for (size_t i = 0; i < 8; ++i) m->v8_values[i] = orvane_le32s(d + l.v8_values + 4 * i);
        std::memcpy(m->v8_block, d + l.v8_block, ORVANE_MOTION_V8_BLOCK_SIZE);
        std::memcpy(m->pair_block, d + l.pairs, ORVANE_MOTION_PAIR_BLOCK_SIZE);
        m->has_v8 = 1;
    }
}

}  // namespace

int orvane_driver_response_rules_valid(const orvane_driver_response_rules* rules) {
    if (!rules) return 0;
    for (size_t r = 0; r < 8; ++r) {
        // The first column has the opposite sign rule to the other seven; zero is allowed in both.
        if (rules->coefficients[r][0] > 0) return 0;
        for (size_t c = 1; c < 8; ++c)
            if (rules->coefficients[r][c] < 0) return 0;
    }
    if (rules->selectors[0] > 7) return 0;
    for (size_t s = 0; s < 16; ++s) {
        // Widened to signed 64 bits so that adding a negative offset gives a true negative sum
        // instead of wrapping as unsigned.
        const int64_t selector = rules->selectors[s];
        if (selector > 7) return 0;
        // Every selector is tried with every offset, so the extremes bind the whole set: if both 0
        // and 7 occur as selectors, all eight offsets have to be 0.
        for (size_t o = 0; o < 8; ++o) {
            const int64_t offset = rules->class_offsets[o];
            // The sum picks a class row: it must name one of the eight rows, never one before them.
            if (offset < -7 || offset > 7 || selector + offset > 7 || selector + offset < 0) return 0;
        }
    }
    return 1;
}

int parse_motion(const orvane_asset_pack_section* section, orvane_recovered_race* race) {
    if (!race) return 0;
    motion_layout layout;
    // A null section is refused inside the validation, so only the race pointer needs its own
    // test.
    if (!motion_validate(section, &layout)) return 0;
    motion_copy(section->data, layout, &race->driver_motion);
    return 1;
}

int orvane_recovered_pack_rival_driver_ids(const orvane_asset_pack* pack, uint32_t character_id, uint32_t out[8]) {
    if (!pack || !out) return 0;
    orvane_content_character character;
    // The class becomes a row index into the 8 by 8 rival table, so anything above 7 must be
    // refused before that read.
    if (orvane_content_registry_character(pack, character_id, &character) != ORVANE_CONTENT_OK ||
        character.character_class > 7)
        return 0;
    orvane_asset_pack_section section;
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_DRIVER_MOTION, character.motion_id, &section) !=
        ORVANE_ASSET_PACK_OK)
        return 0;
    // Only the rival rows are needed, so the payload is validated in place instead of copied.
    motion_layout layout;
    // Older versions have no rival rows and leave that offset at 0, which would make the lookup
    // read header bytes as classes.
    if (!motion_validate(&section, &layout) || layout.version < 8) return 0;
    const uint8_t* row = section.data + layout.rival_rows + 8 * character.character_class;
    // Collected locally so that a rival missing halfway leaves the caller's array unchanged.
    uint32_t ids[8];
    size_t count = 0;
    ids[count++] = character_id;
    // Tests i and then lowers it, so the body runs for 7 down to 0 without the unsigned index
    // wrapping. For class 2 with the row 2, 0, 1, 3, 4, 5, 6, 7 the rivals come out as classes 7,
    // 6, 5, 4, 3, 1, 0.
    for (size_t i = 8; i-- > 0;) {
        const uint32_t rival_class = row[i];
        // The row is a permutation, so the character's own class is skipped exactly once and seven
        // rivals remain beside the entry already in slot 0.
        if (rival_class == character.character_class) continue;
        if (count >= 8) return 0;
        orvane_content_character rival;
        if (orvane_content_registry_find_character_class(pack, rival_class, &rival) != ORVANE_CONTENT_OK) return 0;
        ids[count++] = rival.character_id;
    }
    if (count != 8) return 0;
    std::memcpy(out, ids, sizeof ids);
    return 1;
}
