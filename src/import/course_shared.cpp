// The race sections that are the same for every course, read at fixed offsets of the one
// supported cartridge release. Blocks are copied as stored; every value the readers range-check
// is checked here first, so a pack that is built always opens.
#include <cstdint>

#include "import/course_convert.h"
#include "import/image_encode.h"
#include "import/import_engine.h"

namespace {

// ---- Cartridge offsets ----

// Shared effect art carried by every particle payload.
constexpr uint64_t kEffectTiles = 0x66F0C;
constexpr uint64_t kEffectTileBytes = 8192;
constexpr uint64_t kEffectPalette = 0x66E4C;
constexpr uint64_t kEffectPaletteBytes = 160;

// Particle id 1, built from fixed cell lists.
struct cell_block {
    // A byte range of the cartridge, copied as stored.
    uint64_t offset;
    uint64_t length;
};
constexpr cell_block kParticleOneCells[] = {{0x7AE50, 8}, {0x7AEEC, 8}, {0x7AE58, 8}, {0x7AE60, 62}, {0x7AEA0, 74}, {0x7ABB4, 144}};
struct particle_entry {
    // Byte offset into the joined cell lists of the payload, not into the cartridge.
    uint32_t offset;
    uint16_t length;
    uint16_t duration;
};
// Offsets add up the lengths of kParticleOneCells: 8 + 8 + 8 = 24, then 24 + 62 = 86. The five
// entries cover the first 160 bytes, and the last block of 144 bytes follows without an entry.
// Changing a block length means recomputing the offsets after it.
constexpr particle_entry kParticleOneEntries[] = {{0, 8, 2}, {8, 8, 3}, {16, 8, 4}, {24, 62, 4}, {86, 74, 2}};

// Effect sequences.
constexpr uint64_t kSequenceTwo = 0xF2F7C;
constexpr uint64_t kCoinSequenceA = 0xF2F04;  // pointer to the sequence of particle id 3
constexpr uint64_t kCoinSequenceB = 0xF2F08;  // pointer to the sequence of particle id 14
constexpr uint64_t kSequencesFiveToEight[4] = {0xF312C, 0xF3014, 0xF3158, 0xF3180};
constexpr uint64_t kCoinSequences[2] = {0xF2EB4, 0xF2EE4};  // particle ids 15 and 16
constexpr uint64_t kImpactSequences = 0xF2CBC;              // particle ids 17 to 22
// 48 bytes hold six 8-byte entries, so a sequence that stays within its stride has at most five
// steps and the terminator.
constexpr uint64_t kImpactStride = 48;
constexpr uint32_t kImpactCount = 6;

// Battle balloon.
constexpr uint64_t kBalloonTiles = 0x6D06C;
constexpr uint64_t kBalloonTileBytes = 640;
constexpr uint64_t kBalloonLeadingTileBytes = 4480;
constexpr uint64_t kBalloonLeadingPaletteBytes = 96;
constexpr uint64_t kBalloonCells = 0x7B534;

// Surface trail art: single-cell lists per content id 9 to 13.
struct trail_group {
    // Only the first count lists are read, so the zeros in the last group are never used as
    // offsets.
    uint32_t count;
    uint64_t lists[3];
};
constexpr trail_group kSurfaceTrailGroups[5] = {
    {3, {0x7AFCC, 0x7AFD4, 0x7AFDC}}, {3, {0x7AFFC, 0x7B004, 0x7B00C}}, {3, {0x7B014, 0x7B01C, 0x7B024}}, {3, {0x7B044, 0x7B04C, 0x7B054}}, {1, {0x7AF14, 0, 0}}};

// HUD layout blocks in payload order.
constexpr cell_block kHudBlocks[] = {{0x62834, 4096}, {0x62774, 192}, {0xEE67E, 40}, {0xEE6A6, 60}, {0xEE7AC, 12}, {0xEEF88, 4}, {0xEE7BC, 12}, {0x6F33C, 1792}, {0xEE7CC, 32}, {0xEE65C, 34}};
constexpr cell_block kCollisionBlocks[] = {{0xEDA74, 32}, {0xEDA94, 32}, {0xEC770, 32}, {0xEC248, 32}};
constexpr cell_block kMinimapBlocks[] = {{0xEE76C, 60}, {0x66C0C, 576}};
constexpr uint64_t kItemBoxBlocks = 0xED9AC;  // eight pointers to 512-byte blocks
constexpr cell_block kItemBoxPalette = {0x6D71C, 32};
constexpr cell_block kMarkerBlocks[] = {{0x6720C, 64}, {0x66E8C, 32}, {0x66ECC, 32}};

// Recovery effect.
constexpr uint64_t kFreezeSteps = 0xF2C48;  // three byte pairs
constexpr uint64_t kFreezeTerminator = 0xF2C4E;
constexpr uint64_t kDripDisplacements = 0xF31A0;  // nine signed bytes

// Coin effect.
constexpr uint64_t kCoinMotionA = 0xF2F2C;
constexpr uint64_t kCoinMotionB = 0xF2F50;
constexpr uint64_t kCoinVolumes = 0xF2F74;
constexpr uint32_t kCoinVariantPointers = 8;  // at kCoinSequenceB onwards

// Driver affine tables: id, offset, first shift, second shift.
struct affine_table {
    uint32_t id;
    uint64_t offset;
    // Left shifts applied to the two scale bytes of a step. A pair of 1, 1 doubles both; 0, 7
    // keeps the first and multiplies the second by 128.
    uint32_t first_shift;
    uint32_t second_shift;
};
constexpr affine_table kDriverAffineTables[5] = {
    {1, 0xF2AC0, 1, 1}, {4, 0xF2C54, 1, 1}, {5, 0xF2C80, 0, 7}, {6, 0xF2C86, 0, 7}, {7, 0xF2C8C, 1, 1}};

// Driver projection.
constexpr uint64_t kProjectionAttributes = 0xECDE0;  // three u16
constexpr uint64_t kProjectionY = 0xECDDC;           // three bytes
// The top two bits of the attribute give the sprite size. 0xC000, 0x8000 and 0x4000 go with the
// frame sizes 64, 32 and 16 at the same index, so the three arrays must be kept in the same order.
constexpr uint16_t kProjectionSizeBits[3] = {0xC000, 0x8000, 0x4000};
constexpr uint16_t kProjectionDepthLimits[3] = {511, 1023, 4096};
constexpr uint16_t kProjectionFrameSizes[3] = {64, 32, 16};

// Driver art and view limits.
constexpr uint64_t kDriverSpeedSpans = 0xEC826;    // sixteen u16
constexpr uint64_t kDriverRefreshMasks = 0xEC2C0;  // sixteen u32
constexpr uint64_t kDriverViewLimits = 0xEC846;    // thirty bytes

// Finish schedules: eight pointers.
constexpr uint64_t kFinishSchedules = 0xF2BF4;

// ---- Reader limits ----

constexpr uint32_t kMaxSequenceEntries = 32;
constexpr uint64_t kMaxParticleCellBytes = 528;
constexpr int32_t kProjectionOffsetLimit = 128;
constexpr uint32_t kMaxAffineSteps = 32;
constexpr uint32_t kMaxFinishRows = 32;

const uint8_t* src(ri_context* ctx) { return ctx->source; }
uint64_t src_size(ri_context* ctx) { return ctx->source_size; }
uint8_t u8_at(ri_context* ctx, uint64_t at) { return ri_get_u8(ctx, src(ctx), src_size(ctx), at); }
uint16_t u16_at(ri_context* ctx, uint64_t at) { return ri_get_u16(ctx, src(ctx), src_size(ctx), at); }
uint32_t u32_at(ri_context* ctx, uint64_t at) { return ri_get_u32(ctx, src(ctx), src_size(ctx), at); }
uint64_t pointer_at(ri_context* ctx, uint64_t at) { return ri_pointer(ctx, src(ctx), src_size(ctx), at); }

void put_source(ri_context* ctx, ri_buffer* out, uint64_t offset, uint64_t length) {
    const ri_bytes b = ri_span(ctx, src(ctx), src_size(ctx), offset, length);
    ri_put(ctx, out, b.data, b.size);
}
// The array reference of length 5 accepts only tags of four letters, checked at compile time. The
// closing zero of the literal is not written.
void put_tag(ri_context* ctx, ri_buffer* out, const char (&tag)[5]) { ri_put(ctx, out, tag, 4); }

// One walk over a cartridge effect sequence: every entry checked, the callback given the cell
// list offset and the duration.
template <typename F>
uint32_t walk_sequence(ri_context* ctx, uint64_t offset, F&& entry) {
    uint32_t count = 0;
    for (;; ++count) {
        const uint64_t at = offset + 8ull * count;
        const uint32_t pointer = u32_at(ctx, at);
        const uint32_t duration = u32_at(ctx, at + 4);
        if (pointer == 0 && duration == 0) break;
        // Tested after the terminator, so 32 entries followed by a terminator pass and a 33rd
        // entry fails. Durations must fit in a byte and be at least 1.
        if (count == kMaxSequenceEntries || duration < 1 || duration > 255)
            ri_fail(ctx, "invalid race particle sequence");
        entry(pointer_at(ctx, at), duration);
    }
    if (count == 0) ri_fail(ctx, "empty race particle sequence");
    return count;
}

// Sum of (duration + 1) over a sequence: the ticks the effect lasts.
uint32_t sequence_ticks(ri_context* ctx, uint64_t offset) {
    uint32_t ticks = 0;
    walk_sequence(ctx, offset, [&](uint64_t, uint32_t duration) { ticks += duration + 1; });
    return ticks;
}

// Starts each particle payload that has an entry table. The palette size is given in two-byte
// colours, so 160 bytes become 80. The entry count and cell size must be known here, before the
// table, the art and the cell lists follow in that order.
void put_particle_header(ri_context* ctx, ri_buffer* out, uint32_t entries, uint64_t cell_bytes) {
    put_tag(ctx, out, "FXC1");
    ri_words(ctx, out, 7, kEffectTileBytes, kEffectPaletteBytes / 2, entries, 256, 3, cell_bytes, 0);
}
void put_effect_art(ri_context* ctx, ri_buffer* out) {
    put_source(ctx, out, kEffectTiles, kEffectTileBytes);
    put_source(ctx, out, kEffectPalette, kEffectPaletteBytes);
}

// Uses the same layout as race_particle_payload, but takes its entries from constants instead of
// walking a sequence. The cell total of 304 bytes includes the last block, which no entry refers
// to.
ri_buffer* particle_one(ri_context* ctx) {
    uint64_t cell_bytes = 0;
    for (const cell_block& b : kParticleOneCells) cell_bytes += b.length;
    ri_buffer* out = ri_buf(ctx);
    put_particle_header(ctx, out, sizeof kParticleOneEntries / sizeof kParticleOneEntries[0], cell_bytes);
    for (const particle_entry& e : kParticleOneEntries) {
        ri_u32(ctx, out, e.offset);
        ri_u16(ctx, out, e.length);
        ri_u16(ctx, out, e.duration);
    }
    put_effect_art(ctx, out);
    for (const cell_block& b : kParticleOneCells) put_source(ctx, out, b.offset, b.length);
    return out;
}

// Renders the balloon cells into an indexed image, so particle id 4 carries no particle header or
// shared effect art. The decoded size is checked because the tile block is placed at a set
// position.
ri_buffer* balloon_image(ri_context* ctx) {
    ri_buffer* decoded = ri_lz77(ctx, src(ctx), src_size(ctx), kBalloonTiles);
    if (decoded->length != kBalloonTileBytes) ri_fail(ctx, "invalid Battle balloon tile block");
    // The leading zeros put the decoded tiles at byte 4480 and, below, the effect colours at byte
    // 96. The cell list selects tiles and colours by number, so dropping the zeros would make it
    // pick other ones.
    ri_buffer* graphics = ri_buf_zero(ctx, kBalloonLeadingTileBytes);
    ri_put_buf(ctx, graphics, decoded);
    ri_buffer* palette = ri_buf_zero(ctx, kBalloonLeadingPaletteBytes);
    put_source(ctx, palette, kEffectPalette, kEffectPaletteBytes);
    ri_buffer* image = ri_cell_image_indexed(ctx, src(ctx), src_size(ctx), kBalloonCells, graphics->data,
                                             graphics->length, palette->data, palette->length, 0);
    ri_buf_free(ctx, palette);
    ri_buf_free(ctx, graphics);
    ri_buf_free(ctx, decoded);
    return image;
}

// Each list becomes one entry of duration 1. With a single cell a list is 2 + 6 = 8 bytes long, so
// entry j starts at 8 * j in the cell data.
ri_buffer* surface_trail_art(ri_context* ctx, const trail_group& group) {
    ri_buffer* out = ri_buf(ctx);
    put_particle_header(ctx, out, group.count, 8ull * group.count);
    for (uint32_t j = 0; j < group.count; ++j) {
        ri_u32(ctx, out, 8 * j);
        ri_u16(ctx, out, 8);
        ri_u16(ctx, out, 1);
    }
    put_effect_art(ctx, out);
    for (uint32_t j = 0; j < group.count; ++j) {
        // The entries above have already promised 8 bytes per list, which is only right when the
        // list holds exactly one cell.
        if (u16_at(ctx, group.lists[j]) != 1) ri_fail(ctx, "invalid surface trail cell count");
        put_source(ctx, out, group.lists[j], 8);
    }
    return out;
}

// Appends the blocks back to back and returns the same buffer, so a builder can end with this
// call.
ri_buffer* blocks_payload(ri_context* ctx, ri_buffer* out, const cell_block* blocks, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) put_source(ctx, out, blocks[i].offset, blocks[i].length);
    return out;
}

