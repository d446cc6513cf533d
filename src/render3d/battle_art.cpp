/*
 * Decodes the bomb's sixteen frames and the balloon from the asset pack into one heap block and
 * wraps each image in a cell of two textured quads, plain and mirrored. All pack data is checked
 * before anything is allocated, so bad data fails with a short reason and nothing to release. The
 * finished art owns its pixels, replaces the caller's old art only after a complete build and is
 * freed by the close call. The view functions only pick a mesh inside the art, so their pointers
 * last no longer than it does.
 */
#include "render3d/battle_art.h"

#include <new>

#include "base/message.h"
#include "pack/asset_pack_kind.h"
#include "pack/character_graphics.h"
#include "pack/driver_sprites.h"
#include "pack/effect_art.h"
#include "pack/native_image.h"
#include "render3d/sprite_quad.h"

namespace {

constexpr uint32_t k_balloon_id = 4;
// World units per pixel: a 64-pixel frame comes to 3.2 units.
constexpr double k_pixel_size = 0.05;

// Both meshes are built from addresses inside the cell, so a cell is filled in the art's own
// array, where it stays, and is not copied there afterwards.
void cell_init(orvane_battle_art_cell* cell, const uint32_t* pixels, uint32_t width, uint32_t height,
               int32_t anchor_x, int32_t anchor_y) {
    orvane_sprite_quad(cell->quads[0], anchor_x, anchor_y, width, height, k_pixel_size, 0);
    orvane_sprite_quad(cell->quads[1], anchor_x, anchor_y, width, height, k_pixel_size, 1);
    cell->material = {};
    cell->material.base_argb = 0xFFFFFFFFu;
    cell->material.flags = ORVANE_RENDER_ALPHA_TEST | ORVANE_RENDER_DOUBLE_SIDED;
    cell->material.cutoff_q16 = 1;
    cell->material.texture = orvane_sprite_argb_image(pixels, width, height);
    cell->material.texture.anchor_x = static_cast<int16_t>(anchor_x);
    cell->material.texture.anchor_y = static_cast<int16_t>(anchor_y);
    for (int m = 0; m < 2; ++m) orvane_sprite_quad_mesh(&cell->meshes[m], cell->quads[m], &cell->material);
}

const char* build(const orvane_asset_pack* pack, orvane_mesh_battle_art** out) {
    orvane_asset_pack_section bomb{}, balloon{}, projection_section{};
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_CHARACTER_GRAPHICS, ORVANE_BATTLE_BOMB_GRAPHICS_ID, &bomb) !=
            ORVANE_ASSET_PACK_OK ||
        orvane_asset_pack_find_section(pack, ORVANE_KIND_RACE_EFFECT_ART, k_balloon_id, &balloon) !=
            ORVANE_ASSET_PACK_OK ||
        orvane_asset_pack_find_section(pack, ORVANE_KIND_DRIVER_PROJECTION, 1, &projection_section) !=
            ORVANE_ASSET_PACK_OK)
        return "missing global Bomb/balloon/DPR1";
    orvane_driver_projection_asset projection{};
    orvane_native_image image{};
    if (!orvane_driver_projection_asset_open(&projection_section, &projection) || balloon.version != 1 ||
        !orvane_native_image_open(balloon.data, balloon.size, &image) || image.width > 64 || image.height > 64 ||
        image.anchor_x < -64 || image.anchor_x > 64 || image.anchor_y < -64 || image.anchor_y > 64)
        return "invalid balloon/DPR1 payload";
    uint16_t palette[ORVANE_CHARACTER_MAX_COLOURS] = {};
    orvane_character_asset asset{};
    if (orvane_character_asset_open_borrowed(&bomb, palette, ORVANE_CHARACTER_MAX_COLOURS, &asset) !=
            ORVANE_CHARACTER_ASSET_OK ||
        asset.width != 64 || asset.height != 64 || asset.frame_count != ORVANE_BATTLE_ART_BOMB_FRAMES ||
        !asset.sheet || asset.sheet_bytes < ORVANE_BATTLE_ART_BOMB_FRAMES * ORVANE_CHARACTER_FRAME_BYTES ||
        !asset.frame_table || asset.frame_table_length != 64)
        return "invalid Bomb v4 sixteen-frame payload";
    // The variant, 0 or 1, is added to the slot later. An even slot of at most 14 therefore ends
    // at cell 15 and cannot reach the balloon in cell 16.
    for (uint32_t d = 0; d < 64; ++d)
        if ((asset.frame_table[d] & 1) != 0 || asset.frame_table[d] > 14) return "Bomb direction slot must be even 0..14";
    orvane_mesh_battle_art* art = new (std::nothrow) orvane_mesh_battle_art();
    if (!art) return "allocation failed";
    const size_t bomb_pixels = ORVANE_BATTLE_ART_BOMB_FRAMES * ORVANE_SPRITE_TILE_FRAME_PIXELS;
    // With 4096 pixels a frame the bomb takes the first 65536 entries, and the balloon starts
    // right behind them.
    art->pixels = new (std::nothrow) uint32_t[bomb_pixels + static_cast<size_t>(image.width) * image.height + 1];
    if (!art->pixels) {
        delete art;
        return "pixel allocation failed";
    }
    // Copied, so that later view lookups do not need the opened asset.
    for (uint32_t d = 0; d < 64; ++d) art->direction_map[d] = asset.frame_table[d];
    const int32_t ax = projection.records[0].offset_x, ay = projection.records[0].offset_y;
    for (uint32_t j = 0; j < ORVANE_BATTLE_ART_BOMB_FRAMES; ++j) {
        uint32_t* pixels = art->pixels + j * ORVANE_SPRITE_TILE_FRAME_PIXELS;
        orvane_sprite_decode_tile_frame(asset.sheet, j, palette, pixels);
        cell_init(&art->cells[j], pixels, 64, 64, ax, ay);
    }
    uint32_t* balloon_pixels = art->pixels + bomb_pixels;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            balloon_pixels[static_cast<size_t>(y) * image.width + x] = orvane_native_image_pixel(&image, x, y);
    cell_init(&art->cells[ORVANE_BATTLE_ART_BALLOON_CELL], balloon_pixels, image.width, image.height, image.anchor_x,
              image.anchor_y);
    *out = art;
    return nullptr;
}

}  // namespace

