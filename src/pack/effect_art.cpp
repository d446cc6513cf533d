/*
 * Copies race effect art from pack sections into caller-owned slots and points views at the
 * copies. Control runs from load_optional_effect_art through open_optional_particle to
 * orvane_race_particle_asset_open, which checks a whole particle section before it writes
 * anything. orvane_race_particle_view_index keeps content id, slot and view in step, and the
 * loader then compares sequence tick sums with the coin and impact records. Particle views borrow
 * from the slots, so the slots must outlive them. The loader writes just the pieces it finds and
 * never clears art, so art must arrive zeroed.
 */
#include "pack/effect_art.h"

#include <cstring>

#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"

namespace {

// Opener statuses (the race opener's codes).
constexpr int STATUS_OK = 0;
constexpr int STATUS_INVALID_ARGUMENT = 1;
constexpr int STATUS_BAD_PAYLOAD = 3;

constexpr uint64_t HEADER_SIZE = 32;
constexpr uint64_t ENTRY_SIZE = 8;
constexpr uint64_t PALETTE_BYTES = 2 * ORVANE_RACE_PARTICLE_COLOURS;
// The parts whose size does not vary: 32 + 8192 + 160. The entry table and the cell data come on
// top.
constexpr uint64_t FIXED_SIZE = HEADER_SIZE + ORVANE_RACE_PARTICLE_TILE_BYTES + PALETTE_BYTES;  // 8384

// Content id 1 in version 2: its 160 bytes of cell lists are followed by 18 sprite records.
constexpr uint32_t SPRITE_LIST_BYTES = 160;
constexpr uint32_t SPRITE_RECORDS = 18;
constexpr uint32_t SPRITE_RECORD_SIZE = 8;
constexpr uint32_t SPRITE_CELL_BYTES = SPRITE_LIST_BYTES + SPRITE_RECORDS * SPRITE_RECORD_SIZE;  // 304

constexpr uint16_t BALLOON_MAX_SIDE = 64;
constexpr int16_t BALLOON_ANCHOR_LIMIT = 64;

// The signed compare does two jobs: it refuses attributes below 0x3000 and those with bit 15 set,
// which turn negative. For example 0x3100 passes with tile 256, 0x31FD fails with tile 509, and
// 0xB100 fails on its sign.
bool sprite_record_ok(const uint8_t* r) {
    if (orvane_le16(r) != 1 || r[3] != 0 || (r[5] >> 6) != 1) return false;
    const uint16_t attribute = orvane_le16(r + 6);
    const uint16_t tile = attribute & 0x3FF;
    return tile >= 256 && tile <= 508 && static_cast<int16_t>(attribute) >= 0x3000;
}

// How a missing or failing piece of optional effect art is treated.
enum class lookup_rule {
    skip_any,     // any lookup failure counts as absence
    skip_absent,  // only "not found" counts as absence; other lookup failures fail
};

// One row of what the loader expects. A zero in either expected field means no expectation, and
// zero entries also turns on the stricter cell list check in the opener.
struct optional_particle {
    uint32_t content_id;
    uint32_t expected_entries;
    uint32_t expected_cell_bytes;
    lookup_rule rule;
};

// Ids 2, 3 and 5, then 6 to 16.
constexpr optional_particle OPTIONAL_PARTICLES[] = {
    {2, 12, 528, lookup_rule::skip_any},
    {3, 7, 50, lookup_rule::skip_any},
    {5, 2, 16, lookup_rule::skip_any},
    {6, 3, 24, lookup_rule::skip_absent},
    {7, 3, 174, lookup_rule::skip_absent},
    {8, 1, 8, lookup_rule::skip_absent},
    {9, 3, 24, lookup_rule::skip_absent},
    {10, 3, 24, lookup_rule::skip_absent},
    {11, 3, 24, lookup_rule::skip_absent},
    {12, 3, 24, lookup_rule::skip_absent},
    {13, 1, 8, lookup_rule::skip_absent},
    {14, 0, 0, lookup_rule::skip_absent},
    {15, 0, 0, lookup_rule::skip_absent},
    {16, 0, 0, lookup_rule::skip_absent},
};

// In the order of the coin record's sequence_lengths, so reordering one without the other compares
// the wrong sums. These ids map to views 2, 12, 13 and 14.
constexpr uint32_t COIN_EFFECT_IDS[ORVANE_COIN_EFFECT_SEQUENCE_COUNT] = {3, 14, 15, 16};
// Impact ids run upwards from here and must stay within 22, because the view index is used
// unchecked as an array index.
constexpr uint32_t FIRST_IMPACT_ID = 17;

// Opens one optional particle id into its view and slot: STATUS_OK also when it is absent.
int open_optional_particle(const orvane_asset_pack* pack, const optional_particle& spec,
                           orvane_effect_art_slots* slots, orvane_effect_art* art) {
    orvane_asset_pack_section section{};
    const int found = orvane_asset_pack_find_section(pack, ORVANE_KIND_RACE_EFFECT_ART, spec.content_id, &section);
    if (found != ORVANE_ASSET_PACK_OK) {
        if (found == ORVANE_ASSET_PACK_NOT_FOUND || spec.rule == lookup_rule::skip_any) return STATUS_OK;
        return STATUS_BAD_PAYLOAD;
    }
    // The ids passed in are never 1, 4 or above 22, so the index cannot be UINT32_MAX here. Adding
    // such an id to the table would write outside the arrays.
    const uint32_t index = orvane_race_particle_view_index(spec.content_id);
    if (!orvane_race_particle_asset_open(&section, &slots->particles[index], spec.expected_entries,
                                         spec.expected_cell_bytes, &art->particles[index]))
        return STATUS_BAD_PAYLOAD;
    return STATUS_OK;
}

}  // namespace

