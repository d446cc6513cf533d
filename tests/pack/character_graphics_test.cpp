/*
 * Checks the two ways of opening a character graphics payload, and the selection of one 16-colour
 * palette from an opened asset. Opening borrowed leaves sheet, planes and frame table in the
 * payload and decodes colours into a caller buffer, while opening packed copies them into a store
 * and points the view there. Each test builds a valid payload, often changes one property, opens
 * it and compares status, view and destination bytes. Refusals also check that the outputs keep
 * the bytes they were filled with beforehand.
 */
#include "pack/character_graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/driver_payloads.h"
#include "support/le_bytes.h"

namespace {

using payload = std::vector<uint8_t>;

// Wraps a payload as section kind 10 with content id 1. The section refers to the caller's bytes
// rather than a copy, as the borrowed test proves by comparing view pointers with p.data(), so the
// payload must outlive the section and any borrowed view.
orvane_asset_pack_section graphics(uint32_t version, const payload& p) { return driver_section(10, 1, version, p); }

// The store holds a whole 34-frame sheet of 69632 bytes besides planes and palettes, so it lives
// on the heap. gtest builds a new fixture for each test, but cases looping inside one test share
// both store and view and must refill them.
struct CharacterGraphicsTest : ::testing::Test {
    std::unique_ptr<orvane_character_asset_store> store = std::make_unique<orvane_character_asset_store>();
    orvane_character_asset view{};

