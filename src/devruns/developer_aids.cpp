/*
 * Parses the settings of the developer aids, which arrive as environment text, and the tokens of a
 * menu tour. Small strict parsers handle one format each, and game_shell_aid_setup runs them over
 * the variables, checks which kind of run permits each, and fills one record. The parsers return 0
 * on bad text, while the setup returns null for success or the message of the first failure.
 * Variables are read through a lookup function, so a caller can supply values without touching the
 * process environment.
 */
#include "devruns/developer_aids.h"

#include <SDL3/SDL_filesystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The messages are static arrays, so the pointer that game_shell_aid_setup returns stays valid.
const char routes_failure[] = "TOVA_AID_MESH_GP_ROUTES requires a GP menu tour and four auto or 0..16383 values";
const char inputs_failure[] =
    "TOVA_AID_MESH_INPUTS requires a menu tour and ordered START:COUNT:STEER:BUTTONS segments (32 segments/4096 "
    "turns; steering -32767..32767; buttons 0..7)";
const char input_race_failure[] =
    "TOVA_AID_MESH_INPUT_RACE requires a menu tour, TOVA_AID_MESH_INPUTS and GP ordinal0..3";
const char hazards_failure[] = "TOVA_AID_MESH_HAZARDS requires a menu tour and seek[:0..3|*[:FAMILY,...]]";
const char motion_failure[] = "frontend motion directory unavailable";
const char benchmark_failure[] = "TOVA_AID_MESH_BENCHMARK requires aid, value1 and captures disabled";
const char subframes_failure[] = "TOVA_AID_MESH_SUBFRAMES must be 2 or 3";
const char memory_failure[] = "TOVA_AID_MEMORY must be FRAME or FRAME,FRAME (1..1000000)";

// Decimal digits in [begin, end), at least one, value at most `maximum`.
bool decimal_span(const char* begin, const char* end, uint64_t maximum, uint64_t* value) {
    // An empty span is refused, so a missing number between separators isn't taken as zero.
    if (begin == end) return false;
    uint64_t v = 0;
    for (const char* p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + uint64_t(*p - '0');
        // Checked after each digit, so that a long run of digits stops at the limit before the
        // 64-bit value can overflow.
        if (v > maximum) return false;
    }
    *value = v;
    return true;
}

}  // namespace

// Only the text "1" counts; null, an empty text, "01" and "true" all give 0.
int aid_exactly_one(const char* text) {
    return text && std::strcmp(text, "1") == 0 ? 1 : 0;
}

// Signs, spaces and trailing characters are refused, and value is written only on success.
int aid_decimal(const char* text, unsigned maximum, unsigned* value) {
    uint64_t v = 0;
    if (!text || !value || !decimal_span(text, text + std::strlen(text), maximum, &v)) return 0;
    *value = unsigned(v);
    return 1;
}

// Reads exactly four comma-separated entries, where "auto" becomes -1. "auto,0,7,12" gives -1, 0,
// 7, 12. Parsing goes to a local array first, so a bad fourth entry leaves the caller's routes
// unchanged.
int aid_mesh_routes_parse(const char* text, int32_t routes[4]) {
    if (!text || !routes) return 0;
    int32_t parsed[4];
    const char* cursor = text;
    for (int i = 0; i < 4; ++i) {
        const char* end = std::strchr(cursor, ',');
        if (i == 3) {
            if (end) return 0;  // more than four values
            end = cursor + std::strlen(cursor);
        } else if (!end) {
            return 0;  // fewer than four values
        }
        uint64_t value = 0;
        // The length is compared as well, so "automatic" falls through to the number parser and is
        // refused.
        if (size_t(end - cursor) == 4 && std::memcmp(cursor, "auto", 4) == 0) parsed[i] = -1;
        else if (decimal_span(cursor, end, GAME_SHELL_MESH_ROUTE_MAX, &value)) parsed[i] = int32_t(value);
        else return 0;
        // After the fourth entry this points past the terminator, but the loop ends without
        // reading it.
        cursor = end + 1;
    }
    std::memcpy(routes, parsed, sizeof parsed);
    return 1;
}

// The bit number is the family's index in the name table. Length and bytes must both match, so a
// prefix or another letter case isn't accepted.
int aid_hazard_family_bit(const char* name, size_t length) {
    for (uint32_t bit = 0; bit < GAME_SHELL_HAZARD_FAMILY_COUNT; ++bit)
        if (std::strlen(orvane_actor_family_names[bit]) == length &&
            std::memcmp(orvane_actor_family_names[bit], name, length) == 0)
            return int(bit);
    return -1;
}

