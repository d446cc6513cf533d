/*
 * Checks the readers for two picture payload layouts and one animation payload layout, each
 * little-endian behind a 32-byte header. Small builders lay out valid bytes, and the failing cases
 * damage such a payload or ask the builder for values outside the limits. A payload is usually
 * wrapped as the last section of a pack, found again, and passed by address and size to the open
 * call. That call fills a view, which the pixel and frame lookups then read. The view points into
 * the pack bytes, so the pack has to stay alive while the view is in use.
 */
#include "pack/native_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pack/asset_pack.h"
#include "support/le_bytes.h"
#include "support/raw_pack.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies exactly 8 bytes and so leaves out the string's terminating zero. The buffer must already
// hold 8 bytes, and the text must have 8 characters.
void put_magic(Bytes& b, const char* magic) { std::memcpy(b.data(), magic, 8); }

// "TOVAIMG1": 32-byte header, then width x height u32 pixels.
Bytes img1(uint16_t width, uint16_t height, const std::vector<uint32_t>& pixels = {}, int16_t ax = 0, int16_t ay = 0) {
    // The cast makes the product a size_t; two uint16_t operands would otherwise be multiplied as
    // int. A 4097 x 1 picture takes 32 + 16388 = 16420 bytes. Pixels the caller does not list stay
    // 0.
    Bytes b(32 + 4 * size_t(width) * height, 0);
    put_magic(b, "TOVAIMG1");
    le_put16(b, 8, 32);
    le_put16(b, 10, 1);
    le_put16(b, 12, width);
    le_put16(b, 14, height);
    // Anchors are signed but stored as their 16-bit pattern: -3 goes in as 0xFFFD and must be read
    // back as -3.
    le_put16(b, 16, uint16_t(ax));
    le_put16(b, 18, uint16_t(ay));
    // This word has to be 0 in the direct layout. The indexed layout keeps its palette count and
    // base in the same four bytes.
    le_put32(b, 20, 0);
    le_put32(b, 24, 32);
    // The total size repeats the buffer length. A case that changes the length and wants this
    // field to agree has to rewrite offset 28 too.
    le_put32(b, 28, uint32_t(b.size()));
    // The list alone bounds this loop, so it must not hold more than width x height pixels.
    for (size_t i = 0; i < pixels.size(); ++i) le_put32(b, 32 + 4 * i, pixels[i]);
    return b;
}

// "TOVAIMG2": 32-byte header, width x height index bytes, then the palette of u16 colours.
Bytes img2(uint16_t width, uint16_t height, const Bytes& indices, const std::vector<uint16_t>& palette,
           uint16_t base, int16_t ax = 0, int16_t ay = 0) {
    const size_t pixels = size_t(width) * height;
    Bytes b(32 + pixels + 2 * palette.size(), 0);
    put_magic(b, "TOVAIMG2");
    le_put16(b, 8, 32);
    le_put16(b, 10, 2);
    le_put16(b, 12, width);
    le_put16(b, 14, height);
    le_put16(b, 16, uint16_t(ax));
    le_put16(b, 18, uint16_t(ay));
    le_put16(b, 20, uint16_t(palette.size()));
    le_put16(b, 22, base);
    le_put32(b, 24, 32);
    le_put32(b, 28, uint32_t(b.size()));
    // Surplus indices are dropped and absent ones stay 0, so the palette start depends on the
    // stated width and height, not on how many indices were passed.
    for (size_t i = 0; i < indices.size() && i < pixels; ++i) b[32 + i] = indices[i];
    // Colours follow the last index byte without any alignment: a 1 x 1 picture has its palette at
    // the odd offset 33.
    for (size_t i = 0; i < palette.size(); ++i) le_put16(b, 32 + pixels + 2 * i, palette[i]);
    return b;
}

// One entry of the frame table, written as two 32-bit words: the id first and the duration in
// ticks 4 bytes later.
struct Frame {
    uint32_t image_id;
    uint32_t duration;
};

