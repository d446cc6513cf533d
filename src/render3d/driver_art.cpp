/*
 * Turns a driver's 2D pictures into textured quads for a 3D scene, seen from 128 directions.
 * Opening uses a sprite sheet if the pack has one, copied and decoded frame by frame on demand, or
 * else character graphics, decoded up front in a base palette and up to three alternates. The
 * wheel and pose setters store which wheel plane, table row and override apply; later lookups
 * combine that state with a direction to choose a frame and return a mesh that lives inside the
 * art. Ground anchors and bounds are measured at open time, so querying them decodes nothing.
 */
#include "render3d/driver_art.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/message.h"
#include "pack/asset_pack_kind.h"
#include "pack/character_graphics.h"
#include "pack/content_registry.h"
#include "render3d/sprite_quad.h"

namespace {

constexpr double k_graphics_pixel_size = 0.05;
constexpr double k_direction_factor = 20.371832715762604;  // 128 / 2 pi
constexpr double k_pi = 3.14159265358979323846;

// Quads, materials and meshes of one frame over `pixels` (null until built).
void frame_init(orvane_driver_art_frame_record* f, const uint32_t* pixels, int32_t anchor_x, int32_t anchor_y,
                uint32_t width, uint32_t height, double pixel_size) {
    // The arguments are stored first because a sheet frame comes through here twice: at open
    // without pixels, then on first use, when frame_lookup passes these stored values back in.
    f->anchor_x = anchor_x;
    f->anchor_y = anchor_y;
    f->width = width;
    f->height = height;
    f->pixel_size = pixel_size;
    orvane_sprite_quad(f->quads[0], anchor_x, anchor_y, width, height, pixel_size, 0);
    orvane_sprite_quad(f->quads[1], anchor_x, anchor_y, width, height, pixel_size, 1);
    orvane_render_material& a = f->materials[0];
    a = {};
    a.base_argb = 0xFFFFFFFFu;
    a.flags = ORVANE_RENDER_ALPHA_TEST | ORVANE_RENDER_DOUBLE_SIDED;
    // The lowest nonzero cutoff. Decoded texels are either fully transparent or fully opaque, so
    // no halfway threshold is needed unless colours are bled and filtered.
    a.cutoff_q16 = 1;
    if (pixels) {
        a.texture = orvane_sprite_argb_image(pixels, width, height);
        a.texture.anchor_x = static_cast<int16_t>(anchor_x);
        a.texture.anchor_y = static_cast<int16_t>(anchor_y);
    }
    f->materials[1] = a;
    f->materials[1].flags = ORVANE_RENDER_BLEND | ORVANE_RENDER_DOUBLE_SIDED;
    // Bit 0 of the mesh index picks the quad and bit 1 the material: 0 and 1 are the alpha-tested
    // pair, 2 and 3 the blended pair. The pose lookups rely on this order when they index by
    // variant or by 2 + variant.
    for (uint32_t m = 0; m < 4; ++m) orvane_sprite_quad_mesh(&f->meshes[m], f->quads[m & 1], &f->materials[m >> 1]);
}

// The opaque extents of a width x height picture; 0 when nothing is opaque.
struct extents {
    // Inclusive texel indices with y growing downwards, so a one-texel picture has left == right.
    // Callers add 1 where they need the outer edge.
    uint32_t left, right, top, bottom;
};
template <typename Opaque>
int opaque_extents(uint32_t width, uint32_t height, Opaque opaque, extents* out) {
    // Starts inverted, so the first opaque texel sets left and top; right and bottom can start at
    // 0 because 0 is already their lowest value. `out` is written only when something opaque was
    // found.
    extents e{width, 0, height, 0};
    int any = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            if (!opaque(x, y)) continue;
            any = 1;
            if (x < e.left) e.left = x;
            if (x > e.right) e.right = x;
            if (y < e.top) e.top = y;
            if (y > e.bottom) e.bottom = y;
        }
    if (any) *out = e;
    return any;
}

// Also releases a half-built art after a failed open: arrays not reached yet are still null, which
// delete[] accepts. Frame pixels are freed before the frame array because their pointers live in
// it. Graphics frames have no owned_pixels; their texels are slices of art->pixels.
void free_art(orvane_mesh_driver_art* art) {
    if (!art) return;
    if (art->frames) {
        const size_t n = static_cast<size_t>(art->frame_count) * art->wheel_variants;
        for (size_t i = 0; i < n; ++i) delete[] art->frames[i].owned_pixels;
    }
    delete[] art->frames;
    for (orvane_driver_art_frame_record* alternate : art->alternates) delete[] alternate;
    delete[] art->ground_anchors;
    delete[] art->bounds;
    delete[] art->pixels;
    delete[] art->sheet_copy;
    delete art;
}

