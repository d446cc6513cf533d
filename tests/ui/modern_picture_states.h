// The modern menu states that menu_pictures_modern draws and the modern pictures test guards:
// flows configured from menus.pack as the game shell configures them and driven by button
// words through the flow's own tick, plus both layers of the loading screen. States marked
// `mod_3d` draw over menus.pack composed with a mod of 3D drivers (mod_3d_drivers below).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/fnv.h"
#include "canvas/ui_canvas.h"
#include "course3d_format/driver_kart_3d.h"
#include "platform/menu_input.h"
#include "frontend/frontend_config.h"
#include "frontend/frontend_flow.h"
#include "frontend/gp_progress.h"
#include "hosts/time_trial_records.h"
#include "ui/modern_menu.h"
#include "ui/modern_menu_core.h"
#include "ui/modern_menu_pages.h"
#include "pack/asset_pack_kind.h"
#include "support/driver_kart_rows.h"
#include "support/effect_payloads.h"
#include "support/menu_preview_pack.h"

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
    int loading;                                      // 0 a menu page; 1 the loading screen's static layer; 2 its live layer
    int setup = -1;                                   // a first-run setup screen (0 to 3) drawn from setup_view; -1 none
    uint32_t cursor = 0;                              // the setup view's cursor
    void (*adjust)(orvane_frontend_flow&) = nullptr;  // changes the driven flow before drawing
    int records = 0;                                  // 1: the frame carries the highlighted course's records (records_view)
    uint32_t options = 0;                             // non-zero: the frame carries options_view of this tab
    bool progress = false;                            // the frame carries progress_view
    // A race screen over a frozen race frame instead of a menu page: 1 pause, 2 results,
    // 3 transition; variant: the pause's item count (0 with the graphics page), or the
    // transition's kind; progress_percent: the transition's progress; frozen_width: the frame's.
    int race = 0;
    uint32_t variant = 0;
    uint32_t progress_percent = 0;
    int32_t frozen_width = 240;
    bool mod_3d = false;  // over menus.pack with the mod of 3D drivers
};

// The mod of 3D drivers: drivers 40 to 45 (donor character 1) listed on a driver page of their
// own, each with a 64 x 64 portrait of its own colour; driver 44, the fifth (cell 5 of the page),
// also has a model: the menus' preview cube on its rig, seated in its default kart 7.
constexpr uint32_t MOD_3D_FIRST_DRIVER = 40;
constexpr uint32_t MOD_3D_MODEL_DRIVER = 44;
inline uint32_t mod_3d_portrait_colour(uint32_t driver) { return 0xFF00A0C0u | (0x30u * (driver - 39u)) << 16; }

inline const orvane_asset_pack* mod_3d_drivers() {
    static model_pack p;
    if (p.sections.empty()) {
        menu_preview_add_seated_driver(p, MOD_3D_MODEL_DRIVER, 7);
        p.add(ORVANE_KIND_MODEL_BINDINGS, 1, bnd1_payload({{1, MOD_3D_MODEL_DRIVER, 0, 0, 10}}));
        for (uint32_t d = MOD_3D_FIRST_DRIVER; d < MOD_3D_FIRST_DRIVER + 6; ++d) {
            p.add(ORVANE_KIND_MATERIAL_3D, d,
                  mtl1_payload(0xFFFFFFFFu, 0, effect_direct_image_filled(64, 64, mod_3d_portrait_colour(d))));
            std::vector<uint8_t> row = drv3(1, 1);
            le_put32(row, 28, d);  // its portrait material
            p.add(ORVANE_DRIVER_3D_KIND, d, row);
        }
    }
    return &p.pack;
}

// menus.pack with the mod of 3D drivers over it, composed once per base pack.
inline const orvane_asset_pack* with_mod_3d(const orvane_asset_pack* base) {
    static const orvane_asset_pack* composed_base = nullptr;
    static std::vector<orvane_asset_pack_section> storage;
    static orvane_asset_pack composed{};
    if (composed_base != base) {
        const orvane_asset_pack* packs[2] = {base, mod_3d_drivers()};
        storage.assign(size_t(base->section_count) + packs[1]->section_count, orvane_asset_pack_section{});
        if (orvane_asset_pack_compose(packs, 2, storage.data(), uint32_t(storage.size()), &composed) != 0) return nullptr;
        composed_base = base;
    }
    return &composed;
}

