// Character selection, course selection and records screens on the planted sources: shared
// animation frames, the turn view, tick rules, strips, the records-ghost rules and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import/frontend.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "support/course_planter.h"
#include "support/import_harness.h"
#include "support/import_outcome.h"
#include "support/le_bytes.h"
#include "support/menu_planter.h"
#include "support/overlay_planter.h"
#include "support/selection_planter.h"
#include "support/synthetic_cartridge.h"
#include "support/synthetic_drivers.h"

namespace {

using bytes = std::vector<uint8_t>;

using built = import_outcome;

// Frame f's image id and ticks of an animation.
uint32_t frame_id(const built& b, uint32_t animation, uint32_t f) {
    // An animation section has a 32-byte header and then 8 bytes per frame, the image id first and
    // the ticks at +4; frame 1 therefore starts at byte 40.
    return orvane_le32(b.section(15, animation).data + 32 + 8 * f);
}
uint32_t frame_ticks(const built& b, uint32_t animation, uint32_t f) {
    return orvane_le32(b.section(15, animation).data + 36 + 8 * f);
}

void run(const bytes& source, const std::function<void(ri_context*)>& body, built* b) { run_opened(source, body, b); }

// Built on first use and then shared as a constant; tests that patch the source work on a copy.
const bytes& planted() {
    static const bytes image = [] {
        synthetic_cartridge cart = synthetic_cartridge_make();
        EXPECT_TRUE(cart_plant_drivers(cart));
        EXPECT_TRUE(cart_plant_overlays(cart));
        EXPECT_TRUE(cart_plant_course_set(cart));
        EXPECT_TRUE(cart_plant_menus(cart));
        EXPECT_TRUE(cart_plant_selection(cart));
        return cart.bytes;
    }();
    return image;
}

const auto both = [](ri_context* ctx) {
    ri_fe_character_sections(ctx);
    ri_fe_course_sections(ctx);
};

TEST(SelectionScreens, CharacterAnimationsShareFrames) {
    built b;
    run(planted(), both, &b);
    ASSERT_EQ(b.status, 1) << b.message;
    // Slot 0, animation 0: two identical pictures share one id; ticks are the entry's + 2.
    const uint32_t a = 0x22100;
    EXPECT_EQ(orvane_le16(b.section(15, a).data + 12), 2u);
    EXPECT_EQ(frame_id(b, a, 0), frame_id(b, a, 1));
    EXPECT_EQ(frame_ticks(b, a, 0), 3u);
    EXPECT_EQ(frame_ticks(b, a, 1), 5u);
    EXPECT_EQ(orvane_le16(b.section(15, a).data + 14), 1u);      // looping
    EXPECT_EQ(orvane_le16(b.section(15, a + 2).data + 14), 0u);  // k = 2 does not
    // Slot 1 shows the same picture at another anchor: another id.
    EXPECT_NE(frame_id(b, 0x22103, 0), frame_id(b, a, 0));
    EXPECT_GE(frame_id(b, a, 0), 0x30000u);
    // Slot 8 (character 8): three animations of eight 4-tick frames; no optional list.
    EXPECT_EQ(orvane_le16(b.section(15, 0x22100 + 24).data + 12), 8u);
    EXPECT_EQ(frame_ticks(b, 0x22100 + 24, 7), 4u);
    EXPECT_TRUE(b.has(15, 0x22020));
    EXPECT_FALSE(b.has(15, 0x22028));
    // Turn view: 128 frames of 1 tick; frame 64 is frame 63's picture mirrored.
    const uint32_t turn = 0x22302;
    EXPECT_EQ(orvane_le16(b.section(15, turn).data + 12), 128u);
    const orvane_asset_pack_section f63 = b.section(15, frame_id(b, turn, 63));
    const orvane_asset_pack_section f64 = b.section(15, frame_id(b, turn, 64));
    // Equal sizes keep the byte comparison and the pixel loop, whose bounds come from frame 63,
    // from reading past frame 64.
    ASSERT_EQ(f63.size, f64.size);
    EXPECT_EQ(std::memcmp(f63.data, f64.data, 32), 0);  // same size and anchor
    // Pixels are 32-bit, row by row, behind the 32-byte header. Column x of frame 64 must match
    // column w - 1 - x of frame 63.
    const uint32_t w = orvane_le16(f63.data + 12), h = orvane_le16(f63.data + 14);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            ASSERT_EQ(orvane_le32(f64.data + 32 + 4 * (w * y + x)), orvane_le32(f63.data + 32 + 4 * (w * y + w - 1 - x)));
    for (uint32_t id : {0x22000u, 0x22010u, 0x22018u, 0x22200u, 0x26110u, 0x26138u, 0x26200u, 0x26238u})
        EXPECT_TRUE(b.has(15, id)) << std::hex << id;
    EXPECT_FALSE(b.has(15, 0x26100));
}

TEST(SelectionScreens, CourseScreensAndGhostRules) {
    built b;
    run(planted(), both, &b);
    ASSERT_EQ(b.status, 1) << b.message;
    struct row {
        uint32_t id, width, height;
    };
    const row rows[] = {{0x23000, 256, 1792}, {0x23020, 256, 256}, {0x23300, 80, 64}, {0x2332B, 80, 64}, {0x23400, 96, 16}, {0x2352B, 96, 16}, {0x23627, 96, 16}, {0x23667, 96, 16}, {0x23800, 240, 160}, {0x23801, 56, 16}, {0x23802, 48, 16}, {0x23803, 112, 16}, {0x23804, 256, 256}, {0x23805, 256, 256}, {0x23861, 8, 8}, {0x2386E, 8, 8}};
    for (const row& r : rows) {
        const orvane_asset_pack_section s = b.section(15, r.id);
        EXPECT_EQ(orvane_le16(s.data + 12), r.width) << std::hex << r.id;
        EXPECT_EQ(orvane_le16(s.data + 14), r.height) << std::hex << r.id;
    }
    // Section 0x23627 in the rows above is t = 39, the last one; 0x23628 would be t = 40.
    EXPECT_FALSE(b.has(15, 0x23628));  // second-palette names only for t < 40
    // The halfword at +16 is signed but read as unsigned, so the cast brings back the negative
    // value.
    EXPECT_EQ(static_cast<int16_t>(orvane_le16(b.section(15, 0x23861).data + 16)), -21);
    EXPECT_EQ(static_cast<int16_t>(orvane_le16(b.section(15, 0x2386C).data + 16)), 1);
    for (uint32_t id : {0x23010u, 0x23011u, 0x23030u, 0x23038u, 0x23100u, 0x23109u, 0x23120u, 0x23129u, 0x23204u,
                        0x23860u, 0x23900u, 0x23907u, 0x23A00u, 0x23A2Fu})
        EXPECT_TRUE(b.has(15, id)) << std::hex << id;

    const orvane_asset_pack_section rgh = b.section(94, 1);
    // Has to stop the test on failure, because the reads below walk into the section by fixed
    // offsets.
    ASSERT_EQ(rgh.size, 340u);
    EXPECT_EQ(std::memcmp(rgh.data, "RGH1", 4), 0);
    EXPECT_EQ(orvane_le32(rgh.data + 8), 6u);
    EXPECT_EQ(orvane_le32(rgh.data + 16), 0x23860u);
    // Group 0: 2 frames on one list (one image, id repeated), holds 10 and 11 written + 1.
    const uint8_t* g0 = rgh.data + 16 + 60;
    EXPECT_EQ(orvane_le32(g0), 2u);
    EXPECT_EQ(orvane_le32(g0 + 4), 0x23880u);
    EXPECT_EQ(orvane_le16(g0 + 8), 11u);
    EXPECT_EQ(orvane_le32(g0 + 12), 0x23880u);
    // Group 1: 8 frames alternating two lists: ids 0x23881 and 0x23882.
    const uint8_t* g1 = g0 + 4 + 16;
    EXPECT_EQ(orvane_le32(g1), 8u);
    EXPECT_EQ(orvane_le32(g1 + 4), 0x23881u);
    EXPECT_EQ(orvane_le32(g1 + 12), 0x23882u);
    EXPECT_EQ(orvane_le32(g1 + 20), 0x23881u);
}

TEST(SelectionScreens, TickAndCountRules) {
    // Follows the first pointer of the frame tables and subtracts the cartridge base 0x08000000 to
    // get an image offset that le_put32 can patch.
    const uint64_t table0 = [] {
        const bytes& image = planted();
        return uint64_t{orvane_le32(image.data() + SELECTION_PLANTER_FRAME_TABLES)} - 0x08000000;
    }();
    {
        // One frame only: with another the total would overflow.
        bytes image = planted();
        // The import adds 2, so 0xFFFFFFFD gives 0xFFFFFFFF, the largest 32-bit value.
        le_put32(image, table0, 0xFFFFFFFD);
        le_put32(image, 0xD9D68, 1);
        built b;
        run(image, both, &b);
        ASSERT_EQ(b.status, 1) << b.message;
        EXPECT_EQ(frame_ticks(b, 0x22100, 0), 0xFFFFFFFFu);
    }
    struct row {
        const char* name;
        std::function<void(bytes&)> patch;
        const char* message;
    };
    // The first two cases overflow in different places: 0xFFFFFFFD fits as a frame and breaks the
    // total once another frame is added, while 0xFFFFFFFE exceeds 32 bits on its own. A ghost hold
    // of 65535 would become 65536 with the 1 added, too large for 16 bits.
    const row rows[] = {
        {"total over 32 bits", [&](bytes& b) { le_put32(b, table0, 0xFFFFFFFD); }, "native animation duration overflows"},
        {"ticks 0xFFFFFFFE", [&](bytes& b) { le_put32(b, table0, 0xFFFFFFFE); }, "native animation ticks outside uint32"},
        {"0 frames", [](bytes& b) { le_put32(b, 0xD9D68, 0); }, "invalid native animation"},
        {"4097 frames", [](bytes& b) { le_put32(b, 0xD9D68, 4097); }, "invalid native animation"},
        {"character -1", [](bytes& b) { le_put16(b, 0xD9130 + 16, 0xFFFF); }, "character menu source outside tables"},
        {"ghost hold 65535", [](bytes& b) { le_put32(b, SELECTION_PLANTER_GHOST_TABLES + 4, 65535); },
         "invalid Records ghost frame"},
        {"ghost palette 510", [](bytes& b) {
             // These 510 bytes are one 16-bit colour short of a 256-colour palette; they are
             // properly packed so that the size alone is wrong.
             const bytes packed = lz77_encode(bytes(510, 1));
             std::copy(packed.begin(), packed.end(), b.begin() + 0xB2068);
         },
         "invalid Records ghost graphics"},
    };
    for (const row& r : rows) {
        bytes image = planted();
        r.patch(image);
        built b;
        run(image, both, &b);
        EXPECT_EQ(b.status, 0) << r.name;
        EXPECT_EQ(b.message, r.message) << r.name;
    }
}

TEST(SelectionScreens, RecordsStripLowerTiles) {
    // Tile 740 is all pixel 1 and tile 709 all pixel 2; bank 15 colours 1 and 2 differ.
    built b;
    run(
        planted(),
        [](ri_context* ctx) {
            // Tiles take 32 bytes, 4 bits per pixel. The others stay zero, so a wrong choice of
            // tile cannot produce the colours checked below.
            ri_buffer* tiles = ri_buf_zero(ctx, 32 * 800);
            std::memset(tiles->data + 32 * 740, 0x11, 32);
            std::memset(tiles->data + 32 * 709, 0x22, 32);
            ri_buffer* palette = ri_buf_zero(ctx, 512);
            // Bank 15 starts at colour 240, with 2 bytes per colour. In the 15-bit format 0x001F
            // is full red and 0x03E0 full green.
            ri_set_u16(ctx, palette, 2 * (240 + 1), 0x001F);
            ri_set_u16(ctx, palette, 2 * (240 + 2), 0x03E0);
            // The lower tile is not found by one fixed step: 708 goes with 740, which is 708 + 32,
            // but 707 goes with 709, not 739.
            const uint32_t numbers[2] = {708, 707};
            ri_section(ctx, 15, 1, 1, records_strip(ctx, tiles, palette, numbers, 2));
        },
        &b);
    ASSERT_EQ(b.status, 1) << b.message;
    const orvane_asset_pack_section s = b.section(15, 1);
    // The strip is 16 pixels wide, so 16 * 8 is the start of row 8, the top of the lower tiles;
    // adding 8 moves to the second number. Opaque red and green show which tile was used.
    EXPECT_EQ(orvane_le32(s.data + 32 + 4 * (16 * 8 + 0)), 0xFFFF0000u);
    EXPECT_EQ(orvane_le32(s.data + 32 + 4 * (16 * 8 + 8)), 0xFF00FF00u);
}

}  // namespace
