/*
 * Builds texture files in memory, decodes them to 32-bit ARGB pixels, and checks the pixels or the
 * failure line. decode follows the whole path: open the file, look up texture and palette by name,
 * convert, and read the pixels back. open_only stops after the first step, for files that are
 * refused on opening. The helpers texture and compressed describe 8 x 8 textures; the second is
 * for format 5, whose blocks need index words besides their texels.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import_ferrow/kestin_texture.h"
#include "support/import_harness.h"
#include "support/kestin_files.h"

namespace {

std::vector<uint8_t> no_source{0};

// Opens the file and decodes texture `texture` with palette `palette` (or none); the failure
// line or "", the pixels in *pixels.
std::string decode(const std::vector<uint8_t>& file, const char* texture, const char* palette,
                   std::vector<uint32_t>* pixels = nullptr) {
    std::string message;
    run_import(
        no_source, [&](ri_context* ctx) {
            kestin_texture_set set;
            kestin_btx(&set, ctx, file.data(), file.size(), "test.btx");
            const kestin_texture* t = kestin_find_texture(&set, texture);
            // A failed assertion leaves the callback only, so no pixels are added and the calling
            // test goes on.
            ASSERT_NE(t, nullptr);
            // A null name passes a null palette on. Direct colour decodes without one, while a
            // format 3 texture fails with its own line.
            const kestin_palette* p = palette != nullptr ? kestin_find_palette(&set, palette) : nullptr;
            const ri_buffer* out = kestin_texture_argb(ctx, &set, t, p);
            // The width is widened to 64 bits before the multiplication, so the expected size is
            // not computed in a narrower type. Each pixel takes four bytes.
            ASSERT_EQ(out->length, uint64_t{t->width} * t->height * 4);
            // Pixels are appended, so callers pass an empty vector if they want index 0 to be the
            // first pixel.
            if (pixels != nullptr)
                for (uint64_t i = 0; i < out->length; i += 4) pixels->push_back(orvane_le32(out->data + i));
        },
        &message);
    return message;
}

std::string open_only(const std::vector<uint8_t>& file) {
    std::string message;
    run_import(
        no_source, [&](ri_context* ctx) {
            kestin_texture_set set;
            kestin_btx(&set, ctx, file.data(), file.size(), "test.btx");
        },
        &message);
    return message;
}

// These are 15-bit colours with red in the low five bits, then green, then blue. Decoding widens
// 31 to 255 and puts alpha on top, so an opaque red becomes 0xFFFF0000.
constexpr uint16_t red = 0x001F, green = 0x03E0, blue = 0x7C00, white = 0x7FFF;

// An 8 x 8 texture whose first texels are the given bytes (the rest zero).
kestin_texture_spec texture(const char* name, uint32_t format, std::vector<uint8_t> first, bool transparent = false) {
    // Bits per texel, indexed by format. Format 3 has 4, so its 64 texels take 4 * 64 / 8 = 32
    // bytes; format 0 has 0 and gets no texel data at all.
    const uint32_t bits[8] = {0, 8, 2, 4, 8, 2, 8, 16};
    std::vector<uint8_t> texels(bits[format] * 64 / 8, 0);
    // The copy does not check the size, so first must not be longer than texels; for format 0 it
    // must be empty.
    std::copy(first.begin(), first.end(), texels.begin());
    return {name, format, 0, 0, transparent, texels, {}};
}

TEST(KestinTexture, PaletteFormatsAndTransparency) {
    const kestin_palette_spec pal{"pal", {red, green, blue, white}, {}};
    struct format_case {
        kestin_texture_spec texture;
        std::vector<uint32_t> first;  // the first pixels
    };
    // Alpha is widened to the range 0 to 255: 4 of 7 becomes 0x92 and 16 of 31 becomes 0x84. An
    // alpha of 0 keeps the palette colour, as in 0x00FFFFFF, whereas a transparent index 0 gives a
    // pixel that is zero throughout.
    const format_case cases[] = {
        // 4-bit indices, low nibble first; index 0 transparent only with the flag.
        {texture("nib", 3, {0x10, 0x32}, true), {0, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
        {texture("nib0", 3, {0x10}), {0xFFFF0000, 0xFF00FF00}},
        // 2-bit indices: 0b11100100 gives 0, 1, 2, 3.
        {texture("two", 2, {0xE4}), {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
        {texture("byte", 4, {3, 0, 2}, true), {0xFFFFFFFF, 0, 0xFF0000FF}},
        // 3-bit alpha 7, 4 and 0 over colour 3 and 1.
        {texture("a3", 1, {0xE3, 0x81, 0x03}), {0xFFFFFFFF, 0x9200FF00, 0x00FFFFFF}},
        // 5-bit alpha 16 and 31 over colour 2.
        {texture("a5", 6, {0x82, 0xFA}), {0x840000FF, 0xFF0000FF}},
    };
    std::vector<kestin_texture_spec> textures;
    for (const format_case& c : cases) textures.push_back(c.texture);
    // The textures share one file, so each decode also depends on finding the right texels for its
    // name.
    const std::vector<uint8_t> file = kestin_btx_file(textures, {pal});
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.texture.name);
        std::vector<uint32_t> pixels;
        ASSERT_EQ(decode(file, c.texture.name.c_str(), "pal", &pixels), "");
        for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(pixels[i], c.first[i]) << i;
    }
}

TEST(KestinTexture, DirectColourKeepsItsColourBitsWhenClear) {
    const std::vector<uint8_t> file = kestin_btx_file({texture("direct", 7, {0xFF, 0x7F, 0xFF, 0xFF, 0x1F, 0x80})}, {});
    // Each texel is a little-endian word with its top bit as alpha: 0x7FFF is clear white, 0xFFFF
    // opaque white and 0x801F opaque red. The fourth texel comes from the helper's zero fill.
    std::vector<uint32_t> pixels;
    ASSERT_EQ(decode(file, "direct", nullptr, &pixels), "");
    EXPECT_EQ(pixels[0], 0x00FFFFFFu);
    EXPECT_EQ(pixels[1], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[2], 0xFFFF0000u);
    EXPECT_EQ(pixels[3], 0x00000000u);
}

// One 8 x 8 compressed texture (four blocks) whose blocks use palette base `base` in `modes`.
kestin_texture_spec compressed(const char* name, const std::vector<uint16_t>& index_words) {
    kestin_texture_spec t{name, 5, 0, 0, false, {}, {}};
    // Codes 0, 1, 2, 3 along the first row of every block, zero elsewhere.
    for (int block = 0; block < 4; ++block) {
        // One byte holds a row of four 2-bit codes, the leftmost in the low bits: 0xE4 is
        // 0b11100100, which reads as 0, 1, 2, 3.
        const uint8_t row0 = 0xE4;
        t.texels.insert(t.texels.end(), {row0, 0, 0, 0});
    }
    // Each block has one word, stored low byte first, so an 8 x 8 texture needs four. The top two
    // bits select the mode and the other 14 the palette base, counted in pairs of colours.
    for (const uint16_t w : index_words) {
        t.indices.push_back(static_cast<uint8_t>(w));
        t.indices.push_back(static_cast<uint8_t>(w >> 8));
    }
    return t;
}

TEST(KestinTexture, CompressedBlocksInEveryMode) {
    // Colours 0, 1 red and blue, then green and white.
    const kestin_palette_spec pal{"pal", {red, blue, green, white}, {}};
    const std::vector<uint8_t> file =
        kestin_btx_file({compressed("c", {0x0000, 0x4000, 0x8000, 0xC000})}, {pal});
    std::vector<uint32_t> pixels;
    ASSERT_EQ(decode(file, "c", "pal", &pixels), "");
    struct block_case {
        int block;
        uint32_t c2, c3;
    };
    // The blends work on 8-bit channels and round down. Between 255 and 0 the average is 127
    // (0x7F), five eighths is 159 (0x9F) and three eighths is 95 (0x5F).
    const block_case cases[] = {
        {0, 0xFF00FF00, 0},           // mode 0: third colour, clear
        {1, 0xFF7F007F, 0},           // mode 1: the average, clear
        {2, 0xFF00FF00, 0xFFFFFFFF},  // mode 2: four palette colours
        {3, 0xFF9F005F, 0xFF5F009F},  // mode 3: 5:3 and 3:5 blends
    };
    for (const block_case& c : cases) {
        SCOPED_TRACE(c.block);
        // Index of the block's top left pixel, with two blocks to a row and 8 pixels to a line.
        // Block 3 starts at 1 * 4 * 8 + 1 * 4 = 36, which is row 4, column 4.
        const size_t at = (c.block / 2) * 4 * 8 + (c.block % 2) * 4;
        // Codes 0 and 1 give the first two palette colours in all four modes; the modes differ in
        // codes 2 and 3.
        EXPECT_EQ(pixels[at], 0xFFFF0000u);
        EXPECT_EQ(pixels[at + 1], 0xFF0000FFu);
        EXPECT_EQ(pixels[at + 2], c.c2);
        EXPECT_EQ(pixels[at + 3], c.c3);
        EXPECT_EQ(pixels[at + 8], 0xFFFF0000u);  // second row: code 0
    }
}

TEST(KestinTexture, BadFilesFailWithTheirLine) {
    const kestin_palette_spec pal{"pal", {red, green}, {}};
    struct bad_case {
        std::vector<uint8_t> file;
        const char* texture;  // null: opening alone fails
        const char* palette;
        std::string message;
    };
    std::vector<uint8_t> not_btx = kestin_btx_file({}, {});
    not_btx[0] = 'X';
    std::vector<uint8_t> old = kestin_btx_file({}, {});
    old[6] = 2;
    const std::vector<uint8_t> two_blocks = kestin_file("BTX0", 1, {kestin_tex0_block({}, {}), kestin_tex0_block({}, {})});
    kestin_texture_spec wide = texture("wide", 4, {});
    // At 8 bits per texel an 8 x 8 texture needs 64 bytes, so 32 leave it running past the texel
    // data.
    wide.texels.resize(32);
    // Colour indices are checked on decoding, not on opening, so those files open without a
    // failure. In the last case 0x3FFF is mode 0 with base 16383; at two colours per step, code 0
    // already reads colour 32766.
    const bad_case cases[] = {
        {not_btx, nullptr, nullptr, "test.btx is not BTX0 data"},
        {old, nullptr, nullptr, "test.btx: unsupported BTX0 version 2"},
        {two_blocks, nullptr, nullptr, "test.btx: expected one TEX0 block"},
        {kestin_btx_file({texture("none", 0, {})}, {}), nullptr, nullptr, "test.btx: texture none has no format"},
        {kestin_btx_file({wide}, {}), nullptr, nullptr, "test.btx: texture wide exceeds its block"},
        {kestin_btx_file({}, {pal, {"late", {}, 8}}), nullptr, nullptr, "test.btx: palette late starts past its block"},
        // The two colours fill half the 8-byte region: colours 2 and 3 are its padding, 4 lies past.
        {kestin_btx_file({texture("t", 3, {0x03, 0x04})}, {pal}), "t", "pal",
         "test.btx: texture t reads colour 4 past palette pal"},
        {kestin_btx_file({texture("t", 3, {})}, {pal}), "t", nullptr, "test.btx: texture t has no palette"},
        {kestin_btx_file({compressed("c", {0x3FFF, 0, 0, 0})}, {pal}), "c", "pal",
         "test.btx: texture c reads colour 32766 past palette pal"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.texture != nullptr ? decode(c.file, c.texture, c.palette) : open_only(c.file), c.message);
    }
}

TEST(KestinTexture, NamesMatchExactlyAndTheLastPaletteRunsToTheRegionEnd) {
    const std::vector<uint8_t> file = kestin_btx_file(
        {texture("Road", 3, {}), texture("sixteen_chars_ab", 3, {})}, {{"a", {red, green}, {}}, {"b", {blue, white, red}, {}}});
    std::string message;
    run_import(
        no_source, [&](ri_context* ctx) {
            kestin_texture_set set;
            kestin_btx(&set, ctx, file.data(), file.size(), "test.btx");
            // A lookup that finds nothing returns null and does not fail the import, so the miss
            // for a name in the wrong case lets the callback continue.
            EXPECT_NE(kestin_find_texture(&set, "Road"), nullptr);
            EXPECT_EQ(kestin_find_texture(&set, "road"), nullptr);
            EXPECT_NE(kestin_find_texture(&set, "sixteen_chars_ab"), nullptr);
            const kestin_palette* a = kestin_find_palette(&set, "a");
            const kestin_palette* b = kestin_find_palette(&set, "b");
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            // The 4 bytes of a are padded to 8 before b starts, and the 6 bytes of b are padded to
            // 8 as well, so a spans 8 + 8 = 16.
            EXPECT_EQ(a->colours_size, 16u);  // through b's colours: a palette's length is not stored
            EXPECT_EQ(b->colours_size, 8u);   // 6 bytes of colours and the region's alignment
        },
        &message);
    EXPECT_EQ(message, "");
}

}  // namespace
