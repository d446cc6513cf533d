// The character sprite renderers on a small synthetic character: exact copies and blocks,
// scaled boxes and anchors, pose mirroring, clipping, the level-of-detail choice, the hardware
// rounding and the projection geometry.
#include "present2d/character_sprite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Five more frames than the 25 that the smaller planes hold, so that frames without a plane can be
// tested.
constexpr uint32_t k_frames = 30;
// Its red and green differ, while the palette built below has equal red and green in each entry,
// so no sprite colour can be mistaken for the background.
constexpr uint32_t k_background = 0x00ABCDEFu;

// Texel index of frame f, edge t: asymmetric in x so that mirroring shows.
uint8_t pattern(uint32_t f, uint32_t t, uint32_t x, uint32_t y) {
    // Neighbouring texels in a row differ by 5 modulo 16, so a shift by one pixel or a reversed
    // row changes the result. For frame 0, edge 64, texel (1, 0) has index 69 % 16 = 5.
    return static_cast<uint8_t>((x * 5 + y * 3 + f * 7 + t) % 16);
}

void put_texel(std::vector<uint8_t>& plane, size_t offset, uint32_t t, uint32_t x, uint32_t y, uint8_t v) {
    // Texels are stored as 8 x 8 tiles of 32 bytes, four bytes to a tile row and two texels to a
    // byte. For edge 64, texel (9, 10) lies in tile 1 * 8 + 1 = 9, row 2, so its byte is 288 + 8 +
    // 0 = 296.
    uint8_t& b = plane[offset + ((y / 8) * (t / 8) + x / 8) * 32 + (y % 8) * 4 + (x % 8) / 2];
    // The left texel of a pair takes the low four bits and the right one the high four; the
    // neighbour's half is kept.
    b = (x & 1) ? static_cast<uint8_t>((b & 0x0F) | (v << 4)) : static_cast<uint8_t>((b & 0xF0) | v);
}

// Owns all the artwork of a test character. The asset holds plain pointers into these members, so
// it is valid only while this object lives, and a copy of the object would still point at the
// original.
struct character {
    // A frame takes half a byte per texel: 64 * 64 / 2 = 2048 bytes, and likewise 512 and 128 for
    // the two smaller planes.
    std::vector<uint8_t> sheet = std::vector<uint8_t>(k_frames * 2048);
    std::vector<uint8_t> plane32 = std::vector<uint8_t>(25 * 512);
    std::vector<uint8_t> plane16 = std::vector<uint8_t>(25 * 128);
    uint8_t map[64];
    uint16_t palette[16];
    orvane_character_asset asset{};

    explicit character(bool planes = true) {
        for (uint32_t f = 0; f < k_frames; ++f)
            for (uint32_t y = 0; y < 64; ++y)
                for (uint32_t x = 0; x < 64; ++x) put_texel(sheet, f * 2048, 64, x, y, pattern(f, 64, x, y));
        for (uint32_t f = 0; f < 25; ++f)
            for (uint32_t y = 0; y < 32; ++y)
                for (uint32_t x = 0; x < 32; ++x) {
                    put_texel(plane32, f * 512, 32, x, y, pattern(f, 32, x, y));
                    if (x < 16 && y < 16) put_texel(plane16, f * 128, 16, x, y, pattern(f, 16, x, y));
                }
        // Pose and frame numbers differ from 30 upwards, so confusing them shows: pose 57 uses
        // frame 27.
        for (uint32_t p = 0; p < 64; ++p) map[p] = static_cast<uint8_t>(p % k_frames);
        // Red and green equal the index and blue gets three times as much: entry 1 is 0x0421 +
        // 0x0800 = 0x0C21.
        for (uint32_t i = 0; i < 16; ++i) palette[i] = static_cast<uint16_t>(i * 0x0421 + (i << 11));
        asset.frame = sheet.data();
        asset.frame_bytes = 2048;
        asset.palette = palette;
        asset.palette_colours = 16;
        asset.width = asset.height = 64;
        asset.sheet = sheet.data();
        asset.sheet_bytes = sheet.size();
        asset.frame_count = k_frames;
        // Without planes the pointers are null although the vectors are still filled, so the
        // renderer has to fall back to the sheet.
        asset.plane_a = planes ? plane32.data() : nullptr;
        asset.plane_b = planes ? plane16.data() : nullptr;
        asset.frame_table = map;
        asset.frame_table_length = 64;
    }
    // Index 0 is transparent, so the expected pixel there is the untouched background and not
    // palette entry 0.
    uint32_t colour(uint8_t index) const { return index == 0 ? k_background : color_to_rgb(palette[index]); }
};

