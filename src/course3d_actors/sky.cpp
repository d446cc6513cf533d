/*
 * Turns a course's sky data into a checked configuration, then steps a sky state tick by tick and
 * derives per-racer scroll snapshots and a hash from it. An open follows the META properties to
 * the MSK1 profile and, for controller 4, the MPA1 palette, then binds sky layers to OBJS rows and
 * reads source progress for controllers 2, 4 and 5. An advance updates racer progress first, feeds
 * it to the motion resolver, and ticks the palette last with sunset values from both sides of the
 * step. State is made by init from a valid configuration and must keep matching it; the validators
 * here state those rules and run again after an advance. Racer 0 lives in the main motion, further
 * racers in the other slots.
 */
#include "course3d_actors/sky.h"
#include "course3d_actors/property_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/block_checks.h"
#include "base/fnv.h"
#include "base/message.h"
#include "base/payload_bytes.h"
#include "pack/model_assets.h"

namespace {

constexpr uint32_t KIND_MODEL_MESH = 96;
constexpr uint32_t KIND_PALETTE = ORVANE_MESH_PALETTE_KIND;
// Inclusive bounds for the sine table. The upper one, 32768, does not fit a signed 16-bit value,
// so the table is held in 32-bit words.
constexpr int32_t SINE_MIN = -32768, SINE_MAX = 32768;

// Zero and all ones both stand for no id, so a present profile may carry neither.
bool real_id(uint32_t id) { return id != 0 && id != 0xFFFFFFFFu; }

// Both the open and orvane_mesh_sky_config_valid ask this, so a controller added here needs
// progress data in the course and a present progress record in the configuration.
bool needs_progress(uint8_t controller) { return controller == 2 || controller == 4 || controller == 5; }

// Returns 0 so that a caller can report and fail in one return statement. The object is an OBJS
// row index, or ORVANE_MESH_SKY_NO_OBJECT when the fault belongs to no single row.
int open_fail(char* message, size_t size, uint32_t course, uint32_t profile, uint32_t object, const char* reason) {
    tova_message(message, size, "3D course=%u sky profile=%u object=%u: %s", course, profile, object, reason);
    return 0;
}

// The decoders and the progress map report in their own words; the opener passes their line on.
int relay(char* message, size_t size, const char* line) {
    // The finished line goes through "%s" because a percent sign inside it would otherwise be read
    // as a format.
    tova_message(message, size, "%s", line);
    return 0;
}

int progress_fail(char* message, size_t size, uint32_t course, const char* reason) {
    tova_message(message, size, "3D course=%u source progress: %s", course, reason);
    return 0;
}

int decode_fail(char* message, size_t size, uint32_t profile, const char* reason) {
    tova_message(message, size, "3D sky profile=%u MSK1: %s", profile, reason);
    return 0;
}

// Both ends are included. The 64-bit parameters let signed and unsigned 32-bit fields be compared
// without either wrapping.
bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// The META property span; false when META or its span cannot be read.
bool meta_span(const orvane_course_3d* course, uint32_t* first, uint32_t* count) {
    orvane_course_3d_meta_info meta{};
    if (course == nullptr || !orvane_course_3d_meta(course, &meta)) return false;
    // An empty span is accepted without looking at PROP, so a course with no META properties still
    // opens. The outputs are written only on success.
    if (meta.property_count != 0 && !course3d::span_within(course, "PROP", meta.property_first, meta.property_count))
        return false;
    *first = meta.property_first;
    *count = meta.property_count;
    return true;
}

// The sky motion input of the 3D sky: no view, only the tick, progress and the start flag.
orvane_sky_motion_input motion_input(const orvane_mesh_sky_config& c, uint32_t tick) {
    // The progress, checkpoint and lap inputs stay zero here; advance_on fills them in for a sky
    // that has progress.
    orvane_sky_motion_input in{};
    in.clock = tick;
    in.race_mode = c.start_flag ? 0x100 : 0;  // the start flag holds controller 3 back
    in.precise = 1;
    return in;
}

bool raw_value(const orvane_mesh_sky_progress& p, uint32_t value) {
    // The binary search relies on the ascending order that orvane_mesh_sky_progress_config_valid
    // demands. The bound on the uncut value matters because the search sees only its low byte: 256
    // would be looked up as 0 and found.
    return std::binary_search(p.raw, p.raw + p.stage_count, static_cast<uint8_t>(value)) && value <= 127;
}

void feed(uint64_t& h, uint64_t value, unsigned bytes) { h = tova_fnv1a64_le(h, value, bytes); }
// Narrower signed fields widen to 32 bits first, so an int16_t of -1 enters the hash as 0xFFFFFFFF
// and takes four bytes like the rest.
void feed_s(uint64_t& h, int32_t value) { feed(h, static_cast<uint32_t>(value), 4); }

// Feeding field by field keeps struct padding out of the hash. The order and the four-byte widths
// are part of the result, so moving or resizing one entry changes the hash of every present sky.
void hash_motion(uint64_t& h, const orvane_sky_motion& m) {
    feed(h, m.sky_initialized, 4);
    feed(h, m.sky_phase, 4);
    feed_s(h, m.sky_prior_vertical_offset);
    feed_s(h, m.sky_prior_vertical_offset_q16);
    feed_s(h, m.sky_elapsed);
    feed_s(h, m.sky_transition_counter);
    feed_s(h, m.sky_horizon_y);
    feed_s(h, m.sky_horizon_q16);
    feed(h, m.sky_transition_clock, 4);
    const int16_t rows[3] = {m.sky_raw_y0, m.sky_raw_y1, m.sky_raw_y2};
    const int32_t ys[3] = {m.sky_raw_y0_q16, m.sky_raw_y1_q16, m.sky_raw_y2_q16};
    const int16_t xs[3] = {m.sky_view_scroll_x_0, m.sky_view_scroll_x_1, m.sky_view_scroll_x_2};
    const int16_t rel[3] = {m.sky_view_scroll_y_0, m.sky_view_scroll_y_1, m.sky_view_scroll_y_2};
    const int32_t xq[3] = {m.sky_view_scroll_x_0_q16, m.sky_view_scroll_x_1_q16, m.sky_view_scroll_x_2_q16};
    const int32_t relq[3] = {m.sky_view_scroll_y_0_q16, m.sky_view_scroll_y_1_q16, m.sky_view_scroll_y_2_q16};
    const uint8_t modes[3] = {m.sky_view_layer_source_0, m.sky_view_layer_source_1, m.sky_view_layer_source_2};
    // The values go in layer by layer, seven for layer 0, then seven for layer 1, then layer 2,
    // not array by array.
    for (int k = 0; k < 3; ++k) {
        feed_s(h, rows[k]);
        feed_s(h, ys[k]);
        feed_s(h, xs[k]);
        feed_s(h, rel[k]);
        feed_s(h, xq[k]);
        feed_s(h, relq[k]);
        feed(h, modes[k], 4);
    }
    feed(h, m.sky_view_layer_mask, 4);
    feed(h, m.sky_view_blend_mode, 4);
    feed(h, m.sky_view_blend_a, 4);
    feed(h, m.sky_view_blend_b, 4);
    feed_s(h, m.sky_view_split_y);
    feed(h, m.sky_view_split_layer, 4);
    feed_s(h, m.sky_view_split_scroll_x);
    feed_s(h, m.sky_split_scroll_y);
    feed(h, m.sky_split_vertical, 4);
    feed_s(h, m.sky_view_split_scroll_x_q16);
    feed_s(h, m.sky_split_scroll_y_q16);
    feed_s(h, m.sky_road_line);
    feed(h, m.sky_road_mode, 4);
    feed(h, m.sky_view_initialized, 4);
    feed(h, m.sky_precise_scrolls_valid, 4);
    feed_s(h, m.sky_prior_road_line);
    feed_s(h, m.sky_road_line_q16);
    feed(h, m.sky_precise_road_valid, 4);
}

void hash_progress(uint64_t& h, const orvane_mesh_sky_racer_progress& p) {
    feed(h, p.progress, 4);
    feed(h, p.stage, 4);
    feed(h, p.lap, 4);
}

bool progress_zero(const orvane_mesh_sky_racer_progress& p) { return p.progress == 0 && p.stage == 0 && p.lap == 0; }

// Parses the N of "source:progress-raw:N": decimal 0 to 1023, no leading zero but "0" itself.
bool raw_index(const char* text, uint32_t* out) {
    // Refusing an empty text and a leading zero leaves one spelling per stage, so "07" cannot name
    // stage 7 beside "7".
    if (text[0] == 0 || (text[0] == '0' && text[1] != 0)) return false;
    uint32_t n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        n = n * 10 + uint32_t(*p - '0');
        // Testing inside the loop stops long digit strings before n can overflow: the largest
        // value reached is 1023 * 10 + 9 = 10239, which is refused at once. The bound also matters
        // because the result indexes the stage arrays.
        if (n > 1023) return false;
    }
    *out = n;
    return true;
}

}  // namespace

