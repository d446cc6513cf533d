#include "app/command_line.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__linux__)
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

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
#include "app/data_folder_tidy.h"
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
enum class pack_source { cache_visible,
                         cache_hidden,
                         read };

// The outcome of matching a command: not this command (usage error), an operand or launch
// option refused (one line said, exit 2), or accepted.
enum class match { none,
                   refused,
                   accepted };

bool begins_with_dash(const char* word) {
    return word && word[0] == '-';
}

// What an operand must be. Numbers follow `parse_id` (decimal, "0x" hexadecimal or leading-zero
// octal); those that may be 0 take the exact text "0" first. A path is what the file services
// can hold whole: 1 to 4095 bytes.
enum class operand_kind : uint8_t { path,
                                    id,
                                    zero_to,
                                    players,
                                    cup,
                                    render_rate };

struct operand_rule {
    const char* name;
    operand_kind kind;
    unsigned maximum;  // for zero_to
};

constexpr size_t path_operand_max = ORVANE_ROM_PATH_MAX;
constexpr int operands_max = 5;

// One command row: its word (and the word of a twin that differs only by a flag), where its
// pack comes from, the operands after PACK (the first `required` always present, the rest taken
// in order while present and, for commands with launch options, not beginning with "-"), the
// word counts it takes and whether launch options follow its operands.
struct command_rule {
    const char* word;
    const char* twin;
    pack_source source;
    operand_rule operands[operands_max];
    int count;
    int required;
    int min_words, max_words;  // max 0: any number (launch options)
    bool options;
    bool options_first;  // launch options are parsed before the operands
};

constexpr operand_rule course{"COURSE", operand_kind::id, 0};
constexpr operand_rule character{"CHARACTER", operand_kind::id, 0};
constexpr operand_rule engine_class{"CLASS", operand_kind::zero_to, 2};
constexpr operand_rule cup{"CUP", operand_kind::cup, 0};
constexpr operand_rule save_directory{"SAVE_DIRECTORY", operand_kind::path, 0};
constexpr operand_rule input{"INPUT", operand_kind::path, 0};

constexpr command_rule command_rules[] = {
    {"--time-trial", nullptr, pack_source::cache_visible, {}, 0, 0, 3, 3, false, false},
    {"--recovered-smoke", nullptr, pack_source::read, {course, character}, 2, 0, 3, 5, false, false},
    {"--time-trial-direct", "--gp-race", pack_source::read, {course, character}, 2, 2, 5, 5, false, false},
    {"--gp-smoke", "--gp-smoke-all", pack_source::read, {course, character, engine_class}, 3, 2, 5, 6, false, false},
    {"--battle-menu-smoke", nullptr, pack_source::cache_hidden, {{"ARENA", operand_kind::zero_to, 3}, character, engine_class}, 3, 2, 5, 0, true, false},
    {"--vs-smoke", nullptr, pack_source::cache_hidden, {{"PLAYERS", operand_kind::players, 0}, {"COURSE", operand_kind::zero_to, 4294967295u}}, 2, 2, 5, 0, true, false},
    {"--battle-smoke", nullptr, pack_source::cache_hidden, {{"PLAYERS", operand_kind::players, 0}, {"ARENA", operand_kind::zero_to, 3}}, 2, 2, 5, 0, true, false},
    {"--quick-run-menu-smoke", "--quick-run-replay-smoke", pack_source::cache_hidden, {cup, character, engine_class, {"OPTIONS", operand_kind::zero_to, 7}}, 4, 2, 5, 0, true, false},
    {"--gp-cup-smoke", nullptr, pack_source::cache_hidden, {cup, character, engine_class, {"RENDER_FPS", operand_kind::render_rate, 0}}, 4, 2, 5, 0, true, false},
    {"--shell-smoke", nullptr, pack_source::cache_hidden, {save_directory, character}, 2, 1, 4, 0, true, false},
    {"--menu-tour", nullptr, pack_source::cache_hidden, {save_directory, {"SCRIPT", operand_kind::path, 0}, {"FRAME_DIRECTORY", operand_kind::path, 0}}, 3, 2, 5, 0, true, false},
    {"--time-trial-replay", "--time-trial-finished-replay", pack_source::read, {input, course, character}, 3, 3, 6, 0, true, true},
    {"--mesh-replay", "--mesh-finished-replay", pack_source::read, {input}, 1, 1, 4, 0, true, false},
    {"--frontend-input-replay", nullptr, pack_source::read, {input}, 1, 1, 4, 4, false, false},
};

