/*
 * Turns finger events into button bits for menus and driving, and draws the matching buttons over
 * the frame. Each event updates the finger's slot, then rebuilds the held bits from all slots and
 * latches new presses until a take call collects them. Drawing reads the held menu bits and
 * repaints its cached texture only when they or the overlay size change, or a reset asks for it.
 * Hit testing and painting share one proportional layout, so the buttons on screen match the areas
 * that respond, though the overlay may be painted smaller and stretched.
 */
#include "platform/touch_overlay.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_render.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "canvas/ui_canvas.h"
#include "canvas/ui_shapes.h"
#include "canvas/ui_text.h"

namespace {

// 0x40 is HOP's driving bit and 0x80 is ITEM's. The other driving bits are read as held state and
// are not latched.
constexpr uint16_t DRIVING_TAP_BITS = 0xC0;  // hop and item survive a tap between two reads

// The button is an index into the layout table, or -1 while the finger rests on none. Such a slot
// stays active, so the finger can still slide onto a button.
struct finger_slot {
    SDL_TouchID touch;
    SDL_FingerID finger;
    int32_t button;
    uint8_t active;
};

// The size is that of the pixel buffer, which can be smaller than the output. The renderer is
// borrowed; the texture and pixels are released here.
struct overlay_record {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::unique_ptr<uint32_t[]> pixels;
    int width = 0;
    int height = 0;
    uint16_t drawn_menu = 0;
    bool redraw = true;
};

// Held bits follow the fingers now on the glass, while pressed bits stay set until they are taken
// or cleared.
struct touch_state {
    int enabled = 0;
    finger_slot slots[ORVANE_TOUCH_FINGER_SLOTS] = {};
    uint16_t held_menu = 0;
    uint16_t held_driving = 0;
    uint16_t pressed_menu = 0;
    uint16_t pressed_driving = 0;
    overlay_record overlay;
};

// Built on first use and shared by the event, read and draw calls without a lock, so those belong
// on one thread.
touch_state& state() {
    static touch_state s;
    return s;
}

// The empty button is -1 because 0 is a real index, the "<" button.
void forget_fingers(touch_state& s) {
    for (finger_slot& slot : s.slots) slot = finger_slot{0, 0, -1, 0};
    s.held_menu = s.held_driving = s.pressed_menu = s.pressed_driving = 0;
    s.overlay.redraw = true;
}

bool valid_coordinate(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

// A size of 0 by 0 tells the event code to skip hit testing.
void output_size(SDL_Renderer* renderer, int* w, int* h) {
    *w = 0;
    *h = 0;
    if (renderer == nullptr || !SDL_GetCurrentRenderOutputSize(renderer, w, h)) *w = *h = 0;
}

// Each button's disc, ring and label, brighter while its menu bits are held.
void paint_buttons(uint32_t* pixels, int width, int height, const orvane_touch_button* buttons, int count,
                   uint16_t held_menu) {
    // The colours are opaque here because the alpha mask sets the final transparency afterwards.
    // The row stride is the width, so the buffer has no padding between rows.
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels, width, height, width);
    for (int i = 0; i < count; ++i) {
        const orvane_touch_button& b = buttons[i];
        const bool held = (b.menu_bit & held_menu) != 0;
        ui_paint fill;
        ui_paint_solid(&fill, held ? 0xFFFFD21Eu : 0xFF102B48u);
        ui_fill_circle(&canvas, &fill, b.x, b.y, b.radius, 1.0f, 1.0f);
        ui_stroke_circle(&canvas, held ? 0xFFFFFFFFu : 0xFFB8D8F3u, b.x, b.y, b.radius - 1.0f, 2.0f, 1.0f);
        ui_text_style_info style, fitted;
        ui_text_style(&style, UI_FONT_BLACK, held ? 0xFF142B46u : 0xFFFFFFFFu, 0.73f * b.radius);
        ui_text_fit(&fitted, &style, b.label, 1.7f * b.radius);
        ui_text_draw_centered(&canvas, &fitted, 1, b.label, b.x, b.y, 1.0f);
    }
}

}  // namespace

// Enabling twice keeps the fingers already down; disabling, or switching on from off, starts with
// none.
void orvane_mobile_touch_configure(int enabled) {
    touch_state& s = state();
    const int flag = enabled != 0 ? 1 : 0;
    if (flag == 0 || flag != s.enabled) forget_fingers(s);
    s.enabled = flag;
}

