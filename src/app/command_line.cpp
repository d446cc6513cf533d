#include "app/command_line.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_messagebox.h>
#include <SDL3/SDL_stdinc.h>

#include "devruns/developer_runs.h"
#include "race3d/replay_verify.h"
#include "hosts/gp_host.h"
#include "app/first_run.h"
#include "shell/game_application.h"
#include "shell/loading_window.h"
#include "platform/launch_options.h"
#include "platform/lifecycle.h"
#include "platform/pack_cache.h"
#include "platform/startup_timing.h"
#include "base/file_read.h"
#include "import/data_directory.h"
#include "import/rom_file.h"
#include "import_game/game_import.h"
#include "mods/mod_identity.h"
#include "mods/text_readers.h"
#include "pack/asset_pack.h"
#include "pack/gp_rules.h"
#include "pack_export/section_export.h"

namespace {

const char usage_text[] =
    "usage: %s [PACK] [--mods-dir PATH] [--mod ID ...] [--no-mods]\n"
    "       %s --rom ROM [launch options]   (first start with this ROM)\n"
    "       %s --import ROM [PACK]          (convert your ROM; default PACK is game.pack\n"
    "                                       in the data directory or TOVA_DATA_DIR)\n"
    "       %s --import-game ROM [MODS_DIR] (add Ferrow / Tundrel (US) content as a mod;\n"
    "                                       default MODS_DIR is mods/ in the data directory)\n"
    "Without PACK, plays the imported game.pack, or asks for your ROM first;\n"
    "a pack from an older importer offers to convert the ROM again.\n"
    "Launch the title menu, then choose Pallo GP or Time Trial.\n"
    "Keyboard: arrows move, Enter/Z choose, Space starts, Esc/X backs out.\n"
    "Controllers use the D-pad, A/B and Start.\n"
    "Launch options (temporary overrides after PACK):\n"
    "  --watch-mods/--no-watch-mods (reload changed mods in menus; F5 reloads manually)\n"
    "  --window-scale 1..8 --fullscreen/--windowed --vsync/--no-vsync\n"
    "  --aspect 3:2|16:9|21:9|WIDTH:HEIGHT|auto\n"
    "  --internal-scale 1..8 --fit-scaling/--integer-scaling\n"
    "  --filter nearest|linear --volume 0..100 --steering-deadzone 1..30000\n"
    "  --short-transitions/--original-transitions --interpolate/--no-interpolate\n"
    "  --render-fps 0..1000 (0 uncapped, interpolation must be enabled)\n"
    "  --wide-ui-backgrounds/--no-wide-ui-backgrounds (optional menu panoramas)\n"
    "  --touch-controls/--no-touch-controls (menu and Player 1 touch pad)\n"
    "  --artwork-lod original|high|max (available sprite artwork quality)\n"
    "  --race-renderer original|3d (optional 3D graphics with supported-content fallback)\n"
    "  --[no-]immersive-camera (closer chase on 3D courses; default off)\n"
    "  --[no-]smooth-3d --[no-]dynamic-camera --[no-]camera-shake (3D race motion)\n"
    "  --[no-]hd2d-dof --[no-]hd2d-bloom --[no-]hd2d-ao (GPU depth and glow)\n"
    "  --[no-]hd2d-grade --[no-]hd2d-fog --[no-]hd2d-light --[no-]hd2d-scale (GPU finish)\n"
    "  --[no-]drift-sparks --[no-]boost-effects --[no-]kart-trails (3D race particles)\n"
    "  --drift-extras off|tiers|tiers-air-boost (original 2D handling with optional boost rewards)\n"
    "    tiers: drift-release boosts; tiers-air-boost also adds air tricks and landing boosts.\n"
    "    Each selection keeps separate records and ghosts; modern physics belongs to 3D courses.\n"
    "  --driving-profile original|modern|modern-air (compatible aliases for drift extras)\n"
    "  --key-{accelerate,brake,left,right,hop,item,aim-up,aim-down} SCANCODE\n"
    "  --pad-{accelerate,brake,hop,item} BUTTON\n"
    "  --key2-{accelerate,brake,left,right,hop,item,aim-up,aim-down} SCANCODE (player 2)\n"
    "  --asset-source drivers|items|courses=ID|@base|auto (per-category priority)\n";

const char development_text[] =
    "Development commands:\n"
    "  --recovered-smoke PACK [COURSE CHARACTER]\n"
    "  --time-trial-direct PACK COURSE CHARACTER\n"
    "  --gp-race PACK COURSE CHARACTER\n"
    "  --battle-menu-smoke PACK ARENA:0..3 CHARACTER [CLASS:0..2] [launch options]\n"
    "  --vs-smoke PACK PLAYERS:2..4 COURSE [SETTINGS] (local VS through the menu)\n"
    "  --battle-smoke PACK PLAYERS:2..4 ARENA:0..3 [SETTINGS] (local Battle through the menu)\n"
    "  --quick-run-menu-smoke PACK CUP CHARACTER [CLASS:0..2 [OPTIONS:0..7]] [SETTINGS]\n"
    "  --quick-run-replay-smoke PACK CUP CHARACTER [CLASS:0..2 [OPTIONS:0..7]] [SETTINGS]\n"
    "  --gp-smoke PACK COURSE CHARACTER [CLASS:0..2]\n"
    "  --gp-smoke-all PACK COURSE CHARACTER [CLASS:0..2]\n"
    "  --gp-cup-smoke PACK CUP:0..9|11..15 CHARACTER [CLASS:0..2 [RENDER_FPS:0|60|120|144]] [SETTINGS]\n"
    "  --shell-smoke PACK SAVE_DIRECTORY [CHARACTER] [SETTINGS] (SDL ordinary-menu Time Trial/results/GP route)\n"
    "  --menu-tour PACK SAVE_DIRECTORY SCRIPT [FRAME_DIRECTORY] [SETTINGS] (press ABSEUDLRlr/. on settled menus)\n"
    "  --time-trial-replay PACK INPUT COURSE CHARACTER [SETTINGS]\n"
    "  --time-trial-finished-replay PACK INPUT COURSE CHARACTER [SETTINGS]\n"
    "  --mesh-replay PACK INPUT [SETTINGS]\n"
    "  --mesh-finished-replay PACK INPUT [SETTINGS]\n"
    "  --frontend-input-replay PACK INPUT\n"
    "  --first-run-smoke ROM|-|keep SAVE_DIRECTORY [SETTINGS] (hidden first start or stale-pack\n"
    "                                       reimport, then --shell-smoke; - = remembered ROM)\n"
    "  --first-run-tour ROM|-|keep SAVE_DIRECTORY SCRIPT [...] (the same, then --menu-tour)\n"
    "  --export-course-pack-sections SKY COURSE TILES PALETTES ROM OUTPUT METADATA\n";

constexpr size_t pack_path_capacity = 4096;
constexpr int first_run_word_limit = 59;  // the rewritten line must fit its 64 pointers

char first_run_pack[pack_path_capacity];
const char* rewritten[64];

// Where a command takes its pack from.
enum class pack_source { cache_visible, cache_hidden, read };

// The outcome of matching a command: not this command (usage error), an operand or launch
// option refused (exit 2), or accepted.
enum class match { none, refused, accepted };

bool begins_with_dash(const char* word) {
    return word && word[0] == '-';
}

// An operand that may be 0: the exact text "0", else the id rule; at most `maximum`.
bool small_operand(const char* word, unsigned maximum, unsigned* value) {
    if (std::strcmp(word, "0") == 0) {
        *value = 0;
        return true;
    }
    return parse_id(word, value) && *value <= maximum;
}

bool id_operand(const char* word) {
    unsigned value;
    return parse_id(word, &value);
}

// Launch options from word `first` on; a refusal prints the parser's line.
bool launch_options(int argc, char** argv, int first, orvane_settings_overrides* overrides) {
    char message[96] = {};
    if (first >= argc) return true;
    if (orvane_settings_cli(argc - first, argv + first, overrides, message)) return true;
    std::fprintf(stderr, "%s (see --help)\n", message);
    return false;
}

bool is(const char* word, const char* command) {
    return std::strcmp(word, command) == 0;
}

// Matches the command word and count and checks the operands in the table's order.
match match_command(int argc, char** argv, orvane_settings_overrides* overrides, pack_source* source) {
    const char* c = argv[1];
    int n = argc;
    *source = pack_source::read;
    auto options_from = [&](int first) { return launch_options(argc, argv, first, overrides) ? match::accepted : match::refused; };
    unsigned value = 0;

    if (is(c, "--time-trial")) {
        if (n != 3) return match::none;
        *source = pack_source::cache_visible;
        return match::accepted;
    }
    if (is(c, "--recovered-smoke")) {
        if (n != 3 && n != 5) return match::none;
        if (n == 5 && (!id_operand(argv[3]) || !id_operand(argv[4]))) return match::refused;
        return match::accepted;
    }
    if (is(c, "--time-trial-direct") || is(c, "--gp-race")) {
        if (n != 5) return match::none;
        return id_operand(argv[3]) && id_operand(argv[4]) ? match::accepted : match::refused;
    }
    if (is(c, "--gp-smoke") || is(c, "--gp-smoke-all")) {
        if (n != 5 && n != 6) return match::none;
        if (!id_operand(argv[3]) || !id_operand(argv[4])) return match::refused;
        if (n == 6 && !small_operand(argv[5], 2, &value)) return match::refused;
        return match::accepted;
    }
    if (is(c, "--battle-menu-smoke")) {
        if (n < 5) return match::none;
        *source = pack_source::cache_hidden;
        if (!small_operand(argv[3], 3, &value) || !id_operand(argv[4])) return match::refused;
        int next = 5;
        if (n > 5 && !begins_with_dash(argv[5])) {
            if (!small_operand(argv[5], 2, &value)) return match::refused;
            next = 6;
        }
        return options_from(next);
    }
    if (is(c, "--vs-smoke") || is(c, "--battle-smoke")) {
        if (n < 5) return match::none;
        *source = pack_source::cache_hidden;
        if (!parse_id(argv[3], &value) || value < 2 || value > 4) return match::refused;
        unsigned course_limit = is(c, "--battle-smoke") ? 3 : 4294967295u;
        if (!small_operand(argv[4], course_limit, &value)) return match::refused;
        return options_from(5);
    }
    bool quick_run = is(c, "--quick-run-menu-smoke") || is(c, "--quick-run-replay-smoke");
    if (quick_run || is(c, "--gp-cup-smoke")) {
        if (n < 5) return match::none;
        *source = pack_source::cache_hidden;
        if (!small_operand(argv[3], 15, &value) || value == 10) return match::refused;
        if (!id_operand(argv[4])) return match::refused;
        int next = 5;
        if (n > 5 && !begins_with_dash(argv[5])) {
            if (!small_operand(argv[5], 2, &value)) return match::refused;
            next = 6;
            if (n > 6 && !begins_with_dash(argv[6])) {
                if (quick_run) {
                    if (!small_operand(argv[6], 7, &value)) return match::refused;
                } else if (!small_operand(argv[6], 4294967295u, &value) ||
                           (value != 0 && value != 60 && value != 120 && value != 144)) {
                    return match::refused;
                }
                next = 7;
            }
        }
        return options_from(next);
    }
    if (is(c, "--shell-smoke")) {
        if (n < 4) return match::none;
        *source = pack_source::cache_hidden;
        int next = 4;
        if (n > 4 && !begins_with_dash(argv[4])) {
            if (!id_operand(argv[4])) return match::refused;
            next = 5;
        }
        return options_from(next);
    }
    if (is(c, "--menu-tour")) {
        if (n < 5) return match::none;
        *source = pack_source::cache_hidden;
        return options_from(n > 5 && !begins_with_dash(argv[5]) ? 6 : 5);
    }
    if (is(c, "--time-trial-replay") || is(c, "--time-trial-finished-replay")) {
        if (n < 6) return match::none;
        if (options_from(6) != match::accepted) return match::refused;
        return id_operand(argv[4]) && id_operand(argv[5]) ? match::accepted : match::refused;
    }
    if (is(c, "--mesh-replay") || is(c, "--mesh-finished-replay")) {
        if (n < 4) return match::none;
        return options_from(4);
    }
    if (is(c, "--frontend-input-replay")) return n == 4 ? match::accepted : match::none;
    return match::none;
}

// The pack of commands that read it directly: read, validated, timed.
int read_pack(const char* path, uint8_t** bytes, size_t* size, orvane_asset_pack* pack) {
    uint64_t start = orvane_startup_clock();
    if (orvane_file_not_regular(path)) {
        std::fprintf(stderr, "could not read pack: %s (not a regular file)\n", path);
        return 0;
    }
    if (orvane_file_read_bounded(path, 2147483647, bytes, size) != ORVANE_FILE_READ_OK || *size == 0) {
        std::free(*bytes);
        *bytes = nullptr;
        std::fprintf(stderr, "could not read pack: %s\n", path);
        return 0;
    }
    int status = orvane_asset_pack_open(*bytes, *size, pack);
    if (status != 0) {
        std::fprintf(stderr, "pack rejected: %s\n", orvane_asset_pack_status_name(status));
        std::free(*bytes);
        *bytes = nullptr;
        return 0;
    }
    orvane_startup_phase("pack read/validate", start);
    return 1;
}

// The developer runs, on the pack `main` read: their exit code, or -1 for a command that is not
// one of them (the ordinary start).
int developer_run(int argc, char** argv, const orvane_asset_pack* pack, const orvane_settings_overrides* overrides) {
    if (argc < 3 || !begins_with_dash(argv[1])) return -1;
    const char* c = argv[1];
    unsigned course = 0;
    unsigned character = 0;
    if (is(c, "--recovered-smoke")) {
        if (argc == 5 && (!parse_id(argv[3], &course) || !parse_id(argv[4], &character))) return 2;
        return run_recovered_smoke(pack, course, character) ? 0 : 1;
    }
    if (is(c, "--time-trial-replay") || is(c, "--time-trial-finished-replay")) {
        if (!parse_id(argv[4], &course) || !parse_id(argv[5], &character)) return 2;
        return time_trial_replay_command(pack, argv[3], course, character, is(c, "--time-trial-finished-replay"),
                                         overrides);
    }
    if (is(c, "--mesh-replay") || is(c, "--mesh-finished-replay"))
        return orvane_mesh_time_trial_verify_cli(pack, argv[3], overrides, is(c, "--mesh-finished-replay"));
    if (is(c, "--frontend-input-replay")) return run_frontend_input_replay(pack, argv[3]) ? 0 : 1;
    if (is(c, "--gp-smoke") || is(c, "--gp-smoke-all")) {
        if (!parse_id(argv[3], &course) || !parse_id(argv[4], &character)) return 2;
        unsigned engine_class = 0;
        if (argc == 6) engine_class = unsigned(std::strtoul(argv[5], nullptr, 10));
        orvane_gp_scoring scoring{};
        if (orvane_recovered_gp_scoring(pack, &scoring) != 1) scoring = orvane_gp_scoring{};
        return run_gp_smoke(pack, course, character, is(c, "--gp-smoke-all"), engine_class, scoring.retry_credits) ? 0
                                                                                                                      : 1;
    }
    if (is(c, "--time-trial-direct")) {
        if (!parse_id(argv[3], &course) || !parse_id(argv[4], &character)) return 2;
        return run_direct_time_trial_sdl(pack, course, character);
    }
    if (is(c, "--menu-tour")) {
        const char* frames = argc > 5 && !begins_with_dash(argv[5]) ? argv[5] : nullptr;
        return run_menu_tour_smoke(pack, argv[3], argv[4], frames, overrides);
    }
    if (is(c, "--shell-smoke")) {
        shell_smoke_request request{};
        if (!shell_smoke_setup(argv[3], &request)) return 1;
        character = 1;
        if (argc > 4 && !begins_with_dash(argv[4]) && !parse_id(argv[4], &character)) return 2;
        return run_game_shell_smoke(pack, &request, character, overrides);
    }
    if (is(c, "--gp-race")) {
        if (!parse_id(argv[3], &course) || !parse_id(argv[4], &character)) return 2;
        return run_gp_race_sdl(pack, course, character);
    }
    if (is(c, "--battle-menu-smoke")) {
        // ARENA CHARACTER [CLASS], checked by match_command.
        if (!parse_id(argv[4], &character)) return 2;
        const unsigned engine_class =
            argc > 5 && !begins_with_dash(argv[5]) ? unsigned(std::strtoul(argv[5], nullptr, 10)) : 0;
        return run_battle_menu_smoke(pack, unsigned(std::strtoul(argv[3], nullptr, 10)), character, engine_class,
                                     overrides);
    }
    if (is(c, "--vs-smoke") || is(c, "--battle-smoke")) {
        // PLAYERS COURSE|ARENA, checked by match_command.
        return run_local_multiplayer_smoke(pack, is(c, "--battle-smoke") ? 1 : 0,
                                           unsigned(std::strtoul(argv[3], nullptr, 10)),
                                           unsigned(std::strtoul(argv[4], nullptr, 10)), overrides);
    }
    const bool quick_replay = is(c, "--quick-run-replay-smoke");
    if (quick_replay || is(c, "--quick-run-menu-smoke") || is(c, "--gp-cup-smoke")) {
        // The operands were checked by match_command: CUP CHARACTER [CLASS [OPTIONS|RATE]].
        const unsigned cup = unsigned(std::strtoul(argv[3], nullptr, 10));
        if (!parse_id(argv[4], &character)) return 2;
        unsigned engine_class = 0, extra = 0;
        int extra_given = 0;
        if (argc > 5 && !begins_with_dash(argv[5])) {
            engine_class = unsigned(std::strtoul(argv[5], nullptr, 10));
            if (argc > 6 && !begins_with_dash(argv[6])) {
                extra = unsigned(std::strtoul(argv[6], nullptr, 10));
                extra_given = 1;
            }
        }
        if (is(c, "--gp-cup-smoke"))
            return run_gp_cup_menu_smoke(pack, cup, character, engine_class, extra_given, extra, overrides);
        return run_quick_run_menu_smoke(pack, cup, character, engine_class, extra, quick_replay, overrides);
    }
    return -1;
}

// A start from a desktop icon or a file manager has no terminal to read stderr: with a display the
// refusal's line is also shown in a message box. The headless drivers have no one to see it.
void show_refusal(const char* line) {
    const char* driver = SDL_GetHint(SDL_HINT_VIDEO_DRIVER);
    if (driver && (SDL_strcasecmp(driver, "dummy") == 0 || SDL_strcasecmp(driver, "offscreen") == 0)) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "TOVA Tivel", line, nullptr);
}

