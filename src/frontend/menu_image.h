// The picture primitives of the classic screens: pack images (kind 15) put into a software
// frame with one pixel rule (only fully opaque samples are written, no blending), one placement
// rule (the image's anchor is added to the position) and the frame's depth target. Coordinates
// are logical pixels; clip rectangles are (x0, y0, x1, y1) with x1 and y1 exclusive. Every
// operation returns one of the result codes below and none allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/frontend_config.h"
#include "pack/asset_pack.h"
#include "pack/native_image.h"
#include "frame/software_frame.h"

enum : int {
    ORVANE_FRONTEND_DRAWN = 0,      // drawn, or nothing visible
    ORVANE_FRONTEND_INVALID = 1,    // invalid argument
    ORVANE_FRONTEND_MISSING = 2,    // the image section is missing
    ORVANE_FRONTEND_BAD_IMAGE = 3,  // not a valid image, or a shape the operation cannot use
};

constexpr int32_t ORVANE_FRONTEND_SCREEN_WIDTH = 240;
constexpr int32_t ORVANE_FRONTEND_SCREEN_HEIGHT = 160;

// A frame's pixel store for a draw's inner loop, with the target read once: pixel stores could
// otherwise alias the depth state and make every store reread it. The depth state stays as it
// is while a draw runs.
struct orvane_frontend_writer {
    orvane_software_frame* frame;
    uint32_t* pixels;
    size_t stride;
    bool direct;
    explicit orvane_frontend_writer(orvane_software_frame* f)
        : frame(f),
          pixels(f->pixels),
          stride(f->stride != 0 ? f->stride : f->width * (f->scale != 0 ? f->scale : 1)),
          direct(f->depth == nullptr || f->depth->current == 0) {}
    void put(size_t px, size_t py, uint32_t colour) const {
        if (direct) pixels[py * stride + px] = colour;
        else orvane_software_frame_store_physical(frame, static_cast<int64_t>(px), static_cast<int64_t>(py), colour);
    }
};

// Stores one physical pixel the caller has already kept inside the frame: directly, or through
// the frame's depth test when one is active.
inline void orvane_frontend_put(orvane_software_frame* frame, size_t px, size_t py, uint32_t colour) {
    orvane_frontend_writer(frame).put(px, py, colour);
}

// Finds and opens image `id`: ORVANE_FRONTEND_DRAWN with `out` filled, MISSING or BAD_IMAGE.
int orvane_frontend_image_open(const orvane_asset_pack* pack, uint32_t id, orvane_native_image* out);

// The 1024 Q15 sine values of a loaded motion view, or null when the view has no section.
const uint8_t* orvane_frontend_motion_sine(const orvane_frontend_motion* motion);
// Entry index mod 1024 of a sine table (little-endian 32-bit values in the motion payload).
int32_t orvane_frontend_sine_at(const uint8_t* table, int64_t index);

int orvane_frontend_image_draw(const orvane_asset_pack* pack, uint32_t image_id, orvane_software_frame* frame,
                               int32_t x, int32_t y, int32_t clip_x0, int32_t clip_y0, int32_t clip_x1,
                               int32_t clip_y1);
// `scale` in 1/256 units, 1..4096 (256 is 1:1).
int orvane_frontend_image_draw_scaled(const orvane_asset_pack* pack, uint32_t image_id,
                                      orvane_software_frame* frame, int32_t x, int32_t y, int32_t clip_x0,
                                      int32_t clip_y0, int32_t clip_x1, int32_t clip_y1, int32_t scale);
// Index i of an indexed image takes palette[i] when i < palette_count and the mask (when given)
// is non-zero at i; index 255 stays transparent; direct-colour images ignore the palette.
int orvane_frontend_image_draw_palette(const orvane_asset_pack* pack, uint32_t image_id,
                                       orvane_software_frame* frame, int32_t x, int32_t y, int32_t clip_x0,
                                       int32_t clip_y0, int32_t clip_x1, int32_t clip_y1, const uint16_t* palette,
                                       size_t palette_count, const uint8_t* mask);
// The scaled palette draw below for an image already opened (anchor added as there).
int orvane_frontend_opened_image_draw(const orvane_native_image* image, orvane_software_frame* frame, int32_t x,
                                      int32_t y, int32_t clip_x0, int32_t clip_y0, int32_t clip_x1, int32_t clip_y1,
                                      int32_t scale, const uint16_t* palette, size_t palette_count,
                                      const uint8_t* mask);
// Scaled draw through an optional substitute palette: the body of the three draws above, also
// used by the menus that scale without a motion view.
int orvane_frontend_image_draw_scaled_palette(const orvane_asset_pack* pack, uint32_t image_id,
                                              orvane_software_frame* frame, int32_t x, int32_t y, int32_t clip_x0,
                                              int32_t clip_y0, int32_t clip_x1, int32_t clip_y1, int32_t scale,
                                              const uint16_t* palette, size_t palette_count,
                                              const uint8_t* mask);
// Rotated and zoomed draw into the top-left native area (at most 240 x 160, and at most
// `width_limit` wide): the image's anchor-space point (pivot_x, pivot_y) is shown at logical
// (x + pivot_x, y + pivot_y), turned by `angle` (1024 a full turn) and shown at 256 / zoom times
// its size. A non-zero angle needs the motion view's sine table.
int orvane_frontend_image_draw_affine(const orvane_asset_pack* pack, uint32_t image_id,
                                      orvane_software_frame* frame, const orvane_frontend_motion* motion,
                                      int32_t pivot_x, int32_t pivot_y, int32_t x, int32_t y, int32_t inverse_zoom,
                                      int32_t angle, int32_t width_limit);
// Cell `cell_index` of a vertical strip of `cell_count` equal cells (1..32).
int orvane_frontend_image_draw_atlas(const orvane_asset_pack* pack, uint32_t image_id,
                                     orvane_software_frame* frame, int32_t cell_count, int32_t cell_index,
                                     int32_t x, int32_t y, int32_t clip_x0, int32_t clip_y0, int32_t clip_x1,
                                     int32_t clip_y1);
