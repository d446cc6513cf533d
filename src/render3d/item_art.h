// Items and item boxes of 3D races in the 2D race's pixel art: the HUD icons, the item box
// animation and the shells and banana, drawn once by the 2D routines into small true-colour
// images when a race is prepared. Every pixel is fully transparent or opaque.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/item_table.h"
#include "pack/native_image.h"

// The images in order: the HUD icons (16 x 16, one per code from the first item code, as the item
// table counts them), the item box frames (32 x 32), the shell frames (16 x 16: green, red, Nettik)
// and the banana (16 x 16). The store holds exactly their pixels, so drawing leaves none unwritten.
constexpr uint32_t ORVANE_ITEM_ART_ICONS = ORVANE_ITEM_ICONS;
constexpr uint32_t ORVANE_ITEM_ART_BOX_FIRST = ORVANE_ITEM_ART_ICONS;
constexpr uint32_t ORVANE_ITEM_ART_BOX_FRAMES = 128;
constexpr uint32_t ORVANE_ITEM_ART_SHELL_FIRST = ORVANE_ITEM_ART_BOX_FIRST + ORVANE_ITEM_ART_BOX_FRAMES;
constexpr uint32_t ORVANE_ITEM_ART_SHELL_FAMILIES = 3;
constexpr uint32_t ORVANE_ITEM_ART_SHELL_FRAMES = 6;
constexpr uint32_t ORVANE_ITEM_ART_BANANA =
    ORVANE_ITEM_ART_SHELL_FIRST + ORVANE_ITEM_ART_SHELL_FAMILIES * ORVANE_ITEM_ART_SHELL_FRAMES;
constexpr uint32_t ORVANE_ITEM_ART_IMAGES = ORVANE_ITEM_ART_BANANA + 1;
constexpr size_t ORVANE_ITEM_ART_STORE_BYTES =
    4 * (16 * 16 * ORVANE_ITEM_ART_ICONS + 32 * 32 * ORVANE_ITEM_ART_BOX_FRAMES +
         16 * 16 * (ORVANE_ITEM_ART_SHELL_FAMILIES * ORVANE_ITEM_ART_SHELL_FRAMES + 1));

struct orvane_mesh_item_art {
    orvane_native_image images[ORVANE_ITEM_ART_IMAGES];
    uint32_t store[ORVANE_ITEM_ART_STORE_BYTES / 4];  // every image's ARGB pixels back to back
};

// 1 with the previous art closed and replaced; 0 with "3D item artwork: %s" in the text and
// *art untouched.
int orvane_mesh_item_art_open(const orvane_asset_pack* pack, orvane_mesh_item_art** art, char* text,
                              size_t text_size);
void orvane_mesh_item_art_close(orvane_mesh_item_art* art);
// The same drawing into art the caller owns (a caller that redraws often reuses one block):
// 1 with every image and pixel written; 0 with the same message and art's contents undefined.
int orvane_mesh_item_art_draw(const orvane_asset_pack* pack, orvane_mesh_item_art* art, char* text,
                              size_t text_size);

// The HUD icon of an item code whose row has one; null for any other code.
const orvane_native_image* orvane_mesh_item_art_hud(const orvane_mesh_item_art* art, uint32_t code);
// Item box frame (frame mod 128).
const orvane_native_image* orvane_mesh_item_art_box(const orvane_mesh_item_art* art, uint32_t frame);
// A flying or lying item as its row's billboard: a shell frames 0..5, the banana and Fantel's icon
// frame 0 only.
const orvane_native_image* orvane_mesh_item_art_actor(const orvane_mesh_item_art* art, uint32_t code,
                                                      uint32_t frame);