// Checks a controller 4 motion against its phase. The horizon sinks from row 184 through 144 and
// 48 to 32, and the 16.16 value must have the row as its whole part: 0x908000 goes with row 144,
// not 145. Elapsed and step counters must also lie in the range of that phase.
int sunset_valid(const orvane_sky_motion* m) {
    if (m == nullptr) return 0;
    const int32_t row = m->sky_horizon_y, q = m->sky_horizon_q16, c = m->sky_elapsed, step = m->sky_transition_counter;
    if (m->sky_phase > 6 || m->sky_transition_clock != 0 || !in_range(step, 0, 3) || !in_range(row, 32, 184) ||
        !in_range(q, 0x200000, 0xB80000) || (q >> 16) != row)
        return 0;
    // Even phases 0, 2, 4 and 6 hold the horizon at one exact row, while 1, 3 and 5 allow the rows
    // between two of them. The default is phase 6 alone, since larger phases were refused above;
    // it is the end state, with the elapsed counter at exactly 65.
    switch (m->sky_phase) {
        case 0: return row == 184 && q == 0xB80000 && c == 0 && step == 0;
        case 1: return row >= 144 && q >= 0x900000 && in_range(c, 0, 32);
        case 2: return row == 144 && q == 0x900000 && c == 0 && step == 0;
        case 3: return step == 0 && in_range(c, 0, 128) && in_range(row, 48, 144) && in_range(q, 0x300000, 0x900000);
        case 4: return row == 48 && q == 0x300000 && in_range(c, 32, 64);
        case 5: return step == 0 && row <= 48 && q <= 0x300000 && in_range(c, 0, 64);
        default: return row == 32 && q == 0x200000 && c == 65 && step == 0;
    }
}

// Tells whether a motion could belong to this configuration: the fields taken from the rules must
// equal them, and phase, counters and horizon must suit the controller. The configuration itself
// is not checked here.
int motion_valid(const orvane_mesh_sky_config* config, const orvane_sky_motion* motion) {
    if (config == nullptr || motion == nullptr) return 0;
    const orvane_sky_motion_rules& r = config->rules;
    const orvane_sky_motion& m = *motion;
    if (m.sky_initialized != 1 || !in_range(m.sky_elapsed, 0, 7201) || m.sky_prior_vertical_offset != 0 ||
        m.sky_prior_vertical_offset_q16 != 0)
        return 0;
    // From phase 5 on, a sunset no longer uses the split of its rules, so the split checks below
    // need to know which of the two sets applies.
    const bool late_sunset = r.controller == 4 && m.sky_phase >= 5;
    if (r.controller == 4) {
        if (!sunset_valid(&m)) return 0;
    } else {
        // The highest phase a controller may reach: 2 for controller 2, 1 for controllers 3 and 5,
        // and 0 for the others. Controller 4 has its own check above.
        const uint8_t top = r.controller == 2 ? 2 : (r.controller == 3 || r.controller == 5) ? 1
                                                                                             : 0;
        // Outside the sunset, only controller 2 in its last phase may hold a nonzero transition
        // clock.
        const bool marked = r.controller == 2 && m.sky_phase == 2;
        if (m.sky_transition_counter != 0 || m.sky_phase > top || (!marked && m.sky_transition_clock != 0) ||
            m.sky_horizon_y != 184 || m.sky_horizon_q16 != 0xB80000)
            return 0;
        if (r.controller == 5 && m.sky_elapsed != 0) return 0;
        // Controller 2 counts up to 1024 during phases 0 and 1 and rests at exactly 1025 in phase
        // 2, so a count of 1025 in phase 1 is refused. The lower bound of 0 was settled at the
        // top.
        if (r.controller == 2 && (m.sky_phase < 2 ? m.sky_elapsed > 1024 : m.sky_elapsed != 1025)) return 0;
    }
    // The road line is fixed for a 3D sky: row 74, the same prior row, and 74 * 65536 = 0x4A0000
    // in 16.16.
    if (m.sky_view_initialized != 1 || m.sky_precise_scrolls_valid != 1 || m.sky_precise_road_valid != 1 ||
        m.sky_road_line != 74 || m.sky_prior_road_line != 74 || m.sky_road_line_q16 != 0x4A0000)
        return 0;
    if (m.sky_view_layer_mask != r.layer_mask || m.sky_view_blend_mode != r.blend_mode ||
        m.sky_view_blend_a != r.blend_a || m.sky_view_blend_b != r.blend_b || m.sky_road_mode != r.road_mode ||
        m.sky_view_layer_source_0 != r.layer_source[0] || m.sky_view_layer_source_1 != r.layer_source[1] ||
        m.sky_view_layer_source_2 != r.layer_source[2])
        return 0;
    if (m.sky_view_split_y != (late_sunset ? 24 : r.split_line) ||
        m.sky_view_split_layer != (late_sunset ? 2 : r.split_layer))
        return 0;
    if (late_sunset)
        return m.sky_split_vertical == 1 && m.sky_split_scroll_y == 46 && m.sky_split_scroll_y_q16 == 0x2E0000;
    return m.sky_split_vertical == 0 && m.sky_split_scroll_y == 0 && m.sky_split_scroll_y_q16 == 0;
}

