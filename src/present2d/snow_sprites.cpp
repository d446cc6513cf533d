/*
 * Paints snowflake pictures pixel by pixel into a native view of the frame, going through the
 * render entries from last to first so that lower indices end up on top. Positions are 16.16
 * logical values, multiplied by the scale and floored to physical pixels, and each picture pixel
 * then fills a scale by scale block.
 */
#include "present2d/sprite_math.h"
#include "present2d/snow_sprites.h"

#include "pack/track_effect_assets.h"
#include "present2d/character_sprite.h"
#include "present2d/race_presentation.h"
#include "present2d/race_scene.h"

namespace {

// Rounds down for negatives too, which a division would not: -1 gives -((1 + 65535) >> 16) = -1,
// not 0.
int64_t floor_q16(int64_t v) { return v >= 0 ? v >> 16 : -((-v + 0xFFFF) >> 16); }

}  // namespace

int render_snow_weather(const orvane_race_scene* scene, const orvane_gp_race_presentation* presentation,
                        orvane_software_frame* frame) {
    if (presentation == nullptr) return 0;
    const orvane_snow_weather& snow = presentation->snow;
    if (snow.render_enabled == 0) return 1;
    if (snow.render_count > ORVANE_SNOW_FLAKES || scene == nullptr || scene->snow_art == nullptr) return 0;
    orvane_software_frame view{};
    if (orvane_software_frame_native_view(&view, frame, 1) == nullptr) return 0;
    const int64_t s = view.scale == 0 ? 1 : view.scale;
    const int64_t vw = static_cast<int64_t>(view.width) * s, vh = static_cast<int64_t>(view.height) * s;
    const bool sub_pixel = s >= 2 && snow.render_valid != 0;
    for (uint32_t k = snow.render_count; k-- > 0;) {
        const orvane_snow_render_entry& flake = snow.render[k];
        if (flake.blink == 0) continue;
        // A refusal here leaves the flakes already drawn in the frame.
        if (flake.size > 2) return 0;
        const orvane_native_image& image = scene->snow_art[flake.size];
        if (image.pixels == nullptr || image.width == 0 || image.height == 0) return 0;
        // Byte rows from 160 on stand for rows above the screen.
        const int64_t x = sub_pixel ? flake.x_q16 : int64_t{flake.x} << 16;
        // For example, row byte 250 becomes -6.
        const int64_t y = sub_pixel ? flake.y_q16 : int64_t{flake.y >= 160 ? flake.y - 256 : flake.y} << 16;
        const int64_t left = floor_q16(x * s) + image.anchor_x * s;
        const int64_t top = floor_q16(y * s) + image.anchor_y * s;
        // Clipping moves only the loop's start; picture pixels are still counted from the
        // unclipped corner. With left = -4 at scale 3, column 0 reads picture column 4 / 3 = 1.
        for (int64_t r = top < 0 ? 0 : top; r < top + image.height * s && r < vh; ++r) {
            for (int64_t c = left < 0 ? 0 : left; c < left + image.width * s && c < vw; ++c) {
                const uint32_t colour = orvane_native_image_pixel_palette_masked(
                    &image, static_cast<uint32_t>((c - left) / s), static_cast<uint32_t>((r - top) / s),
                    scene->ambient_palette, scene->ambient_colour_count, scene->ambient_mask);
                if ((colour >> 24) != 0) orvane_software_frame_store_rgb_physical(&view, c, r, colour);
            }
        }
    }
    return 1;
}
