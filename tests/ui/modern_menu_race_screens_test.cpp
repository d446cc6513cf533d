/*
 * Renders the pause, results and transition screens into a plain memory canvas and checks what
 * they draw and what they refuse. The linker sends the menu's text, tab and footer calls to
 * wrappers that record the arguments in globals under `watch` and then pass the call on, so real
 * pixels are still produced. The fixture makes a new menu for each test and builds small valid
 * views that a test then bends. Tests of settled layout draw twice: the first draw opens the page,
 * the tick is advanced, the records are cleared, and the second draw is the one examined. Without
 * the clear, both draws would be counted together.
 */
#include "ui/modern_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "canvas/ui_text.h"
#include "ui/modern_menu_chrome.h"
#include "ui/modern_menu_core.h"

// The texts, tabs and footers the race screens draw are watched at link time.
namespace watch {
// One text call. The position is in canvas pixels, so a design position is divided by the canvas
// scale before comparing: 258 units is 64.5 pixels on the 480 x 270 canvas.
struct text {
    std::string value;
    float x, y, opacity;
};
// One tab call. Unlike text, its position is in design units, so the expected values stay the same
// at any canvas size.
struct tab {
    std::string label;
    float x, y, opacity;
    int selected, disabled;
};
std::vector<text> texts;
std::vector<tab> tabs;
// 99 is a count no test expects. It tells a page that never reached the footer from one that drew
// a footer with 0 hints.
uint32_t footer_hints = 99;
std::string footer_message;

// Returns the first text that matches in full, or null. The pointer goes into `texts`, so it must
// be used before the next `clear` or render changes that vector.
const text* find(const char* value) {
    for (const text& t : texts)
        if (t.value == value) return &t;
    return nullptr;
}
void clear() {
    texts.clear();
    tabs.clear();
    footer_hints = 99;
    footer_message.clear();
}
}  // namespace watch

extern "C" {
// These follow the linker's `--wrap` convention: calls to a wrapped symbol arrive at `__wrap_`
// plus its name, and `__real_` plus its name reaches the original. The names contain the mangled
// C++ signature, so `extern "C"` is needed to keep them from being mangled again. A change to a
// wrapped function's parameters changes its symbol, and the names here must follow.
void __real__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas*, const ui_text_style_info*,
                                                                              int, const char*, float, float, float);
void __wrap__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas* canvas,
                                                                              const ui_text_style_info* style, int align,
                                                                              const char* text, float x, float y,
                                                                              float opacity) {
    // A null text is passed on but not recorded, because building a `std::string` from null is
    // undefined.
    if (text) watch::texts.push_back({text, x, y, opacity});
    __real__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(canvas, style, align, text, x, y, opacity);
}
void __real__Z12ui_text_drawP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas*, const ui_text_style_info*, int,
                                                                     const char*, float, float, float);
void __wrap__Z12ui_text_drawP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas* canvas,
                                                                     const ui_text_style_info* style, int align,
                                                                     const char* text, float x, float y, float opacity) {
    if (text) watch::texts.push_back({text, x, y, opacity});
    __real__Z12ui_text_drawP9ui_canvasPK18ui_text_style_infoiPKcfff(canvas, style, align, text, x, y, opacity);
}
int __real__Z6mm_tabP10mm_contextPKcS2_ijjfffffi(mm_context*, const char*, const char*, int, uint32_t, uint32_t, float,
                                                 float, float, float, float, int);
int __wrap__Z6mm_tabP10mm_contextPKcS2_ijjfffffi(mm_context* c, const char* label, const char* badge, int selected,
                                                 uint32_t icon, uint32_t image, float x, float y, float w, float h,
                                                 float opacity, int disabled) {
    // A null label is stored as an empty string, so the entry still counts towards `tabs.size()`.
    watch::tabs.push_back({label ? label : "", x, y, opacity, selected, disabled});
    return __real__Z6mm_tabP10mm_contextPKcS2_ijjfffffi(c, label, badge, selected, icon, image, x, y, w, h, opacity,
                                                        disabled);
}
void __real__Z9mm_footerP10mm_contextPKcPK7mm_hintj(mm_context*, const char*, const mm_hint*, uint32_t);
void __wrap__Z9mm_footerP10mm_contextPKcPK7mm_hintj(mm_context* c, const char* message, const mm_hint* hints,
                                                    uint32_t count) {
    // The last footer call wins, as these are single values and not a list.
    watch::footer_hints = count;
    watch::footer_message = message ? message : "";
    __real__Z9mm_footerP10mm_contextPKcPK7mm_hintj(c, message, hints, count);
}
}