// An absent record must be entirely zero. A present one starts at raw value 0 and never falls,
// with values up to 127; equal neighbours are allowed, so 0, 0, 5, 9 passes and 0, 5, 3 does not.
int orvane_mesh_sky_progress_config_valid(const orvane_mesh_sky_progress* p) {
    if (p == nullptr || p->present > 1) return 0;
    if (p->present == 0) return p->stage_count == 0 && tova_bytes_zero(p->raw, sizeof p->raw) ? 1 : 0;
    if (p->stage_count < 1 || p->stage_count > ORVANE_MESH_SKY_MAX_STAGES || p->raw[0] != 0) return 0;
    for (uint32_t i = 0; i < p->stage_count; ++i)
        if (p->raw[i] > 127 || (i > 0 && p->raw[i] < p->raw[i - 1])) return 0;
    // Entries past the stage count must stay zero, so nothing can hide in the unused part of the
    // table.
    return tova_bytes_zero(p->raw + p->stage_count, ORVANE_MESH_SKY_MAX_STAGES - p->stage_count) ? 1 : 0;
}

// Checks the part of the configuration that comes from MSK1. For an absent profile only the
// identity, flags and layer sizes must be zero; the rules and the sine table are not looked at.
int profile_valid(const orvane_mesh_sky_config* c) {
    if (c == nullptr || c->present > 1) return 0;
    if (c->present == 0) {
        if (c->profile_id != 0 || c->rules_word != 0 || c->layer_flags != 0 || c->start_flag != 0) return 0;
        for (int k = 0; k < 3; ++k)
            if (c->layer_widths[k] != 0 || c->layer_extents[k] != 0) return 0;
        return 1;
    }
    // The drawn layers must be a subset of the layers the rules enable: flags 5 pass with mask 7,
    // but flags 4 fail with mask 3.
    if (!real_id(c->profile_id) || c->rules_word == 0 || c->layer_flags < 1 || c->layer_flags > 7 ||
        (c->layer_flags & ~uint32_t{c->rules.layer_mask}) != 0 || c->start_flag > 1 ||
        !orvane_sky_motion_rules_valid(&c->rules))
        return 0;
    for (int k = 0; k < 3; ++k) {
        // A drawn layer needs a width and an extent of at least 1, and a layer that is not drawn
        // must leave both at zero.
        const bool drawn = (c->layer_flags >> k) & 1u;
        if (drawn ? !in_range(c->layer_widths[k], 1, 4096) || !in_range(c->layer_extents[k], 1, 0x8000000)
                  : c->layer_widths[k] != 0 || c->layer_extents[k] != 0)
            return 0;
    }
    return tova_words_within(c->sine, ORVANE_MESH_SKY_SINE, SINE_MIN, SINE_MAX) ? 1 : 0;
}

int orvane_mesh_sky_config_valid(const orvane_mesh_sky_config* c) {
    if (c == nullptr || !profile_valid(c) || !orvane_mesh_sky_progress_config_valid(&c->progress) ||
        !orvane_mesh_palette_config_valid(&c->palette))
        return 0;
    const bool present = c->present == 1;
    // Presence must match exactly in both directions. Controller 4 needs progress and a palette,
    // controllers 2 and 5 need progress and no palette, and the others, or an absent sky, must
    // have neither.
    return c->progress.present == uint32_t(present && needs_progress(c->rules.controller)) &&
           c->palette.present == uint32_t(present && c->rules.controller == 4);
}

// Fills only the profile part of the output; its progress and palette are left as they were,
// because the opener adds those afterwards.
int orvane_mesh_sky_decode(const uint8_t* payload, uint64_t size, uint32_t profile_id, orvane_mesh_sky_config* out,
                           char* message, size_t message_size) {
    // The pointer and size tests come first, so no header field is read from a null or short
    // payload. The sine count must match too, since the table is read with a fixed length.
    if (payload == nullptr || out == nullptr || size != ORVANE_MESH_SKY_PAYLOAD || !orvane_tag_is(payload, "MSK1") ||
        orvane_le32(payload + 4) != 1 || orvane_le32(payload + 8) != ORVANE_MESH_SKY_PAYLOAD ||
        orvane_le32(payload + 12) != profile_id || orvane_le32(payload + 28) != ORVANE_MESH_SKY_SINE)
        return decode_fail(message, message_size, profile_id, "invalid header");
    auto u = [payload](uint32_t at) { return orvane_le32(payload + at); };
    auto s = [payload](uint32_t at) { return int64_t{orvane_le32s(payload + at)}; };
    // An unknown controller gets a message of its own with the number in it, before the general
    // range check could hide it.
    if (u(32) > 7) {
        tova_message(message, message_size, "3D sky profile=%u MSK1: unsupported controller=%d", profile_id,
                     int(orvane_le32s(payload + 32)));
        return 0;
    }
    // The ranges must be checked before the casts below, which narrow to 8 and 16 bits and would
    // drop high bits unnoticed. A negative value in an unsigned field reads as a huge number and
    // fails its upper bound; the split line is the one here that may be -1.
    bool ok = u(24) <= 1 && u(36) <= 15 && u(40) <= 15 && u(44) <= 15 && u(48) <= 7 && u(52) <= 1 && u(56) <= 16 &&
              u(60) <= 16 && in_range(s(88), -1, 159) && u(92) <= 2 && u(96) <= 15 && u(104) <= 2 && u(108) <= 3;
    for (uint32_t at : {64u, 68u, 72u, 76u, 80u, 84u, 100u}) ok = ok && in_range(s(at), -32768, 32767);
    for (uint32_t at : {112u, 116u, 120u}) ok = ok && u(at) <= 2;
    if (!ok) return decode_fail(message, message_size, profile_id, "invalid rule field");

    orvane_sky_motion_rules rules{};
    rules.controller = uint8_t(u(32));
    // Each rule keeps its three layer values in adjacent words. Layer 1, for example, takes its
    // shift from offset 40, base x from 68, base y from 80 and source from 116.
    for (int k = 0; k < 3; ++k) {
        rules.layer_shift[k] = uint8_t(u(36 + 4 * k));
        rules.base_x[k] = int16_t(s(64 + 4 * k));
        rules.base_y[k] = int16_t(s(76 + 4 * k));
        rules.layer_source[k] = uint8_t(u(112 + 4 * k));
    }
    rules.layer_mask = uint8_t(u(48));
    rules.blend_mode = uint8_t(u(52));
    rules.blend_a = uint8_t(u(56));
    rules.blend_b = uint8_t(u(60));
    rules.split_line = int16_t(s(88));
    rules.split_layer = uint8_t(u(92));
    rules.split_shift = uint8_t(u(96));
    rules.split_base_x = int16_t(s(100));
    rules.flash_layer = uint8_t(u(104));
    rules.road_mode = uint8_t(u(108));

    // Checked on a small header copy first so that a refused profile leaves the output alone.
    orvane_mesh_sky_config head{};
    head.present = 1;
    head.profile_id = profile_id;
    head.rules_word = u(16);
    head.layer_flags = u(20);
    head.start_flag = u(24);
    // Here width and extent alternate per layer: layer 2 has them at 140 and 144, and the sine
    // table follows directly at 148.
    for (int k = 0; k < 3; ++k) {
        head.layer_widths[k] = u(124 + 8 * k);
        head.layer_extents[k] = u(128 + 8 * k);
    }
    for (uint32_t i = 0; i < ORVANE_MESH_SKY_SINE; ++i) head.sine[i] = orvane_le32s(payload + 148 + 4 * i);
    head.rules = rules;
    if (!profile_valid(&head)) return decode_fail(message, message_size, profile_id, "invalid identity, layer bounds or sine");
    // Copying the fields one at a time, not the whole header, is what preserves the output's
    // progress and palette.
    out->present = head.present;
    out->profile_id = head.profile_id;
    out->rules_word = head.rules_word;
    out->layer_flags = head.layer_flags;
    out->start_flag = head.start_flag;
    std::memcpy(out->layer_widths, head.layer_widths, sizeof head.layer_widths);
    std::memcpy(out->layer_extents, head.layer_extents, sizeof head.layer_extents);
    std::memcpy(out->sine, head.sine, sizeof head.sine);
    out->rules = head.rules;
    // Success leaves an empty message, so a line from an earlier failure does not linger in the
    // caller's buffer.
    tova_message(message, message_size, "%s", "");
    return 1;
}