// Ids above the balloon's close the gap it leaves: 3 gives 2, while 5 gives 3.
uint32_t orvane_race_particle_view_index(uint32_t content_id) {
    if (content_id < 1 || content_id > 22 || content_id == ORVANE_BATTLE_BALLOON_ID) return UINT32_MAX;
    return content_id < ORVANE_BATTLE_BALLOON_ID ? content_id - 1 : content_id - 2;
}

// Works in two passes, first checking everything and then copying, so a refused section leaves
// slot and view as they were.
int orvane_race_particle_asset_open(const orvane_asset_pack_section* section, orvane_race_particle_slot* slot,
                                    uint32_t expected_entries, uint32_t expected_cell_bytes,
                                    orvane_race_particle_asset* view) {
    if (!section || !slot || !view || !section->data || section->size == 0) return 0;
    const uint64_t size = section->size;
    if (size > ORVANE_RACE_PARTICLE_MAX_SIZE || (section->version != 1 && section->version != 2)) return 0;
    if (size < HEADER_SIZE || !orvane_tag_is(section->data, "FXC1")) return 0;
    // The caller still asks for the 160 bytes of lists; the 18 records of 8 bytes raise the
    // required length to 304 before the header's own length is compared with it.
    if (section->version == 2) {
        if (expected_cell_bytes != SPRITE_LIST_BYTES || section->content_id != 1) return 0;
        expected_cell_bytes = SPRITE_CELL_BYTES;
    }
    const uint8_t* p = section->data;
    const uint32_t entry_count = orvane_le32(p + 12);
    const uint32_t cell_bytes = orvane_le32(p + 24);
    if (orvane_le32(p + 4) != ORVANE_RACE_PARTICLE_TILE_BYTES || orvane_le32(p + 8) != ORVANE_RACE_PARTICLE_COLOURS)
        return 0;
    // This bound keeps the later copy inside slot->entries and is checked before the count enters
    // the size sum.
    if (entry_count < 1 || entry_count > ORVANE_RACE_PARTICLE_MAX_ENTRIES) return 0;
    if (expected_entries != 0 && entry_count != expected_entries) return 0;
    if (orvane_le32(p + 16) != ORVANE_RACE_PARTICLE_BASE_TILE || orvane_le32(p + 20) != ORVANE_RACE_PARTICLE_BASE_BANK)
        return 0;
    if (cell_bytes > ORVANE_RACE_PARTICLE_MAX_CELL_BYTES) return 0;
    if (expected_cell_bytes != 0 && cell_bytes != expected_cell_bytes) return 0;
    // Equality refuses both truncated and padded sections. With 12 entries and 528 cell bytes the
    // size must be 8384 + 96 + 528 = 9008.
    if (size != FIXED_SIZE + ENTRY_SIZE * entry_count + cell_bytes) return 0;

    // The exact size fixes where every part lies.
    const uint8_t* entries = p + HEADER_SIZE;
    const uint8_t* tiles = entries + ENTRY_SIZE * entry_count;
    const uint8_t* palette = tiles + ORVANE_RACE_PARTICLE_TILE_BYTES;
    const uint8_t* cells = palette + PALETTE_BYTES;

    for (uint32_t i = 0; i < entry_count; ++i) {
        const uint8_t* e = entries + ENTRY_SIZE * i;
        const uint32_t offset = orvane_le32(e);
        const uint16_t length = orvane_le16(e + 4);
        const uint16_t duration = orvane_le16(e + 6);
        // The shift test limits duration to 255. A length of at least 2 guarantees that the list's
        // leading count word can be read.
        if (duration == 0 || (duration >> 8) != 0 || length < 2) return 0;
        // Testing offset first keeps the subtraction from wrapping, and avoids offset + length,
        // which could overflow 32 bits. With 50 cell bytes, offset 40 allows a length of up to 10.
        if (offset > cell_bytes || cell_bytes - offset < length) return 0;
        // A list of unknown shape must be exactly its cells.
        if (expected_entries == 0 && length != 2u + 6u * orvane_le16(cells + offset)) return 0;
    }
    if (section->version == 2)
        for (uint32_t r = 0; r < SPRITE_RECORDS; ++r)
            if (!sprite_record_ok(cells + SPRITE_LIST_BYTES + SPRITE_RECORD_SIZE * r)) return 0;

    // Nothing can fail from here on, so writing to the slot is allowed.
    for (uint32_t i = 0; i < entry_count; ++i) {
        const uint8_t* e = entries + ENTRY_SIZE * i;
        slot->entries[i] = {orvane_le32(e), orvane_le16(e + 4), orvane_le16(e + 6)};
    }
    std::memcpy(slot->tiles, tiles, ORVANE_RACE_PARTICLE_TILE_BYTES);
    // Colours are read one by one because the payload is little-endian and need not be aligned for
    // 16-bit access.
    for (uint32_t c = 0; c < ORVANE_RACE_PARTICLE_COLOURS; ++c) slot->palette[c] = orvane_le16(palette + 2 * c);
    std::memcpy(slot->cells, cells, cell_bytes);

    // The view points into the slot and not into the section, so reusing the slot for another
    // section changes what this view shows.
    orvane_race_particle_asset built{};
    built.tiles = slot->tiles;
    built.tile_bytes = ORVANE_RACE_PARTICLE_TILE_BYTES;
    built.palette = slot->palette;
    built.colour_count = ORVANE_RACE_PARTICLE_COLOURS;
    built.cells = slot->cells;
    built.cell_bytes = cell_bytes;
    built.entries = slot->entries;
    built.entry_count = entry_count;
    built.base_tile = ORVANE_RACE_PARTICLE_BASE_TILE;
    built.base_bank = ORVANE_RACE_PARTICLE_BASE_BANK;
    *view = built;
    return 1;
}

