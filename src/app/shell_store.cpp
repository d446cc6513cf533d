// Store and installs in the shell. Not in this build yet: each operation says so on the
// mods page's notice and changes nothing.
#include <cstdio>

#include "app/shell_mods.h"

namespace {
void unavailable(game_application* app, const char* what) {
    char notice[sizeof app->notice];
    std::snprintf(notice, sizeof notice, "%s is not available in this build", what);
    game_shell_set_notice(app, notice, 1);
}
}  // namespace

void game_shell_install(game_application* app, const char*, const char*, const char*) {
    unavailable(app, "installing mod archives");
}

int game_shell_validate_install_pack(const orvane_asset_pack*, void*, char* message) {
    std::snprintf(message, 256, "archive checks are not available in this build");
    return 0;
}

void game_shell_add_mod_folder(game_application* app, const char*) { unavailable(app, "adding mod folders"); }
void game_shell_store_add(game_application* app, const char*) { unavailable(app, "the mod store"); }
void game_shell_store_load(game_application* app) { unavailable(app, "the mod store"); }
void game_shell_library_input(game_application* app, uint16_t) { unavailable(app, "the games library"); }
void game_shell_choose_game(game_application* app, const char*) { unavailable(app, "importing games"); }