// The ordinary start holds the data folder for its run: two copies on one folder would each save
// settings, records and progress over the other's. 0 when another copy holds it (said once, on
// stderr and, with a display, in a message box).
int hold_data_folder() {
    char* directory = orvane_data_directory();
    // An unusable folder is said by the start itself, which goes on with its defaults.
    if (directory == nullptr) return 1;
    const int held = orvane_data_directory_lock(directory);
    if (held == 0) {
        size_t length = std::strlen(directory);
        if (length > 1 && (directory[length - 1] == '/' || directory[length - 1] == '\\')) directory[--length] = '\0';
        std::fprintf(stderr, "data folder in use: the game is already running with %s\n", directory);
        char* line = nullptr;
        if (SDL_asprintf(&line, "data folder in use: the game is already running with %s", directory) >= 0) {
            show_refusal(line);
            SDL_free(line);
        }
    }
    SDL_free(directory);
    return held != 0;
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s PACK (see --help for development commands)\n", program);
    return 2;
}

}  // namespace

int parse_id(const char* word, unsigned* value) {
    if (!word || !value) return 0;
    const char* cursor = word;
    const char* end = word + std::strlen(word);
    uint64_t number = 0;
    if (!orvane_text_u64(&cursor, end, 0, 4294967295u, &number) || cursor != end || number == 0) return 0;
    *value = unsigned(number);
    return 1;
}

