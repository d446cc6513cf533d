/*
 * Draws one complete picture of the classic menus from the flow record without changing it. The
 * render works on a private copy of the flow: from the transition timers it picks the page to
 * show, the phase values the page drawers read and a fade strength. The background, the page, the
 * menu chrome and the fade then follow in that order, each over the pixels of the one before. At
 * the native width the page drawer alone supplies the background; a wider frame gets an extended
 * one first, with the page in a centred native-width view.
 */
#include "frontend/frontend_presentation.h"

#include <algorithm>
#include <climits>

#include "frontend/course_menu.h"
#include "frontend/menu_backgrounds.h"
#include "frontend/menu_screens.h"
#include "frontend/menu_text.h"
#include "frontend/title_screen.h"

namespace {

constexpr uint32_t white = 0xFFFFFFFFu, black = 0xFF000000u;

// Widens a 5-bit channel to 8 bits by repeating its top bits, so both ends are exact: 0 stays 0,
// 31 gives 248 + 7 = 255, and 16 gives 132.
uint32_t expand5(uint32_t v) { return v * 8 + v / 4; }

// The pages whose render, when it succeeds, has covered its whole view: the title clears it, the
// menus draw their background over it.
bool page_covers_view(uint32_t page) {
    // The records page is left out, so on a wide frame its background is drawn in full.
    return page == ORVANE_PAGE_TITLE_INTRO || page == ORVANE_PAGE_TITLE_MENU || page == ORVANE_PAGE_MODE ||
           page == ORVANE_PAGE_TIME_TRIAL || page == ORVANE_PAGE_CHARACTER || page == ORVANE_PAGE_COURSE;
}

// With `around_view` (pages that cover their view only) the centred view is left as it is.
int render_extended_background(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, uint32_t page,
                               const orvane_frontend_presentation_context* context, orvane_software_frame* frame,
                               bool around_view) {
    // The menu background clears the frame itself (or stores every pixel) once its motion view
    // loads, so the wide frame is cleared here only when that may not happen.
    const auto menu_background = [&](uint32_t pattern, uint32_t fallback) {
        if (around_view) return menu_background_render_around_view(pack, flow, pattern, fallback, frame);
        orvane_frontend_motion motion{};
        if (!orvane_frontend_motion_load(pack, &motion)) orvane_software_frame_clear(frame, black);
        return orvane_menu_background_render(pack, flow, pattern, fallback, frame);
    };
    // Menu pages return from this switch; the title returns here only for an around-view draw.
    // What breaks out is cleared to black and handled by the second switch.
    switch (page) {
        case ORVANE_PAGE_MODE:
        case ORVANE_PAGE_TIME_TRIAL:
        case ORVANE_PAGE_CHARACTER:
            return menu_background(ORVANE_MENU_PATTERN, 0x21000);
        case ORVANE_PAGE_COURSE: {
            uint32_t pattern = ORVANE_COURSE_PATTERN;
            if (flow->mode != 3) {
                const uint32_t cup = flow->cup;
                if (cup == 10 || cup > 15) {
                    orvane_software_frame_clear(frame, black);
                    return ORVANE_FRONTEND_INVALID;
                }
                // Cups 0..4, 5..9 and 11..15 share the same five patterns, so cups 2, 7 and 13
                // each add 2. Cup 10 and cups above 15 belong to no such range and were refused
                // above. Battle keeps the base pattern.
                pattern += cup <= 4 ? cup : cup <= 9 ? cup - 5
                                                     : cup - 11;
            }
            return menu_background(pattern, pattern);
        }
        case ORVANE_PAGE_TITLE_INTRO:
        case ORVANE_PAGE_TITLE_MENU:
            if (around_view) return title_background_render_around_view(pack, context->title_backgrounds, flow, frame);
            break;
        default:
            break;
    }
    orvane_software_frame_clear(frame, black);
    switch (page) {
        case ORVANE_PAGE_TITLE_INTRO:
        case ORVANE_PAGE_TITLE_MENU:
            return orvane_title_background_render(pack, context->title_backgrounds, flow, frame);
        case ORVANE_PAGE_RECORDS: {
            const uint32_t f = flow->frame;
            // The pattern scrolls one pixel every four frames on both axes and repeats after 1024
            // frames. The vertical step is rounded up, so frame 5 gives x = 1 and y = -2.
            const int r = orvane_frontend_pattern_draw(pack, ORVANE_RECORDS_PATTERN, frame,
                                                       static_cast<int32_t>((f / 4) % 256),
                                                       -static_cast<int32_t>(((f % 1024) + 3) / 4));
            // Without a pattern the black clear stands as the background, so the page can still be
            // drawn.
            return r == ORVANE_FRONTEND_MISSING ? ORVANE_FRONTEND_DRAWN : r;
        }
        default:
            return ORVANE_FRONTEND_MISSING;
    }
}

int render_screen(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, uint32_t page,
                  const orvane_frontend_presentation_context* context, orvane_software_frame* frame) {
    switch (page) {
        case ORVANE_PAGE_TITLE_INTRO:
        case ORVANE_PAGE_TITLE_MENU:
            return orvane_title_render(pack, flow, page, frame);
        case ORVANE_PAGE_MODE:
        case ORVANE_PAGE_TIME_TRIAL:
            return orvane_menu_render(pack, flow, page, frame);
        case ORVANE_PAGE_CHARACTER:
            return orvane_character_menu_render(pack, flow, &context->character_hooks, frame);
        case ORVANE_PAGE_COURSE: {
            // The presentation shows at most the course list's focus.
            orvane_frontend_flow limited = *flow;
            // The limit is applied to a copy because the flow is const and its real view value
            // must survive.
            limited.course_view = std::min<uint8_t>(limited.course_view, 2);
            return orvane_course_menu_render(pack, &limited, frame);
        }
        case ORVANE_PAGE_RECORDS:
            return orvane_records_menu_render(pack, flow, frame);
        default:
            // The race, pause and results pages are drawn by the race hosts.
            return ORVANE_FRONTEND_MISSING;
    }
}

}  // namespace

