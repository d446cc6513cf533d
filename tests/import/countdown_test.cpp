// The countdown overlays over a planted source: every image under its id with its size and
// anchor, opened by the native image reader; the speedometer's cell rule; and the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/payload_bytes.h"
#include "import/frontend.h"
#include "pack/asset_pack.h"
#include "pack/native_image.h"
#include "support/countdown_planter.h"
#include "support/import_harness.h"
#include "support/le_bytes.h"
#include "support/overlay_planter.h"
#include "support/rules_planter.h"

namespace {

// Built once and shared as const. Tests that change a field work on a copy.
const std::vector<uint8_t>& planted() {
    static const std::vector<uint8_t> bytes = [] {
        synthetic_cartridge cart = synthetic_cartridge_make();
        EXPECT_TRUE(cart_plant_overlays(cart));
        EXPECT_TRUE(cart_plant_rules(cart));
        EXPECT_TRUE(cart_plant_countdown(cart));
        return cart.bytes;
    }();
    return bytes;
}

// Owns the import result and frees it at scope end. Pass it by reference, as a copy would free the
// same result twice. The pack is opened over the result's bytes, so sections found in it must not
// be used after this object is gone.
struct countdown_run {
    int status = 0;
    std::string message;
    tova_rom_import_result result{};
    orvane_asset_pack pack{};
    ~countdown_run() { tova_rom_import_free(&result); }
};

// Returns void because ASSERT_EQ can only be used in a function without a return value. A failed
// ASSERT leaves this helper but not the calling test.
void run_countdown(std::span<const uint8_t> bytes, countdown_run& out) {
    out.status = run_import(
        bytes, [](ri_context* ctx) { ri_fe_countdown_sections(ctx); }, &out.message, &out.result);
    // A refused import yields no pack to open, so out.pack then stays zeroed and callers look at
    // status or message first.
    if (out.status == 1) {
        ASSERT_EQ(orvane_asset_pack_open(out.result.bytes, out.result.size, &out.pack), 0);
    }
}

TEST(Countdown, ImagesHaveTheirIdsSizesAndAnchors) {
    countdown_run c;
    run_countdown(planted(), c);
    ASSERT_EQ(c.status, 1) << c.message;
    // The groups listed below add up to this: 7 + 2 + 4 + 8 + 3 = 24, so an image beyond the list
    // would show here.
    EXPECT_EQ(c.pack.section_count, 24u);
    struct expected {
        uint32_t id;
        uint16_t width, height;
        int16_t anchor_x, anchor_y;
    };
    std::vector<expected> images;
    for (uint32_t f = 0; f < 7; ++f) images.push_back({0x27000 + f, 36, 37, 0, -5});
    for (uint32_t f = 0; f < 2; ++f) images.push_back({0x27010 + f, 32, 64, -7, -28});
    for (uint32_t f = 0; f < 4; ++f) images.push_back({0x27020 + f, 33, 36, -16, -16});
    // The horizontal anchor moves with the id: j = 3 gives 0x27033 with anchor -5.
    for (int16_t j = 0; j < 8; ++j) images.push_back({0x27030u + j, 16, 16, static_cast<int16_t>(j - 8), -8});
    images.push_back({0x27040, 72, 16, 0, 0});
    images.push_back({0x27041, 48, 40, 0, 0});
    images.push_back({0x27042, 8, 8, 2, 3});
    for (const expected& e : images) {
        orvane_asset_pack_section s{};
        ASSERT_EQ(orvane_asset_pack_find_section(&c.pack, 15, e.id, &s), 0) << std::hex << e.id;
        EXPECT_EQ(s.version, 1u);
        orvane_native_image image{};
        // The two calls report success differently: finding a section returns 0, opening an image
        // returns 1.
        ASSERT_EQ(orvane_native_image_open(s.data, s.size, &image), 1) << std::hex << e.id;
        EXPECT_EQ(image.palette, nullptr);
        EXPECT_EQ(image.width, e.width) << std::hex << e.id;
        EXPECT_EQ(image.height, e.height) << std::hex << e.id;
        EXPECT_EQ(image.anchor_x, e.anchor_x) << std::hex << e.id;
        EXPECT_EQ(image.anchor_y, e.anchor_y) << std::hex << e.id;
    }
    // The speedometer's empty entries stay transparent: entry 0 covers pixels (0..7, 0..7).
    orvane_asset_pack_section s{};
    ASSERT_EQ(orvane_asset_pack_find_section(&c.pack, 15, 0x27041, &s), 0);
    orvane_native_image speedometer{};
    ASSERT_EQ(orvane_native_image_open(s.data, s.size, &speedometer), 1);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(orvane_native_image_pixel(&speedometer, x, y), 0u);
}

// The speedometer image of a map whose entries are all 0 except entry 0.
std::string speedometer_with(uint16_t entry, std::vector<uint8_t>* payload = nullptr) {
    std::vector<uint8_t> bytes = planted();
    // The map has 30 two-byte entries, one for each 8 x 8 cell of the 48 x 40 image (6 x 5).
    // Clearing them all leaves entry 0 as the only one that can draw or be refused.
    for (uint64_t k = 0; k < 30; ++k) le_put16(bytes, COUNTDOWN_SPEEDOMETER_MAP + 2 * k, 0);
    le_put16(bytes, COUNTDOWN_SPEEDOMETER_MAP, entry);
    countdown_run c;
    run_countdown(bytes, c);
    // The payload is copied out here because c frees the pack on return. After a refusal it is
    // left untouched, and the returned message says why.
    if (c.status == 1 && payload != nullptr) {
        orvane_asset_pack_section s{};
        EXPECT_EQ(orvane_asset_pack_find_section(&c.pack, 15, 0x27041, &s), 0);
        payload->assign(s.data, s.data + s.size);
    }
    return c.message;
}

TEST(Countdown, SpeedometerCells) {
    // The low ten bits hold the tile: 0xC552 has 0x152 = 338 with the horizontal flip bit set as
    // well, and 0xC13F has 0x13F = 319, one below the first tile accepted further down.
    EXPECT_EQ(speedometer_with(0xC552), "invalid replay speedometer cell");  // tile 338
    EXPECT_EQ(speedometer_with(0xC13F), "invalid replay speedometer cell");  // tile 319
    EXPECT_EQ(speedometer_with(0xD140), "invalid replay speedometer cell");  // bank 13
    // Bits 0-9 tile, bit 10 horizontal flip, bit 11 vertical flip, bits 12-15 bank: the flip
    // bits are kept as the entry holds them.
    std::vector<uint8_t> plain, mirrored, upside, rotated;
    // 0xC140 splits into bank 12, no flips and tile 0x140 = 320. The next three entries change
    // only the flip bits, so the four images can be compared pixel by pixel.
    EXPECT_EQ(speedometer_with(0xC140, &plain), "");     // tile 320: rectangle entry 0
    EXPECT_EQ(speedometer_with(0xC540, &mirrored), "");  // entry 0x400
    EXPECT_EQ(speedometer_with(0xC940, &upside), "");    // entry 0x800
    EXPECT_EQ(speedometer_with(0xCD40, &rotated), "");   // entry 0xC00
    orvane_native_image a{}, h{}, v{}, r{};
    ASSERT_EQ(orvane_native_image_open(plain.data(), plain.size(), &a), 1);
    ASSERT_EQ(orvane_native_image_open(mirrored.data(), mirrored.size(), &h), 1);
    ASSERT_EQ(orvane_native_image_open(upside.data(), upside.size(), &v), 1);
    ASSERT_EQ(orvane_native_image_open(rotated.data(), rotated.size(), &r), 1);
    // Each flipped image is read at the mirrored position. With the horizontal flip, pixel (0, y)
    // of the plain image must turn up at (7, y).
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const uint32_t p = orvane_native_image_pixel(&a, x, y);
            EXPECT_EQ(p, orvane_native_image_pixel(&h, 7 - x, y)) << x << "," << y;
            EXPECT_EQ(p, orvane_native_image_pixel(&v, x, 7 - y)) << x << "," << y;
            EXPECT_EQ(p, orvane_native_image_pixel(&r, 7 - x, 7 - y)) << x << "," << y;
        }
    }
    // Tile 0 is the first 32 bytes at 0x66C0C; its pixel (0, 0) is the low nibble of the first byte.
    const uint32_t value = overlay_byte(0x66C0C) & 15;
    // Colour value 0 is transparent and reads as 0, so what to expect depends on the byte the
    // planter put there.
    if (value == 0) {
        EXPECT_EQ(orvane_native_image_pixel(&a, 0, 0), 0u);
    } else {
        EXPECT_NE(orvane_native_image_pixel(&a, 0, 0), 0u);
    }
}

TEST(Countdown, FailuresEndTheImport) {
    // Only the first 0x69000 bytes are kept, so graphics that reach beyond that offset can't be
    // read in full.
    std::vector<uint8_t> shorter(planted().begin(), planted().begin() + 0x69000);
    countdown_run c;
    run_countdown(shorter, c);
    EXPECT_EQ(c.message, "truncated Cirrel start graphics");
    // A failed import hands out no bytes.
    EXPECT_EQ(c.result.bytes, nullptr);

    std::vector<uint8_t> bytes = planted();
    le_put32(bytes, RULES_FINISH_SCRIPT, 0x12);
    countdown_run d;
    run_countdown(bytes, d);
    EXPECT_EQ(d.message, "unsupported finish Cirrel command");

    // Starting again from the planted image removes the bad script command, which would otherwise
    // still be in the source for this run.
    bytes = planted();
    // Cell records are 0x40 bytes apart, so this sets the half at + 2 of record 3.
    le_put16(bytes, RULES_FINISH_CELLS + 0x40 * 3 + 2, 0x2000);  // a 256-colour cell
    countdown_run e;
    run_countdown(bytes, e);
    EXPECT_EQ(e.message, "unsupported UI cell format");
}

}  // namespace
