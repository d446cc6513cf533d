/*
 * Checks how 15-bit colours, 4-bit and 8-bit tiles, tile maps and cell lists become ARGB pixels
 * and native image payloads. A test plants tiles, palette words and map or cell records at fixed
 * offsets in a synthetic cartridge, then calls the encoder from a body handed to run, which turns
 * a refusal into a message that can be compared. Bodies copy results out with contents, so pixels
 * are examined after the import has ended. Payload tests also reopen the bytes through the native
 * image reader, so writer and reader are held to the same layout. Planting must come before run,
 * because the body reads the cartridge through ctx->source.
 */
#include "import/image_encode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pack/native_image.h"
#include "support/import_harness.h"
#include "support/le_bytes.h"
#include "support/synthetic_cartridge.h"

namespace {

using bytes = std::vector<uint8_t>;
using tile_pixels = std::array<uint8_t, 64>;

tile_pixels filled(uint8_t value) {
    tile_pixels t;
    t.fill(value);
    return t;
}

// An asymmetric 4-bit tile: value (x + 2y) % 15 + 1, except pixel (7, 7), which is transparent.
tile_pixels pattern() {
    // The array starts uninitialised, and the loops write all 64 entries. The formula yields 1 to
    // 15 and never 0, so the pixel cleared afterwards is the one transparent pixel and exactly 63
    // stay opaque. The opaque count in the tile map test depends on that.
    tile_pixels t;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) t[8 * y + x] = static_cast<uint8_t>((x + 2 * y) % 15 + 1);
    t[63] = 0;
    return t;
}

// Returns a copy, so a test can keep the bytes after the import body has finished. An empty buffer
// is answered without touching its data pointer.
bytes contents(const ri_buffer* b) { return b->length == 0 ? bytes{} : bytes(b->data, b->data + b->length); }

// The index counts pixels, not bytes: index 3 reads bytes 12 to 15. There is no bounds check, so
// callers must know that the image is large enough. memcpy avoids an unaligned or wrongly typed
// read.
uint32_t argb_at(const bytes& argb, uint64_t index) {
    uint32_t v;
    std::memcpy(&v, argb.data() + 4 * index, 4);
    return v;
}

// Runs body inside an import over the cartridge; returns the failure line or "".
std::string run(const synthetic_cartridge& cart, const std::function<void(ri_context*)>& body) {
    std::string message;
    run_import(cart.bytes, body, &message);
    return message;
}

TEST(ImageEncodeColour, ExpandsFiveBitChannels) {
    // Red sits in the low five bits, green in the middle and blue on top, while the result is
    // ordered alpha, red, green, blue. As these are static assertions, a wrong conversion stops
    // the build, and ri_color has to stay usable in constant expressions.
    static_assert(ri_color(0x7FFF) == 0xFFFFFFFFu);
    static_assert(ri_color(0x001F) == 0xFFFF0000u);
    static_assert(ri_color(0x7C00) == 0xFF0000FFu);
    static_assert(ri_color(0x03E0) == 0xFF00FF00u);
    static_assert(ri_color(0xFFFF) == 0xFFFFFFFFu);  // bit 15 makes no difference
    // Bit 15 alone gives opaque black: alpha is full whatever the colour word holds. Transparency
    // comes from a tile value of 0, not from the palette.
    static_assert(ri_color(0x8000) == 0xFF000000u);
    // Five bits widen to eight by repeating the top bits at the bottom: 16 becomes 128 + 4 = 0x84,
    // 31 becomes 248 + 7 = 255, and 1 in the next case becomes 8 + 0.
    static_assert(ri_color(0x0010) == 0xFF840000u);
    static_assert(ri_color(0x0421) == 0xFF080808u);
    // Repeats the check through a run-time macro, with bit 15 set on top of pure red.
    EXPECT_EQ(ri_color(0x801F), 0xFFFF0000u);
}

// ---- Single pixels ----

