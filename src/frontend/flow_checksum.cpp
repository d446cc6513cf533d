/*
 * Folds the flow's state into one running 32-bit hash, field by field in a fixed order. The result
 * depends on that order and on the width each field is fed with, so moving a field or widening it
 * changes the checksum of existing recordings. Blocks for optional features are fed only while the
 * feature is in use, which leaves the value of a flow without them unaffected. Some of these
 * blocks start with a four-letter tag that marks them off from their neighbours.
 */
#include "frontend/flow_checksum.h"

#include <algorithm>

#include "base/fnv.h"

namespace {

struct flow_hash {
    uint32_t state = TOVA_FNV1A32_OFFSET;

    void byte(uint8_t v) { state = (state ^ v) * ORVANE_FLOW_CHECKSUM_BYTE_MULTIPLIER; }
    // The two bytes use different multipliers: 0x1234 mixes in 0x34 with the FNV prime, then 0x12
    // with the half multiplier. Feeding the same value through two byte calls would give another
    // result.
    void half(uint16_t v) {
        state = (state ^ (v & 0xFFu)) * TOVA_FNV1A32_PRIME;
        state = (state ^ (v >> 8)) * ORVANE_FLOW_CHECKSUM_HALF_MULTIPLIER;
    }
    void half(int16_t v) { half(static_cast<uint16_t>(v)); }
    // Shifting out the low byte first makes the result independent of the host's byte order.
    void word(uint32_t v) {
        for (int i = 0; i < 4; ++i) state = (state ^ ((v >> (8 * i)) & 0xFFu)) * TOVA_FNV1A32_PRIME;
    }
    void word(int32_t v) { word(static_cast<uint32_t>(v)); }
    // The array reference accepts exactly four characters plus the terminator, and the terminator
    // is not hashed.
    void tag(const char (&t)[5]) {
        for (int i = 0; i < 4; ++i) state = (state ^ static_cast<uint8_t>(t[i])) * TOVA_FNV1A32_PRIME;
    }
};

}  // namespace

uint32_t orvane_frontend_flow_checksum(const orvane_frontend_flow* flow) {
    if (!flow) return 0;
    const orvane_frontend_flow& f = *flow;
    flow_hash h;
    for (uint32_t v : {f.page, f.target_page, f.frame, f.page_ticks}) h.word(v);
    for (uint16_t v : {f.buttons, f.pressed, f.navigation, f.hold_ticks, f.transition_timer, f.transition_length,
                       f.transition_out})
        h.half(v);
    h.byte(f.transition_class_menu);
    h.byte(f.title_cursor);
    if (f.motion_installed) {
        h.tag("MHG1");
        for (uint8_t v : {f.heading_art_changed, f.heading_active, f.heading_group, f.heading_letter_count,
                          f.heading_leaving})
            h.byte(v);
        // The count was hashed above as it stands; the clamp just keeps the loop inside 16
        // letters.
        const int letters = std::min<int>(f.heading_letter_count, 16);
        for (int i = 0; i < letters; ++i) {
            const orvane_frontend_heading_letter_state& l = f.heading_letters[i];
            for (int16_t v : {l.x, l.y, l.target_x, l.target_y, l.base_y, l.scale_x, l.scale_y}) h.half(v);
            h.byte(l.state);
            h.half(l.timer);
        }
        for (uint8_t v : {f.scale_active, f.scale_owner, f.scale_item, f.scale_phase, f.scale_pulse}) h.byte(v);
        for (int16_t v : f.menu_scales) h.half(v);
    }
    if (f.mesh_group != 0 || f.mesh_request != 0) {
        h.tag("HSEM");
        h.byte(f.mesh_group);
        h.byte(f.mesh_cup);
        h.byte(f.mesh_request);
        h.word(f.mesh_course_id);
    }
    h.byte(f.mode);
    h.byte(f.class_menu);
    h.byte(f.engine_class);
    if (f.mode == 2) {
        for (uint8_t v : {f.options_open, f.option_cursor, f.time_trial_options, f.records_scroll}) h.byte(v);
        for (uint8_t v : f.race_options) h.byte(v);
    }
    // One player with the player menu closed adds nothing here. The versus options follow only
    // once one is set or their window is open, so untouched defaults add nothing either.
    if (f.players > 1 || f.player_menu_open) {
        h.byte(f.players);
        h.byte(f.player_menu_open);
        h.byte(f.choosing_player);
        for (uint32_t v : f.player_choices) h.word(v);
        const bool versus = f.versus_options[0] || f.versus_options[1] || f.versus_options[2] || f.versus_options[3];
        if (f.options_open || versus) {
            h.byte(f.options_open);
            h.byte(f.option_cursor);
            for (uint8_t v : f.versus_options) h.byte(v);
        }
    }
    if (f.kart_count != 0) {
        h.byte(f.karts_enabled);
        h.byte(f.kart_cursor);
        h.word(f.kart_id);
    }
    h.byte(f.time_trial_cursor);
    h.byte(f.character_cell);
    // Page 0 is left out, so a flow that stays on the first driver page hashes as if there were no
    // pages.
    if (f.character_page != 0) h.byte(f.character_page);
    if (f.platform != 0) {
        // The platform joins the tag's first letter before any multiplication.
        h.state ^= f.platform;
        h.tag("TALP");
    }
    for (uint8_t v : {f.character_confirmed, f.cup, f.course, f.course_view}) h.byte(v);
    if (f.page == ORVANE_PAGE_RECORDS) h.byte(f.dialog_yes);
    if (f.records_option != 0) h.byte(f.records_option);
    if (f.ghost_choices != 0) {
        h.byte(f.ghost_choices);
        h.byte(f.ghost_cursor);
    }
    h.byte(f.paused);
    h.half(f.pause_menu.last_buttons);
    h.byte(f.pause_menu.cursor);
    h.byte(f.pause_menu.opening_timer);
    // Only the low 32 bits of the event count take part.
    for (uint32_t v : {f.character_id, f.race_course_id, f.finish_value, static_cast<uint32_t>(f.event_count)})
        h.word(v);
    // event_count may exceed the number of stored events, so the loop stops at the array's
    // capacity.
    const uint64_t events = std::min<uint64_t>(f.event_count, ORVANE_FRONTEND_EVENT_CAPACITY);
    for (uint64_t i = 0; i < events; ++i) {
        h.word(f.events[i].frame);
        h.word(f.events[i].value);
        h.byte(f.events[i].code);
        h.byte(f.events[i].page);
    }
    return h.state;
}