    // The section is a local, which works because a successful packed view points into the store
    // and not into the section. A status other than 0 means a refusal.
    int packed(uint32_t version, const payload& p) {
        const orvane_asset_pack_section s = graphics(version, p);
        return orvane_character_asset_open_packed(&s, store.get(), &view);
    }
};

// The payload size follows from the frame and colour counts: 96 bytes before the sheet, then 2048
// + 512 + 128 bytes per frame and 2 per colour. Five frames and 48 colours give 96 + 10240 + 2560
// + 640 + 96 = 13632. The expected pointers below are running sums of the same parts.
TEST_F(CharacterGraphicsTest, BorrowedVersionFourPointsIntoThePayload) {
    payload p = driver_graphics_payload("CAR3", 4, 5, 48, 6);
    ASSERT_EQ(p.size(), 96u + 5 * 2048 + 5 * 512 + 5 * 128 + 2 * 48);
    p[32] = 3;                          // frame table entry 0 names the current frame
    le_put16(p, p.size() - 2, 0x7FFF);  // last colour of the third palette
    const orvane_asset_pack_section s = graphics(4, p);
    // Room for exactly the 48 colours in the payload. The view's palette pointers lead here, so
    // this array must live as long as the view is used.
    uint16_t palette[48] = {};
    ASSERT_EQ(orvane_character_asset_open_borrowed(&s, palette, 48, &view), 0);
    EXPECT_EQ(view.sheet, p.data() + 96);
    // Entry 0 of the table was set to 3, so the current frame starts 3 * 2048 = 6144 bytes into
    // the sheet.
    EXPECT_EQ(view.frame, p.data() + 96 + 3 * 2048);
    EXPECT_EQ(view.frame_index, 3u);
    EXPECT_EQ(view.frame_bytes, 2048u);
    EXPECT_EQ(view.sheet_bytes, 5u * 2048);
    EXPECT_EQ(view.frame_count, 5u);
    EXPECT_EQ(view.plane_a, p.data() + 96 + 5 * 2048);
    EXPECT_EQ(view.plane_b, p.data() + 96 + 5 * 2048 + 5 * 512);
    EXPECT_EQ(view.frame_table, p.data() + 32);
    EXPECT_EQ(view.frame_table_length, 64u);
    EXPECT_EQ(view.palette, palette);
    EXPECT_EQ(view.palettes, palette);
    // The 48 colours are presented as three palettes of 16.
    EXPECT_EQ(view.palette_colours, 16u);
    EXPECT_EQ(view.palette_count, 3u);
    EXPECT_EQ(view.width, 64u);
    EXPECT_EQ(view.height, 64u);
    EXPECT_EQ(view.character, 6u);
    EXPECT_EQ(view.source_sheet_offset, 0u);
    EXPECT_EQ(palette[47], 0x7FFF);

    // The view still holds the plane pointers of the CAR3 payload. A CAR2 payload has no planes,
    // so opening it must reset both to null instead of leaving the old values.
    payload plain = driver_graphics_payload("CAR2", 4, 34, 16);
    const orvane_asset_pack_section s2 = graphics(4, plain);
    ASSERT_EQ(orvane_character_asset_open_borrowed(&s2, palette, 16, &view), 0);
    EXPECT_EQ(view.plane_a, nullptr);
    EXPECT_EQ(view.plane_b, nullptr);
    EXPECT_EQ(view.frame_count, 34u);
}

TEST_F(CharacterGraphicsTest, BorrowedRefusals) {
    // Each row starts from a valid version 4 payload and applies one change. Capacity counts
    // colours, not bytes. The rows also fix the order of checks: 47 colours fail as malformed (4)
    // before the 32-colour buffer is considered, whereas a bad table entry combined with a small
    // buffer reports the buffer (3). The accepted rows pin the upper limits of 34 frames for CAR2
    // and 25 for CAR3.
    const struct {
        const char* what;
        const char* tag;
        uint32_t frames, colours;
        size_t capacity;
        std::function<void(payload&)> change;
        int expected;
    } cases[] = {
        {"CAR2 of 34 frames", "CAR2", 34, 16, 256, [](payload&) {}, 0},
        {"CAR2 of 35 frames", "CAR2", 35, 16, 256, [](payload&) {}, 4},
        {"CAR3 of 25 frames", "CAR3", 25, 16, 256, [](payload&) {}, 0},
        {"CAR3 of 26 frames", "CAR3", 26, 16, 256, [](payload&) {}, 4},
        {"48 colours, 32-colour buffer", "CAR2", 2, 48, 32, [](payload&) {}, 3},
        {"47 colours, 32-colour buffer", "CAR2", 2, 47, 32, [](payload&) {}, 4},
        {"272 colours", "CAR2", 2, 272, 512, [](payload&) {}, 4},
        {"0 frames", "CAR2", 0, 16, 256, [](payload&) {}, 4},
        {"tag CAR4", "CAR2", 2, 16, 256, [](payload& p) { p[3] = '4'; }, 4},
        {"sheet bytes", "CAR2", 2, 16, 256, [](payload& p) { le_put32(p, 4, 2048); }, 4},
        {"width 32", "CAR2", 2, 16, 256, [](payload& p) { le_put32(p, 12, 32); }, 4},
        {"height 65", "CAR2", 2, 16, 256, [](payload& p) { le_put32(p, 16, 65); }, 4},
        {"table length 63", "CAR2", 2, 16, 256, [](payload& p) { le_put32(p, 28, 63); }, 4},
        {"one byte more", "CAR2", 2, 16, 256, [](payload& p) { p.push_back(0); }, 4},
        {"one byte less", "CAR2", 2, 16, 256, [](payload& p) { p.pop_back(); }, 4},
        {"table entry = frame count", "CAR2", 2, 16, 256, [](payload& p) { p[32 + 63] = 2; }, 4},
        {"table entry past frame count and small buffer", "CAR2", 2, 32, 16, [](payload& p) { p[32] = 9; }, 3},
        {"shorter than 32 bytes", "CAR2", 2, 16, 256, [](payload& p) { p.resize(31); }, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        payload p = driver_graphics_payload(c.tag, 4, c.frames, c.colours);
        // The change comes before the section is made, because push_back, pop_back and resize
        // alter the length and may move the bytes.
        c.change(p);
        const orvane_asset_pack_section s = graphics(4, p);
        std::vector<uint16_t> palette(c.capacity, 0xEEEE);
        orvane_character_asset out;
        // Filling view and palette with patterns makes even a partial write by a refused open
        // visible in the comparisons below.
        std::memset(&out, 0x5A, sizeof out);
        orvane_character_asset before = out;
        const int status = orvane_character_asset_open_borrowed(&s, palette.data(), c.capacity, &out);
        EXPECT_EQ(status, c.expected);
        if (status != 0) {
            EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
            for (uint16_t colour : palette) EXPECT_EQ(colour, 0xEEEE);
        }
    }
    // An otherwise valid payload isolates the section checks: the borrowed open refuses version 3
    // and kind 13 with status 4. Null arguments give status 1 instead, so callers can tell misuse
    // from bad content.
    payload p = driver_graphics_payload("CAR2", 4, 2, 16);
    uint16_t palette[16];
    const orvane_asset_pack_section v3 = graphics(3, p);
    EXPECT_EQ(orvane_character_asset_open_borrowed(&v3, palette, 16, &view), 4);
    const orvane_asset_pack_section wrong_kind = driver_section(13, 1, 4, p);
    EXPECT_EQ(orvane_character_asset_open_borrowed(&wrong_kind, palette, 16, &view), 4);
    const orvane_asset_pack_section s = graphics(4, p);
    EXPECT_EQ(orvane_character_asset_open_borrowed(nullptr, palette, 16, &view), 1);
    EXPECT_EQ(orvane_character_asset_open_borrowed(&s, nullptr, 16, &view), 1);
    EXPECT_EQ(orvane_character_asset_open_borrowed(&s, palette, 16, nullptr), 1);
}

TEST_F(CharacterGraphicsTest, PackedFixedVersionsCopyIntoTheStore) {
    // In these versions the planes have a fixed size for 25 frames, whatever the sheet holds: 25 *
    // 512 = 12800 and 25 * 128 = 3200. The sheet is 29 * 2048 = 59392 or 34 * 2048 = 69632 bytes,
    // and each colour adds two.
    const struct {
        const char* tag;
        uint32_t version, frames, colours;
        size_t size;
    } cases[] = {
        {"CAR2", 1, 29, 16, 96 + 59392 + 32},
        {"CAR3", 1, 29, 16, 96 + 59392 + 12800 + 3200 + 32},
        {"CAR2", 2, 34, 16, 96 + 69632 + 32},
        {"CAR3", 3, 34, 256, 96 + 69632 + 12800 + 3200 + 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " version " + std::to_string(c.version));
        payload p = driver_graphics_payload(c.tag, c.version, c.frames, c.colours, 5);
        ASSERT_EQ(p.size(), c.size);
        // The view reports frame 28 as current in all four rows. Marking its first byte shows that
        // the frame pointer reaches the right data and not just the right address; offset 28 *
        // 2048 = 57344 lies inside even the 29-frame sheet.
        p[96 + 28 * 2048] = 0x9C;  // first byte of frame 28
        // A nonzero fill is needed for the check of the cleared tail: without it, the last sheet
        // byte could be zero simply because nobody wrote it.
        std::memset(store.get(), 0x3C, sizeof *store);
        ASSERT_EQ(packed(c.version, p), 0);
        EXPECT_EQ(view.sheet, store->sheet);
        EXPECT_EQ(view.frame, store->sheet + 28 * 2048);
        EXPECT_EQ(view.frame[0], 0x9C);
        EXPECT_EQ(view.frame_index, 28u);
        EXPECT_EQ(view.frame_count, c.frames);
        EXPECT_EQ(view.sheet_bytes, c.frames * 2048u);
        EXPECT_EQ(view.palette, store->palette);
        EXPECT_EQ(view.palette_count, c.colours / 16);
        EXPECT_EQ(view.character, 5u);
        EXPECT_EQ(view.frame_table, store->frame_table);
        // The generated palette gives each colour its own index as value, so the last one proves
        // that all colours arrived, for instance 255 at index 255.
        EXPECT_EQ(store->palette[c.colours - 1], c.colours - 1);
        // Past a 29-frame sheet the store is cleared; a 34-frame sheet fills it (byte 69631 is 0xFF).
        EXPECT_EQ(store->sheet[sizeof store->sheet - 1], c.frames == 29 ? 0 : 0xFF);
        // Offsets 12799 and 3199 are the last bytes of the 25-frame planes, so a copy that stops
        // early is caught.
        if (std::string(c.tag) == "CAR3") {
            EXPECT_EQ(view.plane_a, store->plane_a);
            EXPECT_EQ(store->plane_a[12799], 0xA0);
            EXPECT_EQ(store->plane_b[3199], 0xB0);
        } else {
            EXPECT_EQ(view.plane_a, nullptr);
        }
    }
}

// A CAR3 sheet has 34 frames here but planes for 25, so a table entry must stay below 25: 24
// passes and 25 is refused. CAR2 has no planes and its limit is the frame count, so 33 passes and
// 34 does not.
TEST_F(CharacterGraphicsTest, PackedFrameTableLimitOfDetailSheets) {
    payload p = driver_graphics_payload("CAR3", 3, 34, 256);
    p[32 + 10] = 24;
    EXPECT_EQ(packed(3, p), 0);
    p[32 + 10] = 25;
    EXPECT_EQ(packed(3, p), 4);
    payload plain = driver_graphics_payload("CAR2", 3, 34, 256);
    plain[32 + 10] = 33;
    EXPECT_EQ(packed(3, plain), 0);
    plain[32 + 10] = 34;
    EXPECT_EQ(packed(3, plain), 4);
}

// Version 4 planes grow with the frame count, unlike those of the earlier versions. With three
// frames their last bytes sit at 3 * 512 - 1 = 1535 and 3 * 128 - 1 = 383.
TEST_F(CharacterGraphicsTest, PackedVersionFourCopiesThePlanes) {
    payload p = driver_graphics_payload("CAR3", 4, 3, 32, 2);
    p[32] = 2;
    p[96 + 2 * 2048] = 0x77;
    ASSERT_EQ(packed(4, p), 0);
    EXPECT_EQ(view.sheet, store->sheet);
    EXPECT_EQ(view.frame, store->sheet + 2 * 2048);
    EXPECT_EQ(view.frame[0], 0x77);
    EXPECT_EQ(view.plane_a, store->plane_a);
    EXPECT_EQ(view.plane_b, store->plane_b);
    EXPECT_EQ(store->plane_a[3 * 512 - 1], 0xA0);
    EXPECT_EQ(store->plane_b[3 * 128 - 1], 0xB0);
    EXPECT_EQ(view.palette, store->palette);
    EXPECT_EQ(view.palette_count, 2u);
    EXPECT_EQ(view.frame_table, store->frame_table);
    EXPECT_EQ(view.frame_count, 3u);
}

// CAR1 carries a single frame. Its index, 17, is only reported: the frame pointer stays at the
// start of the store's sheet, so multiplying the index by the frame size would point to the wrong
// place. There is no frame table, and its pointer and length are both cleared.
TEST_F(CharacterGraphicsTest, PackedCar1) {
    payload p = driver_graphics_car1_payload(4, 17);
    ASSERT_EQ(p.size(), 2112u);
    ASSERT_EQ(packed(1, p), 0);
    EXPECT_EQ(view.frame, store->sheet);
    EXPECT_EQ(view.frame[5], 5);
    EXPECT_EQ(view.character, 4u);
    EXPECT_EQ(view.frame_index, 17u);
    EXPECT_EQ(view.frame_count, 1u);
    EXPECT_EQ(view.palette_count, 1u);
    EXPECT_EQ(store->palette[15], 0x10F);
    EXPECT_EQ(view.frame_table, nullptr);
    EXPECT_EQ(view.frame_table_length, 0u);
    EXPECT_EQ(view.plane_a, nullptr);
}

TEST_F(CharacterGraphicsTest, PackedRefusalsLeaveStoreAndViewUntouched) {
    // The version handed to the open call can differ from the one the payload was built for, as in
    // the rows for versions 5 and 0, where a version 4 payload is presented under another number.
    const struct {
        const char* what;
        uint32_t version;
        std::function<payload()> make;
    } cases[] = {
        {"CAR1 of 2113 bytes", 1, [] { payload p = driver_graphics_car1_payload(0, 0); p.push_back(0); return p; }},
        {"CAR1 version 2", 2, [] { return driver_graphics_car1_payload(0, 0); }},
        {"CAR1 height 32", 1, [] { payload p = driver_graphics_car1_payload(0, 0); le_put32(p, 16, 32); return p; }},
        {"CAR2 version 1 of 34 frames", 1, [] { return driver_graphics_payload("CAR2", 1, 34, 16); }},
        {"CAR3 version 2 with 256 colours", 2, [] { return driver_graphics_payload("CAR3", 2, 34, 256); }},
        {"CAR2 version 2 width 32",
         2, [] { payload p = driver_graphics_payload("CAR2", 2, 34, 16); le_put32(p, 12, 32); return p; }},
        {"CAR3 version 3 one byte short",
         3, [] { payload p = driver_graphics_payload("CAR3", 3, 34, 256); p.pop_back(); return p; }},
        {"CAR2 version 5", 5, [] { return driver_graphics_payload("CAR2", 4, 2, 16); }},
        {"CAR2 version 0", 0, [] { return driver_graphics_payload("CAR2", 4, 2, 16); }},
        {"version 4 of 35 frames", 4, [] { return driver_graphics_payload("CAR2", 4, 35, 16); }},
        {"tag CARX", 2, [] { payload p = driver_graphics_payload("CAR2", 2, 34, 16); p[3] = 'X'; return p; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const payload p = c.make();
        // Store and view are refilled for each row, so one case cannot hide a write made by
        // another. Counting the fill byte over the full size covers every member and any padding.
        std::memset(store.get(), 0x3C, sizeof *store);
        std::memset(&view, 0x3C, sizeof view);
        EXPECT_EQ(packed(c.version, p), 4);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(store.get());
        EXPECT_EQ(std::count(bytes, bytes + sizeof *store, 0x3C), static_cast<long>(sizeof *store));
        const uint8_t* vbytes = reinterpret_cast<const uint8_t*>(&view);
        EXPECT_EQ(std::count(vbytes, vbytes + sizeof view, 0x3C), static_cast<long>(sizeof view));
    }
    // The payload is a valid CAR1, so status 1 can come only from the null argument.
    payload p = driver_graphics_car1_payload(0, 0);
    const orvane_asset_pack_section s = graphics(1, p);
    EXPECT_EQ(orvane_character_asset_open_packed(nullptr, store.get(), &view), 1);
    EXPECT_EQ(orvane_character_asset_open_packed(&s, nullptr, &view), 1);
    EXPECT_EQ(orvane_character_asset_open_packed(&s, store.get(), nullptr), 1);
}

TEST_F(CharacterGraphicsTest, PaletteSelection) {
    uint16_t colours[256];
    // Each colour value encodes its position, so an expected value shows which palette and slot it
    // was taken from.
    for (uint16_t i = 0; i < 256; ++i) colours[i] = static_cast<uint16_t>(0x1000 + i);
    orvane_character_asset v{};
    v.palette = colours;
    v.palettes = colours;
    v.palette_colours = 16;
    v.palette_count = 16;

    uint16_t out[16];
    // Palettes share their first three colours with palette 0. Selecting palette 2 therefore takes
    // slots 0 to 2 from indexes 0 to 2, and slots 3 to 15 from 35 to 47.
    ASSERT_EQ(orvane_character_asset_palette(&v, 2, out), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], 0x1000 + i);        // shared colours of palette 0
    for (int i = 3; i < 16; ++i) EXPECT_EQ(out[i], 0x1000 + 32 + i);  // palette 2
    ASSERT_EQ(orvane_character_asset_palette(&v, 0, out), 1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 0x1000 + i);
    // With 16 palettes the valid numbers are 0 to 15. Refusing 16 returns 0 and leaves the result
    // of the previous call in place.
    EXPECT_EQ(orvane_character_asset_palette(&v, 16, out), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 0x1000 + i);
    ASSERT_EQ(orvane_character_asset_palette(&v, 0x10F, out), 1);  // only the low 8 bits: 15
    EXPECT_EQ(out[3], 0x1000 + 15 * 16 + 3);

    uint16_t untouched[16];
    // One untouched buffer serves all refusals below: an asset without colours, a null asset and a
    // palette size of 15 instead of 16.
    std::fill(std::begin(untouched), std::end(untouched), 0xABCD);
    orvane_character_asset none{};
    EXPECT_EQ(orvane_character_asset_palette(&none, 0, untouched), 0);
    EXPECT_EQ(orvane_character_asset_palette(nullptr, 0, untouched), 0);
    v.palette_colours = 15;
    EXPECT_EQ(orvane_character_asset_palette(&v, 0, untouched), 0);
    for (uint16_t c : untouched) EXPECT_EQ(c, 0xABCD);
    EXPECT_EQ(orvane_character_asset_palette(&v, 0, nullptr), 0);
}

}  // namespace