TEST(ImageEncodePixels, TilePixelsFollowDepthBankAndTransparency) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    tile_pixels t = filled(0);
    // Pixels 0 and 1 share the first byte, so they tell the two nibbles apart. The value in the
    // last pixel checks the far end of the 32 bytes.
    t[0] = 1;
    t[1] = 2;
    t[8 * 7 + 7] = 15;
    ASSERT_TRUE(cart_plant_tile4(cart, 0x1000, t));
    tile_pixels t8 = filled(0);
    t8[8 * 2 + 3] = 5;
    // 0x1020 follows directly after the 4-bit tile. Seen from 32 bytes before 0x1000 it is byte
    // 64, which makes it tile 1 of a set of 64-byte tiles.
    ASSERT_TRUE(cart_plant_tile8(cart, 0x1020, t8));
    std::vector<uint16_t> palette(48);
    // Each of the 48 colours carries its own index in the low bits, so a returned colour shows
    // which palette entry was read.
    for (size_t n = 0; n < palette.size(); ++n) palette[n] = static_cast<uint16_t>(0x7C00 | n);
    ASSERT_TRUE(cart_plant_palette(cart, 0x2000, palette));

    EXPECT_EQ(run(cart, [](ri_context* ctx) {
                  const uint8_t* g = ctx->source + 0x1000;
                  const uint8_t* p = ctx->source + 0x2000;
                  // After the two pointer and length pairs come tile, x, y, bank and bits per
                  // pixel. The palette length is in bytes: 96 bytes are 48 colours, or three banks
                  // of 16.
                  EXPECT_EQ(ri_tile_pixel(ctx, g, 32, p, 96, 0, 0, 0, 0, 4), ri_color(0x7C01));
                  EXPECT_EQ(ri_tile_pixel(ctx, g, 32, p, 96, 0, 1, 0, 0, 4), ri_color(0x7C02));  // high nibble
                  // Bank 2 with value 1 selects colour 2 * 16 + 1 = 33, which is 0x21.
                  EXPECT_EQ(ri_tile_pixel(ctx, g, 32, p, 96, 0, 0, 0, 2, 4), ri_color(0x7C21));  // bank 2
                  EXPECT_EQ(ri_tile_pixel(ctx, g, 32, p, 96, 0, 2, 0, 2, 4), 0u);                // value 0, colour 32 opaque
                  EXPECT_EQ(ri_tile_pixel(ctx, g, 32, p, 96, 0, 7, 7, 0, 4), ri_color(0x7C0F));
                  // Depth 2 gives the same value 2 that depth 4 gave for this pixel, but bank 1 is
                  // not added: the result is colour 2, not 18.
                  EXPECT_EQ(ri_tile_pixel(ctx, g, 32, p, 96, 0, 1, 0, 1, 2), ri_color(0x7C02));  // no bank
                  // 8 bits: tile 1 of 64-byte tiles starts at byte 64; the bank is ignored.
                  EXPECT_EQ(ri_tile_pixel(ctx, g - 32, 96, p, 96, 1, 3, 2, 3, 8), ri_color(0x7C05));
              }),
              "");
    // Tile 1 would need bytes 32 to 63, but the graphics are declared as 32 bytes long. The limit
    // is the length passed in, not what the cartridge holds beyond it.
    EXPECT_EQ(run(cart, [](ri_context* ctx) { ri_tile_pixel(ctx, ctx->source + 0x1000, 32, ctx->source, 96, 1, 0, 0, 0, 4); }),
              "UI tile 1 exceeds graphics");
    // Bank 1 with value 1 is colour 17, while 32 bytes of palette hold 16 colours.
    EXPECT_EQ(run(cart, [](ri_context* ctx) {
                  ri_tile_pixel(ctx, ctx->source + 0x1000, 32, ctx->source + 0x2000, 32, 0, 0, 0, 1, 4);
              }),
              "UI palette index exceeds colors");
}

TEST(ImageEncodePixels, PixelAccessStaysInsideTheBuffer) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    // Sixteen bytes are four pixels, so index 3 is the last valid one and index 4 the first
    // refused.
    EXPECT_EQ(run(cart, [](ri_context* ctx) {
                  ri_buffer* b = ri_buf_zero(ctx, 16);
                  ri_set_pixel(ctx, b, 3, 0x11223344);
                  EXPECT_EQ(ri_pixel(ctx, b, 3), 0x11223344u);
                  // Pixel 3 starts at byte 12 and is stored lowest byte first, so blue leads in
                  // memory.
                  EXPECT_EQ(contents(b)[12], 0x44);
                  EXPECT_EQ(ri_pixel(ctx, b, 0), 0u);
              }),
              "");
    EXPECT_EQ(run(cart, [](ri_context* ctx) { ri_pixel(ctx, ri_buf_zero(ctx, 16), 4); }), "pixel index outside image: 4");
    EXPECT_EQ(run(cart, [](ri_context* ctx) { ri_set_pixel(ctx, ri_buf_zero(ctx, 16), 4, 1); }),
              "pixel index outside image: 4");
    // A partial trailing pixel is not a pixel.
    EXPECT_EQ(run(cart, [](ri_context* ctx) { ri_set_pixel(ctx, ri_buf_zero(ctx, 7), 1, 1); }),
              "pixel index outside image: 1");
}

// ---- Tile maps ----

struct map_fixture {
    // Shared setup for the map tests: tile 0 is blank, tile 1 is the asymmetric pattern, and the
    // palette holds two banks of 16 colours. Both tiles together take 64 bytes, the graphics
    // length that the tests pass.
    synthetic_cartridge cart = synthetic_cartridge_make();
    std::vector<uint16_t> palette;
    static constexpr uint64_t graphics = 0x1000, colours = 0x2000, map = 0x3000;

    // The plants use EXPECT_TRUE because gtest's ASSERT macros return from the function, which a
    // constructor does not allow.
    map_fixture() {
        // Red and green rise with n while blue falls, so all 32 colours differ and a wrong value
        // or bank shows up as a wrong colour.
        for (uint16_t n = 0; n < 32; ++n) palette.push_back(static_cast<uint16_t>(n | (n << 5) | ((31 - n) << 10)));
        // With a blank tile 0, a map entry of 0 draws nothing, so tests need to fill in only the
        // cells they care about.
        EXPECT_TRUE(cart_plant_tile4(cart, graphics, filled(0)));
        EXPECT_TRUE(cart_plant_tile4(cart, graphics + 32, pattern()));
        EXPECT_TRUE(cart_plant_palette(cart, colours, palette));
    }
};

