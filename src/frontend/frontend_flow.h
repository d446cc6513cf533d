// The frontend module: the classic menus: configuration from the pack, the flow record and tick
// (every page), the pause menu model and its graphics page, the option rows both menu styles share,
// the flow checksum, the frontend input replay, GP progress; their drawing into the software frame
// (images, text, panels, headings, backgrounds, title, mode, character, course and records pages,
// pause menu, the classic presentation); the cup session, results tables, failure menu, standings
// session, results flow and the results boards (scoreboard, exit wipe, record board, results menu,
// lap board, standings, time boards). The award ceremony: its session with grade, songs, cue
// schedule, waiting tick and presentation timeline (`ceremony_session`), the classic and staged
// ceremony screens (`ceremony_render`: the staged one draws the stage course and its racers through
// the race renderer, then the motion elements, summary panel, coin count-up and title letters), the
// staged ceremony's motion scripts (`ceremony_motion`), podium world (`ceremony_world`) and stage
// script (`ceremony_script`, with the winner's celebration from the stage course's finish schedules
// and the actors' art step).
//
// The whole state of the classic menus: a drawing-free, deterministic record that the game shell
// ticks once per menu tick with one button word and reads after every tick (page, choices, and a
// queue of events). This header holds the record, its codes, the initialiser, the setters through
// which the shell installs content-dependent data, the read-only queries and the 3D cup rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/menu_input.h"
#include "frontend/frontend_config.h"
#include "frontend/pause_menu.h"

enum orvane_frontend_page : uint32_t {
    ORVANE_PAGE_TITLE_INTRO = 1,
    ORVANE_PAGE_TITLE_MENU = 2,
    ORVANE_PAGE_MODE = 3,
    ORVANE_PAGE_TIME_TRIAL = 4,
    ORVANE_PAGE_CHARACTER = 5,
    ORVANE_PAGE_COURSE = 6,
    ORVANE_PAGE_RACE = 7,
    ORVANE_PAGE_PAUSE = 8,
    ORVANE_PAGE_RESULTS = 9,
    ORVANE_PAGE_RECORDS = 10,
};

enum orvane_frontend_event_code : uint8_t {
    ORVANE_EVENT_PAGE_ENTERED = 1,
    ORVANE_EVENT_CURSOR_MOVED = 2,
    ORVANE_EVENT_FORWARD = 3,
    ORVANE_EVENT_CHOICE = 4,
    ORVANE_EVENT_BACK = 5,
    ORVANE_EVENT_REFUSED = 6,
    ORVANE_EVENT_RACE_START = 7,
    ORVANE_EVENT_RACE_FINISHED = 8,
    ORVANE_EVENT_RACE_RESTART = 9,
    ORVANE_EVENT_PAUSE = 10,
    ORVANE_EVENT_RESUME = 11,
    ORVANE_EVENT_CHARACTER_CONFIRMED = 12,
    ORVANE_EVENT_RACE_CANCELLED = 13,
    ORVANE_EVENT_ERASE_RECORDS = 14,
    ORVANE_EVENT_ERASE_GHOST = 15,
    ORVANE_EVENT_EXPORT_GHOST = 16,
    ORVANE_EVENT_RECEIVE_GHOST = 17,
    ORVANE_EVENT_ERASE_RECEIVED_GHOST = 18,
    ORVANE_EVENT_CHARACTER_PREVIEW = 19,
    ORVANE_EVENT_COURSE_SET_CHANGED = 20,
    ORVANE_EVENT_CHARACTER_TURN = 21,
};

// Modes in which a 3D course can be raced.
enum orvane_mesh_mode : uint32_t {
    ORVANE_MESH_GP = 1,
    ORVANE_MESH_TIME_TRIAL = 2,
    ORVANE_MESH_QUICK_RUN = 4,
    ORVANE_MESH_VS = 8,
    ORVANE_MESH_BATTLE = 16,
};

constexpr uint64_t ORVANE_FRONTEND_EVENT_CAPACITY = 256;
constexpr uint32_t ORVANE_FRONTEND_KART_CAPACITY = 64;
constexpr uint64_t ORVANE_MESH_CUP_CAPACITY = 96;
constexpr uint8_t ORVANE_MESH_GROUP_CAPACITY = 16;
constexpr uint32_t ORVANE_MESH_ENTRY_LIMIT = 1024;
constexpr uint32_t ORVANE_MESH_CUP_COURSES = 8;

struct orvane_frontend_flow_event {
    int32_t frame;
    int32_t value;
    uint8_t code;
    uint8_t page;
};

struct orvane_frontend_kart {
    uint32_t kart_id;
    uint32_t driver_id;
    uint8_t is_default;
};

struct orvane_mesh_course_entry {
    uint32_t course_id;
    uint32_t cup_key;
    uint32_t slot;
    uint32_t modes;  // orvane_mesh_mode bits
    uint32_t order_key;
    uint64_t provider;
    const char* name;
    uint8_t group;  // 0-based platform group
    uint8_t listed;
};

