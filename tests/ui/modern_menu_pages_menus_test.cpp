/*
 * Renders the modern menu pages from hand-set flow states and checks both the pixels and the calls
 * made on the way. A typical test copies the fixture's flow, sets the page and the fields it
 * needs, and draws into a fresh canvas, where an empty result means the renderer refused. The
 * wrappers record into shared lists only while the watch is on, so a test resets them, switches
 * on, draws and switches off before reading. Where a page's age matters, an earlier frame is drawn
 * first with the same menu, because the menu keeps the page's clock.
 */
#include "ui/modern_menu_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/modern_menus_fixture.h"

// The pages' calls into the art cache, the tabs and the text are watched at link time.
namespace watch {
// Gates all three wrappers, so reference pictures and priming frames can be drawn without filling
// the lists.
bool on = false;
std::vector<uint32_t> animations;
struct tab {
    std::string label, badge;
    float x, y;
    int selected;
};
std::vector<tab> tabs;
std::vector<std::string> texts;
// Clears the records but leaves the switch alone, so a test has to set it separately.
void reset() {
    animations.clear();
    tabs.clear();
    texts.clear();
}
}  // namespace watch

extern "C" {
uint32_t __real__Z22ui_art_animation_framePK17orvane_asset_packjj(const orvane_asset_pack*, uint32_t, uint32_t);
uint32_t __wrap__Z22ui_art_animation_framePK17orvane_asset_packjj(const orvane_asset_pack* pack, uint32_t id,
                                                                  uint32_t tick) {
    // Only the animation's id is kept. The tick is passed on unrecorded, so the tests can tell
    // which animation was asked for but not at what point of it.
    if (watch::on) watch::animations.push_back(id);
    return __real__Z22ui_art_animation_framePK17orvane_asset_packjj(pack, id, tick);
}
int __real__Z6mm_tabP10mm_contextPKcS2_ijjfffffi(mm_context*, const char*, const char*, int, uint32_t, uint32_t,
                                                 float, float, float, float, float, int);
int __wrap__Z6mm_tabP10mm_contextPKcS2_ijjfffffi(mm_context* c, const char* label, const char* badge, int selected,
                                                 uint32_t icon, uint32_t image, float x, float y, float w, float h,
                                                 float opacity, int disabled) {
    if (watch::on) watch::tabs.push_back({label ? label : "", badge ? badge : "", x, y, selected});
    return __real__Z6mm_tabP10mm_contextPKcS2_ijjfffffi(c, label, badge, selected, icon, image, x, y, w, h, opacity,
                                                        disabled);
}
void __real__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas*, const ui_text_style_info*,
                                                                              int, const char*, float, float, float);
void __wrap__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas* canvas,
                                                                              const ui_text_style_info* style, int align,
                                                                              const char* text, float x, float y,
                                                                              float opacity) {
    // Only text that goes through this centred call is seen. A check that a text is absent
    // therefore says nothing about text drawn by other functions.
    if (watch::on && text) watch::texts.push_back(text);
    __real__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(canvas, style, align, text, x, y, opacity);
}
}

namespace {

using menu_ptr = modern_menu_ptr;

class ModernPages : public ModernMenusTest {
protected:
    void SetUp() override {
        // This override replaces the base version, so the base has to be called by hand. The tests
        // take the asset file and the starting flow from it.
        ModernMenusTest::SetUp();
        watch::on = false;
        watch::reset();
    }
    // A failed ASSERT leaves the test at once, possibly between switching the watch on and off.
    // The framework still runs this, so the next test does not start with recording on.
    void TearDown() override { watch::on = false; }