int tova_main(int argc, char** argv) {
    orvane_startup_begin();
    orvane_mobile_lifecycle_hint();
    // The start-up pack cache reads behind the loading window.
    orvane_startup_pack_use_screen(&orvane_loading_pack_screen);
    const char* program = argc > 0 && argv[0] ? argv[0] : "tova";

    if (argc >= 2) {
        int code = orvane_content_import_command(argc, argv);
        if (code < 0) code = orvane_rom_import_command(argc, argv);
        if (code < 0) code = orvane_game_import_command(argc, argv);
        if (code >= 0) return code;
    }

    if ((argc == 1 || is(argv[1], "--rom") || !begins_with_dash(argv[1])) && !hold_data_folder()) return 1;

    // First run: a bare start, "--rom ROM ...", or the hidden smoke and tour forms.
    bool tour = argc >= 5 && is(argv[1], "--first-run-tour");
    bool smoke = tour || (argc >= 4 && is(argv[1], "--first-run-smoke"));
    bool rom = argc >= 3 && is(argv[1], "--rom");
    if (argc <= first_run_word_limit && (argc == 1 || rom || smoke)) {
        // The setup window takes the launch's window scale like the game's window does.
        if (rom) {
            orvane_settings_overrides early{};
            if (!launch_options(argc, argv, 3, &early)) return 2;
            if (early.mask & (uint64_t(1) << ORVANE_SETTING_WINDOW_SCALE))
                orvane_first_run_use_window_scale(early.settings.window_scale);
        }
        int result = orvane_first_run(argc == 1 ? nullptr : argv[2], smoke ? 1 : 0, first_run_pack, sizeof first_run_pack);
        if (result == 0) return 0;
        if (result < 0) return 1;
        int count = 0;
        rewritten[count++] = program;
        if (smoke) rewritten[count++] = tour ? "--menu-tour" : "--shell-smoke";
        rewritten[count++] = first_run_pack;
        for (int i = 3; i < argc; ++i) rewritten[count++] = argv[i];
        rewritten[count] = nullptr;
        argc = count;
        argv = const_cast<char**>(rewritten);
    }

    orvane_settings_overrides overrides{};
    if (argc < 2) return usage(program);
    if (argc == 2 && is(argv[1], "--help")) {
        std::printf(usage_text, program, program, program, program);
        std::fputs(development_text, stdout);
        return 0;
    }

    pack_source source = pack_source::cache_visible;
    const char* command = "--time-trial";
    const char* pack_path = argv[1];
    if (!begins_with_dash(argv[1])) {
        // PACK [launch options]: the ordinary start.
        if (argc >= 3 && !launch_options(argc, argv, 2, &overrides)) return 2;
    } else {
        if (argc >= 4 && is(argv[argc - 1], "--mirror") &&
            (is(argv[1], "--gp-smoke") || is(argv[1], "--gp-smoke-all") || is(argv[1], "--recovered-smoke"))) {
            orvane_mod_identity_set_mirror(1);
            --argc;
        }
        match matched = argc >= 3 ? match_command(argc, argv, &overrides, &source) : match::none;
        if (matched == match::none) return usage(program);
        if (matched == match::refused) return 2;
        command = argv[1];
        pack_path = argv[2];
    }

    uint8_t* bytes = nullptr;
    size_t size = 0;
    orvane_asset_pack pack{};
    if (source == pack_source::read) {
        if (!read_pack(pack_path, &bytes, &size, &pack)) return 1;
    } else {
        int taken = orvane_startup_pack_take(pack_path, source == pack_source::cache_hidden ? 1 : 0, &bytes, &size, &pack);
        if (taken != 1) {
            // A player's start that cannot read its pack says why in the window too.
            if (taken == 0 && source == pack_source::cache_visible)
                orvane_loading_show_error(nullptr, nullptr, nullptr, orvane_startup_pack_failure());
            orvane_loading_close();
            return taken == 0 ? 1 : 0;
        }
    }

    int code = developer_run(argc, argv, &pack, &overrides);
    if (code < 0) {
        // The ordinary start runs the game shell; every other matched command is a developer run.
        if (is(command, "--time-trial")) code = run_game_shell(&pack, nullptr, &overrides);
        else {
            std::fprintf(stderr, "%s is not available in this build\n", command);
            code = 1;
        }
    }

    std::free(bytes);
    orvane_loading_close();
    return code;
}
