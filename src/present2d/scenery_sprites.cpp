/*
 * Turns a course object's projected depth into a texture step and draws it by inverse mapping:
 * each covered screen pixel looks up its texel, so a larger step gives a smaller sprite. Control
 * enters at render_course_scenery, which settles position, scale and art from a static entry or
 * live prop, offers the object to a bound model first, then passes a one-entry list to
 * render_scenery_precise. That routine handles pack art on scaled frames and otherwise falls back
 * to the integer dispatcher, whose cell and tile branches meet in render_scenery. Both texel paths
 * share orvane_artwork_lod_select, and nothing is remembered between calls.
 */
#include "present2d/sprite_math.h"
#include "present2d/scenery_sprites.h"

#include <algorithm>

#include "base/diagnostic.h"
#include "present2d/character_sprite.h"
#include "present2d/race_presentation.h"
#include "present2d/race_scene.h"
#include "present2d/racer_models.h"
#include "race2d/course_props.h"

namespace {

// Stride of the records in cells, one per distance band. Only bytes 2, 4 and 5 are read here:
// vertical offset, low horizontal offset, then the ninth horizontal bit with the size in the top
// two bits.
constexpr uint32_t k_cell_bytes = 12;

// Both limits are inclusive. The near limit also keeps the step above zero: depth 128 gives 112,
// and even the largest art shift, 3, leaves 14.
bool depth_drawn(uint16_t g) { return g >= ORVANE_SCENERY_NEAREST_DEPTH && g <= ORVANE_SCENERY_FARTHEST_DEPTH; }

bool image_usable(const orvane_native_image& image) {
    return image.pixels != nullptr && image.width != 0 && image.height != 0;
}

// Pack art pixels go through the course's ambient palette; only opaque texels are stored.
void store_pack_texel(const orvane_race_scene* scene, orvane_software_frame* frame, const orvane_native_image* tex,
                      int64_t u, int64_t v, int64_t column, int64_t row) {
    const uint32_t colour =
        scene != nullptr
            ? orvane_native_image_pixel_palette_masked(tex, static_cast<uint32_t>(u), static_cast<uint32_t>(v),
                                                       scene->ambient_palette, scene->ambient_colour_count,
                                                       scene->ambient_mask)
            : orvane_native_image_pixel_palette_masked(tex, static_cast<uint32_t>(u), static_cast<uint32_t>(v),
                                                       nullptr, 0, nullptr);
    if ((colour >> 24) != 0) orvane_software_frame_store_physical(frame, column, row, colour);
}

// Tile sets by size index 0..3 = 8, 16, 32, 64 pixels.
const uint8_t* tile_set(const orvane_scenery_asset* list, uint32_t index) {
    switch (index) {
        case 0: return list->block_c;
        case 1: return list->tiles;
        case 2: return list->block_b;
        default: return list->block_a;
    }
}

// Any other size yields 4, which the size selector treats as an object with no usable size of its
// own.
uint32_t size_index(uint32_t size) { return size == 8 ? 0 : size == 16 ? 1
                                                        : size == 32   ? 2
                                                        : size == 64   ? 3
                                                                       : 4; }

// Step 0 of a band with the art's shift (pack art) or the fixed band divisors (sprite cells).
int64_t band_step(uint16_t g, uint32_t shift) { return ((static_cast<int64_t>(g) * 224) / 256) >> shift; }

// The integer form for pack art. All four extents are worked out in physical pixels, while the
// step stays in 8.8 texels per logical pixel, hence the factor s in every mapping below.
int draw_pack_art(const orvane_race_scene* scene, const orvane_scenery_asset* list,
                  const orvane_projected_point* point, orvane_software_frame* frame, uint8_t flip_vertical,
                  int32_t scale_x, int32_t scale_y, uint8_t flip_horizontal) {
    const uint8_t art_index = list->entries[0].set_index;
    if (art_index >= list->set_count) return 0;
    const int64_t s = sprite_frame_scale(frame);
    // Culling counts as success. The 64-pixel margin keeps sprites whose anchor has left the
    // screen sideways but whose picture may still reach into it.
    if (point->x < -64 || point->x > static_cast<int64_t>(frame->width) + 64 || point->y > 224 ||
        !depth_drawn(point->depth))
        return 1;
    const uint32_t band = scenery_band(point->depth);
    const orvane_actor_art& art = list->image_sets[art_index];
    const int64_t step0 = band_step(point->depth, art.image_kinds[band] & 3);
    if (step0 == 0) return 1;
    // Guarantees that wx and wy are at least 1 before they divide anything. A negative scale also
    // ends here, so mirroring has to come through the flip flags with a positive scale.
    if (scale_x * step0 < 256 || scale_y * step0 < 256) return 1;
    const int64_t wx = scale_x * step0 / 256, wy = scale_y * step0 / 256;
    const orvane_native_image& img = art.images[band];
    if (img.width == 0 || img.height == 0) return 0;
    const orvane_native_image* tex = scenery_texture(&art, band, frame, wx * 65536, wy * 65536);
    // On scaled frames the extents round up, so the last partly covered pixel is kept. A 32-texel
    // width at s = 2 and wx = 300 gives 55 columns, where truncation would give 54.
    const int64_t rx = s >= 2 ? wx - 1 : 0, ry = s >= 2 ? wy - 1 : 0;
    const int64_t wd = (img.width * s * 256 + rx) / wx, hd = (img.height * s * 256 + ry) / wy;
    // The anchor is the image's top-left corner relative to the projected point, in texels of the
    // band's own image, so it shrinks with the picture before the point is added.
    const int64_t x0 = img.anchor_x * s * 256 / wx + point->x * s;
    const int64_t y0 = img.anchor_y * s * 256 / wy + point->y * s;
    const int64_t fw = static_cast<int64_t>(frame->width) * s, fh = static_cast<int64_t>(frame->height) * s;
    const bool native = tex == &img;
    // Starting at -y0 skips the rows above the frame without testing each one. It also keeps r
    // non-negative, so plain truncating division is enough for v.
    for (int64_t r = y0 < 0 ? -y0 : 0; r < fh - y0 && r < hd; ++r) {
        // A substituted image is spread over the own image's footprint by the ratio of heights.
        // With heights 32 and 64, wy = 256 and s = 2, row 10 reads texel 10 of the finer image,
        // where the own image would give 5.
        int64_t v = native ? r * wy / (256 * s) : r * wy * tex->height / (img.height * 256 * s);
        if (v >= tex->height) continue;
        // Mirroring follows the range test, so the flipped coordinate stays inside the image.
        if (flip_vertical != 0) v = tex->height - 1 - v;
        for (int64_t c = x0 < 0 ? -x0 : 0; c < fw - x0 && c < wd; ++c) {
            int64_t u = native ? c * wx / (256 * s) : c * wx * tex->width / (img.width * 256 * s);
            if (u >= tex->width) continue;
            if (flip_horizontal != 0) u = tex->width - 1 - u;
            store_pack_texel(scene, frame, tex, u, v, x0 + c, y0 + r);
        }
    }
    return 1;
}

// Draws the sprite cell of the depth's band. Scale, flip and x offset do not apply to this art
// form.
int draw_cells(const orvane_scenery_asset* list, const orvane_projected_point* point, orvane_software_frame* frame) {
    if (point->x < -64 || point->x > static_cast<int64_t>(frame->width) + 64 || point->y > 224 ||
        !depth_drawn(point->depth))
        return 1;
    const uint32_t band = scenery_band(point->depth);
    const uint8_t* cell = list->cells + band * k_cell_bytes;
    // Dividing by 256 << band restarts the step at each band border. Depth 511 in band 0 gives 447
    // and depth 512 in band 1 gives 224, which matches the tile size halving from 64 to 32, so the
    // apparent size barely changes.
    const int32_t h = static_cast<int32_t>((static_cast<int64_t>(point->depth) * 224) / (256 << band));
    static constexpr uint32_t k_band_size_index[4] = {3, 2, 1, 0};  // 64, 32, 16, 8 pixel tiles
    const uint8_t* tiles = tile_set(list, k_band_size_index[band]);
    // With detail level 0 the band's own tile set is the only one allowed, so its absence is a
    // failure. At higher levels render_scenery may still find another size.
    if (tiles == nullptr && frame->artwork_lod == 0) {
        orvane_diagnostic_printf("ROM scenery cell lacks art: lod=%u projection=%d,%d,%d\n", band, point->x,
                                 point->y, point->depth);
        return 0;
    }
    const uint32_t size = 8u << ((cell[5] >> 6) & 3);
    int64_t x = cell[4] | ((cell[5] & 1) << 8);
    int64_t y = cell[2];
    if (h != 256) {
        // Scaling happens about the sprite's centre, so the centre's distance from the point must
        // shrink or grow as well. With size 64, vertical offset -64 and h = 448, the centre moves
        // from 32 to 18 rows above the point. The extra e makes up for the doubled box that
        // render_scenery uses when h is below 256.
        const int64_t n = size / 2, e = h < 256 ? n : 0;
        const int64_t xs = (cell[5] & 1) != 0 ? cell[4] - 255 : cell[4];
        const int64_t ys = static_cast<int8_t>(cell[2]);
        x = x - (xs + n + e) + ((xs + n) * 256) / h;
        y = y - (e + ys + n) + ((ys + n) * 256) / h;
    }
    // Coordinates wrap as 9-bit x and 8-bit y values. Columns from 256 up become negative, and
    // rows from 160 up move above the screen: 206 becomes -50, so a sprite can enter from the top
    // or left edge.
    int64_t sx = (x + point->x) & 511;
    if (sx >= 256) sx -= 512;
    int64_t sy = (y + point->y) & 255;
    if (sy >= 160) sy -= 256;
    return render_scenery(list, frame, static_cast<int32_t>(sx), static_cast<int32_t>(sy), h, size, tiles);
}

// Draws plain tile art, taking the set suited to the depth and falling back to 16 pixels when that
// set is absent. Each factor is 14 times its size, so the sprite's projected size is the same
// whichever set is chosen.
int draw_tiles(const orvane_scenery_asset* list, const orvane_projected_point* point, orvane_software_frame* frame,
               int32_t x_offset) {
    const int64_t g = point->depth;
    uint32_t size = 16;
    int64_t factor = 224;
    if (list->block_a != nullptr && g < 512) {
        size = 64;
        factor = 896;
    } else if (list->block_b != nullptr && g < 1024) {
        size = 32;
        factor = 448;
    } else if (list->block_c != nullptr && g >= 2048) {
        size = 8;
        factor = 112;
    }
    const int64_t f = factor * g;
    // A smaller product would make h zero, and q / h below divides by it.
    if (f < 1024) return 1;
    const int64_t h = f / 1024;
    // Equivalent to h < 256, the case in which render_scenery doubles its box. The offsets below
    // must then step back by the full size instead of half of it.
    const bool magnified = f < 0x40000;
    int64_t x = 0, y = 0;
    if (size != 8) {
        const int64_t n = size / 2;
        const int64_t m = magnified ? (size == 64 ? n + 1 : n) : 1;
        // q / h is half the projected height, which lifts the centre until the sprite's base rests
        // on the point. For size 32 and h = 224 that is 4096 / 224 = 18 rows. The 64-pixel set
        // uses 60 * 128 and therefore sits slightly lower.
        const int64_t q = size == 64 ? 7680 : static_cast<int64_t>(size) * 128;
        x = point->x - n - m + x_offset;
        y = point->y - (magnified ? n : 0) - n - q / h;
    } else {
        const int64_t divisor = (g * 224) / 1024;
        if (divisor == 0) return 1;
        // Same lift for the 8-pixel set: divisor is about twice h, so 2048 / divisor is half the
        // projected height. At exactly h = 256 the lift is folded into the fixed offset of 8.
        const int64_t d = h == 256 ? 0 : 2048 / divisor;
        if (magnified) {
            x = point->x - 8;
            y = point->y - 8 - d;
        } else {
            x = point->x - (h == 256 ? 4 : 5);
            y = point->y - (h == 256 ? 8 : 4) - d;
        }
        x += x_offset;
    }
    return render_scenery(list, frame, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(h),
                          size, tile_set(list, size_index(size)));
}

// A copy of the list whose only instance is `instance`.
orvane_scenery_asset one_instance(const orvane_scenery_asset& list, const orvane_scenery_entry* instance) {
    orvane_scenery_asset copy = list;
    copy.entries = instance;
    copy.entry_count = 1;
    return copy;
}

}  // namespace

