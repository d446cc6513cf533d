/*
 * Exercises the on-screen touch buttons, first as plain calculations and then as a live input
 * source. The TouchLayout tests call the layout, overlay size and alpha mask functions without
 * starting SDL. The fixture starts SDL and a software renderer, and its finger() helper looks up a
 * button's centre and sends a synthetic event there; the tests then compare the bits newly
 * pressed, the bits still held and the presses latched until they are taken. Finger state lives in
 * the overlay module rather than the fixture, so it has to be enabled and cleared before each test
 * and closed afterwards.
 */
#include "platform/touch_overlay.h"

#include "platform/input_devices.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <vector>

namespace {

// A software renderer over a 1280 x 720 surface gives the output size for hit testing.
class TouchOverlay : public ::testing::Test {
protected:
    // The overlay functions take no handle, so without the enable and clear at the end a test
    // would start with the fingers and latched presses left by the one before it.
    void SetUp() override {
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        surface = SDL_CreateSurface(1280, 720, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_NE(surface, nullptr);
        renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        orvane_mobile_touch_configure(1);
        orvane_mobile_touch_clear();
    }
    // GoogleTest also runs this after a fatal assertion in SetUp, hence the null checks. The
    // renderer is destroyed before the surface because it draws into the surface's pixels.
    void TearDown() override {
        orvane_mobile_touch_close();
        orvane_mobile_touch_configure(0);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_DestroySurface(surface);
        SDL_Quit();
    }
    // A finger event at the centre of button `index` of the 1280 x 720 layout (-1: off every button).
    uint16_t finger(SDL_EventType type, SDL_FingerID id, int index) {
        orvane_touch_button buttons[ORVANE_TOUCH_BUTTON_COUNT];
        orvane_mobile_touch_layout(1280, 720, buttons, ORVANE_TOUCH_BUTTON_COUNT);
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchID = 1;
        e.tfinger.fingerID = id;
        // SDL gives finger positions as fractions of the window, so pixel centres are divided by
        // the output size: A at x 1191.1 becomes about 0.93.
        e.tfinger.x = index < 0 ? 0.5f : buttons[index].x / 1280.0f;
        e.tfinger.y = index < 0 ? 0.1f : buttons[index].y / 720.0f;
        // The result holds the menu bits that this event newly pressed, not everything that is
        // held.
        return orvane_mobile_touch_event(&e, renderer);
    }
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
};

TEST(TouchLayout, PlacesTheButtonsForTheOutput) {
    orvane_touch_button b[ORVANE_TOUCH_BUTTON_COUNT];
    ASSERT_EQ(orvane_mobile_touch_layout(1280, 720, b, ORVANE_TOUCH_BUTTON_COUNT), 10);
    EXPECT_NEAR(b[0].radius, 55.38, 0.01);
    // Buttons 0 and 1 lie on either side of the pad at the same height, so their midpoint is the
    // pad centre. It sits 191.4 from the left edge and 720 - 528.6 = 191.4 from the bottom.
    const float pad_x = (b[0].x + b[1].x) / 2, pad_y = b[0].y;
    EXPECT_NEAR(pad_x, 191.4, 0.05);
    EXPECT_NEAR(pad_y, 528.6, 0.06);
    EXPECT_STREQ(b[4].label, "A");
    EXPECT_NEAR(b[4].x, 1191.1, 0.05);
    EXPECT_NEAR(b[4].y, 528.6, 0.06);
    EXPECT_STREQ(b[8].label, "START");
    EXPECT_NEAR(b[8].x, 742.4, 0.05);
    EXPECT_NEAR(b[8].y, 639.4, 0.05);
    // A button carries separate bits for menus and for driving, so the two words must not be
    // compared with each other.
    EXPECT_EQ(b[7].menu_bit, 0x200);
    EXPECT_EQ(b[7].driving_bit, 0x40);
    orvane_touch_button one[1] = {};
    // With room for one entry the result is still the full count of 10, so it must not be read as
    // the number of entries written.
    EXPECT_EQ(orvane_mobile_touch_layout(1280, 720, one, 1), 10);
    EXPECT_STREQ(one[0].label, "<");
    EXPECT_EQ(orvane_mobile_touch_layout(0, 720, b, 10), 0);
    EXPECT_EQ(orvane_mobile_touch_layout(1280, -1, b, 10), 0);
}

TEST(TouchLayout, ReducesLargeOverlays) {
    const struct {
        int w, h, ow, oh;
    } cases[] = {{8000, 6000, 1067, 800}, {1280, 720, 1280, 720}, {1600, 900, 1600, 900}, {5000, 10, 3750, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        int ow = 0, oh = 0;
        ASSERT_EQ(orvane_mobile_touch_overlay_size(c.w, c.h, &ow, &oh), 1);
        EXPECT_EQ(ow, c.ow);
        EXPECT_EQ(oh, c.oh);
    }
    int ow = 0, oh = 0;
    EXPECT_EQ(orvane_mobile_touch_overlay_size(0, 5, &ow, &oh), 0);
}

TEST(TouchLayout, AlphaMaskMakesSoftDiscs) {
    // Distances run from pixel centres, so with the disc at 10.5 pixel (10, 10) is at distance 0
    // and pixel (14, 10) at exactly 4, the radius. Half of the resting alpha 155 is 77.5, which is
    // cut to 77.
    orvane_touch_button button{"A", 0x1, 0x10, 10.5f, 10.5f, 4.0f};
    std::vector<uint32_t> pixels(20 * 20, 0xFF123456);
    // The mask replaces the top byte and leaves the colour 0x123456 alone, even where the result
    // is transparent.
    orvane_mobile_touch_alpha_mask(pixels.data(), 20, 20, &button, 1, 0);
    EXPECT_EQ(pixels[10 * 20 + 10], 0x9B123456u);  // inside: 155
    EXPECT_EQ(pixels[0], 0x00123456u);             // outside: transparent
    EXPECT_EQ(pixels[10 * 20 + 19], 0x00123456u);
    // The pixel whose centre lies on the radius is half covered.
    EXPECT_EQ(pixels[10 * 20 + 14] >> 24, 77u);
    orvane_mobile_touch_alpha_mask(pixels.data(), 20, 20, &button, 1, 0x1);
    EXPECT_EQ(pixels[10 * 20 + 10] >> 24, 225u);
    // A button hanging over the edge is clipped.
    orvane_touch_button corner{"B", 0x2, 0x20, 0.0f, 0.0f, 3.0f};
    // Three quarters of this disc fall outside the buffer and must not be written. Pixel 0 has its
    // centre about 0.71 from the corner, well inside radius 3, so it gets the full 155.
    orvane_mobile_touch_alpha_mask(pixels.data(), 20, 20, &corner, 1, 0);
    EXPECT_EQ(pixels[0] >> 24, 155u);
}

TEST_F(TouchOverlay, SlidingFromAToBSwitchesButtons) {
    EXPECT_EQ(finger(SDL_EVENT_FINGER_DOWN, 7, 4), 0x1);
    EXPECT_EQ(orvane_mobile_touch_driving(), 0x10);
    // Moving the same finger releases A and presses B in one event, so the result is B's bit
    // alone.
    EXPECT_EQ(finger(SDL_EVENT_FINGER_MOTION, 7, 5), 0x2);
    EXPECT_EQ(orvane_mobile_touch_driving(), 0x20);
    EXPECT_EQ(orvane_mobile_touch_frontend(), 0x2);
    EXPECT_EQ(finger(SDL_EVENT_FINGER_MOTION, 7, -1), 0);
    EXPECT_EQ(orvane_mobile_touch_driving(), 0);
    // The latch collects each press since the last read: A's 0x1 and B's 0x2 give 0x3 although
    // neither is held any more. Reading it empties it.
    EXPECT_EQ(orvane_mobile_touch_take_pressed(), 0x3);
    EXPECT_EQ(orvane_mobile_touch_take_pressed(), 0);
}

// A button stays held while at least one finger rests on it. The second finger reports no new
// press, and lifting the first releases nothing.
TEST_F(TouchOverlay, TwoFingersOnOneButton) {
    EXPECT_EQ(finger(SDL_EVENT_FINGER_DOWN, 1, 4), 0x1);
    EXPECT_EQ(finger(SDL_EVENT_FINGER_DOWN, 2, 4), 0);
    EXPECT_EQ(finger(SDL_EVENT_FINGER_UP, 1, 4), 0);
    EXPECT_EQ(orvane_mobile_touch_frontend(), 0x1);
    EXPECT_EQ(finger(SDL_EVENT_FINGER_UP, 2, 4), 0);
    EXPECT_EQ(orvane_mobile_touch_frontend(), 0);
}

TEST_F(TouchOverlay, TapsBetweenReadsAndCancels) {
    EXPECT_EQ(finger(SDL_EVENT_FINGER_DOWN, 3, 7), 0x200);
    EXPECT_EQ(finger(SDL_EVENT_FINGER_UP, 3, 7), 0);
    EXPECT_EQ(orvane_mobile_touch_driving(), 0);
    // The tap began and ended between two reads, so the held word has missed it; the latch still
    // delivers it once.
    EXPECT_EQ(orvane_mobile_touch_take_driving_pressed(), 0x40);
    EXPECT_EQ(orvane_mobile_touch_take_driving_pressed(), 0);
    finger(SDL_EVENT_FINGER_DOWN, 4, 7);
    // Unlike a normal lift, a cancelled touch also withdraws its latched press, so a gesture taken
    // over by the system does not trigger the button.
    EXPECT_EQ(finger(SDL_EVENT_FINGER_CANCELED, 4, 7), 0);
    EXPECT_EQ(orvane_mobile_touch_take_driving_pressed(), 0);
    EXPECT_EQ(orvane_mobile_touch_driving(), 0);
}

TEST_F(TouchOverlay, FocusLossClearsAndTheNextTouchIsFresh) {
    finger(SDL_EVENT_FINGER_DOWN, 1, 4);
    SDL_Event lost{};
    lost.type = SDL_EVENT_WINDOW_FOCUS_LOST;
    // Losing focus drops both the held fingers and the latched presses. That is why finger 2 then
    // counts as a new press on A, although finger 1 was never lifted.
    EXPECT_EQ(orvane_mobile_touch_event(&lost, renderer), 0);
    EXPECT_EQ(orvane_mobile_touch_frontend(), 0);
    EXPECT_EQ(orvane_mobile_touch_take_pressed(), 0);
    EXPECT_EQ(finger(SDL_EVENT_FINGER_DOWN, 2, 4), 0x1);
    // The forgotten finger's later events are unknown and change nothing.
    EXPECT_EQ(finger(SDL_EVENT_FINGER_UP, 1, 4), 0);
    EXPECT_EQ(orvane_mobile_touch_frontend(), 0x1);
}

TEST_F(TouchOverlay, SeventeenthFingerAndBadCoordinatesAreIgnored) {
    // Sixteen fingers that touch no button still use up the tracking slots, so the seventeenth is
    // ignored even though it lands on A.
    for (SDL_FingerID id = 1; id <= 16; ++id) finger(SDL_EVENT_FINGER_DOWN, id, -1);
    EXPECT_EQ(finger(SDL_EVENT_FINGER_DOWN, 17, 4), 0);
    EXPECT_EQ(orvane_mobile_touch_frontend(), 0);
    // The slots are freed first, otherwise the bad coordinates below would be turned away for lack
    // of room and prove nothing.
    orvane_mobile_touch_clear();
    SDL_Event e{};
    e.type = SDL_EVENT_FINGER_DOWN;
    e.tfinger.fingerID = 9;
    e.tfinger.x = NAN;
    e.tfinger.y = 0.5f;
    EXPECT_EQ(orvane_mobile_touch_event(&e, renderer), 0);
    e.tfinger.x = 1.5f;
    EXPECT_EQ(orvane_mobile_touch_event(&e, renderer), 0);
    EXPECT_EQ(orvane_mobile_touch_event(nullptr, renderer), 0);
    // Without a renderer nothing can be hit.
    e.tfinger.x = 0.93f;
    // This point is about (1190, 526), close to A's centre, so the missing renderer is the one
    // reason for the zero result.
    e.tfinger.y = 0.73f;
    EXPECT_EQ(orvane_mobile_touch_event(&e, nullptr), 0);
}

TEST_F(TouchOverlay, DisabledReadsNothingAndDrawsNothing) {
    finger(SDL_EVENT_FINGER_DOWN, 1, 7);
    // Switching off forgets the finger already down on button 7 along with its latched press,
    // which the four zero reads below confirm.
    orvane_mobile_touch_configure(0);
    EXPECT_EQ(finger(SDL_EVENT_FINGER_DOWN, 2, 4), 0);
    EXPECT_EQ(orvane_mobile_touch_frontend(), 0);
    EXPECT_EQ(orvane_mobile_touch_driving(), 0);
    EXPECT_EQ(orvane_mobile_touch_take_pressed(), 0);
    EXPECT_EQ(orvane_mobile_touch_take_driving_pressed(), 0);
    SDL_SetRenderDrawColor(renderer, 1, 2, 3, 255);
    SDL_RenderClear(renderer);
    SDL_FlushRenderer(renderer);
    // Drawing while disabled counts as success with nothing to do, so it returns 1 even for a null
    // renderer. While enabled, a null renderer returns 0.
    EXPECT_EQ(orvane_mobile_touch_draw(renderer), 1);
    SDL_FlushRenderer(renderer);
    // Indexing by row * 1280 relies on rows without padding: 1280 pixels of four bytes each. The
    // masks below drop the alpha byte.
    const uint32_t* p = static_cast<const uint32_t*>(surface->pixels);
    EXPECT_EQ(p[0] & 0xFFFFFF, 0x010203u);
    EXPECT_EQ(p[720 / 2 * 1280 + 1191] & 0xFFFFFF, 0x010203u);
    EXPECT_EQ(orvane_mobile_touch_draw(nullptr), 1);
}

TEST_F(TouchOverlay, PaintsTranslucentButtons) {
    orvane_touch_button b[ORVANE_TOUCH_BUTTON_COUNT];
    orvane_mobile_touch_layout(1280, 720, b, ORVANE_TOUCH_BUTTON_COUNT);
    const orvane_touch_button& a = b[4];
    // The sample lies 0.6 of a radius above the centre, clear of both the label in the middle and
    // the ring at the edge.
    const int x = static_cast<int>(a.x), y = static_cast<int>(a.y - 0.6f * a.radius);
    // The buffer starts with a nonzero value so that the zero expected at pixel 0 proves that
    // painting also clears the area outside the buttons.
    std::vector<uint32_t> pixels(1280 * 720, 0x12345678u);
    orvane_mobile_touch_paint(pixels.data(), 1280, 720, 0);
    EXPECT_EQ(pixels[y * 1280 + x], 0x9B102B48u);
    EXPECT_EQ(pixels[0], 0u);  // outside every button
    // The ring lies just inside the edge, in its own colour.
    const int ring_x = static_cast<int>(a.x + a.radius - 2.0f);
    EXPECT_EQ(pixels[static_cast<int>(a.y) * 1280 + ring_x] & 0xFFFFFFu, 0xB8D8F3u);
    // The label is drawn in white on the resting button.
    int white = 0;
    for (int dy = -10; dy <= 10; ++dy)
        for (int dx = -10; dx <= 10; ++dx)
            white += (pixels[(static_cast<int>(a.y) + dy) * 1280 + static_cast<int>(a.x) + dx] & 0xFFFFFFu) == 0xFFFFFFu;
    EXPECT_GT(white, 10);
    // The same buffer is painted again: the held colour has to replace the resting one, not blend
    // with it. Alpha rises from 0x9B (155) to 0xE1 (225).
    orvane_mobile_touch_paint(pixels.data(), 1280, 720, 0x1);  // A held
    EXPECT_EQ(pixels[y * 1280 + x], 0xE1FFD21Eu);
    EXPECT_EQ(pixels[static_cast<int>(b[5].y) * 1280 + static_cast<int>(b[5].x) - static_cast<int>(0.6f * a.radius)],
              0x9B102B48u);  // B stays at rest
}

TEST_F(TouchOverlay, DrawingPutsTheOverlayOverTheOutput) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    EXPECT_EQ(orvane_mobile_touch_draw(renderer), 1) << SDL_GetError();
    SDL_FlushRenderer(renderer);
    orvane_touch_button b[ORVANE_TOUCH_BUTTON_COUNT];
    orvane_mobile_touch_layout(1280, 720, b, ORVANE_TOUCH_BUTTON_COUNT);
    // Reads the surface memory directly, so the renderer must be flushed before each use or queued
    // drawing would be missing.
    const auto output = [&](float fx, float fy) {
        return static_cast<const uint32_t*>(surface->pixels)[static_cast<int>(fy) * 1280 + static_cast<int>(fx)];
    };
    // 0x102B48 at alpha 155 over black, give or take the renderer's rounding.
    const uint32_t resting = output(b[4].x, b[4].y - 0.6f * b[4].radius);
    // For red this is 16 * 155 / 255, about 9.7. A tolerance of 1.5 accepts either rounding
    // direction.
    EXPECT_NEAR(double((resting >> 16) & 255), 0x10 * 155 / 255.0, 1.5);
    EXPECT_NEAR(double((resting >> 8) & 255), 0x2B * 155 / 255.0, 1.5);
    EXPECT_NEAR(double(resting & 255), 0x48 * 155 / 255.0, 1.5);
    EXPECT_EQ(output(640, 40) & 0xFFFFFFu, 0u);
    // Holding A redraws it bright.
    EXPECT_EQ(finger(SDL_EVENT_FINGER_DOWN, 1, 4), 0x1);
    // Clearing to black first matters, because blending the held button over the resting one would
    // give different colours.
    SDL_RenderClear(renderer);
    EXPECT_EQ(orvane_mobile_touch_draw(renderer), 1) << SDL_GetError();
    SDL_FlushRenderer(renderer);
    const uint32_t held = output(b[4].x, b[4].y - 0.6f * b[4].radius);
    EXPECT_NEAR(double((held >> 16) & 255), 0xFF * 225 / 255.0, 1.5);
    EXPECT_NEAR(double((held >> 8) & 255), 0xD2 * 225 / 255.0, 1.5);
    EXPECT_EQ(orvane_mobile_touch_draw(nullptr), 0);
}

TEST_F(TouchOverlay, InputConfigurationSwitchesTheOverlayAndPlayerOneDrivesByTouch) {
    orvane_settings settings{};
    orvane_settings_defaults(&settings);
    settings.touch_controls = 0;
    orvane_sdl_input_configure(&settings);
    // The fixture had switched the overlay on, so this zero shows that the settings took over.
    EXPECT_EQ(finger(SDL_EVENT_FINGER_DOWN, 1, 4), 0);
    EXPECT_EQ(orvane_sdl_keyboard_driving(), 0);

    settings.touch_controls = 1;
    orvane_sdl_input_configure(&settings);
    EXPECT_EQ(finger(SDL_EVENT_FINGER_DOWN, 2, 4), 0x1);
    // The event reports the menu bit 0x200, while the driving word below carries the same button
    // as 0x40, joined with A's 0x10 to make 0x50.
    EXPECT_EQ(finger(SDL_EVENT_FINGER_DOWN, 3, 7), 0x200);
    // No key is held: the word is the overlay's accelerate and hop.
    EXPECT_EQ(orvane_sdl_keyboard_driving(), 0x50);
    // Touch input is merged into the first player's word and must not leak into the second
    // player's.
    EXPECT_EQ(orvane_sdl_keyboard2_driving(), 0);

    // The defaults switch the overlay off again.
    orvane_sdl_input_configure(nullptr);
    EXPECT_EQ(orvane_sdl_keyboard_driving(), 0);
}

}  // namespace