ri_buffer* hud_layout(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    put_tag(ctx, out, "HUD2");
    // These words describe kHudBlocks in order. Blocks of 4096, 60 and 1792 are given in bytes and
    // the rest in halfwords: 192 bytes are 96, 40 are 20, and 34 are 17.
    ri_words(ctx, out, 10, 4096, 96, 20, 60, 6, 2, 6, 1792, 16, 17);
    return blocks_payload(ctx, out, kHudBlocks, sizeof kHudBlocks / sizeof kHudBlocks[0]);
}

ri_buffer* collision(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    put_tag(ctx, out, "COL1");
    ri_words(ctx, out, 7, 8, 8, 4, 4, 4, 4, 8);
    return blocks_payload(ctx, out, kCollisionBlocks, 4);
}

ri_buffer* minimap(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    put_tag(ctx, out, "MIN1");
    // The first block holds 30 halfwords, which is 60 bytes and also 6 x 5. The 576 is the byte
    // length of the second block.
    ri_words(ctx, out, 5, 30, 6, 5, 576, 0);
    return blocks_payload(ctx, out, kMinimapBlocks, 2);
}

ri_buffer* item_box_art(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    put_tag(ctx, out, "IBX1");
    // 4096 is the total of the eight 512-byte blocks read through the pointer table, and 16 is the
    // number of two-byte colours in the 32-byte palette.
    ri_words(ctx, out, 5, 4096, 16, 8, 32, 32);
    for (uint64_t i = 0; i < 8; ++i) put_source(ctx, out, pointer_at(ctx, kItemBoxBlocks + 4 * i), 512);
    return blocks_payload(ctx, out, &kItemBoxPalette, 1);
}

