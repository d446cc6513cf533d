// The driver group: the eight playable characters (a registry row, a graphics sheet and the
// driver motion tables each) and the battle bomb's graphics, read at fixed offsets of the one
// supported cartridge release. Blocks are copied as stored; the few derived values and the
// response rules and rival rows are checked before they are written.
#include <cstdint>

#include "import/import_engine.h"
#include "import/import_groups.h"

namespace {

// Cartridge character index behind program character id n (index n - 1); it is also the class.
constexpr uint32_t graphics_source_ids[8] = {0, 1, 3, 6, 7, 4, 5, 2};

constexpr uint32_t kKindCharacter = 2;
constexpr uint32_t kKindGraphics = 10;
constexpr uint32_t kKindMotion = 13;
constexpr uint32_t kBombId = 9;

// Per-character blocks; c is the cartridge character index.
constexpr uint64_t kCharacterStride = 0x16000;
constexpr uint64_t kSheetBase = 0x345800;
constexpr uint64_t kSheetBytes = 0x11000;  // 34 frames of 2,048 bytes
constexpr uint64_t kPlaneABase = 0x356800;
constexpr uint64_t kPlaneABytes = 12800;
constexpr uint64_t kPlaneBBase = 0x35A000;
constexpr uint64_t kPlaneBBytes = 3200;
constexpr uint64_t kPaletteBase = 0x344600;
constexpr uint64_t kPaletteBytes = 512;
constexpr uint64_t kFrameTable = 0xECD5C;
constexpr uint64_t kFrameTableBytes = 64;
constexpr uint64_t kGraphicsBytes = 32 + kFrameTableBytes + kSheetBytes + kPlaneABytes + kPlaneBBytes + kPaletteBytes;

// The battle bomb: 16 frames with their detail planes, up to the end of the image.
constexpr uint64_t kBombImageEnd = 0x400000;
constexpr uint64_t kBombFrameTable = 0xECD9C;
constexpr uint64_t kBombFrames = 0x3F5800;
constexpr uint64_t kBombFrameBytes = 0xA800;
constexpr uint64_t kBombSheetBytes = 0x8000;
constexpr uint64_t kBombPalette = 0x345600;

// Driver motion sources.
constexpr uint64_t kBaseSpeed = 0xEBF58;     // i32 per character
constexpr uint64_t kMotionValues = 0xEC078;  // six i16 per character, 12 bytes apart
constexpr uint64_t kPerCharacter = 0xEC0D8;  // 16 values per character, 32 bytes apart
constexpr uint64_t kSine = 0xE645C;
constexpr uint64_t kSpeedTable = 0xEBEC8;
constexpr uint64_t kShortFirst = 0xEBEA8;
constexpr uint64_t kShortSecond = 0xEBEB8;
constexpr uint64_t kShortThird = 0xEC1D8;
constexpr uint64_t kClassSource = 0xEBF78;  // 128 signed values behind both class tables
constexpr uint64_t kTenValues = 0xEC71C;
constexpr uint64_t kResponseBlock = 0xDE3FC;
constexpr uint64_t kProfile[3] = {0xEC300, 0xEC448, 0xEC590};
constexpr uint64_t kSpeedOffset[3] = {0xEC7C0, 0xEC7C2, 0xEC7C4};
constexpr int32_t kSpeedAdjustment[3] = {-128, 0, 160};
constexpr uint64_t kExtraValues = 0xEBF48;
constexpr uint64_t kDeceleration = 0xEC7B0;
constexpr uint64_t kCoefficients = 0xEBE28;
constexpr uint64_t kSelectors = 0xEC1E8;
constexpr uint64_t kClassOffsets = 0xEC228;
constexpr uint64_t kRivalRows = 0xEDC34;
constexpr uint64_t kLowHalves = 0xEC6DC;
constexpr uint64_t kV8Values = 0xEC248;
constexpr uint64_t kV8Block = 0xECCA8;
constexpr uint64_t kPairs = 0xF2C14;
constexpr uint64_t kProfileBytes = 416;
constexpr uint64_t kMotionBytes = 39892;

void put_source(ri_context* ctx, ri_buffer* out, uint64_t offset, uint64_t length) {
    const ri_bytes b = ri_span(ctx, ctx->source, ctx->source_size, offset, length);
    ri_put(ctx, out, b.data, b.size);
}

int32_t source_i16(ri_context* ctx, uint64_t offset) { return ri_get_i16(ctx, ctx->source, ctx->source_size, offset); }

bool fits_i16(int64_t v) { return v >= -32768 && v <= 32767; }

// "CAR3" header: sheet bytes, colours, frame size, class word, frames, frame table length.
void put_graphics_header(ri_context* ctx, ri_buffer* out, uint32_t sheet_bytes, uint32_t character_word,
                         uint32_t frames) {
    ri_put(ctx, out, "CAR3", 4);
    ri_words(ctx, out, 7, sheet_bytes, 256, 64, 64, character_word, frames, kFrameTableBytes);
}

ri_buffer* character_graphics(ri_context* ctx, uint32_t c) {
    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, kGraphicsBytes);
    put_graphics_header(ctx, out, kSheetBytes, c, 34);
    put_source(ctx, out, kFrameTable, kFrameTableBytes);
    put_source(ctx, out, kSheetBase + c * kCharacterStride, kSheetBytes);
    put_source(ctx, out, kPlaneABase + c * kCharacterStride, kPlaneABytes);
    put_source(ctx, out, kPlaneBBase + c * kCharacterStride, kPlaneBBytes);
    put_source(ctx, out, kPaletteBase + c * kPaletteBytes, kPaletteBytes);
    return out;
}

