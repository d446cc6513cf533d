// time_trial_host_run PACK COURSE CHARACTER DATA_DIR [LAPS]: one developer Time Trial through the Time
// Trial host's standalone loop, launched the way the shell launches it: the race rules and the
// race scene of the course opened from the pack, the developer clock, the steering aid, and the
// record, telemetry and pause-capture paths from TOVA_TIME_TRIAL_RECORD,
// TOVA_TIME_TRIAL_TELEMETRY and TOVA_PAUSE_CAPTURE, and the pack's results art for the boards.
// Prints one summary line and exits with end's value. Ghosts are raced with rules opened for
// their own driver. LAPS (1 to 5) races the course over that many laps instead of its own count,
// the ghost too: the test course's aided three laps need more input changes than one ghost record
// holds, one lap fits. The pause menu's graphics page edits a settings record of this program's
// own, where only the filter and the internal scale change, as the pause graphics aid needs.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "hosts/time_trial_host.h"
#include "hosts/time_trial_results_screens.h"
#include "pack/course_open.h"
#include "pack/presentation.h"
#include "present2d/race_scene.h"
#include "support/fixture_pack.h"
#include "ui/modern_menu_race_calls.h"

namespace {

struct opened_course {
    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    std::unique_ptr<orvane_race_rules> rules = std::make_unique<orvane_race_rules>();
};

struct run_context {
    const orvane_asset_pack* pack = nullptr;
    uint32_t course = 0;
    uint16_t laps = 0;  // 0 keeps the course's own
    opened_course ghost;
};

int open_course(const orvane_asset_pack* pack, uint32_t course, uint32_t character, opened_course& out) {
    orvane_content_selection selection{};
    if (orvane_content_registry_select(pack, course, character, &selection) != ORVANE_CONTENT_OK) return 100;
    return orvane_course_open_race(pack, &selection, out.race.get(), out.rules.get(), 0);
}

// The ghost's rules: the course opened for the base character of the ghost's driver slot.
int prepare_ghost_race(void* context, uint32_t driver_slot, uint32_t roster_driver, const orvane_race_rules** out,
                       void*) {
    auto* c = static_cast<run_context*>(context);
    orvane_content_character character{};
    uint32_t id = roster_driver;
    if (id == 0) {
        if (orvane_content_registry_find_character_class(c->pack, driver_slot, &character) != ORVANE_CONTENT_OK)
            return 0;
        id = character.character_id;
    }
    if (open_course(c->pack, c->course, id, c->ghost) != 0) return 0;
    if (c->laps != 0) c->ghost.rules->setup.lap_count = c->laps;
    *out = c->ghost.rules.get();
    return 1;
}

// Graphics settings without a shell: Filter (row 3) and Internal Scale (row 6) take their steps.
struct graphics_settings {
    orvane_settings settings{};
};

const orvane_settings* current_graphics(void* context) { return &static_cast<graphics_settings*>(context)->settings; }

const orvane_settings* step_graphics(void* context, uint32_t row, int direction, const char** notice) {
    orvane_settings& s = static_cast<graphics_settings*>(context)->settings;
    *notice = nullptr;
    if (row == 3) {
        s.filter = direction > 0 ? 1 : 0;
    } else if (row == 6) {
        const int scale = s.internal_scale + direction;
        if (scale < 1 || scale > 8) return nullptr;
        s.internal_scale = static_cast<uint8_t>(scale);
    } else {
        return nullptr;
    }
    return &s;
}

const char* env_or_null(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] ? v : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // On X11 the software GL driver stays loaded to the end, so a leak report can name its own
    // buffers (which live until exit) and the test's suppressions find them.
    if (const char* video = std::getenv("SDL_VIDEO_DRIVER"); video != nullptr && std::strcmp(video, "x11") == 0) {
        dlopen("swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    }
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: time_trial_host_run PACK COURSE CHARACTER DATA_DIR [LAPS]\n");
        return 2;
    }
    const unsigned long laps = argc == 6 ? std::strtoul(argv[5], nullptr, 10) : 0;
    if (argc == 6 && (laps < 1 || laps > 5)) {
        std::fprintf(stderr, "time trial host: LAPS must be 1 to 5\n");
        return 2;
    }
    const std::unique_ptr<fixture_pack_file> pack = fixture_pack_load(argv[1]);
    if (pack == nullptr || pack->status != 0) {
        std::fprintf(stderr, "time trial host: cannot open pack %s\n", argv[1]);
        return 2;
    }
    const uint32_t course = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const uint32_t character = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    opened_course opened;
    orvane_content_selection selection{};
    if (orvane_content_registry_select(&pack->view, course, character, &selection) != ORVANE_CONTENT_OK ||
        orvane_course_open_race(&pack->view, &selection, opened.race.get(), opened.rules.get(), 0) != 0) {
        std::fprintf(stderr, "time trial host: cannot open course %u for character %u\n", course, character);
        return 2;
    }
    if (laps != 0) opened.rules->setup.lap_count = static_cast<uint16_t>(laps);
    auto store = std::make_unique<orvane_presentation_store>();
    auto presentation = std::make_unique<orvane_presentation>();
    if (orvane_course_open_presentation(&pack->view, &selection, opened.race.get(), opened.rules.get(), store.get(),
                                        presentation.get(), 0) != 0) {
        std::fprintf(stderr, "time trial host: cannot open the course presentation\n");
        return 2;
    }

    auto context = std::make_unique<run_context>();
    context->pack = &pack->view;
    context->course = course;
    context->laps = static_cast<uint16_t>(laps);
    auto launch = std::make_unique<orvane_time_trial_host_launch>();
    launch->rules = opened.rules.get();
    const orvane_driver_tables& tables = opened.rules->driver_tables;
    if (!orvane_race_scene_from_presentation(&launch->scene, presentation.get(), tables.sine, tables.sine_count,
                                             nullptr)) {
        std::fprintf(stderr, "time trial host: cannot build the race scene\n");
        return 2;
    }
    launch->scene.course_id = selection.course_id;
    launch->scene.player_model = selection.character_id;
    launch->pack = &pack->view;
    // The results boards' art, as the shell passes it; a pack without it shows the ghost prompt alone.
    auto results_art = std::make_unique<orvane_time_trial_results_art>();
    const int art = orvane_time_trial_results_art_open(&pack->view, results_art.get());
    if (art < 0) {
        std::fprintf(stderr, "time trial host: the results art is refused\n");
        return 2;
    }
    launch->results_art = art == 1 ? &results_art->view : nullptr;
    launch->record_path = env_or_null("TOVA_TIME_TRIAL_RECORD");
    launch->telemetry_path = env_or_null("TOVA_TIME_TRIAL_TELEMETRY");
    launch->pause_capture_path = env_or_null("TOVA_PAUSE_CAPTURE");
    launch->ghost_race_context = context.get();
    launch->prepare_ghost_race = prepare_ghost_race;
    launch->data_directory = argv[4];
    launch->developer_run = 1;
    // TOVA_AID_MODERN_MENUS: pause, results and entry card through the modern menu host, its
    // canvas of TOVA_MODERN_MENU_SIZE ("%dx%d") when given, else of the window's size.
    static modern_menu_race_sizing sizing{};
    if (const char* size = env_or_null("TOVA_MODERN_MENU_SIZE");
        size != nullptr && (std::sscanf(size, "%dx%d", &sizing.width, &sizing.height) != 2 || sizing.width < 1 ||
                            sizing.height < 1 || sizing.width > 16384 || sizing.height > 16384)) {
        std::fprintf(stderr, "time trial host: TOVA_MODERN_MENU_SIZE must be WIDTHxHEIGHT\n");
        return 2;
    }
    if (const char* modern = std::getenv("TOVA_AID_MODERN_MENUS"); modern != nullptr && modern[0] != '\0') {
        launch->modern_menus = 1;
        launch->menu_calls = modern_menu_race_calls(&sizing);
    }
    auto graphics = std::make_unique<graphics_settings>();
    graphics->settings.internal_scale = 1;
    launch->graphics = {graphics.get(), current_graphics, step_graphics};

    orvane_time_trial_host_result result{};
    const int end = orvane_recovered_time_trial_host_run(launch.get(), &result);
    std::printf("time trial host: end=%d ticks=%u replays=%u finished=%u return=%u target=%u\n", end, result.ticks,
                result.result_replays, result.finished, result.return_to_menu, result.return_target);
    return end;
}