uint32_t scenery_band(uint16_t depth) { return depth < 512 ? 0 : depth < 1024 ? 1
                                                             : depth < 2048   ? 2
                                                                              : 3; }

// Level 0 keeps the native size if it exists, level 1 goes one size finer than the smallest
// sufficient one, and higher levels take the largest. With sizes 64, 32, 16, 8, native 2 and 20
// texels needed, 32 suffices and level 1 returns index 0, the 64.
uint32_t orvane_artwork_lod_select(uint8_t level, const uint32_t sizes[4], uint32_t native, uint64_t needed) {
    if (sizes == nullptr) return 4;
    const bool native_ok = native < 4 && sizes[native] != 0;
    // Raising the need to the native size prevents a distant object from being given coarser art
    // than its own.
    if (native_ok && needed < sizes[native]) needed = sizes[native];
    uint32_t best = 4, largest = 4;
    const auto consider = [&](uint32_t i) {
        if (i >= 4 || sizes[i] == 0) return;
        if (sizes[i] >= needed && (best == 4 || sizes[i] < sizes[best])) best = i;
        if (largest == 4 || sizes[i] > sizes[largest]) largest = i;
    };
    // Native goes first because the comparisons are strict: among equal sizes the first one
    // considered wins.
    consider(native);
    for (uint32_t i = 0; i < 4; ++i) consider(i);
    if (largest == 4) return 4;
    if (level == 0) return native_ok ? native : (best != 4 ? best : largest);
    if (level == 1) {
        if (best == 4) return largest;
        uint32_t finer = 4;
        for (uint32_t i = 0; i < 4; ++i)
            if (sizes[i] > sizes[best] && (finer == 4 || sizes[i] < sizes[finer])) finer = i;
        return finer != 4 ? finer : best;
    }
    return largest;
}