// Allocates the per-frame arrays once frame_count and wheel_variants are set.
int allocate_frames(orvane_mesh_driver_art* art) {
    // One record per frame and wheel plane, but one anchor and one bounds entry per frame. The
    // arrays are zeroed: a null owned_pixels marks a frame as not decoded yet, and a frame without
    // opaque texels keeps zero bounds. On failure the arrays that did succeed stay in the art for
    // free_art.
    const size_t n = static_cast<size_t>(art->frame_count) * art->wheel_variants;
    art->frames = new (std::nothrow) orvane_driver_art_frame_record[n]();
    art->ground_anchors = new (std::nothrow) double[art->frame_count]();
    art->bounds = new (std::nothrow) double[6 * static_cast<size_t>(art->frame_count)]();
    return art->frames && art->ground_anchors && art->bounds;
}

// Copies the optional character view data; 0 when the section exists but is invalid.
int load_view_data(const orvane_asset_pack* pack, orvane_mesh_driver_art* art) {
    orvane_character_view_asset record{};
    const orvane_character_view_asset* found = nullptr;
    if (!orvane_character_view_asset_load(pack, &record, &found)) return 0;
    if (found) {
        art->view_data = *found;
        art->has_view_data = 1;
    }
    return 1;
}

// Returns null on success or a fault text; on a fault the caller frees whatever the art already
// holds. The sprites are opened over the private copy, so that copy has to live as long as the
// art. A non-null sheet_copy is also how the other functions tell a sheet art from a graphics art.
const char* open_sheet(const orvane_asset_pack* pack, const orvane_asset_pack_section& section,
                       orvane_mesh_driver_art* art) {
    if (!section.data || section.size == 0) return "KSP1 invalid";
    art->sheet_copy = new (std::nothrow) uint8_t[section.size];
    if (!art->sheet_copy) return "sprite allocation failed";
    std::memcpy(art->sheet_copy, section.data, section.size);
    orvane_asset_pack_section copy = section;
    copy.data = art->sheet_copy;
    if (!orvane_driver_sprites_open(&copy, &art->sprites)) return "KSP1 invalid";
    const orvane_driver_sprites& s = art->sprites;
    art->frame_count = s.frame_count;
    art->wheel_variants = s.plane_count;
    if (!allocate_frames(art)) return "sprite allocation failed";
    if (!load_view_data(pack, art)) return "DVR1 invalid";
    // The sheet stores its scales as 16.16 fixed point: 32768 becomes 0.5.
    art->wheel_step = s.second_scale / 65536.0;
    std::memcpy(art->pose_table, s.band_tables, sizeof art->pose_table);
    art->pixel_size = s.pixel_scale / 65536.0;
    // Centres the picture horizontally and puts its bottom edge at height 0: a 64 x 64 sheet gets
    // the anchor (-32, -64).
    art->sheet_anchor_x = -static_cast<int32_t>(s.width / 2);
    art->sheet_anchor_y = -static_cast<int32_t>(s.height);
    const double px = art->pixel_size;
    for (uint32_t i = 0; i < s.frame_count; ++i) {
        // Planes are stored one after another, so plane v of frame i sits at v * frame_count + i,
        // the same index frame_lookup computes. No pixels are attached yet.
        for (uint32_t v = 0; v < art->wheel_variants; ++v)
            frame_init(&art->frames[static_cast<size_t>(v) * art->frame_count + i], nullptr, art->sheet_anchor_x,
                       art->sheet_anchor_y, s.width, s.height, px);
        extents e{};
        // Bit 31 of a texel marks it opaque. Measuring on plane 0 alone means the bounds and the
        // anchor do not change as the wheels turn.
        const auto opaque = [&](uint32_t x, uint32_t y) { return (orvane_driver_sprites_texel(&s, i, 0, x, y) >> 31) != 0; };
        if (!opaque_extents(s.width, s.height, opaque, &e)) continue;
        // The height of the empty rows under the picture. With height 64, bottom row 61 and 0.05
        // per pixel, the anchor is (64 - 1 - 61) * 0.05 = 0.1; with top row 4 the upper bound is
        // (64 - 4) * 0.05 = 3.0.
        const double anchor = (s.height - 1.0 - e.bottom) * px;
        art->ground_anchors[i] = anchor;
        double* b = art->bounds + 6 * static_cast<size_t>(i);
        // Bounds are stored as minimum x, y, z and then maximum x, y, z. The quad is flat, so both
        // y values are 0, and the + 1 on the right side includes the full width of the last opaque
        // texel.
        b[0] = (static_cast<double>(e.left) + art->sheet_anchor_x) * px;
        b[1] = 0;
        b[2] = anchor;
        b[3] = (static_cast<double>(e.right) + art->sheet_anchor_x + 1) * px;
        b[4] = 0;
        b[5] = (static_cast<double>(s.height) - e.top) * px;
    }
    return nullptr;
}

