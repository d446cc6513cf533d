// The race hosts' side of the modern race screens: plain descriptions of the results and entry
// cards, and the record of functions (filled by the shell) through which a host drives its own
// modern menu host without knowing its type. The hosts stay below the menus this way.
#pragma once

#include <cstdint>

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_render.h>

struct orvane_asset_pack;
struct orvane_software_frame;
struct orvane_pause_menu;

struct orvane_race_results_row {
    uint32_t driver_id;  // 0 for none
    const char* name;    // null: the driver's menu name
    char time[32];
    char second_line[48];
    uint32_t position;  // 0 shows none
    uint8_t highlight;
};

struct orvane_race_results_card {
    const orvane_asset_pack* pack;
    const char* title;
    const char* subtitle;
    uint32_t course;
    orvane_race_results_row rows[8];
    uint32_t row_count;
    const char* action_labels[5];
    uint32_t action_count;
    uint32_t selection;
    uint8_t disabled_actions;
    const char* message;  // the notice
    const char* hint;     // the footer's message
    uint32_t tick;
};

struct orvane_race_entry_card {
    const orvane_asset_pack* pack;
    const char* label;
    const char* detail;
    uint32_t course;
    uint32_t elapsed;
    uint32_t total;
    uint32_t kind;
};

// Every call takes the object `create` returned; each present call returns 1 when presented.
struct orvane_race_menu_calls {
    void* context;
    void* (*create)(void* context);  // null on failure
    void (*event)(void* menu_host, const SDL_Event* event);
    int (*present_pause)(void* menu_host, SDL_Renderer* renderer, const orvane_software_frame* frame, int fit_scaling,
                         const orvane_pause_menu* pause, const char* subtitle, const char* capture_name);
    void (*pause_closed)(void* menu_host);
    int (*present_results)(void* menu_host, SDL_Renderer* renderer, const orvane_software_frame* frame,
                           int fit_scaling, const orvane_race_results_card* card, const char* capture_name);
    void (*results_closed)(void* menu_host);
    int (*present_transition)(void* menu_host, SDL_Renderer* renderer, const orvane_software_frame* frame,
                              int fit_scaling, const orvane_race_entry_card* card, const char* capture_name);
    int (*write_ppm)(void* menu_host, const char* path);
    void (*close)(void* menu_host);  // frees the object
};

// 1 when every call is there.
inline int orvane_race_menu_calls_complete(const orvane_race_menu_calls* calls) {
    return calls && calls->create && calls->event && calls->present_pause && calls->pause_closed &&
           calls->present_results && calls->results_closed && calls->present_transition && calls->write_ppm &&
           calls->close;
}