ri_buffer* minimap_markers(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    put_tag(ctx, out, "GMK1");
    ri_words(ctx, out, 3, 64, 32, 280);
    return blocks_payload(ctx, out, kMarkerBlocks, 3);
}

// Reduces three (1, ticks) byte pairs to their ticks, then adds nine displacements. The first byte
// of each pair is required to be 1, so nothing is lost by leaving it out.
ri_buffer* recovery_effect(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    put_tag(ctx, out, "RFX1");
    ri_u32(ctx, out, 3);
    for (uint64_t i = 0; i < 3; ++i) {
        const uint8_t first = u8_at(ctx, kFreezeSteps + 2 * i);
        const uint8_t ticks = u8_at(ctx, kFreezeSteps + 2 * i + 1);
        if (first != 1 || ticks < 1 || ticks > 127) ri_fail(ctx, "invalid recovery freeze sequence");
        ri_u8(ctx, out, ticks);
    }
    // The terminator stands right behind the three pairs, at kFreezeSteps + 6. Checking it
    // confirms that the sequence has exactly three steps.
    if (u16_at(ctx, kFreezeTerminator) != 0) ri_fail(ctx, "invalid recovery freeze terminator");
    for (uint64_t i = 0; i < 9; ++i) {
        // The cast gives the byte its sign before the range test, so 0xFC is read as -4 and
        // accepted. It is written back with the same bits.
        const int8_t drip = static_cast<int8_t>(u8_at(ctx, kDripDisplacements + i));
        if (drip < -16 || drip > 16) ri_fail(ctx, "invalid recovery drip displacement");
        ri_u8(ctx, out, static_cast<uint8_t>(drip));
    }
    ri_u32(ctx, out, 0);
    return out;
}