// Falls back to the band's own image whenever no substitution is possible, so null comes back only
// for null art or a band out of range. The result may have other dimensions than the own image,
// and callers must rescale their coordinates.
const orvane_native_image* scenery_texture(const orvane_actor_art* art, uint32_t band,
                                           const orvane_software_frame* frame, int64_t step_x, int64_t step_y) {
    if (art == nullptr || band >= ORVANE_ACTOR_ART_IMAGES) return nullptr;
    const orvane_native_image* own = &art->images[band];
    if (frame == nullptr || frame->artwork_lod == 0 || step_x <= 0 || step_y <= 0) return own;
    uint32_t sizes[4] = {};
    for (uint32_t i = 0; i < 4; ++i)
        if (image_usable(art->images[i]))
            sizes[i] = art->images[i].width > art->images[i].height ? art->images[i].width : art->images[i].height;
    const int64_t s = sprite_frame_scale(frame);
    // Physical pixels the image will cover, rounded up. A step of 2^24 means one texel per logical
    // pixel here, so a 32-texel image at s = 2 needs 64 texels, and at twice that step only 32.
    const int64_t need_x = (own->width * s * (int64_t{1} << 24) + step_x - 1) / step_x;
    const int64_t need_y = (own->height * s * (int64_t{1} << 24) + step_y - 1) / step_y;
    const uint32_t pick = orvane_artwork_lod_select(frame->artwork_lod, sizes, band,
                                                    static_cast<uint64_t>(need_x > need_y ? need_x : need_y));
    return pick == 4 ? own : &art->images[pick];
}

