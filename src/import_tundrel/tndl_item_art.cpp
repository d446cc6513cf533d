// Item art meshes from the shared segment's display lists and the item-window icons, with one
// binding row per mesh and item profile.
#include <cstdio>

#include "import_tundrel/tndl_bytes.h"
#include "import_tundrel/tndl_converters.h"
#include "import_tundrel/tndl_draw.h"
#include "import_tundrel/tndl_shared.h"

namespace {

struct item_art_row {
    uint8_t slot;
    uint8_t flags;  // bit 0: rests on the ground
    uint32_t texture;
    uint32_t palette;
    uint32_t lists[2];
};

// The top byte of an address is its segment: 0x03002000 is segment 3 at 0x2000, the shell frame
// with index 8 at 0x400 bytes each. Slots 0 and 2 share texture and list and differ in palette
// alone: slot 2 takes the exchanged copy in segment 4. A zero texture or second list means none.
constexpr item_art_row kItemArt[7] = {
    {0, 1, 0x03000000, 0x0D004E38, {0x0D005338, 0}},
    {2, 1, 0x03000000, 0x04000000, {0x0D005338, 0}},
    {4, 1, 0x03002000, 0x0D005038, {0x0D005338, 0}},
    {5, 1, 0, 0, {0x0D004B48, 0}},
    {16, 2, 0, 0, {0x0D002F80, 0x0D003090}},
    {32, 2, 0, 0, {0x0D003090, 0x0D003008}},
    {33, 0, 0, 0, {0x0D003158, 0}},
};

struct item_icon_row {
    uint8_t code;
    uint8_t window;
};

constexpr item_icon_row kIcons[15] = {{0, 8}, {1, 9}, {2, 10}, {3, 11}, {4, 6}, {5, 0}, {7, 2}, {8, 4}, {9, 5}, {10, 12}, {11, 7}, {12, 13}, {15, 3}, {16, 14}, {21, 1}};

constexpr uint64_t kShellFrames = 0x68EB50;
constexpr uint32_t kShellFrameCount = 12;
constexpr uint32_t kShellFrameSize = 0x400;
constexpr uint32_t kPalette = 0x4E38;

// Appends 11 words, 44 bytes, per profile; tndl_item_art divides by that size to count rows, so
// both must change together.
void binding_rows(ri_context* ctx, ri_buffer* rows, const uint32_t* profiles, size_t profile_count, uint32_t slot,
                  uint32_t flags, uint32_t mesh_id, uint32_t ground) {
    for (size_t p = 0; p < profile_count; ++p)
        ri_words(ctx, rows, 11, 3u, profiles[p], slot, flags, mesh_id, 0x10000u, 0x10000u, 0x10000u, 0u, 0u, ground);
}

// The lowest height (Q16.16 metres) among the builder's vertices.
uint32_t lowest_height(const tndl_draw* d) {
    const frrw_table_record& vert = d->builder.tables[FRRW_VERT];
    int32_t lowest = 0;
    for (uint32_t i = 0; i < vert.row_count; ++i) {
        const int32_t z = static_cast<int32_t>(orvane_le32(vert.data->data + 32 * uint64_t{i} + 8));
        // The first row seeds the minimum, so a mesh wholly above 0 does not report 0.
        if (i == 0 || z < lowest) lowest = z;
    }
    return static_cast<uint32_t>(lowest);
}

}  // namespace

