/*
 * Holds the per-course tables for scrolling, tinted and fogged lists, and converts source
 * textures, scroll steps and fog depths into the values a 3D course uses. The two scroll functions
 * share the row index k: tndl_scroll_positions finds where a row's list sets its tile size, and
 * tndl_scroll_offsets works out the offsets for that row. tndl_course_image checks a texture's
 * layout, then passes its texels one by one through tndl_course_texel. No function here keeps
 * state between calls.
 */
#include "import_tundrel/tndl_course_materials.h"

#include "import_ferrow/frrw_builder.h"
#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_course.h"

// A row with a negative speed must also be named in counts_down; otherwise its count would fall
// past 0 without wrapping and stop only at TNDL_MAX_SCROLL_ROWS.
const tndl_scroll_row tndl_scrolls[11] = {
    {0xFF, 0, 0},
    {6, 9, 0x07009D58},
    {6, 3, 0x07009CD0},
    {7, -20, 0x0700A6A8},
    {7, -20, 0x0700A648},
    {18, 2, 0x07003DD0},
    {18, 2, 0x07003E40},
    {18, 2, 0x07003EB0},
    {18, 2, 0x07003F30},
    {18, 2, 0x070036A8},
    {18, -20, 0x07009880},
};

const tndl_tint_row tndl_vertex_tints[22] = {
    {0xFF, 0, 0, 0, 0, 0, 0},
    {2, 0x32, 0, 0, 0, 1, 0x07001350},
    {3, 0x80, 0, 0, 0, 1, 0x07000878},
    {6, 0x96, 0xFF, 0xFF, 0xFF, 1, 0x0700ADE0},
    {6, 0x96, 0xFF, 0xFF, 0xFF, 1, 0x0700A540},
    {6, 0x96, 0xFF, 0xFF, 0xFF, 1, 0x07009E70},
    {6, 0x96, 0xFF, 0xFF, 0xFF, 1, 0x07000358},
    {12, 0xB4, 0xFF, 0xFF, 0xFF, 1, 0x07001EB8},
    {12, 0x96, 0xFF, 0xFF, 0xFF, 1, 0x07002308},
    {13, 0x96, 0xFF, 0xFF, 0xFF, 0, 0x07002068},
    {13, 0x96, 0xFF, 0xFF, 0xFF, 0, 0x07001E18},
    {13, 0xFF, 0xFF, 0xFF, 0x00, 0, 0x07001318},
    {13, 0x96, 0xFF, 0xFF, 0xFF, 0, 0x07001FB8},
    {14, 0x64, 0xFF, 0xFF, 0xFF, 1, 0x07000C50},
    {14, 0x64, 0xFF, 0xFF, 0xFF, 1, 0x07000BD8},
    {14, 0x64, 0xFF, 0xFF, 0xFF, 1, 0x07000B60},
    {14, 0x64, 0xFF, 0xFF, 0xFF, 1, 0x07000AE8},
    {14, 0x64, 0xFF, 0xFF, 0xFF, 1, 0x07000CC8},
    {14, 0x64, 0xFF, 0xFF, 0xFF, 1, 0x07000D50},
    {14, 0x64, 0xFF, 0xFF, 0xFF, 1, 0x07000DD0},
    {14, 0x64, 0xFF, 0xFF, 0xFF, 1, 0x07000E48},
    {18, 0x78, 0xFF, 0xFF, 0xFF, 1, 0x07003FA8},
};

// minimum and maximum are the f values tndl_fog_distance takes, in thousandths of the depth range;
// near and far are in source units. A maximum of 1000 puts the end of the fog exactly at far.
const tndl_fog_environment tndl_environments[2] = {
    {1, 0x00FFFFFF, 995, 1000, 2, 1500, {0x07000448, 0x070005D8, 0x07000718}},
    {10, 0x002B0D04, 993, 1000, 9, 4500, {0x07000000, 0x07000068, 0x070000D8}},
};

namespace {

// Rows that count down from 255 wrap below 0 to 255; the others wrap from 256 to 0.
bool counts_down(uint32_t k) { return k == 3 || k == 4 || k == 10; }

// Repeats the top three bits below the five, so that 0 stays 0, 31 becomes 255 and 16 becomes 132.
uint32_t widen5(uint32_t c) { return (c << 3) | (c >> 2); }

}  // namespace

