// Kart physics, item rules and the effect set of a Tundrel import.
#include "import_tundrel/tndl_shared.h"

#include <cstring>

#include "import/image_encode.h"
#include "import_ferrow/frrw_sections.h"
#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_converters.h"
#include "pack/item_table.h"

namespace {

// A curve names items by their index in Tundrel's item list; index 0 is no item.
static_assert(ORVANE_ITEM_TUNDREL_SLOTS == 16);

// The stride has to suit the writer: curve_row clears 16 words from the pointer it is given, so
// kRow must be at least 16 or the last place would write past its array.
constexpr uint32_t kPlaces = FRRW_ODDS_RANKS;
constexpr uint32_t kRow = FRRW_ODDS_PER_RANK;

// The decoded MIO0 block at a cartridge offset, at least `needed` bytes long.
ri_buffer* effect_block(ri_context* ctx, uint64_t offset, uint64_t needed) {
    // This check comes first because source_size - offset is unsigned and would wrap to a huge
    // length for an offset past the end.
    if (offset >= ctx->source_size) ri_fail(ctx, "TNDL: MIO0 block outside the cartridge");
    ri_buffer* block = tndl_mio0(ctx, ctx->source + offset, ctx->source_size - offset);
    // i8_material reads width * height bytes with no length to check against, so the size is
    // settled here.
    if (block->length < needed)
        ri_fail(ctx, "TNDL effects: texture at %#x is %zu bytes, not %zu", static_cast<unsigned>(offset),
                static_cast<size_t>(block->length), static_cast<size_t>(needed));
    return block;
}

}  // namespace

void tndl_argb_material(ri_context* ctx, uint32_t material_id, const ri_buffer* argb, uint32_t width,
                        uint32_t height) {
    ri_buffer* image = ri_image_asset(ctx, width, height, argb, 0, 0);
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "MTL1", 4);
    ri_words(ctx, out, 3, 0xFFFFFFFFu, 0u, static_cast<uint32_t>(image->length));
    ri_put_buf(ctx, out, image);
    ri_buf_free(ctx, image);
    ri_section(ctx, 97, material_id, 1, out);
}

ri_buffer* tndl_segment13(ri_context* ctx) {
    const ri_bytes span = ri_span(ctx, ctx->source, ctx->source_size, TNDL_SEGMENT13_OFFSET, TNDL_SEGMENT13_SPAN);
    return tndl_mio0(ctx, span.data, span.size);
}

// Turns a table of 100 item indices into a histogram, so a count is a chance in percent. A word
// holds the count in its high half and the item in its low half: 30 entries of one index give 30
// << 16 = 0x1E0000 plus the item id.
void curve_row(ri_context* ctx, const uint8_t* segment, uint64_t segment_length, uint64_t offset, uint32_t row[16]) {
    const uint8_t* table = ri_at(ctx, segment, segment_length, offset, 100);
    uint32_t counts[16] = {};
    for (uint32_t i = 0; i < 100; ++i) {
        if (table[i] >= 16)
            ri_fail(ctx, "TNDL item curve at segment 13 +0x%X holds item %u", static_cast<unsigned>(offset), table[i]);
        ++counts[table[i]];
    }
    std::memset(row, 0, 16 * sizeof(uint32_t));
    uint32_t next = 0;
    // Index 0 is left out, so the counts of a row can add up to less than 100. The others are
    // packed in ascending index without gaps; at most 15 are written, which leaves a zero word at
    // the end.
    for (uint32_t index = 1; index < 16; ++index)
        if (counts[index] != 0) row[next++] = counts[index] << 16 | orvane_item_of_tundrel_slot(index);
}

void i8_material(ri_context* ctx, uint32_t material_id, const uint8_t* pixels, uint32_t width, uint32_t height,
                 int alpha) {
    const uint64_t count = uint64_t{width} * height;
    ri_buffer* argb = ri_buf_zero(ctx, count * 4);
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t v = pixels[i];
        // The product copies the grey value into three bytes without carries: 0x80 gives
        // 0xFF808080, or 0x80000000 with alpha.
        orvane_put_le32(argb->data + 4 * i, alpha ? v << 24 : 0xFF000000u + v * 0x010101u);
    }
    tndl_argb_material(ctx, material_id, argb, width, height);
    ri_buf_free(ctx, argb);
}