// Built entirely from constants, with no cartridge read. Each of the 256 table bytes is 1 except
// at the four indices set below, and the word in front gives the table length.
ri_buffer* surface_trail_rules(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    put_tag(ctx, out, "TRL1");
    ri_u32(ctx, out, 256);
    uint8_t table[256];
    for (uint8_t& v : table) v = 1;
    table[84] = 2;
    table[88] = 5;
    table[90] = 3;
    table[92] = 4;
    ri_put(ctx, out, table, sizeof table);
    static constexpr uint8_t kTail[16] = {9, 19, 9, 19, 9, 19, 5, 11, 5, 11, 80, 80, 92, 0, 0, 0};
    ri_put(ctx, out, kTail, sizeof kTail);
    return out;
}

// The words 9, 3 and 4 count what follows: nine entries in each motion table, three volumes and
// four effect lengths in ticks. The first motion table is signed and the second unsigned, so they
// are checked against different ranges.
ri_buffer* coin_effect(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    put_tag(ctx, out, "CFX1");
    ri_words(ctx, out, 3, 9, 3, 4);
    for (uint64_t i = 0; i < 9; ++i) {
        const int32_t v = ri_get_i32(ctx, src(ctx), src_size(ctx), kCoinMotionA + 4 * i);
        if (v < -64 || v > 64) ri_fail(ctx, "invalid coin effect motion");
        ri_i32(ctx, out, v);
    }
    for (uint64_t i = 0; i < 9; ++i) {
        const uint32_t v = u32_at(ctx, kCoinMotionB + 4 * i);
        if (v > 0x400000) ri_fail(ctx, "invalid coin effect motion");
        ri_u32(ctx, out, v);
    }
    for (uint64_t i = 0; i < 3; ++i) {
        const uint16_t v = u16_at(ctx, kCoinVolumes + 2 * i);
        if (v > 256) ri_fail(ctx, "invalid coin effect volume");
        ri_u16(ctx, out, v);
    }
    const uint64_t a = pointer_at(ctx, kCoinSequenceA);
    const uint64_t b = pointer_at(ctx, kCoinSequenceB);
    const uint32_t b_word = u32_at(ctx, kCoinSequenceB);
    // Only the first of the eight variant pointers is measured below. Requiring the other seven to
    // be equal makes that one length hold for all variants.
    for (uint64_t i = 1; i < kCoinVariantPointers; ++i)
        if (u32_at(ctx, kCoinSequenceB + 4 * i) != b_word) ri_fail(ctx, "invalid coin effect variant scripts");
    ri_u16(ctx, out, sequence_ticks(ctx, a));
    ri_u16(ctx, out, sequence_ticks(ctx, b));
    ri_u16(ctx, out, sequence_ticks(ctx, kCoinSequences[0]));
    ri_u16(ctx, out, sequence_ticks(ctx, kCoinSequences[1]));
    ri_u16(ctx, out, 0);
    return out;
}

