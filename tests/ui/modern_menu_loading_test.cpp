/*
 * Checks the loading screen by the texts it asks to draw and by the pixels it leaves on a small
 * canvas. The linker sends calls of the two text functions to wrappers, which record the text and
 * pass the call on, so the drawing still happens. The recorded list is shared by all tests: the
 * fixture empties it at the start, and a test that renders again must empty it where an old text
 * could satisfy a later check. The last argument of modern_menu_render_loading picks the layer:
 * the tests pass 1 for title, steps and counter, and 0 for the footer.
 */
#include "ui/modern_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "canvas/ui_text.h"

// Every text the loading screen draws is watched at link time.
namespace watch {
// Holds copies in drawing order. The caller's buffer may be gone by the time a test looks, and the
// step test compares the order as well.
std::vector<std::string> texts;
}

extern "C" {
// These names work only when the program is linked with the wrap option for the same symbols. The
// mangled name contains the parameter types, so changing the signature of the drawing function
// means changing the names here and in the link options.
void __real__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas*, const ui_text_style_info*,
                                                                              int, const char*, float, float, float);
void __wrap__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas* canvas,
                                                                              const ui_text_style_info* style, int align,
                                                                              const char* text, float x, float y,
                                                                              float opacity) {
    // A std::string can't be built from a null pointer, so a null text isn't recorded, but the
    // call is still passed on unchanged.
    if (text) watch::texts.push_back(text);
    __real__Z21ui_text_draw_centeredP9ui_canvasPK18ui_text_style_infoiPKcfff(canvas, style, align, text, x, y, opacity);
}
void __real__Z12ui_text_drawP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas*, const ui_text_style_info*, int,
                                                                     const char*, float, float, float);
// The second way of drawing text, recorded in the same list, so drew() finds a text whichever
// function was used.
void __wrap__Z12ui_text_drawP9ui_canvasPK18ui_text_style_infoiPKcfff(ui_canvas* canvas,
                                                                     const ui_text_style_info* style, int align,
                                                                     const char* text, float x, float y, float opacity) {
    if (text) watch::texts.push_back(text);
    __real__Z12ui_text_drawP9ui_canvasPK18ui_text_style_infoiPKcfff(canvas, style, align, text, x, y, opacity);
}
}

