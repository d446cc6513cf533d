// The menus' turning preview of a content driver on its kart. 3D models are not in this build:
// the object keeps its cache key and says once per key that the menus show the fallback art;
// the 2 x 2 reduction and the frame blit its renders go through are here already.
#pragma once

#include <cstdint>

#include "canvas/ui_canvas.h"

struct orvane_asset_pack;
struct orvane_software_frame;

struct orvane_menu_driver_model {
    const orvane_asset_pack* pack;  // cache key
    uint32_t driver;
    uint32_t kart;                  // as requested; 0 the driver's default
    int32_t status;                 // 0 nothing built, -1 the build failed (not retried for the key)
};

struct orvane_menu_driver_model_request {
    uint32_t driver;  // not 0
    uint32_t kart;
    uint32_t size;    // 8 to 1024
    double angle;     // finite
    uint32_t tick;
    uint8_t confirmed;
};

orvane_menu_driver_model* orvane_menu_driver_model_create();
// Empties the cache. Null is accepted.
void orvane_menu_driver_model_forget(orvane_menu_driver_model* model);
// Null is accepted.
void orvane_menu_driver_model_destroy(orvane_menu_driver_model* model);
// 1 with the image filled; 0 for a refused request (nothing printed) or a failed build.
int orvane_menu_driver_model_render(orvane_menu_driver_model* model, const orvane_asset_pack* pack,
                                    const orvane_menu_driver_model_request* request, ui_image* out);
// Renders at the frame's physical resolution and blits centred on (centre_x, centre_y).
int orvane_menu_driver_model_draw_frame(orvane_menu_driver_model* model, const orvane_asset_pack* pack,
                                        const orvane_menu_driver_model_request* request,
                                        orvane_software_frame* frame, int32_t centre_x, int32_t centre_y);
// The driver's flat portrait fitted into the box; 0 when it cannot be had.
int orvane_menu_driver_portrait_draw_frame(const orvane_asset_pack* pack, uint32_t driver,
                                           orvane_software_frame* frame, int32_t x, int32_t y, int32_t width,
                                           int32_t height, uint32_t background);

// Reduces a 2n x 2n render to n x n: a sample counts where its depth is not 0xFFFFFFFF; the
// colour is the mean of the counted samples and alpha n * 255 / 4 (0 with none).
void orvane_menu_driver_model_reduce(const uint32_t* colour, const uint32_t* depth, uint32_t n, uint32_t* out);
// Blits an image over the logical rectangle (nearest sampling, alpha-blended, alpha 0 skipped).
void orvane_menu_driver_model_blit(const ui_image* image, orvane_software_frame* frame, int32_t x, int32_t y,
                                   int32_t width, int32_t height);
