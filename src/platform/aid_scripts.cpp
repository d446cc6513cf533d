/*
 * Turns developer text into driving input along two separate paths. A button string becomes one
 * step per character, each holding its button bits and the control word derived from them. A
 * segment string is read into a local list, checked as a whole, and copied out only when it
 * passes, so a refused text leaves the caller's list alone. orvane_mesh_input_segments_sample
 * repeats that check before it looks up a tick, so hand-filled lists obey the same rules.
 */
#include "platform/aid_scripts.h"

#include <cstring>

#include "race2d/driver_input.h"

namespace {

// Segments must ascend without overlap, though they may touch: after 0:10 a start of 10 passes and
// 9 fails. Gaps are free; only the counts add up towards the 4096 limit.
bool segments_valid(const orvane_mesh_input_segments* list) {
    if (list->count > ORVANE_MESH_INPUT_MAX_SEGMENTS) return false;
    uint64_t total = 0, previous_end = 0;
    for (uint64_t i = 0; i < list->count; ++i) {
        const orvane_mesh_input_segment& s = list->segments[i];
        // Summed in 64 bits so a start near 2^32 cannot wrap past the range test.
        uint64_t end = uint64_t{s.start} + s.count;
        if (s.count < 1 || s.count > 4096 || end > 0xFFFFFFFFull || s.steering == -32768 || s.buttons > 7) return false;
        if (i > 0 && s.start < previous_end) return false;
        previous_end = end;
        total += s.count;
    }
    return total <= 4096;
}

// Decimal digits (at least one) with a value at most `maximum`.
bool read_digits(const char*& p, const char* end, uint64_t maximum, uint64_t* out) {
    const char* start = p;
    uint64_t value = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        // The limit is tested after each digit, so with limits of at most 32 bits the product
        // cannot overflow, however long the digit run.
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > maximum) return false;
        ++p;
    }
    *out = value;
    return p > start;
}

bool read_segment(const char*& p, const char* end, orvane_mesh_input_segment* s) {
    uint64_t start = 0, count = 0, steer = 0, buttons = 0;
    if (!read_digits(p, end, 0xFFFFFFFFull, &start) || p >= end || *p++ != ':') return false;
    if (!read_digits(p, end, 4096, &count) || p >= end || *p++ != ':') return false;
    bool negative = p < end && *p == '-';
    if (negative) ++p;
    if (!read_digits(p, end, 32767, &steer) || p >= end || *p++ != ':') return false;
    if (!read_digits(p, end, 7, &buttons)) return false;
    s->start = static_cast<uint32_t>(start);
    s->count = static_cast<uint32_t>(count);
    s->steering = static_cast<int16_t>(negative ? -static_cast<int32_t>(steer) : static_cast<int32_t>(steer));
    s->buttons = static_cast<uint16_t>(buttons);
    return true;
}

}  // namespace

orvane_input_script_result orvane_input_script_parse(const char* text, orvane_input_script_step* steps, size_t capacity,
                                                     size_t* count) {
    if (!text || !count || (!steps && capacity != 0)) return {1, 0};
    size_t n = 0;
    for (const char* p = text; *p; ++p, ++n) {
        uint8_t buttons;
        switch (*p) {
            case '.': buttons = 0x00; break;
            case 'A': buttons = 0x10; break;
            case 'B': buttons = 0x20; break;
            case 'L': buttons = 0x11; break;
            case 'R': buttons = 0x12; break;
            case 'l': buttons = 0x01; break;
            case 'r': buttons = 0x02; break;
            default: *count = n; return {2, n};
        }
        // Tested after the alphabet, so a bad character just past the capacity reports 2, not 3.
        // Steps before the stop stay written.
        if (n >= capacity) {
            *count = n;
            return {3, n};
        }
        steps[n].buttons = buttons;
        steps[n].control_word = orvane_driver_control_word_from_semantic_buttons(buttons);
    }
    *count = n;
    return {0, n};
}

int orvane_mesh_input_segments_parse(const char* text, orvane_mesh_input_segments* out) {
    if (!text || !out) return 1;
    size_t length = strnlen(text, 2049);
    if (length < 1 || length > 2048) return 2;
    orvane_mesh_input_segments list{};
    const char* p = text;
    const char* end = text + length;
    while (true) {
        // Tested before reading, so a ';' after the 32nd segment gives 3 whatever follows it.
        if (list.count == ORVANE_MESH_INPUT_MAX_SEGMENTS) return 3;
        if (!read_segment(p, end, &list.segments[list.count])) return 2;
        ++list.count;
        if (p == end) break;
        if (*p++ != ';') return 2;
    }
    if (!segments_valid(&list)) return 2;
    *out = list;
    return 0;
}

int orvane_mesh_input_race_parse(const char* text, int* race) {
    if (!race) return 1;
    if (!text) {
        *race = -1;
        return 0;
    }
    if (text[0] >= '0' && text[0] <= '3' && text[1] == '\0') {
        *race = text[0] - '0';
        return 0;
    }
    return 2;
}

int orvane_mesh_input_segments_sample(const orvane_mesh_input_segments* segments, uint32_t tick, uint32_t* word) {
    if (!segments || !word || !segments_valid(segments)) return -1;
    *word = 0;
    for (uint64_t i = 0; i < segments->count; ++i) {
        const orvane_mesh_input_segment& s = segments->segments[i];
        // The end tick is excluded: 5:3 covers 5, 6 and 7. The 16-bit cast keeps a negative
        // steering out of the buttons half: -1 with buttons 1 packs to 0x1FFFF.
        if (tick >= s.start && uint64_t{tick} < uint64_t{s.start} + s.count) {
            *word = static_cast<uint16_t>(s.steering) | (uint32_t{s.buttons} << 16);
            return 1;
        }
    }
    return 0;
}

// A configured race of -1 applies the segments in all races. With a fixed race, a current race of
// -1 is an error, and a different race gives word 0 without checking the list.
int orvane_mesh_input_segments_sample_race(const orvane_mesh_input_segments* segments, int configured_race,
                                           int current_race, uint32_t tick, uint32_t* word) {
    auto race_ok = [](int race) { return race >= -1 && race <= 3; };
    if (!race_ok(configured_race) || !race_ok(current_race)) return -1;
    if (configured_race >= 0 && current_race < 0) return -1;
    if (configured_race == -1 || configured_race == current_race)
        return orvane_mesh_input_segments_sample(segments, tick, word);
    if (!segments || !word) return -1;
    *word = 0;
    return 0;
}
