// The pause windows, labels and cursor, and the Grand Prix failure screens on the planted
// sources: geometry, indexed highlights, selections and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import/frontend.h"
#include "import/pack_build.h"
#include "pack/asset_pack.h"
#include "support/import_harness.h"
#include "support/import_outcome.h"
#include "support/le_bytes.h"
#include "support/pause_planter.h"
#include "support/synthetic_cartridge.h"

namespace {

using bytes = std::vector<uint8_t>;

using built = import_outcome;

// Both section groups run in one import, so a fault in the failure screens also takes away the
// pause images.
void run(const bytes& source, built* b) {
    run_opened(
        source,
        [](ri_context* ctx) {
            ri_fe_pause_sections(ctx);
            ri_fe_failure_sections(ctx);
        },
        b);
}

// The image is planted once and shared by the tests. Callers that patch it must work on a copy, or
// later tests would see the change.
const bytes& planted() {
    static const bytes image = [] {
        synthetic_cartridge cart = synthetic_cartridge_make();
        EXPECT_TRUE(cart_plant_pause(cart));
        return cart.bytes;
    }();
    return image;
}

// The payload header stores width at 12 and height at 14 as 16-bit little-endian values; the
// pixels start at 32.
uint32_t width(const orvane_asset_pack_section& s) { return orvane_le16(s.data + 12); }
uint32_t height(const orvane_asset_pack_section& s) { return orvane_le16(s.data + 14); }

TEST(PauseScreens, ImagesAndTheirForms) {
    built b;
    run(planted(), &b);
    ASSERT_EQ(b.status, 1) << b.message;
    struct row {
        uint32_t id, width, height;
        const char* magic;
    };
    // The rows marked TOVAIMG2 are the indexed form, with one byte per pixel and a colour table
    // after the pixels. The label 0x24203 is examined in that form below.
    const row rows[] = {{0x24000, 80, 96, "TOVAIMG1"}, {0x24001, 80, 64, "TOVAIMG1"}, {0x24002, 80, 48, "TOVAIMG1"}, {0x24100, 56, 16, "TOVAIMG1"}, {0x24105, 56, 16, "TOVAIMG1"}, {0x24200, 56, 16, "TOVAIMG2"}, {0x24205, 56, 16, "TOVAIMG2"}, {0x24300, 8, 16, "TOVAIMG1"}, {0x25000, 96, 48, "TOVAIMG2"}, {0x25003, 96, 48, "TOVAIMG2"}, {0x25004, 240, 160, "TOVAIMG1"}, {0x25005, 16, 16, "TOVAIMG1"}};
    for (const row& r : rows) {
        const orvane_asset_pack_section s = b.section(15, r.id);
        EXPECT_EQ(std::memcmp(s.data, r.magic, 8), 0) << std::hex << r.id;
        EXPECT_EQ(width(s), r.width) << std::hex << r.id;
        EXPECT_EQ(height(s), r.height) << std::hex << r.id;
    }
    // Indexed forms: 32 colours, payload 32 + pixels + 64, bank-14 values 0-15 or 255.
    const orvane_asset_pack_section label = b.section(15, 0x24203);
    EXPECT_EQ(orvane_le32(label.data + 20), 32u);
    // 32 header bytes, 56 * 16 = 896 pixels and 32 colours of two bytes each give 992. The ASSERT
    // keeps the loop below within the payload.
    ASSERT_EQ(label.size, 32u + 56 * 16 + 64);
    for (uint64_t i = 0; i < 56 * 16; ++i) {
        const uint8_t v = label.data[32 + i];
        ASSERT_TRUE(v < 16 || v == 255) << i;
    }
    // Failure pattern 0, selection 0: row 0 transparent; cursor at column 2 of rows 1-2.
    const orvane_asset_pack_section failure = b.section(15, 0x25000);
    // Byte 32 is the top left pixel, which lies in row 0, and 255 marks it as transparent.
    EXPECT_EQ(failure.data[32], 255);
}

TEST(PauseScreens, Refusals) {
    struct row {
        const char* name;
        std::function<void(bytes&)> patch;
        const char* message;
    };
    // In the last case the entry sits after the 4-byte pattern header at index 13 = 12 * 1 + 1,
    // which is row 1, column 1. The top four bits of 0x3001 are 3, and the import refuses that
    // palette bank.
    const row rows[] = {
        {"descriptor 10, 4, 10, 11, 5", [](bytes& b) { b[PAUSE_PLANTER_DESCRIPTOR_12 + 3] = 11; }, "invalid pause layout"},
        {"descriptor pointer", [](bytes& b) { le_put32(b, 0xDDF20, 0x080DDF11); }, "invalid pause layout"},
        {"items 0, 1, 5", [](bytes& b) { b[PAUSE_PLANTER_THREE_ITEMS + 1] = 1, b[PAUSE_PLANTER_THREE_ITEMS + 2] = 5; },
         "invalid GP pause items"},
        {"pattern width 13", [](bytes& b) { le_put16(b, PAUSE_PLANTER_PATTERNS[1], 13); },
         "invalid GP failure menu pattern"},
        {"entry 0x3001", [](bytes& b) { le_put16(b, PAUSE_PLANTER_PATTERNS[0] + 4 + 2 * 13, 0x3001); },
         "invalid GP failure palette bank"},
    };
    for (const row& r : rows) {
        // A fresh copy for each row, so a refusal has one cause.
        bytes image = planted();
        r.patch(image);
        built b;
        run(image, &b);
        EXPECT_EQ(b.status, 0) << r.name;
        EXPECT_EQ(b.message, r.message) << r.name;
        // Image 0x24000 belongs to the pause windows, yet it must be absent even when the fault
        // lies in a failure pattern.
        EXPECT_FALSE(b.has(15, 0x24000)) << r.name;
    }
}

TEST(PauseScreens, SelectedZeroEntryStaysTransparent) {
    // Pattern 0 entry (1, 5) lies in selection 0x25000 (rows 1-2, columns 3-9).
    bytes image = planted();
    // Entries are 16 bits wide, 12 to a row, after a 4-byte header: index 12 * 1 + 5 = 17, so the
    // entry lies 4 + 34 = 38 bytes into the pattern.
    le_put16(image, PAUSE_PLANTER_PATTERNS[0] + 4 + 2 * (12 * 1 + 5), 0);
    built b;
    run(image, &b);
    ASSERT_EQ(b.status, 1) << b.message;
    const orvane_asset_pack_section s = b.section(15, 0x25000);
    // Entry (1, 5) covers one cell of 8 by 8 pixels: rows 8 to 15 and columns 40 to 47 of the 96
    // pixel wide image. The highlight must not give these pixels a colour.
    for (uint32_t y = 8; y < 16; ++y)
        for (uint32_t x = 40; x < 48; ++x) EXPECT_EQ(s.data[32 + 96 * y + x], 255) << x << "," << y;
}

}  // namespace