// Resolves the driver's graphics through the content registry and decodes every frame in each
// palette used. Returns null or a fault text, as open_sheet does.
const char* open_graphics(const orvane_asset_pack* pack, uint32_t driver_id, orvane_mesh_driver_art* art) {
    orvane_content_character row{};
    if (orvane_content_registry_character(pack, driver_id, &row) != 0) return "manifest missing/invalid";
    orvane_asset_pack_section graphics{}, projection_section{};
    orvane_driver_projection_asset projection{};
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_CHARACTER_GRAPHICS, row.graphics_id, &graphics) !=
            ORVANE_ASSET_PACK_OK ||
        orvane_asset_pack_find_section(pack, ORVANE_KIND_DRIVER_PROJECTION, 1, &projection_section) !=
            ORVANE_ASSET_PACK_OK ||
        !orvane_driver_projection_asset_open(&projection_section, &projection))
        return "graphics/DPR1 missing or invalid";
    if (!load_view_data(pack, art)) return "DVR1 invalid";
    // The packed open copies the sheet, so the art never points into the pack.
    orvane_character_asset_store* store = new (std::nothrow) orvane_character_asset_store;
    if (!store) return "allocation failed";
    orvane_character_asset asset{};
    const int opened = orvane_character_asset_open_packed(&graphics, store, &asset);
    // From here on faults are collected instead of returned, so that the single delete at the end
    // releases the store on every path. The store has to outlive the decoding loop, which still
    // reads the asset.
    const char* fault = nullptr;
    if (opened != ORVANE_CHARACTER_ASSET_OK || !asset.frame_table ||
        asset.frame_table_length != ORVANE_DRIVER_ART_POSE_COLUMNS || asset.frame_count < 1 ||
        asset.frame_count > ORVANE_CHARACTER_MAX_FRAMES || asset.width != 64 || asset.height != 64 || !asset.sheet ||
        asset.sheet_bytes < asset.frame_count * ORVANE_CHARACTER_FRAME_BYTES)
        fault = "character graphics payload unsupported/invalid";
    const uint32_t frames = fault ? 0 : static_cast<uint32_t>(asset.frame_count);
    // Palettes 5, 6 and 7 are the optional alternates. A palette_count of 7 gives two of them (5
    // and 6); 8 or more gives three; 5 or fewer gives none.
    const uint32_t alternates =
        asset.palette_count > 5 ? static_cast<uint32_t>(std::min<uint64_t>(asset.palette_count - 5, 3)) : 0;
    const uint32_t palettes = 1 + alternates;
    if (!fault) {
        art->frame_count = frames;
        art->wheel_variants = 1;
        // One block for all palettes: frame f of palette slot k starts at picture k * frames + f.
        // With 20 frames, frame 3 of slot 2 is picture 43.
        art->pixels = new (std::nothrow) uint32_t[static_cast<size_t>(palettes) * frames * ORVANE_SPRITE_TILE_FRAME_PIXELS];
        for (uint32_t k = 0; k < alternates; ++k)
            art->alternates[k] = new (std::nothrow) orvane_driver_art_frame_record[frames]();
        if (!allocate_frames(art) || !art->pixels) fault = "pixel allocation failed";
        for (uint32_t k = 0; k < alternates; ++k)
            if (!art->alternates[k]) fault = "pixel allocation failed";
    }
    // Graphics fill just row 0 of the pose table. That is enough because set_pose leaves pose_row
    // at 0 for an art without a sheet.
    if (!fault)
        for (uint32_t i = 0; i < ORVANE_DRIVER_ART_POSE_COLUMNS; ++i) art->pose_table[0][i] = asset.frame_table[i];
    const int32_t ax = projection.records[0].offset_x, ay = projection.records[0].offset_y;
    const double px = k_graphics_pixel_size;
    for (uint32_t k = 0; !fault && k < palettes; ++k) {
        uint16_t palette[16];
        // Slot 0 is palette 0 and slot k is palette 4 + k, so alternates[0] holds palette 5.
        // pose_view depends on this when it subtracts 5.
        if (!orvane_character_asset_palette(&asset, k == 0 ? 0 : 4 + k, palette)) {
            fault = "optional palette invalid";
            break;
        }
        orvane_driver_art_frame_record* records = k == 0 ? art->frames : art->alternates[k - 1];
        for (uint32_t f = 0; f < frames; ++f) {
            uint32_t* pixels = art->pixels + (static_cast<size_t>(k) * frames + f) * ORVANE_SPRITE_TILE_FRAME_PIXELS;
            orvane_sprite_decode_tile_frame(asset.sheet, f, palette, pixels);
            frame_init(&records[f], pixels, ax, ay, 64, 64, px);
            extents e{};
            // Anchors and bounds come from the base palette and are shared by the alternates. A
            // fully transparent frame keeps its zeros.
            if (k != 0 || !opaque_extents(
                              64, 64, [&](uint32_t x, uint32_t y) { return pixels[y * 64 + x] != 0; }, &e))
                continue;
            // The same measure as for sheets, but with the projection's vertical offset: if ay is
            // -64 and the bottom row is 61, (-61 + 64 - 1) * 0.05 = 0.1.
            const double anchor = (-static_cast<double>(e.bottom) - ay - 1) * px;
            art->ground_anchors[f] = anchor;
            double* b = art->bounds + 6 * static_cast<size_t>(f);
            b[0] = (static_cast<double>(e.left) + ax) * px;
            b[1] = 0;
            b[2] = anchor;
            b[3] = (static_cast<double>(e.right) + ax + 1) * px;
            b[4] = 0;
            b[5] = (-static_cast<double>(e.top) - ay) * px;
        }
    }
    delete store;
    return fault;
}