// Stores only the lengths, one halfword per sequence. shared_sections files the same six sequences
// as particle ids 17 to 22, so the offset formula must be the same in both places.
ri_buffer* impact_effect(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    put_tag(ctx, out, "IFX1");
    ri_u32(ctx, out, kImpactCount);
    for (uint32_t j = 0; j < kImpactCount; ++j)
        ri_u16(ctx, out, sequence_ticks(ctx, kImpactSequences + kImpactStride * j));
    return out;
}

// Writes each table as an id, a step count and 6-byte steps. The count is found while walking, so
// its position is remembered and the zero there is replaced afterwards.
ri_buffer* driver_affine(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    put_tag(ctx, out, "AFR1");
    ri_u32(ctx, out, 5);
    for (const affine_table& t : kDriverAffineTables) {
        ri_u32(ctx, out, t.id);
        const uint64_t count_at = out->length;
        ri_u32(ctx, out, 0);
        uint32_t steps = 0;
        for (;; ++steps) {
            const uint64_t at = t.offset + 3ull * steps;
            const uint8_t a = u8_at(ctx, at);
            const uint8_t b = u8_at(ctx, at + 1);
            const uint8_t c = u8_at(ctx, at + 2);
            // A zero third byte alone ends the table; the first two bytes are not looked at. The
            // test comes before the step limit, so 32 steps and a terminator are accepted.
            if (c == 0) {
                if (steps == 0) ri_fail(ctx, "empty driver affine table");
                break;
            }
            if (a == 0 || b == 0 || c >= 128 || steps == kMaxAffineSteps) ri_fail(ctx, "invalid driver affine table");
            ri_u16(ctx, out, static_cast<uint32_t>(a) << t.first_shift);
            // Even with a shift of 7 the largest byte gives 255 x 128 = 32640, which fits in the
            // halfword.
            ri_u16(ctx, out, static_cast<uint32_t>(b) << t.second_shift);
            ri_u8(ctx, out, c);
            ri_u8(ctx, out, 0);
        }
        ri_set_u32(ctx, out, count_at, steps);
    }
    return out;
}

