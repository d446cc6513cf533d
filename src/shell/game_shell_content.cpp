// What the menus need before the main loop ("Getting ready to race"): UI texts, the frontend
// configuration and flow, the GP progress and the frontend motion; then the audio preparation
// (shell/game_shell_audio.cpp); the GP progress path and the cup access read from it.
#include <SDL3/SDL_stdinc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/game_application.h"
#include "shell/aid_hooks.h"
#include "shell/loading_window.h"
#include "shell/shell_3d.h"
#include "platform/startup_timing.h"
#include "import/data_directory.h"
#include "mods/mod_identity.h"

int game_shell_prepare_content(game_application* app, const char* progress_suffix) {
    if (!orvane_ui_text_load(app->pack, &app->ui_text)) {
        orvane_loading_report("Invalid UI text content\n");
        return 1;
    }
    app->target.frame.ui_text = &app->ui_text;
    if (game_shell_prepare_3d_host(app) != 0) return 1;
    if (!build_frontend_config(app->pack, app->slots, app->course_sets, &app->config)) {
        orvane_loading_report("faithful frontend configuration is unavailable\n");
        return 1;
    }
    game_shell_prepare_3d_drivers(app);
    if (!orvane_frontend_flow_init(&app->flow, &app->config) || !orvane_frontend_flow_settle_title(&app->flow)) {
        orvane_loading_report("faithful frontend configuration is unavailable\n");
        return 1;
    }
    if (game_shell_prepare_3d_cups(app) != 0) return 1;
    game_shell_prepare_3d_karts(app);
    if (progress_suffix && !refresh_gp_cup_access_with_suffix(&app->flow, &app->cup_access, progress_suffix)) {
        app->failed = 1;
        app->failed_step = "target GP progress is unreadable or invalid";
        return 1;
    }
    if (!orvane_frontend_configure_motion(app->pack, &app->flow)) {
        orvane_loading_report("frontend motion content is invalid\n");
        return 1;
    }
    return game_shell_aids().walk_check(app) ? 0 : 1;
}

int game_shell_startup_content(void* user_data, orvane_load_job* job) {
    auto* app = static_cast<game_application*>(user_data);
    if (game_shell_prepare_content(app, orvane_mod_identity_progress_suffix()) != 0) return 0;
    if (orvane_load_cancelled(job)) return 0;
    orvane_load_phase(job, 1);
    game_shell_prepare_audio(app);
    if (app->failed) return 0;
    // The title music the frontend audio queued at its set-up starts the menus' sound.
    app->audio->serial = 0;
    return game_shell_apply_audio_commands(app) ? 1 : 0;
}

int gp_progress_path_with_suffix(char path[GAME_SHELL_PATH_SIZE], const char* suffix) {
    if (!path) return 0;
    path[0] = '\0';
    if (!suffix) suffix = "";
    const char* forced = std::getenv("TOVA_GP_PROGRESS");
    int written;
    if (forced && forced[0]) {
        written = std::snprintf(path, GAME_SHELL_PATH_SIZE, "%s%s", forced, suffix);
    } else {
        char* directory = orvane_data_directory();
        if (!directory) return 0;
        written = std::snprintf(path, GAME_SHELL_PATH_SIZE, "%sgp-progress%s.bin", directory, suffix);
        SDL_free(directory);
    }
    if (written <= 0 || written >= int(GAME_SHELL_PATH_SIZE)) {
        std::fprintf(stderr, "GP progress path too long\n");
        path[0] = '\0';
        return 0;
    }
    return 1;
}

int refresh_gp_cup_access_with_suffix(orvane_frontend_flow* flow, orvane_gp_progress* progress, const char* suffix) {
    if (!flow || !progress) return 0;
    // Progress that cannot be read never keeps the game from starting: the menus open with a
    // fresh record, and a damaged file stays where it is until a save moves it aside.
    char path[GAME_SHELL_PATH_SIZE];
    orvane_gp_progress loaded;
    orvane_gp_progress_init(&loaded);
    if (gp_progress_path_with_suffix(path, suffix)) {
        orvane_gp_progress_status status = orvane_gp_progress_load(path, &loaded);
        if (status != ORVANE_GP_PROGRESS_OK && status != ORVANE_GP_PROGRESS_NOT_FOUND)
            std::fprintf(stderr, "GP progress load failed: %s (%s)\n", path, orvane_gp_progress_status_name(status));
        if (status != ORVANE_GP_PROGRESS_OK) orvane_gp_progress_init(&loaded);
    }
    uint8_t access[3], extra[3];
    for (uint32_t c = 0; c < 3; ++c) {
        access[c] = uint8_t(orvane_gp_progress_cup_access(&loaded, c));
        extra[c] = uint8_t(orvane_gp_progress_extra_cup_access(&loaded, c));
    }
    if (!orvane_frontend_flow_set_cup_access(flow, access) || !orvane_frontend_flow_set_extra_cup_access(flow, extra))
        return 0;
    flow->title_variant = uint8_t(orvane_gp_progress_title_variant(&loaded));
    *progress = loaded;
    return 1;
}