// Builds a sheet frame's pixels on first use; null when the allocation fails.
orvane_driver_art_frame_record* frame_lookup(orvane_mesh_driver_art* art, uint32_t frame) {
    // The caller must have checked `frame` against frame_count. The current wheel plane is part of
    // the index, so each plane of a frame is decoded and cached separately.
    orvane_driver_art_frame_record* f = &art->frames[static_cast<size_t>(art->wheel_variant) * art->frame_count + frame];
    // Graphics frames got their pixels at open; a sheet frame with owned_pixels has been built
    // before.
    if (!art->sheet_copy || f->owned_pixels) return f;
    const orvane_driver_sprites& s = art->sprites;
    const size_t n = static_cast<size_t>(s.width) * s.height;
    uint32_t* pixels = new (std::nothrow) uint32_t[n];
    if (!pixels) return nullptr;
    for (uint32_t y = 0; y < s.height; ++y)
        for (uint32_t x = 0; x < s.width; ++x) {
            const uint32_t t = orvane_driver_sprites_texel(&s, frame, art->wheel_variant, x, y);
            // Opaque texels get full alpha and the others become exactly 0, the value the bleeding
            // below reads as empty.
            pixels[static_cast<size_t>(y) * s.width + x] = (t >> 31) ? (t | 0xFF000000u) : 0u;
        }
    const bool bleed = (s.flag & 1) != 0;
    if (bleed) {
        // Transparent edge texels take their opaque neighbours' colour (alpha stays 0), so that
        // filtered sampling does not darken the outline.
        uint32_t* before = new (std::nothrow) uint32_t[n];
        if (!before) {
            delete[] pixels;
            return nullptr;
        }
        for (int pass = 0; pass < 2; ++pass) {
            // Each pass reads a snapshot, so a colour moves one texel per pass instead of smearing
            // along the scan direction. Texels filled in the first pass are nonzero and feed the
            // second, which makes the border two texels wide.
            std::memcpy(before, pixels, n * sizeof(uint32_t));
            for (uint32_t y = 0; y < s.height; ++y)
                for (uint32_t x = 0; x < s.width; ++x) {
                    if (before[static_cast<size_t>(y) * s.width + x] != 0) continue;
                    uint32_t r = 0, g = 0, b = 0, count = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int64_t nx = static_cast<int64_t>(x) + dx, ny = static_cast<int64_t>(y) + dy;
                            if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= s.width || ny >= s.height) continue;
                            const uint32_t c = before[static_cast<size_t>(ny) * s.width + static_cast<size_t>(nx)];
                            if (c == 0) continue;
                            r += (c >> 16) & 0xFF, g += (c >> 8) & 0xFF, b += c & 0xFF, ++count;
                        }
                    // The plain average of the filled neighbours, rounded down: reds of 255 and
                    // 100 give 177. With at most eight neighbours the sums stay far below the
                    // 32-bit limit.
                    if (count) pixels[static_cast<size_t>(y) * s.width + x] = (r / count) << 16 | (g / count) << 8 | (b / count);
                }
        }
        delete[] before;
    }
    // Stored only once the pixels are complete. After a failed allocation the pointer is still
    // null, so the next lookup tries again.
    f->owned_pixels = pixels;
    frame_init(f, pixels, f->anchor_x, f->anchor_y, f->width, f->height, f->pixel_size);
    // The filter settings have to follow frame_init, which resets both materials.
    if (bleed) {
        // Bled colours are meant to be sampled between texels: filtered, with the cutoff halfway.
        f->materials[0].filter = 2;
        f->materials[1].filter = 2;
        f->materials[0].cutoff_q16 = 0x8000;
    }
    return f;
}