    // Draws the flow with the menu into a fresh canvas; the pixels, or empty when refused.
    std::vector<uint32_t> draw(modern_menu* menu, const orvane_frontend_flow& flow, int32_t w = 240,
                               int32_t h = 135) {
        // The fill is deliberately not black, so a pixel the page leaves alone cannot be mistaken
        // for one that was faded to black.
        std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0xFF123456u);
        ui_canvas canvas;
        ui_canvas_init(&canvas, pixels.data(), w, h, w);
        modern_menu_frame frame{};
        frame.pack = &file_->view;
        frame.flow = &flow;
        if (!modern_menu_render(menu, &frame, &canvas)) return {};
        return pixels;
    }
    // The same page drawn at `frame`, its clock started `age` ticks earlier.
    std::vector<uint32_t> draw_aged(modern_menu* menu, orvane_frontend_flow flow, uint32_t age) {
        // The flow is taken by value, so moving its clock does not touch the caller's copy. With
        // frame 900 and age 40 the page is first drawn at 860 and then at 900. The age must not
        // exceed the frame, or the subtraction would wrap.
        const uint32_t at = flow.frame;
        flow.frame = at - age;
        // This draw only starts the page's clock in the menu, so a tiny canvas will do and its
        // pixels are dropped.
        draw(menu, flow, 16, 9);
        flow.frame = at;
        return draw(menu, flow);
    }
};

TEST_F(ModernPages, RefusesWhatHasNoModernFace) {
    menu_ptr menu(modern_menu_create());
    std::vector<uint32_t> pixels(64 * 36);
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels.data(), 64, 36, 64);
    modern_menu_frame frame{};
    frame.pack = &file_->view;
    frame.flow = flow_.get();
    // The complete call has to succeed first. Otherwise the refusals below could come from a bad
    // setup instead of the one argument each of them changes.
    EXPECT_EQ(modern_menu_render(menu.get(), &frame, &canvas), 1);
    EXPECT_EQ(modern_menu_render(nullptr, &frame, &canvas), 0);
    EXPECT_EQ(modern_menu_render(menu.get(), nullptr, &canvas), 0);
    EXPECT_EQ(modern_menu_render(menu.get(), &frame, nullptr), 0);
    modern_menu_frame no_pack = frame, no_flow = frame;
    no_pack.pack = nullptr;
    no_flow.flow = nullptr;
    EXPECT_EQ(modern_menu_render(menu.get(), &no_pack, &canvas), 0);
    EXPECT_EQ(modern_menu_render(menu.get(), &no_flow, &canvas), 0);
    ui_canvas flat = canvas;
    flat.height = 0;
    EXPECT_EQ(modern_menu_render(menu.get(), &frame, &flat), 0);
    // These page numbers are refused even with a valid pack, flow and canvas, which the fixture's
    // draw reports as an empty vector.
    for (uint32_t page : {0u, 7u, 8u, 9u, 11u}) {
        orvane_frontend_flow f = *flow_;
        f.page = page;
        EXPECT_TRUE(draw(menu.get(), f).empty()) << page;
    }
}

TEST_F(ModernPages, TransitionPastItsOutPhaseDrawsTheNextPage) {
    orvane_frontend_flow leaving = *flow_;
    leaving.page = ORVANE_PAGE_TITLE_MENU;
    leaving.target_page = ORVANE_PAGE_MODE;
    leaving.transition_length = 40;
    leaving.transition_out = 10;
    leaving.frame = 500;
    orvane_frontend_flow mode = *flow_, title = *flow_;
    mode.page = ORVANE_PAGE_MODE;
    mode.frame = title.frame = 500;
    title.page = ORVANE_PAGE_TITLE_MENU;

    // The timer counts down, so the elapsed time is 40 - 30 = 10. That equals the length of the
    // out phase, so the boundary tick already belongs to the next page.
    leaving.transition_timer = 30;  // elapsed 10: the mode page, its clock at 0
    const orvane_frontend_flow before = leaving;
    // Each picture gets its own new menu, because a menu remembers clocks between draws and a
    // shared one would make the comparison depend on order.
    menu_ptr a(modern_menu_create()), b(modern_menu_create());
    const std::vector<uint32_t> early = draw(a.get(), leaving);
    ASSERT_FALSE(early.empty());
    EXPECT_EQ(early, draw(b.get(), mode));
    EXPECT_EQ(std::memcmp(&before, &leaving, sizeof leaving), 0);  // the flow itself is never written

    leaving.transition_timer = 31;  // elapsed 9: still the title menu
    menu_ptr c(modern_menu_create()), d(modern_menu_create());
    const std::vector<uint32_t> still = draw(c.get(), leaving);
    ASSERT_FALSE(still.empty());
    EXPECT_EQ(still, draw(d.get(), title));
    // The two pages must also look different, or the equalities above would hold whichever page
    // was drawn.
    EXPECT_NE(still, early);
}

