/*
 * Draws shells, bananas, item boxes, the Fantel attack, lightning and particles from made-up tile
 * art and checks the lit pixels, their colours and the refusals. The renderers return 1 on success
 * and 0 when an argument or the art does not fit. The first tests use evenly coloured tiles, so
 * the number of lit pixels gives the size and a corner gives the place. The last two use tiles
 * with a single set nibble or with varied bytes, to pin down the tile layout, the clipping and the
 * scaling.
 */
#include "present2d/item_sprites.h"

#include <gtest/gtest.h>

#include <vector>

#include "sprite_world.h"

namespace {

// Item art whose every tile is solid colour 1 of its bank; shell entries point at tile 0, bank 0.
struct item_world {
    // Tiles are 8 x 8 with 4 bits a pixel, 32 bytes each, so 13312 bytes hold 416 tiles. In 0x11
    // both nibbles pick colour 1.
    std::vector<uint8_t> tiles = std::vector<uint8_t>(13312, 0x11);
    std::vector<uint16_t> palette = std::vector<uint16_t>(128, 0);
    std::vector<uint8_t> attributes = std::vector<uint8_t>(304, 0);
    orvane_item_art art{};
    item_world() {
        for (size_t bank = 0; bank < 8; ++bank) {
            // The bank number goes into the green bits, so a pixel's colour shows which bank was
            // used. Colour 1 also has full red and colour 2 has none.
            palette[bank * 16 + 1] = static_cast<uint16_t>(0x001F | bank << 5);
            palette[bank * 16 + 2] = static_cast<uint16_t>(bank << 5);
        }
        // The art points into the vectors of this same object, which therefore has to stay alive
        // and unmoved while the art is in use.
        art.tiles = tiles.data();
        art.tile_bytes = tiles.size();
        art.palette = palette.data();
        art.colour_count = palette.size();
        art.attributes = attributes.data();
        art.attribute_bytes = attributes.size();
    }
};

// The low five bits are red and end up in the top byte of the result. Division drops the fraction:
// 16 * 255 / 31 is 131.6 and becomes 0x83.
TEST(ItemSprites, ColourWidensByTimes255Over31) {
    EXPECT_EQ(item_colour(16), 0x830000u);  // 16 -> 131
    EXPECT_EQ(item_colour(0x7FFF), 0xFFFFFFu);
    EXPECT_EQ(item_colour(1 << 10), 0x000008u);
}

TEST(ItemSprites, NaturalShellOnAScaledFrame) {
    item_world w;
    w.attributes[160 + 2] = 3;  // vertical offset of green frame 0
    frame_buffer f(240, 160, 2);
    ASSERT_EQ(orvane_green_shell_render(&w.art, &f.frame, 50, 40, 0, 256), 1);
    // A natural shell is 16 x 16, doubled by the frame's scale of 2. From its corner at (84, 86)
    // it therefore ends at (115, 117), checked below.
    EXPECT_EQ(f.lit(), 32u * 32u);
    EXPECT_NE(f.at(84, 86), 0u);  // corner (2 * (50 - 8), 2 * (40 + 3))
    EXPECT_EQ(f.at(83, 86), 0u);
    EXPECT_EQ(f.at(84, 85), 0u);
    EXPECT_NE(f.at(115, 117), 0u);
    EXPECT_EQ(f.at(84, 86), 0x00FF0000u);
}

TEST(ItemSprites, ProjectedItemsScaleByDepth) {
    item_world w;
    frame_buffer a(240, 160), b(240, 160);
    // A larger scale word draws smaller. Projecting at 256 matches a plain drawing at 192, three
    // quarters of it, and 256 / 192 makes the shell 4/3 of its natural size.
    ASSERT_EQ(orvane_red_shell_render_projected(&w.art, &a.frame, 100, 80, 1, 256), 1);
    ASSERT_EQ(orvane_red_shell_render(&w.art, &b.frame, 100, 80, 1, 192), 1);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_GT(a.lit(), 16u * 16u);  // one third larger than natural size
    EXPECT_EQ(orvane_green_shell_render_projected(&w.art, &a.frame, 100, 80, 0, 1), 0);
    EXPECT_EQ(orvane_banana_render_projected(&w.art, &a.frame, 100, 80, 1), 0);
    EXPECT_EQ(orvane_green_shell_render(&w.art, &a.frame, 100, 80, 6, 256), 0);  // frames 0..5
}

TEST(ItemSprites, ShellEntriesAreCheckedAgainstTheHeldTilesAndBanks) {
    item_world w;
    // The shell's entry points at tile 0, which now lies before the first tile held.
    w.art.base_tile = 1;
    frame_buffer f(240, 160);
    EXPECT_EQ(orvane_green_shell_render(&w.art, &f.frame, 100, 80, 0, 256), 0);
    w.art.base_tile = 0;
    // One byte short of the 304 that the table needs.
    w.art.attribute_bytes = 303;
    EXPECT_EQ(orvane_green_shell_render(&w.art, &f.frame, 100, 80, 0, 256), 0);
}

TEST(ItemSprites, ItemBoxPalette) {
    // The source palette is all zero, so the colours read back below were put there by the
    // animation.
    uint16_t box_palette[16] = {};
    orvane_item_box_asset box{};
    box.palette = box_palette;
    box.colour_count = 16;
    uint16_t out[16];
    ASSERT_EQ(orvane_item_box_animated_palette(&box, 0x40, out), 1);
    EXPECT_EQ(out[6], 0x7C1F);
    // Entries are 15-bit colours with blue on top: 0x7C00 is full blue and 480 is green 15.
    EXPECT_EQ(out[5], 0x7C00 | 480);
    ASSERT_EQ(orvane_item_box_animated_palette(&box, 0, out), 1);
    EXPECT_EQ(out[4], 0x2FF);
    EXPECT_EQ(out[6], 736 | 0x1F);
    box.colour_count = 15;
    EXPECT_EQ(orvane_item_box_animated_palette(&box, 0, out), 0);
}

TEST(ItemSprites, ItemBoxDrawsAndRefusesBadArt) {
    // 4096 bytes are eight animation frames of 512 bytes, each 32 x 32 at 4 bits a pixel. 0x55
    // sets every pixel to colour 5, one of the animated entries.
    std::vector<uint8_t> tiles(4096, 0x55);
    uint16_t box_palette[16] = {};
    orvane_item_box_asset box{tiles.data(), 4096, box_palette, 16, 8, 32, 32};
    frame_buffer f(240, 160);
    ASSERT_EQ(orvane_item_box_render(&box, &f.frame, 100, 80, 0), 1);
    EXPECT_EQ(f.lit(), 32u * 32u);
    EXPECT_NE(f.at(84, 50), 0u);  // (x - 16, y - 30)
    EXPECT_EQ(orvane_item_box_render_projected(&box, &f.frame, 100, 80, 0, 1), 0);
    // The tiles are still there; declaring seven frames instead of eight is enough to be refused.
    box.frame_count = 7;
    EXPECT_EQ(orvane_item_box_render(&box, &f.frame, 100, 80, 0), 0);
}

TEST(ItemSprites, FantelAttackAndLightning) {
    item_world w;
    frame_buffer f(240, 160, 2);
    ASSERT_EQ(orvane_fantel_attack_render(&w.art, &f.frame, 100, 80, 1, 0), 1);
    // The attack is 32 x 32, doubled by the frame's scale.
    EXPECT_EQ(f.lit(), 64u * 64u);
    EXPECT_NE(f.at(168, 128), 0u);  // logical (x - 16, y - 16) at scale 2
    // The green part of the pixel is 7, so this drawing took its colour from bank 7.
    EXPECT_EQ(f.at(168, 128), item_colour(0x001F | 7 << 5));
    EXPECT_EQ(orvane_fantel_attack_render(&w.art, &f.frame, 100, 80, 2, 0), 0);

    std::vector<uint8_t> flash(2048, 0x22);
    // Four frames of 512 bytes fill the 2048. The base tile of 416 is the number of tiles in the
    // item art, and 415 is refused below.
    orvane_lightning_effect_asset lightning{flash.data(), 2048, 4, 416};
    frame_buffer g(240, 160);
    ASSERT_EQ(orvane_lightning_effect_render(&lightning, &w.art, &g.frame, 10, 80, 3), 1);
    EXPECT_EQ(g.lit(), 26u * 32u);                // columns -6..25 clipped at the left edge
    EXPECT_EQ(g.at(0, 64), item_colour(3 << 5));  // colour 2 of bank 3
    EXPECT_EQ(orvane_lightning_effect_render(&lightning, &w.art, &g.frame, 10, 80, 4), 0);
    lightning.base_tile = 415;
    EXPECT_EQ(orvane_lightning_effect_render(&lightning, &w.art, &g.frame, 10, 80, 0), 0);
}

TEST(RaceParticles, FrameIndicesSelectCellsByDuration) {
    particle_world w;
    struct index_case {
        uint32_t index;
        int column;  // -1 nothing drawn
    };
    // Indices 0 and 1 draw nothing, 2 and 5 show the first cell, 6 the cell 16 pixels to the
    // right, and 7 is past the end. Drawing nothing still counts as success.
    for (const index_case c : {index_case{0, -1}, {1, -1}, {2, 100}, {5, 100}, {6, 116}, {7, -1}}) {
        frame_buffer f(240, 160);
        ASSERT_EQ(orvane_race_particle_render(&w.art, &f.frame, 100, 50, c.index), 1) << c.index;
        if (c.column < 0) {
            EXPECT_EQ(f.lit(), 0u) << c.index;
        } else {
            EXPECT_EQ(f.lit(), 64u) << c.index;
            EXPECT_NE(f.at(static_cast<size_t>(c.column), 50), 0u) << c.index;
        }
    }
}

TEST(RaceParticles, ScaleAndCellChecks) {
    particle_world w;
    frame_buffer f(240, 160);
    ASSERT_EQ(orvane_race_particle_render_scaled(&w.art, &f.frame, 100, 50, 2, 128), 1);
    EXPECT_EQ(f.lit(), 16u * 16u);  // scale 128 doubles
    // Zero and 1025 lie just outside the scales accepted.
    EXPECT_EQ(orvane_race_particle_render_scaled(&w.art, &f.frame, 100, 50, 2, 0), 0);
    EXPECT_EQ(orvane_race_particle_render_scaled(&w.art, &f.frame, 100, 50, 2, 1025), 0);
    w.entries[0].length = 9;  // not 6n + 2
    EXPECT_EQ(orvane_race_particle_render(&w.art, &f.frame, 100, 50, 2), 0);
    // 8 is 6 * 1 + 2, a cell with one sprite. It is restored so that the missing bank is the only
    // fault left.
    w.entries[0].length = 8;
    w.art.base_bank = 4;  // the sprite's bank 3 is not held
    EXPECT_EQ(orvane_race_particle_render(&w.art, &f.frame, 100, 50, 2), 0);
}

// One set nibble of the box tiles lights exactly one texel, where the 8 x 8 tile layout puts it:
// whether the box row lies inside the frame or is clipped at its left edge, and in a later
// animation's tiles.
TEST(ItemSprites, ItemBoxTexelComesFromItsTileByteAndNibble) {
    uint16_t box_palette[16] = {};
    // Only colour 9 is given a value, matching the nibble set in 0x09 or 0x90.
    box_palette[9] = 0x1234;
    const struct {
        // The tile is address / 32, four tiles to a row; within it a row takes 4 bytes, and the
        // low nibble is the left pixel. Address 372 is tile 11, byte 20: tile column 3 and row 2,
        // pixel row 5, so (24, 21), and (25, 21) for the high nibble.
        uint32_t address;  // within the animation's 512 bytes
        bool high;         // the byte's high nibble
        int32_t tx, ty;
    } cases[] = {{0, false, 0, 0}, {0, true, 1, 0}, {3, true, 7, 0}, {32, false, 8, 0}, {4, false, 0, 1}, {128, false, 0, 8}, {372, false, 24, 21}, {372, true, 25, 21}, {511, true, 31, 31}};
    for (const auto& c : cases)
        for (uint32_t clock : {0u, 12u}) {  // animations 0 and 3
            std::vector<uint8_t> tiles(4096, 0);
            // The animation advances every 4 clock steps and wraps after eight: clock 12 is
            // animation 3, whose tiles start at byte 1536.
            tiles[512 * ((clock >> 2) & 7) + c.address] = c.high ? 0x90 : 0x09;
            const orvane_item_box_asset box{tiles.data(), 4096, box_palette, 16, 8, 32, 32};
            for (const int32_t anchor_x : {32, 8}) {  // box left at 16 (inside) and at -8 (clipped)
                frame_buffer f(64, 48);
                ASSERT_EQ(orvane_item_box_render(&box, &f.frame, anchor_x, 40, clock), 1);
                // The box begins 16 left of and 30 above its anchor, so its top is at row 10. With
                // the anchor at 8, texels in the first eight columns fall off the frame and
                // nothing may be lit.
                const int32_t x = anchor_x - 16 + c.tx, y = 10 + c.ty;
                const bool visible = x >= 0;
                EXPECT_EQ(f.lit(), visible ? 1u : 0u) << c.address << " clock " << clock << " anchor " << anchor_x;
                if (visible) { EXPECT_NE(f.at(static_cast<size_t>(x), static_cast<size_t>(y)), 0u) << c.address; }
            }
        }
}

// On a scaled frame every texel is a block of scale x scale physical pixels, clipped at the frame's
// edges like single pixels; the texels here differ, so a shifted or missing run shows.
TEST(ItemSprites, ItemBoxOnScaledFramesIsTheUnscaledBoxInBlocks) {
    std::vector<uint8_t> tiles(4096);
    // The bytes change both along a tile and from one tile to the next, so reading a neighbouring
    // tile or byte gives a different picture.
    for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<uint8_t>(i * 37 + (i >> 5));
    uint16_t box_palette[16];
    for (uint16_t c = 0; c < 16; ++c) box_palette[c] = static_cast<uint16_t>(c * 0x0843);
    const orvane_item_box_asset box{tiles.data(), 4096, box_palette, 16, 8, 32, 32};
    const struct {
        int32_t x, y;  // anchor: the box spans x - 16 .. x + 15, y - 30 .. y + 1
    } places[] = {{40, 40}, {10, 20}, {56, 63}};
    // The three anchors put the box wholly inside the 64 x 48 frame, across its left and top edges
    // (columns from -6, rows from -10), and across its right and bottom edges (columns to 71, rows
    // to 64).
    for (const auto& at : places)
        for (uint32_t clock : {0u, 13u}) {
            frame_buffer one(64, 48);
            ASSERT_EQ(orvane_item_box_render(&box, &one.frame, at.x, at.y, clock), 1);
            // Without a lit pixel here, two blank frames would compare as equal and prove nothing.
            ASSERT_GT(one.lit(), 0u);
            for (uint8_t scale : {2, 3}) {
                frame_buffer big(64, 48, scale);
                ASSERT_EQ(orvane_item_box_render(&box, &big.frame, at.x, at.y, clock), 1);
                // Every physical pixel is compared, unlit ones included. Dividing by the scale
                // finds its logical pixel: at scale 3, physical 7 belongs to logical 2.
                for (size_t y = 0; y < 48u * scale; ++y)
                    for (size_t x = 0; x < 64u * scale; ++x)
                        ASSERT_EQ(big.at(x, y), one.at(x / scale, y / scale))
                            << "anchor " << at.x << "," << at.y << " clock " << clock << " scale " << int(scale)
                            << " at " << x << "," << y;
            }
        }
}

}  // namespace