// All sizes follow from the radius r and the margin m. For 1500 by 1300, r is min(100, 100) = 100,
// m is 45.5, and the left cross is centred at (345.5, 954.5), which puts "<" at x 160.5.
// Neighbouring discs in a cross have centres about 2.62 r apart, so they do not overlap.
int orvane_mobile_touch_layout(int width, int height, orvane_touch_button* buttons, int capacity) {
    if (width <= 0 || height <= 0) return 0;
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    const float r = std::min(W / 15.0f, H / 13.0f);
    const float m = std::min(W, H) * 0.035f;
    const float X = 3.0f * r + m, Y = H - m - 3.0f * r, s = 1.85f * r;
    // Finger slots store positions in this table, so its order must not depend on the size. START
    // and SEL have no driving bit.
    const orvane_touch_button all[ORVANE_TOUCH_BUTTON_COUNT] = {
        {"<", 0x20, 0x01, X - s, Y, r},
        {">", 0x10, 0x02, X + s, Y, r},
        {"UP", 0x40, 0x04, X, Y - s, r},
        {"DN", 0x80, 0x08, X, Y + s, r},
        {"A", 0x1, 0x10, W - X + s, Y, r},
        {"B", 0x2, 0x20, W - X, Y + s, r},
        {"ITEM", 0x100, 0x80, W - X - s, Y, r},
        {"HOP", 0x200, 0x40, W - X, Y - s, r},
        {"START", 0x8, 0, 0.58f * W, H - m - r, r},
        {"SEL", 0x4, 0, 0.42f * W, H - m - r, r},
    };
    if (buttons != nullptr)
        for (int i = 0; i < std::min(capacity, ORVANE_TOUCH_BUTTON_COUNT); ++i) buttons[i] = all[i];
    // The full count is returned even when the capacity is smaller or no array was given.
    return ORVANE_TOUCH_BUTTON_COUNT;
}

// Returns the menu bits that this event newly pressed, and 0 when nothing new went down.
uint16_t orvane_mobile_touch_event(const SDL_Event* event, SDL_Renderer* renderer) {
    touch_state& s = state();
    if (s.enabled == 0 || event == nullptr) return 0;
    const uint32_t type = event->type;
    // The finger-up events may never arrive once the window is out of use, so everything is
    // released here to keep buttons from sticking.
    if (type == SDL_EVENT_WILL_ENTER_BACKGROUND || type == SDL_EVENT_DID_ENTER_BACKGROUND ||
        type == SDL_EVENT_WINDOW_FOCUS_LOST) {
        forget_fingers(s);
        return 0;
    }
    if (type != SDL_EVENT_FINGER_DOWN && type != SDL_EVENT_FINGER_UP && type != SDL_EVENT_FINGER_MOTION &&
        type != SDL_EVENT_FINGER_CANCELED)
        return 0;
    const SDL_TouchFingerEvent& f = event->tfinger;
    const bool valid = valid_coordinate(f.x) && valid_coordinate(f.y);
    finger_slot* slot = nullptr;
    finger_slot* free_slot = nullptr;
    // The search goes on past the first free slot, since the finger's own slot may come later.
    for (finger_slot& candidate : s.slots) {
        if (candidate.active && candidate.touch == f.touchID && candidate.finger == f.fingerID) {
            slot = &candidate;
            break;
        }
        if (!candidate.active && free_slot == nullptr) free_slot = &candidate;
    }
    if (slot == nullptr) {
        // Only a valid finger-down takes a slot. A finger still on the glass after a reset is
        // therefore ignored until it lifts and presses again, as is one that finds all slots
        // taken.
        if (type != SDL_EVENT_FINGER_DOWN || !valid || free_slot == nullptr) return 0;
        slot = free_slot;
        *slot = finger_slot{f.touchID, f.fingerID, -1, 1};
    }
    // Remembered before the slot's button is wiped, so that the cancelled button's latched tap can
    // be withdrawn below.
    const int32_t cancelled_button = type == SDL_EVENT_FINGER_CANCELED ? slot->button : -1;
    // The button is found afresh on each event, so sliding off one releases it and sliding onto
    // another presses that.
    slot->button = -1;
    if (type == SDL_EVENT_FINGER_UP || type == SDL_EVENT_FINGER_CANCELED) slot->active = 0;

    int w = 0, h = 0;
    output_size(renderer, &w, &h);
    orvane_touch_button buttons[ORVANE_TOUCH_BUTTON_COUNT];
    if (orvane_mobile_touch_layout(w, h, buttons, ORVANE_TOUCH_BUTTON_COUNT) == 0)
        orvane_mobile_touch_layout(240, 160, buttons, ORVANE_TOUCH_BUTTON_COUNT);
    if ((type == SDL_EVENT_FINGER_DOWN || type == SDL_EVENT_FINGER_MOTION) && valid && w > 0 && h > 0) {
        const float px = static_cast<float>(w) * f.x, py = static_cast<float>(h) * f.y;
        for (int i = 0; i < ORVANE_TOUCH_BUTTON_COUNT; ++i) {
            const float dx = px - buttons[i].x, dy = py - buttons[i].y;
            // Comparing squares avoids a square root, and the rim counts as a hit. In a 1500 by
            // 1300 output, a finger at (0.107, 0.734) lands at about (160.5, 954.2), inside "<".
            if (dx * dx + dy * dy <= buttons[i].radius * buttons[i].radius) {
                slot->button = i;
                break;
            }
        }
    }

    // Rebuilding from all slots keeps a button held when one of two fingers on it lifts.
    uint16_t menu = 0, driving = 0;
    for (const finger_slot& held : s.slots)
        if (held.active && held.button >= 0) {
            menu |= buttons[held.button].menu_bit;
            driving |= buttons[held.button].driving_bit;
        }
    // Compared with the old held bits before they are overwritten. With A held, adding ITEM takes
    // the menu bits from 0x1 to 0x101, so 0x100 is new; the driving bits gain 0x80, which passes
    // the tap mask.
    const uint16_t new_menu = menu & static_cast<uint16_t>(~s.held_menu);
    const uint16_t new_driving = driving & static_cast<uint16_t>(~s.held_driving) & DRIVING_TAP_BITS;
    s.held_menu = menu;
    s.held_driving = driving;
    s.pressed_menu |= new_menu;
    s.pressed_driving |= new_driving;
    // A cancelled touch neither hops nor fires.
    if (cancelled_button >= 0) s.pressed_driving &= static_cast<uint16_t>(~buttons[cancelled_button].driving_bit);
    return new_menu;
}

