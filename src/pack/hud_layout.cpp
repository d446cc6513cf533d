/*
 * Turns a packed HUD section into decoded regions held in caller-owned buffers, plus a view that
 * points at those buffers. The reader settles the header form, checks the counts, the total size
 * and the item graphic words, and only then copies, so a refused payload changes neither the
 * buffers nor the view. One table of ten regions drives both the checks and the copy, and its
 * order is the payload order. The second function wraps a store as the buffer set that the reader
 * expects.
 */
#include "pack/hud_layout.h"

#include <cstring>

#include "base/payload_bytes.h"

namespace {

constexpr uint64_t HUD1_HEADER_SIZE = 36;
constexpr uint64_t HUD2_HEADER_SIZE = 44;
constexpr uint32_t ITEM_GRAPHIC_COUNT_OFFSET = 40;
constexpr uint16_t ITEM_GRAPHIC_LOW_MASK = 0x0FFF;

// One region as the copy loop sees it: where it goes, how much fits, and its element width.
struct region {
    // Capacity and limit are in elements: bytes when the flag is true, otherwise 16-bit words.
    void* data;
    uint64_t capacity;
    uint32_t limit;
    bool bytes;
};

}  // namespace

int orvane_hud_asset_open(const orvane_asset_pack_section* section, const orvane_hud_buffers* buffers,
                          orvane_hud_asset* view) {
    if (!section || !section->data || !view || !buffers) return 0;
    const orvane_hud_buffers& b = *buffers;
    // The index here is also the index into counts, so reordering the rows would misread the
    // payload.
    const region regions[ORVANE_HUD_REGION_COUNT] = {
        {b.tiles.data, b.tiles.capacity, ORVANE_HUD_TILE_BYTES, true},
        {b.palette.data, b.palette.capacity, ORVANE_HUD_COLOURS, false},
        {b.digits.data, b.digits.capacity, ORVANE_HUD_DIGIT_WORDS, false},
        {b.hundredths.data, b.hundredths.capacity, ORVANE_HUD_HUNDREDTH_BYTES, true},
        {b.lap_label.data, b.lap_label.capacity, ORVANE_HUD_LAP_LABEL_WORDS, false},
        {b.lap_separator.data, b.lap_separator.capacity, ORVANE_HUD_LAP_SEPARATOR_WORDS, false},
        {b.clock_label.data, b.clock_label.capacity, ORVANE_HUD_CLOCK_LABEL_WORDS, false},
        {b.item_art.data, b.item_art.capacity, ORVANE_HUD_ITEM_ART_BYTES, true},
        {b.item_frame.data, b.item_frame.capacity, ORVANE_HUD_ITEM_FRAME_WORDS, false},
        {b.item_graphics.data, b.item_graphics.capacity, ORVANE_HUD_ITEM_GRAPHIC_WORDS, false},
    };
    // A buffer is required even for a region whose count turns out to be zero, such as the item
    // graphics in version 1.
    for (const region& r : regions)
        if (!r.data) return 0;
    const uint64_t size = section->size;
    if (size > ORVANE_HUD_MAX_PAYLOAD) return 0;

    const uint32_t version = section->version;
    // The 36-byte minimum keeps the tag and the first seven counts, which end at byte 32, inside
    // the payload.
    if ((version != 1 && version != 2) || size < HUD1_HEADER_SIZE) return 0;
    const uint8_t* p = section->data;
    uint32_t counts[ORVANE_HUD_REGION_COUNT] = {};
    uint64_t header_size = 0;
    if (orvane_tag_is(p, "HUD2")) {
        if (size < HUD2_HEADER_SIZE) return 0;
        header_size = HUD2_HEADER_SIZE;
        // In version 1 the count at offset 40 is ignored and the item graphics stay empty; version
        // 2 accepts only the full set.
        if (version == 2) {
            if (orvane_le32(p + ITEM_GRAPHIC_COUNT_OFFSET) != ORVANE_HUD_ITEM_GRAPHIC_WORDS) return 0;
            counts[9] = ORVANE_HUD_ITEM_GRAPHIC_WORDS;
        }
        counts[7] = orvane_le32(p + 32);
        counts[8] = orvane_le32(p + 36);
    } else if (orvane_tag_is(p, "HUD1")) {
        if (version != 1) return 0;
        header_size = HUD1_HEADER_SIZE;  // its last word, where "HUD2" counts the item art, is not read
    } else {
        return 0;
    }
    for (uint32_t i = 0; i < 7; ++i) counts[i] = orvane_le32(p + 4 + 4 * i);

    uint64_t expected = header_size;
    for (uint32_t i = 0; i < ORVANE_HUD_REGION_COUNT; ++i) {
        if (counts[i] > regions[i].limit || counts[i] > regions[i].capacity) return 0;
        // Word regions take two bytes per element: a "HUD2" payload with 32 tile bytes, 16 colours
        // and nothing else needs 44 + 32 + 32 = 108 bytes. Trailing bytes are refused too.
        expected += regions[i].bytes ? counts[i] : 2ull * counts[i];
    }
    if (expected != size) return 0;

    // The item graphics end the payload; their palette-only words are checked before any copy so
    // that a refused payload leaves every buffer as it was.
    const uint8_t* item_graphics = p + size - 2ull * counts[9];
    // Only the top four bits may be set: 0x3000 passes, 0x3001 is refused.
    for (uint32_t i = 0; i < counts[9]; ++i)
        if (orvane_le16(item_graphics + 2 * i) & ITEM_GRAPHIC_LOW_MASK) return 0;

    const uint8_t* at = p + header_size;
    for (uint32_t i = 0; i < ORVANE_HUD_REGION_COUNT; ++i) {
        if (regions[i].bytes) {
            if (counts[i]) std::memcpy(regions[i].data, at, counts[i]);
            at += counts[i];
        } else {
            uint16_t* words = static_cast<uint16_t*>(regions[i].data);
            // An odd byte count earlier can leave these words at odd offsets, so they are decoded
            // from bytes rather than copied as uint16_t.
            for (uint32_t w = 0; w < counts[i]; ++w) words[w] = orvane_le16(at + 2 * w);
            at += 2ull * counts[i];
        }
    }

    orvane_hud_asset built{};
    built.tiles = b.tiles.data;
    built.tile_bytes = counts[0];
    built.palette = b.palette.data;
    built.colour_count = counts[1];
    built.digits = b.digits.data;
    built.digit_count = counts[2];
    built.hundredths = b.hundredths.data;
    built.hundredth_count = counts[3];
    built.lap_label = b.lap_label.data;
    built.lap_label_count = counts[4];
    built.lap_separator = b.lap_separator.data;
    built.lap_separator_count = counts[5];
    built.clock_label = b.clock_label.data;
    built.clock_label_count = counts[6];
    built.item_art = b.item_art.data;
    built.item_art_bytes = counts[7];
    built.item_frame = b.item_frame.data;
    built.item_frame_count = counts[8];
    if (counts[9]) {
        built.item_graphics = b.item_graphics.data;
        built.item_graphic_count = counts[9];
    }
    *view = built;
    return 1;
}

// The store must outlive the buffers and any view built from them. Each capacity equals the
// reader's limit for that region.
orvane_hud_buffers orvane_hud_store_buffers(orvane_hud_store* s) {
    return {{s->tiles, ORVANE_HUD_TILE_BYTES},
            {s->palette, ORVANE_HUD_COLOURS},
            {s->digits, ORVANE_HUD_DIGIT_WORDS},
            {s->hundredths, ORVANE_HUD_HUNDREDTH_BYTES},
            {s->lap_label, ORVANE_HUD_LAP_LABEL_WORDS},
            {s->lap_separator, ORVANE_HUD_LAP_SEPARATOR_WORDS},
            {s->clock_label, ORVANE_HUD_CLOCK_LABEL_WORDS},
            {s->item_art, ORVANE_HUD_ITEM_ART_BYTES},
            {s->item_frame, ORVANE_HUD_ITEM_FRAME_WORDS},
            {s->item_graphics, ORVANE_HUD_ITEM_GRAPHIC_WORDS}};
}
