/*
 * Checks the title picture, the title menu and the wide background by drawing into a small frame
 * and sampling single pixels. The test packs hold solid pictures whose colour is derived from
 * their id, so a sampled colour tells which picture was drawn there. The flow object supplies the
 * frame counter, variant, cursor and idle clock that choose the pictures. Refused drawing calls
 * are told apart by status, while a background that does not suit the title pictures returns 0 and
 * leaves the frame black.
 */
#include "frontend/title_screen.h"

#include <gtest/gtest.h>

#include <memory>

#include "frontend/menu_test_pack.h"
#include "frontend/menu_text.h"
#include "support/allocation_counter.h"

namespace {

using menu_test::frame_holder;
using menu_test::pack_builder;

constexpr uint32_t black = 0xFF000000u;

// The ids used here fit into the low 20 bits, so different ids give different colours. Id 1
// becomes 0xFF000001, which is still distinct from plain black.
uint32_t colour_of(uint32_t id) { return 0xFF000000u | (id & 0xFFFFFu); }

// Title frames are full-screen pictures in their own colour; small pictures are 8 x 8.
void add_title_pictures(pack_builder& p, bool variant_1, bool variant_2) {
    p.image(1, menu_test::solid_image(240, 160, colour_of(1)));
    // The stock animation has five frames: id 1 is frame 0, and 0x20301 to 0x20304 are frames 1 to
    // 4. The variants number their five frames from 0.
    for (uint32_t a = 1; a <= 4; ++a) p.image(0x20300 + a, menu_test::solid_image(240, 160, colour_of(0x20300 + a)));
    for (uint32_t a = 0; a <= 4; ++a) {
        if (variant_1) p.image(0x20500 + a, menu_test::solid_image(240, 160, colour_of(0x20500 + a)));
        if (variant_2) p.image(0x20400 + a, menu_test::solid_image(240, 160, colour_of(0x20400 + a)));
    }
    // There is no picture for overlay 0, since the overlay cycle has a step at which nothing is
    // drawn.
    if (variant_2)
        for (uint32_t o = 1; o <= 7; ++o) p.image(0x20600 + o, menu_test::solid_image(8, 8, colour_of(0x20600 + o)));
}

pack_builder& title_pack() {
    // Built once and shared by the tests. It holds the variant 2 pictures but not those of variant
    // 1, which the fallback case depends on.
    static pack_builder b = [] {
        pack_builder p;
        add_title_pictures(p, false, true);
        p.image(0x20700, menu_test::solid_image(40, 8, colour_of(0x20700)));
        for (uint32_t i = 0; i < 3; ++i) {
            p.image(0x20000 + i, menu_test::solid_image(8, 8, colour_of(0x20000 + i), -4, 0));
            p.image(0x20100 + i, menu_test::solid_image(8, 8, colour_of(0x20100 + i), -4, 0));
        }
        for (uint32_t n = 0; n < 4; ++n) p.image(0x20200 + n, menu_test::solid_image(8, 4, colour_of(0x20200 + n), -4, 0));
        // Every pixel of the font is opaque, so any letter fills its whole 8 x 16 cell and a text
        // position can be checked without knowing glyph shapes.
        std::vector<uint32_t> font(96 * 8 * 16, 0xFFABCDEFu);
        p.image(ORVANE_MENU_FONT_IMAGE, menu_test::direct_image(96 * 8, 16, font));
        p.motion();
        p.open();
        return p;
    }();
    return b;
}

std::unique_ptr<orvane_frontend_flow> title_flow(uint32_t frame_counter, uint8_t variant) {
    // make_unique value-initialises the object, so plain fields that are not set here, such as the
    // cursor, start at zero.
    auto flow = std::make_unique<orvane_frontend_flow>();
    flow->frame = frame_counter;
    flow->title_variant = variant;
    flow->players = 1;
    return flow;
}

TEST(TitleScreen, TitlePictureTable) {
    const orvane_asset_pack* pack = &title_pack().pack;
    struct title_case {
        const char* name;
        uint32_t frame_counter;
        uint8_t variant;
        uint32_t page;
        uint32_t picture;  // at (0, 0)... sampled at (200, 10)
        uint32_t overlay;  // at (0, 0), or 0
    };
    // A picture lasts 9 counts. The frame is (counter / 9) mod 5 and the overlay (counter / 9) mod
    // 8: at 72 that is step 8, giving frame 3 and overlay 0, and at 81 it is step 9, giving frame
    // 4 and overlay 1.
    const title_case cases[] = {
        {"frame counter 45 shows stock frame 0", 45, 0, 1, 1, 0},
        {"frame counter 9 shows stock frame 1", 9, 0, 1, 0x20301, 0},
        {"variant 1 missing falls back to stock", 18, 1, 1, 0x20302, 0},
        {"variant above 2 counts as stock", 0, 3, 1, 1, 0},
        {"variant 2 at 72: frame 3, overlay 0 not drawn", 72, 2, 1, 0x20403, 0},
        {"variant 2 at 81: overlay 1", 81, 2, 1, 0x20404, 0x20601},
    };
    for (const title_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto flow = title_flow(c.frame_counter, c.variant);
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_title_render(pack, flow.get(), c.page, &h.frame), 0);
        // The overlay is only 8 x 8 and sits in the top left corner, so (200, 10) shows the title
        // frame and (0, 0) the overlay, if there is one.
        EXPECT_EQ(h.at(200, 10), colour_of(c.picture));
        EXPECT_EQ(h.at(0, 0), colour_of(c.overlay ? c.overlay : c.picture));
    }
    auto flow = title_flow(0, 0);
    // A frame that is not 240 wide is refused, and it must come out entirely black.
    frame_holder wide(320, 160);
    EXPECT_EQ(orvane_title_render(pack, flow.get(), 1, &wide.frame), 1);
    EXPECT_EQ(wide.count(black), wide.pixels.size());
}