struct canvas {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    // Width and height are logical; the buffer holds scale * scale physical pixels for each
    // logical one, so 80 x 80 at scale 3 needs 57600.
    canvas(size_t w, size_t h, uint8_t scale = 1, uint8_t lod = 0) : pixels(w * h * scale * scale, k_background) {
        orvane_software_frame_init(&frame, pixels.data(), w, h);
        frame.scale = scale;
        frame.artwork_lod = lod;
    }
    // Takes physical coordinates, so at scale 3 logical column 4 covers x 12 to 14.
    uint32_t at(size_t x, size_t y) const { return pixels[y * frame.width * frame.scale + x]; }
};

TEST(ColourExpansion, ReplicatesTheHighBitsAndLeavesAlphaZero) {
    EXPECT_EQ(color_to_rgb(0x7FFF), 0x00FFFFFFu);
    EXPECT_EQ(color_to_rgb(0x001F), 0x00FF0000u);
    EXPECT_EQ(color_to_rgb(0x03E0), 0x0000FF00u);
    EXPECT_EQ(color_to_rgb(0x7C00), 0x000000FFu);
    // Red 16 expands to (16 << 3) | (16 >> 2) = 132, which is 0x84.
    EXPECT_EQ(color_to_rgb(0x0010), 0x00840000u);
}

TEST(CharacterRender, StepsOf256CopyOneToOneAndScaleThreeMakesBlocks) {
    character c;
    for (uint8_t s : {1, 3}) {
        SCOPED_TRACE(s);
        canvas out(80, 80, s);
        ASSERT_EQ(orvane_character_render(&c.asset, &out.frame, 4, 6, 0, 0), 1);
        for (uint32_t y = 0; y < 80 * s; ++y)
            for (uint32_t x = 0; x < 80 * s; ++x) {
                // Dividing by the scale maps a block of physical pixels to one texel: at scale 3,
                // x 12 to 14 all give column 4, the sprite's first.
                const uint32_t lx = x / s, ly = y / s;
                const bool inside = lx >= 4 && lx < 68 && ly >= 6 && ly < 70;
                const uint32_t want = inside ? c.colour(pattern(0, 64, lx - 4, ly - 6)) : k_background;
                ASSERT_EQ(out.at(x, y), want) << x << "," << y;
            }
    }
}

TEST(CharacterRender, Step512ShrinksToACentredHalfAndTheBottomAnchorKeepsTheLastRow) {
    character c;
    canvas centred(64, 64), anchored(64, 64);
    // A step is the texel distance per pixel in 1/256 units, so 512 takes every second texel and
    // the 64 texel frame fills 32 pixels, from 16 to 47 when centred.
    ASSERT_EQ(orvane_character_render_affine(&c.asset, &centred.frame, 0, 0, 0, 0, 512), 1);
    // The final 1 anchors the box at the bottom: it fills rows 32 to 63, and row 63 shows texel
    // row (63 - 32) * 2 = 62.
    ASSERT_EQ(render_affine_axes(&c.asset, &anchored.frame, 0, 0, 0, 0, 512, 512, 1), 1);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const bool in_x = x >= 16 && x < 48;
            const uint32_t want = in_x && y >= 16 && y < 48 ? c.colour(pattern(0, 64, (x - 16) * 2, (y - 16) * 2))
                                                            : k_background;
            ASSERT_EQ(centred.at(x, y), want) << x << "," << y;
            const uint32_t anchored_want =
                in_x && y >= 32 ? c.colour(pattern(0, 64, (x - 16) * 2, (y - 32) * 2)) : k_background;
            ASSERT_EQ(anchored.at(x, y), anchored_want) << x << "," << y;
        }
}