// Gathers the progress properties in whatever order they come, then checks the set as a whole and
// against the checkpoints. A course with none of them succeeds with an absent record; the sky
// opener decides whether that is acceptable. The output is written only on success.
int orvane_mesh_sky_progress_open(const orvane_course_3d* course, orvane_mesh_sky_progress* out, char* message,
                                  size_t message_size) {
    const uint32_t id = course ? course->course_id : 0;
    uint32_t first = 0, count = 0;
    if (out == nullptr || !meta_span(course, &first, &count)) return progress_fail(message, message_size, id, "invalid META");
    orvane_mesh_sky_progress p{};
    bool given[ORVANE_MESH_SKY_MAX_STAGES] = {};
    uint32_t raw_count = 0;
    bool has_count = false, orphan = false;
    static const char prefix[] = "source:progress-raw:";
    for (uint32_t i = 0; i < count; ++i) {
        orvane_course_3d_property prop{};
        if (!orvane_course_3d_property_at(course, first + i, &prop))
            return progress_fail(message, message_size, id, "invalid META property");
        if (std::strcmp(prop.key, "source:progress-stage-count") == 0) {
            const int32_t v = orvane_course_3d_property_int(prop);
            if (has_count || prop.type != ORVANE_COURSE_3D_PROPERTY_INTEGER || v < 1 || v > 1024)
                return progress_fail(message, message_size, id, "invalid/duplicate source:progress-stage-count");
            has_count = true;
            p.stage_count = uint32_t(v);
        } else if (std::strncmp(prop.key, prefix, sizeof prefix - 1) == 0) {
            uint32_t n = 0;
            const int32_t v = orvane_course_3d_property_int(prop);
            // The order of the tests matters: n is meaningful only once raw_index has succeeded,
            // and given[n] is read last to catch a second property for the same stage.
            if (!raw_index(prop.key + sizeof prefix - 1, &n) || prop.type != ORVANE_COURSE_3D_PROPERTY_INTEGER ||
                v < 0 || v > 127 || given[n])
                return progress_fail(message, message_size, id, "invalid/duplicate source:progress-raw:N");
            given[n] = true;
            p.raw[n] = uint8_t(v);
            ++raw_count;
        }
    }
    // Only the complete lack of both kinds of property means no progress. Raw values without a
    // count, or a count without its raw values, fail below.
    if (!has_count && raw_count == 0) {
        *out = orvane_mesh_sky_progress{};
        tova_message(message, message_size, "%s", "");
        return 1;
    }
    // Raw values may arrive before the count, so indices beyond it can be found only now. With a
    // count of 3, a value for stage 3 is an orphan.
    for (uint32_t n = p.stage_count; n < ORVANE_MESH_SKY_MAX_STAGES; ++n) orphan = orphan || given[n];
    static const char unordered[] = "orphan, missing or unordered source:progress-raw:N";
    if (!has_count || orphan) return progress_fail(message, message_size, id, unordered);
    for (uint32_t n = 0; n < p.stage_count; ++n)
        if (!given[n]) return progress_fail(message, message_size, id, "missing source:progress-raw:N");
    if (raw_count != p.stage_count || p.raw[0] != 0) return progress_fail(message, message_size, id, unordered);
    for (uint32_t n = 1; n < p.stage_count; ++n)
        if (p.raw[n] < p.raw[n - 1]) return progress_fail(message, message_size, id, unordered);
    const orvane_course_3d_table_view* cpnt = orvane_course_3d_table(course, orvane_course_3d_tag("CPNT"));
    if (cpnt == nullptr || cpnt->stride != 64 || cpnt->rows < 1 || cpnt->rows > 1024)
        return progress_fail(message, message_size, id, "missing/invalid CPNT stages");
    // Stages and checkpoints must cover each other: no gate may name a stage beyond the count, and
    // each stage needs at least one gate. With three stages, gates on 0, 1, 1, 2 pass, while 0, 1,
    // 1 fail for lack of stage 2.
    bool used[ORVANE_MESH_SKY_MAX_STAGES] = {};
    for (uint32_t i = 0; i < cpnt->rows; ++i) {
        orvane_course_3d_checkpoint_info gate{};
        if (!orvane_course_3d_checkpoint(course, i, &gate))
            return progress_fail(message, message_size, id, "missing/invalid CPNT stages");
        if (gate.lap_stage >= p.stage_count) return progress_fail(message, message_size, id, "CPNT stage outside provenance");
        used[gate.lap_stage] = true;
    }
    for (uint32_t n = 0; n < p.stage_count; ++n)
        if (!used[n]) return progress_fail(message, message_size, id, "provenance stage absent from CPNT");
    p.present = 1;
    *out = p;
    tova_message(message, message_size, "%s", "");
    return 1;
}