int render_projected_scenery_transform(const orvane_race_scene* scene, const orvane_scenery_asset* list,
                                       const orvane_projected_point* point, orvane_software_frame* frame,
                                       int32_t x_offset, uint8_t flip_vertical, int32_t scale_x, int32_t scale_y,
                                       uint8_t flip_horizontal) {
    if (list == nullptr || point == nullptr || !sprite_frame_usable(frame)) return 0;
    // The order decides which form wins when a list carries several: pack art, then cells, then
    // tiles. Only pack art honours the scales and flips, and only tiles honour x_offset.
    if (list->image_sets != nullptr) {
        if (list->entries == nullptr || list->entry_count == 0) return 0;
        return draw_pack_art(scene, list, point, frame, flip_vertical, scale_x, scale_y, flip_horizontal);
    }
    if (list->cells != nullptr) return draw_cells(list, point, frame);
    return draw_tiles(list, point, frame, x_offset);
}

// Maps each box pixel back to a texel around the sprite's centre. At detail level 0 it samples the
// tiles passed in; at other levels the list's own sets are searched and the argument is not
// sampled.
int render_scenery(const orvane_scenery_asset* list, orvane_software_frame* frame, int32_t x, int32_t y,
                   int32_t step, uint32_t size, const uint8_t* tiles) {
    if (list == nullptr || list->palette == nullptr || !sprite_frame_usable(frame)) return 0;
    const uint8_t level = frame->artwork_lod;
    if (tiles == nullptr && level == 0) return 0;
    if (step <= 0) return 1;
    const int64_t s = sprite_frame_scale(frame);
    int64_t t = size;
    const uint8_t* texels = tiles;
    if (level != 0) {
        uint32_t sizes[4] = {};
        for (uint32_t i = 0; i < 4; ++i) sizes[i] = tile_set(list, i) != nullptr ? 8u << i : 0u;
        const uint64_t need = (static_cast<uint64_t>(s) * size * 256 + static_cast<uint64_t>(step) - 1) / step;
        const uint32_t pick = orvane_artwork_lod_select(level, sizes, size_index(size), need);
        if (pick == 4 || tile_set(list, pick) == nullptr) return 0;
        t = 8 << pick;
        texels = tile_set(list, pick);
    }
    const bool native = level == 0;
    // A magnified sprite gets a box of twice its size and is cut off at that box. Step 128 just
    // fills it; a smaller step would enlarge the picture beyond it and lose the edges.
    const int64_t box = (size_index(size) < 4 && step < 256 ? 2 * size : size) * s;
    const int64_t centre = box / 2;
    const int64_t half = size / 2;
    const int64_t fw = static_cast<int64_t>(frame->width) * s, fh = static_cast<int64_t>(frame->height) * s;
    for (int64_t i = 0; i < box; ++i) {
        const int64_t row = y * s + i;
        if (row < 0 || row >= fh) continue;
        // Rounding must go downwards, since offsets left of or above the centre are negative. With
        // step 128 and s = 1, offset -1 belongs to the texel before the centre; truncation towards
        // zero would draw the centre texel a third time.
        const int64_t ty_n = half + sprite_floor_div((i - centre) * step, 256 * s);
        // The bounds are tested in the native size even when finer tiles are sampled, so the
        // detail level cannot change the sprite's outline box.
        if (ty_n < 0 || ty_n >= size) continue;
        const int64_t ty = native ? ty_n : t / 2 + sprite_floor_div((i - centre) * step * t, size * 256 * s);
        if (ty < 0 || ty >= t) continue;
        for (int64_t c = 0; c < box; ++c) {
            const int64_t column = x * s + c;
            if (column < 0 || column >= fw) continue;
            const int64_t tx_n = half + sprite_floor_div((c - centre) * step, 256 * s);
            if (tx_n < 0 || tx_n >= size) continue;
            const int64_t tx = native ? tx_n : t / 2 + sprite_floor_div((c - centre) * step * t, size * 256 * s);
            if (tx < 0 || tx >= t) continue;
            // Tiles lie row by row in a square t / 8 wide, 32 bytes each, with the left pixel in
            // the low nibble. For t = 16, texel (9, 10) is in tile 3, byte 96 + 8 = 104, high
            // nibble.
            const int64_t tile = (ty / 8) * (t / 8) + tx / 8;
            const uint8_t byte = texels[tile * 32 + (ty & 7) * 4 + (tx & 7) / 2];
            const uint8_t index = (tx & 1) != 0 ? byte >> 4 : byte & 15;
            if (index != 0) orvane_software_frame_store_rgb_physical(frame, column, row, color_to_rgb(list->palette[index]));
        }
    }
    return 1;
}