struct orvane_mesh_cup_row {
    const char* name;
    uint32_t cup_key;
    uint32_t course_ids[ORVANE_MESH_CUP_COURSES];
    uint32_t course_modes[ORVANE_MESH_CUP_COURSES];
    uint64_t providers[ORVANE_MESH_CUP_COURSES];
    const char* course_names[ORVANE_MESH_CUP_COURSES];  // each course's display name, may be null
    uint8_t group;
    uint8_t course_count;
    uint8_t complete;  // four Pallo GP courses in slots 0..3: the only cups offered for Pallo GP
    uint8_t unlisted;  // bit k: course k is not listed
};

struct orvane_frontend_heading_letter_state {
    int16_t x, y;
    int16_t target_x, target_y;
    int16_t base_y;
    int16_t scale_x, scale_y;  // 8.8
    uint16_t timer;
    uint8_t state;  // 0..20
};

struct orvane_frontend_flow {
    orvane_frontend_config config;
    uint32_t page;
    uint32_t target_page;
    uint32_t frame;
    uint32_t page_ticks;
    uint16_t buttons;
    uint16_t navigation;
    uint16_t pressed;
    uint16_t hold_ticks;
    uint16_t transition_timer;
    uint16_t transition_length;
    uint16_t transition_out;
    uint8_t transition_class_menu;
    uint8_t title_cursor;
    uint32_t title_cursor_sine[8];
    int16_t title_cursor_y, title_cursor_from_y;
    uint8_t title_cursor_glide;
    uint8_t title_cursor_step;
    uint8_t title_cursor_sine_set;
    orvane_frontend_heading_rules heading_rules;
    orvane_frontend_heading_letter_state heading_letters[16];
    uint8_t heading_group, heading_letter_count, heading_active, heading_leaving;
    int16_t menu_scales[4];
    uint8_t scale_owner, scale_item, scale_phase, scale_pulse, scale_active;
    int32_t sine[1024];
    uint8_t motion_installed;
    uint8_t heading_art_changed;
    uint8_t players;
    uint8_t max_players;
    uint8_t player_menu_open;
    uint8_t choosing_player;
    uint32_t player_choices[4];
    uint8_t instant_transitions;
    int32_t title_idle_ticks;
    uint32_t title_random;
    uint16_t title_blink_timer, title_blink_wait;
    uint8_t title_blink_state;
    uint8_t title_variant;
    uint8_t mode;  // 0 Pallo GP, 1 Time Trial, 2 Quick Run or VS, 3 Battle
    uint8_t class_menu;
    uint8_t engine_class;  // 0..2
    uint8_t race_options[3];
    uint8_t versus_options[4];
    uint8_t options_open, option_cursor;
    uint8_t time_trial_options;
    uint8_t time_trial_cursor;
    uint8_t character_cell, character_page, character_confirmed;
    orvane_frontend_kart karts[ORVANE_FRONTEND_KART_CAPACITY];
    uint8_t kart_count, karts_enabled, kart_cursor;
    uint32_t kart_id;
    uint8_t cup_access[3];
    uint8_t extra_cup_access[3];
    uint8_t cup;
    const orvane_mesh_cup_row* mesh_cups;
    uint64_t mesh_cup_count;
    const char* const* group_names;
    const uint8_t* group_platforms;
    uint8_t group_count;
    uint8_t mesh_group;  // 1-based; 0 shows the 2D cups
    uint8_t mesh_cup;
    uint8_t platform;
    uint8_t mesh_request;
    uint32_t mesh_course_id;
    uint8_t course;
    uint8_t dialog_yes;
    uint8_t records_scroll;
    uint8_t ghost_choices;  // bit 0 own, bit 1 received 1, bit 2 received 2
    uint8_t ghost_cursor;
    uint8_t records_option;
    uint8_t course_view;
    uint8_t course_hold, course_hold_ticks;
    uint8_t preview_course, preview_ticks;
    uint8_t paused;
    orvane_pause_menu pause_menu;
    uint32_t character_id;
    uint32_t race_course_id;
    uint32_t finish_value;
    int32_t last_move_frame, confirm_frame;
    uint8_t character_marks;
    uint32_t turn_ready_frame;
    orvane_frontend_flow_event events[ORVANE_FRONTEND_EVENT_CAPACITY];
    uint64_t event_count;
    uint8_t overflow;
    uint8_t records_from_title;  // page 10 was opened from the title menu: its Back returns there
    // The classic presentation's view of a running transition. Only its private copy of the record
    // carries values here; the tick leaves them at 0 and the checksum does not read them.
    uint8_t presentation_phase;  // 0 none, 1 entering, 2 leaving
    uint16_t phase_ticks;
    uint16_t entrance_offset;
    uint8_t from_title;
};

int orvane_frontend_flow_init(orvane_frontend_flow* flow, const orvane_frontend_config* config);
int orvane_frontend_flow_settle_title(orvane_frontend_flow* flow);
void orvane_frontend_flow_consume_events(orvane_frontend_flow* flow);
// Queues one event; 0 (with the sticky overflow flag set) when the queue is full.
int orvane_frontend_flow_queue_event(orvane_frontend_flow* flow, uint8_t code, int32_t value);

