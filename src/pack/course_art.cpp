/*
 * Decodes the pictures of a course into slots that the caller owns: the scenery section in its
 * four versions, and the animation frames of the hazard families. A payload is walked once as a
 * check and then again to fill the slots, so a refused section leaves its slots as they were.
 * load_course_actor_art goes through the family table and loads art just for families with a
 * non-zero count, so the actor lists have to be filled before it is called. The scenery view
 * points into the slots and needs them to stay alive.
 */
#include "pack/course_art.h"

#include <cstring>

#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"

namespace {

// These codes are what load_course_actor_art returns. The section decoders use the opposite sense,
// 1 for success and 0 for a refusal.
constexpr int STATUS_OK = 0;
constexpr int STATUS_INVALID_ARGUMENT = 1;
constexpr int STATUS_MISSING_SECTION = 2;
constexpr int STATUS_BAD_PAYLOAD = 3;

constexpr uint64_t SCENERY_HEADER_SIZE = 16;
constexpr uint64_t SCENERY_V1_ENTRY_SIZE = 4;
constexpr uint64_t SCENERY_PALETTE_BYTES = 2 * ORVANE_SCENERY_COLOURS;
constexpr uint32_t SCENERY_V1_MARK = 16;  // header word +12 of version 1
constexpr uint8_t SCENERY_V1_ENTRY_TAG = 2;
// The four block sizes of version 1 art. Together they make 2048 + 512 + 128 + 32 = 2720 bytes.
constexpr uint32_t SCENERY_BLOCK_A = 2048;
constexpr uint32_t SCENERY_BLOCK_B = 512;
constexpr uint32_t SCENERY_TILES = 128;
constexpr uint32_t SCENERY_BLOCK_C = 32;
// 2048 in 16.16 fixed point, inclusive.
constexpr uint32_t SCENERY_MAX_COORD = 0x8000000;
constexpr uint32_t SCENERY_MAX_OBJECT_INDEX = 63;
constexpr uint32_t SCENERY_IMAGE_LIMIT = 128;
constexpr int32_t SCENERY_ANCHOR_LIMIT = 128;

constexpr uint64_t ACTOR_ART_HEADER_SIZE = 8;
constexpr int32_t ACTOR_ANCHOR_LIMIT = 64;

// Reads one set of four pictures {u32 image kind, u32 length, native image} at *at.
bool read_image_set(const uint8_t* p, uint64_t size, uint64_t* at, uint32_t size_limit, int32_t anchor_limit,
                    orvane_actor_art* set) {
    // Works on a copy, so the caller's position moves only after the four pictures have passed.
    uint64_t pos = *at;
    for (uint32_t i = 0; i < ORVANE_ACTOR_ART_IMAGES; ++i) {
        // pos never exceeds size, so the subtraction can't wrap. Callers must keep to this by
        // starting at or before the end.
        if (size - pos < 8) return false;
        const uint32_t kind = orvane_le32(p + pos);
        const uint32_t length = orvane_le32(p + pos + 4);
        pos += 8;
        // Compared with the bytes that remain and not added to pos, so a huge length can't
        // overflow the test.
        if (kind > 3 || length > size - pos) return false;
        orvane_native_image& image = set->images[i];
        // Opens straight into the set, which is therefore partly filled after a failure.
        // read_image_sets passes a temporary for that reason.
        if (!orvane_native_image_open(p + pos, length, &image)) return false;
        if (image.width > size_limit || image.height > size_limit) return false;
        // Both ends of the range are allowed: with a limit of 64, anchors from -64 to 64 pass.
        if (image.anchor_x < -anchor_limit || image.anchor_x > anchor_limit || image.anchor_y < -anchor_limit ||
            image.anchor_y > anchor_limit)
            return false;
        set->image_kinds[i] = static_cast<uint8_t>(kind);
        pos += length;
    }
    *at = pos;
    return true;
}

// Walks count sets from at; the walk must end exactly at size. With slots null it only checks.
bool read_image_sets(const uint8_t* p, uint64_t size, uint64_t at, uint32_t count, uint32_t size_limit,
                     int32_t anchor_limit, orvane_actor_art* slots) {
    for (uint32_t s = 0; s < count; ++s) {
        orvane_actor_art set{};
        if (!read_image_set(p, size, &at, size_limit, anchor_limit, &set)) return false;
        if (slots) slots[s] = set;
    }
    // Refuses leftover bytes. With a count of 0, the payload has to end right where the sets would
    // begin.
    return at == size;
}

// Accepts 128, 640, 672 and 2720 bytes. No two block combinations share a length, so scenery_v1
// can tell from the length alone which blocks are there.
bool valid_v1_art_length(uint32_t length) {
    return length == SCENERY_TILES || length == SCENERY_BLOCK_B + SCENERY_TILES ||
           length == SCENERY_BLOCK_B + SCENERY_TILES + SCENERY_BLOCK_C ||
           length == SCENERY_BLOCK_A + SCENERY_BLOCK_B + SCENERY_TILES + SCENERY_BLOCK_C;
}

// Reads the header without a size test, so the caller must have made sure that 16 bytes are there.
// Nothing is written to the slots or the view until the last check has passed.
int scenery_v1(const orvane_asset_pack_section* section, orvane_scenery_entry* entry_slots, uint8_t* art_slot,
               uint16_t* palette_slot, orvane_scenery_asset* view) {
    const uint8_t* p = section->data;
    const uint32_t entry_count = orvane_le32(p + 4);
    const uint32_t art_length = orvane_le32(p + 8);
    if (entry_count > ORVANE_SCENERY_MAX_ENTRIES || !valid_v1_art_length(art_length)) return 0;
    if (orvane_le32(p + 12) != SCENERY_V1_MARK) return 0;
    // Summed in 64 bits and compared exactly. With 10 entries and 672 bytes of art, the size is 16
    // + 40 + 672 plus the palette.
    if (section->size != SCENERY_HEADER_SIZE + SCENERY_V1_ENTRY_SIZE * entry_count + art_length + SCENERY_PALETTE_BYTES)
        return 0;
    const uint8_t* entries = p + SCENERY_HEADER_SIZE;
    for (uint32_t i = 0; i < entry_count; ++i)
        if (entries[SCENERY_V1_ENTRY_SIZE * i] != SCENERY_V1_ENTRY_TAG) return 0;

    for (uint32_t i = 0; i < entry_count; ++i) {
        const uint8_t* e = entries + SCENERY_V1_ENTRY_SIZE * i;
        // The centre of the tile at (column, row), in 16.16 pixels.
        entry_slots[i] = {static_cast<int32_t>((static_cast<uint32_t>(e[1]) << 19) | 0x40000),
                          static_cast<int32_t>((static_cast<uint32_t>(e[2]) << 19) | 0x40000), e[3], 0, 0, 0};
    }
    const uint8_t* art = entries + SCENERY_V1_ENTRY_SIZE * entry_count;
    // The slot needs room for the longest form, 2720 bytes.
    std::memcpy(art_slot, art, art_length);
    const uint8_t* palette = art + art_length;
    for (uint32_t c = 0; c < ORVANE_SCENERY_COLOURS; ++c) palette_slot[c] = orvane_le16(palette + 2 * c);

    // Blocks in payload order: A (2,720 only), B (640 and up), the tiles, C (672 and up).
    orvane_scenery_asset built{};
    // Moves past each block that is present. With 672 bytes, block_b starts at 0, the tiles at 512
    // and block_c at 640, and block_a isn't set.
    uint32_t at = 0;
    if (art_length == SCENERY_BLOCK_A + SCENERY_BLOCK_B + SCENERY_TILES + SCENERY_BLOCK_C) {
        built.block_a = art_slot + at;
        at += SCENERY_BLOCK_A;
    }
    if (art_length >= SCENERY_BLOCK_B + SCENERY_TILES) {
        built.block_b = art_slot + at;
        at += SCENERY_BLOCK_B;
    }
    built.tiles = art_slot + at;
    at += SCENERY_TILES;
    if (art_length >= SCENERY_BLOCK_B + SCENERY_TILES + SCENERY_BLOCK_C) built.block_c = art_slot + at;
    built.palette = palette_slot;
    built.entries = entry_slots;
    built.entry_count = entry_count;
    *view = built;
    return 1;
}

// A placement of versions 2 to 4, checked and decoded.
bool read_placed_entry(const uint8_t* e, uint32_t version, uint32_t set_count, orvane_scenery_entry* out) {
    // Read as unsigned, so negative coordinates fail the upper limit below. Because the set index
    // must be below set_count, an entry can't pass when there are no sets.
    const uint32_t x = orvane_le32(e);
    const uint32_t y = orvane_le32(e + 4);
    const uint8_t set_index = e[9];
    if (x > SCENERY_MAX_COORD || y > SCENERY_MAX_COORD || set_index >= set_count) return false;
    // Version 2 has no scale or type in its rows, so the entry begins with 256 and 0, and later
    // versions replace both.
    orvane_scenery_entry entry{static_cast<int32_t>(x), static_cast<int32_t>(y), e[8], set_index, 256, 0};
    if (version == 2) {
        if (orvane_le16(e + 10) != 0) return false;
    } else {
        const uint16_t scale = orvane_le16(e + 10);
        if (scale < 1 || scale > 256) return false;
        const uint32_t prop_type = orvane_le32(e + 12);
        // Props that draw from several consecutive sets need all of them.
        const uint32_t type = prop_type >> 16;
        if ((type == 0xA0 || prop_type == 0x860000) && set_index + 1u >= set_count) return false;
        // The set named and the three after it must exist: index 5 needs a set_count of at least
        // 9.
        if (type == 0xA1 && set_index + 3u >= set_count) return false;
        // The version test has to come first, because a version 3 row is 16 bytes long and ends
        // before these.
        if (version == 4 && (e[16] > SCENERY_MAX_OBJECT_INDEX || e[17] != 0 || orvane_le16(e + 18) != 0))
            return false;
        entry.scale = static_cast<int16_t>(scale);
        entry.prop_type = prop_type;
    }
    *out = entry;
    return true;
}

int scenery_placed(const orvane_asset_pack_section* section, orvane_scenery_entry* entry_slots,
                   orvane_actor_art* set_slots, orvane_scenery_asset* view) {
    const uint8_t* p = section->data;
    const uint64_t size = section->size;
    const uint32_t version = section->version;
    const uint32_t entry_count = orvane_le32(p + 4);
    const uint32_t set_count = orvane_le32(p + 8);
    if (entry_count > ORVANE_SCENERY_MAX_ENTRIES || set_count > ORVANE_SCENERY_MAX_SETS) return 0;
    if (orvane_le32(p + 12) != 0) return 0;
    const uint64_t entry_size = 4 + 4 * static_cast<uint64_t>(version);  // 12, 16 or 20
    // Where the picture sets start. Ten version 4 entries put them at 16 + 20 * 10 = 216.
    const uint64_t sets_at = SCENERY_HEADER_SIZE + entry_size * entry_count;
    if (size < sets_at) return 0;
    // Takes the decoded entries of the checking pass, which are thrown away.
    orvane_scenery_entry unused{};
    for (uint32_t i = 0; i < entry_count; ++i)
        if (!read_placed_entry(p + SCENERY_HEADER_SIZE + entry_size * i, version, set_count, &unused)) return 0;
    if (!read_image_sets(p, size, sets_at, set_count, SCENERY_IMAGE_LIMIT, SCENERY_ANCHOR_LIMIT, nullptr)) return 0;

    // The second pass makes the same calls on the same bytes, so their results are not tested
    // again.
    for (uint32_t i = 0; i < entry_count; ++i)
        read_placed_entry(p + SCENERY_HEADER_SIZE + entry_size * i, version, set_count, &entry_slots[i]);
    read_image_sets(p, size, sets_at, set_count, SCENERY_IMAGE_LIMIT, SCENERY_ANCHOR_LIMIT, set_slots);
    // Only the entries and image sets are filled in. The block, tile and palette pointers belong
    // to version 1.
    orvane_scenery_asset built{};
    built.entries = entry_slots;
    built.entry_count = entry_count;
    built.image_sets = set_slots;
    built.set_count = set_count;
    *view = built;
    return 1;
}

// What the loader needs to know about the art of one family.
struct family_spec {
    uint32_t art_kind;
    const char* tag;
    // The exact number of picture sets the section must declare, not an upper limit.
    uint32_t frames;
    uint32_t size_limit;
    // Names the count in the actor lists that decides whether this family's art is needed.
    uint64_t orvane_course_actor_lists::*count;
    // A function and not a member pointer, because the slot arrays differ in length and so in
    // type. It turns each into a pointer to its first frame.
    orvane_actor_art* (*slots)(orvane_course_actor_art*);
};

// In load order; indices are orvane_actor_family values.
const family_spec FAMILIES[ORVANE_ACTOR_FAMILY_COUNT] = {
    {ORVANE_KIND_LAVA_BUBBLE_ART, "LBA1", 2, 64, &orvane_course_actor_lists::lava_bubble_count,
     [](orvane_course_actor_art* a) { return a->lava_bubble; }},
    {ORVANE_KIND_DOLMAR_ART, "DLA1", 1, 64, &orvane_course_actor_lists::dolmar_count,
     [](orvane_course_actor_art* a) { return a->dolmar; }},
    {ORVANE_KIND_CRAB_ART, "CRA1", 4, 64, &orvane_course_actor_lists::crab_count,
     [](orvane_course_actor_art* a) { return a->crab; }},
    {ORVANE_KIND_SEAGULL_ART, "SGA1", 3, 64, &orvane_course_actor_lists::seagull_count,
     [](orvane_course_actor_art* a) { return a->seagull; }},
    {ORVANE_KIND_GULPA_ART, "GLA1", 5, 64, &orvane_course_actor_lists::gulpa_count,
     [](orvane_course_actor_art* a) { return a->gulpa; }},
    {ORVANE_KIND_SNOWMAN_ART, "SNA1", 2, 64, &orvane_course_actor_lists::snowman_count,
     [](orvane_course_actor_art* a) { return a->snowman; }},
    {ORVANE_KIND_MOUSE_ART, "MSA1", 2, 64, &orvane_course_actor_lists::mouse_count,
     [](orvane_course_actor_art* a) { return a->mouse; }},
    {ORVANE_KIND_THUNDERCLOUD_ART, "TCA1", 72, 128, &orvane_course_actor_lists::thundercloud_count,
     [](orvane_course_actor_art* a) { return a->thundercloud; }},
    {ORVANE_KIND_FALLING_STAR_ART, "SRA1", 5, 64, &orvane_course_actor_lists::falling_star_count,
     [](orvane_course_actor_art* a) { return a->falling_star; }},
    {ORVANE_KIND_PENGUIN_ART, "PGA1", 6, 64, &orvane_course_actor_lists::penguin_count,
     [](orvane_course_actor_art* a) { return a->penguin; }},
    {ORVANE_KIND_FANTEL_ART, "FNA1", 2, 64, &orvane_course_actor_lists::fantel_count,
     [](orvane_course_actor_art* a) { return a->fantel; }},
    {ORVANE_KIND_CANNONBALL_ART, "CBA1", 7, 128, &orvane_course_actor_lists::cannonball_count,
     [](orvane_course_actor_art* a) { return a->cannonball; }},
};

// The slot arrays are sized by the family table.
static_assert(sizeof(orvane_course_actor_art) ==
              (2 + 1 + 4 + 3 + 5 + 2 + 2 + 72 + 5 + 6 + 2 + 7) * sizeof(orvane_actor_art));

}  // namespace

