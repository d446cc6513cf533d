// The modern menus' cache of pack artwork converted to drawable ARGB pixels, optionally enlarged
// four times with the Scale2x pixel-art rule: 256 slots keyed by image id, enlargement option
// and the pack view searched, replaced least recently used first. Main thread only.
#pragma once

#include <cstdint>

#include "canvas/ui_canvas.h"

struct orvane_asset_pack;

constexpr int UI_ART_SLOTS = 256;
// The largest result an enlargement pass may make: a draw list's largest image source.
constexpr uint64_t UI_ART_MAX_PIXELS = 4194304;

struct ui_art_slot {
    const uint8_t* pack_bytes;
    const void* pack_sections;  // absent for a plain pack
    uint32_t image_id;
    int32_t option;    // 0: the image's own size; non-zero: enlarged four times
    uint64_t stamp;    // clock of the last use; 0 for a never-used slot
    uint32_t* pixels;  // owned; absent when the slot is empty
    ui_image image;
};

struct ui_art {
    ui_art_slot slots[UI_ART_SLOTS];
    uint64_t clock;
};

// A zero-filled cache, or null when allocation fails.
ui_art* ui_art_create();
// Frees every slot's pixels and zero-fills the record; null is ignored.
void ui_art_clear(ui_art* art);
void ui_art_destroy(ui_art* art);
// The cached image of a kind-15 image section, converted (and enlarged for a non-zero option) on
// a miss; valid until its slot is replaced or the cache cleared. Null on any failure.
const ui_image* ui_art_image(ui_art* art, const orvane_asset_pack* pack, uint32_t image_id, int32_t option);
// The image id an animation shows at a tick; the id itself for a still image; 0 when missing.
uint32_t ui_art_animation_frame(const orvane_asset_pack* pack, uint32_t id, uint32_t tick);
// An animation's total ticks; 0 when missing or not an animation.
uint32_t ui_art_animation_duration(const orvane_asset_pack* pack, uint32_t id);
// The mean colour of the pixels with alpha 128 or more, opaque; 0xFF808080 when there are none.
uint32_t ui_art_average_color(const ui_image* image);

// One Scale2x pass: a width x height source into a 2 width x 2 height target.
void ui_art_scale2x(const uint32_t* source, int32_t width, int32_t height, uint32_t* target);