// "TOVAANI1": 32-byte header, then 8 bytes per frame; total ticks is the sum unless given.
Bytes ani1(const std::vector<Frame>& frames, uint16_t loop, int64_t total = -1) {
    Bytes b(32 + 8 * frames.size(), 0);
    // Summed in 64 bits and cut to 32 only when stored, so durations of 0xFFFFFFFF and 1 add up to
    // 2^32 here.
    uint64_t sum = 0;
    for (const Frame& f : frames) sum += f.duration;
    put_magic(b, "TOVAANI1");
    le_put16(b, 8, 32);
    le_put16(b, 10, 1);
    le_put16(b, 12, uint16_t(frames.size()));
    le_put16(b, 14, loop);
    // A negative total asks for the real sum. Zero and above is stored as given, which lets a case
    // write a false total.
    le_put32(b, 16, uint32_t(total < 0 ? sum : uint64_t(total)));
    le_put32(b, 20, 32);
    le_put32(b, 24, uint32_t(b.size()));
    le_put32(b, 28, 0);
    for (size_t i = 0; i < frames.size(); ++i) {
        le_put32(b, 32 + 8 * i, frames[i].image_id);
        le_put32(b, 36 + 8 * i, frames[i].duration);
    }
    return b;
}

// The payload as section (kind 15, id 1) of a pack, found the way every caller finds it. The
// section is the pack's last payload, so the pack bytes end exactly where the payload ends.
struct InPack {
    // Owns the bytes that pack and section point into. Moving an InPack hands over the vector's
    // buffer, so those pointers stay valid; in a copy they would still point into the source's
    // buffer.
    Bytes bytes;
    orvane_asset_pack pack{};
    orvane_asset_pack_section section{};
};

// The checks are EXPECT because the ASSERT macros work only in functions that return void. The
// size check matters to the readers, which are told section.size: padding counted into it would
// reach them as payload.
InPack in_pack(const Bytes& payload) {
    InPack p;
    raw_pack_entry e;
    e.kind = 15;
    e.content_id = 1;
    e.payload = payload;
    p.bytes = raw_pack_write({e});
    // The pack calls report success with 0, while the image and animation open calls return 1.
    EXPECT_EQ(orvane_asset_pack_open(p.bytes.data(), p.bytes.size(), &p.pack), 0);
    EXPECT_EQ(orvane_asset_pack_find_section(&p.pack, 15, 1, &p.section), 0);
    EXPECT_EQ(p.section.size, payload.size());
    return p;
}

// Sets every byte to 0xA5, so a later memcmp with a copy shows a write to any field, even one that
// stores 0.
orvane_native_image sentinel_image() {
    orvane_native_image v;
    std::memset(&v, 0xA5, sizeof v);
    return v;
}

// Does for animation views what sentinel_image does for pictures. After a successful open it also
// shows that the checked fields were written rather than left at zero.
orvane_native_animation sentinel_animation() {
    orvane_native_animation v;
    std::memset(&v, 0xA5, sizeof v);
    return v;
}