uint32_t tndl_item_art(ri_context* ctx, const uint32_t* profile_ids, size_t profile_count, ri_buffer* rows) {
    // The buffer may already hold rows; only those added here are returned as the count.
    const uint64_t rows_before = rows->length;
    ri_buffer* segment13 = tndl_segment13(ctx);
    ri_buffer* shells = ri_buf(ctx);
    uint64_t at = kShellFrames;
    for (uint32_t f = 0; f < kShellFrameCount; ++f) {
        if (at >= ctx->source_size) ri_fail(ctx, "TNDL: MIO0 block outside the cartridge");
        uint64_t consumed = 0;
        ri_buffer* frame = tndl_mio0_block(ctx, ctx->source + at, ctx->source_size - at, &consumed);
        // Item textures find a frame by offset alone, so one frame of another size would shift
        // those after it.
        if (frame->length != kShellFrameSize)
            ri_fail(ctx, "TNDL: shell frame %u is %zu bytes, not 0x400", f, static_cast<size_t>(frame->length));
        ri_put_buf(ctx, shells, frame);
        ri_buf_free(ctx, frame);
        // Blocks follow one another at 4-byte boundaries: a first block of 0x12D bytes ends at
        // 0x68EC7D, and the next starts at 0x68EC80.
        at = (at + consumed + 3) & ~uint64_t{3};
    }
    // Segment 4: the shared palette with its red and green fields exchanged.
    ri_buffer* palette = ri_buf_zero(ctx, 512);
    const uint8_t* colours = ri_at(ctx, segment13->data, segment13->length, kPalette, 512);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t c = tndl_be16(colours + 2 * i);
        // Colours are 5-5-5-1 bits; the mask 0x3F keeps blue and alpha. Full red with alpha,
        // 0xF801, becomes full green, 0x07C1.
        const uint32_t swapped = ((c >> 6) & 31) << 11 | ((c >> 11) & 31) << 6 | (c & 0x3F);
        palette->data[2 * i] = static_cast<uint8_t>(swapped >> 8);
        palette->data[2 * i + 1] = static_cast<uint8_t>(swapped);
    }
    segment_table segments{};
    // The views only point into the buffers, so these must stay allocated until the last mesh is
    // drawn.
    segments.views[3] = {shells->data, shells->length};
    segments.views[4] = {palette->data, palette->length};
    segments.views[13] = {segment13->data, segment13->length};

    auto* d = reinterpret_cast<tndl_draw*>(ri_buf_zero(ctx, sizeof(tndl_draw))->data);
    char name[64];
    for (const item_art_row& row : kItemArt) {
        std::snprintf(name, sizeof name, "TNDL item art slot %u", row.slot);
        tndl_draw_init(d, ctx, name, &segments);
        if (row.texture != 0) tndl_draw_ci8(d, row.texture, row.palette, 32, 32, 2, 2);
        draw_list(d, row.lists[0], 0);
        if (row.lists[1] != 0) draw_list(d, row.lists[1], 0);
        const uint32_t mesh_id = 0x54490000u + row.slot;
        write_mesh_shaded(d, mesh_id, 0x544A0000u | uint32_t{row.slot} << 4, row.slot == 16 || row.slot >= 32 ? 32 : 0, 1);
        const bool grounded = (row.flags & 1) || row.slot == 16 || row.slot == 32;
        const uint32_t ground = grounded && d->builder.tables[FRRW_VERT].row_count != 0 ? lowest_height(d) : 0;
        binding_rows(ctx, rows, profile_ids, profile_count, row.slot, row.flags, mesh_id, ground);
    }
    for (const item_icon_row& icon : kIcons) {
        std::snprintf(name, sizeof name, "TNDL item window %u", icon.window);
        tndl_draw_init(d, ctx, name, &segments);
        // An icon is 40 x 32 one-byte texels, 1280 bytes, with 256 two-byte colours, 512 bytes.
        // Window 8 thus has its texels at 0x0D022BD8 and its palette at 0x0D01F0D8.
        tndl_draw_ci8(d, 0x0D0203D8u + 1280u * icon.window, 0x0D01E0D8u + 512u * icon.window, 40, 32, 2, 2);
        // Texture coordinates count 1/32 texels, so 40 * 32 is the full width; the upper corners
        // take t 0.
        tndl_draw_vertex(d, 0, 0, 32, 0, 0, 0, 0xFFFFFFFFu);
        tndl_draw_vertex(d, 1, 40, 32, 0, 40 * 32, 0, 0xFFFFFFFFu);
        tndl_draw_vertex(d, 2, 0, 0, 0, 0, 32 * 32, 0xFFFFFFFFu);
        tndl_draw_vertex(d, 3, 40, 0, 0, 40 * 32, 32 * 32, 0xFFFFFFFFu);
        // draw_triangle takes twice the vertex number: 0, 4, 2 are vertices 0, 2 and 1.
        draw_triangle(d, 0, 4, 2);
        draw_triangle(d, 2, 4, 6);
        const uint32_t code = icon.code;
        // Icons sit 40 above their code, clear of the art slots, which end at 33: code 21 becomes
        // slot 61 and mesh 0x5449003D.
        const uint32_t mesh_id = 0x54490028u + code;
        write_mesh_shaded(d, mesh_id, 0x544A0000u | (code + 40) << 4, 0, 0);
        binding_rows(ctx, rows, profile_ids, profile_count, code + 40, 0, mesh_id, 0);
    }
    return static_cast<uint32_t>((rows->length - rows_before) / 44);
}