TEST(ImageEncodeTileMap, RendersScreenBlocksFlipsAndBanks) {
    map_fixture f;
    // 64 x 32 tiles: two screen blocks side by side, 4,096 bytes.
    std::vector<uint16_t> entries(2048, 0);
    // An entry holds the tile number in its low ten bits, then horizontal flip (0x0400), vertical
    // flip (0x0800) and the bank in the top four bits. Thus 0x1C01 is bank 1, both flips, tile 1.
    entries[0] = 0x0001;              // (row 0, column 0): tile 1
    entries[1] = 0x0401;              // (0, 1): horizontal flip
    entries[32] = 0x0801;             // (1, 0): vertical flip
    entries[33] = 0x1C01;             // (1, 1): both flips, bank 1
    // Each block covers 32 x 32 tiles and is stored whole before the next. Column 32 is therefore
    // column 0 of block 1, at index 1024 + 2 * 32 + 0, not index 2 * 64 + 32.
    entries[1024 + 2 * 32] = 0x0001;  // (2, 32): second block
    bytes map;
    for (uint16_t e : entries) le_append16(map, e);
    ASSERT_TRUE(cart_plant_bytes(f.cart, f.map, map));

    bytes out;
    ASSERT_EQ(run(f.cart, [&](ri_context* ctx) {
                  const uint8_t* s = ctx->source;
                  out = contents(ri_tile_map(ctx, s + f.graphics, 64, s + f.colours, 64, 64, s + f.map, 4096, 32, 4));
              }),
              "");
    // 64 x 32 tiles of 8 x 8 pixels at four bytes each. This has to hold before argb_at is used,
    // since that reads without a bounds check.
    ASSERT_EQ(out.size(), 512u * 256u * 4u);
    const tile_pixels src = pattern();
    // Expected colour of tile-local pixel (x, y) read from source pixel (sx, sy) with a bank.
    const auto expect_tile = [&](int tile_x, int tile_y, bool flip_x, bool flip_y, int bank) {
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // A flip mirrors the coordinate being read: with flip_x, output column 0 takes
                // source column 7.
                const int sx = flip_x ? 7 - x : x, sy = flip_y ? 7 - y : y;
                const uint8_t v = src[8 * sy + sx];
                const uint32_t want = v == 0 ? 0u : ri_color(f.palette[16 * bank + v]);
                // The fatal assertion leaves just this lambda, so one bad tile reports its first
                // wrong pixel and the tiles after it are still checked.
                ASSERT_EQ(argb_at(out, static_cast<uint64_t>(8 * tile_y + y) * 512 + 8 * tile_x + x), want)
                    << tile_x << "," << tile_y << " pixel " << x << "," << y;
            }
        }
    };
    expect_tile(0, 0, false, false, 0);
    expect_tile(1, 0, true, false, 0);
    expect_tile(0, 1, false, true, 0);
    expect_tile(1, 1, true, true, 1);
    expect_tile(32, 2, false, false, 0);
    // Both flips turn the tile by 180 degrees: its transparent corner moves to the top-left.
    EXPECT_EQ(argb_at(out, 8 * 512 + 8), 0u);
    // Five pattern tiles with 63 opaque pixels each make 315. Any extra tile drawn elsewhere in
    // the map would raise the count.
    uint64_t opaque = 0;
    for (uint64_t i = 0; i < 512 * 256; ++i) opaque += argb_at(out, i) != 0;
    EXPECT_EQ(opaque, 5u * 63u);
}

TEST(ImageEncodeTileMap, EightBitTilesIgnoreTheBank) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    tile_pixels t = filled(0);
    t[8 * 1 + 2] = 200;
    ASSERT_TRUE(cart_plant_tile8(cart, 0x1040, t));  // tile 1 of 64-byte tiles at 0x1000
    std::vector<uint16_t> palette(256, 0);
    // Bank 15 added to value 200 would ask for colour 440 of 256 and fail, so a successful run
    // already shows that the bank was left out.
    palette[200] = 0x001F;
    ASSERT_TRUE(cart_plant_palette(cart, 0x2000, palette));
    ASSERT_TRUE(cart_plant_u16(cart, 0x3000, 0xF001));  // tile 1, bank 15
    bytes out;
    ASSERT_EQ(run(cart, [&](ri_context* ctx) {
                  const uint8_t* s = ctx->source;
                  out = contents(ri_tile_map(ctx, s + 0x1000, 128, s + 0x2000, 512, 32, s + 0x3000, 2048, 32, 8));
              }),
              "");
    // Tile-local pixel (2, 1) lands in row 1 of an image 256 pixels wide.
    EXPECT_EQ(argb_at(out, 1 * 256 + 2), 0xFFFF0000u);
    EXPECT_EQ(argb_at(out, 0), 0u);
}

