/*
 * Sets up and maintains the state behind the menus: the start page, the event queue, cup access,
 * the lists offered and the title and heading motion. orvane_frontend_flow_init must run first,
 * because it zeroes the whole flow and copies the config; the setters then add masks, karts, mesh
 * cups and motion, and refuse bad input before they change anything. The access and mesh queries
 * combine that state with the mode, engine class and player count. Grid, course sets, mesh rows
 * and group tables stay with the caller, who must keep them alive while the flow uses them.
 */
#include "frontend/frontend_flow.h"

#include <cstring>

namespace {

// Five bits, one for each cup of a family.
constexpr uint8_t all_cups = 31;
constexpr uint8_t gp_family = 0;
constexpr uint8_t extra_family = 5;
constexpr uint8_t custom_family = 11;
constexpr uint8_t last_group = 15;
constexpr int16_t title_cursor_rest_y = 132;
constexpr int16_t title_cursor_row_height = 16;
constexpr uint32_t settled_title_ticks = 70;
constexpr uint32_t sine_one = 32768;
constexpr int16_t position_limit = 1024;
constexpr uint8_t letter_resting_state = 13;
constexpr int16_t scale_one = 256;

uint8_t family_of(uint8_t cup) {
    if (cup <= 4) return gp_family;
    if (cup >= custom_family && cup <= last_group) return custom_family;
    // Cups 5 to 9 belong here. Group 10 and numbers above 15 end up here too, so callers must sort
    // those out first, as orvane_frontend_flow_clamp_cup does.
    return extra_family;
}

// Custom cups open from the course sets: all four slots present in Pallo GP, any slot otherwise.
uint8_t custom_cup_bits(const orvane_frontend_flow& flow) {
    uint8_t bits = 0;
    for (uint8_t k = 0; k < 5; ++k) {
        uint8_t slots = 0;
        for (uint64_t i = 0; i < flow.config.course_set_count; ++i) {
            const orvane_frontend_course_set& s = flow.config.course_sets[i];
            // The slot test keeps the shift within the four bits compared below. Slots 0, 1 and 3
            // give 11, which opens the cup in other modes but not in mode 0.
            if (s.group == custom_family + k && s.present && s.slot <= 3) slots = static_cast<uint8_t>(slots | (1u << s.slot));
        }
        const bool open = flow.mode == 0 ? slots == 15 : slots != 0;
        if (open) bits = static_cast<uint8_t>(bits | (1u << k));
    }
    return bits;
}

// Returns one bit for each open cup in the family of the given cup. The engine class is tested
// first because it indexes the three-entry mask arrays; a class out of range opens nothing.
uint8_t access_for(const orvane_frontend_flow& flow, uint8_t cup) {
    if (flow.engine_class > 2) return 0;
    // Battle has the single group 10, so bit 0 is all there is.
    if (flow.mode == 3) return 1;
    // Mode 1 uses the masks of class 2, whatever engine class is set.
    const uint8_t cls = flow.mode == 1 ? 2 : flow.engine_class;
    // A GP mask of 0 means that none was installed, as the setter demands at least 1, and then all
    // five cups are open. An Extra mask of 0 really does mean closed.
    if (cup <= 4) return flow.cup_access[cls] == 0 ? all_cups : flow.cup_access[cls];
    if (cup >= custom_family && cup <= last_group) return custom_cup_bits(flow);
    return flow.extra_cup_access[cls];
}

// low is 1 for GP masks, where 0 is kept for unset, and 0 for Extra masks, where a whole family
// may be closed.
bool masks_in(const uint8_t masks[3], uint8_t low) {
    for (int i = 0; i < 3; ++i)
        if (masks[i] < low || masks[i] > all_cups) return false;
    return true;
}

// The page's heading group, or -1 for a page without one.
int heading_group_of(const orvane_frontend_flow& flow) {
    switch (flow.page) {
        case ORVANE_PAGE_MODE:
        case ORVANE_PAGE_TIME_TRIAL:
            return 0;
        case ORVANE_PAGE_CHARACTER:
            return 1;
        case ORVANE_PAGE_COURSE:
        case ORVANE_PAGE_RECORDS:
            // Mode 0 uses group 2 on both pages; the course view makes a difference only in the
            // other modes.
            return flow.course_view != 0 && flow.mode != 0 ? 3 : 2;
        default:
            return -1;
    }
}

// GP needs a complete cup, while in other modes a single course that supports the mode opens the
// row. An unknown mode gives a mask of 0, which matches no course.
bool row_open(const orvane_frontend_flow& flow, const orvane_mesh_cup_row& row) {
    const uint32_t mode = orvane_frontend_flow_mesh_mode(&flow);
    if (mode == ORVANE_MESH_GP) return row.complete != 0;
    for (uint8_t k = 0; k < row.course_count && k < ORVANE_MESH_CUP_COURSES; ++k)
        if (row.course_modes[k] & mode) return true;
    return false;
}

}  // namespace

