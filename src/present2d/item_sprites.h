// Item sprites and race particles of a 2D race, drawn from the base game's own sprite art:
// four-bit 8 x 8 tiles with 16-colour banks of 15-bit BGR colours and, for particles, the
// handheld's sprite attribute records. Green, red and Nettik shells, bananas, item boxes, the
// Fantel attack and the lightning flash, and every particle effect (smoke, dust, sparks,
// splashes, coin sparkles), including the scaled, double-size sprite look.
//
// Scales are 8.8 inverse factors: 256 natural size, smaller enlarges, larger shrinks.
// Coordinates are logical pixels. Every renderer returns 1 when it ran (also when nothing was
// visible) and 0 for missing or inconsistent art. Colours widen each channel as v * 255 / 31.
#pragma once

#include <cstdint>

#include "pack/effect_art.h"
#include "pack/gp_screen_assets.h"
#include "pack/item_box_asset.h"
#include "frame/software_frame.h"

// The course's item art: tiles, palette and the object attribute table whose 8-byte entries
// from byte 160 on describe the shells (entries 0..5 green, 6..11 red, 12..17 Nettik).
struct orvane_item_art {
    const uint8_t* tiles;
    uint64_t tile_bytes;
    const uint16_t* palette;  // 15-bit BGR
    uint64_t colour_count;
    const uint8_t* attributes;
    uint64_t attribute_bytes;  // at least 304
    uint16_t base_tile;        // first tile number held
    uint8_t base_bank;         // first palette bank held
};

constexpr uint32_t ORVANE_ITEM_SHELL_GREEN = 0;
constexpr uint32_t ORVANE_ITEM_SHELL_RED = 1;
constexpr uint32_t ORVANE_ITEM_SHELL_NETTIK = 2;

// 0x00RRGGBB of a 15-bit BGR colour with each channel v widened to floor(v * 255 / 31).
uint32_t item_colour(uint16_t bgr);

int render(const orvane_item_art* art, orvane_software_frame* frame, int32_t x, int32_t y, uint32_t frame_index,
           uint32_t scale, uint32_t family);
int orvane_green_shell_render(const orvane_item_art* art, orvane_software_frame* frame, int32_t x, int32_t y,
                              uint32_t frame_index, uint32_t scale);
int orvane_red_shell_render(const orvane_item_art* art, orvane_software_frame* frame, int32_t x, int32_t y,
                            uint32_t frame_index, uint32_t scale);
int orvane_nettik_shell_render(const orvane_item_art* art, orvane_software_frame* frame, int32_t x, int32_t y,
                               uint32_t frame_index, uint32_t scale);
int orvane_banana_render(const orvane_item_art* art, orvane_software_frame* frame, int32_t x, int32_t y,
                         uint32_t scale);

// At a projected depth: 0 below depth 2, else scale (depth * 3) >> 2 (192 at depth 256).
int orvane_green_shell_render_projected(const orvane_item_art* art, orvane_software_frame* frame, int32_t x,
                                        int32_t y, uint32_t frame_index, uint32_t depth);
int orvane_red_shell_render_projected(const orvane_item_art* art, orvane_software_frame* frame, int32_t x, int32_t y,
                                      uint32_t frame_index, uint32_t depth);
int orvane_nettik_shell_render_projected(const orvane_item_art* art, orvane_software_frame* frame, int32_t x,
                                         int32_t y, uint32_t frame_index, uint32_t depth);
int orvane_banana_render_projected(const orvane_item_art* art, orvane_software_frame* frame, int32_t x, int32_t y,
                                   uint32_t depth);

// The item box's 16 colours at this clock; 1 when the art has a 16-colour palette.
int orvane_item_box_animated_palette(const orvane_item_box_asset* art, uint32_t clock, uint16_t out[16]);
int render_scaled(const orvane_item_box_asset* art, orvane_software_frame* frame, int32_t x, int32_t y,
                  uint32_t clock, uint32_t scale);
int orvane_item_box_render(const orvane_item_box_asset* art, orvane_software_frame* frame, int32_t x, int32_t y,
                           uint32_t clock);
// 0 at depth 1 or less, else scale (depth * 182) >> 8.
int orvane_item_box_render_projected(const orvane_item_box_asset* art, orvane_software_frame* frame, int32_t x,
                                     int32_t y, uint32_t clock, uint32_t depth);

int orvane_fantel_attack_render(const orvane_item_art* art, orvane_software_frame* frame, int32_t x, int32_t y,
                                uint8_t mirror_across, uint8_t mirror_down);

// The 32 x 32 flash centred on the point, in bank 3 of the item art's colours.
int orvane_lightning_effect_render_positioned(const orvane_lightning_effect_asset* lightning,
                                              const orvane_item_art* art, orvane_software_frame* frame, int32_t x_q16,
                                              int32_t y_q16, uint32_t frame_index);
int orvane_lightning_effect_render(const orvane_lightning_effect_asset* lightning, const orvane_item_art* art,
                                   orvane_software_frame* frame, int32_t x, int32_t y, uint32_t frame_index);

// Particle frame indices 0 and 1 draw nothing; from 2 on each entry of the art's frame list
// covers (duration + 1) indices; an index beyond the list draws nothing.
int orvane_race_particle_render_positioned(const orvane_race_particle_asset* art, orvane_software_frame* frame,
                                           int32_t x_q16, int32_t y_q16, uint32_t frame_index, uint32_t scale);
int orvane_race_particle_render_scaled(const orvane_race_particle_asset* art, orvane_software_frame* frame, int32_t x,
                                       int32_t y, uint32_t frame_index, uint32_t scale);
int orvane_race_particle_render(const orvane_race_particle_asset* art, orvane_software_frame* frame, int32_t x,
                                int32_t y, uint32_t frame_index);
