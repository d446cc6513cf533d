// The menus' turning preview of a content driver seated on its kart: the driver's and the kart's
// models, the driver's rig and materials loaded once per (pack, driver, kart) and cached; every
// render poses and skins them, fits a camera to their bounds, draws them with the software 3D
// renderer at twice the asked size and reduces that to an anti-aliased image with alpha. Also
// the draw into a software frame and a driver's flat portrait.
#pragma once

#include <cstddef>
#include <cstdint>

#include "canvas/ui_canvas.h"
#include "pack/model_assets.h"
#include "render3d/render_cpu.h"
#include "render3d/render_resources.h"

struct orvane_asset_pack;
struct orvane_software_frame;

// Allocated zero-filled; owned by the modern menu.
struct orvane_menu_driver_model {
    const orvane_asset_pack* pack;  // cache key
    uint32_t driver;
    uint32_t kart;       // as requested; 0 the driver's default
    uint32_t kart_used;  // the kart actually built
    int32_t status;      // 0 nothing built, 1 ready, -1 the build failed (not retried for the key)
    orvane_model_catalog catalog;
    orvane_model_catalog_entry driver_entry;  // private copy, pivot moved onto the kart's seat
    orvane_model_catalog_entry kart_entry;    // the driver's binding over the kart row's mesh
    orvane_render_resources driver_resources;
    orvane_render_material* driver_materials;  // private copies, one per resource material
    orvane_render_resources kart_resources;
    orvane_render_material* kart_materials;
    orvane_render_mesh driver_mesh;  // the resources' mesh over the private materials (and skin)
    orvane_render_mesh kart_mesh;
    orvane_model_rig rig;
    uint32_t rigged;
    orvane_render_vertex* skin;  // one per driver vertex
    double seat[3];              // metres
    double lowest, highest;      // z extent of both posed parts at angle 0
    double radius;               // largest hypot(x, y) of any posed vertex
    orvane_render_cpu renderer;
    uint32_t* colour;  // the 2N x 2N render target
    uint64_t colour_capacity;
    uint32_t* image;  // the N x N result
    uint64_t image_capacity;
};

struct orvane_menu_driver_model_request {
    uint32_t driver;  // not 0
    uint32_t kart;
    uint32_t size;  // 8 to 1024
    double angle;   // finite
    uint32_t tick;
    uint8_t confirmed;
};

orvane_menu_driver_model* orvane_menu_driver_model_create();
// Empties the cache; the renderer and the pixel buffers stay. Null is accepted.
void orvane_menu_driver_model_forget(orvane_menu_driver_model* model);
// Null is accepted.
void orvane_menu_driver_model_destroy(orvane_menu_driver_model* model);
// 1 with the image filled (valid until the next render, forget or destroy); 0 for a refused
// request (nothing printed), a failed build (said once per key) or a failed draw.
int orvane_menu_driver_model_render(orvane_menu_driver_model* model, const orvane_asset_pack* pack,
                                    const orvane_menu_driver_model_request* request, ui_image* out);
// Renders at the frame's physical resolution and blits centred on (centre_x, centre_y).
int orvane_menu_driver_model_draw_frame(orvane_menu_driver_model* model, const orvane_asset_pack* pack,
                                        const orvane_menu_driver_model_request* request,
                                        orvane_software_frame* frame, int32_t centre_x, int32_t centre_y);
// The driver's portrait: the true-colour image of its DRV3 row's portrait material (pixels
// borrowed from the pack); 0 when the row, the material or such an image is missing.
int orvane_menu_driver_portrait(const orvane_asset_pack* pack, uint32_t driver, orvane_native_image* out);
// The driver's flat portrait fitted into the box over an optional background; 0 when it cannot
// be had.
int orvane_menu_driver_portrait_draw_frame(const orvane_asset_pack* pack, uint32_t driver,
                                           orvane_software_frame* frame, int32_t x, int32_t y, int32_t width,
                                           int32_t height, uint32_t background);

// Reduces a 2n x 2n render to n x n: a sample counts where its depth is not 0xFFFFFFFF; the
// colour is the mean of the counted samples and alpha n * 255 / 4 (0 with none).
void orvane_menu_driver_model_reduce(const uint32_t* colour, const uint32_t* depth, uint32_t n, uint32_t* out);
// Blits an image over the logical rectangle (nearest sampling, alpha-blended, alpha 0 skipped).
void orvane_menu_driver_model_blit(const ui_image* image, orvane_software_frame* frame, int32_t x, int32_t y,
                                   int32_t width, int32_t height);
