// The menu screens and the frontend motion payload on the planted menu sources: the main menu
// picture with the doubled logo, windows, tab sets, the "FEM1" + "MHG1" payload read back by the
// menus' own loader, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "base/payload_bytes.h"
#include "frontend/frontend_config.h"
#include "import/frontend.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "support/import_harness.h"
#include "support/import_outcome.h"
#include "support/le_bytes.h"
#include "support/menu_planter.h"
#include "support/overlay_planter.h"
#include "support/synthetic_cartridge.h"

namespace {

using bytes = std::vector<uint8_t>;

using built = import_outcome;

// Runs just the menu section step over the source. The outcome in b holds the status, the message
// and the opened pack that section() and has() look into.
void run(const bytes& source, built* b) { run_opened(source, ri_fe_menu_sections, b); }

// The image is planted once, on the first call, and then shared by reference, so a test that
// patches bytes must take its own copy first. The lambda returns a value, which rules out ASSERT
// here: a failed plant is recorded, but the image is still handed out.
const bytes& planted() {
    static const bytes image = [] {
        synthetic_cartridge cart = synthetic_cartridge_make();
        EXPECT_TRUE(cart_plant_overlays(cart));
        EXPECT_TRUE(cart_plant_menus(cart));
        return cart.bytes;
    }();
    return image;
}

// Overwrites in place and never grows the image, so the packed stream must end before the image
// does. Bytes of a longer stream that stood there before stay behind the new one.
void put_lz(bytes& image, uint64_t at, const bytes& decoded) {
    const bytes packed = lz77_encode(decoded);
    std::copy(packed.begin(), packed.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

uint32_t width(const orvane_asset_pack_section& s) { return orvane_le16(s.data + 12); }
uint32_t height(const orvane_asset_pack_section& s) { return orvane_le16(s.data + 14); }
// Anchors are signed 16-bit fields, so the value goes through int16_t before it widens; 0xFFFE
// then reads as -2, not 65534.
int32_t anchor_x(const orvane_asset_pack_section& s) { return static_cast<int16_t>(orvane_le16(s.data + 16)); }
int32_t anchor_y(const orvane_asset_pack_section& s) { return static_cast<int16_t>(orvane_le16(s.data + 18)); }
// Pixels start after the 32-byte header, row by row, four bytes each. In a picture 256 wide, (100,
// 200) is index 256 * 200 + 100 = 51300, at byte 205232. Nothing checks x and y against the size,
// so callers must stay inside it.
uint32_t pixel(const orvane_asset_pack_section& s, uint32_t x, uint32_t y) {
    return orvane_le32(s.data + 32 + 4 * (uint64_t{width(s)} * y + x));
}

TEST(MenuScreens, ImagesAndMotionPayload) {
    built b;
    run(planted(), &b);
    // Everything below reads from the pack, so the test has to stop here if the import refused.
    ASSERT_EQ(b.status, 1) << b.message;
    struct row {
        uint32_t id, width, height;
    };
    const row rows[] = {{0x21000, 240, 160}, {0x21002, 256, 256}, {0x21003, 256, 256}, {0x21006, 256, 256}, {0x21004, 32, 8}, {0x26080, 768, 16}, {0x26081, 24, 24}, {0x26071, 56, 24}, {0x26075, 208, 144}, {0x26072, 24, 16}};
    for (const row& r : rows) {
        const orvane_asset_pack_section s = b.section(15, r.id);
        EXPECT_EQ(width(s), r.width) << std::hex << r.id;
        EXPECT_EQ(height(s), r.height) << std::hex << r.id;
    }
    // The window picture is cut down to its used cells of 8 pixels. Anchor (24, 16) is column 3,
    // row 2, and 56 x 24 is seven cells by three.
    EXPECT_EQ(anchor_x(b.section(15, 0x26071)), 24);
    EXPECT_EQ(anchor_y(b.section(15, 0x26071)), 16);
    // These ids are only checked for presence; the table above also pins exact sizes.
    for (uint32_t id : {0x21100u, 0x21102u, 0x21103u, 0x21104u, 0x21200u, 0x21202u, 0x21300u, 0x21301u, 0x21400u,
                        0x21403u, 0x26060u, 0x26062u, 0x26040u, 0x26047u, 0x26050u, 0x26053u, 0x26000u, 0x26002u,
                        0x26015u, 0x26022u, 0x26031u, 0x21001u})
        EXPECT_TRUE(b.has(15, id)) << std::hex << id;
    // The tab entry with a zero tile pointer is skipped; its neighbours are written.
    EXPECT_FALSE(b.has(15, 0x26003));
    // The rotating layer: every pixel colour 81 (0x001F).
    EXPECT_EQ(pixel(b.section(15, 0x21003), 100, 200), 0xFFFF0000u);

    const orvane_asset_pack_section fem = b.section(92, 1);
    EXPECT_EQ(fem.version, 3u);
    // 4336 is the fixed part, with 12 bytes for each of the four headings in it, and the 3, 4, 5
    // and 6 letters add 8 bytes each: 4336 + 144 = 4480. It is an ASSERT because the checks below
    // read at raw offsets.
    ASSERT_EQ(fem.size, 4336u + 8 * (3 + 4 + 5 + 6));
    EXPECT_EQ(std::memcmp(fem.data, "FEM1", 4), 0);
    // The three counts fix the offsets used below: 16 + 9 * 8 = 88, 88 + 14 * 4 = 144 and 144 + 5
    // * 4 = 164. From there 1024 sine words reach 4260, and five more entries of 4 bytes end at
    // 4280, where "MHG1" begins.
    EXPECT_EQ(orvane_le32(fem.data + 4), 9u);
    EXPECT_EQ(orvane_le32(fem.data + 8), 14u);
    EXPECT_EQ(orvane_le32(fem.data + 12), 5u);
    // Slot 2: start (2, -2), end (102, 48).
    EXPECT_EQ(static_cast<int16_t>(orvane_le16(fem.data + 16 + 16 + 2)), -2);
    EXPECT_EQ(orvane_le16(fem.data + 16 + 16 + 4), 102u);
    // Menu position 0 is record 0 of table 0xD8FE4, the fifth record planted: (14, 24).
    EXPECT_EQ(orvane_le16(fem.data + 88), 14u);
    EXPECT_EQ(orvane_le16(fem.data + 144), 1u);
    // The planted sine table: word 0 is 0, word 256 one (32768).
    EXPECT_EQ(orvane_le32(fem.data + 164), 0u);
    EXPECT_EQ(orvane_le32(fem.data + 164 + 4 * 256), 32768u);
    EXPECT_EQ(orvane_le16(fem.data + 4260 + 4 * 4), 204u);
    EXPECT_EQ(std::memcmp(fem.data + 4280, "MHG1", 4), 0);
    EXPECT_EQ(orvane_le32(fem.data + 4284), 4u);
    // Heading 0: 3 letters, strip 0x21001 hashed as registered; letter 0 is record 2: (160, 28).
    EXPECT_EQ(orvane_le32(fem.data + 4288), 3u);
    EXPECT_EQ(orvane_le32(fem.data + 4292), 0x21001u);
    const orvane_asset_pack_section strip = b.section(15, 0x21001);
    // The hash covers the whole strip section, its 32-byte header included, so a change to either
    // the size or the pixels changes it.
    EXPECT_EQ(orvane_le32(fem.data + 4296), tova_fnv1a32(strip.data, strip.size));
    EXPECT_EQ(orvane_le32(fem.data + 4300), 0x29000u);
    EXPECT_EQ(static_cast<int16_t>(orvane_le16(fem.data + 4304)), 160);
    EXPECT_EQ(static_cast<int16_t>(orvane_le16(fem.data + 4306)), 28);
    // Each heading has its own range of 32 letter ids, wide enough for the limit of 16 letters.
    // This is the last letter of the last heading, 0x29065.
    EXPECT_TRUE(b.has(15, 0x29000 + 32 * 3 + 5));

    orvane_frontend_motion motion{};
    EXPECT_EQ(orvane_frontend_motion_load(&b.pack, &motion), 1);
    EXPECT_EQ(motion.size, fem.size);
}

TEST(MenuScreens, LogoIsDrawnTwiceAsLargeAroundItsCentre) {
    // A 40-pixel logo: a 32 x 8 cell and an 8 x 8 cell beside it.
    bytes image = planted();
    le_put16(image, MENU_PLANTER_LOGO_LIST, 2);
    // Records are 6 bytes long after a 2-byte count, so the second one starts at byte 8. Its x
    // field at byte 10 is 32, where the first cell ends, which makes the logo 40 wide.
    le_put16(image, MENU_PLANTER_LOGO_LIST + 8, 1);
    le_put16(image, MENU_PLANTER_LOGO_LIST + 10, 32);
    le_put16(image, MENU_PLANTER_LOGO_LIST + 12, 0);
    built b;
    run(image, &b);
    ASSERT_EQ(b.status, 1) << b.message;
    // The logo's own section keeps its single size; only the copy inside the menu picture is
    // doubled.
    EXPECT_EQ(width(b.section(15, 0x21004)), 40u);
    const orvane_asset_pack_section menu = b.section(15, 0x21000);
    // Doubled, the logo is 80 pixels wide and covers columns 136 to 215, centred on 176. The four
    // samples take the column on each side of both edges.
    EXPECT_EQ(pixel(menu, 135, 92), 0xFFFF0000u);  // background colour 81
    EXPECT_EQ(pixel(menu, 136, 92), 0xFF0000FFu);  // logo colour 3
    EXPECT_EQ(pixel(menu, 215, 92), 0xFF0000FFu);
    EXPECT_EQ(pixel(menu, 216, 92), 0xFFFF0000u);
}

TEST(MenuScreens, WindowOfOneCellAndHeadingLetterPlaces) {
    bytes image = planted();
    bytes map(1280, 0);
    // The map has 32 x 20 entries of two bytes, and this fills only the last one, column 31 of row
    // 19. The cut picture is therefore 8 x 8, anchored at (31 * 8, 19 * 8) = (248, 152).
    le_put16(map, 2 * (32 * 19 + 31), 0xC001);
    put_lz(image, MENU_PLANTER_WINDOW_CODE1, map);
    // Heading 1 (4 letters): letter 0 is record 3; x field 300, y byte 200.
    const uint64_t record = 0xC8828 + 2 + 6 * 3;
    le_put16(image, record, 200);
    le_put16(image, record + 2, 300);
    built b;
    run(image, &b);
    ASSERT_EQ(b.status, 1) << b.message;
    const orvane_asset_pack_section w = b.section(15, 0x26071);
    EXPECT_EQ(width(w), 8u);
    EXPECT_EQ(height(w), 8u);
    EXPECT_EQ(anchor_x(w), 248);
    EXPECT_EQ(anchor_y(w), 152);
    const orvane_asset_pack_section fem = b.section(92, 1);
    // Skips heading 0: its 12-byte head and three letters of 8 bytes. Within a letter the id takes
    // 4 bytes, then come x and y.
    const uint64_t heading1 = 4288 + 12 + 8 * 3;
    EXPECT_EQ(orvane_le32(fem.data + heading1), 4u);
    EXPECT_EQ(static_cast<int16_t>(orvane_le16(fem.data + heading1 + 12 + 4)), -83);
    EXPECT_EQ(static_cast<int16_t>(orvane_le16(fem.data + heading1 + 12 + 6)), -32);
}

TEST(MenuScreens, Refusals) {
    struct row {
        const char* name;
        std::function<void(bytes&)> patch;
        const char* message;
    };
    // The window map of 1278 bytes is one entry short and filled with ones, so only its length can
    // be at fault. The map of 1280 zero bytes has the full length but no used cell.
    const row rows[] = {
        {"17 letters", [](bytes& b) { le_put16(b, MENU_PLANTER_HEADING_LISTS + 0x200, 17); },
         "heading letter count outside1..16"},
        {"0 letters", [](bytes& b) { le_put16(b, MENU_PLANTER_HEADING_LISTS + 0x200, 0); },
         "heading letter count outside1..16"},
        {"affine block 8191", [](bytes& b) { put_lz(b, 0xAE180, bytes(8191, 81)); }, "invalid menu affine graphics size"},
        {"affine map 1025", [](bytes& b) { put_lz(b, 0xAEE04, bytes(1025, 0)); }, "invalid menu affine map size"},
        {"window map 1278", [](bytes& b) { put_lz(b, MENU_PLANTER_WINDOW_CODE1, bytes(1278, 1)); },
         "settings window map is short"},
        {"empty window", [](bytes& b) { put_lz(b, MENU_PLANTER_WINDOW_CODE1, bytes(1280, 0)); },
         "settings window map is empty"},
    };
    for (const row& r : rows) {
        // Each case patches a fresh copy, so no earlier patch can cause the refusal.
        bytes image = planted();
        r.patch(image);
        built b;
        run(image, &b);
        EXPECT_EQ(b.status, 0) << r.name;
        EXPECT_EQ(b.message, r.message) << r.name;
    }
}

}  // namespace