namespace {

class RaceScreens : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so tests can use `menu_` without
    // checking it. The records are globals that outlive a fixture, hence the clear at the end.
    void SetUp() override {
        menu_ = modern_menu_create();
        ASSERT_NE(menu_, nullptr);
        use_canvas(480, 270);
        frozen_.assign(size_t(240) * 160, 0xFF3080C0u);
        watch::clear();
    }
    void TearDown() override { modern_menu_destroy(menu_); }
    // Fills the canvas with a known colour, so a refused draw can be recognised by unchanged
    // pixels. The canvas keeps a pointer into `pixels_`, so it is set up again after the vector is
    // resized.
    void use_canvas(int32_t w, int32_t h) {
        pixels_.assign(size_t(w) * size_t(h), 0xFF123456u);
        ui_canvas_init(&canvas_, pixels_.data(), w, h, w);
    }
    // The image borrows `frozen_`, which must keep its storage while a view uses it. Its 240 x 160
    // pixels are separate from the 480 x 270 image size that the views state.
    ui_image frozen() const { return ui_image{frozen_.data(), 240, 160}; }
    // Fills all five labels whatever `items` is, so a bad count is the one thing wrong with a view
    // made with 0 or 6 items.
    modern_menu_pause_view pause_view(uint32_t items) const {
        modern_menu_pause_view v{};
        v.frozen = frozen();
        v.image_width = 480;
        v.image_height = 270;
        static const char* labels[5] = {"Continue", "Retry", "Course", "Driver", "Quit"};
        for (int i = 0; i < 5; ++i) v.item_labels[i] = labels[i];
        v.item_count = items;
        v.tick = 1000;
        return v;
    }
    // The zeroed view has no rows and no actions, which the screen accepts; tests add what they
    // need.
    modern_menu_results_view results_view() const {
        modern_menu_results_view v{};
        v.frozen = frozen();
        v.image_width = 480;
        v.image_height = 270;
        v.tick = 1000;
        return v;
    }
    // With a total of 100, `elapsed` reads as a percentage. No frozen frame is set, and the
    // transition draws without one.
    modern_menu_transition_view transition_view(uint32_t kind, uint32_t elapsed) const {
        modern_menu_transition_view v{};
        v.total = 100;
        v.elapsed = elapsed;
        v.kind = kind;
        return v;
    }
    // On 480 x 270 this is index 135 * 480 + 240 = 65040, since rows follow each other without
    // padding.
    uint32_t centre() const { return pixels_[size_t(canvas_.height / 2) * size_t(canvas_.width) + size_t(canvas_.width / 2)]; }
    modern_menu* menu_ = nullptr;
    std::vector<uint32_t> pixels_;
    std::vector<uint32_t> frozen_;
    ui_canvas canvas_{};
};

TEST_F(RaceScreens, PauseRefusesBadCountsAndOpaqueViewsWithoutAFrame) {
    struct pause_case {
        uint32_t items;
        bool frame, transparent;
        int drawn;
    };
    // Valid counts run from 1 to 5, so 0 and 6 are the nearest bad ones. A missing frame is
    // refused for an opaque pause and accepted for a transparent one.
    const pause_case cases[] = {
        {0, true, false, 0},
        {6, true, false, 0},
        {1, false, false, 0},
        {1, false, true, 1},
        {5, true, false, 1},
    };
    for (const pause_case& pc : cases) {
        modern_menu_pause_view v = pause_view(pc.items);
        if (!pc.frame) v.frozen = ui_image{};
        v.transparent = pc.transparent;
        // Repainting for each case keeps pixels from one case from deciding the next.
        std::fill(pixels_.begin(), pixels_.end(), 0xFF123456u);
        EXPECT_EQ(modern_menu_render_pause(menu_, &v, &canvas_), pc.drawn) << pc.items << " items";
        if (!pc.drawn) {
            EXPECT_EQ(centre(), 0xFF123456u) << "a refused pause draws nothing";
        }
    }
    EXPECT_EQ(modern_menu_render_pause(nullptr, nullptr, &canvas_), 0);
}