// A matched command: its row and its operands as read, word and value (0 for a path, and for an
// optional operand not given).
struct command_operands {
    const command_rule* rule = nullptr;
    const char* words[operands_max] = {};
    unsigned values[operands_max] = {};
    int given = 0;
};

bool is(const char* word, const char* command) {
    return std::strcmp(word, command) == 0;
}

// The one reading of an operand word: 1 with its value, or 0 after the line that says what it
// must be.
bool read_operand(const char* command, const operand_rule& rule, const char* word, unsigned* value) {
    *value = 0;
    bool ok = false;
    const char* must = "";
    char range[32];
    switch (rule.kind) {
        case operand_kind::path:
            ok = word[0] != '\0' && std::strlen(word) <= path_operand_max;
            must = "a path of 1 to 4095 bytes";
            break;
        case operand_kind::id:
            ok = parse_id(word, value) != 0;
            must = "a number from 1 to 4294967295";
            break;
        case operand_kind::zero_to:
            ok = is(word, "0") || (parse_id(word, value) && *value <= rule.maximum);
            std::snprintf(range, sizeof range, "a number from 0 to %u", rule.maximum);
            must = range;
            break;
        case operand_kind::players:
            ok = parse_id(word, value) && *value >= 2 && *value <= 4;
            must = "a number from 2 to 4";
            break;
        case operand_kind::cup:
            ok = (is(word, "0") || (parse_id(word, value) && *value <= 15)) && *value != 10;
            must = "a number from 0 to 9 or 11 to 15";
            break;
        case operand_kind::render_rate:
            ok = is(word, "0") || (parse_id(word, value) && (*value == 60 || *value == 120 || *value == 144));
            must = "0, 60, 120 or 144";
            break;
    }
    if (!ok) {
        *value = 0;
        std::fprintf(stderr, "%s: %s must be %s (see --help)\n", command, rule.name, must);
    }
    return ok;
}

bool read_pack_operand(const char* command, const char* word) {
    unsigned unused = 0;
    return read_operand(command, {"PACK", operand_kind::path, 0}, word, &unused);
}

// A refused launch option's line: the option word, then what is wrong with it (the parser's
// own text alone when it names the option already).
void refuse_option(const char* word, const char* message) {
    const size_t length = std::strlen(word);
    if (word[0] != '\0' && std::strncmp(message, word, length) == 0 && message[length] == ' ')
        std::fprintf(stderr, "%s (see --help)\n", message);
    else
        std::fprintf(stderr, "%s: %s (see --help)\n", word, message);
}

// Launch options from word `first` on; a refusal prints the parser's line, naming the option.
bool launch_options(int argc, char** argv, int first, orvane_settings_overrides* overrides) {
    char message[96] = {};
    if (first >= argc) return true;
    int refused = -1;
    if (orvane_settings_cli_at(argc - first, argv + first, overrides, message, &refused)) return true;
    refuse_option(refused >= 0 && first + refused < argc ? argv[first + refused] : "", message);
    return false;
}

