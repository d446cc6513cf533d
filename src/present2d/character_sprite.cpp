/*
 * Draws paletted 4-bit sprites into a software frame by walking the destination pixels and working
 * back to a source texel through 8.8 steps. Two families share the helpers at the top:
 * render_affine_axes derives its output box from the steps, while the oam functions keep a fixed
 * box of N or 2N and let the steps decide how much of it is covered. Calls that take a pose look
 * up a frame first, then hand over to one of those loops. The projected path also takes size,
 * steps and centre from a depth band. No state is kept between calls.
 */
#include "present2d/character_sprite.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int64_t k_side = 64;

// Widened to signed 64 bits so that positions left of or above the frame stay negative in the
// arithmetic below.
int64_t frame_scale(const orvane_software_frame* frame) {
    return static_cast<int64_t>(orvane_software_frame_scale(frame));
}

bool frame_usable(const orvane_software_frame* frame) { return frame != nullptr && frame->pixels != nullptr; }

// Texel values are nibbles, 0 to 15, and index the palette with no further check, so 16 entries
// are the minimum.
bool palette_usable(const orvane_character_asset* asset) {
    return asset->palette != nullptr && asset->palette_colours >= 16;
}

// Index of texel (x, y) of a 4-bit tiled image of edge t; 0 is transparent.
uint8_t texel(const uint8_t* plane, int64_t t, int64_t x, int64_t y) {
    // The image is stored as 8x8 tiles of 32 bytes, 4 bytes per texel row, the left texel of a
    // pair in the low nibble. With t = 64, texel (13, 9) is in tile 1 * 8 + 1 = 9, so its byte is
    // 9 * 32 + 1 * 4 + 2 = 294, and odd x takes the high nibble.
    const uint8_t byte = plane[((y / 8) * (t / 8) + x / 8) * 32 + (y % 8) * 4 + (x % 8) / 2];
    return (x & 1) ? static_cast<uint8_t>(byte >> 4) : static_cast<uint8_t>(byte & 0x0F);
}