int orvane_frontend_flow_set_cup_access(orvane_frontend_flow* flow, const uint8_t masks[3]);
int orvane_frontend_flow_set_extra_cup_access(orvane_frontend_flow* flow, const uint8_t masks[3]);
uint8_t orvane_frontend_flow_cup_access(const orvane_frontend_flow* flow);
// The open cups (5 bits) of the family of `cup`, for the flow's mode and class.
uint8_t orvane_frontend_flow_family_access(const orvane_frontend_flow* flow, uint8_t cup);
// Moves the cup to an open one of its family (Battle: the battle group).
void orvane_frontend_flow_clamp_cup(orvane_frontend_flow* flow);
int orvane_frontend_flow_set_karts(orvane_frontend_flow* flow, const orvane_frontend_kart* karts, size_t count);
int orvane_frontend_flow_set_ghost_choices(orvane_frontend_flow* flow, uint8_t choices);
int orvane_frontend_flow_set_mesh_cups(orvane_frontend_flow* flow, const orvane_mesh_cup_row* rows, uint64_t row_count,
                                       const char* const* group_names, const uint8_t* group_platforms,
                                       uint8_t group_count);
int orvane_frontend_flow_set_title_cursor_sine(orvane_frontend_flow* flow, const uint32_t* weights);
int orvane_frontend_flow_set_heading_rules(orvane_frontend_flow* flow, const orvane_frontend_heading_rules* rules,
                                           const int32_t* sine);

// Installs the motion section's tables into the flow (absent: none); 0 when the section is invalid.
int orvane_frontend_configure_motion(const orvane_asset_pack* pack, orvane_frontend_flow* flow);

// Queries; each accepts null.
uint64_t orvane_frontend_flow_driver_pages(const orvane_frontend_flow* flow);
const orvane_frontend_driver_slot* orvane_frontend_flow_driver_at(const orvane_frontend_config* config, uint32_t page,
                                                                  uint32_t cell);
const orvane_frontend_driver_slot* orvane_frontend_flow_find_driver(const orvane_frontend_config* config,
                                                                    uint32_t character_id);
uint32_t orvane_frontend_flow_voice_id(const orvane_frontend_config* config, uint32_t character_id);
uint8_t orvane_frontend_flow_page_platform(const orvane_frontend_flow* flow, uint32_t page);
int orvane_frontend_flow_group_allowed(const orvane_frontend_flow* flow, uint8_t group);
uint8_t orvane_frontend_flow_platform_group(const orvane_frontend_flow* flow, uint8_t platform);
uint32_t orvane_frontend_flow_mesh_mode(const orvane_frontend_flow* flow);
int orvane_frontend_flow_mesh_cup_open(const orvane_frontend_flow* flow, uint64_t row);
int orvane_frontend_flow_mesh_group_open(const orvane_frontend_flow* flow, uint8_t group);

// The flow begins with its configuration, so the driver queries take either.
inline const orvane_frontend_driver_slot* orvane_frontend_flow_driver_at(const orvane_frontend_flow* flow,
                                                                         uint32_t page, uint32_t cell) {
    return orvane_frontend_flow_driver_at(flow ? &flow->config : nullptr, page, cell);
}
inline const orvane_frontend_driver_slot* orvane_frontend_flow_find_driver(const orvane_frontend_flow* flow,
                                                                           uint32_t character_id) {
    return orvane_frontend_flow_find_driver(flow ? &flow->config : nullptr, character_id);
}
inline uint32_t orvane_frontend_flow_voice_id(const orvane_frontend_flow* flow, uint32_t character_id) {
    return orvane_frontend_flow_voice_id(flow ? &flow->config : nullptr, character_id);
}

// Groups the installed 3D courses into cup rows; 0 rows with the overflow flag set when they do
// not fit.
uint64_t orvane_mesh_cup_menu_build(const orvane_mesh_course_entry* entries, uint64_t entry_count,
                                    orvane_mesh_cup_row* rows, uint64_t row_capacity, uint8_t* overflow);

// One replayable step of the flow: a tick's button word and an optional race finish after it.
struct orvane_frontend_flow_step {
    uint16_t buttons;
    uint8_t action;  // 0 none, 1 finish the race with finish_value
    uint32_t finish_value;
};

// Advances the flow by one menu tick; 0 for a word of 1024 or more, a sticky overflow or a failed step.
int orvane_frontend_flow_tick(orvane_frontend_flow* flow, uint16_t buttons);
// The race host's result; only on page 7 with a non-zero value.
int orvane_frontend_flow_finish_race(orvane_frontend_flow* flow, uint32_t finish_value);
// Leaves the race or pause page for page 3, 5 or 6 at once.
int orvane_frontend_flow_cancel_race_to(orvane_frontend_flow* flow, uint32_t page);
int orvane_frontend_flow_cancel_race(orvane_frontend_flow* flow);
int orvane_frontend_flow_replay(orvane_frontend_flow* flow, const orvane_frontend_flow_step* steps, size_t count);
// The records rows (cup x 4 + slot) of the selected cup family, at most 20.
size_t orvane_frontend_flow_records_list(const orvane_frontend_flow* flow, uint8_t list[20]);