TEST(TitleScreen, TitleMenu) {
    const orvane_asset_pack* pack = &title_pack().pack;
    {
        SCOPED_TRACE("cursor 3 shows OPTIONS and no down arrow");
        auto flow = title_flow(0, 0);
        flow->title_cursor = 3;
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_title_render(pack, flow.get(), 2, &h.frame), 0);
        // Seven letters of 8 pixels are 56 wide, so the text starts at 120 - 28 = 92. This samples
        // its first column.
        EXPECT_EQ(h.at(92, 124), 0xFFABCDEFu) << "OPTIONS centred on 120";
        EXPECT_EQ(h.at(118, 125), colour_of(0x20201)) << "up arrow";
        EXPECT_EQ(h.at(118, 147), colour_of(1)) << "no down arrow";
    }
    {
        SCOPED_TRACE("cursor 1: highlighted entry 1 at y 132; arrows hidden while bit 5 is set");
        // 32 has bit 5 set, which hides the arrows, and 32 / 9 = 3 also selects title frame 3.
        auto flow = title_flow(32, 0);
        flow->title_cursor = 1;
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_title_render(pack, flow.get(), 2, &h.frame), 0);
        EXPECT_EQ(h.at(118, 133), colour_of(0x20101));
        // Entry 0 is 16 rows above the cursor entry and uses its plain picture, from the 0x20000
        // range instead of 0x20100.
        EXPECT_EQ(h.at(118, 117), colour_of(0x20000));
        EXPECT_EQ(h.at(118, 150), colour_of(0x20303)) << "title frame 3 below the clip; no down arrow while blinking";
        EXPECT_EQ(h.count(colour_of(0x20201)), 0u);
    }
    {
        SCOPED_TRACE("variant 2: the crossing object at (-32, 0) with the scene clock at 600");
        auto flow = title_flow(0, 2);
        flow->title_idle_ticks = 600;
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_title_render(pack, flow.get(), 2, &h.frame), 0);
        // The object is 40 wide, so at x = -32 it covers the screen up to column 7, and column 8
        // already shows the title frame.
        EXPECT_EQ(h.at(7, 0), colour_of(0x20700));
        EXPECT_EQ(h.at(8, 0), colour_of(0x20400));
        flow->title_idle_ticks = 601 + 2304;
        frame_holder gone(240, 160);
        EXPECT_EQ(orvane_title_render(pack, flow.get(), 2, &gone.frame), 0);
        EXPECT_EQ(gone.count(colour_of(0x20700)), 0u);
    }
    // Cursor 3 is the last entry, so 4 must be refused.
    auto flow = title_flow(0, 0);
    flow->title_cursor = 4;
    frame_holder h(240, 160);
    EXPECT_EQ(orvane_title_render(pack, flow.get(), 2, &h.frame), 1);
}

std::vector<uint8_t> stamp() {
    std::vector<uint8_t> s{'T', 'O', 'V', 'A', 'W', 'U', 'I', '1'};
    le_append32(s, 1);
    s.resize(32, 0);
    return s;
}