uint16_t orvane_mobile_touch_driving() { return state().enabled ? state().held_driving : 0; }

uint16_t orvane_mobile_touch_frontend() { return state().enabled ? state().held_menu : 0; }

// Reading clears the latch, so a press is handed out once. While touch is disabled the latch is
// emptied and 0 returned.
uint16_t orvane_mobile_touch_take_pressed() {
    touch_state& s = state();
    const uint16_t bits = s.enabled ? s.pressed_menu : 0;
    s.pressed_menu = 0;
    return bits;
}

// Reports a hop or item tap even if the finger went down and up since the last read, when the held
// bits no longer show it.
uint16_t orvane_mobile_touch_take_driving_pressed() {
    touch_state& s = state();
    const uint16_t bits = s.enabled ? s.pressed_driving : 0;
    s.pressed_driving = 0;
    return bits;
}

void orvane_mobile_touch_clear() { forget_fingers(state()); }

int orvane_mobile_touch_overlay_size(int width, int height, int* out_width, int* out_height) {
    if (width <= 0 || height <= 0 || out_width == nullptr || out_height == nullptr) return 0;
    int64_t w = width, h = height;
    // Each round cuts both sides to three quarters: 1920 by 1080 is 2073600 pixels, so it becomes
    // 1440 by 810, or 1166400. The 64-bit product cannot overflow, and the floor of 1 keeps a very
    // thin output from shrinking to nothing.
    while (w > 4096 || h > 4096 || w * h > 1440000) {
        w = std::max<int64_t>(1, w * 3 / 4);
        h = std::max<int64_t>(1, h * 3 / 4);
    }
    *out_width = static_cast<int>(w);
    *out_height = static_cast<int>(h);
    return 1;
}