// An unknown family gives 0 frames and doesn't read past the table.
uint32_t orvane_actor_family_frames(uint32_t family) {
    return family < ORVANE_ACTOR_FAMILY_COUNT ? FAMILIES[family].frames : 0;
}

int scenery(const orvane_asset_pack_section* section, orvane_scenery_entry* entry_slots, orvane_actor_art* set_slots,
            uint8_t* art_slot, uint16_t* palette_slot, orvane_scenery_asset* view) {
    // The full set of slots is required for any version, although version 1 leaves set_slots alone
    // and the others leave art_slot and palette_slot alone.
    if (!section || !entry_slots || !set_slots || !art_slot || !palette_slot || !view || !section->data) return 0;
    if (section->version < 1 || section->version > 4) return 0;
    // Makes sure of the 16 header bytes that both decoders read without testing.
    if (section->size < SCENERY_HEADER_SIZE || !orvane_tag_is(section->data, "SCN1")) return 0;
    if (section->version == 1) return scenery_v1(section, entry_slots, art_slot, palette_slot, view);
    return scenery_placed(section, entry_slots, set_slots, view);
}

int actor_art(const orvane_asset_pack_section* section, orvane_actor_art* frame_slots, const char* tag,
              uint32_t frame_count, uint32_t size_limit) {
    if (!section || !frame_slots || !tag || !section->data || section->version != 1) return 0;
    if (section->size < ACTOR_ART_HEADER_SIZE) return 0;
    const uint8_t* p = section->data;
    // The tag must have at least four characters, as that many are compared.
    if (std::memcmp(p, tag, 4) != 0 || orvane_le32(p + 4) != frame_count) return 0;
    if (!read_image_sets(p, section->size, ACTOR_ART_HEADER_SIZE, frame_count, size_limit, ACTOR_ANCHOR_LIMIT,
                         nullptr))
        return 0;
    read_image_sets(p, section->size, ACTOR_ART_HEADER_SIZE, frame_count, size_limit, ACTOR_ANCHOR_LIMIT,
                    frame_slots);
    return 1;
}

