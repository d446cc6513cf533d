/*
 * Plays a script of tokens into the menus one at a time and writes PPM frames along the way. The
 * playing function waits out a held press, a running transition and a count of quiet calls, then
 * captures the frame, takes the next token and turns it into a button word or an SDL event. Taking
 * a token stamps its index and flow frame in the tour state, and the motion capture measures its
 * ages from that stamp. The single captures keep their own written flags and do not touch the
 * tour.
 */
#include "devruns/menu_tour.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "devruns/developer_aids.h"
#include "shell/game_application.h"

namespace {

constexpr uint32_t default_wait = 30;
constexpr uint32_t pause_wait = 90;
constexpr uint32_t motion_ages[] = {1, 2, 4, 6, 8, 9, 12, 16, 24, 32, 48, 64, 80, 96, 128};

// The 0 it returns is also the word for no button, so callers tell the two apart by `failed`.
uint16_t fail(const char** failed, const char* text) {
    *failed = text;
    return 0;
}

// F5 down and up, as a player's manual mod reload.
bool push_reload_key() {
    for (SDL_EventType type : {SDL_EVENT_KEY_DOWN, SDL_EVENT_KEY_UP}) {
        SDL_Event event;
        std::memset(&event, 0, sizeof event);  // braces would set only the union's first member
        event.type = type;
        event.key.scancode = SDL_SCANCODE_F5;
        event.key.key = SDLK_F5;
        event.key.down = type == SDL_EVENT_KEY_DOWN;
        if (!SDL_PushEvent(&event)) return false;
    }
    return true;
}

}  // namespace

uint16_t menu_tour_button(const orvane_frontend_flow* flow, const game_shell_aid* aid, menu_tour_state* tour,
                          const orvane_software_frame* frame, modern_menu_host* host, int* end,
                          const char** failed) {
    *end = 0;
    *failed = nullptr;
    // A press spans two calls: the one that takes the token and this one. `waited` stands still
    // meanwhile, so with the default wait and no transition or delay the next token comes 31 calls
    // after a press.
    if (tour->hold_remaining) {
        --tour->hold_remaining;
        return tour->held;
    }
    if (flow->transition_timer != 0) {
        tour->waited = 0;
        return 0;
    }
    ++tour->waited;
    if (tour->waited < (tour->wait ? tour->wait : default_wait)) return 0;

    if (!tour->delay_read) {
        unsigned delay = 0;
        if (!menu_tour_delay_parse(std::getenv("TOVA_MENU_TOUR_DELAY_MS"), &delay))
            return fail(failed, "menu tour delay must be 0..1000ms");
        tour->delay_ms = delay;
        tour->delay_read = 1;
    }
    if (tour->delay_ms) {
        // An unexpired delay leaves `waited` at or past its limit, so the next settled call comes
        // straight back here. The test stands before the capture so that a delayed step does not
        // write its frame twice.
        uint64_t now = SDL_GetTicks();
        if (tour->last_step_ms && now - tour->last_step_ms < tour->delay_ms) return 0;
        tour->last_step_ms = now;
    }

    if (aid->frame_directory) {
        char path[4200];
        // The capture precedes the token, so it shows what the previous one led to: without a
        // rewind, three tokens give 000.ppm to 003.ppm, the last one at the script's end.
        std::snprintf(path, sizeof path, "%s/%03u.ppm", aid->frame_directory, tour->captures++);
        const bool written = host ? modern_menu_host_write_ppm(host, path) != 0
                                  : frame && orvane_software_frame_write_ppm(frame, path);
        if (!written) return fail(failed, "menu tour frame capture");
    }

    const char* tokens = aid->script ? aid->script : "";
    if (tour->position >= std::strlen(tokens)) {
        *end = 1;
        return 0;
    }
    char token = tokens[tour->position];
    tour->token_index = tour->position;
    tour->token_frame = flow->frame;
    tour->token_taken = 1;
    tour->last_age = 0;
    tour->position += 1;
    tour->waited = 0;
    tour->wait = token == '.' ? pause_wait : default_wait;

    menu_tour_action action = menu_tour_token(token);
    switch (action.kind) {
        case menu_tour_kind::press:
            tour->held = action.button;
            tour->hold_remaining = 1;
            return action.button;
        case menu_tour_kind::drop_file: {
            const char* file = std::getenv("TOVA_MENU_TOUR_DROP_FILE");
            if (!file || !file[0]) return fail(failed, "menu tour drop file missing");
            SDL_Event event;
            std::memset(&event, 0, sizeof event);  // braces would set only the union's first member
            event.type = SDL_EVENT_DROP_FILE;
            event.drop.data = file;  // the environment outlives the event
            if (!SDL_PushEvent(&event)) return fail(failed, "menu tour drop event");
            return 0;
        }
        case menu_tour_kind::reload_key:
            return push_reload_key() ? 0 : fail(failed, "menu tour F5 event");
        // The 'V' look in shell_3d_tour_examine no longer waits for a new tick once this is 0.
        case menu_tour_kind::release_hold: tour->hold = 0; return 0;
        case menu_tour_kind::pause:
        case menu_tour_kind::mesh_aid: return 0;
        case menu_tour_kind::unknown: break;
    }
    return fail(failed, "menu tour script token");
}

int menu_tour_motion_capture(menu_tour_state* tour, const orvane_frontend_flow* flow, const orvane_software_frame* frame) {
    if (!tour->motion_dir || !tour->token_taken || flow->frame == tour->last_frame) return 1;
    tour->last_frame = flow->frame;
    // Unsigned subtraction stays right when the frame counter wraps. Token 3 taken at frame 100
    // and drawn at frame 112 has age 12 and goes to 003-012.ppm.
    uint32_t age = flow->frame - tour->token_frame;
    bool listed = false;
    for (uint32_t a : motion_ages) listed = listed || a == age;
    if (!listed || age == tour->last_age) return 1;
    tour->last_age = age;
    char path[4200];
    std::snprintf(path, sizeof path, "%s/%03zu-%03u.ppm", tour->motion_dir, size_t(tour->token_index), age);
    if (!frame || !orvane_software_frame_write_ppm(frame, path)) return 0;
    std::printf("Frontend motion capture: event=%zu age=%u page=%u\n", size_t(tour->token_index), age, flow->page);
    return 1;
}

const char* menu_single_capture(menu_single_captures* captures, const orvane_frontend_flow* flow,
                                const orvane_software_frame* frame) {
    if (flow->transition_timer != 0) return nullptr;
    if (captures->menu_frame && !captures->menu_written && flow->page == 3) {
        // Set before the write, so a failed write is reported once and not tried again on the next
        // frame.
        captures->menu_written = 1;
        if (!frame || !orvane_software_frame_write_ppm(frame, captures->menu_frame)) return "menu frame capture";
    }
    if (captures->character_frame && !captures->character_written && flow->page == 5 && flow->character_confirmed) {
        captures->character_written = 1;
        if (!frame || !orvane_software_frame_write_ppm(frame, captures->character_frame))
            return "character frame capture";
    }
    return nullptr;
}