// Pixels are stored row by row, so (1, 0) is the second word and (0, 1) the third. The palette
// fields must be cleared over the 0xA5 fill although this layout has no palette.
TEST(NativeImage, DirectColourOpensAndReturnsStoredPixelsAsIs) {
    // Alpha is not forced: the stored word comes back unchanged.
    InPack p = in_pack(img1(2, 2, {0x80123456u, 0xFF00FF00u, 0x00000001u, 0xFFFFFFFFu}, -3, 7));
    orvane_native_image image = sentinel_image();
    ASSERT_EQ(orvane_native_image_open(p.section.data, p.section.size, &image), 1);
    EXPECT_EQ(image.pixels, p.section.data + 32);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.anchor_x, -3);
    EXPECT_EQ(image.anchor_y, 7);
    EXPECT_EQ(image.palette, nullptr);
    EXPECT_EQ(image.palette_count, 0);
    EXPECT_EQ(image.palette_base, 0);

    EXPECT_EQ(orvane_native_image_pixel(&image, 0, 0), 0x80123456u);
    EXPECT_EQ(orvane_native_image_pixel(&image, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(orvane_native_image_pixel(&image, 0, 1), 0x00000001u);
    EXPECT_EQ(orvane_native_image_pixel(&image, 1, 1), 0xFFFFFFFFu);
    // Outside the picture is transparent black whatever the image holds.
    EXPECT_EQ(orvane_native_image_pixel(&image, 2, 0), 0u);
    EXPECT_EQ(orvane_native_image_pixel(&image, 0, 2), 0u);
    // Read as signed numbers these coordinates would be -1 and slip under a plain less-than check
    // against width and height.
    EXPECT_EQ(orvane_native_image_pixel(&image, 0xFFFFFFFFu, 0xFFFFFFFFu), 0u);
    // A caller palette has no effect on a direct-colour image.
    const uint16_t palette[4] = {0x001F, 0x001F, 0x001F, 0x001F};
    EXPECT_EQ(orvane_native_image_pixel_palette(&image, 1, 0, palette, 4), 0xFF00FF00u);
    EXPECT_EQ(orvane_native_image_pixel_palette_masked(&image, 1, 1, palette, 4, nullptr), 0xFFFFFFFFu);
}

// The smallest direct picture: 32 header bytes plus one 4-byte pixel. Its neighbours of 35 and 37
// bytes are refused in kBadImages.
TEST(NativeImage, OneByOneDirectImageOfThirtySixBytesOpens) {
    InPack p = in_pack(img1(1, 1, {0xFFABCDEFu}));
    ASSERT_EQ(p.section.size, 36u);
    orvane_native_image image{};
    ASSERT_EQ(orvane_native_image_open(p.section.data, p.section.size, &image), 1);
    EXPECT_EQ(orvane_native_image_pixel(&image, 0, 0), 0xFFABCDEFu);
    EXPECT_EQ(orvane_native_image_pixel(&image, 1, 0), 0u);
}

// A side may be 4096 but not 4097, which kBadImages refuses. The direct picture tries the limit on
// the width, the indexed one on the height, where 4096 zero indices share the single colour at
// base 0.
TEST(NativeImage, LargestSideOpens) {
    InPack p = in_pack(img1(4096, 1));
    orvane_native_image image{};
    EXPECT_EQ(orvane_native_image_open(p.section.data, p.section.size, &image), 1);
    InPack q = in_pack(img2(1, 4096, Bytes(4096, 0), {0x7FFF}, 0));
    EXPECT_EQ(orvane_native_image_open(q.section.data, q.section.size, &image), 1);
}

// The expected values widen each 5-bit channel v as (v << 3) | (v >> 2). Red sits in the lowest
// bits of the stored colour but above green and blue in the result. For 0x7A01, red 1 gives 0x08,
// green 16 gives 0x84 and blue 30 gives 0xF7, hence 0xFF0884F7.
TEST(NativeImage, IndexedImageExpandsFifteenBitColours) {
    // 3x1 pixels put the palette at an odd payload offset (35).
    const std::vector<uint16_t> palette = {0x7FFF, 0x001F, 0x83E0, 0x7C00, 0x7A01, 0x0000};
    InPack p = in_pack(img2(3, 2, {0, 1, 2, 3, 4, 5}, palette, 0, 4, -2));
    orvane_native_image image{};
    ASSERT_EQ(orvane_native_image_open(p.section.data, p.section.size, &image), 1);
    EXPECT_EQ(image.pixels, p.section.data + 32);
    // The header's 32 bytes and 3 x 2 index bytes put the palette at 38.
    EXPECT_EQ(image.palette, p.section.data + 38);
    EXPECT_EQ(image.palette_count, 6);
    EXPECT_EQ(image.palette_base, 0);
    EXPECT_EQ(image.anchor_x, 4);
    EXPECT_EQ(image.anchor_y, -2);

    EXPECT_EQ(orvane_native_image_pixel(&image, 0, 0), 0xFFFFFFFFu);  // 0x7FFF
    EXPECT_EQ(orvane_native_image_pixel(&image, 1, 0), 0xFFFF0000u);  // 0x001F: red
    EXPECT_EQ(orvane_native_image_pixel(&image, 2, 0), 0xFF00FF00u);  // green, bit 15 ignored
    EXPECT_EQ(orvane_native_image_pixel(&image, 0, 1), 0xFF0000FFu);  // 0x7C00: blue
    EXPECT_EQ(orvane_native_image_pixel(&image, 1, 1), 0xFF0884F7u);  // r 1, g 16, b 30
    EXPECT_EQ(orvane_native_image_pixel(&image, 2, 1), 0xFF000000u);  // black is opaque
    // Without a bounds check, (3, 1) and (0, 2) would both land 6 bytes after the first pixel,
    // which is the first byte of the palette.
    EXPECT_EQ(orvane_native_image_pixel(&image, 3, 1), 0u);
    EXPECT_EQ(orvane_native_image_pixel(&image, 0, 2), 0u);
}

// A colour is looked up at index minus base: 127 - 127 = 0 picks the only entry, red. Index 255 is
// accepted although it lies outside the palette's range, and gives 0.
TEST(NativeImage, PaletteBaseOffsetsTheImageColours) {
    // Count 1 at base 127: only 127 and the transparent 255 are legal indices.
    InPack p = in_pack(img2(2, 1, {127, 255}, {0x001F}, 127));
    orvane_native_image image{};
    ASSERT_EQ(orvane_native_image_open(p.section.data, p.section.size, &image), 1);
    EXPECT_EQ(image.palette_count, 1);
    EXPECT_EQ(image.palette_base, 127);
    EXPECT_EQ(orvane_native_image_pixel(&image, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(orvane_native_image_pixel(&image, 1, 0), 0u);
}

// The four pixels hold the indices 3, 5, 255 and 0. The caller's colour wins when the index is
// below the caller's length and the mask, if there is one, holds a nonzero byte for it. Otherwise
// the image's own palette supplies the colour.
TEST(NativeImage, CallerPaletteReplacesLowIndicesUnlessMasked) {
    // Image colours 0..5 are distinct from the caller's colours 0..3.
    const std::vector<uint16_t> own = {0x0001, 0x0002, 0x0003, 0x7C00, 0x0005, 0x03E0};
    InPack p = in_pack(img2(4, 1, {3, 5, 255, 0}, own, 0));
    orvane_native_image image{};
    ASSERT_EQ(orvane_native_image_open(p.section.data, p.section.size, &image), 1);
    const uint16_t caller[4] = {0x7FFF, 0x7FFF, 0x7FFF, 0x001F};
    uint8_t mask[4] = {1, 1, 1, 0};

    // Index 3 takes the caller's colour 3; index 5 lies beyond the caller palette.
    EXPECT_EQ(orvane_native_image_pixel_palette(&image, 0, 0, caller, 4), 0xFFFF0000u);
    EXPECT_EQ(orvane_native_image_pixel_palette(&image, 1, 0, caller, 4), 0xFF00FF00u);
    // Transparent stays transparent with a caller palette.
    EXPECT_EQ(orvane_native_image_pixel_palette(&image, 2, 0, caller, 4), 0u);
    EXPECT_EQ(orvane_native_image_pixel_palette_masked(&image, 2, 0, caller, 4, nullptr), 0u);
    // Index 0 shows the caller's white; the image's own 0x0001 would have come out as 0xFF080000.
    EXPECT_EQ(orvane_native_image_pixel_palette(&image, 3, 0, caller, 4), 0xFFFFFFFFu);
    // No caller palette, or a length that does not reach the index: the image's own colour.
    EXPECT_EQ(orvane_native_image_pixel_palette(&image, 0, 0, nullptr, 4), 0xFF0000FFu);
    // Length 3 covers the indices 0 to 2, so index 3 falls back to the image's 0x7C00, which is
    // blue.
    EXPECT_EQ(orvane_native_image_pixel_palette(&image, 0, 0, caller, 3), 0xFF0000FFu);
    EXPECT_EQ(orvane_native_image_pixel(&image, 0, 0), 0xFF0000FFu);

    // Masked: mask byte 3 is 0, so index 3 keeps the image colour; a missing mask lets all through.
    EXPECT_EQ(orvane_native_image_pixel_palette_masked(&image, 0, 0, caller, 4, mask), 0xFF0000FFu);
    // Byte 0 of the same mask is 1, so index 0 still gets the caller's white: the mask works per
    // index, not for the whole picture.
    EXPECT_EQ(orvane_native_image_pixel_palette_masked(&image, 3, 0, caller, 4, mask), 0xFFFFFFFFu);
    EXPECT_EQ(orvane_native_image_pixel_palette_masked(&image, 0, 0, caller, 4, nullptr), 0xFFFF0000u);
    // A 7 lets the caller's colour through just as a 1 does, so mask bytes must not be compared
    // with 1.
    mask[3] = 7;
    EXPECT_EQ(orvane_native_image_pixel_palette_masked(&image, 0, 0, caller, 4, mask), 0xFFFF0000u);
    // The mask has only four bytes. Index 5 has to be turned down by the palette length before the
    // mask is read, or the read would run past its end.
    EXPECT_EQ(orvane_native_image_pixel_palette_masked(&image, 1, 0, caller, 4, mask), 0xFF00FF00u);
}

TEST(NativeImage, MissingImageOrPixelsGiveTransparentBlack) {
    const uint16_t caller[1] = {0x7FFF};
    EXPECT_EQ(orvane_native_image_pixel(nullptr, 0, 0), 0u);
    EXPECT_EQ(orvane_native_image_pixel_palette(nullptr, 0, 0, caller, 1), 0u);
    EXPECT_EQ(orvane_native_image_pixel_palette_masked(nullptr, 0, 0, caller, 1, nullptr), 0u);
    orvane_native_image empty{};
    // With sides of 4 the point (0, 0) is inside the picture, so the null pixel pointer itself has
    // to be caught.
    empty.width = 4;
    empty.height = 4;
    EXPECT_EQ(orvane_native_image_pixel(&empty, 0, 0), 0u);
}

// A named recipe for a payload. It runs inside the test loop, after SCOPED_TRACE has put the
// case's name on any failure.
struct ImageCase {
    const char* name;
    std::function<Bytes()> payload;
};

// Each case breaks one rule of a payload that otherwise opens.
const ImageCase kBadImages[] = {
    {"size below the header",
     [] {
         Bytes b = img1(1, 1);
         // Byte 31 is the last byte of the total size field, so the length has to be checked
         // before that field is read.
         b.resize(31);
         return b;
     }},
    {"direct 1x1 of 35 bytes",
     [] {
         Bytes b = img1(1, 1);
         b.pop_back();
         // The field is made to agree with the shortened section, which leaves the size worked out
         // from width and height, 32 + 4 = 36, as the ground for refusal.
         le_put32(b, 28, 35);
         return b;
     }},
    {"direct 1x1 of 37 bytes",
     [] {
         Bytes b = img1(1, 1);
         b.push_back(0);
         le_put32(b, 28, 37);
         return b;
     }},
    {"total size field differs from the section size",
     [] {
         Bytes b = img1(1, 1);
         // The section really has its 36 bytes here; only the field claims 40.
         le_put32(b, 28, 40);
         return b;
     }},
    {"width 4097", [] { return img1(4097, 1); }},
    {"height 4097", [] { return img1(1, 4097); }},
    {"width 0", [] { return img1(0, 1); }},
    {"height 0", [] { return img2(1, 0, {}, {0x7FFF}, 0); }},
    {"header size 33",
     [] {
         Bytes b = img1(1, 1);
         le_put16(b, 8, 33);
         return b;
     }},
    {"pixel offset 36",
     [] {
         Bytes b = img1(1, 1);
         // Pixels starting at 36 would begin exactly where this payload ends.
         le_put32(b, 24, 36);
         return b;
     }},
    {"direct reserved word nonzero",
     [] {
         Bytes b = img1(1, 1);
         le_put32(b, 20, 1);
         return b;
     }},
    {"direct magic with format 2",
     [] {
         Bytes b = img1(1, 1);
         // Magic and format number have to agree, so neither may be trusted alone to pick the
         // layout.
         le_put16(b, 10, 2);
         return b;
     }},
    {"indexed magic with format 1",
     [] {
         Bytes b = img2(1, 1, {0}, {0x7FFF}, 0);
         le_put16(b, 10, 1);
         return b;
     }},
    {"unknown magic",
     [] {
         Bytes b = img1(1, 1);
         put_magic(b, "TOVAIMG3");
         return b;
     }},
    {"animation magic",
     [] {
         Bytes b = img1(1, 1);
         put_magic(b, "TOVAANI1");
         return b;
     }},
    {"palette count 0", [] { return img2(1, 1, {255}, {}, 0); }},
    {"palette count 129", [] { return img2(1, 1, {0}, std::vector<uint16_t>(129, 0x7FFF), 0); }},
    {"palette base 128 with count 1", [] { return img2(1, 1, {255}, {0x7FFF}, 128); }},
    {"palette base 127 with count 2", [] { return img2(1, 1, {127}, {0x7FFF, 0x7FFF}, 127); }},
    {"index 126 below base 127", [] { return img2(2, 1, {127, 126}, {0x7FFF}, 127); }},
    {"index at base plus count", [] { return img2(2, 1, {4, 6}, {0x7FFF, 0x7FFF}, 4); }},
    {"index 254", [] { return img2(1, 1, {254}, std::vector<uint16_t>(128, 0x7FFF), 0); }},
    {"indexed size with one byte more",
     [] {
         Bytes b = img2(1, 1, {0}, {0x7FFF}, 0);
         b.push_back(0);
         // One index and one colour need 32 + 1 + 2 = 35 bytes. The field follows the new length
         // of 36, so the mismatch lies in the computed size alone.
         le_put32(b, 28, uint32_t(b.size()));
         return b;
     }},
    {"indexed size with one palette byte less",
     [] {
         Bytes b = img2(1, 1, {0}, {0x7FFF}, 0);
         b.pop_back();
         // At 34 bytes the only colour is cut in half, and reading it would cross the end of the
         // pack.
         le_put32(b, 28, uint32_t(b.size()));
         return b;
     }},
    {"indexed size as a direct image",
     [] {
         Bytes b = img1(2, 1);
         put_magic(b, "TOVAIMG2");
         le_put16(b, 10, 2);
         // With one colour at base 0 and zero bytes as indices, the header is a sound indexed one.
         // It needs 32 + 2 + 2 = 36 bytes, but the direct picture it came from has 40.
         le_put16(b, 20, 1);
         return b;
     }},
};

TEST(NativeImage, BrokenPayloadsFailAndLeaveTheViewUntouched) {
    // The palette cases mark out the index range. Base 127 with one colour opens elsewhere, while
    // a second colour would need index 128 and is refused. Indices are checked at open too: base 4
    // with two colours allows 4 and 5, so a 6 fails.
    for (const ImageCase& c : kBadImages) {
        SCOPED_TRACE(c.name);
        InPack p = in_pack(c.payload());
        orvane_native_image image = sentinel_image();
        const orvane_native_image before = image;
        EXPECT_EQ(orvane_native_image_open(p.section.data, p.section.size, &image), 0);
        EXPECT_EQ(std::memcmp(&image, &before, sizeof image), 0);
    }
}

// The null data call passes the length of a real payload, so the length cannot be what fails it.
// The call with size 0 does the reverse and passes a good pointer.
TEST(NativeImage, MissingArgumentsFail) {
    const Bytes b = img1(1, 1);
    orvane_native_image image = sentinel_image();
    const orvane_native_image before = image;
    EXPECT_EQ(orvane_native_image_open(nullptr, 36, &image), 0);
    EXPECT_EQ(orvane_native_image_open(b.data(), b.size(), nullptr), 0);
    EXPECT_EQ(orvane_native_image_open(b.data(), 0, &image), 0);
    EXPECT_EQ(std::memcmp(&image, &before, sizeof image), 0);
}

// Two 8-byte entries after the header make 48 bytes, and the builder stores 5 + 3 = 8 as the
// total.
TEST(NativeAnimation, OpensAndFillsTheView) {
    InPack p = in_pack(ani1({{10, 5}, {11, 3}}, 1));
    orvane_native_animation animation = sentinel_animation();
    ASSERT_EQ(orvane_native_animation_open(p.section.data, p.section.size, &animation), 1);
    EXPECT_EQ(animation.frames, p.section.data + 32);
    EXPECT_EQ(animation.total_ticks, 8u);
    EXPECT_EQ(animation.frame_count, 2);
    EXPECT_EQ(animation.loops, 1);
}

// Frame 10 covers ticks 0 to 4 and frame 11 ticks 5 to 7. Looping reduces the tick modulo the
// total of 8: 12 becomes 4 and shows 10, 13 becomes 5 and shows 11, and 0xFFFFFFFF becomes 7.
// Holding stays on the last frame from tick 5 on.
TEST(NativeAnimation, FrameByTickLoopsOrHoldsTheLastFrame) {
    InPack looping = in_pack(ani1({{10, 5}, {11, 3}}, 1));
    InPack holding = in_pack(ani1({{10, 5}, {11, 3}}, 0));
    orvane_native_animation loop{}, hold{};
    ASSERT_EQ(orvane_native_animation_open(looping.section.data, looping.section.size, &loop), 1);
    ASSERT_EQ(orvane_native_animation_open(holding.section.data, holding.section.size, &hold), 1);
    EXPECT_EQ(hold.loops, 0);

    // The ticks sit on both sides of the frame borders: 4 and 5, 7 and 8, 12 and 13. Tick 8 is the
    // first at which the two modes differ.
    struct {
        uint32_t tick;
        uint32_t looping;
        uint32_t holding;
    } const cases[] = {
        {0, 10, 10},
        {4, 10, 10},
        {5, 11, 11},
        {7, 11, 11},
        {8, 10, 11},
        {12, 10, 11},
        {13, 11, 11},
        {1000, 10, 11},
        {0xFFFFFFFFu, 11, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tick);
        EXPECT_EQ(orvane_native_animation_frame(&loop, c.tick), c.looping);
        EXPECT_EQ(orvane_native_animation_frame(&hold, c.tick), c.holding);
    }
}

TEST(NativeAnimation, UnusableViewsGiveZero) {
    const uint8_t frames[8] = {10, 0, 0, 0, 5, 0, 0, 0};
    EXPECT_EQ(orvane_native_animation_frame(nullptr, 0), 0u);
    // This view is filled by hand, without the open call. It works at first, so the zeros that
    // follow come from the fields changed after it.
    orvane_native_animation view{frames, 5, 1, 0};
    EXPECT_EQ(orvane_native_animation_frame(&view, 0), 10u);
    view.frames = nullptr;
    EXPECT_EQ(orvane_native_animation_frame(&view, 0), 0u);
    // A looping view with a total of 0 would mean a remainder by zero, so the total has to be
    // tested first.
    view = {frames, 0, 1, 1};
    EXPECT_EQ(orvane_native_animation_frame(&view, 0), 0u);
    // With a count of 0 even the first table entry must not be used, though its bytes are present.
    view = {frames, 5, 0, 1};
    EXPECT_EQ(orvane_native_animation_frame(&view, 0), 0u);
}

// The table may hold 4096 frames; kBadAnimations refuses 4097. At 1 tick each, the total equals
// the frame count.
TEST(NativeAnimation, LargestFrameCountOpens) {
    InPack p = in_pack(ani1(std::vector<Frame>(4096, Frame{7, 1}), 0));
    orvane_native_animation animation{};
    ASSERT_EQ(orvane_native_animation_open(p.section.data, p.section.size, &animation), 1);
    EXPECT_EQ(animation.frame_count, 4096);
    EXPECT_EQ(animation.total_ticks, 4096u);
}

struct AnimationCase {
    const char* name;
    std::function<Bytes()> payload;
};

// The valid 48-byte payload, with a total of 8 and no looping, from which damaged ones are made.
Bytes two_frames() { return ani1({{10, 5}, {11, 3}}, 0); }

// Overwrites one 16-bit header field and leaves every other byte as it was, so the stated total
// size still fits.
Bytes with16(size_t at, uint16_t v) {
    Bytes b = two_frames();
    le_put16(b, at, v);
    return b;
}

// The same for a 32-bit field, such as the table offset at 20 or the total size at 24.
Bytes with32(size_t at, uint32_t v) {
    Bytes b = two_frames();
    le_put32(b, at, v);
    return b;
}

// A count of 1 or 3 would need 40 or 56 bytes against the 48 present. The zero-duration case
// stores a correct total of 5 + 0 + 3 = 8, so the total cannot be what refuses it.
const AnimationCase kBadAnimations[] = {
    {"size below the header",
     [] {
         Bytes b = two_frames();
         b.resize(31);
         return b;
     }},
    {"wrong magic",
     [] {
         Bytes b = two_frames();
         put_magic(b, "TOVAIMG1");
         return b;
     }},
    {"header size 33", [] { return with16(8, 33); }},
    {"format 2", [] { return with16(10, 2); }},
    {"loop 2", [] { return with16(14, 2); }},
    {"frame table offset 40", [] { return with32(20, 40); }},
    {"total size field differs", [] { return with32(24, 40); }},
    {"reserved word nonzero", [] { return with32(28, 1); }},
    {"frame count 0", [] { return ani1({}, 0); }},
    {"frame count 4097", [] { return ani1(std::vector<Frame>(4097, Frame{7, 1}), 0); }},
    {"frame count 1 for two frames of bytes", [] { return with16(12, 1); }},
    {"frame count 3 for two frames of bytes", [] { return with16(12, 3); }},
    {"duration 0", [] { return ani1({{10, 5}, {11, 0}, {12, 3}}, 1); }},
    {"total 9 for durations 5 and 3", [] { return ani1({{10, 5}, {11, 3}}, 0, 9); }},
    {"total 7 for durations 5 and 3", [] { return ani1({{10, 5}, {11, 3}}, 0, 7); }},
    // The sum is 2^32: a 32-bit sum would wrap to the stored 0.
    {"durations summing past 32 bits", [] { return ani1({{10, 0xFFFFFFFFu}, {11, 1}}, 1, 0); }},
};

TEST(NativeAnimation, BrokenPayloadsFailAndLeaveTheViewUntouched) {
    for (const AnimationCase& c : kBadAnimations) {
        SCOPED_TRACE(c.name);
        InPack p = in_pack(c.payload());
        orvane_native_animation animation = sentinel_animation();
        const orvane_native_animation before = animation;
        EXPECT_EQ(orvane_native_animation_open(p.section.data, p.section.size, &animation), 0);
        EXPECT_EQ(std::memcmp(&animation, &before, sizeof animation), 0);
    }
    // These bytes open when both pointers are given, so only the missing argument can fail the two
    // calls.
    const Bytes b = two_frames();
    orvane_native_animation animation{};
    EXPECT_EQ(orvane_native_animation_open(nullptr, b.size(), &animation), 0);
    EXPECT_EQ(orvane_native_animation_open(b.data(), b.size(), nullptr), 0);
}

}  // namespace