// Matches the command word and count against the table and reads its operands in order, then
// its launch options. `shown` is the command as the caller typed it (a first-run form is
// checked as the command it becomes).
match match_command(int argc, char** argv, const char* shown, orvane_settings_overrides* overrides,
                    pack_source* source, command_operands* out) {
    const char* c = argv[1];
    *source = pack_source::read;
    const command_rule* rule = nullptr;
    for (const command_rule& r : command_rules)
        if (is(c, r.word) || (r.twin && is(c, r.twin))) rule = &r;
    if (!rule || argc < rule->min_words || (rule->max_words != 0 && argc > rule->max_words)) return match::none;
    // Optional operands come whole: the pair of --recovered-smoke, or none.
    if (!rule->options && argc != rule->min_words && argc != 3 + rule->count) return match::none;
    *source = rule->source;
    *out = command_operands{};
    out->rule = rule;
    if (!read_pack_operand(shown, argv[2])) return match::refused;
    int word = 3;
    if (rule->options_first && !launch_options(argc, argv, 3 + rule->count, overrides)) return match::refused;
    for (int i = 0; i < rule->count && word < argc; ++i, ++word) {
        if (i >= rule->required && rule->options && begins_with_dash(argv[word])) break;
        if (!read_operand(shown, rule->operands[i], argv[word], &out->values[i])) return match::refused;
        out->words[i] = argv[word];
        out->given = i + 1;
    }
    if (rule->options && !rule->options_first && !launch_options(argc, argv, word, overrides)) return match::refused;
    return match::accepted;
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

// The developer runs, on the pack `main` read, with the operands match_command read: their exit
// code, or -1 for a command that is not one of them (the ordinary start).
int developer_run(int argc, char** argv, const command_operands& operands, const orvane_asset_pack* pack,
                  const orvane_settings_overrides* overrides) {
    if (argc < 3 || !begins_with_dash(argv[1]) || !operands.rule) return -1;
    const char* c = argv[1];
    const unsigned* v = operands.values;
    const char* const* w = operands.words;
    if (is(c, "--recovered-smoke")) return run_recovered_smoke(pack, v[0], v[1]) ? 0 : 1;
    if (is(c, "--time-trial-replay") || is(c, "--time-trial-finished-replay"))
        return time_trial_replay_command(pack, w[0], v[1], v[2], is(c, "--time-trial-finished-replay"), overrides);
    if (is(c, "--mesh-replay") || is(c, "--mesh-finished-replay"))
        return orvane_mesh_time_trial_verify_cli(pack, w[0], overrides, is(c, "--mesh-finished-replay"));
    if (is(c, "--frontend-input-replay")) return run_frontend_input_replay(pack, w[0]) ? 0 : 1;
    if (is(c, "--gp-smoke") || is(c, "--gp-smoke-all")) {
        orvane_gp_scoring scoring{};
        if (orvane_recovered_gp_scoring(pack, &scoring) != 1) scoring = orvane_gp_scoring{};
        return run_gp_smoke(pack, v[0], v[1], is(c, "--gp-smoke-all"), v[2], scoring.retry_credits) ? 0 : 1;
    }
    if (is(c, "--time-trial-direct")) return run_direct_time_trial_sdl(pack, v[0], v[1]);
    if (is(c, "--menu-tour")) return run_menu_tour_smoke(pack, w[0], w[1], w[2], overrides);
    if (is(c, "--shell-smoke")) {
        shell_smoke_request request{};
        if (!shell_smoke_setup(w[0], &request)) return 1;
        return run_game_shell_smoke(pack, &request, operands.given > 1 ? v[1] : 1, overrides);
    }
    if (is(c, "--gp-race")) return run_gp_race_sdl(pack, v[0], v[1]);
    if (is(c, "--battle-menu-smoke")) return run_battle_menu_smoke(pack, v[0], v[1], v[2], overrides);
    if (is(c, "--vs-smoke") || is(c, "--battle-smoke"))
        return run_local_multiplayer_smoke(pack, is(c, "--battle-smoke") ? 1 : 0, v[0], v[1], overrides);
    if (is(c, "--gp-cup-smoke"))
        return run_gp_cup_menu_smoke(pack, v[0], v[1], v[2], operands.given > 3 ? 1 : 0, v[3], overrides);
    const bool quick_replay = is(c, "--quick-run-replay-smoke");
    if (quick_replay || is(c, "--quick-run-menu-smoke"))
        return run_quick_run_menu_smoke(pack, v[0], v[1], v[2], v[3], quick_replay, overrides);
    return -1;
}

#if defined(__linux__)
pid_t refusal_parent = 0;

// The refusal's line is on stderr before the box opens: a SIGTERM while it is up ends the start
// as the box's OK does.
void refusal_ended(int) {
    _exit(1);
}

// SDL may draw the box from a process of its own; it must not outlive the start it speaks for.
void box_process_follows_parent() {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != refusal_parent) _exit(1);
}

void end_refusal_on_sigterm() {
    refusal_parent = getpid();
    pthread_atfork(nullptr, nullptr, box_process_follows_parent);
    struct sigaction action {};
    action.sa_handler = refusal_ended;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
}
#else
void end_refusal_on_sigterm() {}
#endif