TEST(ImageEncodeTileMap, RefusesBadSizesTilesAndColours) {
    map_fixture f;
    // Tile 5 would start at byte 160, but the graphics passed are 64 bytes long.
    ASSERT_TRUE(cart_plant_u16(f.cart, f.map, 0x0005));           // tile 5, beyond two tiles of graphics
    // Bank 3 starts at colour 48, so even the pattern's first value, 1, asks for colour 49 of 32.
    ASSERT_TRUE(cart_plant_u16(f.cart, f.map + 0x1000, 0x3001));  // tile 1, bank 3 of a 32-colour palette
    struct map_case {
        const char* name;
        uint32_t width, height;
        uint64_t map_offset, map_length;
        const char* failure;
    };
    // A 32 x 32 map needs exactly 2,048 bytes, and both shorter and longer lengths are refused.
    // The 30- and 33-tile cases pass a length that matches their dimensions, so it is the
    // dimension itself that is refused. Zero width with zero length is accepted and gives an empty
    // image.
    const map_case cases[] = {
        {"32 x 32 of 2,047 bytes", 32, 32, f.map + 0x2000, 2047, "invalid text tile map size"},
        {"32 x 32 of 2,050 bytes", 32, 32, f.map + 0x2000, 2050, "invalid text tile map size"},
        {"30 tiles wide", 30, 32, f.map + 0x2000, 30 * 32 * 2, "invalid text tile map size"},
        {"33 tiles wide", 33, 32, f.map + 0x2000, 33 * 32 * 2, "invalid text tile map size"},
        {"33 tiles high", 32, 33, f.map + 0x2000, 32 * 33 * 2, "invalid text tile map size"},
        {"tile beyond the graphics", 32, 32, f.map, 2048, "UI tile 5 exceeds graphics"},
        {"colour beyond the palette", 32, 32, f.map + 0x1000, 2048, "UI palette index exceeds colors"},
        {"zero width passes", 0, 32, f.map, 0, ""},
    };
    for (const map_case& mc : cases) {
        // Starts at 1 so that the later check for 0 proves the call returned an empty buffer,
        // rather than the variable never having been set.
        uint64_t length = 1;
        EXPECT_EQ(run(f.cart, [&](ri_context* ctx) {
                      const uint8_t* s = ctx->source;
                      length = ri_tile_map(ctx, s + f.graphics, 64, s + f.colours, 64, mc.width, s + mc.map_offset,
                                           mc.map_length, mc.height, 4)
                                   ->length;
                  }),
                  mc.failure)
            << mc.name;
        if (std::string(mc.failure).empty()) {
            EXPECT_EQ(length, 0u) << mc.name;
        }
    }
}

// Maps drawn one below the other straight into an image payload give the payload of the maps
// drawn apart and joined; a target range outside the buffer or off a pixel boundary fails.
TEST(ImageEncodeTileMap, DrawsIntoAPayloadAsIntoItsOwnBuffer) {
    map_fixture f;
    bytes map;
    // Multiples of 3 get the pattern with horizontal flip and bank 1, other multiples of 5 a
    // vertical flip in bank 0, and the rest the blank tile. Entry 15 fits both rules and takes the
    // first. Blank tiles matter because both ways of drawing must agree on transparent pixels too.
    for (int i = 0; i < 1024; ++i) le_append16(map, static_cast<uint16_t>(i % 3 == 0 ? 0x1401 : i % 5 == 0 ? 0x0801
                                                                                                           : 0));
    ASSERT_TRUE(cart_plant_bytes(f.cart, f.map, map));
    bytes joined, direct;
    ASSERT_EQ(run(f.cart, [&](ri_context* ctx) {
                  const uint8_t* s = ctx->source;
                  // Each map is 256 x 256 pixels, so appending two gives the 256 x 512 strip that
                  // ri_image_asset expects.
                  ri_buffer* strip = ri_buf(ctx);
                  for (int layer = 0; layer < 2; ++layer)
                      ri_put_buf(ctx, strip, ri_tile_map(ctx, s + f.graphics, 64, s + f.colours, 64, 32, s + f.map, 2048, 32, 4));
                  joined = contents(ri_image_asset(ctx, 256, 512, strip, 4, -2));
                  // The payload has its full size and header before anything is drawn. Pixels
                  // start at byte 32, so the second map starts 256 * 256 * 4 bytes after that.
                  ri_buffer* payload = ri_image_asset_begin(ctx, 256, 512, 4, -2);
                  for (uint64_t layer = 0; layer < 2; ++layer)
                      ri_tile_map_into(ctx, s + f.graphics, 64, s + f.colours, 64, 32, s + f.map, 2048, 32, 4, payload,
                                       32 + layer * 256 * 256 * 4);
                  direct = contents(payload);
              }),
              "");
    // Compares whole payloads, so the headers with their size and anchor must match as well as the
    // pixels.
    EXPECT_EQ(direct, joined);
    // Offsets 2 and 34 are off a pixel boundary. The third is aligned, but the map would end four
    // bytes past the end of the payload. Some failure is required, without fixing its text.
    for (uint64_t at : {uint64_t{2}, uint64_t{34}, uint64_t{32 + 256 * 256 * 4 + 4}}) {
        EXPECT_NE(run(f.cart, [&](ri_context* ctx) {
                      const uint8_t* s = ctx->source;
                      ri_tile_map_into(ctx, s + f.graphics, 64, s + f.colours, 64, 32, s + f.map, 2048, 32, 4,
                                       ri_image_asset_begin(ctx, 256, 512, 0, 0), at);
                  }),
                  "")
            << at;
    }
    // The dimensions are refused when the payload is begun, before there is anything to draw into.
    EXPECT_EQ(run(f.cart, [&](ri_context* ctx) { ri_image_asset_begin(ctx, 4097, 1, 0, 0); }),
              "invalid native image dimensions");
}