namespace {

// Builds the configuration into `c`, which comes zeroed.
int sky_config_open_into(const orvane_course_3d* course, const orvane_course_property_table* table,
                         orvane_mesh_sky_config& c, int32_t out_layer_rows[3], char* message, size_t message_size) {
    // A failure can leave c partly filled, so a caller that promises an untouched output must pass
    // its own copy. The zeroed start matters as well: a course without "tova:sky-motion" writes
    // nothing to the profile and relies on reading as absent.
    const uint32_t id = course ? course->course_id : 0;
    const uint32_t none = ORVANE_MESH_SKY_NO_OBJECT;
    uint32_t first = 0, count = 0;
    if (out_layer_rows == nullptr || !meta_span(course, &first, &count))
        return open_fail(message, message_size, id, 0, none, "invalid configuration or META");
    // A row of -1 means no object has claimed the layer yet. The same mark reveals duplicates in
    // the loop and missing models after it.
    int32_t rows[3] = {-1, -1, -1};
    orvane_course_3d_property prop{};
    if (orvane_course_property_table_find(course, table, first, count, "tova:sky-motion", &prop)) {
        // A section property packs two ids into one 64-bit value, the kind in the low half and the
        // section id in the high half: kind 107 with id 5 is 5 * 2^32 + 107.
        const uint32_t kind = uint32_t(prop.value), profile = uint32_t(prop.value >> 32);
        if (prop.type != ORVANE_COURSE_3D_PROPERTY_SECTION || kind != ORVANE_MESH_SKY_KIND)
            return open_fail(message, message_size, id, 0, none, "expected MSK1 asset");
        orvane_asset_pack_section s{};
        if (orvane_asset_pack_find_section(course->pack, kind, profile, &s) != ORVANE_ASSET_PACK_OK || s.version != 1 ||
            s.size != ORVANE_MESH_SKY_PAYLOAD)
            return open_fail(message, message_size, id, profile, none, "missing/unsupported MSK1 asset");
        char reason[160] = {};
        if (!orvane_mesh_sky_decode(s.data, s.size, profile, &c, reason, sizeof reason)) return relay(message, message_size, reason);
    }
    const uint32_t profile = c.profile_id;
    if (orvane_course_property_table_find(course, table, first, count, "tova:palette-motion", &prop)) {
        const uint32_t kind = uint32_t(prop.value), palette = uint32_t(prop.value >> 32);
        // Palette and sunset sky require each other. This refuses a palette under another
        // controller or without a sky, and the else branch refuses controller 4 without a palette.
        // The sky must therefore be decoded first.
        if (c.present == 0 || c.rules.controller != 4)
            return open_fail(message, message_size, id, profile, none, "orphan palette-motion without sunset sky");
        if (prop.type != ORVANE_COURSE_3D_PROPERTY_SECTION || kind != KIND_PALETTE)
            return open_fail(message, message_size, id, profile, none, "expected MPA1 asset");
        orvane_asset_pack_section s{};
        if (orvane_asset_pack_find_section(course->pack, kind, palette, &s) != ORVANE_ASSET_PACK_OK || s.version != 1)
            return open_fail(message, message_size, id, profile, none, "missing/unsupported MPA1 asset");
        char reason[160] = {};
        if (!orvane_mesh_palette_decode(s.data, s.size, palette, &c.palette, reason, sizeof reason))
            return relay(message, message_size, reason);
    } else if (c.present && c.rules.controller == 4) {
        return open_fail(message, message_size, id, profile, none, "sunset sky requires palette-motion");
    }
    const orvane_course_3d_table_view* objs = orvane_course_3d_table(course, orvane_course_3d_tag("OBJS"));
    // A missing or empty OBJS is accepted here and fails later only if the profile draws a layer.
    // The fixed stride and row limit must hold before the loop reads rows by offset.
    if (objs != nullptr && objs->rows != 0 && (objs->stride != 64 || objs->rows > 4096))
        return open_fail(message, message_size, id, profile, none, "invalid OBJS");
    for (uint32_t i = 0; objs != nullptr && i < objs->rows; ++i) {
        const uint8_t* row = objs->first + uint64_t{i} * 64;
        const uint32_t span_first = orvane_le32(row + 56), span_count = orvane_le32(row + 60);
        // Objects without the layer property are ordinary scenery and are skipped; the checks
        // below apply only to objects that claim a sky layer.
        if (!orvane_course_property_table_find(course, table, span_first, span_count, "tova:sky-layer", &prop)) continue;
        const int32_t layer = orvane_course_3d_property_int(prop);
        // The layer number must be proved 0 to 2 before the next test uses it as a shift and an
        // array index.
        if (c.present == 0 || prop.type != ORVANE_COURSE_3D_PROPERTY_INTEGER || layer < 0 || layer > 2)
            return open_fail(message, message_size, id, profile, i, "unbound/invalid logical layer");
        // With layer flags 5, objects may claim layers 0 and 2 once each; a claim on layer 1, or a
        // second one on layer 0, is refused.
        if (((c.layer_flags >> layer) & 1u) == 0 || rows[layer] != -1)
            return open_fail(message, message_size, id, profile, i, "disabled/duplicate logical layer");
        // The mesh is opened only to prove that the model can be read. The result is dropped, and
        // the caller receives the OBJS row instead.
        orvane_model_mesh mesh{};
        if (orvane_le32(row + 4) != KIND_MODEL_MESH || orvane_le32(row + 8) == 0xFFFFFFFFu ||
            !orvane_model_mesh_open(course->pack, orvane_le32(row + 8), &mesh))
            return open_fail(message, message_size, id, profile, i, "missing/unsupported ordinary sky model");
        if (orvane_course_property_table_find(course, table, span_first, span_count, "tova:controller", nullptr))
            return open_fail(message, message_size, id, profile, i, "sky layer cannot own an actor controller");
        // The billboard property may be present only as a boolean false.
        if (orvane_course_property_table_find(course, table, span_first, span_count, "tova:billboard", &prop) &&
            (prop.type != ORVANE_COURSE_3D_PROPERTY_BOOLEAN || prop.value != 0))
            return open_fail(message, message_size, id, profile, i, "sky model cannot be a billboard");
        rows[layer] = int32_t(i);
    }
    // Together with the duplicate check this gives exactly one object per drawn layer. An absent
    // sky has no layer flags, so it passes with all rows at -1.
    for (int k = 0; k < 3; ++k)
        if (((c.layer_flags >> k) & 1u) != 0 && rows[k] == -1)
            return open_fail(message, message_size, id, profile, none, "missing logical sky model");
    if (c.present && needs_progress(c.rules.controller)) {
        char reason[160] = {};
        if (!orvane_mesh_sky_progress_open(course, &c.progress, reason, sizeof reason))
            return relay(message, message_size, reason);
        // Absent progress is a success for the reader but an error here, because this controller
        // cannot run without it.
        if (c.progress.present == 0)
            return open_fail(message, message_size, id, profile, none, "missing source progress provenance");
    }
    // The parts were checked one by one; this checks that they fit together before the layer rows
    // are handed out.
    if (!orvane_mesh_sky_config_valid(&c))
        return open_fail(message, message_size, id, profile, none, "invalid bound sky configuration");
    std::memcpy(out_layer_rows, rows, sizeof rows);
    tova_message(message, message_size, "%s", "");
    return 1;
}

}  // namespace

int orvane_mesh_sky_config_open(const orvane_course_3d* course, orvane_mesh_sky_config* out, int32_t out_layer_rows[3],
                                char* message, size_t message_size) {
    if (out == nullptr)
        return open_fail(message, message_size, course ? course->course_id : 0, 0, ORVANE_MESH_SKY_NO_OBJECT,
                         "invalid configuration or META");
    // The configuration is large (its palette enumerates every variant): built in place of a
    // static scratch would not be re-entrant, so it is built on the stack of this one call.
    orvane_mesh_sky_config c{};
    int32_t rows[3];
    // A null row pointer is passed on as null so that the shared opener reports it, and the copy
    // below is reached only when the pointer is real.
    if (!sky_config_open_into(course, nullptr, c, out_layer_rows != nullptr ? rows : nullptr, message, message_size)) return 0;
    *out = c;
    std::memcpy(out_layer_rows, rows, sizeof rows);
    return 1;
}

