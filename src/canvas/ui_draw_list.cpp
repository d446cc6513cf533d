/*
 * Records canvas drawing into one fixed block of memory that a back end can replay later. The
 * block holds the list header, a command array, a source array and a payload area, in that order.
 * The `record` function is installed as the sink callback: it checks each command, copies the
 * points, pixels or glyph field it refers to into the payload, and stores the command with its
 * pointers redirected to those copies. The first failure marks the sink, after which commands are
 * refused and hidden until ui_draw_list_reset.
 */
#include "canvas/ui_draw_list.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/fnv.h"

namespace {

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays.
constexpr uint64_t align8(uint64_t v) { return (v + 7u) & ~uint64_t{7}; }

// The header sits at the very start of the block, so offsets such as payload_end are counted from
// the list's own address.
uint8_t* block(ui_draw_list* list) { return reinterpret_cast<uint8_t*>(list); }

// Keeps the first message, the cause, if more failures follow. Returns 0 so that `record` can pass
// the refusal straight on.
int32_t fail(ui_draw_list* list, const char* message) {
    list->sink.failed = 1;
    if (list->error[0] == '\0') {
        std::strncpy(list->error, message, sizeof list->error - 1);
        // strncpy writes no terminator when the message fills the space.
        list->error[sizeof list->error - 1] = '\0';
    }
    return 0;
}

bool finite(float v) { return std::isfinite(v); }

bool paint_valid(const ui_paint& paint) {
    if (paint.count < 1 || paint.count > 4) return false;
    // Positions beyond the count are not looked at.
    for (uint8_t i = 0; i < paint.count; ++i)
        if (!finite(paint.positions[i])) return false;
    return finite(paint.start_x) && finite(paint.start_y) && finite(paint.end_x) && finite(paint.end_y);
}

// Turns away NaN and infinity in the parameters the command's kind uses, as well as unknown kinds.
// Negative sizes pass, since finiteness is the test for most fields.
bool geometry_valid(const ui_draw_command& c) {
    switch (c.kind) {
        case UI_DRAW_CLEAR:
            return true;
        case UI_DRAW_CONVEX: {
            const ui_draw_convex_params& p = c.convex;
            // The count and pointer are checked before the loop below reads two floats, x and y,
            // for each point.
            if (p.count < 3 || p.count > UI_DRAW_MAX_POINTS || p.points == nullptr || !paint_valid(p.paint)) return false;
            if (!finite(p.feather) || !finite(p.opacity)) return false;
            for (uint32_t i = 0; i < p.count * 2; ++i)
                if (!finite(p.points[i])) return false;
            return true;
        }
        case UI_DRAW_ROUND_RECT:
        case UI_DRAW_STROKE_ROUND_RECT: {
            const ui_draw_round_rect_params& p = c.round_rect;
            return paint_valid(p.paint) && finite(p.x) && finite(p.y) && finite(p.width) && finite(p.height) &&
                   finite(p.radius) && finite(p.skew) && finite(p.feather) && finite(p.opacity) && finite(p.stroke_width);
        }
        case UI_DRAW_ELLIPSE:
        case UI_DRAW_STROKE_CIRCLE: {
            const ui_draw_ellipse_params& p = c.ellipse;
            return paint_valid(p.paint) && finite(p.center_x) && finite(p.center_y) && finite(p.radius_x) &&
                   finite(p.radius_y) && finite(p.feather) && finite(p.opacity) && finite(p.stroke_width);
        }
        case UI_DRAW_RECT: {
            const ui_draw_rect_params& p = c.rect;
            return finite(p.x) && finite(p.y) && finite(p.width) && finite(p.height) && finite(p.opacity);
        }
        case UI_DRAW_IMAGE: {
            const ui_draw_image_params& p = c.image;
            // Only the three lowest flag bits may be set.
            return p.flags <= 7 && finite(p.source_x) && finite(p.source_y) && finite(p.source_width) &&
                   finite(p.source_height) && finite(p.x) && finite(p.y) && finite(p.width) && finite(p.height) &&
                   finite(p.opacity) && finite(p.corner_radius);
        }
        case UI_DRAW_TINT_RECT:
            return finite(c.tint.opacity);
        case UI_DRAW_GLYPH: {
            const ui_draw_glyph_params& p = c.glyph;
            return finite(p.scale) && p.scale > 0.0f && finite(p.x) && finite(p.y) && finite(p.dilation) &&
                   finite(p.softness) && finite(p.opacity);
        }
        case UI_DRAW_MENU_BACKGROUND:
            return finite(c.background.scale) && c.background.scale > 0.0f && finite(c.background.seconds);
        default:
            return false;
    }
}

// n bytes of payload at an 8-byte boundary, or null (the list has then failed).
uint8_t* reserve(ui_draw_list* list, uint64_t n) {
    // `at` is compared with the size first, so the subtraction cannot wrap below zero. With
    // payload_end at 100 and n = 10, the bytes start at 104 and payload_end becomes 114. A refused
    // request leaves payload_end where it was.
    const uint64_t at = align8(list->payload_end);
    if (at > list->size || n > list->size - at) {
        fail(list, "UI draw payload byte limit exceeded");
        return nullptr;
    }
    list->payload_end = at + n;
    return block(list) + at;
}

// The list's own copy of a source, shared with an earlier equal one; null when the list failed.
const ui_draw_source* own_source(ui_draw_list* list, uint32_t kind, const void* bytes, int32_t width, int32_t height,
                                 uint64_t unit) {
    // The size test divides instead of multiplying, so huge dimensions cannot overflow it; once it
    // passes, the product below fits within the list's size.
    if (bytes == nullptr || width <= 0 || height <= 0 ||
        static_cast<uint64_t>(width) > (list->size / unit) / static_cast<uint64_t>(height)) {
        fail(list, "Invalid or oversized UI draw source");
        return nullptr;
    }
    const uint64_t n = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * unit;
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    // First pass: a source drawn again from the same address is found without hashing. The bytes
    // are still compared, because the caller may have reused the buffer for other contents.
    for (uint64_t i = 0; i < list->source_count; ++i) {
        const ui_draw_source& s = list->sources[i];
        if (s.kind == kind && s.width == w && s.height == h && s.caller == bytes && std::memcmp(s.copy, bytes, n) == 0)
            return &s;
    }
    // Second pass: finds equal contents at a different address. The hash narrows the search and
    // memcmp decides, since different contents can share a hash.
    const uint64_t hash = tova_fnv1a64(bytes, n);
    for (uint64_t i = 0; i < list->source_count; ++i) {
        const ui_draw_source& s = list->sources[i];
        if (s.kind == kind && s.width == w && s.height == h && s.hash == hash && std::memcmp(s.copy, bytes, n) == 0)
            return &s;
    }
    uint8_t* copy = reserve(list, n);
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, bytes, n);
    ui_image* descriptor = nullptr;
    // Images need a descriptor of their own that points at the copied pixels; the caller's
    // ui_image may be gone by the time of replay. The 8-byte boundary from `reserve` suits the
    // pointer inside it.
    if (kind == UI_DRAW_IMAGE) {
        uint8_t* at = reserve(list, sizeof(ui_image));
        if (at == nullptr) return nullptr;
        descriptor = new (at) ui_image{reinterpret_cast<const uint32_t*>(copy), width, height};
    }
    // Cannot run past the array: it has as many places as there are commands, a command adds at
    // most one source, and `record` has already checked that there is room for the command.
    ui_draw_source& entry = list->sources[list->source_count++];
    entry = ui_draw_source{kind, w, h, hash, bytes, copy, descriptor};
    return &entry;
}