// Positions are 16.16 logical pixels and steps carry 24 fraction bits, so a position times a step
// has 40. The point and the precise point must come from the same projection: the first decides
// visibility and band, the second the placement.
int render_scenery_precise(const orvane_race_scene* scene, const orvane_scenery_asset* list,
                           const orvane_projected_point* point, const orvane_projected_point_precise* precise,
                           const orvane_race_camera* camera, orvane_software_frame* frame, int32_t x_offset,
                           uint8_t flip_vertical, int32_t scale_x, int32_t scale_y) {
    if (list == nullptr || point == nullptr || !sprite_frame_usable(frame)) return 0;
    const int64_t s = sprite_frame_scale(frame);
    if (s < 2 || list->image_sets == nullptr)
        return render_projected_scenery_transform(scene, list, point, frame, x_offset, flip_vertical, scale_x, scale_y,
                                                  0);
    if (precise == nullptr || camera == nullptr || list->entries == nullptr || list->entry_count == 0) return 0;
    const uint8_t art_index = list->entries[0].set_index;
    if (art_index >= list->set_count) return 0;
    const int64_t width_q16 = static_cast<int64_t>(frame->width) << 16;
    if (!depth_drawn(point->depth) || precise->y > (224 << 16) || precise->x < -(64 << 16) ||
        precise->x > width_q16 + (64 << 16))
        return 1;
    const uint32_t band = scenery_band(point->depth);
    const orvane_actor_art& art = list->image_sets[art_index];
    const int64_t t = ((static_cast<int64_t>(precise->depth) * 224) / 256) >> (art.image_kinds[band] & 3);
    if (scale_x * t <= 255 || scale_y * t <= 255) return 1;
    const int64_t wx = scale_x * t / 256, wy = scale_y * t / 256;
    const orvane_native_image& img = art.images[band];
    if (img.width == 0 || img.height == 0) return 0;
    const orvane_native_image* tex = scenery_texture(&art, band, frame, wx, wy);
    // The row offset is split: i0 takes its whole physical rows and only the remainder shifts the
    // sampling. With s = 2 and an offset of 0.75 row, i0 is 1 (half a logical row) and the
    // remaining 0.25 enters through dy.
    const int64_t b0 = camera->precise_row_offset_valid != 0 ? camera->precise_row_offset : 0;
    const int64_t i0 = sprite_floor_div(b0 * s, 65536);
    constexpr int64_t k40 = int64_t{1} << 40;
    // Dividing 2^40 by a 24-bit-fraction step returns 16.16 pixels. An anchor of -16 at two texels
    // per pixel (2^25) becomes -524288, which is 8 pixels left.
    const int64_t ax = img.anchor_x * k40 / wx, ay = img.anchor_y * k40 / wy;
    const int64_t w = img.width * k40 / wx, h = img.height * k40 / wy;
    const int64_t left = ax + precise->x, top = ay + precise->y - b0;
    const int64_t fw = static_cast<int64_t>(frame->width) * s, fh = static_cast<int64_t>(frame->height) * s;
    // These bounds are deliberately loose by a pixel or so, because the divisions above have
    // already rounded. The u and v tests in the loops decide exactly which pixels are covered.
    const int64_t first_column = std::max<int64_t>(1, sprite_floor_div(left * s, 65536)) - 1;
    const int64_t end_column = std::min<int64_t>(sprite_floor_div((left + w) * s, 65536) + 2, fw);
    const int64_t first_row = std::max<int64_t>(0, sprite_floor_div(top * s, 65536) + i0 - 1);
    const int64_t end_row = std::min<int64_t>(i0 + sprite_floor_div((top + h) * s, 65536) + 2, fh);
    const bool native = tex == &img;
    for (int64_t row = first_row; row < end_row; ++row) {
        const int64_t py = sprite_floor_div((row - i0) * 65536, s);
        const int64_t dy = py - precise->y + b0;
        int64_t v = sprite_floor_div(dy * wy, k40) - img.anchor_y;
        if (v < 0 || v >= img.height) continue;
        if (!native) {
            // The own-image position is recomputed with 16 fraction bits before scaling, so the
            // finer image's extra texels are reached. Position 5.5 of 32 becomes 22 of 128;
            // starting from the whole texel 5 would give 20.
            v = sprite_floor_div(tex->height * (sprite_floor_div(dy * wy, int64_t{1} << 24) - img.anchor_y * 65536),
                                 img.height * int64_t{65536});
            if (v < 0 || v >= tex->height) continue;
        }
        if (flip_vertical != 0) v = tex->height - 1 - v;
        for (int64_t j = first_column; j < end_column; ++j) {
            const int64_t px = sprite_floor_div(j * 65536, s);
            const int64_t dx = px - precise->x;
            int64_t u = sprite_floor_div(dx * wx, k40) - img.anchor_x;
            if (u < 0 || u >= img.width) continue;
            if (!native) {
                u = sprite_floor_div(tex->width * (sprite_floor_div(dx * wx, int64_t{1} << 24) - img.anchor_x * 65536),
                                     img.width * int64_t{65536});
                if (u < 0 || u >= tex->width) continue;
            }
            store_pack_texel(scene, frame, tex, u, v, j, row);
        }
    }
    return 1;
}

