/*
 * Reads three kinds of content override from JSON, UI strings, text images and kart physics, and
 * applies the last two to binary assets. The three parse functions share records, which walks the
 * array and hands each object to its own entry reader. An entry is counted only once it is
 * complete and its id is new, so slots at or beyond count hold nothing usable. Failures put one
 * "key.context: reason" line in the error buffer and return 0 up the chain.
 * orvane_text_data_render and orvane_kart_data_apply then work from the parsed entries and write
 * at fixed positions in the caller's buffers.
 */
#include "mod_loader/content_overrides.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/payload_bytes.h"
#include "pack/native_image.h"
#include "pack/ui_text.h"

namespace {

// The longest key compared against is forward_target_response with 23 characters, so it fits
// together with its terminator.
constexpr size_t kKeyCapacity = 32;

// Returns 0 so that callers can report and leave in one statement. A non-null error must have room
// for ORVANE_CONTENT_ERROR_SIZE bytes; a repeated id, for example, gives "strings.id: duplicate UI
// string ID".
int fail(char* error, const char* key, const char* context, const char* reason) {
    if (error != nullptr) std::snprintf(error, ORVANE_CONTENT_ERROR_SIZE, "%s.%s: %s", key, context, reason);
    return 0;
}

// Reads `"key":`; the key must fit the buffer.
bool field(orvane_json_cursor* c, char* key) {
    return orvane_json_string(c, key, kKeyCapacity) && orvane_json_take(c, ':');
}

// After an element of an array: 1 more follows, 0 the array ended, -1 neither.
int next_element(orvane_json_cursor* c) {
    if (orvane_json_take(c, ',')) return 1;
    return orvane_json_take(c, ']') ? 0 : -1;
}

// Opens a records array: 1 with elements, 0 empty, -1 not an array.
int open_array(orvane_json_cursor* c) {
    if (!orvane_json_take(c, '[')) return -1;
    return orvane_json_take(c, ']') ? 0 : 1;
}

// The cast keeps bytes of 0x80 and above from turning negative where char is signed. Empty text
// passes, so callers test for that themselves.
bool all_drawable(const char* text) {
    for (const char* p = text; *p != '\0'; ++p)
        if (!orvane_ui_text_drawable(static_cast<unsigned char>(*p))) return false;
    return true;
}

// One records object of "strings" or "text": "{", fields until "}"; `on_field` reads each value
// after its colon and reports its own failure.
template <typename Field>
int record_object(orvane_json_cursor* c, const char* k, char* error, Field on_field) {
    if (!orvane_json_take(c, '{')) return fail(error, k, "records", "expected comma or bracket");
    // An empty object is accepted at this level; the entry readers then reject it for its missing
    // fields.
    if (orvane_json_take(c, '}')) return 1;
    for (;;) {
        char key[kKeyCapacity];
        if (!field(c, key)) return fail(error, k, "records", "expected field and colon");
        if (!on_field(key)) return 0;
        // After a comma another field must follow, so a trailing comma before the brace fails at
        // the next key.
        if (orvane_json_take(c, ',')) continue;
        if (orvane_json_take(c, '}')) return 1;
        return fail(error, k, "records", "expected comma or brace");
    }
}

// ---- "strings" ----

int string_entry(orvane_json_cursor* c, orvane_ui_strings* out, char* error) {
    constexpr const char* K = "strings";
    orvane_ui_string_entry e{};
    bool has_id = false, has_value = false;
    const int read = record_object(c, K, error, [&](const char* key) {
        // The flag is part of the match, so a second "id" falls through to the last branch and is
        // reported as a duplicate.
        if (std::strcmp(key, "id") == 0 && !has_id) {
            has_id = true;
            if (!orvane_json_number(c, &e.id) || orvane_ui_text_default(e.id) == nullptr)
                return fail(error, K, "id", "unknown UI string ID");
        } else if (std::strcmp(key, "value") == 0 && !has_value) {
            has_value = true;
            if (!orvane_json_string(c, e.value, sizeof e.value))
                return fail(error, K, "value", "expected bounded string");
        } else {
            return fail(error, K, key, "unknown or duplicate field");
        }
        return 1;
    });
    if (!read) return 0;
    if (!has_id || !has_value) return fail(error, K, "records", "id and value required");
    // Validity depends on the id as well as the text, and the fields may come in either order, so
    // this has to wait until the whole object is read.
    if (!orvane_ui_text_valid(e.id, e.value))
        return fail(error, K, "value", "unsupported glyph, empty or longer than original label");
    for (uint32_t i = 0; i < out->count; ++i)
        if (out->entries[i].id == e.id) return fail(error, K, "id", "duplicate UI string ID");
    // There is room for this entry because records compares count with the maximum before each
    // call.
    out->entries[out->count++] = e;
    return 1;
}

// ---- "text" ----

int text_entry(orvane_json_cursor* c, orvane_text_data* out, char* error) {
    constexpr const char* K = "text";
    orvane_text_data_entry e{};
    // Used when color_rgb is left out. The value holds 24 bits of colour; rendering adds the
    // alpha.
    e.colour = 0xFFFFFF;
    bool has_id = false, has_value = false, has_colour = false;
    const int read = record_object(c, K, error, [&](const char* key) {
        if (std::strcmp(key, "id") == 0 && !has_id) {
            has_id = true;
            if (!orvane_json_number(c, &e.graphic_id) || e.graphic_id == 0)
                return fail(error, K, "id", "integer out of range");
        } else if (std::strcmp(key, "color_rgb") == 0 && !has_colour) {
            has_colour = true;
            if (!orvane_json_number(c, &e.colour) || e.colour > 0xFFFFFF)
                return fail(error, K, "color_rgb", "integer out of range");
        } else if (std::strcmp(key, "value") == 0 && !has_value) {
            has_value = true;
            if (!orvane_json_string(c, e.value, sizeof e.value) || e.value[0] == '\0')
                return fail(error, K, "value", "expected1..48 supported characters");
            // Checked while parsing, so that a character without a glyph is reported here and not
            // left as a gap in the image.
            if (!all_drawable(e.value))
                return fail(error, K, "value", "unsupported character; use uppercase menu glyphs");
        } else {
            return fail(error, K, key, "unknown or duplicate field");
        }
        return 1;
    });
    if (!read) return 0;
    if (!has_id || !has_value) return fail(error, K, "records", "id and value required");
    for (uint32_t i = 0; i < out->count; ++i)
        if (out->entries[i].graphic_id == e.graphic_id) return fail(error, K, "id", "duplicate graphic ID");
    out->entries[out->count++] = e;
    return 1;
}

// ---- "kart_physics" ----

constexpr const char* KP = "kart_physics";

// An optional "-" directly followed by decimal digits, within [minimum, maximum].
bool signed_integer(orvane_json_cursor* c, int32_t minimum, int32_t maximum, int32_t* out) {
    // Whitespace is allowed before the sign but not between the sign and the digits. Reading stops
    // at the first other character, so "12.5" yields 12 and the array reader then fails on the
    // dot.
    orvane_json_whitespace(c);
    bool negative = false;
    if (c->at < c->end && *c->at == '-') {
        negative = true;
        ++c->at;
    }
    if (c->at >= c->end || *c->at < '0' || *c->at > '9') return false;
    int64_t value = 0;
    while (c->at < c->end && *c->at >= '0' && *c->at <= '9') {
        value = value * 10 + (*c->at++ - '0');
        // Stopping here also rules out overflow: value is at most 65536 before the next digit, so
        // it cannot pass 655369.
        if (value > 0x10000) return false;  // beyond every range these arrays accept
    }
    // The range is tested after the sign is applied, so that -32768 is accepted although 32768
    // lies above the maximum of 32767.
    if (negative) value = -value;
    if (value < minimum || value > maximum) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

// "[" then exactly `count` integers then "]"; the key names the failure.
template <typename T>
int fixed_array(orvane_json_cursor* c, const char* key, T* out, uint32_t count, int32_t minimum, int32_t maximum,
                char* error) {
    if (!orvane_json_take(c, '[')) return fail(error, KP, key, "expected fixed-size integer array");
    for (uint32_t i = 0; i < count; ++i) {
        int32_t v = 0;
        // With 8 integers expected, a seventh followed by a bracket fails here for want of a
        // comma, while a ninth fails at the closing bracket test below. Elements read before a
        // failure stay in out, but their record is never counted.
        if ((i > 0 && !orvane_json_take(c, ',')) || !signed_integer(c, minimum, maximum, &v))
            return fail(error, KP, key, "wrong array length or integer out of range");
        // The cast loses nothing as long as callers pass a range that fits T: 0 to 255 for bytes,
        // within -32768 to 32767 for int16_t.
        out[i] = static_cast<T>(v);
    }
    if (!orvane_json_take(c, ']')) return fail(error, KP, key, "wrong array length");
    return 1;
}

// Describes one int16 array of a kart record: its JSON key, its number of elements, the largest
// value allowed and its byte offset in the motion data. The lower limit is -32768 for all of them
// and is passed by kart_record.
struct array_slot {
    const char* key;
    uint32_t count;
    int32_t maximum;
    uint32_t offset;
};

// The index ties three things together: entry i uses bit 0x2 << i in the record's set and member i
// in array_of, so all three must keep the same order. The first seven arrays lie back to back;
// auto_acceleration, for example, takes 64 * 2 = 128 bytes from 4132, and brake starts at 4260.
constexpr array_slot kArrays[8] = {
    {"auto_acceleration", 64, 32767, 4132},
    {"brake", 8, 32767, 4260},
    {"brake_accelerate", 8, 32767, 4276},
    {"forward_response", 8, 32767, 4292},
    {"local_acceleration", 256, 32767, 4308},
    {"steering_delta", 10, 32767, 4820},
    {"steering_response", 16, 32767, 4840},
    {"forward_target_response", 8, 0, 38092},
};

// The members must stay in the order of kArrays, or values would be read into one array and
// applied at the offset of another.
int16_t* array_of(orvane_kart_data_record* r, int i) {
    int16_t* const arrays[8] = {r->auto_acceleration, r->brake, r->brake_accelerate,
                                r->forward_response, r->local_acceleration, r->steering_delta,
                                r->steering_response, r->forward_target_response};
    return arrays[i];
}

// The cast only lets the other overload pick the member; nothing is written through it, and the
// result is const again.
const int16_t* array_of(const orvane_kart_data_record* r, int i) {
    return array_of(const_cast<orvane_kart_data_record*>(r), i);
}

// Reads one profile object for either a time trial or an engine. The engine flag unlocks the id
// and the three cpu arrays; in a time trial those keys get no bit and are refused as unavailable.
// The fields found are noted in set, which is what orvane_kart_data_apply goes by.
int profile(orvane_json_cursor* c, bool engine, const char* where, orvane_kart_profile_override* p, char* error) {
    *p = {};
    if (!orvane_json_take(c, '{')) return fail(error, KP, where, "expected object");
    if (!orvane_json_take(c, '}')) {
        for (;;) {
            char key[kKeyCapacity];
            if (!field(c, key)) return fail(error, KP, "profile", "expected field and colon");
            uint8_t bit = 0;
            if (engine && std::strcmp(key, "id") == 0) bit = ORVANE_KART_PROFILE_ID;
            else if (std::strcmp(key, "base_speed_q16") == 0) bit = ORVANE_KART_PROFILE_BASE_SPEED;
            else if (std::strcmp(key, "terrain_limits") == 0) bit = ORVANE_KART_PROFILE_TERRAIN;
            else if (engine && std::strcmp(key, "cpu_acceleration") == 0) bit = ORVANE_KART_PROFILE_CPU_ACCELERATION;
            else if (engine && std::strcmp(key, "cpu_target_speeds") == 0) bit = ORVANE_KART_PROFILE_CPU_TARGET_SPEEDS;
            else if (engine && std::strcmp(key, "cpu_heading_steps") == 0) bit = ORVANE_KART_PROFILE_CPU_HEADING_STEPS;
            if (bit == 0 || (p->set & bit) != 0)
                return fail(error, KP, "profile", "unknown, duplicate or unavailable profile field");
            // Set before the value is read, so that a repeated key is caught by the test above.
            p->set |= bit;
            uint32_t n = 0;
            int ok = 1;
            switch (bit) {
                case ORVANE_KART_PROFILE_ID:
                    // The limit matters beyond parsing, because orvane_kart_data_apply multiplies
                    // this id by the block size to find where to write.
                    if (!orvane_json_number(c, &n) || n > 2) return fail(error, KP, key, "expected0..2");
                    p->engine_id = static_cast<uint8_t>(n);
                    break;
                case ORVANE_KART_PROFILE_BASE_SPEED:
                    // The speed is in 1/65536 units, so the upper limit is 2016 * 65536 =
                    // 132120576.
                    if (!orvane_json_number(c, &p->base_speed) || p->base_speed < 1 || p->base_speed > 132120576)
                        return fail(error, KP, key, "expected positive Q16 speed up to2016 units");
                    break;
                case ORVANE_KART_PROFILE_TERRAIN:
                    ok = fixed_array(c, key, p->terrain_limits, 6, 0, 32767, error);
                    break;
                case ORVANE_KART_PROFILE_CPU_ACCELERATION:
                    ok = fixed_array(c, key, p->cpu_acceleration, 128, 0, 255, error);
                    break;
                case ORVANE_KART_PROFILE_CPU_TARGET_SPEEDS:
                    ok = fixed_array(c, key, p->cpu_target_speeds, 160, 0, 255, error);
                    break;
                // Just the heading steps are left for this case, as a key without a bit was
                // refused above.
                default:
                    ok = fixed_array(c, key, p->cpu_heading_steps, 40, 0, 255, error);
                    break;
            }
            if (!ok) return 0;
            if (orvane_json_take(c, ',')) continue;
            if (orvane_json_take(c, '}')) break;
            return fail(error, KP, "profile", "expected comma or brace");
        }
    }
    // An empty object also arrives here and fails. An id alone is refused because it selects an
    // engine without changing anything.
    if (engine && (!(p->set & ORVANE_KART_PROFILE_ID) || p->set == ORVANE_KART_PROFILE_ID))
        return fail(error, KP, "profile", "engine ID and at least one override required");
    if (!engine && p->set == 0) return fail(error, KP, "profile", "at least one profile field required");
    return 1;
}

int engines(orvane_json_cursor* c, orvane_kart_data_record* r, char* error) {
    // Taking the closing bracket straight away means the array is empty, which is an error here,
    // unlike an empty records array.
    if (!orvane_json_take(c, '[') || orvane_json_take(c, ']')) return fail(error, KP, "engines", "expected engine array");
    for (;;) {
        // Tested before the slot is used, since the next profile is parsed straight into the
        // array.
        if (r->engine_count == ORVANE_KART_ENGINES_MAX)
            return fail(error, KP, "engines", "expected at most three engines");
        orvane_kart_profile_override& p = r->engines[r->engine_count];
        if (!profile(c, true, "engines", &p, error)) return 0;
        // The new profile is not yet counted, so it is compared with the earlier ones and not with
        // itself.
        for (uint8_t i = 0; i < r->engine_count; ++i)
            if (r->engines[i].engine_id == p.engine_id) return fail(error, KP, "engines.id", "duplicate engine ID");
        ++r->engine_count;
        const int more = next_element(c);
        if (more < 0) return fail(error, KP, "engines", "expected comma or bracket");
        if (more == 0) return 1;
    }
}

int kart_record(orvane_json_cursor* c, orvane_kart_data* out, char* error) {
    // The record is built in the next free slot of out, which exists because records has already
    // tested count. It becomes visible through the increment at the end, so a failure part way
    // leaves it uncounted.
    orvane_kart_data_record& r = out->records[out->count];
    // Clears whatever an earlier parse left in the slot, above all the set bits and engine_count,
    // which are built up from zero.
    r = {};
    if (!orvane_json_take(c, '{')) return fail(error, KP, "records", "expected comma or bracket");
    if (!orvane_json_take(c, '}')) {
        for (;;) {
            char key[kKeyCapacity];
            if (!field(c, key)) return fail(error, KP, "record", "expected field and colon");
            uint16_t bit = 0;
            int array = -1;
            if (std::strcmp(key, "id") == 0) bit = ORVANE_KART_DATA_ID;
            else if (std::strcmp(key, "time_trial") == 0) bit = ORVANE_KART_DATA_TIME_TRIAL;
            else if (std::strcmp(key, "engines") == 0) bit = ORVANE_KART_DATA_ENGINES;
            for (int i = 0; i < 8 && bit == 0; ++i)
                if (std::strcmp(key, kArrays[i].key) == 0) {
                    array = i;
                    // Gives auto_acceleration 0x2 and the last array 0x2 << 7 = 0x100. The
                    // ORVANE_KART_DATA constants for id, time trial and engines must not overlap
                    // these eight bits, or fields would pass for duplicates of each other.
                    bit = static_cast<uint16_t>(0x2u << i);
                }
            if (bit == 0 || (r.set & bit) != 0) return fail(error, KP, key, "unknown or duplicate field");
            r.set |= bit;
            int ok = 1;
            if (bit == ORVANE_KART_DATA_ID) {
                if (!orvane_json_number(c, &r.motion_id) || r.motion_id == 0)
                    return fail(error, KP, "id", "expected positive motion ID");
            } else if (bit == ORVANE_KART_DATA_TIME_TRIAL) {
                ok = profile(c, false, "time_trial", &r.time_trial, error);
            } else if (bit == ORVANE_KART_DATA_ENGINES) {
                ok = engines(c, &r, error);
            } else {
                const array_slot& a = kArrays[array];
                // The last array has a maximum of 0, so it takes zero and negative values only;
                // the other seven go up to 32767.
                ok = fixed_array(c, key, array_of(&r, array), a.count, -32768, a.maximum, error);
            }
            if (!ok) return 0;
            if (orvane_json_take(c, ',')) continue;
            if (orvane_json_take(c, '}')) break;
            return fail(error, KP, key, "expected comma or brace");
        }
    }
    // A record needs an id to be found by and at least one other field to have an effect.
    if (!(r.set & ORVANE_KART_DATA_ID) || r.set == ORVANE_KART_DATA_ID)
        return fail(error, KP, "record", "ID and at least one override required");
    for (uint32_t i = 0; i < out->count; ++i)
        if (out->records[i].motion_id == r.motion_id) return fail(error, KP, "id", "duplicate motion ID");
    ++out->count;
    return 1;
}

// The records array shared by the three readers: each element through `entry`.
template <typename Out, typename Entry>
int records(orvane_json_cursor* c, Out* out, char* error, const char* key, uint32_t maximum, const char* too_many,
            Entry entry) {
    if (c == nullptr || out == nullptr) return fail(error, key, "records", "expected array");
    // Starts the list afresh, so results from an earlier call are not kept. After a failure, count
    // covers the entries accepted before it; the caller should go by the return value.
    out->count = 0;
    const int opened = open_array(c);
    if (opened < 0) return fail(error, key, "records", "expected array");
    if (opened == 0) return 1;
    for (;;) {
        // Tested before an element is read, so a list of exactly maximum entries passes and the
        // element after it is refused without touching the array.
        if (out->count == maximum) return fail(error, key, "records", too_many);
        if (!entry(c, out, error)) return 0;
        const int more = next_element(c);
        if (more < 0) return fail(error, key, "records", "expected comma or bracket");
        if (more == 0) return 1;
    }
}

// The conversion keeps the two's complement bits, so -1 is stored as the bytes FF FF.
void put_le16s(uint8_t* p, int16_t v) { orvane_put_le16(p, static_cast<uint16_t>(v)); }

// Taking the array by reference fixes its length at six, which makes 12 bytes written from at.
void write_terrain(uint8_t* at, const int16_t (&limits)[6]) {
    for (int i = 0; i < 6; ++i) put_le16s(at + 2 * i, limits[i]);
}

}  // namespace

int orvane_ui_strings_parse(orvane_json_cursor* cursor, orvane_ui_strings* out, char* error) {
    return records(cursor, out, error, "strings", ORVANE_UI_STRINGS_MAX, "expected at most64 objects", string_entry);
}

int orvane_text_data_parse(orvane_json_cursor* cursor, orvane_text_data* out, char* error) {
    return records(cursor, out, error, "text", ORVANE_TEXT_DATA_MAX, "expected at most64 objects", text_entry);
}

int orvane_kart_data_parse(orvane_json_cursor* cursor, orvane_kart_data* out, char* error) {
    return records(cursor, out, error, KP, ORVANE_KART_DATA_MAX, "expected at most16 objects", kart_record);
}

// Draws the entry's text as a new image with the header and size of source. The destination must
// hold source->size bytes. They are written only after the checks on the image and the fit have
// passed, so a failure leaves the destination untouched.
int orvane_text_data_render(const orvane_text_data_entry* entry, const orvane_asset_pack_section* source,
                            uint8_t* destination, char* error) {
    if (entry == nullptr || destination == nullptr) return fail(error, "text", "records", "allocation failed");
    orvane_native_image image{};
    if (source == nullptr || source->version != 1 || source->data == nullptr ||
        source->size < ORVANE_NATIVE_IMAGE_HEADER_SIZE || std::memcmp(source->data, "TOVAIMG1", 8) != 0 ||
        orvane_native_image_open(source->data, source->size, &image) != 1)
        return fail(error, "text", "id", "expected native frontend image v1");
    const uint32_t w = image.width, h = image.height;
    const uint32_t n = static_cast<uint32_t>(std::strlen(entry->value));
    // Must come before the next division, where 4 * n - 1 would wrap around for n = 0.
    if (n == 0) return fail(error, "text", "value", "text does not fit image canvas");
    // A glyph is 3 columns by 5 rows with one blank column between glyphs, so n glyphs take 4n - 1
    // columns. For 5 characters on a 64 by 16 image that is 19 columns: 64 / 19 = 3 and 16 / 5 =
    // 3, giving scale 3.
    const uint32_t fit = std::min(w / (4 * n - 1), h / 5);
    if (fit == 0) return fail(error, "text", "value", "text does not fit image canvas");
    // Scale 4 is the most used; on a larger canvas the text stays that size and is centred.
    const uint32_t s = std::min(fit, 4u);
    std::memcpy(destination, source->data, ORVANE_NATIVE_IMAGE_HEADER_SIZE);
    // Everything after the header is zeroed, so pixels outside the glyphs are fully transparent.
    std::memset(destination + ORVANE_NATIVE_IMAGE_HEADER_SIZE, 0, source->size - ORVANE_NATIVE_IMAGE_HEADER_SIZE);
    // Places the pixels at the same offset in destination as in source, which the copied header
    // still describes.
    uint8_t* pixels = destination + (image.pixels - source->data);
    // In the same example the text is 57 by 15 pixels, so it starts at x = 3 and y = 0, with
    // halves rounded down.
    const uint32_t x0 = (w - s * (4 * n - 1)) / 2, y0 = (h - 5 * s) / 2;
    const uint32_t argb = 0xFF000000u | entry->colour;
    for (uint32_t k = 0; k < n; ++k) {
        const int32_t glyph = orvane_software_font_glyph(static_cast<unsigned char>(entry->value[k]));
        // A character without dots still takes up its cell, because positions are worked out from
        // k.
        if (glyph <= 0) continue;
        for (uint32_t r = 0; r < 5; ++r)
            for (uint32_t col = 0; col < 3; ++col) {
                // The 15 bits run row by row from the top left: bit 14 is row 0, column 0, row 1
                // column 2 is bit 9, and bit 0 is the bottom right.
                if (!(glyph & (1 << (14 - 3 * r - col)))) continue;
                for (uint32_t dy = 0; dy < s; ++dy)
                    for (uint32_t dx = 0; dx < s; ++dx) {
                        // Each dot becomes a square of s by s pixels. The 64-bit type keeps the
                        // offset y * w + x, times 4 bytes, from wrapping on large images.
                        const uint64_t x = x0 + s * (4 * k + col) + dx, y = y0 + s * r + dy;
                        orvane_put_le32(pixels + 4 * (y * w + x), argb);
                    }
            }
    }
    return 1;
}

// Returns a pointer into data, or null if no record matches, so the result lasts as long as data
// does. Parsing refuses repeated motion ids, which leaves at most one match.
const orvane_kart_data_record* orvane_kart_data_find(const orvane_kart_data* data, uint32_t motion_id) {
    if (data == nullptr) return nullptr;
    for (uint32_t i = 0; i < data->count && i < ORVANE_KART_DATA_MAX; ++i)
        if (data->records[i].motion_id == motion_id) return &data->records[i];
    return nullptr;
}

// Writes the fields marked in set over the motion data and leaves the other bytes as they are.
// Null arguments or a buffer that is too small return 0 before anything is written.
int orvane_kart_data_apply(const orvane_kart_data_record* record, uint8_t* motion, uint64_t motion_size) {
    // This is the one size check for all the fixed offsets below. The furthest write belongs to
    // engine 2 and ends at 38108 + 2 * 452 + 452 = 39464, so the minimum size must be at least
    // that.
    if (record == nullptr || motion == nullptr || motion_size < ORVANE_KART_DATA_MOTION_MIN_SIZE) return 0;
    for (int i = 0; i < 8; ++i) {
        if (!(record->set & (0x2u << i))) continue;
        const int16_t* values = array_of(record, i);
        // Elements are 2 bytes apart: brake[3] goes to 4260 + 6 = 4266.
        for (uint32_t j = 0; j < kArrays[i].count; ++j) put_le16s(motion + kArrays[i].offset + 2 * j, values[j]);
    }
    // The time trial has its own place ahead of the engine blocks. Its six terrain limits fill
    // bytes 38080 to 38091, right up to forward_target_response at 38092.
    if (record->set & ORVANE_KART_DATA_TIME_TRIAL) {
        const orvane_kart_profile_override& p = record->time_trial;
        if (p.set & ORVANE_KART_PROFILE_BASE_SPEED) orvane_put_le32(motion + 38056, p.base_speed);
        if (p.set & ORVANE_KART_PROFILE_TERRAIN) write_terrain(motion + 38080, p.terrain_limits);
    }
    for (uint8_t e = 0; e < record->engine_count && e < ORVANE_KART_ENGINES_MAX; ++e) {
        const orvane_kart_profile_override& p = record->engines[e];
        // Engine blocks are 452 bytes each, so engine 1 starts at 38560. The block follows from
        // engine_id and not from e, as engines may be listed in any order and some left out.
        uint8_t* block = motion + 38108 + 452 * uint64_t{p.engine_id};
        if (p.set & ORVANE_KART_PROFILE_CPU_ACCELERATION) std::memcpy(block, p.cpu_acceleration, 128);
        if (p.set & ORVANE_KART_PROFILE_CPU_TARGET_SPEEDS) std::memcpy(block + 128, p.cpu_target_speeds, 160);
        // The three cpu arrays follow one another in the block at 0, 128 and 288. Base speed at
        // 416 and terrain at 440 come later, and the bytes between are not written.
        if (p.set & ORVANE_KART_PROFILE_CPU_HEADING_STEPS) std::memcpy(block + 288, p.cpu_heading_steps, 40);
        if (p.set & ORVANE_KART_PROFILE_BASE_SPEED) orvane_put_le32(block + 416, p.base_speed);
        if (p.set & ORVANE_KART_PROFILE_TERRAIN) write_terrain(block + 440, p.terrain_limits);
    }
    return 1;
}