// The hardware's arithmetic shift rounds toward minus infinity; C++ division truncates.
int64_t divide(int64_t a, int64_t b, bool floor_rounding) {
    // For -3 / 2 the quotient is -1 with a remainder, and the signs differ, so floor rounding
    // gives -2. Exact quotients are left alone.
    int64_t q = a / b;
    if (floor_rounding && (a % b) != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

// 256 is 1.0 in 8.8, so a zero step means unscaled. It also keeps zero out of the divisions by a
// step.
uint16_t step_or_default(uint16_t step) { return step == 0 ? 256 : step; }

// The whole frame has to fit in the sheet, not just its first byte. The 64-bit index keeps the
// product from wrapping.
bool frame_index_valid(const orvane_character_asset* asset, uint64_t index) {
    if (asset->sheet == nullptr || index >= asset->frame_count) return false;
    return (index + 1) * ORVANE_CHARACTER_FRAME_BYTES <= asset->sheet_bytes;
}

// pose_map_entry folds poses 0 to 127 onto entries 0 to 63, so a table of 64 covers them.
bool pose_map_usable(const orvane_character_asset* asset) {
    return asset->frame_table != nullptr && asset->frame_table_length >= 64;
}

// A pose of 64 or more shows the pose map entry 127 - pose, mirrored.
uint8_t pose_map_entry(const orvane_character_asset* asset, uint8_t pose) {
    // Pose 64 reads entry 63, pose 70 entry 57 and pose 127 entry 0. The caller must have rejected
    // poses above 127, which would give a negative index.
    return asset->frame_table[pose < 64 ? pose : 127 - pose];
}

// The asset pointed at another frame; false when the frame does not exist.
bool with_frame(const orvane_character_asset* asset, uint64_t index, orvane_character_asset* out) {
    if (!frame_index_valid(asset, index)) return false;
    *out = *asset;
    // The copy borrows the sheet's memory, so it is only valid while the original asset's data is.
    // On failure above, out is left untouched.
    out->frame = asset->sheet + index * ORVANE_CHARACTER_FRAME_BYTES;
    out->frame_bytes = ORVANE_CHARACTER_FRAME_BYTES;
    out->frame_index = static_cast<uint32_t>(index);
    return true;
}

bool view_frame(const orvane_character_asset* asset, uint8_t pose, orvane_character_asset* out) {
    if (asset == nullptr || pose > 127 || !pose_map_usable(asset)) return false;
    return with_frame(asset, pose_map_entry(asset, pose), out);
}

// Check shared by the oam draws. They address the sheet by frame index, so asset->frame is not
// required here, unlike in render_affine_axes.
bool oam_inputs_valid(const orvane_character_asset* asset, const orvane_software_frame* frame, uint32_t frame_index) {
    return asset != nullptr && frame_usable(frame) && palette_usable(asset) &&
           asset->sheet_bytes >= ORVANE_CHARACTER_FRAME_BYTES && frame_index_valid(asset, frame_index);
}

void store_texel(orvane_software_frame* frame, const orvane_character_asset* asset, int64_t column, int64_t row,
                 uint8_t index) {
    // Palette entry 0 is never drawn. Frame bounds, row clip and depth are left to the store call,
    // so callers may pass rows that are clipped away.
    if (index != 0) orvane_software_frame_store_rgb_physical(frame, column, row, color_to_rgb(asset->palette[index]));
}

}  // namespace

// Draws asset->frame scaled about the middle of its 64x64 box, or standing on the box's bottom
// edge when bottom_anchor is set. Mirroring flips the texel coordinate, not the box, so the
// covered area stays the same.
int render_affine_axes(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x, int32_t y,
                       uint8_t mirror_x, uint8_t mirror_y, uint16_t step_x, uint16_t step_y, uint8_t bottom_anchor) {
    if (asset == nullptr || !frame_usable(frame) || asset->frame == nullptr ||
        asset->frame_bytes < ORVANE_CHARACTER_FRAME_BYTES || !palette_usable(asset) || asset->width != 64 ||
        asset->height != 64)
        return 0;
    const int64_t s = frame_scale(frame);
    const int64_t sx = step_or_default(step_x), sy = step_or_default(step_y);
    // Output size in physical pixels, rounded up so that a last partly covered pixel is kept. At
    // scale 1 a step of 512 gives 32 columns, a step of 300 gives 55 and a step of 128 gives 128.
    const int64_t wd = (k_side * s * 256 + sx - 1) / sx, hd = (k_side * s * 256 + sy - 1) / sy;
    // Half of the size difference goes on the left: 32 columns start at x + 16, while 128 columns
    // start at x - 32.
    const int64_t x0 = x * s + (k_side * s - wd) / 2;
    const int64_t y0 = bottom_anchor ? y * s + (k_side * s - hd) : y * s + (k_side * s - hd) / 2;
    const int64_t width = static_cast<int64_t>(frame->width) * s, height = static_cast<int64_t>(frame->height) * s;
    // A sprite wholly past the right or bottom edge is a success with nothing drawn. One wholly
    // past the left or top leaves the ranges below empty.
    if (x0 >= width || y0 >= height) return 1;
    // Clipping moves the loop bounds but keeps c and r relative to the sprite's own corner, so a
    // partly hidden sprite still samples the right texels.
    const int64_t c0 = std::max<int64_t>(0, -x0), c1 = std::min(wd, width - x0);
    const int64_t r0 = std::max<int64_t>(0, -y0), r1 = std::min(hd, height - y0);
    for (int64_t r = r0; r < r1; ++r) {
        int64_t v = std::min<int64_t>(63, (r * sy) / (256 * s));
        if (mirror_y) v = 63 - v;
        for (int64_t c = c0; c < c1; ++c) {
            // c counts physical pixels, hence the extra division by the scale. At scale 2 and step
            // 256, column 5 reads texel 5 * 256 / 512 = 2.
            int64_t u = std::min<int64_t>(63, (c * sx) / (256 * s));
            if (mirror_x) u = 63 - u;
            store_texel(frame, asset, x0 + c, y0 + r, texel(asset->frame, k_side, u, v));
        }
    }
    return 1;
}

int orvane_character_render(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x, int32_t y,
                            uint8_t mirror_x, uint8_t mirror_y) {
    return render_affine_axes(asset, frame, x, y, mirror_x, mirror_y, 256, 256, 0);
}

int orvane_character_render_affine(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                                   int32_t y, uint8_t mirror_x, uint8_t mirror_y, uint16_t step) {
    return render_affine_axes(asset, frame, x, y, mirror_x, mirror_y, step, step, 0);
}

int orvane_character_render_view_scaled(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                                        int32_t y, uint8_t pose, uint8_t mirror_y, uint16_t step_x, uint16_t step_y,
                                        uint8_t bottom_anchor) {
    orvane_character_asset view{};
    if (!view_frame(asset, pose, &view)) return 0;
    // The pose map only holds one facing, so poses from 64 on get their horizontal flip here.
    return render_affine_axes(&view, frame, x, y, pose >= 64 ? 1 : 0, mirror_y, step_x, step_y, bottom_anchor);
}

int orvane_character_render_view(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                                 int32_t y, uint8_t pose, uint8_t mirror_y) {
    return orvane_character_render_view_scaled(asset, frame, x, y, pose, mirror_y, 256, 256, 0);
}

int orvane_character_render_view_affine(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                                        int32_t y, uint8_t pose, uint8_t mirror_y, uint16_t step) {
    return orvane_character_render_view_scaled(asset, frame, x, y, pose, mirror_y, step, step, 0);
}

namespace {

// Raises the sprite so that its feet stay where a 1:1 sprite's would be.
int32_t feet_y(int32_t y, uint16_t step_y) {
    // 3584 is 14 * 256, so the term is the on-screen length of 14 texels. At step 256 it is 14 and
    // y is unchanged; at 512 it is 7 and y grows by 7; at 128 it is 28 and y drops by 14. In each
    // case the row 14 texels below the sprite's centre lands where it would unscaled.
    return y - static_cast<int32_t>(3584u / step_or_default(step_y)) + 14;
}

}  // namespace

int orvane_character_render_driver_view(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                                        int32_t y, uint8_t pose, uint16_t step_x, uint16_t step_y) {
    orvane_character_asset view{};
    if (!view_frame(asset, pose, &view)) return 0;
    // The box is already shifted by feet_y, so the draw stays centred rather than bottom anchored;
    // using both would move the sprite twice.
    return render_affine_axes(&view, frame, x, feet_y(y, step_y), pose >= 64 ? 1 : 0, 0, step_x, step_y, 0);
}

int orvane_character_render_driver_pose(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                                        int32_t y, const uint8_t* pose, uint16_t step_x, uint16_t step_y) {
    if (asset == nullptr || pose == nullptr || (pose[0] & 0x80) != 0 || pose[2] > 1) return 0;
    orvane_character_asset view{};
    // Zero and numbers past frame_count fall back to the pose map. A number below frame_count
    // whose data does not fit in the sheet fails the draw instead.
    if (pose[1] != 0 && pose[1] < asset->frame_count) {
        if (!with_frame(asset, pose[1], &view)) return 0;
    } else if (!view_frame(asset, pose[0], &view)) {
        return 0;
    }
    // The flip comes from pose[2] alone. A pose of 64 or more picks the folded frame but does not
    // mirror by itself.
    return render_affine_axes(&view, frame, x, feet_y(y, step_y), pose[2], 0, step_x, step_y, 0);
}

// Picks the 16, 32 or 64 texel plane for a sprite of the given size. The index is not checked
// against the sheet here; the draws do that through oam_inputs_valid before calling.
const uint8_t* character_lod_texture(const orvane_character_asset* asset, uint32_t frame_index, uint32_t size,
                                     uint32_t scale, int16_t pa, int16_t pd, uint8_t level, uint32_t* out_edge) {
    if (asset == nullptr || out_edge == nullptr) return nullptr;
    const uint32_t s = scale == 0 ? 1 : scale;
    // The smaller planes are only read for frames 0 to 24; higher frames use the 64 texel sheet.
    const bool detail = frame_index <= 24;
    const bool has16 = detail && asset->plane_b != nullptr, has32 = detail && asset->plane_a != nullptr;
    // The smaller step is the axis with the greater magnification, which needs the most texels.
    // Widening before abs keeps -32768 valid, and the sign, which only mirrors, is dropped.
    const uint32_t m = std::min<uint32_t>(static_cast<uint16_t>(std::abs(static_cast<int32_t>(pa))),
                                          static_cast<uint16_t>(std::abs(static_cast<int32_t>(pd))));
    // Physical pixels the sprite would span, rounded up: size 16 at scale 3 and step 256 needs 48.
    // A zero step would divide by zero and asks for the largest plane.
    uint64_t needed = m == 0 ? 64 : (static_cast<uint64_t>(size) * s * 256 + m - 1) / m;
    uint32_t wanted = size;
    // Level 0 stays at the sprite's own size at scale 1. On a scaled frame it doubles until the
    // need is met: for 48, 16 becomes 32 and then 64.
    if (level == 0) {
        if (s >= 2)
            while (wanted < std::min<uint64_t>(needed, 64)) wanted *= 2;
    } else {
        const uint32_t edges[3] = {has16 ? 16u : 0u, has32 ? 32u : 0u, 64u};
        const uint32_t n = size == 16 ? 0 : size == 32 ? 1
                                                       : 2;
        // The need never falls below the sprite's own plane, so a shrunken sprite does not pick a
        // coarser one.
        if (edges[n] != 0) needed = std::max<uint64_t>(needed, edges[n]);
        uint32_t best = 0;
        // Finds the smallest available plane that meets the need. Level 1 then goes one step
        // finer: size 16 at scale 1 and step 256 finds 16 and takes 32 if that plane exists, else
        // 64. Level 2 and above go straight to 64.
        for (const uint32_t candidate : {edges[n], edges[0], edges[1]})
            if (candidate != 0 && candidate >= needed && (best == 0 || candidate < best)) best = candidate;
        if (best == 0 && needed <= 64) best = 64;
        if (level >= 2)
            wanted = 64;
        else if (best == 16)
            wanted = has32 ? 32 : 64;
        else
            wanted = 64;
    }
    if (wanted == 16 && has16) {
        *out_edge = 16;
        return asset->plane_b + static_cast<size_t>(frame_index) * ORVANE_CHARACTER_PLANE_B_BYTES;
    }
    // A missing 16 plane is replaced by the 32 one only on a scaled frame; at scale 1 it falls
    // through to the sheet.
    if ((wanted == 32 && has32) || (wanted == 16 && !has16 && s >= 2 && has32)) {
        *out_edge = 32;
        return asset->plane_a + static_cast<size_t>(frame_index) * ORVANE_CHARACTER_PLANE_A_BYTES;
    }
    *out_edge = 64;
    return asset->sheet + static_cast<size_t>(frame_index) * ORVANE_CHARACTER_FRAME_BYTES;
}

// Works out which plane the sprite would use with no detail level and compares both pointer and
// edge. Scaled frames answer 0, since choose already samples finely for them.
int character_lod_texture_changed(const orvane_character_asset* asset, uint32_t frame_index, uint32_t size,
                                  uint32_t scale, const uint8_t* texture, uint32_t edge, uint8_t level) {
    if (asset == nullptr || (scale == 0 ? 1 : scale) != 1 || level == 0) return 0;
    const bool detail = frame_index <= 24;
    const uint8_t* own = asset->sheet + static_cast<size_t>(frame_index) * ORVANE_CHARACTER_FRAME_BYTES;
    uint32_t own_edge = 64;
    if (size == 16 && detail && asset->plane_b != nullptr) {
        own = asset->plane_b + static_cast<size_t>(frame_index) * ORVANE_CHARACTER_PLANE_B_BYTES;
        own_edge = 16;
    } else if (size == 32 && detail && asset->plane_a != nullptr) {
        own = asset->plane_a + static_cast<size_t>(frame_index) * ORVANE_CHARACTER_PLANE_A_BYTES;
        own_edge = 32;
    }
    return (own != texture || own_edge != edge) ? 1 : 0;
}

namespace {

// Result of the plane choice as the oam loops use it. The edge is never below the sprite size, so
// k is 1, 2 or 4.
struct lod_choice {
    const uint8_t* plane;
    int64_t edge;
    int64_t k;  // texels per coarse sprite pixel
    // When set, texels are located from the physical pixel itself; otherwise one texel in every k
    // is taken, which keeps the look of a size-N sprite.
    bool fine;
};

// Needs a size of 16, 32 or 64 and a frame index already checked, as its callers ensure.
lod_choice choose(const orvane_character_asset* asset, const orvane_software_frame* frame, uint32_t index,
                  uint32_t size, int16_t pa, int16_t pd) {
    const uint32_t s = static_cast<uint32_t>(frame_scale(frame));
    uint32_t edge = 64;
    const uint8_t* plane = character_lod_texture(asset, index, size, s, pa, pd, frame->artwork_lod, &edge);
    const bool changed = character_lod_texture_changed(asset, index, size, s, plane, edge, frame->artwork_lod) != 0;
    return {plane, edge, static_cast<int64_t>(edge / size), s >= 2 || changed};
}

}  // namespace

// Draws into a fixed box of size by size logical pixels with its corner at x, y. centre_row is the
// box row that maps to the texture's middle row; columns scale about the box's middle. The mirror
// flag flips columns only.
int render_slot_oam_lod(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x, int32_t y,
                        uint32_t frame_index, uint32_t size, int16_t pa, int16_t pd, int32_t centre_row,
                        uint8_t floor_rounding, uint8_t mirror, uint8_t physical) {
    if (size != 16 && size != 32 && size != 64) return 0;
    if (!oam_inputs_valid(asset, frame, frame_index)) return 0;
    const lod_choice t = choose(asset, frame, frame_index, size, pa, pd);
    const int64_t s = frame_scale(frame), n = size, h = n / 2, d = 256 * s;
    const bool fl = floor_rounding != 0;
    const int64_t left = physical ? x : static_cast<int64_t>(x) * s;
    const int64_t top = physical ? y : static_cast<int64_t>(y) * s;
    const int64_t width = static_cast<int64_t>(frame->width) * s, height = static_cast<int64_t>(frame->height) * s;
    // The rows this draw may touch; a sprite wholly outside them costs no column table.
    int64_t first_row = std::max<int64_t>(0, top), last_row = std::min(top + n * s, height);
    // The path without depth writes straight into the pixel buffer, so the frame's height and row
    // clip must both be settled here, before the loops.
    orvane_software_frame_clip_rows(frame, &first_row, &last_row);
    if (first_row >= last_row) return 1;
    // The texel column of every sprite column depends on the column alone: worked out once per
    // sprite as the texel's byte within a texel row (doubled, plus 1 for the high nibble), or -1
    // where nothing is drawn. The sprite is at most 64 * 8 physical columns wide.
    int32_t columns[64 * 8];
    const int64_t c0 = std::max<int64_t>(0, -left), c1 = std::min(n * s, width - left);
    for (int64_t c = c0; c < c1; ++c) {
        const int64_t dx = c - h * s;
        // Position in size-N sprite pixels. For size 32 at scale 1 and pa = 512, column 0 gives 16
        // - 32 = -16 and is empty, column 8 gives 0 and column 23 gives 30, so the picture fills
        // the middle half of the box.
        const int64_t vx = h + divide(dx * pa, d, fl);
        int64_t tx = 0;
        if (t.fine) {
            // Multiplying by k before dividing keeps the sub-pixel part. With size 16, edge 64,
            // scale 2 and pa = 256, column 5 gives 32 - 22 = 10, where the coarse branch would
            // give 4 * 2 = 8.
            tx = t.edge / 2 + divide(dx * pa * t.k, d, fl);
            if (mirror) tx = t.edge - 1 - tx;
        } else {
            tx = mirror ? t.k * (n - 1 - vx) : t.k * vx;
        }
        // vx is tested even for fine sampling, so both modes share the size-N sprite's limits. For
        // tx = 13 the code is (32 + 2) * 2 + 1 = 69: byte 34, high nibble.
        columns[c] = vx < 0 || vx >= n || tx < 0 || tx >= t.edge
                         ? -1
                         : static_cast<int32_t>(((tx / 8) * 32 + (tx % 8) / 2) * 2 + (tx & 1));
    }
    uint32_t colours[16];
    for (uint32_t i = 0; i < 16; ++i) colours[i] = color_to_rgb(asset->palette[i]);
    const orvane_software_depth_target* depth = frame->depth;
    // With a depth target in effect pixels must go through the store call, which compares and
    // updates depth. Otherwise they can be written directly, as rows and columns are already
    // clipped.
    const bool tested = depth != nullptr && depth->current != 0 && depth->depth != nullptr;
    const size_t stride = orvane_software_frame_stride(frame);
    for (int64_t r = first_row - top; r < last_row - top; ++r) {
        const int64_t py = top + r;
        const int64_t dy = r - static_cast<int64_t>(centre_row) * s;
        const int64_t vy = h + divide(dy * pd, d, fl);
        const int64_t ty = t.fine ? t.edge / 2 + divide(dy * pd * t.k, d, fl) : t.k * vy;
        if (vy < 0 || vy >= n || ty < 0 || ty >= t.edge) continue;
        // Start of the texel row within its row of tiles; the column code adds the rest. Row 9 of
        // a 64 plane starts at 8 * 32 + 4 = 260, and column 13 adds 34, the same 294 that texel()
        // computes.
        const uint8_t* texel_row = t.plane + ((ty / 8) * (t.edge / 8) * 32 + (ty % 8) * 4);
        uint32_t* out = frame->pixels + static_cast<size_t>(py) * stride;
        for (int64_t c = c0; c < c1; ++c) {
            const int32_t code = columns[c];
            if (code < 0) continue;
            const uint8_t byte = texel_row[code >> 1];
            const uint8_t index = (code & 1) ? static_cast<uint8_t>(byte >> 4) : static_cast<uint8_t>(byte & 0x0F);
            if (index == 0) continue;
            if (tested)
                orvane_software_frame_store_rgb_physical(frame, left + c, py, colours[index]);
            else
                out[left + c] = colours[index];
        }
    }
    return 1;
}

int orvane_character_render_slot_oam_lod(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                                         int32_t y, uint32_t frame_index, uint32_t size, int16_t pa, int16_t pd,
                                         int32_t centre_row, uint8_t floor_rounding) {
    return render_slot_oam_lod(asset, frame, x, y, frame_index, size, pa, pd, centre_row, floor_rounding, 0, 0);
}

int orvane_character_render_view_oam_lod(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                                         int32_t y, uint8_t pose, uint32_t size, int16_t pa, int16_t pd,
                                         int32_t centre_row, uint8_t floor_rounding) {
    // Only the frame is looked up. The flip for poses from 64 on is not applied, so it has to come
    // from a negative pa.
    if (asset == nullptr || pose > 127 || !pose_map_usable(asset)) return 0;
    return render_slot_oam_lod(asset, frame, x, y, pose_map_entry(asset, pose), size, pa, pd, centre_row,
                               floor_rounding, 0, 0);
}

int orvane_character_render_view_oam_affine(const orvane_character_asset* asset, orvane_software_frame* frame,
                                            int32_t x, int32_t y, uint8_t pose, int16_t pa, int16_t pd,
                                            int32_t centre_row) {
    // Passes 0 for floor_rounding, so offsets truncate toward the centre. At pa = 128 and scale 1,
    // offsets -1, 0 and 1 all read column 32, where flooring would send -1 to column 31.
    return orvane_character_render_view_oam_lod(asset, frame, x, y, pose, 64, pa, pd, centre_row, 0);
}

// The doubled box gives enlarged sprites room. At pa = 128 the 128 columns run from texel 0 to 63,
// while a 64 box would show only 16 to 47. At 256 the frame fills just the middle 64 columns.
// Samples the sheet directly and always rounds down.
int render_slot_oam_double(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x, int32_t y,
                           uint32_t frame_index, int16_t pa, int16_t pd, uint8_t physical) {
    if (!oam_inputs_valid(asset, frame, frame_index)) return 0;
    const uint8_t* plane = asset->sheet + static_cast<size_t>(frame_index) * ORVANE_CHARACTER_FRAME_BYTES;
    const int64_t s = frame_scale(frame), d = 256 * s;
    const int64_t left = physical ? x : static_cast<int64_t>(x) * s;
    const int64_t top = physical ? y : static_cast<int64_t>(y) * s;
    const int64_t width = static_cast<int64_t>(frame->width) * s, height = static_cast<int64_t>(frame->height) * s;
    for (int64_t r = 0; r < 128 * s; ++r) {
        const int64_t py = top + r;
        const int64_t ty = 32 + divide((r - 64 * s) * pd, d, true);
        if (py < 0 || py >= height || ty < 0 || ty > 63) continue;
        for (int64_t c = 0; c < 128 * s; ++c) {
            const int64_t px = left + c;
            const int64_t tx = 32 + divide((c - 64 * s) * pa, d, true);
            if (px < 0 || px >= width || tx < 0 || tx > 63) continue;
            store_texel(frame, asset, px, py, texel(plane, 64, tx, ty));
        }
    }
    return 1;
}

int orvane_character_render_slot_oam_double(const orvane_character_asset* asset, orvane_software_frame* frame,
                                            int32_t x, int32_t y, uint32_t frame_index, int16_t pa, int16_t pd) {
    return render_slot_oam_double(asset, frame, x, y, frame_index, pa, pd, 0);
}

int orvane_character_render_view_oam_double(const orvane_character_asset* asset, orvane_software_frame* frame,
                                            int32_t x, int32_t y, uint8_t pose, int16_t pa, int16_t pd) {
    if (asset == nullptr || pose > 127 || !pose_map_usable(asset)) return 0;
    return render_slot_oam_double(asset, frame, x, y, pose_map_entry(asset, pose), pa, pd, 0);
}

int render_slot_oam_lod_double(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x,
                               int32_t y, uint32_t frame_index, uint32_t size, int16_t pa, int16_t pd,
                               uint8_t physical) {
    // For size 64 the plane choice always ends at the sheet with k = 1, so the plain double draw
    // gives the same texels.
    if (size == 64) return render_slot_oam_double(asset, frame, x, y, frame_index, pa, pd, physical);
    if (size != 16 && size != 32) return 0;
    if (!oam_inputs_valid(asset, frame, frame_index)) return 0;
    const lod_choice t = choose(asset, frame, frame_index, size, pa, pd);
    const int64_t s = frame_scale(frame), n = size, d = 256 * s;
    const int64_t left = physical ? x : static_cast<int64_t>(x) * s;
    const int64_t top = physical ? y : static_cast<int64_t>(y) * s;
    const int64_t width = static_cast<int64_t>(frame->width) * s, height = static_cast<int64_t>(frame->height) * s;
    for (int64_t r = 0; r < 2 * n * s; ++r) {
        const int64_t py = top + r;
        // Same sampling as render_slot_oam_lod, but the origin is n * s, the middle of the 2N box,
        // on both axes. The vx and vy tests trim it to the size-N sprite.
        const int64_t vy = n / 2 + divide((r - n * s) * pd, d, true);
        const int64_t ty = t.fine ? t.edge / 2 + divide((r - n * s) * pd * t.k, d, true) : t.k * vy;
        if (py < 0 || py >= height || vy < 0 || vy >= n || ty < 0 || ty >= t.edge) continue;
        for (int64_t c = 0; c < 2 * n * s; ++c) {
            const int64_t px = left + c;
            const int64_t vx = n / 2 + divide((c - n * s) * pa, d, true);
            const int64_t tx = t.fine ? t.edge / 2 + divide((c - n * s) * pa * t.k, d, true) : t.k * vx;
            if (px < 0 || px >= width || vx < 0 || vx >= n || tx < 0 || tx >= t.edge) continue;
            store_texel(frame, asset, px, py, texel(t.plane, t.edge, tx, ty));
        }
    }
    return 1;
}

int orvane_character_render_view_oam_lod_double(const orvane_character_asset* asset, orvane_software_frame* frame,
                                                int32_t x, int32_t y, uint8_t pose, uint32_t size, int16_t pa,
                                                int16_t pd) {
    if (asset == nullptr || pose > 127 || !pose_map_usable(asset)) return 0;
    return render_slot_oam_lod_double(asset, frame, x, y, pose_map_entry(asset, pose), size, pa, pd, 0);
}

int orvane_character_projection_geometry(const orvane_software_frame* frame, const orvane_character_depth_bands* bands,
                                         const orvane_projected_point* point, uint16_t scale_a, uint16_t step_x,
                                         uint16_t step_y, int8_t lift, orvane_character_sprite_geometry* out) {
    if (frame == nullptr || bands == nullptr || point == nullptr || out == nullptr) return 0;
    // Depths of 32768 and more turn negative here and are rejected together with zero.
    const int16_t depth = static_cast<int16_t>(point->depth);
    if (depth <= 0) return 0;
    const orvane_driver_projection_record* band = nullptr;
    // The first record whose limit reaches the depth wins, so the records have to be in ascending
    // order of depth_limit.
    for (const orvane_driver_projection_record& record : bands->records)
        if (record.depth_limit >= static_cast<uint16_t>(depth)) {
            band = &record;
            break;
        }
    if (band == nullptr) {
        *out = {};
        return 1;
    }
    const int64_t n = band->frame_size;
    if (n != 16 && n != 32 && n != 64) return 0;
    // A smaller frame has fewer texels for the same on-screen size, so its step shrinks by 64 / n.
    // With scale_a 256 and n = 16 the factor is 64; an input step of 256 then becomes 64, and at
    // depth 1024 it ends as 64 * 1024 / 256 = 256, one texel per pixel.
    const uint64_t o = static_cast<uint64_t>(scale_a == 0 ? 256 : scale_a) / static_cast<uint64_t>(64 / n);
    const auto step = [&](uint16_t input) {
        const uint64_t scaled = ((static_cast<uint64_t>(step_or_default(input)) * o) / 256) % 65536;
        return static_cast<int64_t>(((scaled * static_cast<uint64_t>(depth)) / 256) % 65536);
    };
    const int64_t r = step(step_x), t = step(step_y);
    // Zero would divide by zero below, and steps above 32767 would not fit the signed 16-bit
    // values the draws take.
    if (r < 1 || r > 32767 || t < 1 || t > 32767) return 0;
    const int64_t s = frame_scale(frame);
    const int64_t ox = band->offset_x, oy = band->offset_y, e = lift;
    // A negative offset is divided one texel further right and the pixel taken back from the
    // point. At step 256 the two cancel; at 512 and scale 1, n / 2 + ox = 8 gives 9 / 2 - 1 = 3
    // instead of 4.
    const int64_t shift = ox < 0 ? 1 : 0;
    orvane_character_sprite_geometry g{};
    g.size = static_cast<uint16_t>(n);
    g.step_x = static_cast<uint16_t>(r);
    g.step_y = static_cast<uint16_t>(t);
    g.centre_x = static_cast<int32_t>((point->x - shift) * s + (s * 256 * (n / 2 + ox + shift)) / r);
    const int64_t lifted = (s * 256 * (n / 2 + oy + e)) / t;
    g.centre_y = static_cast<int32_t>(point->y * s + lifted);
    // The part of centre_y that comes from the lift, taken as a difference of two truncated
    // quotients. At scale 1, step 512, n / 2 + oy = 16 and a lift of 3 it is 9 - 8 = 1.
    g.lift = static_cast<int32_t>(lifted - (s * 256 * (n / 2 + oy)) / t);
    // Only an enlarged sprite can outgrow its box, so the band's mode matters only when a step is
    // below 256.
    g.double_size = ((t < 256 || r < 256) && band->mode != 0) ? 1 : 0;
    *out = g;
    return 1;
}

int orvane_character_render_driver_pose_projected(const orvane_character_asset* asset, orvane_software_frame* frame,
                                                  const orvane_character_depth_bands* bands,
                                                  const orvane_projected_point* point, const uint8_t* pose,
                                                  uint16_t scale_a, uint16_t step_x, uint16_t step_y, int8_t lift) {
    if (asset == nullptr || frame == nullptr || pose == nullptr || bands == nullptr || point == nullptr) return 0;
    if ((pose[0] & 0x80) != 0 || pose[2] > 1 || !pose_map_usable(asset)) return 0;
    if (static_cast<int16_t>(point->depth) <= 0) return 0;
    orvane_character_sprite_geometry g{};
    if (!orvane_character_projection_geometry(frame, bands, point, scale_a, step_x, step_y, lift, &g)) return 0;
    // Size 0 marks a point beyond the last band, a success with nothing to draw.
    if (g.size == 0) return 1;
    uint32_t index = pose_map_entry(asset, pose[0]);
    // The explicit frame is used only up close at full size; farther away the pose map's frame is
    // shown.
    if (pose[1] != 0 && pose[1] < asset->frame_count && point->depth <= 511 && g.size == 64) index = pose[1];
    const int64_t s = frame_scale(frame);
    // Half the box's edge, turning the centre into a corner. With size 32 at scale 2 it is 32 for
    // the single box and 64 for the double one.
    const int64_t w = g.double_size ? g.size * s : (g.size / 2) * s;
    const int32_t left = static_cast<int32_t>(g.centre_x - w), top = static_cast<int32_t>(g.centre_y - w);
    // Unscaled sprites mirror through the flag, which maps columns 0 to 31 of a size 32 sprite
    // onto 31 to 0. A step of -256 would map column 0 to 32, outside the sprite, and lose a
    // column.
    if (g.step_x == 256 && g.step_y == 256)
        return render_slot_oam_lod(asset, frame, left, top, index, g.size, 256, 256, g.size / 2, 1, pose[2], 1);
    const int16_t pa = static_cast<int16_t>(pose[2] ? -static_cast<int32_t>(g.step_x) : g.step_x);
    const int16_t pd = static_cast<int16_t>(g.step_y);
    if (g.double_size) return render_slot_oam_lod_double(asset, frame, left, top, index, g.size, pa, pd, 1);
    return render_slot_oam_lod(asset, frame, left, top, index, g.size, pa, pd, g.size / 2, 1, 0, 1);
}

int orvane_character_render_driver_projected(const orvane_character_asset* asset, orvane_software_frame* frame,
                                             const orvane_character_depth_bands* bands,
                                             const orvane_projected_point* point, uint8_t pose, uint16_t scale_a,
                                             uint16_t step_x, uint16_t step_y, int8_t lift) {
    // No explicit frame, and the flip follows the same split at 64 as the pose map. Poses above
    // 127 are rejected by the bit 7 test in the call below.
    const uint8_t bytes[3] = {pose, 0, static_cast<uint8_t>(pose > 63 ? 1 : 0)};
    return orvane_character_render_driver_pose_projected(asset, frame, bands, point, bytes, scale_a, step_x, step_y,
                                                         lift);
}