// Builds straight into the caller's record and so saves the large copy. The caller must clear the
// record first and must discard it after a failure, since it may be partly filled.
int orvane_mesh_sky_config_open_zeroed(const orvane_course_3d* course, orvane_mesh_sky_config* out,
                                       int32_t out_layer_rows[3], char* message, size_t message_size) {
    if (out == nullptr)
        return open_fail(message, message_size, course ? course->course_id : 0, 0, ORVANE_MESH_SKY_NO_OBJECT,
                         "invalid configuration or META");
    return sky_config_open_into(course, nullptr, *out, out_layer_rows, message, message_size);
}

// Same contract as the zeroed open, with property lookups served from the table. The table must
// have been decoded from this course, because its rows are matched by number only.
int orvane_mesh_sky_config_open_with(const orvane_course_3d* course, const orvane_course_property_table* table,
                                     orvane_mesh_sky_config* zeroed, int32_t out_layer_rows[3], char* message,
                                     size_t message_size) {
    if (zeroed == nullptr)
        return open_fail(message, message_size, course ? course->course_id : 0, 0, ORVANE_MESH_SKY_NO_OBJECT,
                         "invalid configuration or META");
    return sky_config_open_into(course, table, *zeroed, out_layer_rows, message, message_size);
}

// Progress holds the lap in its high byte and the furthest raw value of that lap in its low byte,
// so the current stage may lie behind it but not ahead. Lap 129 at stage 5 with progress 0x8109 is
// valid if 5 and 9 are both raw values. Lap 127 means not yet running and allows only 0x7F00.
int orvane_mesh_sky_progress_valid(const orvane_mesh_sky_progress* p, const orvane_mesh_sky_racer_progress* r) {
    if (r == nullptr || !orvane_mesh_sky_progress_config_valid(p)) return 0;
    if (p->present == 0) return progress_zero(*r);
    const uint32_t high = r->progress >> 8, low = r->progress & 0xFFu;
    return r->lap >= 127 && raw_value(*p, r->stage) && high == r->lap && low <= 127 && low >= r->stage &&
           raw_value(*p, low) && (r->lap != 127 || low == 0);
}

// A racer starts at lap 127 with progress 0x7F00, just below 0x8000, the first value of a running
// race. Without progress the record is all zero, as the validator expects.
int orvane_mesh_sky_progress_init(const orvane_mesh_sky_progress* p, orvane_mesh_sky_racer_progress* out) {
    if (out == nullptr || !orvane_mesh_sky_progress_config_valid(p)) return 0;
    *out = p->present ? orvane_mesh_sky_racer_progress{0x7F00, 0, 127} : orvane_mesh_sky_racer_progress{};
    return 1;
}

int orvane_mesh_sky_progress_update(const orvane_mesh_sky_progress* p, orvane_mesh_sky_racer_progress* out,
                                    const orvane_mesh_sky_racer_progress* record,
                                    const orvane_mesh_sky_racer_input* in) {
    // The stage is an index into the raw table and is bounded before use. A racer who has not
    // started must still be at stage 0.
    if (out == nullptr || record == nullptr || in == nullptr || p == nullptr || p->present != 1 ||
        in->stage >= p->stage_count || in->lap > 127 || in->started > 1 || (in->started == 0 && in->stage != 0))
        return 0;
    // Working on a copy allows the output and the record to be the same object, as advance_on
    // passes them, and leaves the output alone on failure.
    orvane_mesh_sky_racer_progress next = *record;
    next.stage = p->raw[in->stage];
    // Once bit 7 of the lap is set the racer stays running, even if the start flag drops. A
    // waiting racer has lap 127, lap 0 becomes 128 and lap 2 becomes 130; the input limit of 127
    // gives 255, which still fits the byte. A lap lower than the recorded one fails the update.
    const bool running = in->started != 0 || in->lap != 0 || (record->lap & 0x80u) != 0;
    const uint32_t lap = running ? 0x80u + in->lap : 127u;
    if (lap < record->lap) return 0;
    next.lap = uint8_t(lap);
    const uint32_t progress = lap << 8 | next.stage;
    // The stage follows the racer back and forth, but progress only rises. Going back from raw 9
    // to raw 5 in lap 129 leaves progress at 0x8109 with stage 5.
    if (progress > record->progress) next.progress = uint16_t(progress);
    *out = next;
    return 1;
}

// Checks the state against a configuration that is assumed valid already; orvane_mesh_sky_valid
// checks both.
int orvane_mesh_sky_state_valid(const orvane_mesh_sky_config* c, const orvane_mesh_sky_state* s) {
    if (c == nullptr || s == nullptr || s->present != c->present || s->profile_id != c->profile_id ||
        s->rules_word != c->rules_word || s->progress_present != c->progress.present ||
        s->racer_count > ORVANE_MESH_SKY_RACERS || !orvane_mesh_palette_state_valid(&c->palette, &s->palette))
        return 0;
    if (s->present == 0) return s->tick == 0 && s->main.sky_initialized == 0 && s->racer_count == 0;
    if (!motion_valid(c, &s->main)) return 0;
    if (c->progress.present == 0) return s->racer_count == 0;
    // Every slot is checked, not just those in use, because init fills all of them and an advance
    // leaves the unused ones as they were.
    for (uint32_t r = 0; r < ORVANE_MESH_SKY_RACERS; ++r)
        if (!orvane_mesh_sky_progress_valid(&c->progress, &s->racers[r])) return 0;
    for (const orvane_sky_motion& m : s->others)
        if (!motion_valid(c, &m)) return 0;
    return 1;
}

int orvane_mesh_sky_valid(const orvane_mesh_sky_config* config, const orvane_mesh_sky_state* state) {
    return orvane_mesh_sky_config_valid(config) && orvane_mesh_sky_state_valid(config, state) ? 1 : 0;
}

int orvane_mesh_sky_init(const orvane_mesh_sky_config* c, orvane_mesh_sky_state* out) {
    if (out == nullptr || !orvane_mesh_sky_config_valid(c)) return 0;
    orvane_mesh_sky_state s{};
    if (c->present) {
        s.present = 1;
        s.profile_id = c->profile_id;
        s.rules_word = c->rules_word;
        const orvane_sky_motion_input in = motion_input(*c, 0);
        // The last argument is 0 for this first resolve at tick 0, while the advances pass 1.
        if (orvane_sky_motion_resolve(&s.main, &c->rules, &in, c->sine, ORVANE_MESH_SKY_SINE, 0) != 1) return 0;
        if (c->progress.present) {
            s.progress_present = 1;
            for (orvane_mesh_sky_racer_progress& r : s.racers)
                if (!orvane_mesh_sky_progress_init(&c->progress, &r)) return 0;
            // No racer has moved yet, so the other motions begin as copies of the main one.
            for (orvane_sky_motion& m : s.others) m = s.main;
        }
    }
    // The palette is initialised even when the sky has none, since its state must match its
    // configuration in that case too. The output is written only after the whole state has passed.
    if (!orvane_mesh_palette_init(&c->palette, &s.palette, nullptr, 0) || !orvane_mesh_sky_state_valid(c, &s)) return 0;
    *out = s;
    return 1;
}

