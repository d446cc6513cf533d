// Items and item boxes of 3D races in the 2D race's pixel art: the HUD icons, the item box
// animation and the shells and banana, drawn once by the 2D routines into small true-colour
// images when a race is prepared. Every pixel is fully transparent or opaque.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/native_image.h"

constexpr uint32_t ORVANE_ITEM_ART_IMAGES = 163;
constexpr uint32_t ORVANE_ITEM_ART_ICONS = 16;      // images 0..15: codes 4096..4111
constexpr uint32_t ORVANE_ITEM_ART_BOX_FIRST = 16;  // 128 box frames
constexpr uint32_t ORVANE_ITEM_ART_BOX_FRAMES = 128;
constexpr uint32_t ORVANE_ITEM_ART_SHELL_FIRST = 144;  // green, red, Nettik: six frames each
constexpr uint32_t ORVANE_ITEM_ART_BANANA = 162;
constexpr size_t ORVANE_ITEM_ART_STORE_BYTES = 560128;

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

// The HUD icon of codes 4096..4111 (none for 4102 and 4109).
const orvane_native_image* orvane_mesh_item_art_hud(const orvane_mesh_item_art* art, uint32_t code);
// Item box frame (frame mod 128).
const orvane_native_image* orvane_mesh_item_art_box(const orvane_mesh_item_art* art, uint32_t frame);
// A flying or lying item: shells 4096..4100 frames 0..5, the banana 4101 and Fantel's icon 4107
// frame 0 only.
const orvane_native_image* orvane_mesh_item_art_actor(const orvane_mesh_item_art* art, uint32_t code,
                                                      uint32_t frame);
