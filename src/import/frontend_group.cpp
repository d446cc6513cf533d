// The frontend group and the helpers every frontend converter shares. The group runs its steps
// in a fixed order because sections are registered in that sequence and later steps may look up
// earlier payloads (ri_fe_section).
#include <cstdint>
#include <cstring>

#include "import/frontend.h"
#include "import/game_code.h"
#include "import/image_encode.h"
#include "import/import_engine.h"
#include "import/import_groups.h"
#include "pack/ui_text.h"

namespace {

constexpr uint64_t kUsRomSize = 0x400000;
constexpr uint32_t kKindUiText = 66;
constexpr uint32_t kKindCeremony = 24;
constexpr uint32_t kScreenWidth = 240;
constexpr uint32_t kScreenHeight = 160;
// The anchor follows the 8-byte tag and four u16 fields of the image header, 8 + 4 * 2 = 16; x
// sits there and y two bytes on.
constexpr uint64_t kAnchorOffset = 16;

bool fits_i16(int64_t v) { return v >= -32768 && v <= 32767; }

// Both coordinates pass the range test before either is stored, so a failure leaves the old anchor
// whole. The mask keeps the two's complement bits: -8 is stored as 0xFFF8.
void write_anchor(ri_context* ctx, ri_buffer* image, int64_t x, int64_t y) {
    if (!fits_i16(x) || !fits_i16(y)) ri_fail(ctx, "image anchor outside int16");
    ri_set_u16(ctx, image, kAnchorOffset, static_cast<uint32_t>(x) & 0xFFFF);
    ri_set_u16(ctx, image, kAnchorOffset + 2, static_cast<uint32_t>(y) & 0xFFFF);
}

// Takes over the pixel buffer: ri_image_asset copies it into the payload and the buffer is then
// freed, so callers must not touch it afterwards. The range test comes first because the casts to
// int16_t would quietly wrap a larger anchor.
ri_buffer* wrap_image(ri_context* ctx, ri_buffer* pixels, uint32_t width, uint32_t height, int32_t anchor_x,
                      int32_t anchor_y) {
    if (!fits_i16(anchor_x) || !fits_i16(anchor_y)) ri_fail(ctx, "image anchor outside int16");
    ri_buffer* image =
        ri_image_asset(ctx, width, height, pixels, static_cast<int16_t>(anchor_x), static_cast<int16_t>(anchor_y));
    ri_buf_free(ctx, pixels);
    return image;
}

}  // namespace

// ---- Buffer and cartridge helpers ----

void ri_fe_splice(ri_context* ctx, ri_buffer* buffer, uint64_t start, uint64_t end, const void* bytes,
                  uint64_t count) {
    // Clamping settles the three pieces: the kept head [0, s), the new bytes and the tail from e
    // on. With length 10, start 4, end 6 and count 5 the tail is 4 bytes and the new length 4 + 5
    // + 4 = 13.
    const uint64_t length = buffer->length;
    const uint64_t s = start < length ? start : length;
    uint64_t e = end > s ? end : s;
    if (e > length) e = length;
    const uint64_t tail = length - e;
    const uint64_t new_length = s + count + tail;
    // Growth has to come before the move so the tail has room, and shrinking has to wait until the
    // tail has moved down, or its last bytes would be cut off. The new bytes must not lie inside
    // this buffer, since the resize and the move disturb them before the copy.
    if (new_length > length) ri_resize(ctx, buffer, new_length);
    if (tail != 0) std::memmove(buffer->data + s + count, buffer->data + e, tail);
    if (count != 0) std::memcpy(buffer->data + s, bytes, count);
    if (new_length < length) ri_resize(ctx, buffer, new_length);
}

void ri_fe_place(ri_context* ctx, ri_buffer* buffer, uint64_t offset, const void* bytes, uint64_t count) {
    // The clamp in ri_fe_splice turns the part past the end into growth: at length 10, offset 8
    // and count 4 replace two bytes and append two.
    ri_fe_splice(ctx, buffer, offset, offset + count, bytes, count);
}

ri_bytes ri_fe_rom_slice(ri_context* ctx, uint64_t start, uint64_t end) {
    const uint64_t size = ctx->source_size;
    const uint64_t s = start < size ? start : size;
    const uint64_t e = end < size ? end : size;
    // A view into the source, not a copy, so it is not to be freed. A reversed range gives length
    // 0 rather than a wrapped difference.
    return {ctx->source + s, e > s ? e - s : 0};
}

