/*
 * Feeds hand-made little-endian payloads to the openers for the projection records and the sprite
 * sheets, and checks which are accepted and what the resulting views hold. Helpers wrap a payload
 * in a pack section, so a test can change a few bytes, the version or the kind and look at the 1
 * or 0 returned. The refusal tables also fill the output with a pattern first, to show that a
 * refused payload leaves it untouched. Later tests open a sheet and then query texels and angle
 * bands through the view, and the last one reaches the same openers through a complete pack.
 */
#include "pack/driver_sprites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "support/driver_payloads.h"
#include "support/le_bytes.h"
#include "support/raw_pack.h"

namespace {

using payload = std::vector<uint8_t>;

// The cast keeps the two's complement bits, so -129 becomes 0xFFFFFF7F and its low half 0xFF7F is
// what a signed 16-bit reader sees as -129.
void put_i16(payload& p, size_t at, int32_t v) { le_put16(p, at, static_cast<uint32_t>(v)); }

// Wraps the payload as content id 1 and returns the opener's result, 1 for accepted and 0 for
// refused. The defaults are the accepted version and kind, so a test names them only to get a
// refusal.
int open_projection(const payload& p, orvane_driver_projection_asset* out, uint32_t version = 1,
                    uint32_t kind = 82) {
    const orvane_asset_pack_section s = driver_section(kind, 1, version, p);
    return orvane_driver_projection_asset_open(&s, out);
}

TEST(DriverProjection, ImporterPayloadOpens) {
    const payload p = driver_projection_payload();
    // 8 header bytes plus three records of 12 bytes give 44. The offsets written out in
    // RecordRules rest on this size.
    ASSERT_EQ(p.size(), 44u);
    orvane_driver_projection_asset a{};
    ASSERT_EQ(open_projection(p, &a), 1);
    EXPECT_EQ(a.records[0].depth_limit, 511);
    EXPECT_EQ(a.records[1].depth_limit, 1023);
    EXPECT_EQ(a.records[2].depth_limit, 4096);
    EXPECT_EQ(a.records[0].frame_size, 64);
    EXPECT_EQ(a.records[1].frame_size, 32);
    EXPECT_EQ(a.records[2].frame_size, 16);
    EXPECT_EQ(a.records[0].offset_x, -32);
    EXPECT_EQ(a.records[0].offset_y, -56);
    EXPECT_EQ(a.records[2].offset_y, -14);
    EXPECT_EQ(a.records[1].mode, 1);
}

// Limits must rise strictly from record to record and stay within 1 to 0x7FFF, while both offsets
// accept -128 to 128. The cases try the edges from both sides and spread over the three records:
// position 26 is the y of record 1 (20 + 6), and 42 is the second zero byte of record 2 (32 + 10).
TEST(DriverProjection, RecordRules) {
    // Record i starts at 8 + 12 i: limit, frame size, x, y, mode, two zero bytes, spare byte.
    const struct {
        const char* what;
        std::function<void(payload&)> change;
        int expected;
    } cases[] = {
        {"record 1 limit equal to record 0's", [](payload& p) { le_put16(p, 20, 511); }, 0},
        {"record 2 limit below record 1's", [](payload& p) { le_put16(p, 32, 1000); }, 0},
        {"record 0 limit 0", [](payload& p) { le_put16(p, 8, 0); }, 0},
        {"record 0 limit 1", [](payload& p) { le_put16(p, 8, 1); }, 1},
        {"record 2 limit 0x8000", [](payload& p) { le_put16(p, 32, 0x8000); }, 0},
        {"record 2 limit 0x7FFF", [](payload& p) { le_put16(p, 32, 0x7FFF); }, 1},
        {"record 1 frame size 48", [](payload& p) { le_put16(p, 22, 48); }, 0},
        {"record 0 frame size 32", [](payload& p) { le_put16(p, 10, 32); }, 0},
        {"offset x 129", [](payload& p) { put_i16(p, 12, 129); }, 0},
        {"offset x -128", [](payload& p) { put_i16(p, 12, -128); }, 1},
        {"offset y 128", [](payload& p) { put_i16(p, 26, 128); }, 1},
        {"offset y -129", [](payload& p) { put_i16(p, 38, -129); }, 0},
        {"mode 0", [](payload& p) { p[16] = 0; }, 1},
        {"mode 2", [](payload& p) { p[28] = 2; }, 0},
        {"zero byte 9", [](payload& p) { p[17] = 1; }, 0},
        {"zero byte 10", [](payload& p) { p[42] = 1; }, 0},
        {"spare byte", [](payload& p) { p[43] = 0xFF; }, 1},
        {"record count 2", [](payload& p) { le_put32(p, 4, 2); }, 0},
        {"tag", [](payload& p) { p[0] = 'X'; }, 0},
        {"43 bytes", [](payload& p) { p.pop_back(); }, 0},
        {"45 bytes", [](payload& p) { p.push_back(0); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The payload is rebuilt for each case, so edits do not add up and a refusal has a single
        // cause.
        payload p = driver_projection_payload();
        c.change(p);
        orvane_driver_projection_asset a;
        // A known fill in the whole struct, padding included, lets the comparison below notice a
        // partial write, such as record 0 being stored before record 2 is found to be bad.
        std::memset(&a, 0x77, sizeof a);
        const orvane_driver_projection_asset before = a;
        EXPECT_EQ(open_projection(p, &a), c.expected);
        if (c.expected == 0) { EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0); }
    }
    orvane_driver_projection_asset a;
    // The payload is good here, so the refusals come from version 2, then kind 81, then the null
    // arguments.
    EXPECT_EQ(open_projection(driver_projection_payload(), &a, 2), 0);
    EXPECT_EQ(open_projection(driver_projection_payload(), &a, 1, 81), 0);
    EXPECT_EQ(orvane_driver_projection_asset_open(nullptr, &a), 0);
    const payload p = driver_projection_payload();
    const orvane_asset_pack_section s = driver_section(82, 1, 1, p);
    EXPECT_EQ(orvane_driver_projection_asset_open(&s, nullptr), 0);
}

// Wraps the payload as content id 7. The version goes into the section rather than the payload,
// which lets a test present version 2 bytes under another version number.
int open_sheet(const payload& p, uint32_t version, orvane_driver_sprites* out, uint32_t kind = 113) {
    const orvane_asset_pack_section s = driver_section(kind, 7, version, p);
    return orvane_driver_sprites_open(&s, out);
}

struct SpritesTest : ::testing::Test {
    std::unique_ptr<orvane_driver_sprites> view = std::make_unique<orvane_driver_sprites>();
};

TEST_F(SpritesTest, VersionTwoLayout) {
    // 16x16, 4 frames, 2 planes, 192 shared colours, 3 bands, 2 extra frames: thresholds at 64
    // (6 bytes padded to 8), band tables at 72 (384 bytes), extras at 456 (4 bytes), data at 460.
    const payload p = driver_sprites_payload();
    ASSERT_EQ(p.size(), 460u + 4 * 192 + 4 * (256 + 2 * 64 * 4));
    // The view borrows from the payload: the palette and frames checks below compare against
    // addresses inside p. A payload must therefore outlive any view whose pixels are read.
    ASSERT_EQ(open_sheet(p, 2, view.get()), 1);
    EXPECT_EQ(view->version, 2u);
    EXPECT_EQ(view->width, 16u);
    EXPECT_EQ(view->height, 16u);
    EXPECT_EQ(view->frame_count, 4u);
    EXPECT_EQ(view->plane_count, 2u);
    EXPECT_EQ(view->shared_colours, 192u);
    EXPECT_EQ(view->pixel_scale, 0x10000u);
    EXPECT_EQ(view->second_scale, 0x8000);
    EXPECT_EQ(view->band_count, 3u);
    EXPECT_EQ(view->extra_count, 2u);
    EXPECT_EQ(view->extra_parameter, 5);
    EXPECT_EQ(view->flag, 1);
    EXPECT_EQ(view->colours[3], 0xAABBCCu);
    EXPECT_EQ(view->parameters[2], 3);
    EXPECT_EQ(view->band_thresholds[0], -32768);
    EXPECT_EQ(view->band_thresholds[1], -10923);
    // Three bands split the signed 16-bit range into near thirds, and the first threshold is the
    // lowest value possible, so no angle falls below all bands.
    EXPECT_EQ(view->band_thresholds[2], 10922);
    EXPECT_EQ(view->band_tables[2][5], 1);
    EXPECT_EQ(view->extra_frames[1], 1);
    EXPECT_EQ(view->palette, p.data() + 460);
    EXPECT_EQ(view->frames, p.data() + 460 + 768);
    // A frame is 16 x 16 = 256 index bytes, then two planes of 256 - 192 = 64 colours at 4 bytes
    // each, 768 bytes in all.
    EXPECT_EQ(view->bytes_per_frame, 256u + 2 * 64 * 4);
}

// Version 1 has a 32-byte header and one table of 64 single-byte entries, which puts the palette
// at 32 + 64 = 96. It has no thresholds of its own, so the view reports one band starting at
// -32768.
TEST_F(SpritesTest, VersionOneLayout) {
    driver_sprites_spec spec;
    spec.version = 1;
    spec.frames = 64;
    payload p = driver_sprites_payload(spec);
    // With 64 frames, 63 is the highest frame a table entry may name. Writing it to the last entry
    // checks both the limit and the table's far end.
    p[32 + 63] = 63;
    ASSERT_EQ(open_sheet(p, 1, view.get()), 1);
    EXPECT_EQ(view->band_count, 1u);
    EXPECT_EQ(view->band_thresholds[0], -32768);
    EXPECT_EQ(view->band_tables[0][63], 63);
    EXPECT_EQ(view->extra_count, 0u);
    EXPECT_EQ(view->palette, p.data() + 96);

    spec.frames = 65;
    EXPECT_EQ(open_sheet(driver_sprites_payload(spec), 1, view.get()), 0);
}

// Offsets follow the version 2 layout above: thresholds at 64, 66 and 68, band tables from 72,
// extra frames at 456 and 458. The entry at 72 + 128 * 2 + 2 * 63 = 454 is the last one of the
// last band, so a check that stopped early would let it through.
TEST_F(SpritesTest, Refusals) {
    const struct {
        const char* what;
        uint32_t version;
        std::function<void(payload&)> change;
        int expected;
    } cases[] = {
        {"version 1 word 28", 1, [](payload& p) { p[29] = 1; }, 0},
        {"version 1 table entry 4 of 4 frames", 1, [](payload& p) { p[40] = 4; }, 0},
        {"tag", 2, [](payload& p) { p[3] = '2'; }, 0},
        {"width 7", 2, [](payload& p) { le_put16(p, 4, 7); }, 0},
        {"height 129", 2, [](payload& p) { le_put16(p, 6, 129); }, 0},
        {"frame count 0", 2, [](payload& p) { le_put32(p, 8, 0); }, 0},
        {"plane count 0", 2, [](payload& p) { le_put32(p, 12, 0); }, 0},
        {"plane count 5", 2, [](payload& p) { le_put32(p, 12, 5); }, 0},
        {"shared colours 257", 2, [](payload& p) { le_put32(p, 16, 257); }, 0},
        {"pixel scale 0", 2, [](payload& p) { le_put32(p, 20, 0); }, 0},
        {"pixel scale 65537", 2, [](payload& p) { le_put32(p, 20, 65537); }, 0},
        {"second scale -1", 2, [](payload& p) { le_put32(p, 24, 0xFFFFFFFFu); }, 0},
        {"band count 0", 2, [](payload& p) { p[28] = 0; }, 0},
        {"band count 17", 2, [](payload& p) { p[28] = 17; }, 0},
        {"extra count 65", 2, [](payload& p) { p[29] = 65; }, 0},
        {"extra parameter 16", 2, [](payload& p) { p[30] = 16; }, 0},
        {"extra parameter 0 with 2 extras", 2, [](payload& p) { p[30] = 0; }, 0},
        {"flag 2", 2, [](payload& p) { p[31] = 2; }, 0},
        {"colours without the byte at 48", 2, [](payload& p) { p[48] = 0; }, 0},
        {"zero byte 63", 2, [](payload& p) { p[63] = 1; }, 0},
        {"thresholds 0x8000, 100, 100",
         2, [](payload& p) { put_i16(p, 66, 100); put_i16(p, 68, 100); }, 0},
        {"thresholds 0x8000, 100, 101",
         2, [](payload& p) { put_i16(p, 66, 100); put_i16(p, 68, 101); }, 1},
        {"first threshold -32767", 2, [](payload& p) { put_i16(p, 64, -32767); }, 0},
        {"band table entry 4 of 4 frames", 2, [](payload& p) { le_put16(p, 72 + 128 * 2 + 2 * 63, 4); }, 0},
        {"extra frame 4 of 4 frames", 2, [](payload& p) { le_put16(p, 458, 4); }, 0},
        {"one byte more", 2, [](payload& p) { p.push_back(0); }, 0},
        {"one byte less", 2, [](payload& p) { p.pop_back(); }, 0},
        {"95 bytes", 2, [](payload& p) { p.resize(95); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        driver_sprites_spec spec;
        spec.version = c.version;
        payload p = driver_sprites_payload(spec);
        c.change(p);
        // The fill must come before the open, since the untouched check compares the view with a
        // buffer of the same byte.
        std::memset(view.get(), 0x6B, sizeof *view);
        std::vector<uint8_t> before(sizeof *view, 0x6B);
        EXPECT_EQ(open_sheet(p, c.version, view.get()), c.expected);
        if (c.expected == 0) { EXPECT_EQ(std::memcmp(view.get(), before.data(), before.size()), 0); }
    }
    const payload p = driver_sprites_payload();
    EXPECT_EQ(open_sheet(p, 3, view.get()), 0);
    EXPECT_EQ(open_sheet(p, 1, view.get()), 0);  // a version-2 header read as version 1
    EXPECT_EQ(open_sheet(p, 2, view.get(), 112), 0);
    EXPECT_EQ(orvane_driver_sprites_open(nullptr, view.get()), 0);
}

// Refusals shows that two extras with parameter 0 fail. This is the opposite mismatch: no extras
// with a parameter of 3.
TEST_F(SpritesTest, ExtraCountAndParameterGoTogether) {
    driver_sprites_spec spec;
    spec.extras = 0;
    payload p = driver_sprites_payload(spec);
    EXPECT_EQ(open_sheet(p, 2, view.get()), 1);
    p[30] = 3;
    EXPECT_EQ(open_sheet(p, 2, view.get()), 0);
}

// The limit is 512 frames here, against 64 in version 1. With 256 shared colours the planes hold
// no colours, so a frame is just 64 bytes and 512 of them take 32768.
TEST_F(SpritesTest, FrameCountLimitOfVersionTwo) {
    driver_sprites_spec spec;
    spec.width = 8;
    spec.height = 8;
    spec.planes = 1;
    spec.shared_colours = 256;
    spec.frames = 512;
    // The payload is a temporary that ends with this statement, so only the return value may be
    // used, not the pointers left in the view.
    EXPECT_EQ(open_sheet(driver_sprites_payload(spec), 2, view.get()), 1);
    spec.frames = 513;
    EXPECT_EQ(open_sheet(driver_sprites_payload(spec), 2, view.get()), 0);
}

TEST_F(SpritesTest, TablesThatDoNotFitAreRefusedBeforeBeingRead) {
    driver_sprites_spec spec;
    spec.width = 8;
    spec.height = 8;
    spec.frames = 1;
    spec.planes = 1;
    spec.shared_colours = 256;
    spec.bands = 1;
    spec.extras = 0;
    payload p = driver_sprites_payload(spec);
    // Header 64, one threshold padded from 2 to 4 bytes, one band table of 128, 256 colours of 4
    // bytes, and one frame of 64 index bytes.
    ASSERT_EQ(p.size(), 64u + 4 + 128 + 1024 + 64);
    ASSERT_EQ(open_sheet(p, 2, view.get()), 1);
    p.resize(64 + 4 + 127);  // band table one byte short, palette and frames gone
    EXPECT_EQ(open_sheet(p, 2, view.get()), 0);
    p = driver_sprites_payload(spec);
    p[29] = 64;  // 64 extra frames (128 bytes) would run past the end
    // Extras need a nonzero parameter. Without this line the payload would be refused for that
    // mismatch and the size check would go untested.
    p[30] = 1;
    p.resize(64 + 4 + 128 + 127);
    EXPECT_EQ(open_sheet(p, 2, view.get()), 0);
}

// An index below the shared colour count reads the common palette. A higher one has that count
// subtracted and reads the chosen plane of its own frame, so index 200 with 4 shared colours is
// plane entry 196.
TEST_F(SpritesTest, TexelReadsSharedPaletteOrTheFramePlane) {
    // Version 1, 8x8, 2 frames, 4 planes, 4 shared colours: palette at 96, frames at 112, each
    // 64 index bytes then 4 planes of 252 colours (4096 bytes per frame).
    driver_sprites_spec spec;
    spec.version = 1;
    spec.width = 8;
    spec.height = 8;
    spec.frames = 2;
    spec.planes = 4;
    spec.shared_colours = 4;
    payload p = driver_sprites_payload(spec);
    ASSERT_EQ(p.size(), 112u + 2 * 4096);
    const size_t frame1 = 112 + 4096;
    p[frame1 + 5 * 8 + 3] = 200;                                // (3, 5) of frame 1
    // Past the 64 index bytes, two planes of 252 * 4 = 1008 bytes are skipped to reach plane 2,
    // then 196 colours of 4 bytes.
    le_put32(p, frame1 + 64 + 2 * 1008 + 4 * 196, 0x00ABCDEF);  // plane 2, colour 200
    le_put32(p, frame1 + 64 + 4 * 196, 0xFF123456);             // plane 0, colour 200
    p[frame1 + 0] = 2;                                          // (0, 0): a shared colour
    le_put32(p, 96 + 4 * 2, 0x80FEDCBA);
    ASSERT_EQ(open_sheet(p, 1, view.get()), 1);
    EXPECT_EQ(orvane_driver_sprites_texel(view.get(), 1, 2, 3, 5), 0x00ABCDEFu);
    EXPECT_EQ(orvane_driver_sprites_texel(view.get(), 1, 0, 3, 5), 0xFF123456u);
    EXPECT_EQ(orvane_driver_sprites_texel(view.get(), 1, 7, 3, 5), 0xFF123456u);  // plane 7 reads plane 0
    EXPECT_EQ(orvane_driver_sprites_texel(view.get(), 1, 3, 0, 0), 0x80FEDCBAu);
    // Frame 2 of 2, x 8 and y 8 are each the first value out of range, and the result is 0 rather
    // than a read beyond the frame.
    EXPECT_EQ(orvane_driver_sprites_texel(view.get(), 2, 0, 0, 0), 0u);
    EXPECT_EQ(orvane_driver_sprites_texel(view.get(), 0, 0, 8, 0), 0u);
    EXPECT_EQ(orvane_driver_sprites_texel(view.get(), 0, 0, 0, 8), 0u);
    EXPECT_EQ(orvane_driver_sprites_texel(nullptr, 0, 0, 0, 0), 0u);
}

// The row is the last band whose threshold is not above the angle. With thresholds -32768, -1819
// and 364, angle 0 gives band 1 and 364 itself already gives band 2.
TEST_F(SpritesTest, RowPicksTheBandOfAnAngle) {
    payload p = driver_sprites_payload();  // three bands
    put_i16(p, 66, -1819);
    put_i16(p, 68, 364);
    ASSERT_EQ(open_sheet(p, 2, view.get()), 1);
    EXPECT_EQ(orvane_driver_sprites_row(view.get(), -2000), 0u);
    EXPECT_EQ(orvane_driver_sprites_row(view.get(), -32768), 0u);
    EXPECT_EQ(orvane_driver_sprites_row(view.get(), 0), 1u);
    EXPECT_EQ(orvane_driver_sprites_row(view.get(), 364), 2u);
    EXPECT_EQ(orvane_driver_sprites_row(view.get(), 30000), 2u);
    EXPECT_EQ(orvane_driver_sprites_row(nullptr, 0), 0u);
    // A zeroed view has no bands, and the answer is still row 0.
    orvane_driver_sprites none{};
    EXPECT_EQ(orvane_driver_sprites_row(&none, 5), 0u);
}

TEST(DriverSpritesFind, LooksUpTheDriverInAPack) {
    std::vector<raw_pack_entry> entries(3);
    entries[0].kind = 82;
    entries[0].content_id = 1;
    entries[0].payload = driver_projection_payload();
    entries[1].kind = 113;
    entries[1].content_id = 7;
    entries[1].version = 2;
    entries[1].payload = driver_sprites_payload();
    entries[2].kind = 113;
    entries[2].content_id = 8;
    entries[2].version = 2;
    entries[2].payload = driver_sprites_payload();
    // Id 8 is present but its sheet is refused, while id 9 is absent. The find call returns 0 for
    // both, so a caller cannot tell them apart.
    entries[2].payload[31] = 2;  // a bad flag
    const std::vector<uint8_t> image = raw_pack_write(entries);
    orvane_asset_pack pack{};
    // The pack functions report success as 0, whereas the sprite and projection functions report
    // it as 1.
    ASSERT_EQ(orvane_asset_pack_open(image.data(), image.size(), &pack), 0);

    auto view = std::make_unique<orvane_driver_sprites>();
    ASSERT_EQ(orvane_driver_sprites_find(&pack, 7, view.get()), 1);
    EXPECT_EQ(view->frame_count, 4u);
    EXPECT_EQ(orvane_driver_sprites_find(&pack, 8, view.get()), 0);
    EXPECT_EQ(orvane_driver_sprites_find(&pack, 9, view.get()), 0);
    EXPECT_EQ(orvane_driver_sprites_find(nullptr, 7, view.get()), 0);

    orvane_asset_pack_section s;
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 82, 1, &s), 0);
    orvane_driver_projection_asset projection{};
    EXPECT_EQ(orvane_driver_projection_asset_open(&s, &projection), 1);
}

}  // namespace
