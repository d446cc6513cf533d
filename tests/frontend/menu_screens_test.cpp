/*
 * Draws the mode and Time Trial menus from a small hand-built pack and reads the result back from
 * the frame's pixels. The item pictures are solid squares coloured by their id, so a pixel tells
 * which item covers it and a pixel count tells how large it was drawn. Tests set the flow fields
 * directly, render once into a new frame and then probe it. The pack comes with or without a
 * motion section, which separates the fixed layout from the entering and leaving phases.
 */
#include "frontend/menu_screens.h"

#include <gtest/gtest.h>

#include <memory>

#include "frontend/menu_test_pack.h"
#include "support/allocation_counter.h"

namespace {

using menu_test::frame_holder;
using menu_test::pack_builder;

constexpr uint32_t backdrop = 0xFF101010u;

// Keeps the low 16 bits of the id under full alpha: 0x21102 becomes 0xFF001102. The item ids used
// here differ in those bits, so their colours are distinct from each other and from the backdrop.
uint32_t colour_of(uint32_t id) { return 0xFF000000u | (id & 0xFFFFu); }

pack_builder make_pack(bool motion) {
    pack_builder p;
    p.image(0x21000, menu_test::solid_image(240, 160, backdrop));
    p.image(0x21001, menu_test::solid_image(2, 2, 0xFF0A0B0Cu));
    for (uint32_t id : {0x21100u, 0x21101u, 0x21102u, 0x21103u, 0x21104u, 0x21200u, 0x21201u, 0x21202u, 0x21300u,
                        0x21301u, 0x21400u, 0x21401u})
        p.image(id, menu_test::solid_image(16, 16, colour_of(id)));
    if (motion) {
        // Positions not set below stay at (0, 0). Slot 33 at (40, 100) is the one the leaving test
        // relies on.
        std::vector<std::pair<int16_t, int16_t>> places(37, {0, 0});
        for (int i = 0; i < 10; ++i) places[static_cast<size_t>(i)] = {static_cast<int16_t>(20 + 20 * i), 40};
        for (int i = 28; i < 32; ++i) places[static_cast<size_t>(i)] = {100, 60};
        places[32] = {16, 48};
        places[33] = {40, 100};
        places[34] = {60, 100};
        p.motion(menu_test::motion_payload(places));
    }
    // Opening must come last: it writes the entries gathered so far into the byte image, and a
    // picture added later would not be in the opened pack.
    p.open();
    return p;
}

std::unique_ptr<orvane_frontend_flow> menu_flow(uint8_t players, uint8_t mode) {
    auto flow = std::make_unique<orvane_frontend_flow>();
    flow->page = ORVANE_PAGE_MODE;
    flow->players = players;
    flow->mode = mode;
    return flow;
}

// Counts physical pixels, so a 16 x 16 item at full size gives 256 only in a frame of scale 1 with
// nothing covering it.
size_t count_of(const frame_holder& h, uint32_t id) { return h.count(colour_of(id)); }

TEST(MenuScreens, ItemsWithoutMotion) {
    pack_builder p = make_pack(false);
    const orvane_asset_pack* pack = &p.pack;
    {
        SCOPED_TRACE("mode cursor 3: modes 1..3 in the three places, the selected one at scale 341");
        auto flow = menu_flow(1, 3);
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_menu_render(pack, flow.get(), 3, &h.frame), 0);
        EXPECT_EQ(count_of(h, 0x21100), 0u);
        EXPECT_EQ(h.at(68, 64), colour_of(0x21101));
        EXPECT_EQ(h.at(128, 92), colour_of(0x21102));
        EXPECT_EQ(h.at(188, 120), colour_of(0x21103));
        EXPECT_EQ(count_of(h, 0x21101), 256u);
        EXPECT_EQ(count_of(h, 0x21103), 22u * 22) << "16 x 341 / 256 rounded up";
        // This colour belongs to the 2 x 2 image 0x21001 alone, so finding it shows that the
        // heading strip itself was drawn.
        EXPECT_EQ(h.at(121, 16), 0xFF0A0B0Cu) << "heading fallback";
    }
    {
        SCOPED_TRACE("mode cursor 2: modes 0..2");
        auto flow = menu_flow(1, 2);
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_menu_render(pack, flow.get(), 3, &h.frame), 0);
        // With the cursor at 2 the three visible modes start at 0, so 0x21100 takes the place that
        // 0x21101 had with the cursor at 3.
        EXPECT_EQ(h.at(68, 64), colour_of(0x21100));
        EXPECT_EQ(count_of(h, 0x21102), 22u * 22);
        EXPECT_EQ(count_of(h, 0x21103), 0u);
    }
    {
        SCOPED_TRACE("two players: items 0x21104 and 0x21103 at (88, 88) and (168, 88)");
        auto flow = menu_flow(2, 3);
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_menu_render(pack, flow.get(), 3, &h.frame), 0);
        EXPECT_EQ(h.at(88, 88), colour_of(0x21104));
        EXPECT_EQ(h.at(168, 88), colour_of(0x21103));
        EXPECT_EQ(count_of(h, 0x21103), 22u * 22) << "Battle selects item 1";
    }
    {
        SCOPED_TRACE("Time Trial menu");
        auto flow = menu_flow(1, 1);
        flow->time_trial_cursor = 1;
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_menu_render(pack, flow.get(), 4, &h.frame), 0);
        EXPECT_EQ(count_of(h, 0x21300), 256u);
        EXPECT_EQ(count_of(h, 0x21301), 22u * 22);
    }
    struct refusal {
        const char* name;
        uint32_t page;
        uint8_t class_menu, engine_class, tt_cursor;
    };
    // Each row holds one value just outside what the page accepts. The renderer must return 1
    // before it touches a pixel, which is why the whole frame is compared.
    for (const refusal& c : {refusal{"class cursor 3", 3, 1, 3, 0}, refusal{"Time Trial cursor 2", 4, 0, 0, 2},
                             refusal{"page 5", 5, 0, 0, 0}}) {
        SCOPED_TRACE(c.name);
        auto flow = menu_flow(1, 0);
        flow->class_menu = c.class_menu;
        flow->engine_class = c.engine_class;
        flow->time_trial_cursor = c.tt_cursor;
        frame_holder h(240, 160);
        const std::vector<uint32_t> before = h.pixels;
        EXPECT_EQ(orvane_menu_render(pack, flow.get(), c.page, &h.frame), 1);
        EXPECT_EQ(h.pixels, before);
    }
}