ri_buffer* ri_fe_lz(ri_context* ctx, uint64_t offset) { return ri_lz77(ctx, ctx->source, ctx->source_size, offset); }

uint64_t ri_fe_pointer(ri_context* ctx, uint64_t offset) {
    return ri_pointer(ctx, ctx->source, ctx->source_size, offset);
}

int32_t ri_fe_floordiv(int32_t a, int32_t b) {
    // Division in C++ drops the fraction toward zero, so a remainder whose sign differs from b's
    // means the quotient is one too high: -7 / 8 gives 0 with remainder -7, and the result is -1,
    // while -8 / 8 stays -1.
    const int32_t q = a / b;
    return (a % b != 0 && (a % b < 0) != (b < 0)) ? q - 1 : q;
}

ri_buffer* ri_fe_crop_screen(ri_context* ctx, const ri_buffer* pixels, uint32_t width) {
    const uint64_t stride = 4 * uint64_t{width};
    if (width < kScreenWidth || pixels->length < stride * kScreenHeight) ri_fail(ctx, "frontend tile map too small");
    ri_buffer* out = ri_buf(ctx);
    ri_reserve(ctx, out, 4 * kScreenWidth * kScreenHeight);
    for (uint64_t r = 0; r < kScreenHeight; ++r) ri_put(ctx, out, pixels->data + stride * r, 4 * kScreenWidth);
    return out;
}

void ri_fe_set_anchor(ri_context* ctx, ri_buffer* image, int64_t x, int64_t y) {
    if (image->length < 20) ri_fail(ctx, "frontend image header truncated");
    write_anchor(ctx, image, x, y);
}

void ri_fe_move_anchor(ri_context* ctx, ri_buffer* image, int64_t dx, int64_t dy) {
    if (image->length < 20) ri_fail(ctx, "frontend image header truncated");
    // Reading through int16_t restores the sign, so 0xFFF8 moved by 3 becomes -5. The sum is taken
    // in 64 bits and tested by write_anchor before it is narrowed.
    const int64_t x = static_cast<int16_t>(ri_le16(image->data + kAnchorOffset));
    const int64_t y = static_cast<int16_t>(ri_le16(image->data + kAnchorOffset + 2));
    write_anchor(ctx, image, x + dx, y + dy);
}

ri_buffer* ri_fe_section(ri_context* ctx, uint32_t kind, uint32_t content_id) {
    // Scans in registration order, so the earliest of several equal keys wins. The registered
    // buffer itself is returned: a change made through it changes the section.
    for (uint64_t i = 0; i < ctx->section_count; ++i) {
        const ri_section_entry& s = ctx->sections[i];
        if (s.kind == kind && s.content_id == content_id) return s.payload;
    }
    ri_fail(ctx, "missing frontend section %u/%#x", kind, content_id);
}

// ---- Renderers ----

namespace {

// cell_rectangle for entries that cannot fail: every tile inside the graphics and all sixteen
// colours of every bank used inside the palette. Writes the same pixels tile by tile with the
// colours looked up once; false (nothing drawn) otherwise.
bool cell_rectangle_in_bounds(const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette,
                              uint64_t palette_length, const uint32_t* entries, uint32_t width, uint32_t height,
                              int32_t bank_override, uint8_t* pixels) {
    const uint64_t cells = uint64_t{width} * height;
    // Checks all cells before any pixel is written, so a false result leaves the buffer blank for
    // the slower loop in cell_rectangle. Entry 0xF005 without an override means tile 5 in bank 15
    // and needs 32 * 6 = 192 graphics bytes and 32 * 15 + 32 = 512 palette bytes.
    for (uint64_t n = 0; n < cells; ++n) {
        const uint32_t entry = entries[n];
        if (entry == 0xFFFFFFFFu) continue;
        const uint64_t bank = bank_override < 0 ? (entry >> 12) & 15 : static_cast<uint64_t>(bank_override);
        if (32 * uint64_t{(entry & 0x3FF) + 1} > graphics_length || 32 * bank + 32 > palette_length) return false;
    }
    const uint64_t pixel_width = 8 * uint64_t{width};
    uint32_t colours[16];
    for (uint64_t n = 0; n < cells; ++n) {
        const uint32_t entry = entries[n];
        if (entry == 0xFFFFFFFFu) continue;
        const uint64_t bank = bank_override < 0 ? (entry >> 12) & 15 : static_cast<uint64_t>(bank_override);
        for (uint64_t v = 1; v < 16; ++v) colours[v] = ri_color(ri_le16(palette + 2 * (16 * bank + v)));
        const uint8_t* tile = graphics + 32 * uint64_t{entry & 0x3FF};
        const bool flip_x = (entry & 0x400) != 0, flip_y = (entry & 0x800) != 0;
        // Byte offset of the cell's top-left pixel: at width 30 the picture is 240 pixels wide,
        // and cell 31 (row 1, column 1) starts at 4 * (240 * 8 + 8) = 7712.
        uint8_t* corner = pixels + 4 * (pixel_width * 8 * (n / width) + 8 * (n % width));
        for (uint32_t y = 0; y < 8; ++y) {
            const uint8_t* row = tile + 4 * (flip_y ? 7 - y : y);
            uint8_t* out = corner + 4 * pixel_width * y;
            for (uint32_t x = 0; x < 8; ++x) {
                const uint32_t column = flip_x ? 7 - x : x;
                const uint32_t value = (column & 1) != 0 ? row[column / 2] >> 4 : row[column / 2] & 15;
                if (value == 0) continue;
                ri_store_argb(out + 4 * x, colours[value]);
            }
        }
    }
    return true;
}

}  // namespace