ri_buffer* driver_projection(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    put_tag(ctx, out, "DPR1");
    ri_u32(ctx, out, 3);
    for (uint64_t r = 0; r < 3; ++r) {
        const uint16_t attribute = u16_at(ctx, kProjectionAttributes + 2 * r);
        // The mask covers bits 9 to 15, so besides the size bits this also demands that bits 9 to
        // 13 are zero.
        if ((attribute & 0xFE00) != kProjectionSizeBits[r]) ri_fail(ctx, "invalid driver projection cell");
        // The low nine bits are a signed x offset: 0x1F0 is 496, and with bit 8 set it becomes 496
        // - 512 = -16. The y offset comes from a signed byte and cannot leave the allowed range,
        // so only x is tested.
        const int32_t x = (attribute & 0x100) ? static_cast<int32_t>(attribute & 0x1FF) - 512 : attribute & 0x1FF;
        const int32_t y = static_cast<int8_t>(u8_at(ctx, kProjectionY + r));
        // The projection reader takes offsets of -128 to 128 only; a wider one would build a
        // pack that never opens.
        if (x < -kProjectionOffsetLimit || x > kProjectionOffsetLimit) ri_fail(ctx, "invalid driver projection cell");
        ri_u16(ctx, out, kProjectionDepthLimits[r]);
        ri_u16(ctx, out, kProjectionFrameSizes[r]);
        ri_i16(ctx, out, x);
        ri_i16(ctx, out, y);
        ri_u8(ctx, out, 1);
        ri_u8(ctx, out, 0);
        ri_u16(ctx, out, 0);
    }
    return out;
}

ri_buffer* driver_art(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    put_tag(ctx, out, "DAR1");
    ri_u32(ctx, out, 16);
    for (uint64_t i = 0; i < 16; ++i) {
        const uint16_t span = u16_at(ctx, kDriverSpeedSpans + 2 * i);
        if (span > 2047) ri_fail(ctx, "invalid driver art speed span");
        ri_u16(ctx, out, span);
    }
    for (uint64_t i = 0; i < 16; ++i) {
        const uint32_t mask = u32_at(ctx, kDriverRefreshMasks + 4 * i);
        // Only an empty or a full mask has a translation: 0 becomes 7 and all ones becomes 3. A
        // partly set mask has no single byte to stand for it and is refused.
        if (mask != 0 && mask != 0xFFFFFFFFu) ri_fail(ctx, "invalid driver art refresh mask");
        ri_u8(ctx, out, mask == 0 ? 7 : 3);
    }
    return out;
}

ri_buffer* view_limits(ri_context* ctx) {
    const ri_bytes limits = ri_span(ctx, src(ctx), src_size(ctx), kDriverViewLimits, 30);
    for (uint64_t i = 0; i < limits.size; ++i)
        if (limits.data[i] > 18) ri_fail(ctx, "invalid driver view limit");
    ri_buffer* out = ri_buf(ctx);
    put_tag(ctx, out, "DVR1");
    // The 30 bytes are counted as 15 pairs.
    ri_u32(ctx, out, 15);
    ri_put(ctx, out, limits.data, limits.size);
    return out;
}