// Mixes the frame towards `colour` by `amount` sixteenths, where 16 or more gives the full colour.
// The loops cover the scaled pixels, not just the logical width and height.
void fade_to(orvane_software_frame* frame, uint32_t amount, uint32_t colour) {
    if (!frame || !frame->pixels) return;
    const uint32_t a = std::min<uint32_t>(amount, 16);
    const size_t k = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    for (size_t py = 0; py < frame->height * k; ++py)
        for (size_t px = 0; px < frame->width * k; ++px) {
            const uint32_t p = frame->pixels[py * stride + px];
            uint32_t out = 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8) {
                // The mix is done on 5-bit channels. Half way to white, a channel of 0x80 is 16,
                // giving (31 * 8 + 16 * 8) / 16 = 23, which widens to 189. Even an amount of 0
                // would drop the low bits, which is why the caller skips the call then.
                const uint32_t c = ((colour >> shift) & 0xFFu) >> 3, q = ((p >> shift) & 0xFFu) >> 3;
                out |= expand5((c * a + q * (16 - a)) / 16) << shift;
            }
            orvane_frontend_put(frame, px, py, out);
        }
}

const char* orvane_frontend_presentation_status_name(int status) {
    switch (status) {
        case ORVANE_FRONTEND_PRESENTATION_OK: return "ok";
        case ORVANE_FRONTEND_PRESENTATION_INVALID_ARGUMENT: return "invalid_argument";
        case ORVANE_FRONTEND_PRESENTATION_MISSING_SECTION: return "missing_section";
        case ORVANE_FRONTEND_PRESENTATION_BAD_SECTION: return "bad_section";
        case ORVANE_FRONTEND_PRESENTATION_BAD_FRAME: return "bad_frame";
        default: return "invalid_status";
    }
}

