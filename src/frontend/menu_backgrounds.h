// The moving backgrounds behind the classic menu pages: a 256 x 256 pattern scrolling
// diagonally (optionally added as light over a base pattern), a texture rotating about a point
// right of centre, and on native-width frames an emblem with eight circling satellites. Course
// patterns hold seven 256-row variants that change with the page timer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/frontend_flow.h"
#include "frontend/menu_image.h"

constexpr uint32_t ORVANE_MENU_BASE_PATTERN = 0x21006;
constexpr uint32_t ORVANE_MENU_PATTERN = 0x21002;
constexpr uint32_t ORVANE_MENU_ROTATING_TEXTURE = 0x21003;
constexpr uint32_t ORVANE_MENU_EMBLEM = 0x21004;
constexpr uint32_t ORVANE_MENU_SATELLITE = 0x21005;
constexpr uint32_t ORVANE_COURSE_PATTERN = 0x23000;
constexpr uint32_t ORVANE_COURSE_ROTATING_TEXTURE = 0x23020;
constexpr uint32_t ORVANE_RECORDS_PATTERN = 0x23804;

struct orvane_menu_background_layers {
    orvane_native_image pattern;   // valid when has_pattern
    orvane_native_image rotating;  // valid when has_rotating
    uint8_t has_pattern;
    uint8_t has_rotating;
    int32_t scroll_x;
    int32_t scroll_y;
    int32_t rotation_e;  // cos x 213 / 32768
    int32_t rotation_f;  // sin(-angle) x 213 / 32768
    uint32_t variant;
};

// Opaque fill of variant 0, scrolled. Image result codes; a pattern that is not 256 wide and 256
// or 1792 high counts as missing (2).
int orvane_frontend_pattern_draw(const orvane_asset_pack* pack, uint32_t pattern_id, orvane_software_frame* frame,
                                 int32_t scroll_x, int32_t scroll_y);
// The fill itself; `add` lightens the frame by the pattern instead of covering it.
int pattern_row_draw(const orvane_asset_pack* pack, uint32_t pattern_id, orvane_software_frame* frame,
                     int32_t scroll_x, int32_t scroll_y, uint32_t variant, int add);
void orvane_menu_background_layers_init(orvane_menu_background_layers* layers, const orvane_native_image* pattern,
                                        const orvane_native_image* rotating, const orvane_frontend_flow* flow,
                                        const orvane_frontend_motion* motion);
// The colour at physical (x, y) of a 240-wide area at frame scale `scale`; 0 for scale 0.
uint32_t orvane_menu_background_layers_sample_at(const orvane_menu_background_layers* layers, int64_t x, int64_t y,
                                                 uint32_t scale);
uint32_t orvane_menu_background_layers_sample(const orvane_menu_background_layers* layers, int32_t x, int32_t y,
                                              uint32_t scale);
int orvane_menu_background_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                                  uint32_t pattern_id, uint32_t fallback_image_id, orvane_software_frame* frame);

// Logical columns [from, to) of a frame that a background fill leaves as they are (from = to
// leaves none).
struct column_gap {
    size_t from = 0, to = 0;
    // The centred 240 columns of a wider frame (none on a frame at most 240 wide).
    static column_gap centred_view(const orvane_software_frame* frame);
    // Calls `part` with each span [x0, x1) of [0, width) outside the gap, scaled by `unit`.
    template <class Part>
    void around(size_t width, size_t unit, Part part) const {
        const size_t a = from < width ? from : width, b = to < a ? a : to < width ? to
                                                                                  : width;
        if (a > 0) part(size_t{0}, a * unit);
        if (b < width) part(b * unit, width * unit);
    }
};
// Every physical row becomes opaque black outside the gap.
void clear_around(orvane_software_frame* frame, const column_gap& gap);
// The same render on a frame wider than 240 that leaves its centred 240 columns as they are: the
// presentation draws the page there, whose own background covers that view.
int menu_background_render_around_view(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                                       uint32_t pattern_id, uint32_t fallback_image_id, orvane_software_frame* frame);