ri_buffer* character_row(ri_context* ctx, uint32_t id, uint32_t c) {
    ri_buffer* out = ri_buf(ctx);
    ri_put(ctx, out, "CHR1", 4);
    ri_words(ctx, out, 5, id, 1, id, id, c);
    return out;
}

// One speed row: the top speed in 16.16, ten markers, then the six motion values of character
// c scaled by 16 and shifted by the engine class's adjustment.
void put_stats(ri_context* ctx, ri_buffer* out, int32_t base_speed, uint64_t speed_offset, uint32_t c,
               int32_t adjustment) {
    const int64_t top = static_cast<int64_t>(base_speed) + source_i16(ctx, speed_offset);
    if (!fits_i16(top)) ri_fail(ctx, "driver top speed outside int32");
    ri_i32(ctx, out, static_cast<int32_t>(top * 65536));
    for (int i = 0; i < 10; ++i) ri_i16(ctx, out, -1);
    for (uint64_t k = 0; k < 6; ++k) {
        const int64_t v = 16 * static_cast<int64_t>(source_i16(ctx, kMotionValues + 12 * c + 2 * k)) + adjustment;
        if (!fits_i16(v)) ri_fail(ctx, "driver motion value outside int16");
        ri_i16(ctx, out, static_cast<int32_t>(v));
    }
}

void put_class_tables(ri_context* ctx, ri_buffer* out) {
    for (uint64_t i = 0; i < 128; ++i)
        ri_u16(ctx, out, static_cast<uint32_t>(16 * source_i16(ctx, kClassSource + 2 * i)));
    for (uint64_t i = 0; i < 128; ++i) {
        const int64_t v = 24 * static_cast<int64_t>(source_i16(ctx, kClassSource + 2 * i));
        const int64_t written = v < 50 ? 224 : v;
        if (written > 0xFFFF) ri_fail(ctx, "struct.pack 'H' value out of range: %lld", static_cast<long long>(written));
        ri_u16(ctx, out, static_cast<uint32_t>(written));
    }
}

void put_deceleration(ri_context* ctx, ri_buffer* out) {
    for (uint64_t i = 0; i < 8; ++i)
        if (source_i16(ctx, kDeceleration + 2 * i) > 0)
            ri_fail(ctx, "finished-driver deceleration must be nonpositive");
    put_source(ctx, out, kDeceleration, 16);
}

void put_response_rules(ri_context* ctx, ri_buffer* out) {
    for (uint64_t row = 0; row < 8; ++row)
        for (uint64_t col = 0; col < 8; ++col) {
            const int32_t v = source_i16(ctx, kCoefficients + 2 * (8 * row + col));
            if (col == 0 ? v > 0 : v < 0) ri_fail(ctx, "invalid driver response coefficient");
        }
    put_source(ctx, out, kCoefficients, 128);
    for (uint64_t s = 0; s < 16; ++s) {
        const int64_t selector = ri_get_u32(ctx, ctx->source, ctx->source_size, kSelectors + 4 * s);
        if (selector > 7) ri_fail(ctx, "invalid driver response selector");
        for (uint64_t o = 0; o < 8; ++o) {
            const int64_t offset = ri_get_i32(ctx, ctx->source, ctx->source_size, kClassOffsets + 4 * o);
            // The sum picks a class row, so it must name one of the eight, never one before them.
            const int64_t row = selector + offset;
            if (offset < -7 || offset > 7 || row > 7 || row < 0) ri_fail(ctx, "invalid driver response class offset");
        }
    }
    put_source(ctx, out, kSelectors, 64);
    put_source(ctx, out, kClassOffsets, 32);
}

void put_rival_rows(ri_context* ctx, ri_buffer* out) {
    for (uint64_t r = 0; r < 8; ++r) {
        uint32_t seen = 0;
        for (uint64_t k = 0; k < 8; ++k) {
            const uint32_t v = ri_get_u32(ctx, ctx->source, ctx->source_size, kRivalRows + 32 * r + 4 * k);
            if (v > 7 || (seen & (1u << v)) != 0) ri_fail(ctx, "invalid rival class row");
            seen |= 1u << v;
            ri_u8(ctx, out, v);
        }
    }
}

