// The two pieces of 2D art of 3D Battle as billboards: the battle bomb (sixteen 64 x 64 frames,
// eight views of two animation frames each, mirrored for the other half of the circle) and the
// balloon that racers carry. Built once when a Battle race is prepared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/asset_pack.h"
#include "render3d/render_frame.h"

constexpr uint32_t ORVANE_BATTLE_ART_BOMB_FRAMES = 16;
constexpr uint32_t ORVANE_BATTLE_ART_BALLOON_CELL = 16;

// One image as a billboard: plain and mirrored quad over one alpha-tested material.
struct orvane_battle_art_cell {
    orvane_render_vertex quads[2][4];
    orvane_render_material material;
    orvane_render_mesh meshes[2];
};

struct orvane_mesh_battle_art {
    orvane_battle_art_cell cells[ORVANE_BATTLE_ART_BOMB_FRAMES + 1];  // 0..15 bomb, 16 balloon
    uint8_t direction_map[64];                                        // bomb frame slot (even, 0..14) per direction 0..63
    uint32_t* pixels;                                                 // 16 bomb frames of 64 x 64, then the balloon
};

// 1 with the previous art closed and replaced; 0 with "3D Battle artwork: %s" in the text and
// *art untouched.
int orvane_mesh_battle_art_open(const orvane_asset_pack* pack, orvane_mesh_battle_art** art, char* text,
                                size_t text_size);
void orvane_mesh_battle_art_close(orvane_mesh_battle_art* art);
// The bomb seen from direction 0..127 in animation variant 0..1; null outside those.
const orvane_render_mesh* orvane_mesh_battle_art_bomb_view(const orvane_mesh_battle_art* art, uint32_t direction,
                                                           uint32_t variant);
const orvane_render_mesh* orvane_mesh_battle_art_balloon(const orvane_mesh_battle_art* art);
