// The menu states that the menu_pictures program draws into PPM pictures and that the menus.pack
// checksum test guards: every classic page, its transitions and fades, and the pause menu, each
// from a flow configured from menus.pack as the game shell configures it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "frontend/frontend_config.h"
#include "frontend/frontend_flow.h"
#include "frontend/frontend_presentation.h"
#include "frontend/pause_render.h"

namespace menu_pictures {

struct state {
    const char* slug;
    void (*setup)(orvane_frontend_flow& flow);
    uint8_t pause;  // 1: the pause menu (cursor 1, fully open) over the page
};

struct configured {
    orvane_frontend_driver_slot slots[ORVANE_FRONTEND_SLOT_CAPACITY]{};
    orvane_frontend_course_set sets[ORVANE_FRONTEND_COURSE_SET_CAPACITY]{};
    orvane_frontend_config config{};
    std::unique_ptr<orvane_frontend_flow> base = std::make_unique<orvane_frontend_flow>();
};

// 1 with the flow configured and settled on the title menu; 0 when the pack does not configure it.
inline int configure(const orvane_asset_pack* pack, configured& c) {
    if (!build_frontend_config(pack, c.slots, c.sets, &c.config)) return 0;
    if (!orvane_frontend_flow_init(c.base.get(), &c.config) || !orvane_frontend_flow_settle_title(c.base.get()))
        return 0;
    return orvane_frontend_configure_motion(pack, c.base.get());
}

inline void transition(orvane_frontend_flow& f, uint32_t page, uint32_t target, uint16_t remaining, uint16_t total,
                       uint16_t leaving) {
    f.page = page;
    f.target_page = target;
    f.transition_timer = remaining;
    f.transition_length = total;
    f.transition_out = leaving;
}

inline const std::vector<state>& states() {
    static const std::vector<state> table = {
        {"title-intro", [](orvane_frontend_flow& f) { f.page = 1, f.frame = 45; }, 0},
        {"title", [](orvane_frontend_flow& f) { f.frame = 100; }, 0},
        {"title-leaving", [](orvane_frontend_flow& f) { transition(f, 2, 3, 30, 40, 12), f.frame = 101; }, 0},
        {"mode-entering", [](orvane_frontend_flow& f) { transition(f, 2, 3, 10, 120, 12), f.frame = 150; }, 0},
        {"mode", [](orvane_frontend_flow& f) { f.page = 3, f.mode = 2, f.frame = 222, f.page_ticks = 40; }, 0},
        {"mode-options", [](orvane_frontend_flow& f) { f.page = 3, f.mode = 2, f.options_open = 1, f.frame = 223; }, 0},
        {"class", [](orvane_frontend_flow& f) { f.page = 3, f.class_menu = 1, f.engine_class = 1, f.frame = 224; }, 0},
        {"time-trial", [](orvane_frontend_flow& f) { f.page = 4, f.mode = 1, f.frame = 300; }, 0},
        {"character", [](orvane_frontend_flow& f) { f.page = 5, f.character_cell = 2, f.frame = 310, f.page_ticks = 30; }, 0},
        {"character-roster", [](orvane_frontend_flow& f) { f.page = 5, f.character_page = 1, f.character_cell = 6, f.frame = 311; }, 0},
        {"character-entering", [](orvane_frontend_flow& f) { transition(f, 3, 5, 40, 48, 40), f.frame = 312; }, 0},
        {"character-leaving", [](orvane_frontend_flow& f) {
             transition(f, 5, 6, 20, 80, 70), f.character_cell = 3, f.character_confirmed = 1, f.frame = 313;
         },
         0},
        {"course", [](orvane_frontend_flow& f) { f.page = 6, f.mode = 2, f.cup = 0, f.course = 1, f.frame = 400; }, 0},
        {"course-list", [](orvane_frontend_flow& f) { f.page = 6, f.mode = 2, f.course = 2, f.course_view = 2, f.frame = 401; }, 0},
        {"course-gp-zoom", [](orvane_frontend_flow& f) {
             f.page = 6, f.mode = 0, f.course_view = 1, f.course_hold = 1, f.course_hold_ticks = 9, f.frame = 402;
         },
         0},
        {"course-entering", [](orvane_frontend_flow& f) { transition(f, 5, 6, 30, 40, 30), f.mode = 2, f.frame = 403; }, 0},
        {"battle", [](orvane_frontend_flow& f) { f.page = 6, f.mode = 3, f.cup = 10, f.course = 1, f.course_view = 1, f.frame = 404; }, 0},
        {"records", [](orvane_frontend_flow& f) { f.page = 10, f.mode = 1, f.course = 2, f.frame = 500; }, 0},
        {"race-fade", [](orvane_frontend_flow& f) { transition(f, 6, 7, 9, 73, 0), f.mode = 2, f.frame = 501; }, 0},
        {"pause", [](orvane_frontend_flow& f) { f.page = 3, f.mode = 0, f.frame = 600; }, 1},
    };
    return table;
}

// Pixels of one picture, (width x scale) x (160 x scale).
struct picture {
    std::vector<uint32_t> pixels;
    orvane_software_frame frame{};
    picture(size_t width, uint8_t scale) : pixels(width * scale * 160 * scale, 0xFF000000u) {
        orvane_software_frame_init(&frame, pixels.data(), width, 160);
        frame.scale = scale;
    }
};

// Draws the state; the flow passed in is left as it was. Presentation status, or the pause
// render's result when the presentation drew.
inline int draw(const orvane_asset_pack* pack, const orvane_frontend_flow& flow, const state& s, picture& p) {
    orvane_frontend_presentation_context context{};
    context.wide_backgrounds = 1;
    const int status = orvane_frontend_presentation_render(pack, &flow, &p.frame, &context);
    if (status != 0 || !s.pause) return status;
    return orvane_pause_menu_render(pack, 1, 12, &p.frame);
}

// A copy of the configured flow set up for the state.
inline std::unique_ptr<orvane_frontend_flow> flow_for(const configured& c, const state& s) {
    auto flow = std::make_unique<orvane_frontend_flow>(*c.base);
    flow->frame = 0;
    flow->page = ORVANE_PAGE_TITLE_MENU;
    flow->players = 1;
    s.setup(*flow);
    return flow;
}

}  // namespace menu_pictures