// The pose table has 64 entries, and pose 70 draws the frame of pose 127 - 70 = 57 reversed.
TEST(CharacterRender, Pose70IsTheMirrorOfPose57AndTheOamWrappersDoNotMirror) {
    character c;
    for (uint8_t s : {1, 3}) {
        SCOPED_TRACE(s);
        canvas p57(64, 64, s), p70(64, 64, s), oam70(64, 64, s), slot57(64, 64, s);
        ASSERT_EQ(orvane_character_render_view(&c.asset, &p57.frame, 0, 0, 57, 0), 1);
        ASSERT_EQ(orvane_character_render_view(&c.asset, &p70.frame, 0, 0, 70, 0), 1);
        const size_t w = 64u * s;
        for (size_t y = 0; y < w; ++y)
            for (size_t x = 0; x < w; ++x) ASSERT_EQ(p70.at(x, y), p57.at(w - 1 - x, y)) << x << "," << y;
        EXPECT_EQ(p57.at(0, 0), c.colour(pattern(c.map[57], 64, 0, 0)));
        // The same pose through this wrapper selects frame 27 too but leaves it unreversed.
        // Callers have to mirror it themselves, which the comparison with the plain slot renderer
        // pins down.
        ASSERT_EQ(orvane_character_render_view_oam_affine(&c.asset, &oam70.frame, 0, 0, 70, 256, 256, 32), 1);
        ASSERT_EQ(orvane_character_render_slot_oam_lod(&c.asset, &slot57.frame, 0, 0, c.map[57], 64, 256, 256, 32, 0), 1);
        EXPECT_EQ(oam70.pixels, slot57.pixels);
    }
}

TEST(CharacterRender, ASpriteLeftOfTheFrameShowsItsRightHalf) {
    character c;
    for (uint8_t s : {1, 2}) {
        canvas whole(64, 64, s), clipped(64, 64, s);
        ASSERT_EQ(orvane_character_render(&c.asset, &whole.frame, 0, 0, 0, 0), 1);
        // Clipping must skip the hidden texels, not move the picture: screen column 0 shows texel
        // column 32. The unclipped drawing serves as the reference.
        ASSERT_EQ(orvane_character_render(&c.asset, &clipped.frame, -32, 0, 0, 0), 1);
        for (size_t y = 0; y < 64u * s; ++y)
            for (size_t x = 0; x < 64u * s; ++x) {
                const uint32_t want = x < 32u * s ? whole.at(x + 32u * s, y) : k_background;
                ASSERT_EQ(clipped.at(x, y), want) << x << "," << y;
            }
    }
    canvas out(64, 64);
    // A sprite with no visible pixel is still a success; 0 is kept for invalid input.
    EXPECT_EQ(orvane_character_render(&c.asset, &out.frame, 64, 0, 0, 0), 1);  // wholly outside
    EXPECT_EQ(orvane_character_render(&c.asset, &out.frame, -200, -200, 0, 0), 1);
    for (uint32_t p : out.pixels) ASSERT_EQ(p, k_background);
}

