// The sky of a 2D race: up to three scrolling layers of 8 by 8 four-bit tiles with flips and
// palette banks, drawn row by row around the road plane. Plain layers scroll by a fixed amount,
// the race variants with the camera's heading, and the motion variants by the race's sky motion
// record (per-layer scroll, a split row, blending and how the front layer meets the road). On
// scaled frames the camera-driven and motion variants keep sub-pixel scroll positions.
//
// Layers repeat in both directions; colour 0 of every bank is transparent; on frames wider
// than 240 every layer is shifted left by half the extra width so the sky stays centred.
// Nothing is read outside the sky's tiles or maps; nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/sky_asset.h"
#include "frame/software_frame.h"
#include "race2d/sky_motion.h"

// Logical rows [first, last) of the frame that a drawing may write (clipped to the frame), so
// that bands of one frame can be drawn on several threads at once; by default the whole frame.
struct orvane_row_band {
    size_t first = 0;
    size_t last = SIZE_MAX;
};

// The layers of the sky asset: layer_maps[0] is A (front), [1] B (middle), [2] C (back). The
// asset's second sky word is the colour index of its first palette entry (96), and its sky word
// (32) must be non-zero.

// Plain layers: 1 drawn, 0 for a null sky or frame, null pixels, tiles or palette, a null map or
// zero width of a layer that is drawn, or a zero sky word.
// C, B, A in that order, each opaque with the scroll (x, y).
int orvane_sky_render(const orvane_sky_asset* sky, orvane_software_frame* frame, int32_t x, int32_t y,
                      orvane_row_band band = {});
int orvane_sky_render_middle(const orvane_sky_asset* sky, orvane_software_frame* frame, int32_t x, int32_t y,
                             orvane_row_band band = {});
int orvane_sky_render_front(const orvane_sky_asset* sky, orvane_software_frame* frame, int32_t x, int32_t y,
                            orvane_row_band band = {});

// Heading-driven layers (yaw: the camera's signed 16-bit heading), vertical scroll 70; sub-pixel
// scrolls on scaled frames. Divisions of the yaw truncate toward zero.
// Layer B at yaw / 128.
int orvane_sky_render_middle_yaw(const orvane_sky_asset* sky, orvane_software_frame* frame, int16_t yaw,
                                 orvane_row_band band = {});
// Layer C at yaw / 256, then B at yaw / 128.
int orvane_sky_render_race_back(const orvane_sky_asset* sky, orvane_software_frame* frame, int16_t yaw,
                                orvane_row_band band = {});
// Layer A at yaw / 64 - 40: opaque on rows 0 to 73, a half-bright addition from row 74 down.
int orvane_sky_render_race_front(const orvane_sky_asset* sky, orvane_software_frame* frame, int16_t yaw,
                                 orvane_row_band band = {});

// Layer A at (x, y), opaque above row 74 + offset and a half-bright addition from there down; 0
// for an offset above 24; a map smaller than one map row draws nothing and gives 1.
int orvane_sky_render_race_front_scrolled_offset(const orvane_sky_asset* sky, orvane_software_frame* frame,
                                                 int32_t x, int32_t y, int32_t offset);
int orvane_sky_render_race_front_scrolled(const orvane_sky_asset* sky, orvane_software_frame* frame, int32_t x,
                                          int32_t y);
// Layer C at (x_back, y_back), then B at (x_middle, y_middle).
int orvane_sky_render_race_back_scrolled(const orvane_sky_asset* sky, orvane_software_frame* frame, int32_t x_back,
                                         int32_t x_middle, int32_t y_back, int32_t y_middle);

// Motion layers, driven by the view half of the race's sky motion: 1 drawn (or skipped by the
// layer mask), 0 for unusable arguments, sky or record (nothing drawn then).
// Before the road: motion layers 2 and 1, then the part of layer 0 that lies under the road.
int orvane_sky_render_motion_back(const orvane_sky_asset* sky, orvane_software_frame* frame,
                                  const orvane_sky_motion* motion, orvane_row_band band = {});
// After the road: the parts of motion layer 0 above or over the road.
int orvane_sky_render_motion_front(const orvane_sky_asset* sky, orvane_software_frame* frame,
                                   const orvane_sky_motion* motion, orvane_row_band band = {});

// The backdrop and the opaque layers of a pass at once: each pixel takes the front-most layer
// that draws there, else `backdrop`, the same pixels as the band's rows cleared to the backdrop
// and the layers drawn over them back to front, with the layers behind an opaque pixel left
// unread. 1 drawn; 0 with nothing drawn for what the pass itself refuses, an active depth test,
// a frame at scale 1 or one wider than 4,096 physical pixels (the caller then draws the pass
// layer by layer).
// Clearing and orvane_sky_render.
int orvane_sky_render_over(const orvane_sky_asset* sky, orvane_software_frame* frame, int32_t x, int32_t y,
                           uint32_t backdrop, orvane_row_band band = {});
// Clearing, orvane_sky_render_middle and orvane_sky_render_front.
int orvane_sky_render_middle_front_over(const orvane_sky_asset* sky, orvane_software_frame* frame, int32_t x,
                                        int32_t y, uint32_t backdrop, orvane_row_band band = {});
// Logical rows [0, n) that orvane_sky_render_motion_over draws: those wholly above the road; 0
// when the frame or record does not allow it, or with_front and the front layer is blended.
size_t orvane_sky_motion_over_rows(const orvane_sky_motion* motion, const orvane_software_frame* frame,
                                   int with_front);
// Clearing, orvane_sky_render_motion_back and (with_front) orvane_sky_render_motion_front, on
// the band's rows among orvane_sky_motion_over_rows; rows below those are left alone.
int orvane_sky_render_motion_over(const orvane_sky_asset* sky, orvane_software_frame* frame,
                                  const orvane_sky_motion* motion, int with_front, uint32_t backdrop,
                                  orvane_row_band band = {});

// The first physical row of the road on a frame of this scale, or -1 when the record cannot say
// (null, a scale of 9 or more, flags above 1, a road row out of 0..160, a 16.16 road row outside
// 0..160.0). The road plane uses the same rule.
int32_t orvane_sky_motion_road_first_row(const orvane_sky_motion* motion, uint32_t scale);
