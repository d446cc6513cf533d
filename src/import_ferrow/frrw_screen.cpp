// Shadow coverage sampling and the 2D screen decoder.
#include "import_ferrow/frrw_screen.h"

#include <cstring>

#include "import/image_encode.h"

namespace {

// Colour data and tile data are given by size and offset counted from block offset 8.
ri_bytes block_data(ri_context* ctx, ri_bytes block, uint64_t size_at, uint64_t offset_at) {
    // Both words sit inside the block, and the data begins 8 bytes after the stored offset: an
    // offset of 16 means block byte 24.
    const uint32_t length = ri_get_u32(ctx, block.data, block.size, size_at);
    const uint32_t offset = ri_get_u32(ctx, block.data, block.size, offset_at);
    return ri_span(ctx, block.data, block.size, uint64_t{8} + offset, length);
}

}  // namespace

ri_bytes frrw_kestin_2d_block(ri_context* ctx, const uint8_t* data, uint64_t size, const char* magic,
                              const char* name) {
    if (data == nullptr || size < 16 || std::memcmp(data, magic, 4) != 0 || ri_le16(data + 4) != 0xFEFF)
        ri_fail(ctx, "%s: not a Kestin %.4s file", name, magic);
    // The section starts right after the file header and has its size in its second word. The span
    // returned includes the section's own 8-byte head, so the positions callers use count from
    // there.
    const uint32_t header = ri_le16(data + 12);
    const uint32_t block_size = ri_get_u32(ctx, data, size, uint64_t{header} + 4);
    if (block_size <= 7) ri_fail(ctx, "%s: empty Kestin section", name);
    return ri_span(ctx, data, size, header, block_size);
}

// Opens the three files, finds the highest tile the map uses, pads the tile data to reach it,
// renders the whole screen and copies out the rectangle that holds its opaque pixels.
void kestin_screen(frrw_screen_image* out, ri_context* ctx, ri_bytes palette, ri_bytes tiles, ri_bytes screen,
                   const char* name) {
    const ri_bytes pb = frrw_kestin_2d_block(ctx, palette.data, palette.size, "TLPV", name);
    const ri_bytes tb = frrw_kestin_2d_block(ctx, tiles.data, tiles.size, "RHCV", name);
    const ri_bytes sb = frrw_kestin_2d_block(ctx, screen.data, screen.size, "NCSV", name);
    const ri_bytes colours = block_data(ctx, pb, 16, 20);
    const uint32_t depth = ri_get_u32(ctx, tb.data, tb.size, 12);
    const uint32_t flags = ri_get_u32(ctx, tb.data, tb.size, 20);
    if (depth != 3 || (flags & 1) != 0)
        ri_fail(ctx, "%s: VCHR depth %u flags 0x%x unsupported (want tiled 4bpp)", name, depth, flags);
    const ri_bytes tile_data = block_data(ctx, tb, 24, 28);
    const uint32_t width = ri_get_u16(ctx, sb.data, sb.size, 8);
    const uint32_t height = ri_get_u16(ctx, sb.data, sb.size, 10);
    if (width == 0 || height == 0 || width % 256 != 0 || height % 256 != 0)
        ri_fail(ctx, "%s: VSCN %ux%u is not whole 256-pixel screens", name, width, height);
    // A 16 MiB map could otherwise ask for a 2 GiB image.
    if (width > FRRW_SCREEN_MAX_SIDE || height > FRRW_SCREEN_MAX_SIDE)
        ri_fail(ctx, "%s: VSCN %ux%u is larger than %ux%u", name, width, height, FRRW_SCREEN_MAX_SIDE,
                FRRW_SCREEN_MAX_SIDE);
    // The map has one 2-byte entry for each 8 by 8 tile, hence width * height / 64 * 2: a 256 by
    // 256 screen takes 2048 bytes.
    const uint64_t map_length = uint64_t{width} * height / 32;
    const ri_bytes map = ri_span(ctx, sb.data, sb.size, 20, map_length);
    uint32_t largest = 0;
    for (uint64_t i = 0; i < map_length; i += 2) {
        const uint32_t tile = ri_le16(map.data + i) & 0x3FF;
        if (tile > largest) largest = tile;
    }
    // Tiles the map names past the tile data render blank.
    const uint64_t needed = (uint64_t{largest} + 1) * 32;
    // The padding is done on a copy, so the caller's tile data keeps its length. A 4bpp tile takes
    // 32 bytes, so a map that names tile 1023 needs 32768.
    ri_buffer* graphics = ri_buf_copy(ctx, tile_data.data, tile_data.size);
    if (graphics->length < needed) ri_resize(ctx, graphics, needed);
    ri_buffer* image = ri_tile_map(ctx, graphics->data, graphics->length, colours.data, colours.size, width / 8,
                                   map.data, map.size, height / 8, 4);
    ri_buf_free(ctx, graphics);
    // The bounds start inside out, so the first opaque pixel sets them. right and bottom are
    // exclusive: opaque columns 10 to 19 give left 10, right 20 and width 10. A right still at 0
    // shows that nothing was opaque.
    uint32_t left = width, top = height, right = 0, bottom = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            if ((ri_le32(image->data + (uint64_t{y} * width + x) * 4) >> 24) == 0) continue;
            if (x < left) left = x;
            if (x + 1 > right) right = x + 1;
            if (y < top) top = y;
            if (y + 1 > bottom) bottom = y + 1;
        }
    if (right == 0) ri_fail(ctx, "%s: screen has no opaque pixel", name);
    out->width = right - left;
    out->height = bottom - top;
    // Keeps the place of the crop on the full screen, which the pixels alone no longer tell.
    out->x = left;
    out->y = top;
    out->pixels = ri_buf(ctx);
    ri_reserve(ctx, out->pixels, uint64_t{out->width} * out->height * 4);
    for (uint32_t y = top; y < bottom; ++y)
        ri_put(ctx, out->pixels, image->data + (uint64_t{y} * width + left) * 4, uint64_t{out->width} * 4);
    ri_buf_free(ctx, image);
}

