// The GP progress on the classic cup page over menus.pack: the rank picture and the trophy's
// animation frame of the selected cup and class, and every refused input.
#include "frontend/gp_progress_render.h"

#include <gtest/gtest.h>

#include "frontend/menu_test_pack.h"
#include "frontend/menus_pack_flow.h"

namespace {

using menu_test::frame_holder;

TEST(GpProgressRender, RankAndTrophyOfTheSelectedCup) {
    auto l = menus_flow::load();
    ASSERT_TRUE(l);
    orvane_gp_progress progress{};
    orvane_gp_progress_init(&progress);
    // Indexed by family (0 GP, 1 Extra), cup within the family, then engine class. Trophy 0 is a
    // real trophy and 0xFF means no rank.
    progress.trophies[0][2][1] = 1;
    progress.ranks[0][2][1] = 3;
    progress.trophies[1][2][1] = 0;
    progress.ranks[1][2][1] = 0xFF;
    progress.trophies[0][3][1] = 3;
    progress.ranks[0][4][1] = 8;
    struct row {
        const char* name;
        uint8_t page, mode, view, engine_class, cup;
        size_t width;
        int expected;
        uint32_t rank_picture, trophy_picture;  // 0: not drawn
    };
    // Cup 7 is Extra cup 2, since that family starts at 5. The trophy picture is 0x23A00 + 16 x
    // trophy + frame: trophy 1 at frame 2 gives 0x23A12, and trophy 0 gives 0x23A02. An expected 1
    // without pictures means the page was accepted but had nothing to show, while 0 means the
    // input was refused.
    const row rows[] = {
        {"GP cup 2", 6, 0, 0, 1, 2, 240, 1, 0x23903, 0x23A12},
        {"Extra cup 2, no rank", 6, 0, 0, 1, 7, 240, 1, 0, 0x23A02},
        {"nothing won", 6, 0, 0, 1, 0, 240, 1, 0, 0},
        {"custom cup", 6, 0, 0, 1, 12, 240, 1, 0, 0},
        {"battle group", 6, 0, 0, 1, 10, 240, 0, 0, 0},
        {"cup 16", 6, 0, 0, 1, 16, 240, 0, 0, 0},
        {"trophy 3 stored", 6, 0, 0, 1, 3, 240, 0, 0, 0},
        {"rank 8 stored", 6, 0, 0, 1, 4, 240, 0, 0, 0},
        {"Time Trial", 6, 1, 0, 1, 2, 240, 0, 0, 0},
        {"course list", 6, 0, 1, 1, 2, 240, 0, 0, 0},
        {"records page", 10, 0, 0, 1, 2, 240, 0, 0, 0},
        {"class 3", 6, 0, 0, 3, 2, 240, 0, 0, 0},
        {"wide frame", 6, 0, 0, 1, 2, 400, 0, 0, 0},
    };
    orvane_frontend_flow& f = *l->flow;
    f.frame = 20;  // trophy frame (20 / 7) mod 16 = 2
    for (const row& r : rows) {
        f.page = r.page;
        f.mode = r.mode;
        f.course_view = r.view;
        f.engine_class = r.engine_class;
        f.cup = r.cup;
        frame_holder h(r.width, 160);
        EXPECT_EQ(orvane_gp_progress_render(l->pack(), &f, &progress, &h.frame), r.expected) << r.name;
        if (r.rank_picture) { EXPECT_EQ(h.at(100, 64), menus_flow::colour_of(r.rank_picture)) << r.name; }
        if (r.trophy_picture) { EXPECT_EQ(h.at(112, 88), menus_flow::colour_of(r.trophy_picture)) << r.name; }
        // With no picture expected, the whole frame has to stay black, whether the call was
        // accepted or refused.
        if (!r.rank_picture && !r.trophy_picture) { EXPECT_EQ(h.count(0xFF000000u), r.width * 160) << r.name; }
    }
    // The last row left the flow on cup 2 of the cup page, and this frame has the accepted width,
    // so the null progress alone causes the refusal.
    frame_holder h(240, 160);
    EXPECT_EQ(orvane_gp_progress_render(l->pack(), &f, nullptr, &h.frame), 0);
}

}  // namespace