// Starts the flow at the title intro and queues its first event. The config is checked in full
// beforehand, so a refused one leaves the flow untouched. Only the config struct is copied, not
// the two tables it points to.
int orvane_frontend_flow_init(orvane_frontend_flow* flow, const orvane_frontend_config* config) {
    if (!flow || !config || !config->slots || !config->course_sets) return 0;
    if (config->slot_count < 1 || config->slot_count > ORVANE_FRONTEND_SLOT_CAPACITY ||
        config->slot_count % ORVANE_FRONTEND_CELLS_PER_PAGE != 0)
        return 0;
    if (config->course_set_count < 1 || config->course_set_count > ORVANE_FRONTEND_COURSE_SET_CAPACITY) return 0;
    for (uint64_t i = 0; i < config->slot_count; ++i) {
        const orvane_frontend_driver_slot& s = config->slots[i];
        const uint64_t cell = i % ORVANE_FRONTEND_CELLS_PER_PAGE;
        // No centre cell may hold a character, every other cell of page 0 must hold one, and cells
        // of later pages may be empty. A driver on a later page must name a base cell and a roster
        // cell from 0 to 8, neither of them the centre.
        if (cell == ORVANE_FRONTEND_CENTRE_CELL) {
            if (s.character_id != 0) return 0;
        } else if (i < ORVANE_FRONTEND_CELLS_PER_PAGE) {
            if (s.character_id == 0) return 0;
        } else if (s.character_id != 0) {
            if (s.base_cell > 8 || s.base_cell == ORVANE_FRONTEND_CENTRE_CELL || s.roster_cell > 8 ||
                s.roster_cell == ORVANE_FRONTEND_CENTRE_CELL)
                return 0;
        }
    }
    for (uint64_t i = 0; i < config->course_set_count; ++i) {
        const orvane_frontend_course_set& s = config->course_sets[i];
        if (s.course_id == 0 || s.group > last_group || s.slot > 3) return 0;
    }
    // Clearing comes before the fields below and before the event, because the queue count has to
    // start at 0.
    std::memset(static_cast<void*>(flow), 0, sizeof *flow);
    flow->config = *config;
    flow->page = ORVANE_PAGE_TITLE_INTRO;
    flow->character_cell = ORVANE_FRONTEND_CENTRE_CELL;
    flow->players = 1;
    return orvane_frontend_flow_queue_event(flow, ORVANE_EVENT_PAGE_ENTERED, ORVANE_PAGE_TITLE_INTRO);
}

int orvane_frontend_flow_settle_title(orvane_frontend_flow* flow) {
    // Works only from the intro with no transition running, so it cannot cut a page change short.
    if (!flow || flow->page != ORVANE_PAGE_TITLE_INTRO || flow->transition_timer != 0) return 0;
    // The page is set before the event is queued, because each event records the page it was
    // raised on.
    flow->page = ORVANE_PAGE_TITLE_MENU;
    flow->transition_length = 0;
    flow->paused = 0;
    flow->players = 1;
    flow->player_menu_open = 0;
    flow->title_idle_ticks = 0;
    flow->title_random = 0;
    flow->title_blink_timer = 0;
    flow->title_blink_wait = 0;
    flow->title_blink_state = 0;
    // Each step of title_cursor lifts the position by 16: values 0, 1 and 2 give 132, 116 and 100.
    // With both ends of the glide at that value, nothing is left to animate.
    flow->title_cursor_y = static_cast<int16_t>(title_cursor_rest_y - title_cursor_row_height * flow->title_cursor);
    flow->title_cursor_from_y = flow->title_cursor_y;
    flow->title_cursor_glide = 0;
    flow->title_cursor_step = 0;
    if (!orvane_frontend_flow_queue_event(flow, ORVANE_EVENT_PAGE_ENTERED, ORVANE_PAGE_TITLE_MENU)) return 0;
    flow->page_ticks = settled_title_ticks;
    return 1;
}