// Steps the count until it returns to its first value, so the rows form one closed loop. Row 1
// gives 9, 18 and so on to 252, then 0: 29 rows. Row 3 gives 255, 235 and so on to 15: 13 rows.
// The height must not be 0.
uint32_t tndl_scroll_offsets(uint32_t k, uint32_t height, int32_t* out) {
    const int32_t speed = tndl_scrolls[k].speed;
    const int32_t start = counts_down(k) ? 255 : speed;
    int32_t r = start;
    uint32_t count = 0;
    do {
        // The count is in quarter texels and 16384 is a quarter in Q16.16: a count of 9 over 32
        // texels gives -4608, or -0.07 of the image.
        out[count++] = -(r * 16384 / static_cast<int32_t>(height));
        r += speed;
        if (counts_down(k) && r < 0) r = 255;
        // The excess is dropped, not carried over: 261 becomes 0 and not 5, which lets the count
        // meet its start again after one pass.
        if (!counts_down(k) && r >= 256) r = 0;
    } while (r != start && count < TNDL_MAX_SCROLL_ROWS);
    return count;
}

uint32_t tndl_course_texel(uint32_t format, uint32_t alpha_mode, uint32_t texel) {
    if (format == 3) {
        const uint32_t i = texel >> 8, alpha = alpha_mode != 0 ? texel & 0xFF : 0xFF;
        return alpha << 24 | i * 0x010101u;
    }
    // Alpha mode 0 makes the texel opaque whatever its low bit says; in the other modes that bit
    // switches between opaque and clear.
    const uint32_t alpha = alpha_mode == 0 || (texel & 1) ? 0xFF : 0;
    return alpha << 24 | widen5((texel >> 11) & 31) << 16 | widen5((texel >> 6) & 31) << 8 | widen5((texel >> 1) & 31);
}

void tndl_course_image(ri_context* ctx, const char* name, const uint8_t* memory, uint64_t size, uint32_t address,
                       uint32_t width, uint32_t height, uint32_t format, uint32_t mirror, uint32_t alpha_mode,
                       uint32_t* out) {
    if ((address >> 24) != 0x05 || width < 1 || width > 64 || height < 1 || height > 64 || (format != 0 && format != 3))
        ri_fail(ctx, "%s: unsupported texture layout", name);
    const uint8_t* texels = ri_at(ctx, memory, size, address & 0xFFFFFF, uint64_t{2} * width * height);
    const uint32_t image_width = width << (mirror & 1), image_height = height << ((mirror >> 1) & 1);
    for (uint32_t y = 0; y < image_height; ++y)
        for (uint32_t x = 0; x < image_width; ++x) {
            // The second half of an unfolded axis runs backwards: with 32 mirrored texels, x = 32
            // reads column 31 and x = 63 reads column 0.
            const uint32_t sx = x < width ? x : image_width - 1 - x, sy = y < height ? y : image_height - 1 - y;
            out[y * image_width + x] = tndl_course_texel(format, alpha_mode, tndl_be16(texels + 2 * (sy * width + sx)));
        }
}

// Undoes the perspective depth scale, where f = 0 gives near and f = 1000 gives far. In between
// the distance is far from linear: f = 995 with near 2 and far 1500 gives 3000000 / 9490, about
// 316 source units.
int32_t tndl_fog_distance(const tndl_fog_environment* e, uint32_t f) {
    const int64_t near = e->near, far = e->far;
    const int64_t numerator = near * far * 1000;
    const int64_t denominator = far * 500 + near * 500 + (int64_t{f} - 500) * (near - far);
    const int64_t d = frrw_round_div(numerator, denominator);
    return tndl_course_metres(static_cast<int32_t>(d));
}

void tndl_scroll_positions(ri_context* ctx, const char* name, uint32_t course, const uint8_t* list, uint64_t size,
                           uint32_t positions[11]) {
    for (uint32_t k = 1; k <= 10; ++k) {
        positions[k] = 0;
        if (tndl_scrolls[k].course != course) continue;
        for (uint64_t at = tndl_scrolls[k].list & 0xFFFFFF;; at += 8) {
            const uint8_t op = ri_get_u8(ctx, list, size, at);
            if (op == 0xF2) {
                // This is a byte offset into the segment, not a command index.
                positions[k] = static_cast<uint32_t>(at);
                break;
            }
            if (op == 0xB8) ri_fail(ctx, "%s: scrolled list without tile size", name);
        }
    }
}