// Runs inside ui_canvas_emit, which has stamped the clip and mode by then. Returns 1 when the
// command is stored; a 0 makes the canvas mark the sink as failed too.
int32_t record(void* context, const ui_draw_command* command) {
    ui_draw_list* list = static_cast<ui_draw_list*>(context);
    if (list == nullptr || list->sink.failed) return 0;
    if (command == nullptr || command->kind > UI_DRAW_MENU_BACKGROUND || command->clip_x0 < 0 || command->clip_y0 < 0 ||
        command->clip_x1 < command->clip_x0 || command->clip_y1 < command->clip_y0 || command->mode > 1)
        return fail(list, "Invalid UI draw command");
    if (!geometry_valid(*command)) return fail(list, "Invalid UI draw geometry");
    // Checked before any payload is reserved, and also what bounds the source array.
    if (list->command_count == list->capacity) return fail(list, "UI draw command limit exceeded");
    // A plain copy still holds the caller's pointers; the branches below replace them for convex
    // shapes, images and glyphs.
    ui_draw_command copy = *command;
    if (command->kind == UI_DRAW_CONVEX) {
        // Two floats a point: a triangle takes 3 * 2 * 4 = 24 bytes.
        const uint64_t n = uint64_t{command->convex.count} * 2u * sizeof(float);
        uint8_t* at = reserve(list, n);
        if (at == nullptr) return 0;
        std::memcpy(at, command->convex.points, n);
        copy.convex.points = reinterpret_cast<const float*>(at);
    } else if (command->kind == UI_DRAW_IMAGE) {
        const ui_image* image = command->image.image;
        if (image == nullptr) return fail(list, "Missing UI image descriptor");
        const ui_draw_source* source = own_source(list, UI_DRAW_IMAGE, image->pixels, image->width, image->height, 4);
        if (source == nullptr) return 0;
        copy.image.image = source->descriptor;
    } else if (command->kind == UI_DRAW_GLYPH) {
        const ui_draw_glyph_params& g = command->glyph;
        // One byte per field sample, hence the unit of 1 against 4 for image pixels.
        const ui_draw_source* source =
            own_source(list, UI_DRAW_GLYPH, g.field, static_cast<int32_t>(g.width), static_cast<int32_t>(g.height), 1);
        if (source == nullptr) return 0;
        copy.glyph.field = source->copy;
    }
    list->commands[list->command_count++] = copy;
    return 1;
}