int load_course_actor_art(const orvane_asset_pack* pack, const orvane_content_selection* selection,
                          const orvane_course_actor_lists* lists, orvane_course_actor_art* slots,
                          const orvane_actor_art* out[ORVANE_ACTOR_FAMILY_COUNT]) {
    if (!pack || !selection || !lists || !slots || !out) return STATUS_INVALID_ARGUMENT;
    // Cleared up front, so a family that is skipped or not reached because of an error reads as
    // null. After an error, families loaded earlier keep their pointers.
    for (uint32_t f = 0; f < ORVANE_ACTOR_FAMILY_COUNT; ++f) out[f] = nullptr;
    for (uint32_t f = 0; f < ORVANE_ACTOR_FAMILY_COUNT; ++f) {
        const family_spec& family = FAMILIES[f];
        // No actors, no art: a pack may leave out the section of a family that the course doesn't
        // use, but a used one is required.
        if (lists->*family.count == 0) continue;
        orvane_asset_pack_section section{};
        if (orvane_asset_pack_find_section(pack, family.art_kind, selection->course_id, &section) !=
            ORVANE_ASSET_PACK_OK)
            return STATUS_MISSING_SECTION;
        orvane_actor_art* frames = family.slots(slots);
        if (!actor_art(&section, frames, family.tag, family.frames, family.size_limit)) return STATUS_BAD_PAYLOAD;
        // Set only once the frames are decoded, so a non-null entry points at a complete family.
        out[f] = frames;
    }
    return STATUS_OK;
}