// The upper half of code holds the prop's type. A null prop counts as having no rider.
int course_prop_has_rider(const orvane_course_prop* prop) {
    return prop != nullptr && (prop->code >> 16) == ORVANE_PROP_TYPE_TEEPEE && prop->rider_state != 0 ? 1 : 0;
}

// Live props, when present, must match the static entries one for one, because the same index
// addresses both. Without them the static entry supplies position, scale and art.
int render_course_scenery(const orvane_race_scene* scene, const orvane_race_camera* camera,
                          const orvane_camera_projection* projection, orvane_software_frame* frame,
                          const orvane_gp_race_presentation* presentation, int64_t index, uint8_t rider_pass) {
    if (scene == nullptr || scene->scenery == nullptr || scene->scenery->entry_count == 0) return 1;
    const orvane_scenery_asset& list = *scene->scenery;
    if (list.entry_count > ORVANE_SCENERY_MAX_ENTRIES || list.entries == nullptr || presentation == nullptr)
        return 0;
    const uint64_t prop_count = presentation->props.count;
    if (prop_count != 0 && prop_count != list.entry_count) return 0;
    // Placed after the list checks but before the camera and frame checks, so a validating call
    // needs neither of those.
    if (index < 0 || static_cast<uint64_t>(index) >= list.entry_count) return 1;
    if (camera == nullptr || projection == nullptr || !sprite_frame_usable(frame)) return 0;
    const bool live = prop_count == list.entry_count;
    const orvane_course_prop* prop = live ? &presentation->props.props[index] : nullptr;
    orvane_scenery_entry instance = list.entries[index];
    const bool scaled = sprite_frame_scale(frame) >= 2;
    orvane_projected_point point{};
    orvane_projected_point_precise precise{};

    // Projects and lifts (x, y, height): 1 drawn-able, 0 skip, -1 failure.
    const auto place = [&](int32_t x, int32_t y, int32_t height) {
        if (orvane_camera_projection_project(camera, projection, x, y, &point) != 0) return 0;
        if (orvane_camera_projection_body(&point, height, &point) != 0) return 0;
        if (scaled) {
            if (orvane_camera_projection_project_precise(camera, projection, x, y, &precise) != 0) return -1;
            if (orvane_camera_projection_body_precise(&precise, height, &precise) != 0) return -1;
        }
        return 1;
    };

    if (rider_pass != 0) {
        if (!live || !course_prop_has_rider(prop)) return 1;
        const int placed = place(prop->rider_x, prop->rider_y, prop->rider_height);
        if (placed <= 0) return placed == 0 ? 1 : 0;
        instance.set_index = static_cast<uint8_t>(orvane_teepee_rider_art(prop, camera->heading));
        const orvane_scenery_asset one = one_instance(list, &instance);
        return render_scenery_precise(scene, &one, &point, scaled ? &precise : nullptr, camera, frame, 0, 0, 256, 256);
    }

    if (live && (prop->flags & ORVANE_PROP_SHOWN) == 0) return 1;
    // A static entry of type 1 is placed at height -8 in 16.16 units; a live prop replaces this
    // with its own height.
    int32_t x = instance.x_q16, y = instance.y_q16, height = (instance.prop_type >> 16) == 1 ? -0x80000 : 0;
    if (live) {
        x = prop->x_q16;
        y = prop->y_q16;
        height = prop->height_q16;
    }
    const int placed = place(x, y, height);
    if (placed <= 0) return placed == 0 ? 1 : 0;

    int32_t scale_x = 0, scale_y = 0;
    uint32_t art = 0;
    if (live) {
        scale_x = prop->scale;
        scale_y = prop->vertical_scale;
        if (prop->code == 0x860000) {
            if (prop->state > 1) return 0;
            art = prop->art_frame + prop->state;
        } else {
            art = orvane_course_prop_view_art(prop, camera->heading);
        }
    } else {
        scale_x = scale_y = instance.scale == 0 ? 256 : instance.scale;
        art = instance.set_index;
    }

    // The art number must fit the 8-bit set_index assigned below, otherwise the cast would
    // silently select different art.
    if (art > 0xFF) return 0;
    const uint32_t base = instance.set_index;
    // A model is tried for the 32 art numbers from the entry's base upwards, passing the distance
    // as variant: base 5 and art 9 ask for variant 4. Testing base <= art first keeps the unsigned
    // subtraction from wrapping. A nonzero result ends the call, so the sprite is not drawn as
    // well.
    if (base <= art && art - base < 32) {
        orvane_model_placement placement{};
        placement.x = x;
        placement.y = y;
        placement.height = height;
        placement.heading = 0;
        placement.scale = 256;
        placement.step_x = scale_x;
        placement.step_y = scale_y;
        if (render_bound_model(scene, presentation, camera, projection, frame, ORVANE_MODEL_BINDING_COURSE_OBJECT,
                               scene->course_id, base, art - base, &placement) != 0)
            return 1;
    }
    instance.set_index = static_cast<uint8_t>(art);
    const orvane_scenery_asset one = one_instance(list, &instance);
    // A negative vertical scale means upside down. It is split into a flip flag and a positive
    // size, -256 becoming flip 1 and scale 256, because the sprite routines draw nothing for
    // negative scales.
    return render_scenery_precise(scene, &one, &point, scaled ? &precise : nullptr, camera, frame, 0,
                                  scale_y < 0 ? 1 : 0, scale_x, scale_y < 0 ? -scale_y : scale_y);
}