TEST(CharacterRender, DriverViewKeepsTheFeetAndInvalidInputDrawsNothing) {
    character c;
    canvas a(64, 96), b(64, 96);
    // Step 512: y - 7 + 14, then the centred 32-high box starts 16 rows further down.
    ASSERT_EQ(orvane_character_render_driver_view(&c.asset, &a.frame, 0, 0, 5, 512, 512), 1);
    // The shift works out as 0 - 7 + 14 = 7, passed here as y, so the shrunken picture begins at
    // row 7 + 16 = 23.
    ASSERT_EQ(orvane_character_render_view_scaled(&c.asset, &b.frame, 0, 7, 5, 0, 512, 512, 0), 1);
    EXPECT_EQ(a.pixels, b.pixels);
    // The second byte picks frame 20 directly, bypassing the pose table, which would give frame 5
    // for pose 5. The third byte has the same effect as the fifth argument of
    // orvane_character_render below.
    const uint8_t explicit_frame[3] = {5, 20, 1};
    canvas d(64, 96), e(64, 96);
    ASSERT_EQ(orvane_character_render_driver_pose(&c.asset, &d.frame, 0, 0, explicit_frame, 256, 256), 1);
    orvane_character_asset twenty = c.asset;
    twenty.frame = c.sheet.data() + 20 * 2048;
    ASSERT_EQ(orvane_character_render(&twenty, &e.frame, 0, 0, 1, 0), 1);
    EXPECT_EQ(d.pixels, e.pixels);

    canvas out(64, 64);
    // The pose byte must stay below 0x80 and the mirror byte may not be 2.
    const uint8_t bad_pose[3] = {0x80, 0, 0}, bad_mirror[3] = {1, 0, 2};
    EXPECT_EQ(orvane_character_render_driver_pose(&c.asset, &out.frame, 0, 0, bad_pose, 256, 256), 0);
    EXPECT_EQ(orvane_character_render_driver_pose(&c.asset, &out.frame, 0, 0, bad_mirror, 256, 256), 0);
    EXPECT_EQ(orvane_character_render_view(&c.asset, &out.frame, 0, 0, 128, 0), 0);
    orvane_character_asset small = c.asset;
    // Four-bit texels can name 16 colours, so a palette of 15 is refused before anything is drawn.
    small.palette_colours = 15;
    EXPECT_EQ(orvane_character_render(&small, &out.frame, 0, 0, 0, 0), 0);
    small = c.asset;
    small.width = 32;
    EXPECT_EQ(orvane_character_render(&small, &out.frame, 0, 0, 0, 0), 0);
    small = c.asset;
    small.sheet_bytes = 2048 * 3;  // frames past the third do not exist
    // Frame 3 would begin at byte 6144, exactly where the shortened sheet ends.
    EXPECT_EQ(orvane_character_render_slot_oam_lod(&small, &out.frame, 0, 0, 3, 64, 256, 256, 32, 1), 0);
    EXPECT_EQ(orvane_character_render_slot_oam_lod(&c.asset, &out.frame, 0, 0, 0, 48, 256, 256, 32, 1), 0);
    EXPECT_EQ(orvane_character_render_slot_oam_lod(&c.asset, &out.frame, 0, 0, k_frames, 64, 256, 256, 32, 1), 0);
    // All the refused calls share one canvas, so this single sweep shows that none of them wrote a
    // pixel before failing.
    for (uint32_t p : out.pixels) ASSERT_EQ(p, k_background);
}