// ---- Direct-colour payloads ----

TEST(ImageEncodeImageAsset, WritesTheDirectColourPayload) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    bytes payload;
    ASSERT_EQ(run(cart, [&](ri_context* ctx) {
                  ri_buffer* argb = ri_buf_zero(ctx, 8);
                  ri_set_pixel(ctx, argb, 0, 0xFF112233);
                  ri_set_pixel(ctx, argb, 1, 0x80445566);
                  payload = contents(ri_image_asset(ctx, 2, 1, argb, -3, 5));
                  EXPECT_EQ(argb->length, 8u);  // copied, not consumed
              }),
              "");
    // Multi-byte fields are little-endian. Width and height are at bytes 12 and 14, and the
    // anchors follow as signed 16-bit values, so -3 is FD FF. The last header field is the total
    // size, 32 + 8 = 40. Pixels follow from byte 32 with blue first and alpha last.
    const bytes expected = {'T', 'O', 'V', 'A', 'I', 'M', 'G', '1', 32, 0, 1, 0, 2, 0, 1, 0, 0xFD, 0xFF, 5, 0,
                            0, 0, 0, 0, 32, 0, 0, 0, 40, 0, 0, 0, 0x33, 0x22, 0x11, 0xFF, 0x66, 0x55, 0x44, 0x80};
    EXPECT_EQ(payload, expected);
    orvane_native_image image{};
    // Reading the same bytes back ties the writer to the reader: the anchors must regain their
    // sign and both pixels their exact ARGB value, partial alpha included.
    ASSERT_EQ(orvane_native_image_open(payload.data(), payload.size(), &image), 1);
    EXPECT_EQ(image.anchor_x, -3);
    EXPECT_EQ(image.anchor_y, 5);
    EXPECT_EQ(orvane_native_image_pixel(&image, 0, 0), 0xFF112233u);
    EXPECT_EQ(orvane_native_image_pixel(&image, 1, 0), 0x80445566u);
}

TEST(ImageEncodeImageAsset, RefusesBadDimensions) {
    synthetic_cartridge cart = synthetic_cartridge_make();
    struct dims {
        uint32_t width, height;
        uint64_t buffer_bytes;
        const char* failure;
    };
    // A width of 4096 is accepted and 4097 is not, even though its buffer has the matching size.
    // The buffer must hold exactly width * height * 4 bytes: for 2 x 2, both 15 and 17 are refused
    // instead of 16.
    const dims cases[] = {
        {0, 1, 0, "invalid native image dimensions"},
        {1, 0, 0, "invalid native image dimensions"},
        {4097, 1, 4097 * 4, "invalid native image dimensions"},
        {2, 2, 15, "invalid native image dimensions"},
        {2, 2, 17, "invalid native image dimensions"},
        {4096, 1, 4096 * 4, ""},
    };
    for (const dims& d : cases) {
        EXPECT_EQ(run(cart, [&](ri_context* ctx) {
                      ri_image_asset(ctx, d.width, d.height, ri_buf_zero(ctx, d.buffer_bytes), 0, 0);
                  }),
                  d.failure)
            << d.width << "x" << d.height << " in " << d.buffer_bytes;
    }
}

// ---- Cell lists ----

// Tiles 0-3 filled with values 1-4 (tile 0's pixel (0, 0) transparent), tile 4 with value 5 in
// its left six columns, tile 5 with value 6; a palette of 96 colours with known words.
struct cell_fixture {
    synthetic_cartridge cart = synthetic_cartridge_make();
    static constexpr uint64_t graphics = 0x8000, graphics_length = 6 * 32, colours = 0x9000, lists = 0xA000;
    // Offset where the next list will be planted. list() advances it, so several lists can share
    // one cartridge without overlapping.
    uint64_t next_list = lists;