TEST_F(ModernPages, RaceFadeKeepsTheScreenThenGoesBlack) {
    orvane_frontend_flow plain = *flow_;
    plain.page = ORVANE_PAGE_MODE;
    plain.frame = 700;
    struct fade_case {
        uint16_t total, remaining;
        int expect;  // 0 untouched, 1 black, 2 in between
    };
    // With a length of 80, 41 ticks elapsed still leave the screen alone, 57 are partway through
    // the fade and 73 are fully black. A length of 1 is black at once, although nothing has
    // elapsed yet.
    const fade_case cases[] = {{1, 1, 1}, {80, 80, 0}, {80, 39, 0}, {80, 23, 2}, {80, 7, 1}, {80, 1, 1}};
    menu_ptr reference_menu(modern_menu_create());
    // The same page and frame without a race target, which the untouched cases must match pixel
    // for pixel.
    const std::vector<uint32_t> reference = draw(reference_menu.get(), plain);
    ASSERT_FALSE(reference.empty());
    for (const fade_case& fc : cases) {
        orvane_frontend_flow f = plain;
        f.target_page = ORVANE_PAGE_RACE;
        f.transition_length = fc.total;
        f.transition_timer = fc.remaining;
        menu_ptr menu(modern_menu_create());
        const std::vector<uint32_t> pixels = draw(menu.get(), f);
        ASSERT_FALSE(pixels.empty());
        size_t black = 0;
        for (uint32_t p : pixels) black += p == 0xFF000000u;
        if (fc.expect == 0) { EXPECT_EQ(pixels, reference) << fc.total << "/" << fc.remaining; }
        if (fc.expect == 1) { EXPECT_EQ(black, pixels.size()) << fc.total << "/" << fc.remaining; }
        // Partway through, the picture must differ from the plain page and still hold at least one
        // pixel that is not black.
        if (fc.expect == 2) {
            EXPECT_NE(pixels, reference);
            EXPECT_LT(black, pixels.size());
        }
    }
}

TEST_F(ModernPages, ShowcaseTakesTurnsAndNeverShowsDriverFour) {
    // The order of the turns. Driver 4 is missing, so from the fifth turn on the driver number is
    // one more than the index.
    const uint32_t slots[8] = {0, 1, 2, 3, 5, 6, 7, 8};
    menu_ptr menu(modern_menu_create());
    std::set<uint32_t> shown;
    // A driver stays for 300 ticks, so the eight of them take 2400 and this range covers two full
    // rounds.
    for (uint32_t tick = 0; tick < 4800; tick += 75) {
        // The first and last tick of each 75-tick stretch are tried, which catches a change that
        // comes one tick early: 299 must still show the first driver and 300 the second.
        for (uint32_t t : {tick, tick + 74}) {
            orvane_frontend_flow f = *flow_;
            f.page = ORVANE_PAGE_TITLE_MENU;
            f.frame = t;
            watch::reset();
            watch::on = true;
            ASSERT_FALSE(draw(menu.get(), f, 32, 18).empty());
            watch::on = false;
            ASSERT_EQ(watch::animations.size(), 1u) << t;
            // At tick 1200, 1200 / 300 = 4 picks slots[4], which is 5, so the id is 0x22305 and
            // driver 4 is skipped.
            EXPECT_EQ(watch::animations[0], 0x22300u + slots[(t / 300) % 8]) << t;
            shown.insert(watch::animations[0]);
        }
    }
    EXPECT_EQ(shown.size(), 8u);
    EXPECT_EQ(shown.count(0x22304u), 0u);
}

