// Keys, wheel and pointer of the workshop. The menu button word reaches it through ticks; these
// are the extras the shell offers before its own handling.
#include <cmath>

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_mouse.h>

#include "workshop/course_editor_host.h"
#include "workshop/course_editor_host_internal.h"

namespace {

// Turns key, wheel and pointer events into workshop actions, answering 1 for an event taken and 0
// for one left to the caller. Pointer positions are scaled from window to canvas units and go to
// the handler of the screen on top: prompt, chooser, radial menu or editing view. The handlers
// keep no hit boxes; they work out rows, bars and angles from the same numbers the drawing code
// uses, so a layout change must be made in both places. The canvas size they rely on is stored by
// the last render.
constexpr double kPi = 3.14159265358979323846;

int handle_key(course_editor_host* h, const SDL_KeyboardEvent& key) {
    // The shell's mod reload must not run under an open workshop.
    if (key.key == SDLK_F5) return 1;
    // With a chooser, prompt or menu up, keys go back to the caller, so no edit runs underneath;
    // F5 is taken before this check.
    if (key.repeat || h->chooser || h->prompt || h->menu_mode != COURSE_EDITOR_MENU_NONE) return 0;
    const bool ctrl = (key.mod & SDL_KMOD_CTRL) != 0;
    // The count, one past the last action, stands for no action: a plain S, Z or Y keeps it and is
    // returned unhandled.
    uint32_t action = COURSE_EDITOR_ACTION_COUNT;
    switch (key.key) {
        case SDLK_BACKSPACE:
        case SDLK_DELETE: action = COURSE_EDITOR_ACTION_DELETE; break;
        case SDLK_R: action = COURSE_EDITOR_ACTION_ROTATE; break;
        case SDLK_F6: action = COURSE_EDITOR_ACTION_TEST_DRIVE; break;
        case SDLK_PAGEUP: action = COURSE_EDITOR_ACTION_RAISE; break;
        case SDLK_PAGEDOWN: action = COURSE_EDITOR_ACTION_LOWER; break;
        case SDLK_S:
            if (ctrl) action = COURSE_EDITOR_ACTION_SAVE;
            break;
        case SDLK_Z:
            if (ctrl) action = COURSE_EDITOR_ACTION_UNDO;
            break;
        case SDLK_Y:
            if (ctrl) action = COURSE_EDITOR_ACTION_REDO;
            break;
        default: break;
    }
    if (action == COURSE_EDITOR_ACTION_COUNT) return 0;
    workshop::run_action(h, action);
    return 1;
}

// The grid point under a canvas position: 4 m snapped, halves away from zero, within reach.
int32_t snap(double metres) {
    const double limit = COURSE_EDITOR_HOST_REACH;
    double steps = std::round(metres / 4.0);
    // This bound counts 4 m steps and keeps the cast below defined; clamp_reach then limits the
    // metres. 6 m is 1.5 steps, rounds to 2 and gives 8.
    if (!(steps >= -limit)) steps = -limit;  // also NaN
    if (steps > limit) steps = limit;
    return workshop::clamp_reach(static_cast<int32_t>(steps) * 4);
}

void pointer_on_prompt(course_editor_host* h, float y, uint8_t button) {
    if (button != SDL_BUTTON_LEFT) return;
    const double hh = h->canvas_height;
    // Rows are 45 units high from 52.5 above the middle: on a 720-high canvas y 350 gives 42.5 /
    // 45, choice 0, and y 360 gives 52.5 / 45, choice 1.
    const double d = std::floor((y - hh / 2.0 + 52.5 * hh / 720.0) / (45.0 * hh / 720.0));
    if (!(d >= 0.0 && d <= 2.0)) return;
    h->prompt_choice = static_cast<uint32_t>(d);
    // The tick without buttons lets A go from up to down, a fresh press; the choice has to be set
    // before it.
    course_editor_host_tick(h, 0);
    course_editor_host_tick(h, ORVANE_BUTTON_A);
}

void pointer_on_chooser(course_editor_host* h, float y) {
    const double hh = h->canvas_height;
    if (!(y >= 0.22 * hh && y < 0.62 * hh)) return;
    // On a 720-high canvas rows are 36 high from 158.4: y 200 gives floor(41.6 / 36) + 1, slot 2.
    const double slot = std::floor((y - 0.22 * hh) / (0.05 * hh)) + 1.0;
    if (slot >= 1.0 && slot <= COURSE_EDITOR_HOST_SLOTS)
        workshop::open_slot_and_edit(h, static_cast<uint32_t>(slot));
}

void pointer_on_menu(course_editor_host* h, float x, float y, uint8_t button) {
    if (button == SDL_BUTTON_RIGHT) {
        h->menu_mode = COURSE_EDITOR_MENU_NONE;
        return;
    }
    if (button != SDL_BUTTON_LEFT) return;
    const uint32_t n = h->menu_mode == COURSE_EDITOR_MENU_PIECES ? workshop::kPieceMenuEntries
                                                                 : COURSE_EDITOR_ACTION_COUNT;
    // atan2 is 0 to the right and grows clockwise on a canvas whose y runs down; the quarter turn
    // moves 0 to the top, where entry 0 is drawn.
    double a = std::atan2(y - h->canvas_height / 2.0, x - h->canvas_width / 2.0) + kPi / 2.0;
    if (a < 0.0) a += 2.0 * kPi;
    // A left press picks the nearest entry by angle, however far from the boxes. The entries lie
    // on an ellipse, so entry 1 of 9 is seen at about 47 degrees, not 40: 1.17, still 1. Near a
    // full turn the rounding gives n, which wraps to 0.
    const uint32_t entry = static_cast<uint32_t>(std::lround(n * a / (2.0 * kPi))) % n;
    if (h->menu_mode == COURSE_EDITOR_MENU_PIECES)
        workshop::choose_piece(h, entry);
    else
        workshop::run_action(h, entry);
}

void pointer_on_editing(course_editor_host* h, float x, float y, int press, uint8_t button) {
    const double w = h->canvas_width, hh = h->canvas_height;
    if (y < 100.0 * hh / 720.0 || y > 620.0 * hh / 720.0) {
        if (!press) return;
        if (y > 620.0 * hh / 720.0)
            workshop::open_menu(h, COURSE_EDITOR_MENU_ACTIONS);
        else if (x < w / 3.0)
            workshop::open_menu(h, COURSE_EDITOR_MENU_PIECES);
        else if (x < 2.0 * w / 3.0)
            workshop::run_action(h, COURSE_EDITOR_ACTION_SAVE);
        else
            workshop::run_action(h, COURSE_EDITOR_ACTION_TEST_DRIVE);
        return;
    }
    const double zoom = h->zoom;
    // The inverse of the view's sx and sy: at zoom 10 with the camera at 0, 60 pixels right of the
    // middle is 6 m and snaps to 8.
    h->cursor_x = snap((x - w / 2.0) / zoom + h->camera_x);
    h->cursor_y = snap(h->camera_y - (y - hh / 2.0) / zoom);
    // Motion ends here; a press has moved the cursor first, so placing and selecting act at the
    // pressed point.
    if (!press) return;
    if (button == SDL_BUTTON_LEFT)
        workshop::place_brush(h);
    else if (button == SDL_BUTTON_RIGHT)
        workshop::select_at_cursor(h);
}

}  // namespace