// The frame of a pose; 0 when there is none.
int pose_frame(const orvane_mesh_driver_art* art, orvane_mesh_driver_art_pose pose, uint32_t* out) {
    // Rejects out-of-range poses, including the 255 that direction_pose produces for oversized
    // directions.
    if (!art || pose.direction >= 128 || pose.variant >= 2) return 0;
    uint32_t frame;
    // A sheet override from set_pose wins over the frame named by the pose, which wins over the
    // table. A pose frame of 0 means "choose by direction", so frame 0 cannot be requested
    // explicitly this way.
    if (art->sheet_copy && art->frame_override != ORVANE_DRIVER_ART_NO_OVERRIDE)
        frame = art->frame_override;
    else if (pose.frame != 0)
        frame = pose.frame;
    else
        frame = art->pose_table[art->pose_row][pose.direction < 64 ? pose.direction : 127 - pose.direction];
    // Overrides, pose frames and table entries are all unchecked until here; this test keeps them
    // inside the per-frame arrays.
    if (frame >= art->frame_count) return 0;
    *out = frame;
    return 1;
}

// Directions from 64 up use the mirrored variant, and pose_frame reads their column backwards: 64
// uses column 63, 127 uses column 0. Clamping to 255 stops a value such as 300 from wrapping to 44
// in the byte.
orvane_mesh_driver_art_pose direction_pose(uint32_t direction) {
    return {static_cast<uint8_t>(direction > 255 ? 255 : direction), 0, static_cast<uint8_t>(direction >= 64 ? 1 : 0)};
}

}  // namespace

// Builds the new art completely before touching `*art`. On success the art held there is closed
// and replaced, so `*art` must be null or a live art on entry; on failure it is left as it was and
// the text names the fault.
int orvane_mesh_driver_art_open(const orvane_asset_pack* pack, uint32_t driver_id, orvane_mesh_driver_art** art,
                                char* text, size_t text_size) {
    tova_message(text, text_size, "%s", "");
    const char* fault = nullptr;
    orvane_mesh_driver_art* built = nullptr;
    if (!pack || !art) {
        fault = "invalid owner/pack";
    } else {
        built = new (std::nothrow) orvane_mesh_driver_art();
        orvane_asset_pack_section sheet{};
        const bool has_sheet =
            orvane_asset_pack_find_section(pack, ORVANE_KIND_DRIVER_SPRITE_SHEETS, driver_id, &sheet) == ORVANE_ASSET_PACK_OK;
        if (!built)
            fault = has_sheet ? "sprite allocation failed" : "allocation failed";
        else {
            built->frame_override = ORVANE_DRIVER_ART_NO_OVERRIDE;
            fault = has_sheet ? open_sheet(pack, sheet, built) : open_graphics(pack, driver_id, built);
        }
    }
    if (fault) {
        tova_message(text, text_size, "3D driver=%u source art: %s", driver_id, fault);
        free_art(built);
        return 0;
    }
    free_art(*art);
    *art = built;
    return 1;
}