// The entry for callers that have not validated their inputs: it checks configuration and state in
// full, then hands over to the checked version.
int orvane_mesh_sky_advance_racers(const orvane_mesh_sky_config* c, orvane_mesh_sky_state* out,
                                   const orvane_mesh_sky_state* state, const orvane_mesh_sky_racer_input* racers,
                                   uint32_t racer_count, uint32_t viewing_racer) {
    if (!orvane_mesh_sky_valid(c, state)) return 0;
    return orvane_mesh_sky_advance_racers_checked(c, out, state, racers, racer_count, viewing_racer);
}

namespace {

// The advance on `s` itself; 0 leaves it partly advanced (the callers keep what to put back).
int advance_on(const orvane_mesh_sky_config* c, orvane_mesh_sky_state& s, const orvane_mesh_sky_racer_input* racers,
               uint32_t racer_count, uint32_t viewing_racer) {
    if (s.present) {
        s.tick += 1;
        orvane_sky_motion_input in = motion_input(*c, s.tick);
        // The sunset phase and counters are saved here because the resolver overwrites them, and
        // the palette needs their values from before the step.
        const orvane_sky_motion before = s.main;
        uint16_t progress0 = 0, viewing_progress = 0;
        uint8_t viewing_lap = 0;
        if (c->progress.present) {
            // The racer count is free on the first advance and fixed from then on; a different
            // count later fails.
            if (racers == nullptr || racer_count < 1 || racer_count > ORVANE_MESH_SKY_RACERS ||
                viewing_racer >= racer_count || (s.racer_count != 0 && s.racer_count != racer_count))
                return 0;
            s.racer_count = racer_count;
            // All racers are updated before any motion is resolved, since the viewing racer may
            // have any index and its new progress feeds every motion.
            for (uint32_t r = 0; r < racer_count; ++r)
                if (!orvane_mesh_sky_progress_update(&c->progress, &s.racers[r], &s.racers[r], &racers[r])) return 0;
            const orvane_mesh_sky_racer_progress& view = s.racers[viewing_racer];
            progress0 = s.racers[0].progress;
            viewing_progress = view.progress;
            viewing_lap = view.lap;
            // The viewing racer supplies progress, checkpoint and lap for all motions of this
            // tick. Only progress_a changes from racer to racer.
            in.progress_b = view.progress;
            in.checkpoint = view.stage;
            in.lap = view.lap;
            in.progress_a = s.racers[0].progress;
            if (orvane_sky_motion_resolve(&s.main, &c->rules, &in, c->sine, ORVANE_MESH_SKY_SINE, 1) != 1) return 0;
            // Racer 0 uses the main motion, so racer r is stored in slot r - 1.
            for (uint32_t r = 1; r < racer_count; ++r) {
                in.progress_a = s.racers[r].progress;
                if (orvane_sky_motion_resolve(&s.others[r - 1], &c->rules, &in, c->sine, ORVANE_MESH_SKY_SINE, 1) != 1)
                    return 0;
            }
        } else if (orvane_sky_motion_resolve(&s.main, &c->rules, &in, c->sine, ORVANE_MESH_SKY_SINE, 1) != 1) {
            return 0;
        }
        // Runs after the sky so that both sunset stages are known, and takes the counters from
        // before the step. A valid configuration has a palette only with controller 4, which also
        // has progress, so the racer values above are filled in.
        if (c->palette.present) {
            orvane_mesh_palette_tick_input tick{};
            tick.tick = s.tick;
            tick.progress = progress0;
            tick.viewing_progress = viewing_progress;
            tick.viewing_lap = viewing_lap;
            tick.stage_before = before.sky_phase;
            tick.stage_after = s.main.sky_phase;
            tick.counter = before.sky_elapsed;
            tick.step_counter = before.sky_transition_counter;
            if (!orvane_mesh_palette_tick_validated_config(&c->palette, &s.palette, &s.palette, &tick, c->sine,
                                                           ORVANE_MESH_SKY_SINE, nullptr, 0))
                return 0;
        }
    }
    // The result is checked as a whole, so a step that leaves the allowed ranges counts as a
    // failure and is undone or dropped by the caller.
    return orvane_mesh_sky_state_valid(c, &s) ? 1 : 0;
}

// What an advance of `racer_count` racers may write, kept to put back when it fails: the tick,
// the racer count, the main motion, the motions and progress of those racers, the palette.
struct sky_changes {
    uint32_t tick;
    uint32_t racer_count;
    uint32_t racers;  // the racer slots kept
    // When this is false, palette_state was never filled and must not be copied back.
    bool palette;
    orvane_sky_motion main;
    orvane_mesh_sky_racer_progress progress[ORVANE_MESH_SKY_RACERS];
    orvane_sky_motion others[ORVANE_MESH_SKY_RACERS - 1];
    orvane_mesh_palette_state palette_state;

    void keep(const orvane_mesh_sky_config& c, const orvane_mesh_sky_state& s, uint32_t count) {
        tick = s.tick;
        racer_count = s.racer_count;
        // The count comes from the caller and has not been checked yet, so it is capped to keep
        // the copies inside the arrays. An excessive count makes the advance fail before it
        // touches a racer.
        racers = c.progress.present ? (count < ORVANE_MESH_SKY_RACERS ? count : ORVANE_MESH_SKY_RACERS) : 0;
        palette = c.palette.present != 0;
        std::memcpy(&main, &s.main, sizeof main);
        std::memcpy(progress, s.racers, sizeof progress[0] * racers);
        if (racers > 1) std::memcpy(others, s.others, sizeof others[0] * (racers - 1));
        if (palette) std::memcpy(&palette_state, &s.palette, sizeof palette_state);
    }
    // Restores exactly what keep saved, using the racer number stored there. Anything new that
    // advance_on writes must be added to both methods, or a failed advance in place will leave it
    // changed.
    void put_back(orvane_mesh_sky_state& s) const {
        s.tick = tick;
        s.racer_count = racer_count;
        std::memcpy(&s.main, &main, sizeof main);
        std::memcpy(s.racers, progress, sizeof progress[0] * racers);
        if (racers > 1) std::memcpy(s.others, others, sizeof others[0] * (racers - 1));
        if (palette) std::memcpy(&s.palette, &palette_state, sizeof palette_state);
    }
};

}  // namespace

// Does not check the configuration and state beforehand, so the caller must know them to be valid;
// the new state is still checked. On failure the output is as it was, whether or not it is the
// input state.
int orvane_mesh_sky_advance_racers_checked(const orvane_mesh_sky_config* c, orvane_mesh_sky_state* out,
                                           const orvane_mesh_sky_state* state,
                                           const orvane_mesh_sky_racer_input* racers, uint32_t racer_count,
                                           uint32_t viewing_racer) {
    if (out == nullptr || c == nullptr || state == nullptr) return 0;
    if (out != state) {
        orvane_mesh_sky_state s = *state;
        if (!advance_on(c, s, racers, racer_count, viewing_racer)) return 0;
        *out = s;
        return 1;
    }
    // In place: only what the advance may write is kept, not the whole state twice.
    sky_changes kept;
    // This must come before the advance, which changes the state from its first line on.
    kept.keep(*c, *out, racer_count);
    if (advance_on(c, *out, racers, racer_count, viewing_racer)) return 1;
    kept.put_back(*out);
    return 0;
}