TEST_F(RaceScreens, PauseItemsKeepTheirPlaceFromTheVisibleLeftOnWideCanvases) {
    // 840 x 360 is 21:9: the design area is 640 wide, centred, so the visible left is -300 units.
    use_canvas(840, 360);
    modern_menu_pause_view v = pause_view(3);
    v.selection = 1;
    // This draw opens the page and starts its entrance; the positions are read from the later
    // draw, once movement and fading are over.
    ASSERT_EQ(modern_menu_render_pause(menu_, &v, &canvas_), 1);
    v.tick += 200;  // past every entrance
    watch::clear();
    ASSERT_EQ(modern_menu_render_pause(menu_, &v, &canvas_), 1);
    ASSERT_EQ(watch::tabs.size(), 3u);
    // Three items centre on y 560: the top is 560 - (336 + 48) / 2.
    const float tops[3] = {368, 504, 640};
    // The tops are 136 units apart, so 368 leads to 504 and 640. The left is 110 units in from the
    // visible edge: -300 + 110 = -190, not 110 from the design area's own edge.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(watch::tabs[i].x, -190.0f);
        EXPECT_FLOAT_EQ(watch::tabs[i].y, tops[i]);
        EXPECT_FLOAT_EQ(watch::tabs[i].opacity, 1.0f);
        // Compared as a number, so the selected tab must pass exactly 1 and the others 0.
        EXPECT_EQ(watch::tabs[i].selected, i == 1);
    }
    EXPECT_NE(watch::find("Paused"), nullptr);
    EXPECT_EQ(watch::footer_hints, 3u);
}

TEST_F(RaceScreens, PauseGraphicsPageKeepsTheVeilAndDropsHeaderAndItems) {
    modern_menu_options_view graphics{};
    graphics.tab = 6;
    graphics.title = "Graphics";
    modern_menu_pause_view v = pause_view(2);
    v.graphics_page = &graphics;
    // The view already points into `frozen_`. Assigning the same number of pixels stays within its
    // capacity, so that pointer remains good.
    frozen_.assign(frozen_.size(), 0xFFFFFFFFu);
    ASSERT_EQ(modern_menu_render_pause(menu_, &v, &canvas_), 1);
    v.tick += 50;
    watch::clear();
    ASSERT_EQ(modern_menu_render_pause(menu_, &v, &canvas_), 1);
    EXPECT_EQ(watch::find("Paused"), nullptr);
    // The graphics page may draw tabs of its own, so this looks for a pause label instead of
    // expecting an empty list.
    for (const watch::tab& t : watch::tabs) EXPECT_NE(t.label, "Continue");
    // The white frame under the veil is darkened at the left edge.
    const uint32_t left = pixels_[size_t(130) * 480 + 2];
    // Looks at the low colour byte, which is 0xFF in the white frame. Below 0x80 means the veil
    // took away at least half of it.
    EXPECT_LT(left & 0xFFu, 0x80u);
}

TEST_F(RaceScreens, ResultsRefusals) {
    struct results_case {
        const char* what;
        uint32_t rows, actions, selection;
        bool frame;
        int drawn;
    };
    // The limits are eight rows and five actions. The selection must be below the action count,
    // but with no actions it is ignored, so 7 passes there while 3 of 3 fails.
    const results_case cases[] = {
        {"nine rows", 9, 0, 0, true, 0},
        {"six actions", 0, 6, 0, true, 0},
        {"selection at the action count", 1, 3, 3, true, 0},
        {"no frozen frame", 1, 0, 0, false, 0},
        {"any selection without actions", 8, 0, 7, true, 1},
        {"eight rows and five actions", 8, 5, 4, true, 1},
    };
    static const char* labels[6] = {"Retry", "Change Course", "Change Driver", "Save Ghost", "Quit", "More"};
    for (const results_case& rc : cases) {
        modern_menu_results_view v = results_view();
        v.row_count = rc.rows;
        v.action_count = rc.actions;
        v.selection = rc.selection;
        for (int i = 0; i < 5; ++i) v.action_labels[i] = labels[i];
        if (!rc.frame) v.frozen = ui_image{};
        EXPECT_EQ(modern_menu_render_results(menu_, &v, &canvas_), rc.drawn) << rc.what;
    }
    // The second label stays null from the zeroed view, so a count of 2 promises a label that is
    // not there.
    modern_menu_results_view missing = results_view();
    missing.action_count = 2;
    missing.action_labels[0] = "Retry";
    EXPECT_EQ(modern_menu_render_results(menu_, &missing, &canvas_), 0) << "a missing action label";
}