constexpr uint64_t header_bytes = align8(sizeof(ui_draw_list));

}  // namespace

// `size` is the whole block, header and arrays included, not just the payload. Null is returned
// for limits out of range, for a size that cannot hold the arrays, or when malloc fails. A size of
// exactly payload_at works but leaves no room for points or sources.
ui_draw_list* ui_draw_list_create(uint64_t capacity, uint64_t size) {
    if (size > UI_DRAW_LIST_MAX_BYTES || capacity < 1 || capacity > UI_DRAW_LIST_MAX_COMMANDS) return nullptr;
    const uint64_t commands_at = header_bytes;
    // The capacity has been limited above, before it is multiplied here.
    const uint64_t sources_at = align8(commands_at + capacity * sizeof(ui_draw_command));
    const uint64_t payload_at = align8(sources_at + capacity * sizeof(ui_draw_source));
    if (size < payload_at) return nullptr;
    void* memory = std::malloc(static_cast<size_t>(size));
    if (memory == nullptr) return nullptr;
    // Just the header is cleared. The two arrays stay uninitialised, and their counts, now 0, say
    // how much of them may be read.
    std::memset(memory, 0, sizeof(ui_draw_list));
    ui_draw_list* list = static_cast<ui_draw_list*>(memory);
    // The list stores its own address here and in its array pointers, so the block must not be
    // moved or copied elsewhere.
    list->sink.context = list;
    list->sink.callback = record;
    list->capacity = capacity;
    list->size = size;
    list->payload_start = list->payload_end = payload_at;
    list->commands = reinterpret_cast<ui_draw_command*>(block(list) + commands_at);
    list->sources = reinterpret_cast<ui_draw_source*>(block(list) + sources_at);
    return list;
}

// Keeps the block for the next frame and clears a failure. Commands and copies fetched earlier are
// overwritten by later recording, so a back end must be done with them first.
void ui_draw_list_reset(ui_draw_list* list) {
    if (list == nullptr) return;
    list->payload_end = list->payload_start;
    list->sink.failed = 0;
    list->error[0] = '\0';
    list->command_count = 0;
    list->source_count = 0;
}

// One free releases everything, as the commands, sources and copies share the block. A canvas
// still bound to the sink must be unbound before it draws again.
void ui_draw_list_close(ui_draw_list* list) { std::free(list); }

ui_canvas_sink* ui_draw_list_sink(ui_draw_list* list) { return list != nullptr ? &list->sink : nullptr; }

// A failed list reports 0 even if commands were stored before the failure, so a partial frame is
// not replayed.
uint64_t ui_draw_list_count(const ui_draw_list* list) {
    return list != nullptr && !list->sink.failed ? list->command_count : 0;
}

const ui_draw_command* ui_draw_list_command(const ui_draw_list* list, uint64_t index) {
    if (list == nullptr || list->sink.failed || index >= list->command_count) return nullptr;
    return &list->commands[index];
}

// Counted from the start of the block, so an empty list already reports its header and arrays.
uint64_t ui_draw_list_bytes(const ui_draw_list* list) { return list != nullptr ? list->payload_end : 0; }

// Looks up the hash taken at recording time by the address of the list's copy, such as a recorded
// glyph's field or the pixels of a recorded image descriptor. The caller's original pointer is not
// matched.
bool ui_draw_list_source_hash(const ui_draw_list* list, const void* copy, uint64_t* hash) {
    if (list == nullptr || copy == nullptr || hash == nullptr) return false;
    for (uint64_t i = 0; i < list->source_count; ++i) {
        if (list->sources[i].copy == copy) {
            *hash = list->sources[i].hash;
            return true;
        }
    }
    return false;
}

// An empty string means that no failure has been noted since creation or the last reset.
const char* ui_draw_list_error(const ui_draw_list* list) {
    return list != nullptr ? list->error : "Missing UI draw list";
}