// Discards the alpha left by painting and sets it from the distance to each disc, keeping the
// colours.
void orvane_mobile_touch_alpha_mask(uint32_t* pixels, int width, int height, const orvane_touch_button* buttons,
                                    int count, uint16_t held_menu) {
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < area; ++i) pixels[i] &= 0x00FFFFFFu;
    if (buttons == nullptr) return;
    for (int b = 0; b < count; ++b) {
        const orvane_touch_button& button = buttons[b];
        const float peak = (button.menu_bit & held_menu) != 0 ? 225.0f : 155.0f;
        // The bounding square, one pixel wider on every side, clipped to the overlay.
        const int x0 = std::max(0, static_cast<int>(std::floor(button.x - button.radius)) - 1);
        const int y0 = std::max(0, static_cast<int>(std::floor(button.y - button.radius)) - 1);
        const int x1 = std::min(width - 1, static_cast<int>(std::ceil(button.x + button.radius)) + 1);
        const int y1 = std::min(height - 1, static_cast<int>(std::ceil(button.y + button.radius)) + 1);
        for (int y = y0; y <= y1; ++y) {
            uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
            for (int x = x0; x <= x1; ++x) {
                const float dx = static_cast<float>(x) + 0.5f - button.x, dy = static_cast<float>(y) + 0.5f - button.y;
                // Coverage falls from 1 to 0 across the one pixel centred on the rim. A pixel
                // centre exactly on the rim gets 0.5, so alpha 77 when idle and 112 when held.
                const float coverage = std::clamp(button.radius + 0.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
                const uint32_t alpha = static_cast<uint32_t>(coverage * peak);
                // Keeping the larger alpha means overlapping discs do not add up and their order
                // does not matter.
                if (alpha > (row[x] >> 24)) row[x] = (row[x] & 0x00FFFFFFu) | (alpha << 24);
            }
        }
    }
}

// The mask must come last, because it replaces the alpha that painting wrote.
void orvane_mobile_touch_paint(uint32_t* pixels, int width, int height, uint16_t held_menu) {
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    std::fill_n(pixels, static_cast<size_t>(width) * static_cast<size_t>(height), 0u);
    orvane_touch_button buttons[ORVANE_TOUCH_BUTTON_COUNT];
    orvane_mobile_touch_layout(width, height, buttons, ORVANE_TOUCH_BUTTON_COUNT);
    paint_buttons(pixels, width, height, buttons, ORVANE_TOUCH_BUTTON_COUNT, held_menu);
    orvane_mobile_touch_alpha_mask(pixels, width, height, buttons, ORVANE_TOUCH_BUTTON_COUNT, held_menu);
}

// Returns 1 when touch is disabled, since there is nothing to draw, and 0 when a step fails.
int orvane_mobile_touch_draw(SDL_Renderer* renderer) {
    touch_state& s = state();
    if (s.enabled == 0) return 1;
    int ow = 0, oh = 0;
    if (renderer == nullptr || !SDL_GetCurrentRenderOutputSize(renderer, &ow, &oh) || ow <= 0 || oh <= 0) return 0;
    int w = 0, h = 0;
    orvane_mobile_touch_overlay_size(ow, oh, &w, &h);
    overlay_record& o = s.overlay;
    if (o.renderer != renderer || o.width != w || o.height != h || o.pixels == nullptr) {
        if (o.texture != nullptr) SDL_DestroyTexture(o.texture);
        o.texture = nullptr;
        // The non-throwing form gives null on failure, which is reported through SDL's error text;
        // the next draw tries again.
        o.pixels.reset(new (std::nothrow) uint32_t[static_cast<size_t>(w) * static_cast<size_t>(h)]);
        o.renderer = renderer;
        o.width = o.pixels != nullptr ? w : 0;
        o.height = o.pixels != nullptr ? h : 0;
        o.redraw = true;
        if (o.pixels == nullptr) {
            SDL_SetError("Cannot allocate touch overlay");
            return 0;
        }
    }
    if (o.texture == nullptr) {
        o.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (o.texture == nullptr) return 0;
        if (!SDL_SetTextureBlendMode(o.texture, SDL_BLENDMODE_BLEND)) return 0;
        // A new texture has no defined contents, so it must be filled before it is shown.
        o.redraw = true;
    }
    // Every button has a menu bit, so the held menu bits alone decide how the overlay looks.
    if (o.redraw || o.drawn_menu != s.held_menu) {
        orvane_mobile_touch_paint(o.pixels.get(), w, h, s.held_menu);
        if (!SDL_UpdateTexture(o.texture, nullptr, o.pixels.get(), w * 4)) return 0;
        // Recorded only after the upload succeeds, so a failed one is repeated on the next draw.
        o.drawn_menu = s.held_menu;
        o.redraw = false;
    }
    if (!SDL_SetTextureScaleMode(o.texture, SDL_SCALEMODE_LINEAR)) return 0;
    return SDL_RenderTexture(renderer, o.texture, nullptr, nullptr) ? 1 : 0;
}

// Has to run while the renderer is alive, because SDL destroys a renderer's textures with it. The
// enabled flag is kept, so a later draw builds the overlay again.
void orvane_mobile_touch_close() {
    touch_state& s = state();
    if (s.overlay.texture != nullptr) SDL_DestroyTexture(s.overlay.texture);
    s.overlay = overlay_record{};
    forget_fingers(s);
}