TEST_F(ModernPages, ModeAndClassTabsStandInTheirRows) {
    struct tab_case {
        uint8_t players, class_stage;
        std::vector<std::string> labels;
        std::vector<float> ys;
    };
    // Two players get a shorter list that starts at the same height as the longer one. The class
    // list has its own starting height and wider steps, 160 instead of 150.
    const tab_case cases[] = {
        {1, 0, {"Grand Prix", "Time Trial", "Quick Run", "Battle"}, {290, 440, 590, 740}},
        {2, 0, {"VS Race", "Battle"}, {290, 440}},
        {1, 1, {"50cc", "100cc", "150cc"}, {330, 490, 650}},
    };
    for (const tab_case& tc : cases) {
        orvane_frontend_flow f = *flow_;
        f.page = ORVANE_PAGE_MODE;
        f.players = tc.players;
        f.mode = 2;
        f.class_menu = tc.class_stage;
        f.engine_class = 1;
        f.frame = 900;
        menu_ptr menu(modern_menu_create());
        watch::reset();
        watch::on = true;
        ASSERT_FALSE(draw_aged(menu.get(), f, 40).empty());
        watch::on = false;
        // The priming frame drew the tabs too: keep the last frame's.
        ASSERT_EQ(watch::tabs.size() % tc.labels.size(), 0u);
        // Both frames of draw_aged are recorded. For four labels that makes eight tabs, and the
        // checks start at index 4, the first tab of the aged frame.
        const size_t first = watch::tabs.size() - tc.labels.size();
        for (size_t i = 0; i < tc.labels.size(); ++i) {
            const watch::tab& t = watch::tabs[first + i];
            EXPECT_EQ(t.label, tc.labels[i]);
            EXPECT_FLOAT_EQ(t.y, tc.ys[i]) << t.label;
            EXPECT_FLOAT_EQ(t.x, 150.0f) << t.label;
        }
        if (tc.class_stage) {
            // Engine class 1 is index 1, the 100cc tab, which carries this badge and the
            // selection.
            EXPECT_EQ(watch::tabs[first + 1].badge, "Normal");
            EXPECT_EQ(watch::tabs[first + 1].selected, 1);
        } else {
            // Mode 2 is second from last in both lists: index 2, "Quick Run", for one player and
            // index 0, "VS Race", for two.
            EXPECT_EQ(watch::tabs[first + tc.labels.size() - 2].selected, 1);  // mode 2
        }
    }
}

TEST_F(ModernPages, TimeTrialTabsAndCardFollowTheCursor) {
    struct tt_case {
        uint8_t cursor;
        const char* title;
    };
    for (const tt_case& tc : {tt_case{0, "Start Race"}, tt_case{1, "Records & Ghosts"}}) {
        orvane_frontend_flow f = *flow_;
        f.page = ORVANE_PAGE_TIME_TRIAL;
        f.time_trial_cursor = tc.cursor;
        f.frame = 900;
        menu_ptr menu(modern_menu_create());
        watch::reset();
        watch::on = true;
        ASSERT_FALSE(draw_aged(menu.get(), f, 60).empty());
        watch::on = false;
        ASSERT_GE(watch::tabs.size(), 2u);
        // Points at the last two tabs recorded, which belong to the aged frame. It leads into the
        // vector, so it holds only until the next reset.
        const watch::tab* last = &watch::tabs[watch::tabs.size() - 2];
        EXPECT_EQ(last[0].label, "Start Race");
        EXPECT_EQ(last[1].label, "Records & Ghosts");
        EXPECT_FLOAT_EQ(last[0].y, 380.0f);
        EXPECT_FLOAT_EQ(last[1].y, 540.0f);
        EXPECT_FLOAT_EQ(last[0].x, 150.0f);
        EXPECT_EQ(last[0].selected, tc.cursor == 0);
        EXPECT_EQ(last[1].selected, tc.cursor == 1);
        const auto& t = watch::texts;
        EXPECT_NE(std::find(t.begin(), t.end(), tc.title), t.end()) << tc.title;
        for (const char* hint : {"Back", "OK"}) EXPECT_NE(std::find(t.begin(), t.end(), hint), t.end()) << hint;
    }
}