    cell_fixture() {
        tile_pixels t0 = filled(1);
        t0[0] = 0;
        EXPECT_TRUE(cart_plant_tile4(cart, graphics, t0));
        // Tile t is filled with value t + 1, so in the solid tiles a pixel's colour tells which
        // tile it came from.
        for (uint8_t t = 1; t < 4; ++t) EXPECT_TRUE(cart_plant_tile4(cart, graphics + 32 * t, filled(t + 1)));
        // Columns 6 and 7 stay transparent so that an overlapping cell can show through them.
        tile_pixels t4 = filled(0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 6; ++x) t4[8 * y + x] = 5;
        EXPECT_TRUE(cart_plant_tile4(cart, graphics + 128, t4));
        EXPECT_TRUE(cart_plant_tile4(cart, graphics + 160, filled(6)));
        // Entries without a value of their own get one filler colour. It differs from the named
        // ones, so a wrong index is noticed.
        std::vector<uint16_t> palette(96, 0x4210);
        palette[1] = 0x001F;  // red
        palette[2] = 0x03E0;  // green
        palette[3] = 0x7C00;  // blue
        palette[4] = 0x7FFF;  // white
        // Black here is a real colour. It separates an opaque 0xFF000000 pixel from a transparent
        // 0.
        palette[5] = 0x0000;  // opaque black
        palette[6] = 0x0010;
        palette[17] = 0x0421;  // bank 1, value 1
        EXPECT_TRUE(cart_plant_palette(cart, colours, palette));
    }

    // Plants a cell list (count + records) and returns its offset.
    uint64_t list(const std::vector<std::array<uint16_t, 3>>& cells, uint16_t count = 0) {
        // A count of 0 means the number of records given, so an empty list is planted with a count
        // of 0. Each record is three 16-bit words, six bytes.
        const uint64_t at = next_list;
        EXPECT_TRUE(cart_plant_u16(cart, at, count != 0 ? count : static_cast<uint16_t>(cells.size())));
        uint64_t p = at + 2;
        for (const auto& c : cells)
            for (uint16_t word : c) {
                EXPECT_TRUE(cart_plant_u16(cart, p, word));
                p += 2;
            }
        // Moves to the next 64-byte boundary strictly after the list: one record at 0xA000 ends at
        // 0xA008, and the next list starts at 0xA040.
        next_list = (p + 0x40) & ~uint64_t{0x3F};
        return at;
    }

    // Renders a list as a direct-colour payload (palette_base < 0) or an indexed one.
    std::string render(uint64_t list_offset, bytes* payload, int32_t palette_base = -1, uint64_t palette_bytes = 64,
                       uint64_t data_length = SYNTHETIC_CARTRIDGE_SIZE) {
        // data_length bounds the cell list, while graphics and palette have their own lengths. The
        // default palette of 64 bytes exposes 32 of the 96 planted colours, so bank 2 is out of
        // range unless a test passes more.
        return run(cart, [&](ri_context* ctx) {
            const uint8_t* s = ctx->source;
            ri_buffer* out =
                palette_base < 0
                    ? ri_cell_image(ctx, s, data_length, list_offset, s + graphics, graphics_length, s + colours,
                                    palette_bytes)
                    : ri_cell_image_indexed(ctx, s, data_length, list_offset, s + graphics, graphics_length,
                                            s + colours, palette_bytes, static_cast<uint32_t>(palette_base));
            if (payload != nullptr) *payload = contents(out);
        });
    }
};

TEST(ImageEncodeCells, ASquareCellOpensWithItsAnchorAndPixels) {
    cell_fixture f;
    // 16 x 16 (square, size 1) at (-8, -8) from tile 0: tiles 0 1 / 2 3.
    const uint64_t at = f.list({{0x00F8, 0x41F8, 0x0000}});
    bytes payload;
    ASSERT_EQ(f.render(at, &payload), "");
    orvane_native_image image{};
    ASSERT_EQ(orvane_native_image_open(payload.data(), payload.size(), &image), 1);
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(image.height, 16);
    // The anchor is the cell's top-left corner. The low nine bits of the second word, 0x1F8 = 504,
    // wrap to 504 - 512 = -8, and the low eight bits of the first word, 0xF8 = 248, wrap to 248 -
    // 256 = -8.
    EXPECT_EQ(image.anchor_x, -8);
    EXPECT_EQ(image.anchor_y, -8);
    // A null palette marks the direct-colour form; the indexed form carries its palette with it.
    EXPECT_EQ(image.palette, nullptr);
    EXPECT_EQ(orvane_native_image_pixel(&image, 0, 0), 0u);
    EXPECT_EQ(orvane_native_image_pixel(&image, 1, 0), 0xFFFF0000u);
    EXPECT_EQ(orvane_native_image_pixel(&image, 7, 7), 0xFFFF0000u);
    // Tiles are numbered row by row within the cell: tile 1 is to the right of tile 0, and tile 2
    // starts the second row at y 8.
    EXPECT_EQ(orvane_native_image_pixel(&image, 8, 0), 0xFF00FF00u);
    EXPECT_EQ(orvane_native_image_pixel(&image, 0, 8), 0xFF0000FFu);
    EXPECT_EQ(orvane_native_image_pixel(&image, 15, 15), 0xFFFFFFFFu);
}