namespace {

class LoadingLook : public ::testing::Test {
protected:
    void SetUp() override {
        menu_ = modern_menu_create();
        ASSERT_NE(menu_, nullptr);
        // Opaque black is the known background: a pixel that still has this value after a render
        // had nothing visible drawn on it.
        pixels_.assign(size_t(480) * 270, 0xFF000000u);
        // The canvas draws straight into pixels_. Later refills keep the size, so the storage
        // doesn't move and this pointer stays valid. At 480 x 270 the canvas is a quarter of the
        // 1920 x 1080 design on each side.
        ui_canvas_init(&canvas_, pixels_.data(), 480, 270, 480);
        watch::texts.clear();
    }
    void TearDown() override { modern_menu_destroy(menu_); }
    // Compares whole strings, so "Cancel" isn't found when only "Cancelling..." was drawn.
    bool drew(const char* text) const {
        return std::find(watch::texts.begin(), watch::texts.end(), text) != watch::texts.end();
    }
    modern_menu* menu_ = nullptr;
    std::vector<uint32_t> pixels_;
    ui_canvas canvas_{};
};

// current_step counts from 0 and the counter from 1, so step 1 of six reads "Step 2 of 4". Counts
// above four are cut to four and the position is held to that limit: step 5 reads "Step 4 of 4".
// With no steps both numbers are 0, even when current_step is 3.
TEST_F(LoadingLook, LiveLayerListsAtMostFourStepsAndCountsThem) {
    const char* names[6] = {"One", "Two", "Three", "Four", "Five", "Six"};
    struct steps_case {
        uint32_t count, current;
        std::vector<std::string> shown;
        const char* counter;
    };
    const steps_case cases[] = {
        {6, 5, {"One", "Two", "Three", "Four"}, "Step 4 of 4"},
        {6, 1, {"One", "Two", "Three", "Four"}, "Step 2 of 4"},
        {2, 0, {"One", "Two"}, "Step 1 of 2"},
        {0, 3, {}, "Step 0 of 0"},
    };
    for (const steps_case& sc : cases) {
        modern_menu_loading_view view{};
        view.step_names = names;
        view.step_count = sc.count;
        view.current_step = sc.current;
        view.tick = 77;
        watch::texts.clear();
        ASSERT_EQ(modern_menu_render_loading(menu_, &view, &canvas_, 1), 1);
        std::vector<std::string> shown;
        // The title and counter are recorded too, so only texts that are step names are kept, in
        // the order they were drawn.
        for (const std::string& t : watch::texts)
            if (std::find(std::begin(names), std::end(names), t) != std::end(names)) shown.push_back(t);
        EXPECT_EQ(shown, sc.shown) << sc.count << "/" << sc.current;
        EXPECT_TRUE(drew(sc.counter)) << sc.counter;
        EXPECT_TRUE(drew("Loading"));  // a missing title
    }
}

// The "Cancel" hint needs both state 0 and cancellable. State 2 has its own message, while an
// unlisted state such as 7 falls back to "Cancelling..." even when cancellable is 0.
TEST_F(LoadingLook, FooterOffersCancelOnlyWhileNothingIsCancelling) {
    struct footer_case {
        uint32_t state;
        uint8_t cancellable;
        bool hint;
        const char* message;
    };
    const footer_case cases[] = {
        {0, 1, true, nullptr},
        {0, 0, false, nullptr},
        {1, 1, false, "Cancelling..."},
        {2, 1, false, "Closing after the current step..."},
        {7, 0, false, "Cancelling..."},
    };
    for (const footer_case& fc : cases) {
        modern_menu_loading_view view{};
        view.cancel_state = fc.state;
        view.cancellable = fc.cancellable;
        watch::texts.clear();
        ASSERT_EQ(modern_menu_render_loading(menu_, &view, &canvas_, 0), 1);
        EXPECT_EQ(drew("Cancel"), fc.hint) << fc.state << "/" << int(fc.cancellable);
        if (fc.message) { EXPECT_TRUE(drew(fc.message)) << fc.message; }
        // Where no message is expected, this makes sure that neither of the two was drawn.
        EXPECT_EQ(drew("Cancelling...") || drew("Closing after the current step..."), fc.message != nullptr);
    }
}

TEST_F(LoadingLook, AnErrorCardShowsWhyInPlaceOfTheStepsAndOffersToClose) {
    const char* names[2] = {"One", "Two"};
    modern_menu_loading_view view{};
    view.title = "Your game could not start";
    view.step_names = names;
    view.step_count = 2;
    // Cancelling is allowed here on purpose: the error must still replace "Cancel" with "Close".
    view.cancellable = 1;
    view.error = "game.pack: Pack rejected: size_mismatch";
    ASSERT_EQ(modern_menu_render_loading(menu_, &view, &canvas_, 0), 1);
    EXPECT_TRUE(drew("Close"));
    EXPECT_FALSE(drew("Cancel")) << "nothing runs that could be cancelled";
    watch::texts.clear();
    ASSERT_EQ(modern_menu_render_loading(menu_, &view, &canvas_, 1), 1);
    // A copy, because the second render below draws into the same pixels.
    const std::vector<uint32_t> failed = pixels_;
    EXPECT_TRUE(drew("Your game could not start"));
    EXPECT_FALSE(drew("One") || drew("Step 1 of 2")) << "no steps under an error";
    // The reason's lines below the title, where the steps would stand, at design (490..1430,
    // 600..700), a quarter of that here.
    pixels_.assign(pixels_.size(), 0xFF000000u);
    // The list isn't emptied here. That is harmless, as the check above showed that "Step 1 of 2"
    // wasn't in it, so finding it now means this render drew it.
    view.error = "";
    ASSERT_EQ(modern_menu_render_loading(menu_, &view, &canvas_, 1), 1);
    EXPECT_TRUE(drew("Step 1 of 2")) << "an empty error is none";
    size_t differ = 0;
    // On the canvas this covers rows 150 to 174 and columns 122 to 356, or 25 * 235 = 5875 pixels.
    // More than 100 must differ between the error and the steps.
    for (size_t y = 600 / 4; y < 700 / 4; ++y)
        for (size_t x = 490 / 4; x < 1430 / 4; ++x) differ += failed[y * 480 + x] != pixels_[y * 480 + x];
    EXPECT_GT(differ, 100u);
}

TEST_F(LoadingLook, PhaseChipMovesTheListUp) {
    const char* names[1] = {"Reading"};
    modern_menu_loading_view view{};
    view.title = "Starting";
    view.step_names = names;
    view.step_count = 1;
    std::vector<uint32_t> without, with;
    ASSERT_EQ(modern_menu_render_loading(menu_, &view, &canvas_, 1), 1);
    without = pixels_;
    // Without this refill the first render would remain under the second, and the chip pixel could
    // no longer be put down to the phase alone.
    pixels_.assign(pixels_.size(), 0xFF000000u);
    view.phase = "Courses";
    ASSERT_EQ(modern_menu_render_loading(menu_, &view, &canvas_, 1), 1);
    with = pixels_;
    EXPECT_TRUE(drew("Courses"));
    // The chip's gold at design (500, 595) is a quarter of that here; without a phase nothing
    // is drawn there.
    const uint32_t chip = with[size_t(595 / 4) * 480 + 500 / 4];
    EXPECT_GT((chip >> 16) & 255u, 200u);
    EXPECT_GT((chip >> 8) & 255u, 150u);
    EXPECT_EQ(without[size_t(595 / 4) * 480 + 500 / 4], 0xFF000000u);
}

}  // namespace