// GP progress with a gold trophy and second place in the first cup's 50cc class.
inline const orvane_gp_progress* progress_view() {
    static orvane_gp_progress progress{};
    std::memset(&progress, 0xFF, sizeof progress);
    progress.trophies[0][0][0] = 0;
    progress.ranks[0][0][0] = 1;
    progress.extra_bits = 0;
    return &progress;
}

// Three 3D cups: a three-word name with five courses (the third is Pallo GP only, the fifth only
// for exploring) and an unnamed cup in group 1, and an unnamed cup in group 2.
inline const orvane_mesh_cup_row* mesh_cups() {
    static orvane_mesh_cup_row rows[3] = {};
    static const char* const course_names[5] = {"Harbour Run", "", "Summit Loop", nullptr, "Cliffside"};
    rows[0].name = "Zephyr Storm Cup";
    rows[0].course_count = 5;
    for (uint32_t k = 0; k < 5; ++k) {
        rows[0].course_ids[k] = 0x500 + k;
        rows[0].course_modes[k] = k == 2 ? static_cast<uint32_t>(ORVANE_MESH_GP) : 0x1Fu;
        rows[0].course_names[k] = course_names[k];
    }
    rows[0].unlisted = 1u << 4;
    rows[0].complete = 1;
    rows[1].course_count = 2;
    rows[1].course_ids[0] = 0x510;
    rows[1].course_ids[1] = 0x511;
    rows[1].course_modes[0] = rows[1].course_modes[1] = 0x1F;
    rows[2] = rows[1];
    rows[2].group = 1;
    return rows;
}
inline const char* const mesh_group_names[2] = {"Sky Worlds", "Deep Trails"};

// The 3D group view of the first group with its first cup and third course highlighted.
inline void show_mesh_group(orvane_frontend_flow& f) {
    orvane_frontend_flow_set_mesh_cups(&f, mesh_cups(), 3, mesh_group_names, nullptr, 2);
    f.mesh_group = 1;
    f.mesh_cup = 0;
    f.course = 1;
}

// Records of course 1 (the fixture's first course): personal bests with their drivers, an own
// ghost and one valid received ghost.
inline const orvane_time_trial_records* records_view() {
    static orvane_time_trial_records records{};
    records.course = 1;
    const uint32_t ticks[6] = {7380, 7400, 7900, 0, 0, 2300};
    for (uint32_t v = 0; v < 6; ++v) {
        records.personal_bests.rows[v].ticks = ticks[v];
        records.personal_bests.rows[v].driver = v % 8;
        records.personal_bests.rows[v].roster_driver = v == 1 ? 3 : 0;
    }
    records.ghost_status = 0;
    records.ghost_time = 7380;
    records.received[0].status = 0;
    records.received[0].time = 8100;
    records.received[1].status = 1;
    records.notice = "Ghost exported";
    return &records;
}

// An options view of a tab: ten rows on the settings tabs (the cursor on the last), the eleven
// rows of the graphics page on tab 6, a key capture on tab 2.
inline const modern_menu_options_view* options_view(uint32_t tab) {
    static modern_menu_options_view view{};
    view = modern_menu_options_view{};
    view.tab = tab;
    view.title = tab == 6 ? "Graphics" : nullptr;
    view.row_count = tab == 6 ? 11 : 10;
    view.cursor = tab == 6 ? 3 : tab == 2 ? 1
                                          : 9;
    view.key_capture = tab == 2 ? 1 : 0;
    view.notice = tab == 1 ? "SAVED" : nullptr;
    view.footer_message = tab == 3 ? "Changes apply at once" : nullptr;
    static const char* const labels[11] = {"Window scale", "Full screen", "Vsync", "Aspect", "Filter", "Volume",
                                           "Deadzone", "Transitions", "Frames", "Menus", "Detail"};
    for (uint32_t i = 0; i < view.row_count; ++i) {
        view.rows[i].label = labels[i];
        std::snprintf(view.rows[i].value, sizeof view.rows[i].value, "%s", i == 4 ? "" : i % 2 ? "On"
                                                                                               : "Nearest pixel");
        view.rows[i].help = i % 3 == 0 ? "Changes how the game is drawn on your screen; applies at once." : nullptr;
        view.rows[i].adjustable = i != 7;
    }
    return &view;
}