TEST(ImageEncodeCells, NineBitXAndEightBitYWrapNegative) {
    cell_fixture f;
    const uint64_t at = f.list({{200, 500, 5}});  // y 200, x 500, tile 5
    bytes payload;
    ASSERT_EQ(f.render(at, &payload), "");
    orvane_native_image image{};
    ASSERT_EQ(orvane_native_image_open(payload.data(), payload.size(), &image), 1);
    // 500 - 512 = -12 for the nine-bit x, and 200 - 256 = -56 for the eight-bit y.
    EXPECT_EQ(image.anchor_x, -12);
    EXPECT_EQ(image.anchor_y, -56);
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.height, 8);
    EXPECT_EQ(orvane_native_image_pixel(&image, 7, 7), 0xFF840000u);
}

TEST(ImageEncodeCells, EarlierRecordsEndOnTopWhereOpaque) {
    cell_fixture f;
    // Record 0: tile 4 (left six columns opaque black) at x 0; record 1: tile 5 at x 4.
    const uint64_t at = f.list({{0x0000, 0x0000, 4}, {0x0000, 0x0004, 5}});
    bytes payload;
    ASSERT_EQ(f.render(at, &payload), "");
    orvane_native_image image{};
    ASSERT_EQ(orvane_native_image_open(payload.data(), payload.size(), &image), 1);
    // The image spans the union of both cells, x 0 to 7 and x 4 to 11, so the overlap is counted
    // once.
    EXPECT_EQ(image.width, 12);
    // At x 4 and 5 both cells are opaque and record 0 wins. At x 6 and 7 record 0 is transparent,
    // so record 1 shows through.
    const uint32_t row[12] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
                              0xFF840000, 0xFF840000, 0xFF840000, 0xFF840000, 0xFF840000, 0xFF840000};
    for (uint32_t x = 0; x < 12; ++x) EXPECT_EQ(orvane_native_image_pixel(&image, x, 3), row[x]) << x;
}

TEST(ImageEncodeCells, FlipsAndBanks) {
    cell_fixture f;
    // Wide 16 x 8 from tiles 1 (green) and 2 (blue), flipped horizontally.
    const uint64_t wide = f.list({{0x4000, 0x1000, 1}});
    // Tall 8 x 16 from tiles 1 (top) and 2 (bottom), flipped vertically.
    const uint64_t tall = f.list({{0x8000, 0x2000, 1}});
    // Tile 0 with bank 1: value 1 takes colour 17.
    const uint64_t banked = f.list({{0x0000, 0x0000, 0x1000}});
    struct flip_case {
        uint64_t list;
        uint32_t x, y, colour;
    };
    // A flip mirrors the whole cell, not each tile in place: tile 2 (blue) comes to the left or
    // top and tile 1 (green) to the right or bottom. The banked cases show that a bank changes the
    // colour of value 1 but leaves value 0 transparent.
    const flip_case cases[] = {
        {wide, 0, 0, 0xFF0000FF},
        {wide, 15, 7, 0xFF00FF00},
        {tall, 0, 0, 0xFF0000FF},
        {tall, 7, 15, 0xFF00FF00},
        {banked, 1, 0, 0xFF080808},
        {banked, 0, 0, 0},
    };
    for (const flip_case& fc : cases) {
        bytes payload;
        ASSERT_EQ(f.render(fc.list, &payload), "");
        orvane_native_image image{};
        ASSERT_EQ(orvane_native_image_open(payload.data(), payload.size(), &image), 1);
        EXPECT_EQ(orvane_native_image_pixel(&image, fc.x, fc.y), fc.colour) << fc.list << " " << fc.x << "," << fc.y;
    }
}

TEST(ImageEncodeCells, IndexedFormKeepsThePaletteAndOffsetsIndices) {
    cell_fixture f;
    // The first cell starts at x -8, so the second, at x 16, lands at image x 24. With its width
    // of 8 the image is 32 wide.
    const uint64_t at = f.list({{0x00F8, 0x41F8, 0x0000}, {0x00F8, 0x0010, 0x1000}});  // second: bank 1 at x 16
    bytes payload;
    ASSERT_EQ(f.render(at, &payload, 32, 192), "");
    // Header, one index byte per pixel, then 96 palette words of two bytes: 736 bytes in all. The
    // header's last field stores the same total as E0 02.
    ASSERT_EQ(payload.size(), 32u + 32u * 16u + 192u);
    const bytes header = {'T', 'O', 'V', 'A', 'I', 'M', 'G', '2', 32, 0, 2, 0, 32, 0, 16, 0, 0xF8, 0xFF, 0xF8, 0xFF,
                          96, 0, 32, 0, 32, 0, 0, 0, 0xE0, 0x02, 0, 0};
    EXPECT_EQ(bytes(payload.begin(), payload.begin() + 32), header);
    // Index 255 stands for transparent, both for value 0 inside a cell and for places that no cell
    // covers. Other indices are the palette base plus the colour number.
    EXPECT_EQ(payload[32 + 0], 255);            // transparent pixel of tile 0
    EXPECT_EQ(payload[32 + 1], 33);             // value 1
    EXPECT_EQ(payload[32 + 8], 34);             // tile 1, value 2
    EXPECT_EQ(payload[32 + 15 * 32 + 15], 36);  // tile 3, value 4
    EXPECT_EQ(payload[32 + 16], 255);           // between the two cells
    EXPECT_EQ(payload[32 + 24], 255);           // second cell (image x 24): tile 0's transparent pixel
    EXPECT_EQ(payload[32 + 25], 32 + 17);       // bank 1, value 1
    EXPECT_EQ(payload[32 + 24 + 8 * 32], 255);  // below the 8-pixel-high second cell: nothing drawn
    EXPECT_EQ(payload[32 + 512 + 2], 0x1F);     // palette word 1, unchanged
    EXPECT_EQ(payload[32 + 512 + 3], 0x00);

    orvane_native_image image{};
    ASSERT_EQ(orvane_native_image_open(payload.data(), payload.size(), &image), 1);
    EXPECT_EQ(image.palette_base, 32);
    EXPECT_EQ(image.palette_count, 96);
    // The reader takes the base off again: index 33 - 32 is colour 1, red, and index 49 - 32 in
    // the next check is colour 17.
    EXPECT_EQ(orvane_native_image_pixel(&image, 1, 0), 0xFFFF0000u);
    EXPECT_EQ(orvane_native_image_pixel(&image, 25, 0), 0xFF080808u);
    EXPECT_EQ(orvane_native_image_pixel(&image, 0, 0), 0u);
}