void orvane_frontend_flow_consume_events(orvane_frontend_flow* flow) {
    // Only the count is reset, which makes room in the queue. The overflow mark and the marks that
    // events left in the flow stay.
    if (flow) flow->event_count = 0;
}

int orvane_frontend_flow_queue_event(orvane_frontend_flow* flow, uint8_t code, int32_t value) {
    if (!flow) return 0;
    // A full queue drops the new event, not an old one, and skips the side effects below, so the
    // marks never tell of an event that was not queued.
    if (flow->event_count >= ORVANE_FRONTEND_EVENT_CAPACITY) {
        flow->overflow = 1;
        return 0;
    }
    // Bit 0 of character_marks stands for an entry or move, bit 1 for a confirmation. Entering or
    // moving writes 1 and so wipes an earlier confirmation, while confirming only adds its bit.
    if (flow->page == ORVANE_PAGE_CHARACTER) {
        if (code == ORVANE_EVENT_PAGE_ENTERED || code == ORVANE_EVENT_CURSOR_MOVED) {
            flow->last_move_frame = static_cast<int32_t>(flow->frame);
            flow->character_marks = 1;
        } else if (code == ORVANE_EVENT_CHARACTER_CONFIRMED) {
            flow->confirm_frame = static_cast<int32_t>(flow->frame);
            flow->character_marks = static_cast<uint8_t>(flow->character_marks | 2);
        }
    }
    if (flow->page == ORVANE_PAGE_TITLE_MENU && code == ORVANE_EVENT_CURSOR_MOVED && !flow->player_menu_open)
        flow->title_cursor_glide = 1;
    flow->events[flow->event_count++] = {static_cast<int32_t>(flow->frame), value, code,
                                         static_cast<uint8_t>(flow->page)};
    return 1;
}

uint8_t orvane_frontend_flow_cup_access(const orvane_frontend_flow* flow) {
    return flow ? access_for(*flow, flow->cup) : 0;
}

uint8_t orvane_frontend_flow_family_access(const orvane_frontend_flow* flow, uint8_t cup) {
    return flow ? access_for(*flow, cup) : 0;
}

// Moves the chosen cup to an open one and has to follow any change of the masks; both mask setters
// call it. With cup 5 and an Extra mask of 4, bit 0 is closed, so the loop picks k = 2, sets cup 7
// and puts the course back to 0.
void orvane_frontend_flow_clamp_cup(orvane_frontend_flow* flow) {
    if (!flow) return;
    if (flow->mode == 3) {
        flow->cup = ORVANE_FRONTEND_BATTLE_GROUP;
        return;
    }
    if (flow->cup == ORVANE_FRONTEND_BATTLE_GROUP || flow->cup > last_group) flow->cup = 0;
    // A family with nothing open falls back to GP, whose access is never 0 for a valid engine
    // class. With an invalid class the loop below finds nothing and the cup stays at 0.
    if (access_for(*flow, flow->cup) == 0) flow->cup = 0;
    const uint8_t base = family_of(flow->cup);
    const uint8_t open = access_for(*flow, flow->cup);
    if (open & (1u << (flow->cup - base))) return;
    for (uint8_t k = 0; k < 5; ++k)
        if (open & (1u << k)) {
            flow->cup = static_cast<uint8_t>(base + k);
            flow->course = 0;
            return;
        }
}

int orvane_frontend_flow_set_cup_access(orvane_frontend_flow* flow, const uint8_t masks[3]) {
    if (!flow || !masks || !masks_in(masks, 1)) return 0;
    std::memcpy(flow->cup_access, masks, 3);
    orvane_frontend_flow_clamp_cup(flow);
    return 1;
}