inline state race_state(const char* slug, int race, uint32_t variant, uint32_t progress_percent,
                        int32_t frozen_width) {
    state s{slug, true, {}, 0};
    s.race = race;
    s.variant = variant;
    s.progress_percent = progress_percent;
    s.frozen_width = frozen_width;
    return s;
}

// A made-up race frame: diagonal colour bands, so placement and scaling show.
inline const std::vector<uint32_t>& frozen_frame(int32_t width) {
    static std::vector<uint32_t> pixels;
    pixels.assign(size_t(width) * 160, 0);
    for (int32_t y = 0; y < 160; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels[size_t(y) * size_t(width) + size_t(x)] =
                0xFF000000u | (uint32_t((x + y) * 3 % 256) << 16) | (uint32_t(y * 255 / 159) << 8) | uint32_t(x % 64 * 4);
    return pixels;
}

// Places a frame as the race would be shown: the largest whole-number enlargement, centred.
template <typename View>
inline void place_frozen(View* view, const std::vector<uint32_t>& pixels, int32_t frozen_width, int32_t width,
                         int32_t height) {
    view->frozen = ui_image{pixels.data(), frozen_width, 160};
    float f = float(width) / float(frozen_width);
    if (float(height) / 160.0f < f) f = float(height) / 160.0f;
    if (f >= 1.0f) f = float(int32_t(f));
    view->image_width = float(frozen_width) * f;
    view->image_height = 160.0f * f;
    view->image_x = (float(width) - view->image_width) / 2.0f;
    view->image_y = (float(height) - view->image_height) / 2.0f;
}

// The results of eight rows (one highlighted, one without driver, one unnamed, one too long)
// and five actions with Replay disabled, without frozen image or tick.
inline modern_menu_results_view results_view(const orvane_asset_pack* pack) {
    modern_menu_results_view view{};
    view.pack = pack;
    view.subtitle = "50cc";
    view.row_count = 8;
    static const char* const names[8] = {"Ace", nullptr, "", "Long name that needs to shrink to fit", "Blue",
                                         "Red", "Green", "Gold"};
    for (uint32_t i = 0; i < 8; ++i) {
        modern_menu_results_row& row = view.rows[i];
        row.driver_id = i == 2 ? 0 : i + 1;
        row.name = names[i];
        row.position = i + 1;
        row.highlight = i == 1;
        std::snprintf(row.time, sizeof row.time, "1'%02u\"%02u", 10 + i, 7 * i);
        if (i % 3 == 1) std::snprintf(row.second_line, sizeof row.second_line, "%s", "Best lap 0'31\"20");
    }
    static const char* const actions[5] = {"Try Again", "Change Course", "Change Driver", "Replay", "Quit"};
    for (uint32_t i = 0; i < 5; ++i) view.action_labels[i] = actions[i];
    view.action_count = 5;
    view.selection = 1;
    view.disabled_actions = 1u << 3;
    view.notice = "Your ghost was saved and can be raced from the records page.";
    return view;
}

// The results view of a results state over its pack (composed with the mod of 3D drivers for a
// `mod_3d` state): there two rows are the mod's drivers, one of them with a model, and their
// portraits stand in.
inline modern_menu_results_view race_results_view(const orvane_asset_pack* pack, const state& s) {
    modern_menu_results_view view = results_view(pack);
    if (s.mod_3d) {
        view.rows[4].driver_id = MOD_3D_MODEL_DRIVER;
        view.rows[5].driver_id = MOD_3D_FIRST_DRIVER;
    }
    return view;
}

// The race screen of a state, drawn twice: a first frame 40 ticks earlier starts its clock.
inline int draw_race(const orvane_asset_pack* pack, const state& s, modern_menu* menu, ui_canvas* canvas) {
    const std::vector<uint32_t>& frozen = frozen_frame(s.frozen_width);
    std::vector<uint32_t> small(32 * 18);
    ui_canvas priming;
    ui_canvas_init(&priming, small.data(), 32, 18, 32);
    if (s.race == 1) {
        modern_menu_pause_view view{};
        place_frozen(&view, frozen, s.frozen_width, canvas->width, canvas->height);
        static const char* const labels[5] = {"Continue", "Restart", "Change Course", "Change Driver", "Quit"};
        view.item_count = s.variant ? s.variant : 3;
        for (uint32_t i = 0; i < 5; ++i) {
            view.item_labels[i] = labels[i];
            view.item_kinds[i] = i;
        }
        view.selection = view.item_count - 1;
        view.subtitle = "Time Trial";
        if (s.variant == 0) view.graphics_page = options_view(6);
        view.tick = 200;
        modern_menu_render_pause(menu, &view, &priming);
        view.tick += 40;
        return modern_menu_render_pause(menu, &view, canvas);
    }
    if (s.race == 2) {
        modern_menu_results_view view = race_results_view(pack, s);
        place_frozen(&view, frozen, s.frozen_width, canvas->width, canvas->height);
        view.tick = 300;
        modern_menu_render_results(menu, &view, &priming);
        view.tick += 40;
        return modern_menu_render_results(menu, &view, canvas);
    }
    modern_menu_transition_view view{};
    view.pack = pack;
    place_frozen(&view, frozen, s.frozen_width, canvas->width, canvas->height);
    view.kind = s.variant;
    view.course = s.variant == 3 ? 0 : 9;
    view.detail = "3 laps";
    view.total = 100;
    view.elapsed = s.progress_percent;
    return modern_menu_render_transition(menu, &view, canvas);
}

inline state with_mod(state s) {
    s.mod_3d = true;
    return s;
}

inline const std::vector<state>& states() {
    constexpr uint16_t A = ORVANE_BUTTON_A, D = ORVANE_BUTTON_DOWN;
    static const std::vector<state> table = {
        {"title-intro", false, {{0, 40}}, 0},
        {"title-menu", true, {{0, 60}}, 0},
        {"mode-entering", true, {{ORVANE_BUTTON_A, 100}}, 0},
        {"choosing-players", true, {{ORVANE_BUTTON_DOWN, 8}, {ORVANE_BUTTON_A, 30}}, 0},
        {"mode", true, {{ORVANE_BUTTON_A, 160}}, 0},
        {"class", true, {{ORVANE_BUTTON_A, 150}, {ORVANE_BUTTON_A, 160}}, 0},
        {"quick-options", true, {{ORVANE_BUTTON_A, 150}, {ORVANE_BUTTON_DOWN, 8}, {ORVANE_BUTTON_DOWN, 8}, {ORVANE_BUTTON_SELECT, 30}}, 0},
        {"time-trial", true, {{ORVANE_BUTTON_A, 150}, {ORVANE_BUTTON_DOWN, 8}, {ORVANE_BUTTON_A, 160}}, 0},
        {"time-trial-records", true, {{ORVANE_BUTTON_A, 150}, {ORVANE_BUTTON_DOWN, 8}, {ORVANE_BUTTON_A, 160}, {ORVANE_BUTTON_DOWN, 20}}, 0},
        {"character-random", true, {{ORVANE_BUTTON_A, 150}, {ORVANE_BUTTON_DOWN, 8}, {ORVANE_BUTTON_A, 160}, {ORVANE_BUTTON_A, 160}}, 0},
        {"character-moved", true, {{ORVANE_BUTTON_A, 150}, {ORVANE_BUTTON_DOWN, 8}, {ORVANE_BUTTON_A, 160}, {ORVANE_BUTTON_A, 160}, {ORVANE_BUTTON_LEFT, 30}}, 0},
        {"character-below", true, {{ORVANE_BUTTON_A, 150}, {ORVANE_BUTTON_DOWN, 8}, {ORVANE_BUTTON_A, 160}, {ORVANE_BUTTON_A, 160}, {ORVANE_BUTTON_DOWN, 30}}, 0},
        {"character-ready", true, {{ORVANE_BUTTON_A, 150}, {ORVANE_BUTTON_DOWN, 8}, {ORVANE_BUTTON_A, 160}, {ORVANE_BUTTON_A, 160}, {ORVANE_BUTTON_LEFT, 20}, {ORVANE_BUTTON_A, 40}}, 0},
        with_mod({"character-3d", true, {{ORVANE_BUTTON_A, 150}, {ORVANE_BUTTON_DOWN, 8}, {ORVANE_BUTTON_A, 160}, {ORVANE_BUTTON_A, 160}, {ORVANE_BUTTON_LEFT, 8}, {ORVANE_BUTTON_LEFT, 30}}, 0}),
        with_mod({"character-3d-ready", true, {{ORVANE_BUTTON_A, 150}, {ORVANE_BUTTON_DOWN, 8}, {ORVANE_BUTTON_A, 160}, {ORVANE_BUTTON_A, 160}, {ORVANE_BUTTON_LEFT, 8}, {ORVANE_BUTTON_LEFT, 20}, {ORVANE_BUTTON_A, 40}}, 0}),
        {"loading-static", false, {}, 1},
        {"loading-live", false, {}, 2},
        {"setup-drop", false, {}, 0, 0},
        {"setup-building", false, {}, 0, 1},
        {"setup-update", false, {}, 0, 2},
        {"setup-preferences", false, {}, 0, 3, 1},
        {"setup-start", false, {}, 0, 3, 3},
        {"course-gp-cups", true, {{A, 150}, {A, 160}, {A, 160}, {A, 60}, {A, 160}}, 0, -1, 0, nullptr, 0, 0, true},
        {"course-gp-start", true, {{A, 150}, {A, 160}, {A, 160}, {A, 60}, {A, 160}, {A, 60}}, 0},
        {"course-time-trial", true, {{A, 150}, {D, 8}, {A, 160}, {A, 160}, {A, 60}, {A, 160}, {A, 60}, {D, 20}}, 0},
        {"course-ghost-prompt", true, {{A, 150}, {D, 8}, {A, 160}, {A, 160}, {A, 60}, {A, 160}, {A, 60}, {A, 60}}, 0},
        {"course-battle", true, {{A, 150}, {D, 8}, {D, 8}, {D, 8}, {A, 160}, {A, 160}, {A, 60}, {A, 160}}, 0},
        {"course-3d", true, {{A, 150}, {D, 8}, {A, 160}, {A, 160}, {A, 60}, {A, 160}, {A, 60}}, 0, -1, 0, show_mesh_group},
        {"records-loading", true, {{A, 150}, {D, 8}, {A, 160}, {D, 20}, {A, 160}}, 0},
        {"records-best", true, {{A, 150}, {D, 8}, {A, 160}, {D, 20}, {A, 160}}, 0, -1, 0, nullptr, 1},
        {"records-erase", true, {{A, 150}, {D, 8}, {A, 160}, {D, 20}, {A, 160}, {ORVANE_BUTTON_SELECT, 30}}, 0, -1, 0, nullptr, 1},
        {"records-ghosts", true, {{A, 150}, {D, 8}, {A, 160}, {D, 20}, {A, 160}, {A, 30}}, 0, -1, 0, nullptr, 1},
        {"records-erase-ghost", true, {{A, 150}, {D, 8}, {A, 160}, {D, 20}, {A, 160}, {A, 30}, {ORVANE_BUTTON_SELECT, 30}}, 0, -1, 0, nullptr, 1},
        {"options-game", true, {{0, 60}}, 0, -1, 0, nullptr, 0, 1},
        {"options-controls-capture", true, {{0, 60}}, 0, -1, 0, nullptr, 0, 2},
        {"options-enhancements", true, {{0, 60}}, 0, -1, 0, nullptr, 0, 3},
        {"options-mods", true, {{0, 60}}, 0, -1, 0, nullptr, 0, 4},
        {"options-games", true, {{0, 60}}, 0, -1, 0, nullptr, 0, 5},
        {"options-graphics", true, {{0, 60}}, 0, -1, 0, nullptr, 0, 6},
        race_state("pause-1", 1, 1, 0, 240),
        race_state("pause-5", 1, 5, 0, 428),
        race_state("pause-graphics", 1, 0, 0, 240),
        race_state("results", 2, 0, 0, 240),
        race_state("results-wide", 2, 0, 0, 428),
        with_mod(race_state("results-3d", 2, 0, 0, 240)),
        race_state("transition-0-0", 3, 0, 0, 240),
        race_state("transition-0-55", 3, 0, 55, 428),
        race_state("transition-0-100", 3, 0, 100, 240),
        race_state("transition-1-0", 3, 1, 0, 428),
        race_state("transition-1-55", 3, 1, 55, 240),
        race_state("transition-1-100", 3, 1, 100, 428),
        race_state("transition-2-0", 3, 2, 0, 240),
        race_state("transition-2-55", 3, 2, 55, 428),
        race_state("transition-2-100", 3, 2, 100, 240),
        race_state("transition-3-0", 3, 3, 0, 428),
        race_state("transition-3-55", 3, 3, 55, 240),
        race_state("transition-3-100", 3, 3, 100, 428),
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
    if (s.mod_3d) {
        // The mod's listed drivers join the grid as the shell adds them.
        orvane_driver_3d_row rows[8];
        const size_t count = orvane_driver_3d_list(pack, rows, 8);
        if (!orvane_frontend_add_3d_drivers(rows, count, c.slots, &c.config)) return nullptr;
    }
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

// A first-run view with every field in use: a status, the update's reason and version, and
// three preference rows.
inline modern_menu_setup_view setup_view(uint32_t screen, uint32_t cursor) {
    modern_menu_setup_view view{};
    view.screen = screen;
    view.tick = 240;
    view.status = screen == 3 && cursor == 3 ? "Settings could not be saved" : "Reading your file";
    view.status_error = screen == 3 ? 1 : 0;
    view.reason = "The courses and the menus are now converted from your game as well.";
    view.version = "Made by version 0.3";
    view.row_count = 3;
    view.cursor = cursor;
    const char* labels[3] = {"Menus", "Driving", "Sound"};
    const char* values[3] = {"Modern", "Classic", "On"};
    for (uint32_t i = 0; i < 3; ++i) {
        view.rows[i].label = labels[i];
        std::snprintf(view.rows[i].value, sizeof view.rows[i].value, "%s", values[i]);
        view.rows[i].help = "Choose how this part of the game looks and feels.";
        view.rows[i].adjustable = 1;
    }
    return view;
}

// Draws a menu page state (not a loading, setup or race screen) into a canvas: the flow driven,
// a first frame at the page's entry to start its clock, as the shell's frames would have, then
// the page itself. 1 when drawn.
inline int draw_page(const orvane_asset_pack* pack, const state& s, modern_menu* menu, ui_canvas* canvas) {
    if (s.mod_3d && (pack = with_mod_3d(pack)) == nullptr) return 0;
    configured c;
    const auto flow = drive(pack, c, s);
    if (!flow) return 0;
    if (s.adjust) s.adjust(*flow);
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
    frame.content_3d_pack = s.mod_3d ? pack : nullptr;
    frame.flow = &entry;
    if (s.records) frame.course_records = records_view();
    if (s.options) frame.options_view = options_view(s.options);
    if (s.progress) frame.gp_progress = progress_view();
    modern_menu_render(menu, &frame, &priming);
    frame.flow = flow.get();
    return modern_menu_render(menu, &frame, canvas);
}

// Draws the state into an opaque canvas of pixels; 1 when drawn.
inline int draw(const orvane_asset_pack* pack, const state& s, modern_menu* menu, std::vector<uint32_t>& pixels,
                int32_t width, int32_t height) {
    pixels.assign(size_t(width) * size_t(height), 0xFF000000u);
    ui_canvas canvas;
    ui_canvas_init(&canvas, pixels.data(), width, height, width);
    if (s.setup >= 0) {
        modern_menu_setup_view view = setup_view(uint32_t(s.setup), s.cursor);
        // A first frame 40 ticks earlier starts the screen's clock, so its entrance is mostly done.
        std::vector<uint32_t> small(32 * 18);
        ui_canvas priming;
        ui_canvas_init(&priming, small.data(), 32, 18, 32);
        view.tick -= 40;
        modern_menu_render_setup(menu, &view, &priming);
        view.tick += 40;
        return modern_menu_render_setup(menu, &view, &canvas);
    }
    if (s.race) {
        if (s.mod_3d && (pack = with_mod_3d(pack)) == nullptr) return 0;
        return draw_race(pack, s, menu, &canvas);
    }
    if (s.loading) {
        const modern_menu_loading_view view = loading_view();
        if (s.loading == 2 && !modern_menu_render_loading(menu, &view, &canvas, 0)) return 0;
        return modern_menu_render_loading(menu, &view, &canvas, s.loading == 2 ? 1 : 0);
    }
    return draw_page(pack, s, menu, &canvas);
}

inline uint32_t hash(const std::vector<uint32_t>& pixels) {
    return tova_fnv1a32(pixels.data(), pixels.size() * sizeof(uint32_t));
}

}  // namespace modern_pictures