// Flattens a schedule by resolving its jumps. Rows with value 255 are jumps and are dropped; every
// other row is written with the number of the row that follows it, or 255 at the end. With rows A,
// B and a jump of -1, A leads to B (1) and B leads back to itself (1).
void put_finish_schedule(ri_context* ctx, ri_buffer* out, uint64_t offset) {
    // Rows up to the terminator (at most the budget, plus the terminator itself).
    uint8_t value[kMaxFinishRows];
    uint8_t argument[kMaxFinishRows];
    uint32_t rows = 0;
    for (;; ++rows) {
        const uint64_t at = offset + 4ull * rows;
        const uint8_t v = u8_at(ctx, at);
        const uint8_t a = u8_at(ctx, at + 1);
        if (u8_at(ctx, at + 2) != 0 || u8_at(ctx, at + 3) != 0) ri_fail(ctx, "invalid finish schedule padding");
        if (v == 0 && a == 0) break;
        // A jump row may hold any argument, since it is a signed displacement. Other rows need a
        // value up to 33 and an argument of at least 1, which also keeps them distinct from the
        // all-zero terminator.
        if (v != 255 && (v > 33 || a < 1)) ri_fail(ctx, "invalid finish schedule row");
        if (rows == kMaxFinishRows) ri_fail(ctx, "finish schedule exceeds row budget");
        value[rows] = v;
        argument[rows] = a;
    }
    // Numbers of the written rows, counted without the jumps. Entries for jump rows stay unset,
    // which is fine because the search below stops only at a written row or at the end. Numbers
    // reach 31 at most, so 255 is free to mean the end.
    uint8_t number[kMaxFinishRows];
    uint32_t outputs = 0;
    for (uint32_t i = 0; i < rows; ++i)
        if (value[i] != 255) number[i] = static_cast<uint8_t>(outputs++);
    if (outputs == 0) ri_fail(ctx, "empty finish schedule");
    ri_u32(ctx, out, outputs);
    for (uint32_t i = 0; i < rows; ++i) {
        if (value[i] == 255) continue;
        bool seen[kMaxFinishRows] = {};
        int64_t position = static_cast<int64_t>(i) + 1;
        // Follows jumps from the next row on. A displacement counts from the jump row itself, so a
        // jump of 0, or jumps leading to each other, would never finish; seen catches the second
        // visit.
        while (position < rows && value[position] == 255) {
            if (seen[position]) ri_fail(ctx, "invalid finish schedule jump");
            seen[position] = true;
            position += static_cast<int8_t>(argument[position]);
            // Landing exactly on rows is valid and means the end of the schedule. The test runs
            // before value and seen are indexed with the new position.
            if (position < 0 || position > rows) ri_fail(ctx, "invalid finish schedule jump");
        }
        ri_u8(ctx, out, value[i]);
        ri_u8(ctx, out, argument[i]);
        ri_u8(ctx, out, position == rows ? 255 : number[position]);
        ri_u8(ctx, out, 0);
    }
}

ri_buffer* finish_schedules(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    put_tag(ctx, out, "FIN1");
    ri_u32(ctx, out, 8);
    ri_u16(ctx, out, 1024);
    ri_u16(ctx, out, 0x8000);
    ri_u16(ctx, out, 80);
    ri_u16(ctx, out, 220);
    ri_u8(ctx, out, 3);
    ri_u8(ctx, out, 0);
    ri_u16(ctx, out, 0);
    // Each schedule starts with its own row count, so the eight can differ in length and are
    // simply written one after another.
    for (uint64_t k = 0; k < 8; ++k) put_finish_schedule(ctx, out, pointer_at(ctx, kFinishSchedules + 4 * k));
    return out;
}

constexpr uint32_t kKindHud = 12, kKindCollision = 14, kKindParticle = 19, kKindItemBox = 26, kKindMarkers = 29;
constexpr uint32_t kKindAffine = 81, kKindProjection = 82, kKindDriverArt = 83, kKindViewLimits = 85;
constexpr uint32_t kKindFinish = 86, kKindRecovery = 88, kKindTrail = 89, kKindCoin = 90, kKindImpact = 91;