TEST_F(ModernPages, CharacterPageShowsRandomBadgesAndReady) {
    // The driver in the first cell is read from the flow, so the cases below do not depend on a
    // fixed character id.
    const orvane_frontend_driver_slot* first = orvane_frontend_flow_driver_at(flow_.get(), 0, 0);
    ASSERT_NE(first, nullptr);
    const uint32_t id = first->character_id;
    // The cases use 0 for players without a choice. A driver with id 0 would match those and get
    // badges it should not have.
    ASSERT_NE(id, 0u);
    struct character_case {
        const char* name;
        uint8_t cell, confirmed, players, choosing;
        uint32_t choices[2];
        std::vector<std::string> present, absent;
    };
    // Cell 4 is the random slot. A single player gets no badge even on the chosen driver, and the
    // second player's badge waits until the choice is confirmed. Confirming also swaps the "Horn"
    // and "Kart" hints for "Continue". The choice 0xFFFF matches no driver, so "Ready!" appears
    // there without badges.
    const character_case cases[] = {
        {"random slot", 4, 0, 1, 0, {0, 0}, {"?", "Random", "Horn", "OK"}, {"Ready!", "Continue"}},
        {"one player", 0, 0, 1, 0, {id, 0}, {"Horn"}, {"P1", "Ready!", "Random"}},
        {"second choosing", 0, 0, 3, 1, {id, id}, {"P1"}, {"P2", "Ready!"}},
        {"second confirmed", 0, 1, 3, 1, {id, id}, {"P1", "P2", "Ready!", "Continue"}, {"Horn", "Kart"}},
        {"nobody chose it", 1, 1, 3, 1, {0xFFFFu, 0xFFFFu}, {"Ready!"}, {"P1", "P2"}},
    };
    for (const character_case& cc : cases) {
        orvane_frontend_flow f = *flow_;
        f.page = ORVANE_PAGE_CHARACTER;
        f.mode = 1;
        f.character_page = 0;
        f.character_cell = cc.cell;
        f.character_confirmed = cc.confirmed;
        f.kart_id = 0;
        f.players = cc.players;
        f.choosing_player = cc.choosing;
        f.player_choices[0] = cc.choices[0];
        f.player_choices[1] = cc.choices[1];
        f.frame = 900;
        f.character_marks = cc.confirmed ? 3 : 1;
        // The last move and the confirmation both lie 40 ticks before the frame drawn, so neither
        // has just happened.
        f.last_move_frame = f.confirm_frame = 860;
        menu_ptr menu(modern_menu_create());
        // A first small draw prepares the menu while the watch is off. The lists then hold the
        // second frame alone, and the absence checks are not upset by an earlier one.
        ASSERT_FALSE(draw(menu.get(), f, 16, 9).empty());
        watch::reset();
        watch::on = true;
        ASSERT_FALSE(draw(menu.get(), f).empty()) << cc.name;
        watch::on = false;
        const auto& t = watch::texts;
        for (const std::string& text : cc.present) EXPECT_NE(std::find(t.begin(), t.end(), text), t.end()) << cc.name << ": " << text;
        for (const std::string& text : cc.absent) EXPECT_EQ(std::find(t.begin(), t.end(), text), t.end()) << cc.name << ": " << text;
        // When both badges are on the page, the first player's must be drawn before the second's.
        // The iterators point into the recorded texts, so they are compared before the next case
        // resets them.
        const auto p1 = std::find(t.begin(), t.end(), "P1"), p2 = std::find(t.begin(), t.end(), "P2");
        if (p1 != t.end() && p2 != t.end()) { EXPECT_LT(p1, p2) << cc.name; }
    }
    // Zero driver pages: one page, no arrows or dots, only the "Random" tile.
    orvane_frontend_flow empty = *flow_;
    empty.page = ORVANE_PAGE_CHARACTER;
    // With no driver slots there is nothing to page through, yet cell 4 must still work as the
    // random tile.
    empty.config.slot_count = 0;
    empty.character_cell = 4;
    menu_ptr menu(modern_menu_create());
    watch::reset();
    watch::on = true;
    EXPECT_FALSE(draw(menu.get(), empty).empty());
    watch::on = false;
    EXPECT_EQ(std::count(watch::texts.begin(), watch::texts.end(), "?"), 2);  // the tile and the preview
    EXPECT_NE(std::find(watch::texts.begin(), watch::texts.end(), "Random"), watch::texts.end());
}

