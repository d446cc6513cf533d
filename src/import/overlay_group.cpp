// The overlay group: the three full-screen race overlays of the Grand Prix (lightning flash,
// finish banner, results screen), assembled from tile graphics, palettes, maps and patterns at
// fixed offsets of the supported release. Every size is checked before it is written, and the
// one derived table (the results pulse factors) is range-checked.
#include <cstdint>
#include <initializer_list>

#include "import/import_engine.h"
#include "import/import_groups.h"

namespace {

// Kinds must be nonzero, and the pair of kind and content id must be unique in a pack;
// check_sections fails the import otherwise.
constexpr uint32_t kKindLightning = 20;
constexpr uint32_t kKindBanner = 21;
constexpr uint32_t kKindResults = 22;

// Lightning flash.
constexpr uint64_t kLightningTiles = 0x6C38C;

// Finish banner.
constexpr uint64_t kBannerTilesLz = 0x6D210;
constexpr uint64_t kBannerPalette = 0x6D00C;
constexpr uint64_t kBannerEntries = 0x7B998;

// Results screen.
constexpr uint64_t kResultsMinimumRom = 0xF0000;
// Exact length of the results payload: a 64-byte header, 45816 bytes of art, maps, patterns and
// factors, then 8 identity bytes and 5 option bytes. Nothing compares the finished buffer with it,
// so keep it in step with the writes in results.
constexpr uint64_t kResultsBytes = 45893;
constexpr uint64_t kHeaderPatterns[2] = {0xDB7A8, 0xDB798};
constexpr uint64_t kRowPointers = 0xDB7B8;        // four scoreboard rows
constexpr uint64_t kTimeBoardPointers = 0xDB7C8;  // six time board rows
constexpr uint64_t kRecordPointers = 0xDB7E0;     // twenty record patterns
constexpr uint64_t kDigits = 0xEE67E;
constexpr uint64_t kFollowupTopLz = 0x9BE28;
constexpr uint64_t kFollowupBottomLz = 0x9BD7C;
constexpr uint64_t kObjectAssetLz = 0x9B8D4;
constexpr uint64_t kRecordTable = 0x9B8C0;
constexpr uint64_t kHighlightPalette = 0xAAD7C;
constexpr uint64_t kPulseBasePalette = 0xAAD3C;
constexpr uint64_t kSine = 0xE645C;
constexpr uint64_t kRankTiles = 0x6590C;
constexpr uint64_t kTimeBoardMapLz = 0x9B4CC;
constexpr uint64_t kRecordIdentities = 0xD97B0;
constexpr uint64_t kMenuOptions = 0xDB6E0;

constexpr uint64_t kTileBufferBytes = 0x4000;
constexpr uint64_t kPaletteBufferBytes = 512;
// A row pattern has a 4-byte size header, so a slot holds at most 14 two-byte map entries.
constexpr uint64_t kPatternSlot = 32;
constexpr uint64_t kRecordPatternBytes = 18;

// A block of cartridge bytes placed at an offset of a working buffer.
struct placement {
    uint64_t at;
    uint64_t length;
    uint64_t from;
};

// Order matters: the first block fills 0 to 0x1FFF and the next five overwrite parts of it, for
// example 0xE00 to 0xE7F. The last one lands beyond it, at 0x2800, and the rest of the buffer
// stays zero.
constexpr placement kResultsTiles[] = {
    {0, 8192, 0x62834},
    {0xE00, 128, 0x6F53C},
    {0xF00, 1280, 0x63734},
    {0x1400, 768, 0x655AC},
    {0x1800, 768, 0x6524C},
    {0x1E00, 512, 0x64634},
    {0x2800, 512, 0x66C0C},
};
constexpr placement kResultsPalette[] = {{0x140, 192, 0x62774}};
// The offset counts from the start of the 32-byte palette row that results copies out, not from
// the whole palette.
constexpr placement kTimeBoardPalette[] = {{0x12, 8, 0x64C6C}};
// Laid over a copy of the finished results tiles. What these blocks leave alone, such as 0x9C0 to
// 0xFFF and the block at 0x2800, carries over from the first screen.
constexpr placement kFollowupTiles[] = {
    {0, 2048, 0xAAE3C},
    {0x800, 448, 0xAB7FC},
    {0x1000, 1024, 0x63834},
    {0x1400, 3072, 0xACAFC},
    {0x2000, 2048, 0xABEFC},
};
// Together these replace 0x180 to 0x1FF of the copied palette; the colours at 0x140 to 0x17F stay
// as the results screen has them.
constexpr placement kFollowupPalette[] = {{0x180, 32, 0x9B8A0}, {0x1A0, 32, 0x627D4}, {0x1C0, 64, 0xAACF0}};

ri_bytes source_span(ri_context* ctx, uint64_t offset, uint64_t length) {
    return ri_span(ctx, ctx->source, ctx->source_size, offset, length);
}

void put_source(ri_context* ctx, ri_buffer* out, uint64_t offset, uint64_t length) {
    const ri_bytes b = source_span(ctx, offset, length);
    ri_put(ctx, out, b.data, b.size);
}

// Copies the blocks in table order, so a later block wins where two overlap. Only the source side
// goes through ri_span: each table entry must end inside the buffer it is used with.
template <size_t N>
void place_all(ri_context* ctx, ri_buffer* buffer, const placement (&blocks)[N]) {
    for (const placement& p : blocks) {
        const ri_bytes b = source_span(ctx, p.from, p.length);
        const uint8_t* bytes = b.data;
        for (uint64_t i = 0; i < p.length; ++i) buffer->data[p.at + i] = bytes[i];
    }
}

// Decodes an LZ77 stream that must come out at exactly the given length. The caller owns the
// returned buffer and frees it once its bytes are copied on.
ri_buffer* lz_exact(ri_context* ctx, uint64_t offset, uint64_t length, const char* message) {
    // The header announces the decoded size: a wrong one fails before anything is decoded.
    if (ri_lz77_length(ctx, ctx->source, ctx->source_size, offset) != length) ri_fail(ctx, "%s", message);
    ri_buffer* out = ri_lz77(ctx, ctx->source, ctx->source_size, offset);
    // The announced length has matched by now; this holds the bytes really decoded to the same
    // figure.
    if (out->length != length) ri_fail(ctx, "%s", message);
    return out;
}

ri_buffer* lightning(ri_context* ctx) {
    ri_buffer* out = ri_buf(ctx);
    // 4 bytes of tag, three 4-byte words and 2048 bytes of tiles make 2064.
    ri_reserve(ctx, out, 2064);
    ri_put(ctx, out, "LXF1", 4);
    ri_words(ctx, out, 3, 2048, 4, 416);
    put_source(ctx, out, kLightningTiles, 2048);
    return out;
}

ri_buffer* finish_banner(ri_context* ctx) {
    ri_buffer* tiles = lz_exact(ctx, kBannerTilesLz, 2048, "wrong GP finish-banner decoded tile size");
    ri_buffer* out = ri_buf(ctx);
    // 4 bytes of tag, seven 4-byte words, 2048 bytes of tiles, 96 of palette and 16 of entries
    // make 2192.
    ri_reserve(ctx, out, 2192);
    ri_put(ctx, out, "GFB1", 4);
    ri_words(ctx, out, 7, 2048, 48, 16, 160, 120, 63, 0);
    ri_put_buf(ctx, out, tiles);
    put_source(ctx, out, kBannerPalette, 96);
    put_source(ctx, out, kBannerEntries, 16);
    ri_buf_free(ctx, tiles);
    return out;
}

// A scoreboard pattern: u16 width and height, both nonzero, then width x height map entries.
ri_bytes pattern_at(ri_context* ctx, uint64_t offset) {
    const uint32_t width = ri_get_u16(ctx, ctx->source, ctx->source_size, offset);
    const uint32_t height = ri_get_u16(ctx, ctx->source, ctx->source_size, offset + 2);
    if (width == 0 || height == 0) ri_fail(ctx, "invalid scoreboard pattern");
    // The product is taken in 64 bits, since two large u16 values doubled would overflow 32. A 3
    // by 2 pattern spans 4 + 12 = 16 bytes, header included.
    return source_span(ctx, offset, 4 + 2 * uint64_t{width} * height);
}

// The cartridge offset behind a pointer that must lie in the cartridge window.
uint64_t window_pointer(ri_context* ctx, uint64_t at, const char* what) {
    // Only the address window is tested here. The offset can still lie past the end of a short
    // source, which is left to the bounded read that follows.
    const uint32_t pointer = ri_get_u32(ctx, ctx->source, ctx->source_size, at);
    if (pointer < RI_CARTRIDGE_BASE || pointer > 0x08FFFFFFu) ri_fail(ctx, "invalid %s pointer", what);
    return pointer - RI_CARTRIDGE_BASE;
}

ri_bytes row_pattern(ri_context* ctx, uint64_t pointer_at) {
    const ri_bytes p = pattern_at(ctx, window_pointer(ctx, pointer_at, "scoreboard row"));
    // put_rows subtracts this size from the slot in unsigned arithmetic, so a larger pattern must
    // not get through.
    if (p.size > kPatternSlot) ri_fail(ctx, "scoreboard row pattern too large");
    return p;
}

// Sizes of the row patterns (u16 each), then the patterns, each padded to 32 bytes.
template <size_t N>
void put_rows(ri_context* ctx, ri_buffer* out, const ri_bytes (&rows)[N]) {
    for (const ri_bytes& r : rows) ri_u16(ctx, out, static_cast<uint32_t>(r.size));
    for (const ri_bytes& r : rows) {
        ri_put(ctx, out, r.data, r.size);
        ri_put_zero(ctx, out, kPatternSlot - r.size);
    }
}

// Factor n samples every 16th word of the sine table, a quarter turn ahead.
void put_pulse_factors(ri_context* ctx, ri_buffer* out) {
    for (uint64_t n = 0; n < 64; ++n) {
        // Walks the table backwards and wraps: n = 0 reads word 256, n = 16 reads word 0 and n =
        // 17 reads word 1008. Adding 64 keeps the difference positive up to n = 63.
        const uint64_t index = 16 * ((16 + 64 - n) % 64);
        const int64_t v = ri_get_i32(ctx, ctx->source, ctx->source_size, kSine + 4 * index);
        int64_t t = 32768 - v;
        if (v > 32768) t += 1;
        // Halves t, rounding down for negative values too, where plain division would round
        // towards zero. A sine of 0 gives 16384, 32768 gives 0 and -32768 gives 32768. 32769 still
        // gives 0 through the added 1, while 32770 gives -1 and fails.
        const int64_t factor = t >= 0 ? t / 2 : -((-t + 1) / 2);
        if (factor < 0 || factor > 65535) ri_fail(ctx, "GP results pulse factor outside uint16");
        ri_u16(ctx, out, static_cast<uint32_t>(factor));
    }
}

ri_buffer* results(ri_context* ctx) {
    // The highest fixed offset used below is the digits, ending at 0xEE6A6, so a truncated source
    // stops here with a clear message. Targets of the pointer tables are not covered by this.
    if (ctx->source_size < kResultsMinimumRom) ri_fail(ctx, "ROM is too small for GP result art");

    ri_buffer* tiles = ri_buf_zero(ctx, kTileBufferBytes);
    place_all(ctx, tiles, kResultsTiles);
    ri_buffer* palette = ri_buf_zero(ctx, kPaletteBufferBytes);
    place_all(ctx, palette, kResultsPalette);

    ri_bytes headers[2];
    for (int i = 0; i < 2; ++i) {
        headers[i] = pattern_at(ctx, kHeaderPatterns[i]);
        // Headers are written without a size field or padding, so a reader depends on both being
        // 16 bytes.
        if (headers[i].size != 16) ri_fail(ctx, "wrong scoreboard header pattern size");
    }
    ri_bytes rows[4];
    for (uint64_t i = 0; i < 4; ++i) rows[i] = row_pattern(ctx, kRowPointers + 4 * i);

    // Taken from the results palette, not the follow-up one, whose bytes at 0x180 are replaced
    // below.
    ri_buffer* time_palette = ri_buf_copy(ctx, palette->data + 0x180, 32);
    place_all(ctx, time_palette, kTimeBoardPalette);
    // Copied only after the results blocks are in place, because the follow-up screen builds on
    // them.
    ri_buffer* followup_tiles = ri_buf_copy(ctx, tiles->data, tiles->length);
    place_all(ctx, followup_tiles, kFollowupTiles);
    ri_buffer* followup_palette = ri_buf_copy(ctx, palette->data, palette->length);
    place_all(ctx, followup_palette, kFollowupPalette);
    ri_buffer* map_top = lz_exact(ctx, kFollowupTopLz, 1280, "wrong GP followup map size");
    ri_buffer* map_bottom = lz_exact(ctx, kFollowupBottomLz, 768, "wrong GP followup map size");
    ri_buffer* objects = lz_exact(ctx, kObjectAssetLz, 2048, "wrong GP results object asset size");

    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, kResultsBytes);
    ri_put(ctx, out, "GPR1", 4);
    // The leading 15 counts the words after it. They are literals: 16384 is the tile buffer size,
    // and 640 and 384 are the two follow-up maps in two-byte entries, so a changed size must be
    // changed here too.
    ri_words(ctx, out, 15, 16384, 256, 20, 2, 4, 1024, 640, 384, 20, 2048, 10, 16, 16, 64, 8);
    ri_put_buf(ctx, out, tiles);
    ri_put_buf(ctx, out, palette);
    put_source(ctx, out, kDigits, 40);
    for (const ri_bytes& h : headers) ri_put(ctx, out, h.data, h.size);
    put_rows(ctx, out, rows);
    ri_put_zero(ctx, out, 2048);
    ri_put_buf(ctx, out, followup_tiles);
    ri_put_buf(ctx, out, followup_palette);
    ri_put_buf(ctx, out, map_top);
    ri_put_buf(ctx, out, map_bottom);
    // Records are copied at a fixed 18 bytes each, 360 in all, without reading a width or height
    // as pattern_at does.
    for (uint64_t i = 0; i < 20; ++i)
        put_source(ctx, out, window_pointer(ctx, kRecordPointers + 4 * i, "GP record-pattern"), kRecordPatternBytes);
    ri_put_buf(ctx, out, objects);
    put_source(ctx, out, kRecordTable, 20);
    put_source(ctx, out, kHighlightPalette, 32);
    put_source(ctx, out, kPulseBasePalette, 32);
    put_pulse_factors(ctx, out);
    put_source(ctx, out, kRankTiles, 2816);
    ri_put_buf(ctx, out, time_palette);
    ri_bytes time_rows[6];
    for (uint64_t i = 0; i < 6; ++i) time_rows[i] = row_pattern(ctx, kTimeBoardPointers + 4 * i);
    put_rows(ctx, out, time_rows);
    ri_buffer* board_map = lz_exact(ctx, kTimeBoardMapLz, 2048, "wrong time board map size");
    ri_put_buf(ctx, out, board_map);
    for (uint64_t i = 0; i < 8; ++i) {
        const uint32_t identity = ri_get_u32(ctx, ctx->source, ctx->source_size, kRecordIdentities + 4 * i);
        // Stored as one byte, so the range is checked on the full 32-bit word before it is
        // narrowed. Repeated identities are accepted.
        if (identity >= 8) ri_fail(ctx, "invalid record identity mapping");
        ri_u8(ctx, out, identity);
    }
    for (uint64_t i = 0; i < 5; ++i) {
        const uint32_t option = ri_get_u8(ctx, ctx->source, ctx->source_size, kMenuOptions + i);
        if (option >= 5) ri_fail(ctx, "invalid results menu option mapping");
        ri_u8(ctx, out, option);
    }

    // Freed only now that their bytes are in out. A failure above skips this, and run_build then
    // releases the context.
    for (ri_buffer* b : {tiles, palette, time_palette, followup_tiles, followup_palette, map_top, map_bottom, objects,
                         board_map})
        ri_buf_free(ctx, b);
    return out;
}

}  // namespace

// The payloads are read again when the pack is checked and written, so they must not be freed
// here. Registration order is free, since build_body sorts the sections.
void ri_group_overlays(ri_context* ctx) {
    ri_section(ctx, kKindLightning, 1, 1, lightning(ctx));
    ri_section(ctx, kKindBanner, 1, 1, finish_banner(ctx));
    ri_section(ctx, kKindResults, 1, 8, results(ctx));
}