// Also ends the life of the meshes, sprites and rules pointers handed out by this art.
void orvane_mesh_driver_art_close(orvane_mesh_driver_art* art) { free_art(art); }

// The wheel plane advances by one per wheel_step travelled and wraps. With a step of 0.5 and two
// planes, a distance of 1.7 is 3 whole steps, hence plane 1. The sign of the distance does not
// matter, and unusable input gives plane 0.
void orvane_mesh_driver_art_set_wheel(orvane_mesh_driver_art* art, double distance) {
    if (!art) return;
    art->wheel_variant = 0;
    if (art->wheel_variants >= 2 && art->wheel_step > 0 && std::isfinite(distance)) {
        const double steps = std::floor(std::fabs(distance) / art->wheel_step);
        // The remainder is taken in floating point, since a large step count might not fit an
        // integer. The finite test covers a division that overflows.
        if (std::isfinite(steps)) art->wheel_variant = static_cast<uint32_t>(std::fmod(steps, art->wheel_variants));
    }
}

// Replaces the row and override of the previous call, so leaving out the phase ends an override.
// Returns 1 only when the phase selected an extra frame; 0 also covers an ordinary turn pose and
// an art without a sheet.
int orvane_mesh_driver_art_set_pose(orvane_mesh_driver_art* art, double turn_angle, double phase) {
    if (!art) return 0;
    art->pose_row = 0;
    art->frame_override = ORVANE_DRIVER_ART_NO_OVERRIDE;
    if (!art->sheet_copy) return 0;
    const orvane_driver_sprites& s = art->sprites;
    if (std::isfinite(turn_angle)) {
        // Radians become 65536ths of a turn, limited to half a turn each way: a quarter turn is
        // 16384.
        double turn = turn_angle / (2 * k_pi);
        turn = turn < -0.5 ? -0.5 : (turn > 0.5 ? 0.5 : turn);
        art->pose_row = orvane_driver_sprites_row(&s, static_cast<int32_t>(std::lround(turn * 65536.0)));
    }
    const uint32_t n = s.extra_count;
    if (n > 0 && std::isfinite(phase) && phase >= 0 && phase < 1) {
        // extra_parameter is the number of times the extra frames repeat while the phase runs from
        // 0 to 1. With 4 frames, 2 repeats and phase 0.6, floor(4 * 1.2) = 4, which wraps to entry
        // 0.
        const double at = std::floor(n * (s.extra_parameter * phase));
        art->frame_override = s.extra_frames[static_cast<uint32_t>(std::fmod(at, n))];
        return 1;
    }
    return 0;
}

const orvane_driver_sprites* orvane_mesh_driver_art_sprites(const orvane_mesh_driver_art* art) {
    return art && art->sheet_copy ? &art->sprites : nullptr;
}

const orvane_character_view_asset* orvane_mesh_driver_art_rules(const orvane_mesh_driver_art* art) {
    return art && art->has_view_data ? &art->view_data : nullptr;
}

// Finds which side of the kart the camera sees, on the horizontal plane alone. Returns 0 with the
// output untouched for null or non-finite input.
int orvane_mesh_driver_art_angle(const orvane_render_pose* kart, const orvane_render_view* view,
                                 uint32_t* out_direction) {
    if (!kart || !view || !out_direction) return 0;
    const double values[] = {kart->position[0], kart->position[1], kart->forward[0], kart->forward[1],
                             view->position[0], view->position[1], view->basis[2][0], view->basis[2][1]};
    for (double v : values)
        if (!std::isfinite(v)) return 0;
    double dx = kart->position[0] - view->position[0], dy = kart->position[1] - view->position[1];
    if (std::hypot(dx, dy) < 1e-12) {
        // Straight above: the side follows where the camera looks.
        dx = view->basis[2][0];
        dy = view->basis[2][1];
    }
    const double fx = kart->forward[0], fy = kart->forward[1];
    // With no horizontal heading or no horizontal view direction the angle is undefined, so
    // direction 0 is used and still counts as success.
    if (std::hypot(fx, fy) == 0 || std::hypot(dx, dy) < 1e-12) {
        *out_direction = 0;
        return 1;
    }
    // The signed angle from the kart's forward to the line from camera to kart; 0 means seen from
    // directly behind. For a kart facing +y with the camera looking along +x, the angle is -90
    // degrees, or -32 steps, which becomes 96.
    double angle = std::atan2(fx * dy - dx * fy, fx * dx + fy * dy) * k_direction_factor;
    if (angle < 0) angle += 128;
    uint32_t direction = static_cast<uint32_t>(std::floor(angle));
    // A tiny negative angle plus 128 can round to exactly 128, which is the same direction as 0.
    if (direction >= 128) direction = 0;
    *out_direction = direction;
    return 1;
}

