/*
 * Builds the parts of a textured billboard: tiles decoded into ARGB words, an image view that
 * borrows those words, four corner vertices, and a mesh that joins vertices and material to one
 * shared index list. Neither view nor mesh copies what its pointers lead to, so pixels, vertices
 * and material must outlive them.
 */
#include "render3d/sprite_quad.h"

#include "pack/native_image.h"

namespace {
constexpr uint32_t k_quad_indices[6] = {0, 1, 2, 0, 2, 3};
constexpr orvane_render_run k_quad_run = {0, 6, 0};
}  // namespace

void orvane_sprite_quad_mesh(orvane_render_mesh* mesh, const orvane_render_vertex* vertices,
                             const orvane_render_material* material) {
    *mesh = {};
    mesh->vertices = vertices;
    mesh->indices = k_quad_indices;
    mesh->materials = material;
    mesh->runs = &k_quad_run;
    mesh->vertex_count = 4;
    mesh->index_count = 6;
    mesh->material_count = 1;
    mesh->run_count = 1;
}

orvane_native_image orvane_sprite_argb_image(const uint32_t* pixels, uint32_t width, uint32_t height) {
    orvane_native_image image{};
    image.pixels = reinterpret_cast<const uint8_t*>(pixels);
    image.width = static_cast<uint16_t>(width);
    image.height = static_cast<uint16_t>(height);
    return image;
}

void orvane_sprite_quad(orvane_render_vertex out[4], int32_t anchor_x, int32_t anchor_y, uint32_t width,
                        uint32_t height, double scale, int mirrored) {
    const double xl = anchor_x * scale, xr = (anchor_x + static_cast<double>(width)) * scale;
    // Pixel rows run down while z runs up, hence the signs: anchor_y -16 with height 16 at scale 1
    // spans z from 0 to 16.
    const double zb = (-static_cast<double>(anchor_y) - height) * scale, zt = -anchor_y * scale;
    const double u0 = mirrored ? 1.0 : 0.0, u1 = 1.0 - u0;
    out[0] = {{xl, 0, zb}, {0, 0, 0}, u0, 1};
    out[1] = {{xr, 0, zb}, {0, 0, 0}, u1, 1};
    out[2] = {{xr, 0, zt}, {0, 0, 0}, u1, 0};
    out[3] = {{xl, 0, zt}, {0, 0, 0}, u0, 0};
}

void orvane_sprite_decode_tile_frame(const uint8_t* sheet, uint32_t frame, const uint16_t palette[16],
                                     uint32_t out[ORVANE_SPRITE_TILE_FRAME_PIXELS]) {
    const uint8_t* base = sheet + static_cast<size_t>(frame) * 2048;
    for (uint32_t row = 0; row < 64; ++row)
        for (uint32_t col = 0; col < 64; ++col) {
            // Picks tile, then row, then byte: row 10, column 13 is tile 9, so 288 + 8 + 2 = 298,
            // and the odd column takes the high nibble.
            const uint8_t byte = base[((row & 0x38) + col / 8) * 32 + (row & 7) * 4 + (col & 7) / 2];
            const uint32_t nibble = (col & 1) ? byte >> 4 : byte & 15;
            out[row * 64 + col] = nibble == 0 ? 0u : orvane_native_image_colour(palette[nibble]);
        }
}