// The race camera turns by the table's (sine, cosine) pairs and places the driver in front of
// it; a pair far from unit length (32768) puts the driver outside its own camera's view, which
// fails every race tick with impact art. Such a table is refused here, so a pack never holds a
// driver that cannot race. The bound (squared length within 1/16 of one) leaves the rounding
// of a real table far inside.
void check_sine_table(ri_context* ctx) {
    constexpr int64_t one = int64_t{32768} * 32768;
    for (uint64_t i = 0; i < 1024; ++i) {
        const int64_t s = ri_get_i32(ctx, ctx->source, ctx->source_size, kSine + 4 * i);
        const int64_t k = ri_get_i32(ctx, ctx->source, ctx->source_size, kSine + 4 * ((256 - i) & 1023));
        const int64_t length = s * s + k * k;
        if (length < one - one / 16 || length > one + one / 16) ri_fail(ctx, "invalid driver motion sine table");
    }
}

// The parts of the motion tables every driver shares, checked and built by the first driver's
// tables: the cartridge is the same for all eight.
struct shared_motion {
    bool sine_checked;
    ri_buffer* class_tables;
};

ri_buffer* motion_tables(ri_context* ctx, uint32_t c, shared_motion* shared) {
    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, kMotionBytes);
    ri_put(ctx, out, "MOT1", 4);
    ri_words(ctx, out, 8, 1024, 64, 8, 8, 8, 256, 10, 16);
    if (!shared->sine_checked) check_sine_table(ctx);
    shared->sine_checked = true;
    put_source(ctx, out, kSine, 4096);
    put_source(ctx, out, kSpeedTable, 128);
    put_source(ctx, out, kShortFirst, 16);
    put_source(ctx, out, kShortSecond, 16);
    put_source(ctx, out, kShortThird, 16);
    if (shared->class_tables == nullptr) {
        shared->class_tables = ri_buf(ctx);
        put_class_tables(ctx, shared->class_tables);
    }
    ri_put_buf(ctx, out, shared->class_tables);
    put_source(ctx, out, kTenValues, 20);
    put_source(ctx, out, kPerCharacter + 32 * c, 32);
    put_source(ctx, out, kResponseBlock, 32768);

    const int32_t base_speed = ri_get_i32(ctx, ctx->source, ctx->source_size, kBaseSpeed + 4 * c);
    put_source(ctx, out, kProfile[0], kProfileBytes);
    put_stats(ctx, out, base_speed, kSpeedOffset[2], c, kSpeedAdjustment[2]);
    put_source(ctx, out, kExtraValues, 16);
    for (int e = 0; e < 3; ++e) {
        put_source(ctx, out, kProfile[e], kProfileBytes);
        put_stats(ctx, out, base_speed, kSpeedOffset[e], c, kSpeedAdjustment[e]);
    }

    put_deceleration(ctx, out);
    put_response_rules(ctx, out);
    put_rival_rows(ctx, out);
    for (uint64_t k = 0; k < 8; ++k)
        ri_u16(ctx, out, ri_get_u32(ctx, ctx->source, ctx->source_size, kLowHalves + 4 * k));  // low half
    put_source(ctx, out, kV8Values, 32);
    put_source(ctx, out, kV8Block, 60);
    put_source(ctx, out, kPairs, 16);
    return out;
}

ri_buffer* bomb_graphics(ri_context* ctx) {
    if (ctx->source_size < kBombImageEnd) ri_fail(ctx, "truncated Battle bomb graphics");
    const ri_bytes table = ri_span(ctx, ctx->source, ctx->source_size, kBombFrameTable, kFrameTableBytes);
    for (uint64_t i = 0; i < table.size; ++i)
        if (table.data[i] > 14 || table.data[i] % 2 != 0) ri_fail(ctx, "invalid Battle bomb view table");
    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, 32 + kFrameTableBytes + kBombFrameBytes + kPaletteBytes);
    put_graphics_header(ctx, out, kBombSheetBytes, 8, 16);
    ri_put(ctx, out, table.data, table.size);
    put_source(ctx, out, kBombFrames, kBombFrameBytes);
    put_source(ctx, out, kBombPalette, kPaletteBytes);
    return out;
}

}  // namespace

void ri_group_drivers(ri_context* ctx) {
    shared_motion shared{false, nullptr};
    for (uint32_t id = 1; id <= 8; ++id) {
        const uint32_t c = graphics_source_ids[id - 1];
        ri_buffer* graphics = character_graphics(ctx, c);
        ri_buffer* row = character_row(ctx, id, c);
        ri_section(ctx, kKindCharacter, id, 1, row);
        ri_section(ctx, kKindGraphics, id, 3, graphics);
        ri_section(ctx, kKindMotion, id, 8, motion_tables(ctx, c, &shared));
    }
    if (shared.class_tables != nullptr) ri_buf_free(ctx, shared.class_tables);
    ri_section(ctx, kKindGraphics, kBombId, 4, bomb_graphics(ctx));
}