int orvane_mesh_sky_advance(const orvane_mesh_sky_config* config, orvane_mesh_sky_state* out,
                            const orvane_mesh_sky_state* state) {
    // A sky with progress cannot move without racer inputs and is refused. A null configuration
    // passes this test and is refused by the validity check in the call below.
    if (config != nullptr && config->progress.present) return 0;
    return orvane_mesh_sky_advance_racers(config, out, state, nullptr, 0, 0);
}

// Adds the view angle to one racer's scrolls without changing the state. Without progress there is
// a single motion, so racers 0 to 7 all receive it.
int orvane_mesh_sky_snapshot_racer(const orvane_mesh_sky_config* c, const orvane_mesh_sky_state* s, uint32_t racer,
                                   uint16_t view_angle, orvane_mesh_sky_racer_snapshot* out) {
    if (out == nullptr || racer > 7 || !orvane_mesh_sky_valid(c, s) || s->present == 0) return 0;
    const orvane_sky_motion* m = &s->main;
    if (c->progress.present && racer > 0) {
        // Before the first advance the racer count is 0 and any slot may be read, since init
        // filled them all. Afterwards only racers in the race have a snapshot.
        if (s->racer_count != 0 && racer >= s->racer_count) return 0;
        m = &s->others[racer - 1];
    }
    // Read as signed, the angle turns both ways from zero: 0xC000 becomes -16384, not 49152.
    const int32_t v = static_cast<int16_t>(view_angle);
    const orvane_sky_motion_rules& r = c->rules;
    // Division rounds toward zero where a right shift of a negative number rounds down: -5 / 4 is
    // -1, but -5 >> 2 is -2. Left and right turns therefore scroll by equal amounts.
    auto gain = [v](int shift) { return v / (1 << shift); };
    // 64 bits are needed because of the factor applied later: -32768 * 65536 just fits 32 bits,
    // but twice that does not.
    auto gain_q16 = [v](int shift) { return int64_t{v} * 65536 / (int64_t{1} << shift); };
    // Scrolls wrap and do not saturate; only the low bits are kept, so 40000 becomes -25536.
    auto wrap16 = [](int64_t x) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(x))); };
    auto wrap32 = [](int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x))); };
    orvane_mesh_sky_racer_snapshot o{};
    const int16_t xs[3] = {m->sky_view_scroll_x_0, m->sky_view_scroll_x_1, m->sky_view_scroll_x_2};
    const int32_t xq[3] = {m->sky_view_scroll_x_0_q16, m->sky_view_scroll_x_1_q16, m->sky_view_scroll_x_2_q16};
    for (int k = 0; k < 3; ++k) {
        // Controller 2 keeps the near layer still and moves the far one at twice the parallax.
        const int factor = r.controller == 2 ? (k == 0 ? 0 : k == 1 ? 2
                                                                    : 1)
                                             : 1;
        // For controller 2, layer 1 with shift 4 and angle 4096, the gain is 256 and the scroll
        // moves by 512, while layer 0 ignores the angle.
        o.layer_x[k] = wrap16(xs[k] + int64_t{factor} * gain(r.layer_shift[k]));
        o.layer_x_q16[k] = wrap32(xq[k] + factor * gain_q16(r.layer_shift[k]));
    }
    o.layer_row[0] = m->sky_view_scroll_y_0;
    o.layer_row[1] = m->sky_view_scroll_y_1;
    o.layer_row[2] = m->sky_view_scroll_y_2;
    o.layer_mask = m->sky_view_layer_mask;
    o.option_a = m->sky_view_blend_mode;
    o.option_b = m->sky_view_blend_a;
    o.option_c = m->sky_view_blend_b;
    // The horizon of the snapshot is the split line and layer, not sky_horizon_y, so in a late
    // sunset it reads 24 and 2.
    o.horizon_row = m->sky_view_split_y;
    o.horizon_mode = m->sky_view_split_layer;
    // The sun moves with the split's own shift and without the controller 2 factor.
    o.sun_x = wrap16(m->sky_view_split_scroll_x + int64_t{gain(r.split_shift)});
    o.sun_row_offset = m->sky_split_scroll_y;
    o.sunset_flag = m->sky_split_vertical;
    o.input_view_row = m->sky_road_line;
    o.option_d = m->sky_road_mode;
    o.layer_mode[0] = m->sky_view_layer_source_0;
    o.layer_mode[1] = m->sky_view_layer_source_1;
    o.layer_mode[2] = m->sky_view_layer_source_2;
    o.ready = m->sky_view_initialized;
    o.layer_y_q16[0] = m->sky_view_scroll_y_0_q16;
    o.layer_y_q16[1] = m->sky_view_scroll_y_1_q16;
    o.layer_y_q16[2] = m->sky_view_scroll_y_2_q16;
    o.sun_x_q16 = wrap32(m->sky_view_split_scroll_x_q16 + gain_q16(r.split_shift));
    o.sunset_row_offset_q16 = m->sky_split_scroll_y_q16;
    o.precise_ready = m->sky_precise_scrolls_valid;
    // The names cross over here: view_row is the prior road line, view_base is the 16.16 road
    // line, and the current line went to input_view_row above.
    o.view_row = m->sky_prior_road_line;
    o.view_base = m->sky_road_line_q16;
    o.view_ready = m->sky_precise_road_valid;
    *out = o;
    return 1;
}

int orvane_mesh_sky_snapshot(const orvane_mesh_sky_config* config, const orvane_mesh_sky_state* state,
                             uint16_t view_angle, orvane_mesh_sky_racer_snapshot* out) {
    return orvane_mesh_sky_snapshot_racer(config, state, 0, view_angle, out);
}

uint64_t orvane_mesh_sky_hash(const orvane_mesh_sky_state* s, uint64_t h) {
    // An absent sky adds nothing and returns the incoming hash, so it leaves a chained hash
    // unchanged.
    if (s == nullptr || s->present == 0) return h;
    h = tova_fnv1a64_update(h, "SKY1", 4);
    feed(h, s->profile_id, 4);
    feed(h, s->rules_word, 4);
    feed(h, s->tick, 4);
    hash_motion(h, s->main);
    // The tag marks where the racer section begins. Slot 0 adds only its progress, since its
    // motion was already hashed as the main one.
    if (s->progress_present) {
        h = tova_fnv1a64_update(h, "SGP1", 4);
        feed(h, s->racer_count, 4);
        hash_progress(h, s->racers[0]);
        // All slots go in, including those beyond the racer count, so the length of the hashed
        // data does not depend on how many race.
        for (uint32_t r = 1; r < ORVANE_MESH_SKY_RACERS; ++r) {
            hash_progress(h, s->racers[r]);
            hash_motion(h, s->others[r - 1]);
        }
    }
    return orvane_mesh_palette_hash(&s->palette, h);
}

uint64_t orvane_mesh_sky_checksum(const orvane_mesh_sky_config* config, const orvane_mesh_sky_state* state) {
    // Zero stands for an invalid or absent sky. Unlike orvane_mesh_sky_hash, this validates first
    // and starts a hash of its own.
    if (!orvane_mesh_sky_valid(config, state) || state->present == 0) return 0;
    return orvane_mesh_sky_hash(state, TOVA_FNV1A64_OFFSET);
}