TEST(CharacterLod, ChoosesThePlaneByLevelScaleAndFrame) {
    character both;
    character none(false);
    // One call and its expected plane. Level 0 picks by the texels needed, size * scale * 256 /
    // step: 16 * 3 = 48 exceeds the 32 plane and takes the 64 frame, while 16 * 2 at step 1024
    // needs just 8.
    struct row {
        const char* name;
        const character* c;
        uint32_t frame, size, scale;
        int16_t pa;
        uint8_t level;
        int plane;  // 16, 32 or 64
        uint32_t edge;
    };
    const row rows[] = {
        {"level 0 scale 1 keeps the sprite's own size", &both, 0, 16, 1, 256, 0, 16, 16},
        {"level 0 scale 1 without a 16 plane takes the 64 frame", &none, 0, 16, 1, 256, 0, 64, 64},
        {"level 0 scale 3 at step 256 needs 48 texels: 64", &both, 0, 16, 3, 256, 0, 64, 64},
        {"level 0 scale 2 at step 256 needs 32 texels", &both, 0, 16, 2, 256, 0, 32, 32},
        {"level 1 sprite 32 with both planes: 64", &both, 0, 32, 1, 256, 1, 64, 64},
        {"level 1 sprite 16 with both planes: 32", &both, 0, 16, 1, 256, 1, 32, 32},
        {"level 1 sprite 16 without planes: 64", &none, 0, 16, 1, 256, 1, 64, 64},
        {"level 2 always 64", &both, 3, 16, 1, 256, 2, 64, 64},
        {"frame 25 never uses a plane", &both, 25, 16, 1, 256, 0, 64, 64},
        {"frame 24 still does", &both, 24, 16, 1, 256, 0, 16, 16},
        {"a far 16 sprite at scale 2 keeps its own plane", &both, 0, 16, 2, 1024, 0, 16, 16},
    };
    for (const row& r : rows) {
        uint32_t edge = 0;
        const uint8_t* plane = character_lod_texture(&r.c->asset, r.frame, r.size, r.scale, r.pa, r.pa, r.level, &edge);
        // The function returns a pointer into the asset's own data, so comparing addresses checks
        // the plane and the frame offset together.
        const uint8_t* want = r.plane == 16   ? r.c->plane16.data() + r.frame * 128
                              : r.plane == 32 ? r.c->plane32.data() + r.frame * 512
                                              : r.c->sheet.data() + r.frame * 2048;
        EXPECT_EQ(plane, want) << r.name;
        EXPECT_EQ(edge, r.edge) << r.name;
    }
    // With the 16 plane missing, the next larger one is used although only 8 texels are needed.
    character only32;
    only32.asset.plane_b = nullptr;
    uint32_t edge = 0;
    EXPECT_EQ(character_lod_texture(&only32.asset, 2, 16, 2, 1024, 1024, 0, &edge), only32.plane32.data() + 2 * 512);
    EXPECT_EQ(edge, 32u);

    // Changed only at scale 1 with a level.
    const uint8_t* sheet = both.sheet.data();
    // The result is 1 when the given texture is not the one of the sprite's own size: a 32 sprite
    // showing the 64 sheet has changed, one showing its 32 plane has not.
    EXPECT_EQ(character_lod_texture_changed(&both.asset, 0, 32, 1, sheet, 64, 1), 1);
    EXPECT_EQ(character_lod_texture_changed(&both.asset, 0, 32, 1, both.plane32.data(), 32, 1), 0);
    EXPECT_EQ(character_lod_texture_changed(&both.asset, 0, 32, 2, sheet, 64, 1), 0);
    EXPECT_EQ(character_lod_texture_changed(&both.asset, 0, 32, 1, sheet, 64, 0), 0);
}

TEST(CharacterLod, LevelZeroAtScaleOneSamplesEveryFourthTexelOfThe64Frame) {
    character c(false);
    canvas out(16, 16);
    // A 16 pixel box has to span all 64 texels, so one pixel at step 256 moves four texels: pixel
    // (3, 1) shows texel (12, 4).
    ASSERT_EQ(orvane_character_render_slot_oam_lod(&c.asset, &out.frame, 0, 0, 2, 16, 256, 256, 8, 1), 1);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(out.at(x, y), c.colour(pattern(2, 64, 4 * x, 4 * y))) << x << "," << y;
    // Level 1 at scale 1 changes the plane and samples it finely: the 32 plane around its centre.
    character p;
    canvas fine(16, 16, 1, 1);
    ASSERT_EQ(orvane_character_render_slot_oam_lod(&p.asset, &fine.frame, 0, 0, 2, 16, 256, 256, 8, 1), 1);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            ASSERT_EQ(fine.at(x, y), p.colour(pattern(2, 32, 16 + 2 * (x - 8), 16 + 2 * (static_cast<int>(y) - 8))));
}

TEST(CharacterOam, FloorAndTruncationDifferLeftOfTheCentre) {
    character c;
    canvas floored(64, 64), truncated(64, 64);
    // The last argument chooses the rounding, 1 for floor and 0 for truncation. Half steps are
    // needed to tell them apart: -1 * 128 / 256 is -0.5, which becomes -1 or 0.
    ASSERT_EQ(orvane_character_render_slot_oam_lod(&c.asset, &floored.frame, 0, 0, 1, 64, 128, 256, 32, 1), 1);
    ASSERT_EQ(orvane_character_render_slot_oam_lod(&c.asset, &truncated.frame, 0, 0, 1, 64, 128, 256, 32, 0), 1);
    // Column 31 is dx = -1: floor gives coarse column 31, truncation 32.
    EXPECT_EQ(floored.at(31, 32), c.colour(pattern(1, 64, 31, 32)));
    // The two columns hold indices 2 and 7, so choosing the wrong one is visible.
    EXPECT_EQ(truncated.at(31, 32), c.colour(pattern(1, 64, 32, 32)));
    // Right of the centre both agree.
    EXPECT_EQ(floored.at(34, 32), truncated.at(34, 32));
}