TEST_F(RaceScreens, ResultsRowsNameTheDriverAndRiseWithASecondLine) {
    modern_menu_results_view v = results_view();
    v.row_count = 2;
    // The second row gets a second line and the first does not, which lets one draw show both
    // layouts.
    std::snprintf(v.rows[1].second_line, sizeof v.rows[1].second_line, "%s", "New record");
    std::snprintf(v.rows[1].time, sizeof v.rows[1].time, "%s", "1'02\"03");
    v.rows[1].position = 2;
    ASSERT_EQ(modern_menu_render_results(menu_, &v, &canvas_), 1);
    v.tick += 200;
    watch::clear();
    ASSERT_EQ(modern_menu_render_results(menu_, &v, &canvas_), 1);
    std::vector<const watch::text*> names;
    // Both rows keep driver 0, so the same name is expected twice, in drawing order. The pointers
    // hold because nothing is drawn or cleared before they are used.
    for (const watch::text& t : watch::texts)
        if (t.value == "Driver 0") names.push_back(&t);
    ASSERT_EQ(names.size(), 2u);
    // 480 x 270 is a quarter of the design: row 0 centres on 258 units, row 1 with a second line
    // on 304 + 27 = 331 rather than 342.
    EXPECT_FLOAT_EQ(names[0]->y, 258.0f / 4.0f);
    // Rows are 84 units apart, so row 1 would sit at 258 + 84 = 342. The second line lifts its
    // name by 11, to 331, or 82.75 pixels.
    EXPECT_FLOAT_EQ(names[1]->y, 331.0f / 4.0f);
    EXPECT_FLOAT_EQ(names[0]->x, 294.0f / 4.0f);
    EXPECT_NE(watch::find("New record"), nullptr);
    EXPECT_NE(watch::find("2"), nullptr);
    EXPECT_NE(watch::find("Results"), nullptr);
}

TEST_F(RaceScreens, ResultsFooterHintsOnlyWithActionsAndNoMessage) {
    struct footer_case {
        uint32_t actions;
        const char* message;
        uint32_t hints;
    };
    // A message takes the place of the hints, and an empty message counts as none. Without actions
    // the footer is still drawn, with 0 hints, which is why 0 and not 99 is expected.
    const footer_case cases[] = {{2, nullptr, 2}, {2, "Saving...", 0}, {0, nullptr, 0}, {2, "", 2}};
    for (const footer_case& fc : cases) {
        modern_menu_results_view v = results_view();
        v.action_count = fc.actions;
        v.action_labels[0] = "Retry";
        v.action_labels[1] = "Quit";
        // This is a bit mask, not a count: 2 sets bit 1, which disables the second action and
        // leaves the first enabled.
        v.disabled_actions = 2;
        v.footer_message = fc.message;
        watch::clear();
        ASSERT_EQ(modern_menu_render_results(menu_, &v, &canvas_), 1);
        EXPECT_EQ(watch::footer_hints, fc.hints) << (fc.message ? fc.message : "(none)");
        if (fc.actions) {
            ASSERT_EQ(watch::tabs.size(), 2u);
            EXPECT_EQ(watch::tabs[1].disabled, 1);
            EXPECT_EQ(watch::tabs[0].disabled, 0);
        }
    }
}