TEST(TitleScreen, WideBackground) {
    auto flow = title_flow(0, 1);
    {
        SCOPED_TRACE("game pack source: sky under the band, period 256");
        pack_builder p;
        // The sky is opaque and the band transparent outside rows 96 to 111. Row 15 must therefore
        // show the band and row 16 the sky again, and x = 399 lies in the second repeat of the
        // 256-wide pictures.
        p.image(0x20902, menu_test::solid_image(256, 256, 0xFF112233u));
        std::vector<uint32_t> band(256 * 512, 0);
        for (size_t i = 256 * 96; i < 256 * 112; ++i) band[i] = 0xFF445566u;  // rows 96..111: y 0..15
        p.image(0x20903, menu_test::direct_image(256, 512, band));
        frame_holder h(400, 160, 2);
        EXPECT_EQ(orvane_title_background_render(p.open(), nullptr, flow.get(), &h.frame), 0);
        EXPECT_EQ(h.at(0, 100), 0xFF112233u);
        EXPECT_EQ(h.at(399, 15), 0xFF445566u);
        EXPECT_EQ(h.at(0, 16), 0xFF112233u);
    }
    pack_builder one;
    // The sky alone is not enough: without the band picture the call reports status 3.
    one.image(0x20902, menu_test::solid_image(256, 256, 0xFF112233u));
    frame_holder o(400, 160);
    EXPECT_EQ(orvane_title_background_render(one.open(), nullptr, flow.get(), &o.frame), 3) << "only the sky";

    // Title-backgrounds pack: stamp, stock pictures and a sky whose column c has red c.
    auto backgrounds = [](bool change_one_byte) {
        pack_builder t;
        t.image(ORVANE_TITLE_STAMP_IMAGE_ID, stamp());
        add_title_pictures(t, false, false);
        // Entry 0 is the stamp, so entry 1 is the first title picture. Flipping one bit of its
        // last byte makes it differ from the game pack's copy.
        if (change_one_byte) t.entries[1].payload.back() ^= 1;
        std::vector<uint32_t> sky;
        for (uint32_t y = 0; y < 256; ++y)
            for (uint32_t x = 0; x < 256; ++x) sky.push_back(0xFF000000u | (x << 16));
        t.image(0x20900, menu_test::direct_image(256, 256, sky));
        // A fully transparent second layer leaves the sky visible, so its red value can be read as
        // a column number.
        t.image(0x20901, menu_test::solid_image(256, 512, 0u));
        return t;
    };
    struct source_case {
        const char* name;
        uint8_t variant;
        int variant_pictures;  // how many of the five variant-1 pictures the game pack holds
        bool changed;
        bool drawn;
    };
    // A variant with none of its pictures counts as stock and is drawn. One with only some of them
    // is neither stock nor complete, so nothing is drawn.
    const source_case cases[] = {
        {"stock title, identical pictures", 0, 0, false, true},
        {"variant 1 without its pictures uses the stock background", 1, 0, false, true},
        {"three of five variant pictures: nothing", 1, 3, false, false},
        {"one stock byte differs: nothing", 0, 0, true, false},
    };
    for (const source_case& c : cases) {
        SCOPED_TRACE(c.name);
        pack_builder game;
        add_title_pictures(game, false, false);
        for (int i = 0; i < c.variant_pictures; ++i)
            game.image(0x20500 + static_cast<uint32_t>(i), menu_test::solid_image(240, 160, 0xFF777777u));
        pack_builder t = backgrounds(c.changed);
        t.open();
        auto f = title_flow(0, c.variant);
        frame_holder h(480, 160);
        // The status is 0 in the cases that draw nothing as well; only the black frame tells them
        // apart.
        EXPECT_EQ(orvane_title_background_render(game.open(), &t.pack, f.get(), &h.frame), 0);
        if (!c.drawn) {
            EXPECT_EQ(h.count(black), h.pixels.size());
            continue;
        }
        // Centred native area starts at 120: x' = x - 120; columns mirror every 240 pixels.
        EXPECT_EQ(h.at(120 + 5, 10), 0xFF050000u);
        // x = 365 gives x' = 245, which is past the first 240 columns. The pattern runs backwards
        // there, so it reads column 479 - 245 = 234.
        EXPECT_EQ(h.at(120 + 240 + 5, 10), 0xFF000000u | (234u << 16)) << "479 - 245";
        EXPECT_EQ(h.at(0, 10), 0xFF000000u | (119u << 16)) << "x' = -120: C = 360, mirrored to 119";
        EXPECT_EQ(h.at(3, 150), colour_of(1)) << "rows 144..159 repeat the stock picture's left columns";
    }
}

}  // namespace