TEST(CharacterOam, DoubleSizeBoxMagnifiesAroundItsCentre) {
    character c;
    canvas out(128, 128);
    ASSERT_EQ(orvane_character_render_slot_oam_double(&c.asset, &out.frame, 0, 0, 4, 128, 128), 1);
    // The plain x / 2 depends on flooring: column 1 lies 63 left of the centre, -31.5 texels,
    // which floors to -32 and gives texel 0. Truncation would give texel 1.
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x) ASSERT_EQ(out.at(x, y), c.colour(pattern(4, 64, x / 2, y / 2)));
    canvas lod(64, 64);
    ASSERT_EQ(orvane_character_render_view_oam_lod_double(&c.asset, &lod.frame, 0, 0, 4, 32, 128, 128), 1);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(lod.at(x, y), c.colour(pattern(c.map[4], 32, x / 2, y / 2)));
    // Size 8 has no matching sprite size and is refused.
    EXPECT_EQ(orvane_character_render_view_oam_lod_double(&c.asset, &lod.frame, 0, 0, 4, 8, 128, 128), 0);
}

// Each record gives a depth limit, the sprite size, the x and y offsets and whether a double-size
// box may be used, ordered from near to far.
orvane_character_depth_bands bands() {
    orvane_character_depth_bands b{};
    b.records[0] = {512, 64, -39, -40, 1};
    b.records[1] = {1024, 32, -16, -20, 0};
    b.records[2] = {4096, 16, -8, -10, 0};
    return b;
}

TEST(CharacterProjection, GeometryFollowsTheBands) {
    const orvane_character_depth_bands b = bands();
    canvas out(240, 160);
    struct row {
        const char* name;
        uint16_t depth, step;
        uint16_t size;
        int32_t centre_x;
        uint8_t double_size;
    };
    // The first three rows follow x - 1 + (N/2 + ox + 1) * 256 / step. With N 64 and ox -39 the
    // bracket is -6, so steps 512, 256 and 128 add -3, -6 and -12, giving 96, 93 and 87. The last
    // row divides 256 by 384, which truncates to 0 and leaves 99.
    const row rows[] = {
        {"offset -39 at step 512 keeps the n term: x - 4", 256, 512, 64, 100 - 4, 0},
        {"step 256: x + N/2 + ox", 256, 256, 64, 100 + 32 - 39, 0},
        {"step 128 with a double-size band", 256, 128, 64, 100 - 1 + 2 * (32 - 39 + 1), 1},
        {"second band, half size", 768, 256, 32, 100 - 1 + (256 * (16 - 16 + 1)) / 384, 0},
    };
    for (const row& r : rows) {
        const orvane_projected_point p{100, 80, r.depth};
        orvane_character_sprite_geometry g{};
        ASSERT_EQ(orvane_character_projection_geometry(&out.frame, &b, &p, 256, r.step, r.step, 0, &g), 1) << r.name;
        EXPECT_EQ(g.size, r.size) << r.name;
        EXPECT_EQ(g.centre_x, r.centre_x) << r.name;
        // The first band permits doubling, yet the flag is set only in the row with step 128,
        // where the sprite is magnified.
        EXPECT_EQ(g.double_size, r.double_size) << r.name;
    }
    const orvane_projected_point lifted{100, 80, 256};
    orvane_character_sprite_geometry g{};
    ASSERT_EQ(orvane_character_projection_geometry(&out.frame, &b, &lifted, 256, 256, 256, 5, &g), 1);
    // The vertical centre uses the band's second offset, and the lift is added on top: 80 + 32 -
    // 40 + 5 = 77.
    EXPECT_EQ(g.centre_y, 80 + 32 - 40 + 5);
    EXPECT_EQ(g.lift, 5);
    const orvane_projected_point far{100, 80, 5000};
    // Beyond the last band the call succeeds with size 0, so callers have to check the size as
    // well as the result. Depth 0, step 0x8000 and a frame size of 48 are real failures and return
    // 0.
    ASSERT_EQ(orvane_character_projection_geometry(&out.frame, &b, &far, 256, 256, 256, 0, &g), 1);
    EXPECT_EQ(g.size, 0);
    const orvane_projected_point zero{100, 80, 0};
    EXPECT_EQ(orvane_character_projection_geometry(&out.frame, &b, &zero, 256, 256, 256, 0, &g), 0);
    EXPECT_EQ(orvane_character_projection_geometry(&out.frame, &b, &lifted, 256, 0x8000, 256, 0, &g), 0);
    orvane_character_depth_bands odd = b;
    odd.records[0].frame_size = 48;
    EXPECT_EQ(orvane_character_projection_geometry(&out.frame, &odd, &lifted, 256, 256, 256, 0, &g), 0);
}