TEST(MenuScreens, PlayersPictureWhenEnteringFromTheTitle) {
    pack_builder p = make_pack(true);
    const orvane_asset_pack* pack = &p.pack;
    struct tick_case {
        uint16_t d;
        bool players_picture, items;
    };
    // The players picture shows up to tick 69 and is gone at 70. At 70, 82 and 84 neither it nor
    // the items are visible, and at 95 the items are there.
    for (const tick_case& c : {tick_case{0, true, false}, {48, true, false}, {60, true, false}, {69, true, false}, {70, false, false}, {82, false, false}, {84, false, false}, {95, false, true}}) {
        SCOPED_TRACE(c.d);
        auto flow = menu_flow(2, 2);
        flow->presentation_phase = 1;
        flow->from_title = 1;
        flow->phase_ticks = c.d;
        flow->entrance_offset = 85;
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_menu_render(pack, flow.get(), 3, &h.frame), 0);
        EXPECT_EQ(count_of(h, 0x21401) > 0, c.players_picture);
        EXPECT_EQ(count_of(h, 0x21104) + count_of(h, 0x21103) > 0, c.items);
    }
}

TEST(MenuScreens, LeavingSelectedItemGoneFromTick21) {
    pack_builder p = make_pack(true);
    for (uint16_t w : {0, 20, 21}) {
        SCOPED_TRACE(w);
        auto flow = menu_flow(1, 0);
        flow->presentation_phase = 2;
        flow->phase_ticks = w;
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_menu_render(&p.pack, flow.get(), 3, &h.frame), 0);
        EXPECT_EQ(count_of(h, 0x21100) > 0, w <= 20);
    }
    auto flow = menu_flow(1, 0);
    flow->presentation_phase = 2;
    flow->phase_ticks = 20;
    frame_holder h(240, 160);
    EXPECT_EQ(orvane_menu_render(&p.pack, flow.get(), 3, &h.frame), 0);
    EXPECT_EQ(h.at(44, 100), colour_of(0x21100)) << "at its exit target (slot 33, x + 4), 30 percent size";
    // 30 percent of 16 is 4.8, which rounds up to a 5 x 5 square.
    EXPECT_EQ(count_of(h, 0x21100), 5u * 5);
}

TEST(MenuScreens, NoDrawAllocates) {
    pack_builder p = make_pack(true);
    auto flow = menu_flow(1, 1);
    frame_holder h(240, 160, 2);
    // Pack, flow and frame are built before counting starts, because their own allocations would
    // otherwise be counted.
    allocation_count_begin();
    orvane_menu_render(&p.pack, flow.get(), 3, &h.frame);
    EXPECT_EQ(allocation_count_end(), 0u);
}

}  // namespace