// Accepts "seek", then optionally a target, then optionally a family list. "seek" alone means
// target -1 and all families; "seek:2" narrows the target to 2; "seek:*:" followed by names keeps
// -1 and selects only those families.
int aid_mesh_hazards_parse(const char* text, int32_t* target, uint32_t* families) {
    if (!text || !target || !families || std::strncmp(text, "seek", 4) != 0) return 0;
    const char* cursor = text + 4;
    int32_t goal = -1;
    uint32_t mask = GAME_SHELL_HAZARD_ALL_FAMILIES;
    if (*cursor == ':') {
        ++cursor;
        if (*cursor >= '0' && *cursor <= '3') goal = *cursor - '0';
        else if (*cursor != '*') return 0;
        ++cursor;
        if (*cursor == ':') {
            ++cursor;
            // A written list replaces the default of all families, so the mask starts empty.
            // Naming a family twice sets the same bit again.
            mask = 0;
            for (;;) {
                const char* end = cursor;
                while (*end && *end != ',') ++end;
                int bit = aid_hazard_family_bit(cursor, size_t(end - cursor));
                if (bit < 0) return 0;
                mask |= 1u << bit;
                if (!*end) break;
                cursor = end + 1;
            }
            // Moves to the terminator so that the test for leftover text below passes.
            cursor += std::strlen(cursor);
        }
    }
    // Catches text after a complete form, such as "seekx" or the second digit of "seek:12".
    if (*cursor) return 0;
    *target = goal;
    *families = mask;
    return 1;
}

int aid_mesh_trace_parse(const char* text, uint32_t* start, uint32_t* end) {
    if (!text || !start || !end) return 0;
    const char* colon = std::strchr(text, ':');
    uint64_t first = 0;
    uint64_t last = 0;
    if (!colon || !decimal_span(text, colon, 0xFFFFFFFFu, &first) ||
        !decimal_span(colon + 1, colon + 1 + std::strlen(colon + 1), 0xFFFFFFFFu, &last))
        return 0;
    // The order is tested first because the subtraction is unsigned and would wrap for a reversed
    // range. Equal ends are accepted.
    if (last < first || last - first > GAME_SHELL_MESH_TRACE_SPAN) return 0;
    *start = uint32_t(first);
    *end = uint32_t(last);
    return 1;
}

int menu_tour_delay_parse(const char* text, unsigned* milliseconds) {
    if (!milliseconds) return 0;
    // An unset variable is a valid delay of zero, whereas aid_decimal would refuse null.
    if (!text) {
        *milliseconds = 0;
        return 1;
    }
    return aid_decimal(text, MENU_TOUR_DELAY_MAX_MS, milliseconds);
}

// A given text takes precedence over the aid run's default of 1280 by 720. Text without two
// numbers, such as "800x", leaves 0 by 0 even in an aid run, because the sizes are copied only
// when both were read.
void aid_modern_menu_size(const char* text, int aid_run, int* width, int* height) {
    *width = 0;
    *height = 0;
    if (!text) {
        if (aid_run) {
            *width = 1280;
            *height = 720;
        }
        return;
    }
    int w = 0;
    int h = 0;
    if (std::sscanf(text, "%dx%d", &w, &h) == 2) {
        *width = w;
        *height = h;
    }
}

const char* aid_process_environment(const char* name, void*) {
    return std::getenv(name);
}