// Palette 0 goes through frame_lookup, which may decode a sheet frame and so modify the art.
// Palettes 5 to 7 are read from the alternates; a sheet art has none, so it returns null for them.
const orvane_render_mesh* orvane_mesh_driver_art_pose_view(orvane_mesh_driver_art* art,
                                                           orvane_mesh_driver_art_pose pose, uint32_t palette) {
    uint32_t frame;
    if (!pose_frame(art, pose, &frame)) return nullptr;
    if (palette == 0) {
        orvane_driver_art_frame_record* f = frame_lookup(art, frame);
        return f ? &f->meshes[pose.variant] : nullptr;
    }
    if (palette < 5 || palette > 7 || !art->alternates[palette - 5]) return nullptr;
    return &art->alternates[palette - 5][frame].meshes[pose.variant];
}

const orvane_render_mesh* orvane_mesh_driver_art_pose_blend(orvane_mesh_driver_art* art,
                                                            orvane_mesh_driver_art_pose pose) {
    uint32_t frame;
    if (!pose_frame(art, pose, &frame)) return nullptr;
    orvane_driver_art_frame_record* f = frame_lookup(art, frame);
    return f ? &f->meshes[2 + pose.variant] : nullptr;
}

int orvane_mesh_driver_art_pose_ground_anchor(const orvane_mesh_driver_art* art, orvane_mesh_driver_art_pose pose,
                                              double* out) {
    uint32_t frame;
    if (!out || !pose_frame(art, pose, &frame)) return 0;
    *out = art->ground_anchors[frame];
    return 1;
}

int orvane_mesh_driver_art_pose_bounds(const orvane_mesh_driver_art* art, orvane_mesh_driver_art_pose pose,
                                       double out[6]) {
    uint32_t frame;
    if (!out || !pose_frame(art, pose, &frame)) return 0;
    const double* b = art->bounds + 6 * static_cast<size_t>(frame);
    for (int i = 0; i < 6; ++i) out[i] = b[i];
    // Reflects the x range about the middle of the quad: the new x is the sum of both quad edges
    // minus the old x. With anchor -30, width 64 and 0.05 per pixel the sum is 0.2, so -1.0..0.5
    // becomes -0.3..1.2. Empty frames fail the test and keep their zeros.
    if (pose.variant == 1 && b[0] < b[3]) {
        const orvane_driver_art_frame_record& f = art->frames[frame];
        const double edges = f.anchor_x * f.pixel_size + (f.anchor_x + static_cast<double>(f.width)) * f.pixel_size;
        out[0] = edges - b[3];
        out[3] = edges - b[0];
    }
    return 1;
}

// Addresses a frame directly, including frame 0, and ignores the pose table and override. The
// wheel plane still applies.
const orvane_render_mesh* orvane_mesh_driver_art_frame(orvane_mesh_driver_art* art, uint32_t frame,
                                                       uint32_t variant) {
    if (!art || frame >= art->frame_count || variant >= 2) return nullptr;
    orvane_driver_art_frame_record* f = frame_lookup(art, frame);
    return f ? &f->meshes[variant] : nullptr;
}

// The pose built from a direction leaves its frame at 0, so the current row or override decides
// the picture.
const orvane_render_mesh* orvane_mesh_driver_art_view(orvane_mesh_driver_art* art, uint32_t direction) {
    return orvane_mesh_driver_art_pose_view(art, direction_pose(direction), 0);
}

const orvane_render_mesh* orvane_mesh_driver_art_palette_view(orvane_mesh_driver_art* art, uint32_t direction,
                                                              uint32_t palette) {
    return orvane_mesh_driver_art_pose_view(art, direction_pose(direction), palette);
}

int orvane_mesh_driver_art_ground_anchor(const orvane_mesh_driver_art* art, uint32_t direction, double* out) {
    return orvane_mesh_driver_art_pose_ground_anchor(art, direction_pose(direction), out);
}