void tndl_shared_sections(ri_context* ctx) {
    frrw_physics_section(ctx, frrw_tag("T7QP"));
    ri_buffer* segment = tndl_segment13(ctx);
    const uint8_t* s = segment->data;
    const uint64_t n = segment->length;
    uint32_t gp_players[kPlaces * kRow], gp_cpu[kPlaces * kRow], vs[kPlaces * kRow], battle[kPlaces * kRow];
    for (uint32_t place = 0; place < kPlaces; ++place) {
        curve_row(ctx, s, n, 0x8150 + 100 * place, gp_players + kRow * place);
        curve_row(ctx, s, n, 0x8470 + 100 * place, gp_cpu + kRow * place);
        // The tables lie 100 bytes apart, and 0x8AB0 is 0x8984 + 300, the table of place 3, so
        // places from 4 on repeat it.
        curve_row(ctx, s, n, place < 4 ? 0x8984 + 100 * place : 0x8AB0, vs + kRow * place);
        curve_row(ctx, s, n, 0x8B14, battle + kRow * place);
    }
    // The rows now hold the counts; s points into the segment and must not be read after this.
    ri_buf_free(ctx, segment);
    frrw_item_odds_section(ctx, frrw_tag("T7QI"), gp_players, gp_cpu);
    frrw_item_odds_section(ctx, frrw_tag("T7QV"), vs, gp_cpu);
    frrw_item_odds_section(ctx, frrw_tag("T7QB"), battle, battle);
}

void tndl_effects(ri_context* ctx) {
    ri_buffer* segment = tndl_segment13(ctx);
    ri_buffer* smoke = effect_block(ctx, 0x69A830, 4096);
    i8_material(ctx, 0x54465800, smoke->data, 64, 64, 1);
    ri_buffer* dust = effect_block(ctx, 0x69B140, 1024);
    i8_material(ctx, 0x54465801, dust->data, 32, 32, 0);
    ri_buffer* spark = effect_block(ctx, 0x69C4E4, 1024);
    i8_material(ctx, 0x54465804, spark->data, 32, 32, 0);
    ri_buf_free(ctx, smoke);
    ri_buf_free(ctx, dust);
    ri_buf_free(ctx, spark);

    // Four 32 x 32 frames side by side.
    const uint8_t* frames = ri_at(ctx, segment->data, segment->length, 0x2BC58, 4096);
    uint8_t strip[4096];
    // The source stores whole frames one after another, while a strip row is 128 bytes across all
    // four. Row 3 of frame 2 moves from 2048 + 96 = 2144 to 384 + 64 = 448.
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t r = 0; r < 32; ++r) std::memcpy(strip + 128 * r + 32 * k, frames + 1024 * k + 32 * r, 32);
    i8_material(ctx, 0x54465802, strip, 128, 32, 0);

    const uint8_t* colours = ri_at(ctx, segment->data, segment->length, 0x200, 4096);
    ri_buffer* argb = ri_buf_zero(ctx, 2048 * 4);
    // Repeats the top bits of a five-bit channel in the low bits, so 0 stays 0, 16 becomes 132 and
    // 31 becomes 255.
    const auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
    for (uint32_t i = 0; i < 2048; ++i) {
        const uint32_t p = tndl_be16(colours + 2 * i);
        // Bits 11 to 15 are red, 6 to 10 green, 1 to 5 blue and bit 0 is opacity, so 0xF801
        // becomes 0xFFFF0000.
        const uint32_t pixel = (p & 1 ? 0xFF000000u : 0) | widen(p >> 11) << 16 | widen((p >> 6) & 31) << 8 |
                               widen((p >> 1) & 31);
        orvane_put_le32(argb->data + 4 * i, pixel);
    }
    tndl_argb_material(ctx, 0x54465803, argb, 32, 64);
    ri_buf_free(ctx, argb);
    ri_buf_free(ctx, segment);

    ri_buffer* set = ri_buf(ctx);
    ri_put(ctx, set, "FXS1", 4);
    ri_words(ctx, set, 3, 1u, 4u, 0u);
    ri_words(ctx, set, 8, 0x70FFFFFFu, 0x70FFFF00u, 0x70FF9600u, 0x70FF9600u, 0x90FBFFFBu, 0xB0A08C6Eu, 0xFFFFFFFFu,
             0xFFFFE8C8u);
    // The material ids in this and the next rows have to match the ones emitted above, 0x54465800
    // to 0x54465804.
    ri_words(ctx, set, 8, 0u, 0x54465800u, 0x9D17u, 0x9D17u, 0u, 0x48BA2u, 0u, 0u);
    ri_words(ctx, set, 4, 1u, 0x54465801u, 1u, 4u);
    ri_words(ctx, set, 4, 2u, 0x54465802u, 4u, 0u);
    ri_words(ctx, set, 4, 3u, 0x54465803u, 1u, 2u);
    ri_words(ctx, set, 4, 4u, 0x54465804u, 1u, 0u);
    ri_section(ctx, 116, frrw_tag("T7FX"), 1, set);
}