void particle(ri_context* ctx, uint32_t id, uint64_t sequence) {
    ri_section(ctx, kKindParticle, id, 1, race_particle_payload(ctx, sequence));
}

}  // namespace

// Makes a particle payload from a sequence. The header needs the entry count and the cell size, so
// the table and the cells are collected in separate buffers during the walk and joined afterwards.
ri_buffer* race_particle_payload(ri_context* ctx, uint64_t sequence_offset) {
    ri_buffer* table = ri_buf(ctx);
    ri_buffer* cells = ri_buf(ctx);
    const uint32_t count = walk_sequence(ctx, sequence_offset, [&](uint64_t list, uint32_t duration) {
        // A cell list is a halfword count followed by 6 bytes per cell. The offset is taken before
        // the list is appended: lists of 1 and 10 cells are 8 and 62 bytes long and get the
        // offsets 0 and 8.
        const uint64_t length = 2 + 6ull * u16_at(ctx, list);
        if (cells->length + length > kMaxParticleCellBytes) ri_fail(ctx, "race particle cells exceed capacity");
        ri_u32(ctx, table, static_cast<uint32_t>(cells->length));
        ri_u16(ctx, table, static_cast<uint32_t>(length));
        ri_u16(ctx, table, duration);
        put_source(ctx, cells, list, length);
    });
    ri_buffer* out = ri_buf(ctx);
    put_particle_header(ctx, out, count, cells->length);
    ri_put_buf(ctx, out, table);
    put_effect_art(ctx, out);
    ri_put_buf(ctx, out, cells);
    ri_buf_free(ctx, cells);
    ri_buf_free(ctx, table);
    return out;
}

// Files the shared sections, with particle ids 1 to 22 each used once. The minimap is not filed
// here but returned, so the caller has to take charge of that buffer; rc_course_sections files a
// copy of the minimap it is given under each course's id.
ri_buffer* shared_sections(ri_context* ctx) {
    ri_section(ctx, kKindHud, 1, 2, hud_layout(ctx));
    ri_section(ctx, kKindCollision, 1, 1, collision(ctx));
    ri_section(ctx, kKindParticle, 1, 2, particle_one(ctx));
    particle(ctx, 2, kSequenceTwo);
    particle(ctx, 3, pointer_at(ctx, kCoinSequenceA));
    // The balloon goes in as particle id 4 although its payload is an image, so it cannot be built
    // through particle().
    ri_section(ctx, kKindParticle, 4, 1, balloon_image(ctx));
    for (uint32_t i = 0; i < 4; ++i) particle(ctx, 5 + i, kSequencesFiveToEight[i]);
    ri_section(ctx, kKindRecovery, 1, 1, recovery_effect(ctx));
    for (uint32_t i = 0; i < 5; ++i)
        ri_section(ctx, kKindParticle, 9 + i, 1, surface_trail_art(ctx, kSurfaceTrailGroups[i]));
    ri_section(ctx, kKindTrail, 1, 1, surface_trail_rules(ctx));
    particle(ctx, 14, pointer_at(ctx, kCoinSequenceB));
    particle(ctx, 15, kCoinSequences[0]);
    particle(ctx, 16, kCoinSequences[1]);
    ri_section(ctx, kKindCoin, 1, 1, coin_effect(ctx));
    for (uint32_t j = 0; j < kImpactCount; ++j) particle(ctx, 17 + j, kImpactSequences + kImpactStride * j);
    ri_section(ctx, kKindImpact, 1, 1, impact_effect(ctx));
    ri_section(ctx, kKindAffine, 1, 1, driver_affine(ctx));
    ri_section(ctx, kKindProjection, 1, 1, driver_projection(ctx));
    ri_section(ctx, kKindDriverArt, 1, 1, driver_art(ctx));
    ri_section(ctx, kKindViewLimits, 1, 1, view_limits(ctx));
    ri_section(ctx, kKindFinish, 1, 1, finish_schedules(ctx));
    ri_section(ctx, kKindItemBox, 1, 1, item_box_art(ctx));
    ri_section(ctx, kKindMarkers, 1, 2, minimap_markers(ctx));
    return minimap(ctx);
}
