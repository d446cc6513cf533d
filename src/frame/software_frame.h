// The software frame: caller-owned ARGB pixels seen at a logical size, where every logical pixel
// is a square block of `scale` by `scale` physical pixels. Drawing code works in logical pixels,
// so the same code gives a sharper picture on a scaled frame. Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

struct orvane_ui_text_overrides;

// An optional depth test for writes, owned by whoever hangs it on a frame. Smaller is nearer.
struct orvane_software_depth_target {
    uint32_t* depth;       // one entry per physical pixel
    size_t stride;         // entries from one physical row to the next
    uint32_t current;      // depth of what is drawn now; 0 switches the test off
    uint32_t* depth_copy;  // optional second plane written wherever a write passes
};

struct orvane_software_frame {
    uint32_t* pixels;                         // physical pixels, row-major, 0xAARRGGBB; not owned
    size_t width;                             // logical
    size_t height;                            // logical
    const orvane_ui_text_overrides* ui_text;  // borrowed replacement texts, or null
    uint8_t scale;                            // 1 to 8; 0 reads as 1
    size_t stride;                            // physical pixels per physical row; 0 means width * scale
    uint8_t artwork_lod;                      // 0 original, 1 high, 2 max; only carried here
    orvane_software_depth_target* depth;
    // With row_clip 1 every write skips physical rows outside [row_begin, row_end), and nothing
    // else about a drawing changes (a row worker draws its band of a pass this way).
    uint8_t row_clip;
    size_t row_begin;
    size_t row_end;
};

constexpr size_t ORVANE_NATIVE_WIDTH = 240;

// Effective scale (0 reads as 1) and effective stride (0 reads as width * scale). Inline: the
// sprite renderers ask for them once a pixel.
inline size_t orvane_software_frame_scale(const orvane_software_frame* frame) {
    return frame == nullptr || frame->scale == 0 ? 1 : frame->scale;
}
inline size_t orvane_software_frame_stride(const orvane_software_frame* frame) {
    if (frame == nullptr) return 0;
    return frame->stride != 0 ? frame->stride : frame->width * orvane_software_frame_scale(frame);
}

// Whether a write may touch physical row `row` under the frame's row clip (the frame's own
// bounds are checked apart). Inline: the sprite renderers ask once a row or a pixel.
inline bool orvane_software_frame_row_open(const orvane_software_frame* frame, int64_t row) {
    return frame->row_clip == 0 ||
           (row >= 0 && static_cast<uint64_t>(row) >= frame->row_begin && static_cast<uint64_t>(row) < frame->row_end);
}
// Whether any of physical rows [first, last) is open under the row clip (a drawing with nothing
// to check passes over a piece that meets none).
inline bool orvane_software_frame_rows_open(const orvane_software_frame* frame, int64_t first, int64_t last) {
    return frame->row_clip == 0 ||
           (last > static_cast<int64_t>(frame->row_begin) && first < static_cast<int64_t>(frame->row_end));
}
// Physical rows [*first, *last) narrowed to the row clip (left as they are without one).
inline void orvane_software_frame_clip_rows(const orvane_software_frame* frame, int64_t* first, int64_t* last) {
    if (frame->row_clip == 0) return;
    const int64_t begin = static_cast<int64_t>(frame->row_begin), end = static_cast<int64_t>(frame->row_end);
    if (*first < begin) *first = begin;
    if (*last > end) *last = end;
    if (*last < *first) *last = *first;
}

// 1 and a frame at scale 1 without stride, text table, depth or row clip; 0 (record untouched) for a null
// frame or pixels, a zero size or a width * height that overflows.
int orvane_software_frame_init(orvane_software_frame* frame, uint32_t* pixels, size_t width, size_t height);
// Every physical pixel (inside the row clip) becomes `colour`, alpha included.
void orvane_software_frame_clear(orvane_software_frame* frame, uint32_t colour);
// Fills the logical rectangle, clipped to the frame and its row clip; honours an active depth
// target.
void orvane_software_frame_rect(orvane_software_frame* frame, uint64_t x, uint64_t y, uint64_t w, uint64_t h,
                                uint32_t colour);
// Stores one physical pixel (column x, row y), ignored outside the frame or its row clip. With an active depth
// target (non-zero current depth) a colour whose alpha is 0 is not stored and a nearer stored
// depth keeps the pixel; otherwise the depth and its copy take the current value. The colour is
// written as given.
void orvane_software_frame_store_physical(orvane_software_frame* frame, int64_t x, int64_t y, uint32_t colour);
// Stores one logical pixel (index y * width + x) as its scale x scale block through
// orvane_software_frame_store_physical, so the depth rule is the physical store's. An index
// outside the frame is ignored.
void orvane_software_frame_store(orvane_software_frame* frame, size_t index, uint32_t colour);
// Adds half of `colour` (per channel, saturating) to the logical pixel y * width + x. An index
// outside the frame is ignored.
void orvane_software_frame_add_half(orvane_software_frame* frame, size_t index, uint32_t colour);
// The pixel that add_half leaves without a depth test: half of `colour` added to `old` per
// channel, saturating, alpha 0. For drawing that writes whole rows itself.
uint32_t orvane_software_frame_half_added(uint32_t old, uint32_t colour);
// FNV-1a 32 over whole physical pixel words in row-major order; 0 for a null frame or pixels.
uint32_t orvane_software_frame_checksum(const orvane_software_frame* frame);
// Binary PPM of the physical pixels (alpha dropped); 1 on success.
int orvane_software_frame_write_ppm(const orvane_software_frame* frame, const char* path);
// A 240-column view into the frame (align 0 left, 1 centre, 2 right) without depth target;
// returns `out`, or null for a null frame, pixels or out.
orvane_software_frame* orvane_software_frame_native_view(orvane_software_frame* out,
                                                         const orvane_software_frame* frame, int align);
// Copies the native (centred 240-column) area, one value per logical pixel, tightly packed into
// `out` (min(width, 240) * height values). Does nothing for a null frame, pixels or out.
void orvane_software_frame_copy_native(const orvane_software_frame* frame, uint32_t* out);

// 0x00RRGGBB of a 15-bit BGR colour, each channel widened by bit replication; alpha 0.
uint32_t color_to_rgb(uint16_t colour);