int orvane_mesh_battle_art_open(const orvane_asset_pack* pack, orvane_mesh_battle_art** art, char* text,
                                size_t text_size) {
    // Emptied first, so that a success leaves no old message behind.
    tova_message(text, text_size, "%s", "");
    orvane_mesh_battle_art* built = nullptr;
    const char* fault = !pack || !art ? "invalid owner/pack" : build(pack, &built);
    if (fault) {
        tova_message(text, text_size, "3D Battle artwork: %s", fault);
        return 0;
    }
    // *art must hold null or an art from an earlier open, never an uninitialised pointer, because
    // it is freed here.
    orvane_mesh_battle_art_close(*art);
    *art = built;
    return 1;
}

void orvane_mesh_battle_art_close(orvane_mesh_battle_art* art) {
    if (!art) return;
    delete[] art->pixels;
    delete art;
}

const orvane_render_mesh* orvane_mesh_battle_art_bomb_view(const orvane_mesh_battle_art* art, uint32_t direction,
                                                           uint32_t variant) {
    if (!art || direction >= 128 || variant >= 2) return nullptr;
    // Directions 64 to 127 fold back onto entries 63 to 0 and use the mirrored quad. Direction 100
    // reads entry 27; if that holds slot 6, variant 1 shows cell 7 mirrored.
    const uint32_t slot = art->direction_map[direction < 64 ? direction : 127 - direction];
    return &art->cells[slot + variant].meshes[direction < 64 ? 0 : 1];
}

const orvane_render_mesh* orvane_mesh_battle_art_balloon(const orvane_mesh_battle_art* art) {
    return art ? &art->cells[ORVANE_BATTLE_ART_BALLOON_CELL].meshes[0] : nullptr;
}