TEST(ImageEncodeCells, RefusesBadListsTilesAndPalettes) {
    cell_fixture f;
    const uint64_t plain = f.list({{0x0000, 0x0000, 0}});        // at 0xA000
    // The fixture has tiles 0 to 5, so tile 6, the cell's last, is the one named in the failure.
    const uint64_t square = f.list({{0x0000, 0x4000, 3}});       // 16 x 16 from tile 3: needs tiles 3-6
    const uint64_t wide_colour = f.list({{0x2000, 0x0000, 0}});  // 256-colour bit
    const uint64_t shape3 = f.list({{0xC000, 0x0000, 0}});
    const uint64_t none = f.list({}, 0);
    const uint64_t too_many = f.list(std::vector<std::array<uint16_t, 3>>(129, {0, 0, 0}));
    const uint64_t bank2 = f.list({{0x0000, 0x0000, 0x2000}});  // colour 33 of 32
    struct refusal {
        const char* name;
        // Rendering is deferred to the loop below. The lambdas capture the fixture and the list
        // offsets by reference, so both must outlive the table.
        std::function<std::string()> render;
        const char* failure;
    };
    // The plain list is 2 + 6 = 8 bytes: a limit of 8 passes, 7 cuts the record, and 1 cuts the
    // count itself, which fails with a different message. For the indexed form, base plus colours
    // must stay within 128: 0 + 128 passes, while 40 + 100 = 140 is refused.
    const refusal cases[] = {
        {"256-colour object", [&] { return f.render(wide_colour, nullptr); }, "unsupported UI cell format"},
        {"shape 3", [&] { return f.render(shape3, nullptr); }, "unsupported UI cell format"},
        {"count 0", [&] { return f.render(none, nullptr); }, "invalid UI cell list"},
        {"129 records", [&] { return f.render(too_many, nullptr); }, "invalid UI cell list"},
        {"list one byte past the data", [&] { return f.render(plain, nullptr, -1, 64, plain + 7); },
         "invalid UI cell list"},
        {"list exactly inside the data", [&] { return f.render(plain, nullptr, -1, 64, plain + 8); }, ""},
        {"count outside the data", [&] { return f.render(plain, nullptr, -1, 64, plain + 1); },
         "data range outside source: 0xa000+0x2"},
        {"tile beyond the graphics", [&] { return f.render(square, nullptr); }, "UI tile 6 exceeds graphics"},
        {"colour beyond the palette", [&] { return f.render(bank2, nullptr); }, "UI palette index exceeds colors"},
        {"indexed, empty palette", [&] { return f.render(plain, nullptr, 0, 0); }, "invalid indexed image palette"},
        {"indexed, 129 colours", [&] { return f.render(plain, nullptr, 0, 258); }, "invalid indexed image palette"},
        {"indexed, odd length", [&] { return f.render(plain, nullptr, 0, 3); }, "invalid indexed image palette"},
        {"indexed, 100 colours at 40", [&] { return f.render(plain, nullptr, 40, 200); },
         "invalid indexed image palette"},
        {"indexed, 128 colours at 0", [&] { return f.render(plain, nullptr, 0, 256); }, ""},
        {"indexed, base 128", [&] { return f.render(plain, nullptr, 128, 2); }, "invalid indexed image palette base"},
        {"indexed, colour beyond the palette", [&] { return f.render(bank2, nullptr, 0, 64); },
         "UI palette index exceeds colors"},
    };
    // All cases can share one fixture because run takes the cartridge as const, so a refused
    // render leaves the planted data as it was for the next case.
    for (const refusal& r : cases) EXPECT_EQ(r.render(), r.failure) << r.name;
}

}  // namespace