int orvane_frontend_flow_set_extra_cup_access(orvane_frontend_flow* flow, const uint8_t masks[3]) {
    if (!flow || !masks || !masks_in(masks, 0)) return 0;
    std::memcpy(flow->extra_cup_access, masks, 3);
    orvane_frontend_flow_clamp_cup(flow);
    return 1;
}

int orvane_frontend_flow_set_karts(orvane_frontend_flow* flow, const orvane_frontend_kart* karts, size_t count) {
    if (!flow || count > ORVANE_FRONTEND_KART_CAPACITY || (count > 0 && !karts)) return 0;
    // The whole array is cleared first, so a shorter list leaves no old karts behind its end.
    // Cursor and chosen id belong to the old list and start again.
    for (auto& k : flow->karts) k = {};
    for (size_t i = 0; i < count; ++i) flow->karts[i] = karts[i];
    flow->kart_count = static_cast<uint8_t>(count);
    flow->kart_cursor = 0;
    flow->kart_id = 0;
    return 1;
}

int orvane_frontend_flow_set_ghost_choices(orvane_frontend_flow* flow, uint8_t choices) {
    if (!flow || choices > 7) return 0;
    flow->ghost_choices = choices;
    // The cursor is brought into 0 to 2 before it serves as a shift. If its choice is not offered,
    // the lowest offered one takes over: choices 6 with cursor 0 moves it to 1. The search ends
    // because choices is not 0 there.
    if (flow->ghost_cursor > 2) flow->ghost_cursor = 0;
    if (choices == 0) {
        flow->ghost_cursor = 0;
    } else if (!(choices & (1u << flow->ghost_cursor))) {
        uint8_t lowest = 0;
        while (!(choices & (1u << lowest))) ++lowest;
        flow->ghost_cursor = lowest;
    }
    return 1;
}

int orvane_frontend_flow_set_mesh_cups(orvane_frontend_flow* flow, const orvane_mesh_cup_row* rows, uint64_t row_count,
                                       const char* const* group_names, const uint8_t* group_platforms,
                                       uint8_t group_count) {
    if (!flow || group_count > ORVANE_MESH_GROUP_CAPACITY || row_count > ORVANE_MESH_CUP_CAPACITY) return 0;
    if ((row_count > 0 && !rows) || (group_count > 0 && !group_names)) return 0;
    // All rows are checked before a pointer is stored, so a bad table leaves the previous one in
    // use.
    for (uint64_t i = 0; i < row_count; ++i) {
        const orvane_mesh_cup_row& r = rows[i];
        // Rows number their groups from 0, while the group queries further down count from 1 and
        // keep 0 for the base game.
        if (r.group >= group_count || r.course_count < 1 || r.course_count > ORVANE_MESH_CUP_COURSES) return 0;
        for (uint8_t k = 0; k < r.course_count; ++k)
            if (r.course_ids[k] == 0) return 0;
    }
    // Pointers are stored, not copies. A count of 0 stores null, which the mesh and group queries
    // test for.
    flow->mesh_cups = row_count > 0 ? rows : nullptr;
    flow->mesh_cup_count = row_count;
    flow->group_names = group_count > 0 ? group_names : nullptr;
    flow->group_platforms = group_count > 0 ? group_platforms : nullptr;
    flow->group_count = group_count;
    // The selection refers to the previous rows and would point at the wrong cup in the new ones.
    flow->mesh_request = 0;
    flow->mesh_group = 0;
    flow->mesh_cup = 0;
    flow->mesh_course_id = 0;
    return 1;
}

// Eight weights from 0 to 32768 turn the easing on; null only clears the set flag and leaves the
// stored weights. Either way a glide in progress ends and the cursor goes straight to its resting
// place.
int orvane_frontend_flow_set_title_cursor_sine(orvane_frontend_flow* flow, const uint32_t* weights) {
    if (!flow) return 0;
    if (weights) {
        for (int i = 0; i < 8; ++i)
            if (weights[i] > sine_one) return 0;
        std::memcpy(flow->title_cursor_sine, weights, sizeof flow->title_cursor_sine);
    }
    flow->title_cursor_sine_set = weights ? 1 : 0;
    flow->title_cursor_y = static_cast<int16_t>(title_cursor_rest_y - title_cursor_row_height * flow->title_cursor);
    flow->title_cursor_from_y = flow->title_cursor_y;
    flow->title_cursor_glide = 0;
    flow->title_cursor_step = 0;
    return 1;
}