TEST_F(ModernPages, QuickOptionsListTheRulesOfTheRace) {
    struct rows_case {
        uint8_t players, mode;
        std::vector<std::string> expected;
    };
    // "Mushroom start" is listed for two players but not for one, and mode 1 swaps the race rules
    // for the ghost settings.
    const rows_case cases[] = {
        {2, 2, {"Race Rules", "5 laps", "Items", "Mushroom start", "Coins"}},
        {1, 2, {"Race Rules", "5 laps", "Items", "Coins"}},
        {1, 1, {"Ghost Display", "Show my ghost", "Show received ghost"}},
    };
    for (const rows_case& rc : cases) {
        orvane_frontend_flow f = *flow_;
        f.page = ORVANE_PAGE_MODE;
        f.players = rc.players;
        f.mode = rc.mode;
        f.options_open = 1;
        f.frame = 1200;
        menu_ptr menu(modern_menu_create());
        watch::reset();
        watch::on = true;
        ASSERT_FALSE(draw(menu.get(), f).empty());
        watch::on = false;
        // The search finds the panel's title first, because texts recorded before it are not rows
        // of the panel. The ASSERT below also keeps the loop from stepping past the end.
        auto at = std::find(watch::texts.begin(), watch::texts.end(), rc.expected[0]);
        ASSERT_NE(at, watch::texts.end()) << rc.expected[0];
        std::vector<std::string> rows;
        for (++at; at != watch::texts.end(); ++at)
            if (*at != "On" && *at != "Off" && *at != "Change" && *at != "Done" && *at != "Enter") rows.push_back(*at);
        // After the values and footer words are dropped, the remaining labels must match in full
        // and in order, so an extra or moved row fails too. Whether a row says "On" or "Off" is
        // not checked.
        EXPECT_EQ(rows, std::vector<std::string>(rc.expected.begin() + 1, rc.expected.end()));
    }
}

TEST_F(ModernPages, LogoInflatesOnceToItsFullSize) {
    const ui_image* logo = modern_menu_logo_image();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->width, 1024);
    EXPECT_EQ(logo->height, 317);
    // A second call returns the same pointer, so the image is kept after the first use and shared
    // between callers, who must not free it.
    EXPECT_EQ(modern_menu_logo_image(), logo);
    EXPECT_EQ(logo->pixels[0] >> 24, 0u);                    // transparent corner
    // Pixels are stored row by row without gaps, so the index is y * width + x: row 158 is half of
    // 317 and column 512 is half of 1024. The top byte is the alpha.
    EXPECT_EQ(logo->pixels[158 * 1024 + 512] >> 24, 0xFFu);  // opaque middle
    // Drawn on a canvas it changes the pixels around its centre only.
    std::vector<uint32_t> pixels(480 * 270, 0xFF000000u);
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels.data(), 480, 270, 480);
    modern_menu_frame frame{};
    mm_context c;
    // The logo needs neither a menu nor a filled frame, so the context is made with a null menu
    // and an empty frame.
    mm_context_init(&c, nullptr, &frame, nullptr, &canvas, 0, 0);
    mm_title_logo(&c, 240, 100, 0.5f, 1.0f);
    // Looks at the pixel (240, 106), six rows under the centre passed to the call, and then at
    // (10, 260) near the bottom left corner, which must keep the fill.
    EXPECT_NE(pixels[size_t(100 + 6) * 480 + 240], 0xFF000000u);
    EXPECT_EQ(pixels[size_t(260) * 480 + 10], 0xFF000000u);
}

}  // namespace
