// The finish strip on hand-made GP HUD art whose tiles are solid colours, each tile number its own
// colour: rival frames and portraits, clipping at the strip's right end, skipped entries, the
// player's blinking frame and its settled templates, portrait images and the failures.
#include "present2d/finish_portraits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/le_bytes.h"

namespace {

constexpr uint32_t k_background = 0x00123456u;

// HUD tile n (0 to 89) is solid value n % 15 + 1; its entry uses palette 10 + n / 15, so every
// tile number has its own colour. Portrait tile k (tile number 0x80 + k) is solid value
// k % 15 + 1. Template t of bank A is tiles 10 + 16 t + i (i = 4 r + c), palette 10 + ...; bank B
// the same from tile 74 (one template only is needed there: every bank B template names tile 74 +
// c). Portrait record p names tiles 0x80 + 4 p + corner with palette 15.
struct finish_art {
    uint8_t tiles[4096] = {};
    uint16_t palette[96];
    uint8_t portrait_tiles[1024];
    std::vector<uint8_t> frames = std::vector<uint8_t>(288);
    std::vector<uint8_t> patterns = std::vector<uint8_t>(96);
    orvane_hud_asset hud{};
    orvane_gp_hud_art art{};

    static uint16_t entry(uint32_t n) { return static_cast<uint16_t>((10 + n / 15) << 12 | n); }
    static uint32_t a_tile(uint32_t t, uint32_t i) { return 10 + 16 * t + i; }  // t 0 to 3: tiles 10 to 73
    static uint32_t b_tile(uint32_t i) { return 74 + i % 4; }

