// The modern menu states that menu_pictures_modern draws and the modern pictures test guards:
// flows configured from menus.pack as the game shell configures them and driven by button
// words through the flow's own tick, plus both layers of the loading screen.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/fnv.h"
#include "canvas/ui_canvas.h"
#include "frontend/buttons.h"
#include "frontend/frontend_config.h"
#include "frontend/frontend_flow.h"
#include "ui/modern_menu.h"
#include "ui/modern_menu_core.h"
#include "ui/modern_menu_pages.h"

namespace modern_pictures {

// One step of a drive: hold `buttons` for one tick, then release for `idle` ticks.
struct press {
    uint16_t buttons;
    uint32_t idle;
};

struct state {
    const char* slug;
    bool settle;  // start from the title menu (else from the title intro)
    std::vector<press> drive;
    int loading;  // 0 a menu page; 1 the loading screen's static layer; 2 its live layer
};

inline const std::vector<state>& states() {
    static const std::vector<state> table = {
        {"title-intro", false, {{0, 40}}, 0},
        {"title-menu", true, {{0, 60}}, 0},
        {"mode-entering", true, {{ORVANE_BUTTON_A, 100}}, 0},
        {"choosing-players", true, {{ORVANE_BUTTON_DOWN, 8}, {ORVANE_BUTTON_A, 30}}, 0},
        {"mode", true, {{ORVANE_BUTTON_A, 160}}, 0},
        {"class", true, {{ORVANE_BUTTON_A, 150}, {ORVANE_BUTTON_A, 160}}, 0},
        {"quick-options", true,
         {{ORVANE_BUTTON_A, 150}, {ORVANE_BUTTON_DOWN, 8}, {ORVANE_BUTTON_DOWN, 8}, {ORVANE_BUTTON_SELECT, 30}}, 0},
        {"loading-static", false, {}, 1},
        {"loading-live", false, {}, 2},
    };
    return table;
}

struct configured {
    orvane_frontend_driver_slot slots[ORVANE_FRONTEND_SLOT_CAPACITY]{};
    orvane_frontend_course_set sets[ORVANE_FRONTEND_COURSE_SET_CAPACITY]{};
    orvane_frontend_config config{};
};

// The flow of a state, driven from a fresh start; null when the pack does not configure it or
// a tick fails.
inline std::unique_ptr<orvane_frontend_flow> drive(const orvane_asset_pack* pack, configured& c, const state& s) {
    auto flow = std::make_unique<orvane_frontend_flow>();
    if (!build_frontend_config(pack, c.slots, c.sets, &c.config)) return nullptr;
    if (!orvane_frontend_flow_init(flow.get(), &c.config)) return nullptr;
    if (s.settle && !orvane_frontend_flow_settle_title(flow.get())) return nullptr;
    if (!orvane_frontend_configure_motion(pack, flow.get())) return nullptr;
    for (const press& p : s.drive) {
        if (!orvane_frontend_flow_tick(flow.get(), p.buttons)) return nullptr;
        orvane_frontend_flow_consume_events(flow.get());
        for (uint32_t i = 0; i < p.idle; ++i) {
            if (!orvane_frontend_flow_tick(flow.get(), 0)) return nullptr;
            orvane_frontend_flow_consume_events(flow.get());
        }
    }
    return flow;
}

inline const char* const loading_steps[6] = {"Reading game data", "Checking game data", "Courses",
                                              "Karts and drivers", "Music", "Menus"};

inline modern_menu_loading_view loading_view() {
    modern_menu_loading_view view{};
    view.title = "Starting your game";
    view.phase = "Reading the pack";
    view.step_names = loading_steps;
    view.step_count = 4;
    view.current_step = 2;
    view.cancellable = 1;
    view.tick = 150;
    return view;
}

// Draws the state into an opaque canvas of pixels; 1 when drawn.
inline int draw(const orvane_asset_pack* pack, const state& s, modern_menu* menu, std::vector<uint32_t>& pixels,
                int32_t width, int32_t height) {
    pixels.assign(size_t(width) * size_t(height), 0xFF000000u);
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels.data(), width, height, width);
    if (s.loading) {
        const modern_menu_loading_view view = loading_view();
        if (s.loading == 2 && !modern_menu_render_loading(menu, &view, &canvas, 0)) return 0;
        return modern_menu_render_loading(menu, &view, &canvas, s.loading == 2 ? 1 : 0);
    }
    configured c;
    const auto flow = drive(pack, c, s);
    if (!flow) return 0;
    // A first frame at the page's entry starts its clock, as the shell's frames would have.
    orvane_frontend_flow entry = *flow;
    uint32_t age = flow->page_ticks;
    const uint32_t remaining = flow->transition_timer, total = flow->transition_length;
    if (remaining != 0 && total >= remaining && total - remaining >= flow->transition_out)
        age = total - remaining - flow->transition_out;  // the target page entered early
    entry.frame = flow->frame - age;
    std::vector<uint32_t> small(32 * 18);
    ui_canvas priming;
    ui_canvas_init(&priming, small.data(), 32, 18, 32);
    modern_menu_frame frame{};
    frame.pack = pack;
    frame.flow = &entry;
    modern_menu_render(menu, &frame, &priming);
    frame.flow = flow.get();
    return modern_menu_render(menu, &frame, &canvas);
}

inline uint32_t hash(const std::vector<uint32_t>& pixels) {
    return tova_fnv1a32(pixels.data(), pixels.size() * sizeof(uint32_t));
}

}  // namespace modern_pictures
