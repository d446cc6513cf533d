// Page 5, the character select: a 3 x 3 grid of animated driver portraits per driver page, the
// players' cursors and markers, the selected driver's name and big figure. Drivers the game pack
// does not draw (3D and platform drivers) go through callbacks the game shell lends. Also the art
// lookups the race hosts and results use for a driver's roster icon or label.
#pragma once

#include <cstdint>
#include "canvas/menu_names.h"  // driver names drawn in place of the name picture

#include "frontend/frontend_flow.h"
#include "frontend/menu_image.h"

// Callbacks the game shell lends for drivers the game pack does not draw; all optional.
struct orvane_character_menu_hooks {
    // Non-zero when it drew the driver's big figure.
    int (*driver_preview)(void* context, const orvane_frontend_flow* flow, uint32_t driver_id, int32_t x, int32_t y,
                          int32_t size, orvane_software_frame* frame);
    void (*driver_portrait)(void* context, uint32_t driver_id, int32_t x, int32_t y, int32_t width, int32_t height,
                            orvane_software_frame* frame);
    void* context;
};

// The pictures of one grid place.
struct orvane_character_slot_art {
    uint32_t animation_base;  // + 0 idle, + 1 selected, + 2 confirmed
    uint32_t name_id;
    uint32_t figure_id;  // big figure animation
    uint32_t art_slot;   // the grid slot whose cursor frame and anchors the art was made for
};

constexpr uint32_t ORVANE_CHARACTER_ROSTER_ICON = 5;   // exactly 16 x 16
constexpr uint32_t ORVANE_CHARACTER_ROSTER_LABEL = 6;  // 1..40 wide, 1..16 high

// 1 with `out` filled when the grid place holds a driver with art; else 0.
int orvane_character_menu_slot_art(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, uint32_t page,
                                   uint32_t slot, orvane_character_slot_art* out);
// The art of the first present grid entry holding the driver, from a configuration built from the pack.
int orvane_character_menu_driver_art(const orvane_asset_pack* pack, uint32_t driver_id, orvane_character_slot_art* out);
// The name picture of the first grid place holding the driver with art; 0 when none or for id 0.
uint32_t orvane_character_menu_name_id(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                                       uint32_t driver_id);
uint32_t orvane_character_roster_art(uint32_t roster_slot);
// 1 when the roster driver's icon (kind 5) or label (kind 6) is there, valid and of its size.
int orvane_character_roster_image(const orvane_asset_pack* pack, uint32_t roster_id, uint32_t kind,
                                  orvane_native_image* out);
// The offset of the slot's cursor during its entrance (step 0..15); both 0 for slot 9 and up, no
// motion section or a later step.
void orvane_menu_character_anchor(const orvane_frontend_motion* motion, uint32_t slot, uint32_t step, int32_t* dx,
                                  int32_t* dy);

// Draws the frame of an animation at the tick with the rotating draw (width limit 240).
int animation_affine(const orvane_asset_pack* pack, uint32_t animation_id, uint32_t tick,
                     const orvane_frontend_motion* motion, int32_t pivot_x, int32_t pivot_y, int32_t x, int32_t y,
                     int32_t inverse_zoom, int32_t angle, orvane_software_frame* frame);
// The rectangle a picture (or an animation's frame at the tick) covers when drawn at (x, y).
int art_rect(const orvane_asset_pack* pack, uint32_t id, int is_animation, uint32_t tick, int32_t x, int32_t y,
             int32_t* out_x, int32_t* out_y, int32_t* out_width, int32_t* out_height);

// Image result codes; 1 for a cursor above 8 or a driver page beyond the grid.
int orvane_character_menu_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                                 const orvane_character_menu_hooks* hooks, orvane_software_frame* frame);