// Everything is collected in a local record and copied out at the end, so a failure leaves the
// caller's record as it was.
const char* game_shell_aid_setup(aid_environment_lookup lookup, void* context, const game_shell_aid_run& run,
                                 game_shell_aid_environment* out) {
    auto get = [&](const char* name) { return lookup(name, context); };
    game_shell_aid_environment e{};
    // Zero is a real value for the race and the hazard target, so -1 marks them as not set.
    e.mesh_input_race = -1;
    e.hazard_target = -1;
    e.persist_settings = uint8_t((run.aid_run && aid_exactly_one(get("TOVA_AID_PERSIST_SETTINGS"))) ||
                                 (run.menu_tour && aid_exactly_one(get("TOVA_MENU_TOUR_PERSIST_SETTINGS"))));

    if (const char* routes = get("TOVA_AID_MESH_GP_ROUTES")) {
        if (!run.menu_tour || !aid_mesh_routes_parse(routes, e.mesh_routes)) return routes_failure;
        e.mesh_routes_set = 1;
    }
    const char* inputs = get("TOVA_AID_MESH_INPUTS");
    if (inputs) {
        if (!run.menu_tour || orvane_mesh_input_segments_parse(inputs, &e.mesh_inputs) != 0) return inputs_failure;
        e.mesh_inputs_set = 1;
    }
    if (const char* race = get("TOVA_AID_MESH_INPUT_RACE")) {
        // The race choice depends on the input segments, which is why those are parsed first.
        if (!run.menu_tour || !inputs || orvane_mesh_input_race_parse(race, &e.mesh_input_race) != 0)
            return input_race_failure;
    }
    if (const char* hazards = get("TOVA_AID_MESH_HAZARDS")) {
        if (!run.menu_tour || !aid_mesh_hazards_parse(hazards, &e.hazard_target, &e.hazard_families))
            return hazards_failure;
        e.hazard_seek = 1;
    }
    e.frontend_record = get("TOVA_FRONTEND_RECORD");
    // Read only in a menu tour; in other runs the variable has no effect and can't count as a
    // capture for the benchmark below.
    const char* motion = run.menu_tour ? get("TOVA_FRONTEND_MOTION_DIR") : nullptr;
    if (motion) {
        // The directory is created at once, so it exists even if a later setting makes the setup
        // fail.
        if (!motion[0] || !SDL_CreateDirectory(motion)) return motion_failure;
        e.frontend_motion_dir = motion;
    }
    if (const char* benchmark = get("TOVA_AID_MESH_BENCHMARK")) {
        // A set TOVA_SCREEN_DIR counts as a capture even when its text is empty.
        bool captures = run.frame_directory || get("TOVA_SCREEN_DIR") || motion;
        if (!run.aid_run || !aid_exactly_one(benchmark) || captures) return benchmark_failure;
        e.benchmark = 1;
    }
    // Outside an aid run these variables are ignored, not refused, so bad text in them causes no
    // failure.
    if (run.aid_run) {
        if (const char* subframes = get("TOVA_AID_MESH_SUBFRAMES")) {
            if (std::strcmp(subframes, "2") != 0 && std::strcmp(subframes, "3") != 0) return subframes_failure;
            // The text is known to be a single digit here, so the subtraction gives 2 or 3.
            e.subframes = uint8_t(subframes[0] - '0');
        }
        // Mere presence turns this on, even with the value "0", unlike the flags below, which need
        // exactly "1".
        e.modern_menus = get("TOVA_AID_MODERN_MENUS") ? 1 : 0;
        e.gpu = uint8_t(aid_exactly_one(get("TOVA_AID_GPU")));
        e.gles = uint8_t(aid_exactly_one(get("TOVA_AID_GLES")));
        e.shown_window = uint8_t(aid_exactly_one(get("TOVA_AID_SHOWN_WINDOW")));
        if (const char* memory = get("TOVA_AID_MEMORY")) {
            char first[16] = {};
            const char* comma = std::strchr(memory, ',');
            const size_t length = comma ? size_t(comma - memory) : std::strlen(memory);
            // aid_decimal needs terminated text, so the part before the comma is copied; at most
            // 15 characters fit, which leaves the last byte as the terminator.
            if (length >= sizeof first) return memory_failure;
            std::memcpy(first, memory, length);
            // Zero is refused separately because aid_decimal accepts it. "120,600" gives both
            // frames and "120" only the first, while "120," fails on its empty second number.
            if (!aid_decimal(first, 1000000u, &e.memory_frames[0]) || e.memory_frames[0] == 0 ||
                (comma && (!aid_decimal(comma + 1, 1000000u, &e.memory_frames[1]) || e.memory_frames[1] == 0)))
                return memory_failure;
        }
    }
    int width = 0;
    int height = 0;
    aid_modern_menu_size(get("TOVA_MODERN_MENU_SIZE"), run.aid_run, &width, &height);
    e.modern_menu_width = width;
    e.modern_menu_height = height;
    *out = e;
    return nullptr;
}

// Maps one character of a tour script to an action, and letter case matters: 'L' presses 0x20 and
// 'l' presses 0x100.
menu_tour_action menu_tour_token(char token) {
    struct press {
        char token;
        uint16_t button;
    };
    static constexpr press presses[] = {
        {'A', 0x1},
        {'B', 0x2},
        {'S', 0x8},
        {'E', 0x4},
        {'U', 0x40},
        {'D', 0x80},
        {'L', 0x20},
        {'R', 0x10},
        {'l', 0x100},
        {'r', 0x200},
    };
    for (const press& p : presses)
        if (p.token == token) return {menu_tour_kind::press, p.button};
    switch (token) {
        case '.': return {menu_tour_kind::pause, 0};
        case 'F': return {menu_tour_kind::drop_file, 0};
        case 'H': return {menu_tour_kind::reload_key, 0};
        case 'V': return {menu_tour_kind::release_hold, 0};
        // These six letters share one kind and carry no button, so a caller that must tell them
        // apart has to keep the token itself.
        case 'G':
        case 'I':
        case 'J':
        case 'K':
        case 'T':
        case 'Y': return {menu_tour_kind::mesh_aid, 0};
        default: return {menu_tour_kind::unknown, 0};
    }
}