ri_buffer* cell_rectangle(ri_context* ctx, const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette,
                          uint64_t palette_length, const uint32_t* entries, uint32_t width, uint32_t height,
                          int32_t bank_override, int32_t anchor_x, int32_t anchor_y) {
    const uint64_t pixel_width = 8 * uint64_t{width}, pixel_height = 8 * uint64_t{height};
    ri_buffer* pixels = ri_buf_zero(ctx, 4 * pixel_width * pixel_height);
    if (cell_rectangle_in_bounds(graphics, graphics_length, palette, palette_length, entries, width, height,
                                 bank_override, pixels->data)) {
        return wrap_image(ctx, pixels, static_cast<uint32_t>(pixel_width), static_cast<uint32_t>(pixel_height),
                          anchor_x, anchor_y);
    }
    // Reached when some tile or bank extends past its data. That need not be an error: a 20-byte
    // palette still serves bank 0 tiles whose values stay below 10, and ri_tile_pixel fails at the
    // first pixel that truly needs a missing byte or colour.
    for (uint64_t py = 0; py < pixel_height; ++py) {
        for (uint64_t px = 0; px < pixel_width; ++px) {
            const uint32_t entry = entries[width * (py / 8) + px / 8];
            if (entry == 0xFFFFFFFFu) continue;
            const uint32_t column = (entry & 0x400) != 0 ? 7 - px % 8 : px % 8;
            const uint32_t row = (entry & 0x800) != 0 ? 7 - py % 8 : py % 8;
            const uint32_t bank = bank_override < 0 ? (entry >> 12) & 15 : static_cast<uint32_t>(bank_override);
            const uint32_t colour = ri_tile_pixel(ctx, graphics, graphics_length, palette, palette_length, entry & 0x3FF,
                                                  column, row, bank, 4);
            if (colour != 0) ri_set_pixel(ctx, pixels, pixel_width * py + px, colour);
        }
    }
    return wrap_image(ctx, pixels, static_cast<uint32_t>(pixel_width), static_cast<uint32_t>(pixel_height), anchor_x,
                      anchor_y);
}