int orvane_frontend_flow_set_heading_rules(orvane_frontend_flow* flow, const orvane_frontend_heading_rules* rules,
                                           const int32_t* sine) {
    if (!flow) return 0;
    if (rules) {
        if (!sine) return 0;
        // Everything is checked before the first field changes, so a refusal keeps the motion that
        // is installed.
        for (const orvane_frontend_heading_group& g : rules->groups) {
            if (g.letter_count < 1 || g.letter_count > 16) return 0;
            for (uint8_t l = 0; l < g.letter_count; ++l)
                if (g.letters[l].x < -position_limit || g.letters[l].x > position_limit ||
                    g.letters[l].y < -position_limit || g.letters[l].y > position_limit)
                    return 0;
        }
        for (int i = 0; i < 1024; ++i)
            if (sine[i] < -static_cast<int32_t>(sine_one) || sine[i] > static_cast<int32_t>(sine_one)) return 0;
    }
    // Old letters and scales are cleared even when new rules follow, since the new group may have
    // fewer letters. With null rules this clearing is the whole job.
    flow->motion_installed = 0;
    flow->heading_art_changed = 0;
    for (auto& letter : flow->heading_letters) letter = {};
    flow->heading_group = flow->heading_letter_count = flow->heading_active = flow->heading_leaving = 0;
    for (int16_t& s : flow->menu_scales) s = 0;
    flow->scale_owner = flow->scale_item = flow->scale_phase = flow->scale_pulse = flow->scale_active = 0;
    if (!rules) return 1;
    flow->heading_rules = *rules;
    std::memcpy(flow->sine, sine, sizeof flow->sine);
    flow->motion_installed = 1;
    const int group = heading_group_of(*flow);
    if (group >= 0) {
        const orvane_frontend_heading_group& g = rules->groups[group];
        flow->heading_group = static_cast<uint8_t>(group);
        flow->heading_letter_count = g.letter_count;
        flow->heading_active = 1;
        // The letters of the current page start at their targets, at normal scale and in the
        // resting state, so nothing is left for them to travel.
        for (uint8_t l = 0; l < g.letter_count; ++l) {
            orvane_frontend_heading_letter_state& s = flow->heading_letters[l];
            s.x = s.target_x = g.letters[l].x;
            s.y = s.target_y = s.base_y = g.letters[l].y;
            s.scale_x = s.scale_y = scale_one;
            s.state = letter_resting_state;
        }
    }
    return 1;
}

int orvane_frontend_configure_motion(const orvane_asset_pack* pack, orvane_frontend_flow* flow) {
    if (!pack || !flow) return 0;
    // Read and validated before anything is installed, so a failure leaves the flow as it was.
    orvane_frontend_motion_rules rules{};
    if (!orvane_frontend_motion_rules_read(pack, &rules)) return 0;
    if (!rules.present) {
        orvane_frontend_flow_set_title_cursor_sine(flow, nullptr);
        orvane_frontend_flow_set_heading_rules(flow, nullptr, nullptr);
        return 1;
    }
    uint32_t weights[8];
    // A negative sine value turns into a huge unsigned number here, and the setter then refuses it
    // by its limit of 32768 before anything in the flow has changed.
    for (int i = 0; i < 8; ++i) weights[i] = static_cast<uint32_t>(rules.cursor_sine[i]);
    if (!orvane_frontend_flow_set_title_cursor_sine(flow, weights)) return 0;
    if (!rules.has_headings) return orvane_frontend_flow_set_heading_rules(flow, nullptr, nullptr);
    int32_t sine[1024];
    for (int i = 0; i < 1024; ++i) {
        const uint8_t* p = rules.sine_table + 4 * i;
        // Put together byte by byte, so the payload needs neither alignment nor a little-endian
        // host.
        sine[i] = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    }
    // The title weights are already installed at this point. Letter counts, positions and sine
    // values passed the same limits in validate_motion, so this step does not leave the flow half
    // changed.
    if (!orvane_frontend_flow_set_heading_rules(flow, &rules.headings, sine)) return 0;
    // Must come after the setter, which resets this field to 0.
    flow->heading_art_changed = rules.heading_art_flags;
    return 1;
}

