// On-screen buttons for touch screens: a four-way pad, four action buttons, START and SELECT,
// turned into menu bits and player one's driving bits. One process-wide state, main thread only;
// while switched off every function does nothing and reports no buttons.
#pragma once

#include <cstdint>

union SDL_Event;
struct SDL_Renderer;

constexpr int ORVANE_TOUCH_BUTTON_COUNT = 10;
constexpr int ORVANE_TOUCH_FINGER_SLOTS = 16;

struct orvane_touch_button {
    const char* label;
    uint16_t menu_bit;
    uint16_t driving_bit;  // 0 for START and SELECT
    float x, y;            // centre in output pixels
    float radius;
};

// Switches the overlay; switching off or changing clears fingers, held and pressed bits.
void orvane_mobile_touch_configure(int enabled);
// Lays the ten buttons out for a width x height output into up to `capacity` records; returns
// 10, or 0 (nothing written) for a non-positive size.
int orvane_mobile_touch_layout(int width, int height, orvane_touch_button* buttons, int capacity);
// Feeds one SDL event; returns the menu bits it newly pressed. The renderer's output size is
// used for hit testing.
uint16_t orvane_mobile_touch_event(const SDL_Event* event, SDL_Renderer* renderer);
uint16_t orvane_mobile_touch_driving();
uint16_t orvane_mobile_touch_frontend();
// Newly pressed bits since the last take (cleared in any case).
uint16_t orvane_mobile_touch_take_pressed();
uint16_t orvane_mobile_touch_take_driving_pressed();
void orvane_mobile_touch_clear();
// Draws the overlay over the whole output: 1 on success or when switched off, 0 on failure.
int orvane_mobile_touch_draw(SDL_Renderer* renderer);
// Releases the texture and buffer and forgets every finger; the switch keeps its value.
void orvane_mobile_touch_close();

// The overlay's pixel size for an output: reduced by three quarters per step while above 4096
// on a side or 1,440,000 pixels. 0 for a non-positive output.
int orvane_mobile_touch_overlay_size(int width, int height, int* out_width, int* out_height);
// Paints the whole overlay into `pixels` (width x height, tightly packed): cleared to 0, each
// button's disc, ring and label through the vector canvas, then the alpha mask below.
void orvane_mobile_touch_paint(uint32_t* pixels, int width, int height, uint16_t held_menu);
// Replaces the alpha of `pixels` (width x height, tightly packed) with the buttons' soft discs:
// 225 for buttons whose menu bits are in `held_menu`, 155 otherwise, 0 outside every button.
void orvane_mobile_touch_alpha_mask(uint32_t* pixels, int width, int height, const orvane_touch_button* buttons,
                                    int count, uint16_t held_menu);