// Each entry counts one tick more than its stored duration, so durations 3 and 5 give 4 + 6 = 10.
// A null or zeroed view gives 0.
uint32_t orvane_race_particle_sequence_ticks(const orvane_race_particle_asset* view) {
    if (!view || !view->entries) return 0;
    uint32_t ticks = 0;
    // The second bound stops the walk at the slot's capacity even if the view claims more entries.
    for (uint64_t i = 0; i < view->entry_count && i < ORVANE_RACE_PARTICLE_MAX_ENTRIES; ++i)
        ticks += view->entries[i].duration + 1u;
    return ticks;
}

// Pieces are written as they pass, so a failure at a later one leaves the earlier ones in slots
// and art. The caller must not treat art as complete unless the result is 0.
int load_optional_effect_art(const orvane_asset_pack* pack, const orvane_coin_effect_asset* coin_effect,
                             const orvane_impact_effect_asset* impact_effect, orvane_effect_art_slots* slots,
                             orvane_effect_art* art) {
    if (!pack || !slots || !art) return STATUS_INVALID_ARGUMENT;

    // Has to finish before the coin check below, which reads four of the views filled here.
    for (const optional_particle& spec : OPTIONAL_PARTICLES) {
        const int status = open_optional_particle(pack, spec, slots, art);
        if (status != STATUS_OK) return status;
    }

    // An absent id leaves a zero view and so sums to 0, which no sequence length allows.
    if (coin_effect)
        for (uint32_t i = 0; i < ORVANE_COIN_EFFECT_SEQUENCE_COUNT; ++i) {
            const uint32_t index = orvane_race_particle_view_index(COIN_EFFECT_IDS[i]);
            if (orvane_race_particle_sequence_ticks(&art->particles[index]) != coin_effect->sequence_lengths[i])
                return STATUS_BAD_PAYLOAD;
        }

    for (uint32_t j = 0; j < ORVANE_IMPACT_EFFECT_SEQUENCE_COUNT; ++j) {
        // No shape is expected, so the opener requires every cell list to be exactly 2 bytes plus
        // 6 per cell: three cells make 20 bytes.
        const optional_particle spec{FIRST_IMPACT_ID + j, 0, 0, lookup_rule::skip_absent};
        const int status = open_optional_particle(pack, spec, slots, art);
        if (status != STATUS_OK) return status;
        const uint32_t index = orvane_race_particle_view_index(spec.content_id);
        // With an impact record given, each sequence must match its own length. Without one, a
        // section that opens is enough.
        if (impact_effect &&
            orvane_race_particle_sequence_ticks(&art->particles[index]) != impact_effect->sequence_lengths[j])
            return STATUS_BAD_PAYLOAD;
    }

    orvane_asset_pack_section section{};
    // Any lookup failure counts as absence here, not just "not found". Once the section is found,
    // a bad version, image or limit fails the whole load.
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_RACE_EFFECT_ART, ORVANE_BATTLE_BALLOON_ID, &section) ==
        ORVANE_ASSET_PACK_OK) {
        orvane_native_image balloon{};
        if (section.version != 1 || !orvane_native_image_open(section.data, section.size, &balloon))
            return STATUS_BAD_PAYLOAD;
        // Both limits are inclusive: a side of 64 and anchors from -64 to 64 pass. art->balloon is
        // assigned only after these tests.
        if (balloon.width > BALLOON_MAX_SIDE || balloon.height > BALLOON_MAX_SIDE ||
            balloon.anchor_x < -BALLOON_ANCHOR_LIMIT || balloon.anchor_x > BALLOON_ANCHOR_LIMIT ||
            balloon.anchor_y < -BALLOON_ANCHOR_LIMIT || balloon.anchor_y > BALLOON_ANCHOR_LIMIT)
            return STATUS_BAD_PAYLOAD;
        art->balloon = balloon;
    }

    // The last piece, so a failed lookup can end the load with success straight away.
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_CHARACTER_GRAPHICS, ORVANE_BATTLE_BOMB_GRAPHICS_ID,
                                       &section) != ORVANE_ASSET_PACK_OK)
        return STATUS_OK;
    // The palette storage comes from slots, so it has to live as long as the battle bomb is used.
    if (orvane_character_asset_open_borrowed(&section, slots->battle_bomb_palette, ORVANE_BATTLE_BOMB_COLOURS,
                                             &art->battle_bomb) != ORVANE_CHARACTER_ASSET_OK)
        return STATUS_BAD_PAYLOAD;
    return STATUS_OK;
}