int orvane_frontend_presentation_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                                        orvane_software_frame* frame,
                                        const orvane_frontend_presentation_context* context) {
    if (!pack || !flow || !frame || !context || !frame->pixels || frame->height != 160)
        return ORVANE_FRONTEND_PRESENTATION_INVALID_ARGUMENT;
    if (frame->width != ORVANE_NATIVE_WIDTH) {
        if (frame->width < ORVANE_NATIVE_WIDTH || !context->wide_backgrounds)
            return ORVANE_FRONTEND_PRESENTATION_INVALID_ARGUMENT;
        // Bounds the scaled width to the int range; the maximum with 1 keeps a scale of 0 from
        // dividing by zero.
        if (frame->scale > 8 || frame->width > static_cast<size_t>(INT_MAX) / std::max<size_t>(frame->scale, 1))
            return ORVANE_FRONTEND_PRESENTATION_BAD_FRAME;
    }
    orvane_frontend_flow copy = *flow;
    const uint32_t s = flow->page, d = flow->target_page;
    const uint32_t r = flow->transition_timer, t = flow->transition_length, o = flow->transition_out;
    uint32_t page = s;
    uint32_t amount = 0, colour = white;
    if (r > 0) {
        // The timer counts down, so these checks keep the elapsed ticks `e` and the later
        // subtractions from wrapping below zero.
        if (t == 0 || r > t || o > t) return ORVANE_FRONTEND_PRESENTATION_INVALID_ARGUMENT;
        const uint32_t e = t - r;
        // Going to the race never switches to the target page: the old page stays up and turns
        // black, from amount 1 at tick 43 to 16 at tick 73.
        if (d == ORVANE_PAGE_RACE) {
            colour = black;
            amount = e >= 42 ? (e - 41) / 2 : 0;
        } else if (e < o) {
            copy.presentation_phase = 2;
            copy.phase_ticks = static_cast<uint16_t>(e);
            if (s == ORVANE_PAGE_MODE) copy.class_menu = flow->transition_class_menu;
            if (s == ORVANE_PAGE_TITLE_MENU) {
                amount = e >= 1 ? e - 1 : 0;
            } else if (s == ORVANE_PAGE_TITLE_INTRO) {
                amount = 16 * e / 10;
            } else {
                const bool no_fade = o <= 32 || s == d || (s == 3 && d == 4) || (s == 4 && d == 3);
                // The fade ends with the leaving phase. With `o` = 40 it starts from 0 at tick 7
                // and reaches 32 / 2 = 16 at tick 39, the last before the page changes. `o` is
                // above 32 here, so `o - 33` cannot wrap.
                if (!no_fade && e + 33 >= o) amount = (e - (o - 33)) / 2;
            }
        } else {
            // From here the target page is shown, with its own clock `w` starting at 0. The flow
            // still holds the old page, so the copy must take the new page and the values it opens
            // with.
            const uint32_t w = e - o;
            page = d;
            copy.page = d;
            copy.presentation_phase = 1;
            copy.phase_ticks = static_cast<uint16_t>(w);
            copy.page_ticks = w;
            copy.entrance_offset = s == ORVANE_PAGE_CHARACTER ? 18 : 3;
            copy.from_title = 0;
            if (d == ORVANE_PAGE_MODE) {
                copy.from_title = s == ORVANE_PAGE_TITLE_MENU;
                if (s == ORVANE_PAGE_TITLE_MENU) {
                    copy.entrance_offset = 85;
                    if (w < 16) amount = 16 - w;
                }
            } else if (d == ORVANE_PAGE_COURSE) {
                // Battle opens on view 1, the other modes on view 0.
                copy.course_view = flow->mode == 3;
            } else if (d == ORVANE_PAGE_CHARACTER) {
                copy.character_confirmed = 0;
                copy.choosing_player = 0;
            }
            // Fades in from full white at `w` = 0 to one sixteenth at `w` = 15.
            if ((s == ORVANE_PAGE_CHARACTER || d == 1 || d == 2) && w < 16) amount = 16 - w;
        }
    }
    // Drops the motion and the fade but keeps the page chosen above.
    if (flow->instant_transitions) {
        copy.presentation_phase = 0;
        copy.phase_ticks = 0;
        amount = 0;
    }
    // A shallow copy: the view writes into the same pixel buffer as the frame.
    orvane_software_frame view = *frame;
    int status = ORVANE_FRONTEND_MISSING;
    if (frame->width > ORVANE_NATIVE_WIDTH) {
        orvane_software_frame_native_view(&view, frame, 1);
        // A page that covers its view needs the wide background only around it. Should either
        // draw fail, both are drawn again in full so that the frame is what a full draw leaves.
        bool drawn = false;
        // The shortcut is taken only without a depth buffer or with its `current` at 0; otherwise
        // the full draw below runs.
        if (page_covers_view(page) && (frame->depth == nullptr || frame->depth->current == 0)) {
            status = render_extended_background(pack, &copy, page, context, frame, true);
            if (status == ORVANE_FRONTEND_DRAWN) status = render_screen(pack, &copy, page, context, &view);
            drawn = status == ORVANE_FRONTEND_DRAWN;
        }
        if (!drawn) {
            const int b = render_extended_background(pack, &copy, page, context, frame, false);
            if (b != ORVANE_FRONTEND_DRAWN) return b;
            status = render_screen(pack, &copy, page, context, &view);
        }
    } else {
        status = render_screen(pack, &copy, page, context, &view);
    }
    // The chrome goes into the centred view only, while the fade below covers the whole frame, so
    // the wide sides fade along with the page.
    if (status == ORVANE_FRONTEND_DRAWN) status = orvane_menu_chrome_render(pack, &copy, page, &view);
    if (status != ORVANE_FRONTEND_DRAWN) return status;
    if (amount != 0) fade_to(frame, amount, colour);
    return ORVANE_FRONTEND_PRESENTATION_OK;
}