namespace {

// draw_parts for one part that cannot fail: every tile byte inside the graphics, every pixel
// inside the canvas and all sixteen colours of bank 0 inside the palette. Writes the same
// pixels in the same order with the colours looked up once; false (nothing drawn) otherwise.
bool draw_part_in_bounds(const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette,
                         uint64_t palette_length, const ri_fe_part& p, uint32_t width, ri_buffer* canvas) {
    // The caller has dropped parts with a zero side, so the subtractions of 1 cannot wrap. The
    // second test keeps p.y + i within 32 bits.
    if (palette_length < 32 || p.y > UINT32_MAX - (p.height - 1)) return false;
    const uint64_t tiles_across = p.width / 8;
    // Tile numbers grow along and then down the part, so the last one bounds them all: a 32 x 16
    // part from tile 10 ends at 10 + 1 * 4 + 3 = 17 and needs 32 * 17 + 32 = 576 bytes.
    const uint64_t last_tile = uint64_t{p.first_tile} + (uint64_t{p.height - 1} / 8) * tiles_across + (p.width - 1) / 8;
    if (last_tile > UINT32_MAX || 32 * last_tile + 32 > graphics_length) return false;
    const uint64_t last_pixel = uint64_t{width} * (p.y + p.height - 1) + p.x + (p.width - 1);
    if (last_pixel >= canvas->length / 4) return false;
    uint32_t colours[16] = {};
    for (uint64_t v = 1; v < 16; ++v) colours[v] = ri_color(ri_le16(palette + 2 * v));
    for (uint32_t i = 0; i < p.height; ++i) {
        uint8_t* row = canvas->data + 4 * (uint64_t{width} * (p.y + i) + p.x);
        const uint64_t tile_row = uint64_t{p.first_tile} + (i / 8) * tiles_across;
        for (uint32_t j = 0; j < p.width; ++j) {
            const uint8_t byte = graphics[32 * (tile_row + j / 8) + 4 * (i % 8) + (j % 8) / 2];
            const uint32_t value = (j & 1) != 0 ? byte >> 4 : byte & 15;
            if (value == 0) continue;
            const uint32_t colour = colours[value];
            if (colour == 0) continue;
            ri_store_argb(row + 4 * uint64_t{j}, colour);
        }
    }
    return true;
}

}  // namespace

ri_buffer* draw_parts(ri_context* ctx, const uint8_t* graphics, uint64_t graphics_length, const uint8_t* palette,
                      uint64_t palette_length, const ri_fe_part* parts, uint32_t part_count, uint32_t width,
                      uint32_t height, int32_t anchor_x, int32_t anchor_y) {
    ri_buffer* canvas = ri_buf_zero(ctx, 4 * uint64_t{width} * height);
    // Counts down so that part 0 is drawn last and covers the others; with no parts the canvas
    // stays transparent.
    for (uint32_t n = part_count; n-- > 0;) {
        const ri_fe_part& p = parts[n];
        if (p.width == 0 || p.height == 0) continue;
        if (draw_part_in_bounds(graphics, graphics_length, palette, palette_length, p, width, canvas)) continue;
        for (uint32_t i = 0; i < p.height; ++i) {
            for (uint32_t j = 0; j < p.width; ++j) {
                const uint32_t tile = p.first_tile + (i / 8) * (p.width / 8) + j / 8;
                const uint32_t colour =
                    ri_tile_pixel(ctx, graphics, graphics_length, palette, palette_length, tile, j % 8, i % 8, 0, 4);
                if (colour != 0) ri_set_pixel(ctx, canvas, uint64_t{width} * (p.y + i) + p.x + j, colour);
            }
        }
    }
    return wrap_image(ctx, canvas, width, height, anchor_x, anchor_y);
}

// ---- The group ----

void ri_fe_require_us_rom(ri_context* ctx) {
    // The size is tested even for a verified release, because ri_game_code_supported then answers
    // 1 without looking at the source.
    if (ctx->source_size != kUsRomSize || ri_game_code_supported(ctx) == 0)
        ri_fail(ctx, "title import requires the US ROM");
}

void ri_fe_ui_text_sections(ri_context* ctx) {
    for (uint32_t id = 1; id <= ORVANE_UI_TEXT_COUNT; ++id) {
        const char* text = orvane_ui_text_default(id);
        const uint64_t length = std::strlen(text);
        ri_buffer* out = ri_buf(ctx);
        // The 9 extra bytes are the tag (4), the length (4) and the closing zero (1). The stored
        // length leaves the zero out: a 5-byte text stores 5 and takes 14 bytes.
        ri_reserve(ctx, out, 9 + length);
        ri_put(ctx, out, "UIT1", 4);
        ri_u32(ctx, out, static_cast<uint32_t>(length));
        ri_put(ctx, out, text, length + 1);
        ri_section(ctx, kKindUiText, id, 1, out);
    }
}

void ri_group_frontend(ri_context* ctx) {
    // Runs before the steps so that an unsuitable source fails with no frontend section
    // registered.
    ri_fe_require_us_rom(ctx);
    ri_fe_title_sections(ctx);
    ri_fe_menu_sections(ctx);
    ri_fe_countdown_sections(ctx);
    ri_fe_character_sections(ctx);
    ri_fe_course_sections(ctx);
    ri_fe_pause_sections(ctx);
    ri_fe_failure_sections(ctx);
    ri_fe_ui_text_sections(ctx);
    ri_section(ctx, kKindCeremony, 1, 4, ri_fe_ceremony_payload(ctx));
}