// Projects the model along the y axis and stores, as the alpha of each pixel, how much of it the
// triangles cover. minimum and maximum receive the bounds on the three axes.
ri_buffer* frrw_shadow_plan(ri_context* ctx, const char* name, const kestin_model* model, int column_direction,
                            int32_t minimum[3], int32_t maximum[3]) {
    kestin_mesh mesh;
    kestin_model_mesh(&mesh, ctx, model, 0);
    if (mesh.triangle_count == 0) ri_fail(ctx, "%s: shadow volume has no triangles", name);
    const auto* vertices = reinterpret_cast<const kestin_mesh_vertex*>(mesh.vertices->data);
    const auto* triangles = reinterpret_cast<const kestin_mesh_triangle*>(mesh.triangles->data);
    for (int k = 0; k < 3; ++k) {
        minimum[k] = INT32_MAX;
        maximum[k] = INT32_MIN;
    }
    // Goes through the triangles rather than the vertex list, so a vertex that no triangle uses
    // does not widen the bounds.
    for (uint32_t t = 0; t < mesh.triangle_count; ++t)
        for (const uint32_t v : triangles[t].vertex)
            for (int k = 0; k < 3; ++k) {
                const int32_t c = vertices[v].position[k];
                if (c < minimum[k]) minimum[k] = c;
                if (c > maximum[k]) maximum[k] = c;
            }
    // A volume flat in x or z is refused as well, because the sampled rectangle would have no
    // area.
    if (!(minimum[1] < 0 && minimum[0] < maximum[0] && minimum[2] < maximum[2]))
        ri_fail(ctx, "%s: shadow volume does not reach below its origin", name);
    const double centre_x = (double(minimum[0]) + maximum[0]) / 2;
    const double centre_z = (double(minimum[2]) + maximum[2]) / 2;
    double half_width = (double(maximum[0]) - minimum[0]) / 2;
    // With a positive width column 0 lies at the maximum x; the negative one puts it at the
    // minimum. Row 0 lies at the maximum z either way.
    if (column_direction == 0) half_width = -half_width;
    const double half_depth = (double(maximum[2]) - minimum[2]) / 2;
    ri_buffer* out = ri_buf_zero(ctx, uint64_t{FRRW_SHADOW_SIZE} * FRRW_SHADOW_SIZE * 4);
    for (uint32_t r = 0; r < FRRW_SHADOW_SIZE; ++r)
        for (uint32_t c = 0; c < FRRW_SHADOW_SIZE; ++c) {
            uint32_t covered = 0;
            for (uint32_t k = 0; k < 16; ++k) {
                // Sixteen samples form a 4 by 4 grid at 0.125, 0.375, 0.625 and 0.875 of a pixel.
                // The 64 has to match FRRW_SHADOW_SIZE for the grid to span the bounds.
                const double x = (1 - 2 * (c + ((k % 4) + 0.5) / 4) / 64) * half_width + centre_x;
                const double z = (1 - 2 * (r + ((k / 4) + 0.5) / 4) / 64) * half_depth + centre_z;
                for (uint32_t t = 0; t < mesh.triangle_count; ++t) {
                    const int32_t* p0 = vertices[triangles[t].vertex[0]].position;
                    const int32_t* p1 = vertices[triangles[t].vertex[1]].position;
                    const int32_t* p2 = vertices[triangles[t].vertex[2]].position;
                    const double e0 = (z - p0[2]) * (double(p1[0]) - p0[0]) - (x - p0[0]) * (double(p1[2]) - p0[2]);
                    const double e1 = (z - p1[2]) * (double(p2[0]) - p1[0]) - (x - p1[0]) * (double(p2[2]) - p1[2]);
                    const double e2 = (z - p2[2]) * (double(p0[0]) - p2[0]) - (x - p2[0]) * (double(p0[2]) - p2[2]);
                    // Three edge values of one sign mean the sample is inside, whichever way the
                    // triangle winds, and a sample on an edge counts. The break keeps overlapping
                    // triangles from counting it twice.
                    if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) {
                        ++covered;
                        break;
                    }
                }
            }
            // Sixteen covered samples give 255, eight give 127 and one gives 15.
            const uint32_t alpha = covered * 255 / 16;
            orvane_put_le32(out->data + (uint64_t{r} * FRRW_SHADOW_SIZE + c) * 4, alpha << 24 | 0xFFFFFF);
        }
    return out;
}