TEST(CharacterProjection, ADriverBeyondTheThirdBandDrawsNothing) {
    character c;
    const orvane_character_depth_bands b = bands();
    canvas out(240, 160);
    // One past the third band's limit of 4096, the nearest depth at which nothing may appear.
    const orvane_projected_point far{120, 80, 4097};
    EXPECT_EQ(orvane_character_render_driver_projected(&c.asset, &out.frame, &b, &far, 3, 256, 256, 256, 0), 1);
    for (uint32_t p : out.pixels) ASSERT_EQ(p, k_background);
    // At the look point's depth with steps 256 the driver is the 64 frame around its centre.
    const orvane_projected_point near{120, 80, 256};
    ASSERT_EQ(orvane_character_render_driver_projected(&c.asset, &out.frame, &b, &near, 3, 256, 256, 256, 0), 1);
    // Centre (113, 72): top-left (81, 40).
    EXPECT_EQ(out.at(81, 40), c.colour(pattern(c.map[3], 64, 0, 0)));
    // Both sampled corners have nonzero indices, 5 and 13, so they cannot pass by showing the
    // background.
    EXPECT_EQ(out.at(81 + 63, 40 + 63), c.colour(pattern(c.map[3], 64, 63, 63)));
    EXPECT_EQ(out.at(80, 40), k_background);
}

// A store passes when the current depth is not greater than the stored one. It then writes an
// opaque pixel and puts the depth in both buffers; a rejected store leaves all three alone.
TEST(PhysicalStore, DepthTargetDecidesAndMakesThePixelOpaque) {
    canvas out(4, 1);
    uint32_t depth[4] = {100, 50, 200, 100};
    uint32_t copy[4] = {};
    orvane_software_depth_target target{depth, 4, 100, copy};
    // The frame keeps a pointer to the target, so the later change of target.current takes effect
    // without attaching it again.
    out.frame.depth = &target;
    for (int x = 0; x < 4; ++x) orvane_software_frame_store_rgb_physical(&out.frame, x, 0, 0x00123456);
    EXPECT_EQ(out.at(0, 0), 0xFF123456u);   // equal depth passes
    EXPECT_EQ(out.at(1, 0), k_background);  // nearer stored depth wins
    EXPECT_EQ(out.at(2, 0), 0xFF123456u);
    EXPECT_EQ(depth[2], 100u);
    EXPECT_EQ(copy[2], 100u);
    EXPECT_EQ(copy[1], 0u);
    // A current depth of 0 turns the depth path off instead of meaning the nearest depth: the
    // pixel is written with its alpha still zero, whereas a passing depth store would have made it
    // 0xFF.
    target.current = 0;
    orvane_software_frame_store_rgb_physical(&out.frame, 1, 0, 0x00654321);
    EXPECT_EQ(out.at(1, 0), 0x00654321u);
    orvane_software_frame_store_rgb_physical(&out.frame, 4, 0, 0);  // outside: ignored
}

}  // namespace
