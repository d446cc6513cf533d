// The award ceremony payload on the planted ceremony sources: the "GPC4" images, the "CER1"
// block's references, positions and sizes, and its refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import/frontend.h"
#include "import/image_encode.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "support/ceremony_planter.h"
#include "support/import_harness.h"
#include "support/import_outcome.h"
#include "support/le_bytes.h"
#include "support/overlay_planter.h"
#include "support/selection_planter.h"
#include "support/synthetic_cartridge.h"

namespace {

using bytes = std::vector<uint8_t>;

// The image is built once, on the first call, and then handed out by const reference, so a test
// that wants to change bytes takes its own copy, as Refusals does. A planting step that fails is
// reported in whichever test calls this first.
const bytes& planted() {
    static const bytes image = [] {
        synthetic_cartridge cart = synthetic_cartridge_make();
        EXPECT_TRUE(cart_plant_overlays(cart));
        EXPECT_TRUE(cart_plant_selection(cart));
        EXPECT_TRUE(cart_plant_ceremony(cart));
        return cart.bytes;
    }();
    return image;
}

// The frontend images the "GPC4" block copies, as the course and pause steps would leave them.
void register_frontend_images(ri_context* ctx) {
    // Each id gets an 8 x 8 image over 4 * 8 * 8 = 256 zero bytes, four for each pixel. Refusals
    // leaves this step out to provoke the missing section message.
    for (uint32_t id : {0x23100u, 0x23101u, 0x23102u, 0x23103u, 0x23104u, 0x23200u, 0x23201u, 0x23202u, 0x23203u,
                        0x23204u, 0x24200u}) {
        ri_buffer* pixels = ri_buf_zero(ctx, 4 * 8 * 8);
        ri_section(ctx, 15, id, 1, ri_image_asset(ctx, 8, 8, pixels, 0, 0));
    }
}

using built = import_outcome;

// The frontend images must be registered before ri_fe_ceremony_payload runs in the same context,
// because the payload step looks them up there. A refusal comes back as status 0 with its text in
// b->message.
void run(const bytes& source, bool with_images, built* b) {
    run_opened(
        source,
        [&](ri_context* ctx) {
            if (with_images) register_frontend_images(ctx);
            ri_section(ctx, 24, 1, 4, ri_fe_ceremony_payload(ctx));
        },
        b);
}

TEST(Ceremony, PayloadReferencesPositionsAndSizes) {
    built b;
    run(planted(), true, &b);
    ASSERT_EQ(b.status, 1) << b.message;
    orvane_asset_pack_section s{};
    ASSERT_EQ(orvane_asset_pack_find_section(&b.pack, 24, 1, &s), 0);
    EXPECT_EQ(s.version, 4u);
    ASSERT_EQ(std::memcmp(s.data, "GPC4", 4), 0);
    // Seven little-endian words follow the four magic bytes, so the images start at 4 + 7 * 4 =
    // 32. The first word, 43, is the image count that the loop below walks.
    const uint32_t header[7] = {43, 120, 180, 32, 0xFF182848u, 0xFF506830u, 0xFFE8D890u};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(orvane_le32(s.data + 4 + 4 * i), header[i]) << i;
    uint64_t at = 32;
    for (int i = 0; i < 43; ++i) {
        const uint32_t size = orvane_le32(s.data + at);
        const uint8_t* image = s.data + at + 4;
        EXPECT_LE(orvane_le16(image + 12), 240u) << i;
        EXPECT_LE(orvane_le16(image + 14), 160u) << i;
        // Images are packed without padding, each behind its own size word. After the last one,
        // the offset stands exactly on the "CER1" magic.
        at += 4 + size;
    }
    const uint8_t* cer = s.data + at;
    ASSERT_EQ(std::memcmp(cer, "CER1", 4), 0);
    EXPECT_EQ(orvane_le32(cer + 4), 100u);
    // c counts the images of this block and f the four-byte entries of the table at 498. Each
    // field behind that table moves with f, hence the "+ 4 * f" in the later offsets: with f = 16
    // the flags start at 912 + 64 = 976.
    const uint32_t c = orvane_le32(cer + 8), f = orvane_le32(cer + 12);
    EXPECT_EQ(f, 16u);
    // The images that follow the flags: exactly c of them, ending the payload.
    uint64_t images_at = at + 912 + 4 * f + c;
    uint32_t counted = 0;
    while (images_at < s.size) {
        images_at += 4 + orvane_le32(s.data + images_at);
        ++counted;
    }
    // The walk stops at or past the end, so a size word that is too large shows up here as an
    // overshoot.
    EXPECT_EQ(images_at, s.size);
    EXPECT_EQ(counted, c);
    // Every reference field lies in 43 to 42 + c.
    const auto reference_ok = [&](uint64_t offset) {
        // One numbering spans both blocks: 0 to 42 are the "GPC4" images, and this block's own
        // images go on from 43.
        const uint32_t r = orvane_le16(cer + offset);
        return r >= 43 && r <= 42 + c;
    };
    for (uint64_t o = 16; o < 358; o += 2) EXPECT_TRUE(reference_ok(o)) << o;
    for (uint64_t o : {360u, 362u, 364u}) EXPECT_TRUE(reference_ok(o)) << o;
    // Only the first half of each four-byte entry is a reference. The second half is a plain
    // value, tested below for entries 0 and 1.
    for (uint32_t k = 0; k < f; ++k) EXPECT_TRUE(reference_ok(498 + 4 * k)) << k;
    for (uint64_t o = 498 + 4 * f; o < 504 + 4 * f; o += 2) EXPECT_TRUE(reference_ok(o)) << o;
    // This half is zero and no reference, so the loops before and after it leave offset 504 + 4 *
    // f out.
    EXPECT_EQ(orvane_le16(cer + 504 + 4 * f), 0u);
    for (uint64_t o = 506 + 4 * f; o < 554 + 4 * f; o += 2) EXPECT_TRUE(reference_ok(o)) << o;
    for (uint64_t o : {590 + 4 * f, 592 + 4 * f}) EXPECT_TRUE(reference_ok(o)) << o;
    for (uint64_t o = 686 + 4 * f; o < 784 + 4 * f; o += 2) EXPECT_TRUE(reference_ok(o)) << o;
    // Actor 2: words 0x12, 0x22, 0x32, first frame 4, two frames, word 5 = 1.
    const uint16_t actor2[8] = {0x12, 0x22, 0x32, 4, 2, 1, 0, 0};
    // Actor records take 16 bytes from offset 370, so actor 2 starts at 402. Eight records end at
    // 498, where the table of f entries begins.
    for (int w = 0; w < 8; ++w) EXPECT_EQ(orvane_le16(cer + 370 + 16 * 2 + 2 * w), actor2[w]) << w;
    EXPECT_EQ(orvane_le16(cer + 498 + 2), 3u);
    EXPECT_EQ(orvane_le16(cer + 498 + 4 + 2), 4u);
    // Positions A: cells (10, 1), (20, 2), (300, -3) plus (160, 32); the last cell repeats.
    const uint64_t pa = 594 + 4 * f;
    EXPECT_EQ(orvane_le16(cer + pa), 170u);
    EXPECT_EQ(orvane_le16(cer + pa + 2), 33u);
    EXPECT_EQ(static_cast<int16_t>(orvane_le16(cer + pa + 8)), -51);
    EXPECT_EQ(orvane_le16(cer + pa + 10), 29u);
    // An entry is four bytes, x then y. Sixteen of them fill 64 bytes, so list A ends at 658 + 4 *
    // f, where list B starts.
    EXPECT_EQ(orvane_le32(cer + pa + 4 * 15), orvane_le32(cer + pa + 8));
    // Positions B repeat cell 1 (6 + 136, 8 + 32).
    const uint64_t pb = 658 + 4 * f;
    EXPECT_EQ(orvane_le16(cer + pb + 4 * 6), 142u);
    EXPECT_EQ(orvane_le16(cer + pb + 4 * 6 + 2), 40u);
    // Flags: the set headers (bank 12) are not plain; a set cell is.
    const uint8_t* flags = cer + 912 + 4 * f;
    // There is one flag byte for each image of this block, so a reference less 43 is its index.
    // This needs a field that holds at least 43, which the reference loops above test.
    EXPECT_EQ(flags[orvane_le16(cer + 686 + 4 * f) - 43], 0);
    EXPECT_EQ(flags[orvane_le16(cer + 16) - 43], 1);
}

TEST(Ceremony, Refusals) {
    {
        built b;
        run(planted(), false, &b);
        EXPECT_EQ(b.status, 0);
        EXPECT_EQ(b.message, "missing frontend section 15/0x23200");
    }
    // Each patch alters a fresh copy of the planted image, and the message must match in full.
    struct row {
        const char* name;
        std::function<void(bytes&)> patch;
        const char* message;
    };
    const row rows[] = {
        {"actor without frames",
         [](bytes& b) {
             // The word at + 4 of the actor record is a cartridge address. Taking away 0x08000000,
             // where the cartridge is mapped, gives the offset in the file.
             const uint64_t table = orvane_le32(b.data() + CEREMONY_PLANTER_ACTORS + 4) - 0x08000000u;
             le_put32(b, table, 0);
         },
         "invalid ceremony actor sequence"},
        {"word 5 at the frame count", [](bytes& b) { le_put16(b, CEREMONY_PLANTER_ACTORS + 8, 2); },
         "invalid ceremony actor sequence"},
        {"empty position list", [](bytes& b) { le_put16(b, CEREMONY_PLANTER_POSITIONS_A, 0); },
         "empty ceremony header geometry"},
        {"rating art of 287 bytes",
         [](bytes& b) {
             const uint64_t at = orvane_le32(b.data() + 0xDC504) - 0x08000000u;
             const bytes packed = lz77_encode(bytes(287, 0x22));
             // The stream is written over the planted one in place, so the pointer at 0xDC504
             // still leads to it and the image keeps its length.
             std::copy(packed.begin(), packed.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
         },
         "invalid ceremony rating art"},
    };
    for (const row& r : rows) {
        bytes image = planted();
        r.patch(image);
        built b;
        // The images are registered here so that the build gets past the missing section refusal
        // and stops at the patched field.
        run(image, true, &b);
        EXPECT_EQ(b.status, 0) << r.name;
        EXPECT_EQ(b.message, r.message) << r.name;
    }
}

TEST(Ceremony, IndexedMapFlipsAndBounds) {
    built b;
    b.status = run_import(
        planted(),
        [](ri_context* ctx) {
            // Tile 1: pixel value = column + 1 on row 0, 0 elsewhere; entry 1 with the flips.
            uint8_t tiles[64] = {};
            // A 4-bit tile takes 32 bytes, so tile 1 starts at index 32. The low nibble is the
            // left pixel: 0x21 gives 1, then 2.
            tiles[32] = 0x21;
            tiles[33] = 0x43;
            tiles[34] = 0x65;
            tiles[35] = 0x87;
            uint8_t palettes[64] = {};
            const uint8_t map[4] = {0x01, 0x04, 0x01, 0x08};  // entry 0x0401, then 0x0801
            ri_section(ctx, 15, 1, 1, ceremony_indexed_map(ctx, map, 4, tiles, 64, palettes, 64, 0, 0, 16, 8, 1));
        },
        &b.message, &b.result);
    ASSERT_EQ(b.status, 1) << b.message;
    ASSERT_EQ(orvane_asset_pack_open(b.result.bytes, b.result.size, &b.pack), 0);
    orvane_asset_pack_section s{};
    ASSERT_EQ(orvane_asset_pack_find_section(&b.pack, 15, 1, &s), 0);
    // The 16 x 8 pixels take 128 bytes and start at offset 32. The other 64 bytes are split evenly
    // before and after them.
    ASSERT_EQ(s.size, 64u + 16 * 8);
    EXPECT_EQ(s.data[32 + 0], 8);  // horizontal flip: column 7 first
    EXPECT_EQ(s.data[32 + 7], 1);
    EXPECT_EQ(s.data[32 + 8], 255);  // vertical flip: row 0 shows row 7 (empty)
    // Row 7, column 8 is the left end of the second cell's last row, where the vertical flip puts
    // tile row 0.
    EXPECT_EQ(s.data[32 + 16 * 7 + 8], 1);
    const auto refusal = [](const char* expected, uint32_t bank, uint64_t tiles_length) {
        std::string message;
        run_import(
            planted(),
            [&](ri_context* ctx) {
                uint8_t tiles[64] = {}, palettes[64] = {};
                const uint8_t map[4] = {0x01, 0x00, 0x01, 0x00};
                ceremony_indexed_map(ctx, map, 4, tiles, tiles_length, palettes, 64, 0, 0, 16, 8, bank);
            },
            &message);
        EXPECT_EQ(message, expected);
    };
    // A bank is 16 colours of two bytes, so 64 bytes hold banks 0 and 1, and bank 2 would start
    // right at the end.
    refusal("ceremony indexed palette outside colors", 2, 64);
    // Tile 1 needs bytes 32 to 63. The array still has them, but the stated length of 40 cuts the
    // tile short.
    refusal("ceremony indexed tile outside graphics", 1, 40);
}

}  // namespace