uint64_t orvane_frontend_flow_driver_pages(const orvane_frontend_flow* flow) {
    return flow ? flow->config.slot_count / ORVANE_FRONTEND_CELLS_PER_PAGE : 0;
}

const orvane_frontend_driver_slot* orvane_frontend_flow_driver_at(const orvane_frontend_config* config, uint32_t page,
                                                                  uint32_t cell) {
    if (!config || !config->slots || cell >= ORVANE_FRONTEND_CELLS_PER_PAGE) return nullptr;
    // Widened before multiplying, so a large page number cannot wrap round to a valid slot.
    const uint64_t index = uint64_t{page} * ORVANE_FRONTEND_CELLS_PER_PAGE + cell;
    return index < config->slot_count ? &config->slots[index] : nullptr;
}

const orvane_frontend_driver_slot* orvane_frontend_flow_find_driver(const orvane_frontend_config* config,
                                                                    uint32_t character_id) {
    // Empty cells hold id 0, so without this test the centre of page 0 would match. The first hit
    // wins: a base character repeated on a platform page is found on page 0.
    if (!config || !config->slots || character_id == 0) return nullptr;
    for (uint64_t i = 0; i < config->slot_count; ++i)
        if (config->slots[i].character_id == character_id) return &config->slots[i];
    return nullptr;
}

uint32_t orvane_frontend_flow_voice_id(const orvane_frontend_config* config, uint32_t character_id) {
    const orvane_frontend_driver_slot* s = orvane_frontend_flow_find_driver(config, character_id);
    // Page-0 drivers store voice 0 and use their own id, as does a character that is not in the
    // grid.
    return s && s->voice_id != 0 ? s->voice_id : character_id;
}

uint8_t orvane_frontend_flow_page_platform(const orvane_frontend_flow* flow, uint32_t page) {
    const orvane_frontend_driver_slot* s = orvane_frontend_flow_driver_at(flow, page, 0);
    return s ? s->platform : 0;
}

int orvane_frontend_flow_group_allowed(const orvane_frontend_flow* flow, uint8_t group) {
    // Groups count from 1 here, so group_count itself is valid and group 3 reads
    // group_platforms[2]. Without a platform table every group belongs to platform 0.
    if (!flow || group > flow->group_count) return 0;
    const uint8_t platform = group == 0 || !flow->group_platforms ? 0 : flow->group_platforms[group - 1];
    return platform == flow->platform ? 1 : 0;
}

uint8_t orvane_frontend_flow_platform_group(const orvane_frontend_flow* flow, uint8_t platform) {
    if (!flow || platform == 0 || !flow->group_platforms) return 0;
    // The first group of the platform wins. The result counts from 1, which leaves 0 free to mean
    // that there is none.
    for (uint8_t g = 0; g < flow->group_count; ++g)
        if (flow->group_platforms[g] == platform) return static_cast<uint8_t>(g + 1);
    return 0;
}

uint32_t orvane_frontend_flow_mesh_mode(const orvane_frontend_flow* flow) {
    if (!flow) return 0;
    switch (flow->mode) {
        case 0: return ORVANE_MESH_GP;
        case 1: return ORVANE_MESH_TIME_TRIAL;
        case 2: return flow->players > 1 ? ORVANE_MESH_VS : ORVANE_MESH_QUICK_RUN;
        case 3: return ORVANE_MESH_BATTLE;
        default: return 0;
    }
}

int orvane_frontend_flow_mesh_cup_open(const orvane_frontend_flow* flow, uint64_t row) {
    if (!flow || !flow->mesh_cups || row >= flow->mesh_cup_count) return 0;
    return row_open(*flow, flow->mesh_cups[row]) ? 1 : 0;
}

int orvane_frontend_flow_mesh_group_open(const orvane_frontend_flow* flow, uint8_t group) {
    if (!flow || !flow->mesh_cups || group == 0) return 0;
    for (uint64_t i = 0; i < flow->mesh_cup_count; ++i)
        if (flow->mesh_cups[i].group == group - 1 && row_open(*flow, flow->mesh_cups[i])) return 1;
    return 0;
}