TEST_F(RaceScreens, TransitionCardsSlideOutExceptLoading) {
    struct card_case {
        uint32_t kind, elapsed;
        const char* label;
        float opacity;  // -1: the card is gone
    };
    // Loading has no end of its own, so it stays at full opacity even at 500 of 100. The other
    // kinds are fully shown at 55 and gone once the elapsed time reaches the total, and stay gone
    // at 400.
    const card_case cases[] = {
        {0, 100, "Loading", 1.0f},
        {0, 500, "Loading", 1.0f},
        {1, 55, "Ready to race", 1.0f},
        {1, 100, "Ready to race", -1.0f},
        {2, 55, "Race complete", 1.0f},
        {2, 100, "Race complete", -1.0f},
        {3, 55, "Cup complete", 1.0f},
        {3, 400, "Cup complete", -1.0f},
    };
    for (const card_case& cc : cases) {
        modern_menu_transition_view v = transition_view(cc.kind, cc.elapsed);
        watch::clear();
        ASSERT_EQ(modern_menu_render_transition(menu_, &v, &canvas_), 1);
        const watch::text* label = watch::find(cc.label);
        // A card that is gone must not be drawn at all; a text drawn with opacity 0 would be found
        // here and fail.
        if (cc.opacity < 0) {
            EXPECT_EQ(label, nullptr) << cc.label;
            continue;
        }
        ASSERT_NE(label, nullptr) << cc.label;
        EXPECT_FLOAT_EQ(label->opacity, cc.opacity) << cc.label;
    }
}

TEST_F(RaceScreens, TransitionWithoutCourseArtStartsTheTextAt80) {
    modern_menu_transition_view v = transition_view(1, 0);
    // A course number without art falls back to a name made from the number. The text then starts
    // at 170 + 80 = 250 units, which is 62.5 pixels.
    v.course = 4000;
    v.detail = "Lap record 1'02\"03";
    ASSERT_EQ(modern_menu_render_transition(menu_, &v, &canvas_), 1);
    const watch::text* name = watch::find("Course 4000");
    ASSERT_NE(name, nullptr);
    EXPECT_FLOAT_EQ(name->x, (170.0f + 80.0f) / 4.0f);
    EXPECT_FLOAT_EQ(name->y, 520.0f / 4.0f);
    ASSERT_NE(watch::find(v.detail), nullptr);
    // For course 0 the name depends on the kind: 3 gives "Celebration" and 2 gives "Pallo Kart".
    v.course = 0;
    v.kind = 3;
    watch::clear();
    ASSERT_EQ(modern_menu_render_transition(menu_, &v, &canvas_), 1);
    EXPECT_NE(watch::find("Celebration"), nullptr);
    v.kind = 2;
    // A label given by the caller replaces the kind's own, so "Race complete" must not appear
    // beside it.
    v.label = "Finished!";
    watch::clear();
    ASSERT_EQ(modern_menu_render_transition(menu_, &v, &canvas_), 1);
    EXPECT_NE(watch::find("Pallo Kart"), nullptr);
    EXPECT_NE(watch::find("Finished!"), nullptr);
    EXPECT_EQ(watch::find("Race complete"), nullptr);
}

TEST_F(RaceScreens, TransitionRefusalsAndThePageBeneathKeepsItsEntrance) {
    // Kinds end at 3, and the total must not be zero. The image size matters once a frozen frame
    // is supplied: other tests draw with neither, but a frame with width 0 is refused.
    modern_menu_transition_view bad = transition_view(4, 0);
    EXPECT_EQ(modern_menu_render_transition(menu_, &bad, &canvas_), 0);
    bad = transition_view(0, 0);
    bad.total = 0;
    EXPECT_EQ(modern_menu_render_transition(menu_, &bad, &canvas_), 0);
    bad = transition_view(0, 0);
    bad.frozen = frozen();
    bad.image_width = 0;
    EXPECT_EQ(modern_menu_render_transition(menu_, &bad, &canvas_), 0);

    // Puts the menu in the middle of another page's entrance. A transition is drawn over that
    // page, so it must leave the page's key and clock as they were, or the entrance would start
    // again afterwards.
    menu_->page_key = 0x1234;
    menu_->page_start_tick = 40;
    menu_->last_tick = 90;
    menu_->clock_started = 1;
    modern_menu_transition_view v = transition_view(1, 30);
    v.frozen = frozen();
    v.image_width = 480;
    v.image_height = 270;
    ASSERT_EQ(modern_menu_render_transition(menu_, &v, &canvas_), 1);
    EXPECT_EQ(menu_->page_key, 0x1234);
    EXPECT_EQ(menu_->page_start_tick, 40u);
    EXPECT_EQ(menu_->last_tick, 90u);
    EXPECT_EQ(menu_->clock_started, 1);
}

}  // namespace
