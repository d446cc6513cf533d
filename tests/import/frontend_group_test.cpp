// The frontend group's game-code check and step order, the shared helpers (splice, place, slice,
// pointers, floor division, crop, anchors, section lookup, the two tile renderers) and the UI
// text sections.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "base/sha.h"
#include "import/frontend.h"
#include "import/import_groups.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "pack/native_image.h"
#include "pack/ui_text.h"
#include "pack/ui_text_overrides.h"
#include "support/import_harness.h"
#include "support/le_bytes.h"
#include "support/synthetic_cartridge.h"

namespace {

using bytes = std::vector<uint8_t>;

// The image is built once and shared by the tests as const; a test that changes bytes takes a
// copy. Nothing is planted in it, so steps that need real graphics fail at their first read.
const bytes& blank() {
    static const bytes b = synthetic_cartridge_make().bytes;
    return b;
}

// Runs `body` inside an import context and returns its error text; an empty string means success.
// Bodies copy what they need into locals of the test, because the context exists only for the run.
std::string run(const bytes& source, const std::function<void(ri_context*)>& body) {
    std::string message;
    run_import(source, body, &message);
    return message;
}

std::string group_message(const bytes& source) {
    return run(source, [](ri_context* ctx) { ri_group_frontend(ctx); });
}

// The check has no output of its own, so the test tells pass from refusal by which message ends
// the import.
TEST(FrontendGroup, GameCodeCheckComesFirst) {
    const char* refused = "title import requires the US ROM";
    // Past the check, the title step reads its first palette block (none is planted).
    const char* next = "invalid LZ77 header at 0xcdae4";
    EXPECT_EQ(group_message(blank()), next);
    bytes other = blank();
    // 0xAC is the four-byte game code in the cartridge header. Only these bytes change, so the
    // refusal comes from the code and not from the size.
    std::memcpy(other.data() + 0xAC, "RQTP", 4);
    EXPECT_EQ(group_message(other), refused);
    bytes longer = blank();
    // The size must match exactly: one byte more and one byte fewer are both refused although the
    // code is right.
    longer.push_back(0);
    EXPECT_EQ(group_message(longer), refused);
    bytes shorter(blank().begin(), blank().end() - 1);
    EXPECT_EQ(group_message(shorter), refused);

    // A build that matched the release digest passes the check whatever the code says.
    uint8_t digest[20];
    // Forty hex digits for the 20-byte SHA-1, plus the terminator.
    char hex[41];
    tova_sha1(other.data(), other.size(), digest);
    tova_hex(digest, 20, hex);
    static constexpr ri_group_fn groups[] = {ri_group_frontend};
    tova_rom_import_result result{};
    char message[256];
    // `other` still carries the wrong game code, but the expected digest is its own, so the check
    // lets it through. The build still returns 0, because the title step then fails as it does on
    // the blank image.
    EXPECT_EQ(ri_build_expecting(other.data(), other.size(), hex, groups, 1, &result, message, sizeof message), 0);
    EXPECT_STREQ(message, next);
    EXPECT_EQ(result.bytes, nullptr);
}

// Bytes count up from `first` and wrap at 256, so a byte's value shows where it came from after a
// move. ramp(40, 0xC0) runs from 0xC0 to 0xE7.
bytes ramp(size_t n, uint8_t first = 0) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

bytes contents(const ri_buffer* b) { return bytes(b->data, b->data + b->length); }

// A splice replaces the half-open range from start to end with the given bytes, and the buffer
// grows or shrinks by the difference. Each variant starts from a fresh 512-byte copy so that the
// results do not build on each other.
TEST(FrontendHelpers, SpliceAndPlace) {
    bytes same, longer, inserted, removed, placed_end, placed_past, clamped;
    EXPECT_EQ(run(blank(),
                  [&](ri_context* ctx) {
                      const bytes original = ramp(512);
                      const bytes fill = ramp(40, 0xC0);
                      ri_buffer* b = ri_buf_copy(ctx, original.data(), original.size());
                      ri_fe_splice(ctx, b, 0x80, 0xA0, fill.data(), 32);
                      same = contents(b);
                      b = ri_buf_copy(ctx, original.data(), original.size());
                      // 40 bytes replace 32, so the buffer grows to 520 and everything from 0xA0
                      // on shifts.
                      ri_fe_splice(ctx, b, 0x80, 0xA0, fill.data(), 40);
                      longer = contents(b);
                      b = ri_buf_copy(ctx, original.data(), original.size());
                      ri_fe_splice(ctx, b, 0x80, 0x10, fill.data(), 4);  // end below start: insert
                      inserted = contents(b);
                      b = ri_buf_copy(ctx, original.data(), original.size());
                      // A null source is accepted with length 0; the 16 bytes of the range are
                      // removed and 496 remain.
                      ri_fe_splice(ctx, b, 0x10, 0x20, nullptr, 0);
                      removed = contents(b);
                      b = ri_buf_copy(ctx, original.data(), original.size());
                      ri_fe_splice(ctx, b, 600, 700, fill.data(), 2);  // clamped to the end
                      clamped = contents(b);
                      b = ri_buf_zero(ctx, 0x8000);
                      // The write crosses the end of the 0x8000-byte buffer: 16 bytes overwrite
                      // and 24 extend it to 0x8018. The next call starts exactly there and ends at
                      // 0x8030.
                      ri_fe_place(ctx, b, 0x7FF0, fill.data(), 40);
                      ri_fe_place(ctx, b, 0x8018, fill.data(), 24);
                      placed_end = contents(b);
                      b = ri_buf_zero(ctx, 0x8000);
                      // A position past the end is pulled back to the end with no zero fill
                      // between, so the four bytes land at 0x8000 and the size is 0x8004.
                      ri_fe_place(ctx, b, 0x9000, fill.data(), 4);
                      placed_past = contents(b);
                  }),
              "");
    ASSERT_EQ(same.size(), 512u);
    EXPECT_EQ(same[0x7F], 0x7F);
    EXPECT_EQ(same[0x80], 0xC0);
    EXPECT_EQ(same[0x9F], 0xDF);
    EXPECT_EQ(same[0xA0], 0xA0);
    ASSERT_EQ(longer.size(), 520u);
    EXPECT_EQ(longer[0xA7], 0xE7);
    EXPECT_EQ(longer[0xA8], 0xA0);  // old 0xA0 moved back by 8
    EXPECT_EQ(longer[519], 0xFF);
    ASSERT_EQ(inserted.size(), 516u);
    EXPECT_EQ(inserted[0x83], 0xC3);
    // The byte formerly at 0x80 now follows the four inserted ones, so the reversed range removed
    // nothing.
    EXPECT_EQ(inserted[0x84], 0x80);
    ASSERT_EQ(removed.size(), 496u);
    EXPECT_EQ(removed[0x10], 0x20);
    ASSERT_EQ(clamped.size(), 514u);
    EXPECT_EQ(clamped[512], 0xC0);
    ASSERT_EQ(placed_end.size(), 0x8030u);
    EXPECT_EQ(placed_end[0x7FF0], 0xC0);
    EXPECT_EQ(placed_end[0x8017], 0xE7);
    EXPECT_EQ(placed_end[0x8018], 0xC0);
    ASSERT_EQ(placed_past.size(), 0x8004u);
    EXPECT_EQ(placed_past[0x8000], 0xC0);
}

TEST(FrontendHelpers, SlicesPointersAndFloorDivision) {
    bytes source = blank();
    // Cartridge ROM is mapped at 0x08000000, so this pointer means file offset 0x200.
    le_put32(source, 0x100, 0x08000200);
    // File offset 0x400000 equals the image size, the first value that is out of range.
    le_put32(source, 0x104, 0x08400000);
    uint64_t beyond = 1, past = 0, whole = 0, target = 0, slice_at = 0;
    EXPECT_EQ(run(source,
                  [&](ri_context* ctx) {
                      // Slices are clipped to the image instead of failing: a start past the end
                      // gives an empty one, 0x3FFFF0 to 0x400100 keeps the 16 bytes that exist,
                      // and an end before the start is empty as well.
                      beyond = ri_fe_rom_slice(ctx, 0x400001, 0x400010).size;
                      past = ri_fe_rom_slice(ctx, 0x3FFFF0, 0x400100).size;
                      whole = ri_fe_rom_slice(ctx, 0x20, 0x10).size;
                      // The difference is meaningful only because a slice points into the source
                      // image itself and is not a copy.
                      slice_at = static_cast<uint64_t>(ri_fe_rom_slice(ctx, 0xAC, 0xB0).data - ctx->source);
                      target = ri_fe_pointer(ctx, 0x100);
                  }),
              "");
    EXPECT_EQ(beyond, 0u);
    EXPECT_EQ(past, 16u);
    EXPECT_EQ(whole, 0u);
    EXPECT_EQ(slice_at, 0xACu);
    EXPECT_EQ(target, 0x200u);
    EXPECT_EQ(run(source, [](ri_context* ctx) { ri_fe_pointer(ctx, 0x104); }), "invalid ROM pointer 0x08400000 at 0x104");
    // The bytes at 0x100 are those of the planted pointer and begin with 0x00, whereas an LZ77
    // header starts with 0x10.
    EXPECT_EQ(run(source, [](ri_context* ctx) { ri_fe_lz(ctx, 0x100); }), "invalid LZ77 header at 0x100");
    EXPECT_EQ(ri_fe_floordiv(7, 2), 3);
    // Plain C++ division truncates -7 / 2 to -3; floor division has to give -4. The exact -8 / 2
    // must not be lowered further.
    EXPECT_EQ(ri_fe_floordiv(-7, 2), -4);
    EXPECT_EQ(ri_fe_floordiv(-8, 2), -4);
    EXPECT_EQ(ri_fe_floordiv(0, 2), 0);
}

TEST(FrontendHelpers, CropAnchorsAndSectionLookup) {
    bytes cropped, anchored;
    uint8_t found = 0;
    EXPECT_EQ(run(blank(),
                  [&](ri_context* ctx) {
                      ri_buffer* picture = ri_buf(ctx);
                      // Each pixel stores its own position as y << 16 | x, so a cropped pixel
                      // tells which source pixel it is.
                      for (uint32_t y = 0; y < 256; ++y)
                          for (uint32_t x = 0; x < 256; ++x) ri_u32(ctx, picture, y << 16 | x);
                      cropped = contents(ri_fe_crop_screen(ctx, picture, 256));
                      ri_buffer* image = ri_buf_zero(ctx, 36);
                      // Both ends of int16 are allowed. The move then adds to the stored anchor:
                      // -32768 + 5 = -32763 and 32767 - 7 = 32760.
                      ri_fe_set_anchor(ctx, image, -32768, 32767);
                      ri_fe_move_anchor(ctx, image, 5, -7);
                      anchored = contents(image);
                      // The first two sections are near misses, one with another id and one with
                      // another kind. Finding 'a' shows that both kind and id are compared.
                      ri_section(ctx, 15, 0x27001, 1, ri_buf_copy(ctx, "b", 1));
                      ri_section(ctx, 16, 0x27000, 1, ri_buf_copy(ctx, "c", 1));
                      ri_section(ctx, 15, 0x27000, 1, ri_buf_copy(ctx, "a", 1));
                      found = ri_fe_section(ctx, 15, 0x27000)->data[0];
                  }),
              "");
    // 240 * 160 pixels of 4 bytes. Pixel 240 of the result is column 0 of row 1, so the 16 columns
    // right of the screen are dropped from each row.
    ASSERT_EQ(cropped.size(), 153600u);
    EXPECT_EQ(orvane_le32(cropped.data() + 4 * 239), 239u);
    EXPECT_EQ(orvane_le32(cropped.data() + 4 * 240), 1u << 16);
    EXPECT_EQ(orvane_le32(cropped.data() + 4 * (240 * 159 + 239)), 159u << 16 | 239);
    EXPECT_EQ(static_cast<int16_t>(orvane_le16(anchored.data() + 16)), -32763);
    EXPECT_EQ(static_cast<int16_t>(orvane_le16(anchored.data() + 18)), 32760);
    EXPECT_EQ(found, 'a');

    EXPECT_EQ(run(blank(),
                  [](ri_context* ctx) {
                      // One column too few fails here and one row too few in the next case, since
                      // the crop needs at least 240 by 160.
                      ri_buffer* picture = ri_buf_zero(ctx, 4 * 239 * 160);
                      ri_fe_crop_screen(ctx, picture, 239);
                  }),
              "frontend tile map too small");
    EXPECT_EQ(run(blank(), [](ri_context* ctx) { ri_fe_crop_screen(ctx, ri_buf_zero(ctx, 4 * 240 * 159), 240); }),
              "frontend tile map too small");
    EXPECT_EQ(run(blank(),
                  [](ri_context* ctx) {
                      ri_buffer* image = ri_buf_zero(ctx, 36);
                      ri_fe_set_anchor(ctx, image, 32000, 0);
                      // The sum is checked and not just the step: 32000 + 1000 = 33000 exceeds
                      // 32767 although both parts fit.
                      ri_fe_move_anchor(ctx, image, 1000, 0);
                  }),
              "image anchor outside int16");
    EXPECT_EQ(run(blank(), [](ri_context* ctx) { ri_fe_set_anchor(ctx, ri_buf_zero(ctx, 36), 0, -32769); }),
              "image anchor outside int16");
    // The anchor occupies bytes 16 to 19, so 20 bytes are the least that can be moved and 19 are
    // refused even for a move by zero.
    EXPECT_EQ(run(blank(), [](ri_context* ctx) { ri_fe_move_anchor(ctx, ri_buf_zero(ctx, 19), 0, 0); }),
              "frontend image header truncated");
    EXPECT_EQ(run(blank(), [](ri_context* ctx) { ri_fe_section(ctx, 15, 0x27040); }),
              "missing frontend section 15/0x27040");
}

// Tile 0 transparent; tile 1: value 1 at (0, 0), 2 elsewhere; tile 2: all 3.
bytes test_tiles() {
    bytes g(96, 0);
    for (int i = 0; i < 32; ++i) {
        g[32 + i] = 0x22;
        g[64 + i] = 0x33;
    }
    g[32] = 0x21;
    return g;
}

// Bank 0: 1 red, 2 green, 3 blue; bank 1: 17 white, 18 red.
bytes test_palette() {
    bytes p(64, 0);
    le_put16(p, 2, 0x001F);
    le_put16(p, 4, 0x03E0);
    le_put16(p, 6, 0x7C00);
    le_put16(p, 34, 0x7FFF);
    le_put16(p, 36, 0x001F);
    return p;
}

// Pixels are 32-bit with alpha in the top byte; a full five-bit channel of 31 becomes 255.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

orvane_native_image open_image(const bytes& payload) {
    orvane_native_image image{};
    EXPECT_EQ(orvane_native_image_open(payload.data(), payload.size(), &image), 1);
    return image;
}

TEST(FrontendHelpers, CellRectangleFlipsBanksAndTransparency) {
    const bytes g = test_tiles(), p = test_palette();
    bytes own, overridden;
    EXPECT_EQ(run(blank(),
                  [&](ri_context* ctx) {
                      // Entry bits 0 to 9 are the tile, bit 10 flips horizontally, bit 11
                      // vertically, and bits 12 to 15 select the bank. So 0x0401 is tile 1
                      // mirrored left to right, and 0x1001 is tile 1 in bank 1.
                      const uint32_t entries[4] = {0x0401, 0xFFFFFFFF, 0x0801, 0x1001};
                      // A bank argument of -1 keeps the bank of each entry; 0 or above replaces
                      // it, as in the second call.
                      own = contents(cell_rectangle(ctx, g.data(), g.size(), p.data(), p.size(), entries, 2, 2, -1, 3, -4));
                      overridden =
                          contents(cell_rectangle(ctx, g.data(), g.size(), p.data(), p.size(), entries, 2, 2, 0, 0, 0));
                  }),
              "");
    const orvane_native_image a = open_image(own);
    EXPECT_EQ(a.width, 16);
    EXPECT_EQ(a.height, 16);
    EXPECT_EQ(a.anchor_x, 3);
    EXPECT_EQ(a.anchor_y, -4);
    EXPECT_EQ(orvane_native_image_pixel(&a, 7, 0), kRed);  // horizontal flip
    EXPECT_EQ(orvane_native_image_pixel(&a, 0, 0), kGreen);
    EXPECT_EQ(orvane_native_image_pixel(&a, 12, 3), 0u);     // 0xFFFFFFFF entry
    EXPECT_EQ(orvane_native_image_pixel(&a, 0, 15), kRed);   // vertical flip
    EXPECT_EQ(orvane_native_image_pixel(&a, 8, 8), kWhite);  // the entry's bank 1
    const orvane_native_image b = open_image(overridden);
    // The same entry 0x1001 now takes colour 1 instead of colour 17, so white becomes red.
    EXPECT_EQ(orvane_native_image_pixel(&b, 8, 8), kRed);  // bank 0 forced
    EXPECT_EQ(run(blank(),
                  [&](ri_context* ctx) {
                      // Tile 3 would need bytes 96 to 127, but the graphics are only 96 bytes
                      // long.
                      const uint32_t entries[1] = {0x0003};
                      cell_rectangle(ctx, g.data(), g.size(), p.data(), p.size(), entries, 1, 1, -1, 0, 0);
                  }),
              "UI tile 3 exceeds graphics");
    EXPECT_EQ(run(blank(),
                  [&](ri_context* ctx) {
                      cell_rectangle(ctx, g.data(), g.size(), p.data(), p.size(), nullptr, 0, 1, -1, 0, 0);
                  }),
              "invalid native image dimensions");
}

// A palette that stops after the colours the tiles use takes the checked per-pixel path; a
// whole one the per-tile path. Both give the same payload, flips and the override included.
TEST(FrontendHelpers, CellRectangleDrawsTheSameWithAPaletteCutShort) {
    const bytes g = test_tiles(), whole = test_palette();
    const bytes cut(whole.begin(), whole.begin() + 8);  // colours 0-3 of bank 0
    // All entries use bank 0 and values up to 3, so the four colours of the short palette are
    // enough and neither bank setting changes the picture. 0x0C02 sets both flips, and 0x0000
    // draws the transparent tile.
    const uint32_t entries[6] = {0x0401, 0xFFFFFFFF, 0x0C02, 0x0801, 0x0000, 0x0002};
    for (const int32_t bank : {-1, 0}) {
        bytes fast, checked;
        EXPECT_EQ(run(blank(),
                      [&](ri_context* ctx) {
                          fast = contents(cell_rectangle(ctx, g.data(), g.size(), whole.data(), whole.size(), entries,
                                                         3, 2, bank, 1, 2));
                          checked = contents(
                              cell_rectangle(ctx, g.data(), g.size(), cut.data(), cut.size(), entries, 3, 2, bank, 1, 2));
                      }),
                  "");
        EXPECT_EQ(fast, checked) << "bank override " << bank;
        const orvane_native_image a = open_image(fast);
        EXPECT_EQ(orvane_native_image_pixel(&a, 7, 0), kRed);   // horizontal flip of tile 1
        EXPECT_EQ(orvane_native_image_pixel(&a, 0, 15), kRed);  // vertical flip, second row
        // Pixel (16, 8) is the top left of the third cell in the second row, entry 0x0002, whose
        // tile is all value 3.
        EXPECT_EQ(orvane_native_image_pixel(&a, 16, 8), kBlue);
    }
}

TEST(FrontendHelpers, DrawPartsPutsEarlierPartsOnTop) {
    const bytes g = test_tiles(), p = test_palette();
    bytes drawn;
    EXPECT_EQ(run(blank(),
                  [&](ri_context* ctx) {
                      // A part is x, y, width, height and tile. The first two overlap from (4, 4)
                      // to (7, 7). The third has width 0, and the fourth uses the transparent tile
                      // over part of the second.
                      const ri_fe_part parts[4] = {{0, 0, 8, 8, 1}, {4, 4, 8, 8, 2}, {8, 0, 0, 8, 2}, {8, 8, 8, 8, 0}};
                      drawn = contents(draw_parts(ctx, g.data(), g.size(), p.data(), p.size(), parts, 4, 16, 16, 0, -5));
                  }),
              "");
    const orvane_native_image a = open_image(drawn);
    EXPECT_EQ(a.width, 16);
    EXPECT_EQ(a.anchor_y, -5);
    EXPECT_EQ(orvane_native_image_pixel(&a, 0, 0), kRed);
    EXPECT_EQ(orvane_native_image_pixel(&a, 5, 5), kGreen);   // the first part lies on top
    EXPECT_EQ(orvane_native_image_pixel(&a, 10, 10), kBlue);  // the transparent last part shows it
    EXPECT_EQ(orvane_native_image_pixel(&a, 12, 2), 0u);      // the zero-width part drew nothing
    // Only the fourth part covers this corner, and its transparent pixels leave the background at
    // 0.
    EXPECT_EQ(orvane_native_image_pixel(&a, 15, 15), 0u);
}

TEST(FrontendGroup, UiTextSectionsAreTheDefaults) {
    tova_rom_import_result result{};
    std::string message;
    ASSERT_EQ(run_import(
                  blank(), [](ri_context* ctx) { ri_fe_ui_text_sections(ctx); }, &message, &result),
              1)
        << message;
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);
    EXPECT_EQ(pack.section_count, 142u);
    for (uint32_t id = 1; id <= 142; ++id) {
        orvane_asset_pack_section s{};
        ASSERT_EQ(orvane_asset_pack_find_section(&pack, 66, id, &s), 0) << id;
        EXPECT_EQ(s.version, 1u);
        const char* text = orvane_ui_text_default(id);
        // A payload is the 4-byte magic, a 4-byte length, the text and its terminator, so the size
        // is 9 plus the text length. The stored length leaves the terminator out.
        ASSERT_EQ(s.size, 9 + std::strlen(text)) << id;
        EXPECT_EQ(std::memcmp(s.data, "UIT1", 4), 0);
        EXPECT_EQ(orvane_le32(s.data + 4), std::strlen(text));
        EXPECT_EQ(std::memcmp(s.data + 8, text, std::strlen(text) + 1), 0) << id;
    }
    orvane_asset_pack_section seven{};
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 66, 7, &seven), 0);
    // The text has 28 characters, and 28 + 9 = 37.
    EXPECT_EQ(seven.size, 37u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(seven.data + 8)), "> ESTIMATE   A / START: MENU");
    orvane_ui_text_overrides overrides{};
    ASSERT_EQ(orvane_ui_text_load(&pack, &overrides), 1);
    // The array counts from 0 and the ids from 1, so index 141 is id 142, the last text.
    EXPECT_STREQ(overrides.text[141], "GAMEPAD BUTTONS");
    // Freed last, because the pack was opened on result.bytes and is read up to this point.
    tova_rom_import_free(&result);
}

}  // namespace