// Turns course entries into menu rows by repeated selection. The first untaken entry by group,
// order key and course id names the next cup; then all entries with that group and cup key are
// used up in slot order. Cups thus appear in the order of their first course. Names are passed on
// as pointers, so the text must outlive the rows.
uint64_t orvane_mesh_cup_menu_build(const orvane_mesh_course_entry* entries, uint64_t entry_count,
                                    orvane_mesh_cup_row* rows, uint64_t row_capacity, uint8_t* overflow) {
    if (overflow) *overflow = 0;
    if (!entries || !rows || entry_count == 0) return 0;
    if (entry_count > ORVANE_MESH_ENTRY_LIMIT) {
        if (overflow) *overflow = 1;
        return 0;
    }
    // One mark for each entry; its fixed size is why longer lists are refused above.
    bool taken[ORVANE_MESH_ENTRY_LIMIT] = {};
    auto first_by = [&](auto less, auto wanted) -> int64_t {
        int64_t best = -1;
        // best < 0 is tested first, so less is never given index -1. A later entry has to be
        // strictly smaller to win, so full ties go to the earlier one.
        for (uint64_t i = 0; i < entry_count; ++i)
            if (!taken[i] && wanted(entries[i]) && (best < 0 || less(entries[i], entries[best]))) best = static_cast<int64_t>(i);
        return best;
    };
    auto by_group = [](const orvane_mesh_course_entry& a, const orvane_mesh_course_entry& b) {
        if (a.group != b.group) return a.group < b.group;
        if (a.order_key != b.order_key) return a.order_key < b.order_key;
        return a.course_id < b.course_id;
    };
    auto by_slot = [](const orvane_mesh_course_entry& a, const orvane_mesh_course_entry& b) {
        if (a.slot != b.slot) return a.slot < b.slot;
        if (a.order_key != b.order_key) return a.order_key < b.order_key;
        return a.course_id < b.course_id;
    };
    uint64_t count = 0;
    for (;;) {
        const int64_t lead = first_by(by_group, [](const orvane_mesh_course_entry&) { return true; });
        if (lead < 0) return count;
        const uint8_t group = entries[lead].group;
        const uint32_t key = entries[lead].cup_key;
        auto same_cup = [group, key](const orvane_mesh_course_entry& e) { return e.group == group && e.cup_key == key; };
        // Runs at least once, since the lead entry matches its own cup, and so the outer loop
        // always makes progress. A cup with more courses than a row holds continues in another row
        // with the same key.
        while (first_by(by_slot, same_cup) >= 0) {
            if (count >= row_capacity) {
                // The result falls back to 0, so rows already written must be ignored.
                if (overflow) *overflow = 1;
                return 0;
            }
            orvane_mesh_cup_row& row = rows[count++];
            row = {};
            row.cup_key = key;
            row.group = group;
            uint32_t gp_slots = 0;
            bool all_gp = true;
            const char* first_name = nullptr;
            const char* named = nullptr;
            for (uint8_t k = 0; k < ORVANE_MESH_CUP_COURSES; ++k) {
                const int64_t next = first_by(by_slot, same_cup);
                if (next < 0) break;
                taken[next] = true;
                const orvane_mesh_course_entry& e = entries[next];
                row.course_ids[k] = e.course_id;
                row.course_modes[k] = e.modes;
                row.providers[k] = e.provider;
                row.course_names[k] = e.name;
                if (!e.listed) row.unlisted = static_cast<uint8_t>(row.unlisted | (1u << k));
                if (k == 0) first_name = e.name;
                // The first non-empty name in slot order labels the row. If there is none, the
                // name of the first course is used as it is, null included.
                if (!named && e.name && e.name[0]) named = e.name;
                // One course without GP, or with a slot above 3, keeps the row from being
                // complete. The slot test also limits the shift below to four bits.
                if (!(e.modes & ORVANE_MESH_GP) || e.slot > 3) all_gp = false;
                else gp_slots |= 1u << e.slot;
                row.course_count = static_cast<uint8_t>(k + 1);
            }
            row.name = named ? named : first_name;
            // Four courses must fill four different slots: 0, 1, 2 and 3 give 15, while 0, 1, 1
            // and 3 give 11 and leave the cup closed in GP.
            row.complete = row.course_count == 4 && all_gp && gp_slots == 15 ? 1 : 0;
        }
    }
}