int course_editor_host_event(course_editor_host* h, const SDL_Event* event, SDL_Window* window) {
    if (!h || !event || !h->active || h->drive) return 0;
    if (event->type == SDL_EVENT_KEY_DOWN) return handle_key(h, event->key);
    if (event->type == SDL_EVENT_MOUSE_WHEEL) {
        if (!h->chooser) {
            float zoom = h->zoom + event->wheel.y;
            h->zoom = zoom < 3.0f ? 3.0f : zoom > 24.0f ? 24.0f
                                                        : zoom;
        }
        return 1;
    }
    // Releases are taken too, so the shell does not act on one whose press was used here.
    if (event->type == SDL_EVENT_MOUSE_BUTTON_UP) return 1;
    if (event->type != SDL_EVENT_MOUSE_MOTION && event->type != SDL_EVENT_MOUSE_BUTTON_DOWN) return 0;
    const int press = event->type == SDL_EVENT_MOUSE_BUTTON_DOWN;
    float x = press ? event->button.x : event->motion.x;
    float y = press ? event->button.y : event->motion.y;
    const uint8_t button = press ? event->button.button : 0;
    if (!(h->canvas_width > 0.0f && h->canvas_height > 0.0f)) return 1;  // nothing drawn yet to point at
    int window_width = 0, window_height = 0;
    if (window && SDL_GetWindowSize(window, &window_width, &window_height) && window_width > 0 && window_height > 0) {
        x = x * h->canvas_width / static_cast<float>(window_width);
        y = y * h->canvas_height / static_cast<float>(window_height);
    }
    if (h->prompt) {
        if (press) pointer_on_prompt(h, y, button);
    } else if (h->chooser) {
        if (press) pointer_on_chooser(h, y);
    } else if (h->menu_mode != COURSE_EDITOR_MENU_NONE) {
        if (press) pointer_on_menu(h, x, y, button);
    } else {
        pointer_on_editing(h, x, y, press, button);
    }
    return 1;
}