// A start from a desktop icon or a file manager has no terminal to read stderr: with a display the
// refusal's line is also shown in a message box. The headless drivers have no one to see it.
void show_refusal(const char* line) {
    const char* driver = SDL_GetHint(SDL_HINT_VIDEO_DRIVER);
    if (driver && (SDL_strcasecmp(driver, "dummy") == 0 || SDL_strcasecmp(driver, "offscreen") == 0)) return;
    end_refusal_on_sigterm();
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "TOVA Tivel", line, nullptr);
}

// When this copy started: files of the data folder older than that are not its own.
time_t started_at = 0;

// The ordinary start and the import commands hold the data folder for their run: two copies on
// one folder would each save settings, records and progress over the other's, and a start's tidy
// would take a running import's temporaries for a killed one's. 0 when another copy holds it
// (said once, on stderr and, with a display, in a message box).
int hold_data_folder() {
    char* directory = orvane_data_directory();
    // An unusable folder is said by the start itself, which goes on with its defaults.
    if (directory == nullptr) return 1;
    const int held = orvane_data_directory_lock(directory);
    // Held, the folder is this copy's alone: what killed earlier runs left is theirs.
    if (held != 0) orvane_data_folder_tidy(directory, started_at);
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

// "--rom ROM [launch options]" and the hidden "--first-run-smoke" / "--first-run-tour" forms: ROM
// and then the words of the command line they become, with a stand-in for the pack the first
// run gives. 0 after the refusal's line.
bool first_run_operands(int argc, char** argv, bool smoke, bool tour) {
    unsigned unused = 0;
    const char* rom = argv[2];
    if (!is(rom, "-") && !is(rom, "keep") && !read_operand(argv[1], {"ROM", operand_kind::path, 0}, rom, &unused))
        return false;
    const char* words[64];
    int count = 0;
    words[count++] = argv[0];
    if (smoke) words[count++] = tour ? "--menu-tour" : "--shell-smoke";
    words[count++] = "game.pack";
    for (int i = 3; i < argc; ++i) words[count++] = argv[i];
    words[count] = nullptr;
    char** line = const_cast<char**>(words);
    orvane_settings_overrides scratch{};
    if (!smoke) return launch_options(count, line, 2, &scratch);
    pack_source source = pack_source::read;
    command_operands operands;
    return match_command(count, line, argv[1], &scratch, &source, &operands) == match::accepted;
}

// A start whose first word is a launch option ("tova --fullscreen") is a bare start with those
// options: it plays the imported game.pack, or asks for the ROM first, like "tova" alone.
bool names_launch_option(const char* word) {
    orvane_settings_overrides scratch{};
    char message[96] = {};
    const char* const words[1] = {word};
    return orvane_settings_cli(1, words, &scratch, message) || std::strcmp(message, "unknown launch option") != 0;
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s PACK (see --help for development commands)\n", program);
    return 2;
}

// A command word with too few or too many operands gets that command's own usage line (its line
// of the development commands, without the note in brackets); a word that is no command is an
// unknown launch option. Exit code 2 either way.
int refuse_command(const char* program, const char* word) {
    // The commands that the development text does not list.
    constexpr const char* other_usages[][2] = {
        {"--rom", "ROM [launch options]"},
        {"--export-recovered-pack-sections", "SKY COURSE TILES PALETTES ROM OUTPUT"},
        {"--export-maskel-pack-sections", "SKY COURSE TILES PALETTES ROM OUTPUT"},
    };
    for (const auto& other : other_usages) {
        if (!is(word, other[0])) continue;
        std::fprintf(stderr, "usage: %s %s %s\n", program, other[0], other[1]);
        return 2;
    }
    const size_t length = std::strlen(word);
    for (const char* line = development_text; (line = std::strstr(line, "\n  ")) != nullptr;) {
        line += 3;
        if (std::strncmp(line, word, length) != 0 || line[length] != ' ') continue;
        const char* end = std::strchr(line, '\n');
        const char* note = std::strstr(line, " (");
        if (note != nullptr && note < end) end = note;
        std::fprintf(stderr, "usage: %s %.*s\n", program, static_cast<int>(end - line), line);
        return 2;
    }
    // The internal form and "--help" with more words are commands too, with the general line.
    bool command = is(word, "--help");
    for (const command_rule& r : command_rules) command = command || is(word, r.word) || (r.twin && is(word, r.twin));
    if (command) return usage(program);
    std::fprintf(stderr, "%s: unknown launch option (see --help)\n", word);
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
    // A file-size limit (a launcher's or a sandbox's) would end the program at the first write
    // past it; ignored, that write fails with EFBIG and takes the path of any failed save.
    std::signal(SIGXFSZ, SIG_IGN);
    started_at = std::time(nullptr);
    orvane_startup_begin();
    orvane_mobile_lifecycle_hint();
    // The start-up pack cache reads behind the loading window.
    orvane_startup_pack_use_screen(&orvane_loading_pack_screen);
    const char* program = argc > 0 && argv[0] ? argv[0] : "tova";

    if (argc >= 2) {
        // The imports write into the data folder (the pack, the other games' mods, the remembered
        // dumps): they hold it as the game does, so that neither a second copy nor a start's tidy
        // can take away what they are writing.
        if ((is(argv[1], "--import") || is(argv[1], "--import-game")) && (argc == 3 || argc == 4) &&
            !hold_data_folder())
            return 1;
        int code = orvane_content_import_command(argc, argv);
        if (code < 0) code = orvane_rom_import_command(argc, argv);
        if (code < 0) code = orvane_game_import_command(argc, argv);
        if (code >= 0) return code;
    }

    const bool bare_options = argc >= 2 && argc <= first_run_word_limit && names_launch_option(argv[1]);
    if ((argc == 1 || bare_options || is(argv[1], "--rom") || !begins_with_dash(argv[1])) && !hold_data_folder())
        return 1;

    // First run: a bare start, "--rom ROM ...", or the hidden smoke and tour forms.
    bool tour = argc >= 5 && is(argv[1], "--first-run-tour");
    bool smoke = tour || (argc >= 4 && is(argv[1], "--first-run-smoke"));
    bool rom = argc >= 3 && is(argv[1], "--rom");
    if (argc <= first_run_word_limit && (argc == 1 || bare_options || rom || smoke)) {
        // The operands are checked before the conversion, as the command line they become.
        if (argc > 1 && !bare_options && !first_run_operands(argc, argv, smoke, tour)) return 2;
        // The setup window takes the launch's window scale like the game's window does.
        const int options_from = bare_options ? 1 : 3;
        if (rom || bare_options) {
            orvane_settings_overrides early{};
            if (!launch_options(argc, argv, options_from, &early)) return 2;
            if (early.given[ORVANE_SETTING_WINDOW_SCALE])
                orvane_first_run_use_window_scale(early.settings.window_scale);
        }
        const char* given_rom = argc == 1 || bare_options ? nullptr : argv[2];
        int result = orvane_first_run(given_rom, smoke ? 1 : 0, first_run_pack, sizeof first_run_pack);
        if (result == 0) return 0;
        if (result < 0) return 1;
        int count = 0;
        rewritten[count++] = program;
        if (smoke) rewritten[count++] = tour ? "--menu-tour" : "--shell-smoke";
        rewritten[count++] = first_run_pack;
        for (int i = options_from; i < argc; ++i) rewritten[count++] = argv[i];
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
    command_operands operands;
    const char* command = "--time-trial";
    const char* pack_path = argv[1];
    if (!begins_with_dash(argv[1])) {
        // PACK [launch options]: the ordinary start.
        if (!read_pack_operand(program, argv[1])) return 2;
        if (argc >= 3 && !launch_options(argc, argv, 2, &overrides)) return 2;
    } else {
        if (argc >= 4 && is(argv[argc - 1], "--mirror") &&
            (is(argv[1], "--gp-smoke") || is(argv[1], "--gp-smoke-all") || is(argv[1], "--recovered-smoke"))) {
            orvane_mod_identity_set_mirror(1);
            --argc;
        }
        match matched = argc >= 3 ? match_command(argc, argv, argv[1], &overrides, &source, &operands) : match::none;
        if (matched == match::none) return refuse_command(program, argv[1]);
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

    int code = developer_run(argc, argv, operands, &pack, &overrides);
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