    finish_art() {
        for (uint16_t i = 0; i < 96; ++i) palette[i] = static_cast<uint16_t>(0x0400 + i * 97);
        for (uint32_t n = 0; n < 128; ++n) std::memset(tiles + n * 32, (n % 15 + 1) * 0x11, 32);
        for (uint32_t k = 0; k < 32; ++k) std::memset(portrait_tiles + k * 32, (k % 15 + 1) * 0x11, 32);
        for (uint32_t t = 0; t < 4; ++t)
            for (uint32_t i = 0; i < 16; ++i) {
                le_put16(frames, 4 + 36 * t + 2 * i, entry(a_tile(t, i)));
                le_put16(frames, 148 + 36 * t + 2 * i, entry(b_tile(i)));
            }
        for (uint32_t p = 0; p < 8; ++p)
            for (uint32_t corner = 0; corner < 4; ++corner)
                le_put16(patterns, 12 * p + 4 + 2 * corner, static_cast<uint16_t>(0xF080 + 4 * p + corner));
        hud.tiles = tiles;
        hud.tile_bytes = sizeof(tiles);
        hud.palette = palette;
        hud.colour_count = 96;
        art.hud_tiles = portrait_tiles;
        art.finish_frames = frames.data();
        art.finish_patterns = patterns.data();
    }
    uint32_t tile_colour(uint32_t n) const { return color_to_rgb(palette[(n / 15) * 16 + n % 15 + 1]); }
    uint32_t portrait_colour(uint32_t p, uint32_t corner) const {
        return color_to_rgb(palette[80 + (4 * p + corner) % 15 + 1]);
    }
};

struct canvas {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    size_t offset;
    canvas(size_t w = 240, size_t h = 160) : pixels(w * h, k_background), offset(w > 240 ? (w - 240) / 2 : 0) {
        orvane_software_frame_init(&frame, pixels.data(), w, h);
    }
    // A pixel of the centred 240-column view.
    uint32_t at(size_t x, size_t y) const { return pixels[y * frame.width + offset + x]; }
    bool untouched() const {
        for (uint32_t p : pixels)
            if (p != k_background) return false;
        return true;
    }
};

orvane_finish_standings standings_of(uint8_t count, uint8_t player) {
    orvane_finish_standings s{};
    s.count = count;
    s.player = player;
    for (uint8_t i = 0; i < 8; ++i) s.entries[i] = {static_cast<uint16_t>(32), 0, 0, -1, i};
    return s;
}

TEST(FinishPortraits, RejectsBadStandingsAndArt) {
    finish_art a;
    canvas c;
    auto good = standings_of(2, 0);
    EXPECT_EQ(orvane_hud_render_quick_finish_portraits(&a.art, &a.hud, &good, nullptr, &c.frame), 1);
    EXPECT_EQ(orvane_hud_render_quick_finish_portraits(nullptr, &a.hud, &good, nullptr, &c.frame), 0);
    EXPECT_EQ(orvane_hud_render_quick_finish_portraits(&a.art, nullptr, &good, nullptr, &c.frame), 0);
    EXPECT_EQ(orvane_hud_render_quick_finish_portraits(&a.art, &a.hud, nullptr, nullptr, &c.frame), 0);
    EXPECT_EQ(orvane_hud_render_quick_finish_portraits(&a.art, &a.hud, &good, nullptr, nullptr), 0);
    struct bad_case {
        const char* what;
        orvane_finish_standings standings;
    };
    std::vector<bad_case> cases = {{"count 0", standings_of(0, 0)},
                                   {"count 9", standings_of(9, 0)},
                                   {"player not below count", standings_of(3, 3)}};
    auto portrait8 = standings_of(3, 0);
    portrait8.entries[1] = {3, 0, 0, 8, 1};
    cases.push_back({"portrait 8", portrait8});
    auto racer = standings_of(3, 0);
    racer.entries[2] = {6, 0, 0, 1, 3};
    cases.push_back({"racer 3 of 3", racer});
    for (const auto& k : cases) {
        EXPECT_EQ(orvane_hud_render_gp_finish_portraits(&a.art, &a.hud, &k.standings, nullptr, 0, &c.frame), 0)
            << k.what;
    }
    EXPECT_TRUE(c.untouched());
    a.hud.colour_count = 95;
    EXPECT_EQ(orvane_hud_render_quick_finish_portraits(&a.art, &a.hud, &good, nullptr, &c.frame), 0);
}

TEST(FinishPortraits, SkippedEntriesAndMissingBoardDrawNothing) {
    finish_art a;
    canvas c;
    auto s = standings_of(3, 0);
    s.entries[1] = {3, 0, 0, -1, 7};  // skipped: even its bad racer index is never looked at
    EXPECT_EQ(orvane_hud_render_gp_finish_portraits(&a.art, &a.hud, &s, nullptr, 0, &c.frame), 1);
    EXPECT_TRUE(c.untouched());
    s.entries[1] = {3, 0, 0, 2, 1};
    a.art.finish_patterns = nullptr;
    EXPECT_EQ(orvane_hud_render_gp_finish_portraits(&a.art, &a.hud, &s, nullptr, 0, &c.frame), 1);
    EXPECT_TRUE(c.untouched());
}

// Entry 1 at column 3 (template A3) and entry 4 at column 17 (template A0): frames over rows 80 to
// 111, portrait tiles in the centre 2 by 2.
TEST(FinishPortraits, RivalsStandInTheirColumns) {
    finish_art a;
    canvas c(400, 160);
    auto s = standings_of(5, 0);
    s.entries[1] = {3, 0, 0, 2, 1};
    s.entries[4] = {17, 0, 0, 5, 4};
    ASSERT_EQ(orvane_hud_render_quick_finish_portraits(&a.art, &a.hud, &s, nullptr, &c.frame), 1);
    EXPECT_EQ(c.at(24, 80), a.tile_colour(finish_art::a_tile(3, 0)));
    EXPECT_EQ(c.at(24 + 31, 80 + 31), a.tile_colour(finish_art::a_tile(3, 15)));
    EXPECT_EQ(c.at(32, 88), a.portrait_colour(2, 0));
    EXPECT_EQ(c.at(40, 88), a.portrait_colour(2, 1));
    EXPECT_EQ(c.at(32, 96), a.portrait_colour(2, 2));
    EXPECT_EQ(c.at(47, 103), a.portrait_colour(2, 3));
    EXPECT_EQ(c.at(136, 80), a.tile_colour(finish_art::a_tile(0, 0)));
    EXPECT_EQ(c.at(144, 88), a.portrait_colour(5, 0));
    EXPECT_EQ(c.at(23, 80), k_background);
    EXPECT_EQ(c.at(24, 79), k_background);
    EXPECT_EQ(c.at(24, 112), k_background);
    EXPECT_EQ(c.at(0, 80), k_background);  // the player (entry 0) is not a rival
}

// The strip ends at column 29: a frame at 29 shows only its first column there, one at 31 nothing.
TEST(FinishPortraits, StripClipsAtTheRightEnd) {
    finish_art a;
    canvas c(400, 160);
    auto s = standings_of(3, 0);
    s.entries[1] = {29, 0, 0, 1, 1};
    ASSERT_EQ(orvane_hud_render_quick_finish_portraits(&a.art, &a.hud, &s, nullptr, &c.frame), 1);
    EXPECT_EQ(c.at(232, 80), a.tile_colour(finish_art::a_tile(3, 0)));
    EXPECT_EQ(c.at(239, 111), a.tile_colour(finish_art::a_tile(3, 12)));
    for (size_t x = 320; x < 400; ++x) EXPECT_EQ(c.pixels[88 * 400 + x], k_background) << x;
    canvas d(400, 160);
    s.entries[1] = {31, 0, 0, 1, 1};
    ASSERT_EQ(orvane_hud_render_quick_finish_portraits(&a.art, &a.hud, &s, nullptr, &d.frame), 1);
    EXPECT_TRUE(d.untouched());
}

TEST(FinishPortraits, PlayerFrameAlternatesBanksEverySixTicks) {
    finish_art a;
    auto s = standings_of(3, 1);
    s.entries[1] = {9, 0, 0, 0, 1};  // the player, unsettled (place 2 settles at 3): template 0
    for (uint32_t tick = 0; tick < 24; ++tick) {
        canvas c;
        ASSERT_EQ(orvane_hud_render_gp_finish_portraits(&a.art, &a.hud, &s, nullptr, tick, &c.frame), 1);
        const uint32_t want = tick % 12 < 6 ? a.tile_colour(finish_art::a_tile(0, 0)) : a.tile_colour(74);
        EXPECT_EQ(c.at(72, 80), want) << tick;
        EXPECT_EQ(c.at(80, 88), a.portrait_colour(0, 0)) << tick;
    }
}

// Template of the player's frame by place j (u = j without bit 2) and whether it and the next
// racer have settled (column 3k, plus 5 from place 4 on).
TEST(FinishPortraits, PlayerTemplateFollowsSettledPlaces) {
    finish_art a;
    const struct {
        uint8_t j;
        uint16_t column;
        uint16_t next_column;
        uint32_t want_template;
    } cases[] = {
        {4, 17, 20, 1},  // place 5 settled, the next too: u 0 gives template 1
        {4, 16, 20, 0},  // not settled
        {4, 17, 21, 0},  // settled, next not, u 0
        {1, 3, 6, 2},    // u 1, both settled
        {3, 9, 17, 3},   // u 3, both settled (the next place jumps the gap)
        {2, 6, 10, 3},   // settled, next not, u not 0
        {0, 0, 3, 1},
    };
    for (const auto& k : cases) {
        auto s = standings_of(8, k.j);
        s.entries[k.j] = {k.column, 0, 0, 0, k.j};
        s.entries[k.j + 1] = {k.next_column, 0, 0, 1, static_cast<uint8_t>(k.j + 1)};
        canvas c;
        ASSERT_EQ(orvane_hud_render_gp_finish_portraits(&a.art, &a.hud, &s, nullptr, 0, &c.frame), 1);
        EXPECT_EQ(c.at(8 * k.column, 80), a.tile_colour(finish_art::a_tile(k.want_template, 0)))
            << "place " << int(k.j) << " column " << k.column;
    }
}

TEST(FinishPortraits, PortraitImagesReplaceTheTiles) {
    finish_art a;
    std::vector<uint8_t> bytes(16 * 16 * 4);
    for (uint32_t i = 0; i < 256; ++i) le_put32(bytes, 4 * i, i % 16 < 8 ? 0xFF102030u : 0x80FFFFFFu);
    orvane_native_image images[8] = {};
    images[1] = {bytes.data(), 16, 16, 0, 0, nullptr, 0, 0};
    images[2] = images[1];
    auto s = standings_of(3, 2);
    s.entries[1] = {3, 0, 0, 4, 1};
    s.entries[2] = {28, 0, 0, 5, 2};  // the player, near the right end
    canvas c;
    ASSERT_EQ(orvane_hud_render_gp_finish_portraits(&a.art, &a.hud, &s, images, 0, &c.frame), 1);
    EXPECT_EQ(c.at(32, 88), 0xFF102030u);
    EXPECT_EQ(c.at(39, 103), 0xFF102030u);
    EXPECT_EQ(c.at(40, 88), k_background);  // not opaque: skipped, the cleared centre shows through
    EXPECT_EQ(c.at(24, 88), a.tile_colour(finish_art::a_tile(3, 4)));
    EXPECT_EQ(c.at(232, 88), 0xFF102030u);  // the player's image at 8 * 28 + 8
    EXPECT_EQ(c.at(239, 88), 0xFF102030u);
}

TEST(FinishPortraits, NothingDrawsUnderAnActiveDepthTestButImages) {
    finish_art a;
    canvas c;
    std::vector<uint32_t> depth(240 * 160, 0xFFFFFFFFu);
    orvane_software_depth_target target{depth.data(), 240, 50, nullptr};
    c.frame.depth = &target;
    auto s = standings_of(2, 0);
    s.entries[1] = {3, 0, 0, 2, 1};
    ASSERT_EQ(orvane_hud_render_quick_finish_portraits(&a.art, &a.hud, &s, nullptr, &c.frame), 1);
    EXPECT_TRUE(c.untouched());
}

}  // namespace
