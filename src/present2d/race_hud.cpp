/*
 * Draws the race HUD into a software frame: lap and clock figures, item box, course map, rank
 * strip with portraits, coins, speedometer and the entrance animations. A 16-bit map entry carries
 * a tile number in its low 10 bits, two flip bits and a palette number in its top 4; the tile's
 * 4-bit pixels are then coloured through the HUD asset's palette. draw_tile_logical fills
 * rectangles, while draw_gp_bg0_tile writes pixels itself and stays out when the depth test is
 * active. GP screens recolour by patching a local palette copy before they draw. The first three
 * public renderers return 0 on success and 1 on refusal; the later ones return 1 when drawn and 0
 * when refused.
 */
#include "present2d/race_hud.h"
#include "base/int_math.h"
#include "present2d/race_hud_tiles.h"

#include <algorithm>

#include "present2d/character_sprite.h"
#include "race_view/gp_item_hud.h"

namespace {

constexpr uint32_t k_tile_bytes = 32;
constexpr uint32_t k_fallback_shadow = 0x162235;
constexpr uint32_t k_fallback_text = 0xF1FA8C;

// Chooses which side of a wider frame a tile keeps to, by its column in the narrow layout: 0 left
// for the lap group, 1 middle for the item box at 104 to 135, 2 right for the clock and the map.
int view_align(int64_t x) { return x < 104 ? 0 : x < 144 ? 1
                                                         : 2; }

bool frame_usable(const orvane_software_frame* frame) { return frame != nullptr && frame->pixels != nullptr; }

// A current depth of 0 means that no depth test is in force, even with a depth target attached.
bool depth_active(const orvane_software_frame* frame) {
    return frame->depth != nullptr && frame->depth->current != 0;
}

// The asset holds palettes 10 to 15, 16 colours apiece, hence 96. Code that patches or copies the
// palette relies on this check.
bool has_palette(const orvane_hud_asset* hud) { return hud->palette != nullptr && hud->colour_count >= 96; }

// The colour of pixel value v (non-zero) of a tile-map entry through the HUD palette.
uint32_t hud_colour(const orvane_hud_asset* hud, uint16_t entry, uint8_t v) {
    const uint32_t p = entry >> 12;
    // Palette 12 and value 3 give (12 - 10) * 16 + 3 = 35. Palettes below 10 aren't in the asset
    // and fall back to colour 0.
    const uint64_t index = p >= 10 ? (p - 10) * 16 + v : 0;
    if (hud->palette == nullptr || index >= hud->colour_count) return 0;
    return color_to_rgb(hud->palette[index]);
}

// A row is four bytes with two pixels in each, the left pixel in the low half. Bit 0x400 mirrors
// columns and bit 0x800 mirrors rows: mirrored column 0 becomes 7, the high half of byte 3.
uint8_t tile_pixel(const uint8_t* tile, uint16_t entry, uint32_t column, uint32_t row) {
    const uint32_t c = (entry & 0x400) ? 7 - column : column;
    const uint32_t r = (entry & 0x800) ? 7 - row : row;
    const uint8_t byte = tile[r * 4 + c / 2];
    return (c & 1) ? static_cast<uint8_t>(byte >> 4) : static_cast<uint8_t>(byte & 0x0F);
}

// One tile from given pixel data as logical pixels through the frame's rectangle fill.
void draw_tile_logical(orvane_software_frame* frame, const orvane_hud_asset* hud, const uint8_t* tile,
                       uint16_t entry, int64_t x, int64_t y, int align) {
    const int64_t s = static_cast<int64_t>(orvane_software_frame_scale(frame));
    // Rows are asked for in device pixels, so the logical span is multiplied by the scale; a tile
    // with no open row costs nothing more.
    if (frame == nullptr || !orvane_software_frame_rows_open(frame, y * s, (y + 8) * s)) return;
    orvane_software_frame view{};
    if (orvane_software_frame_native_view(&view, frame, align) == nullptr) return;
    for (uint32_t row = 0; row < 8; ++row)
        for (uint32_t column = 0; column < 8; ++column) {
            const uint8_t v = tile_pixel(tile, entry, column, row);
            const int64_t px = x + column, py = y + row;
            // Value 0 is transparent. Negative positions must go before the casts below, which
            // would turn them into huge unsigned ones.
            if (v == 0 || px < 0 || py < 0) continue;
            orvane_software_frame_rect(&view, static_cast<uint64_t>(px), static_cast<uint64_t>(py), 1, 1,
                                       hud_colour(hud, entry, v));
        }
}

void draw_source_tile(orvane_software_frame* frame, const orvane_hud_asset* hud, uint16_t entry, int64_t x,
                      int64_t y) {
    const uint64_t n = entry & 0x3FF;
    // The tile must lie wholly within the asset: tile 5 needs 6 * 32 = 192 bytes. One that doesn't
    // is left out without failing the HUD.
    if (hud->tiles == nullptr || (n + 1) * k_tile_bytes > hud->tile_bytes) return;
    draw_tile_logical(frame, hud, hud->tiles + n * k_tile_bytes, entry, x, y, view_align(x));
}

void draw_source_item_tile(orvane_software_frame* frame, const orvane_hud_asset* hud, uint16_t entry, int64_t x,
                           int64_t y, uint32_t art_block) {
    const uint32_t n = entry & 0x3FF;
    // Tiles 112 to 115 are the four picture cells of the item box. Their pixels come from the item
    // art, in blocks of 128 bytes: block 5 with tile 114 starts at 640 + 64 = 704.
    if (n >= 112 && n <= 115 && art_block < 14 && hud->item_art != nullptr) {
        const uint64_t offset = static_cast<uint64_t>(art_block) * 128 + (n - 112) * k_tile_bytes;
        if (offset + k_tile_bytes <= hud->item_art_bytes) {
            draw_tile_logical(frame, hud, hud->item_art + offset, entry, x, y, 1);
            return;
        }
    }
    // Frame tiles, and picture cells whose art is missing or too short, take the HUD's own tiles.
    const uint64_t tile = entry & 0x3FF;
    if (hud->tiles == nullptr || (tile + 1) * k_tile_bytes > hud->tile_bytes) return;
    draw_tile_logical(frame, hud, hud->tiles + tile * k_tile_bytes, entry, x, y, 1);
}

bool has_list(const uint16_t* list, uint64_t count, uint64_t wanted) { return list != nullptr && count >= wanted; }

// Draws an 8 by 16 figure from two tiles: the list holds ten upper halves and then ten lower
// halves, so d must be 0 to 9. The OR with 0xC000 sets the palette bits of number 12.
void draw_digit(orvane_software_frame* frame, const orvane_hud_asset* hud, uint32_t d, int64_t x) {
    if (hud->digits == nullptr || hud->digit_count != 20) return;
    draw_source_tile(frame, hud, static_cast<uint16_t>(hud->digits[d] | 0xC000), x, 0);
    draw_source_tile(frame, hud, static_cast<uint16_t>(hud->digits[d + 10] | 0xC000), x, 8);
}

void draw_source_clock_units(orvane_software_frame* frame, const orvane_hud_asset* hud, uint32_t value) {
    // Minutes have a single digit, so the time stops at 9:59.99. A value of 8345 splits into 8345
    // / 6000 = 1, 83 % 60 = 23 and 45, shown as 1, 23 and 45.
    const uint32_t v = std::min<uint32_t>(value, 59999);
    const uint32_t seconds = (v / 100) % 60, hundredths = v % 100;
    draw_digit(frame, hud, v / 6000, 184);
    draw_source_tile(frame, hud, 0xC05A, 192, 0);
    draw_digit(frame, hud, seconds / 10, 200);
    draw_digit(frame, hud, seconds % 10, 208);
    draw_source_tile(frame, hud, 0xC057, 216, 0);
    draw_digit(frame, hud, hundredths / 10, 224);
    draw_digit(frame, hud, hundredths % 10, 232);
}

uint32_t race_hundredths(const orvane_hud_asset* hud, uint32_t ticks) {
    // Without a full table the tick count is returned unconverted.
    if (hud->hundredths == nullptr || hud->hundredth_count < 60) return ticks;
    // Sixty ticks are exactly 100 hundredths; the rest of a second is summed from the table's
    // per-tick steps. 125 ticks give 200 plus entries 0 to 4.
    uint32_t sum = (ticks / 60) * 100;
    for (uint32_t k = 0; k < ticks % 60; ++k) sum += hud->hundredths[k];
    return sum;
}

void draw_item_box(orvane_software_frame* frame, const orvane_hud_asset* hud, const orvane_hud_state* state) {
    if (!has_list(hud->item_frame, hud->item_frame_count, 16) || hud->item_frame_count != 16 ||
        hud->item_graphics == nullptr || hud->item_graphic_count != ORVANE_HUD_ITEM_GRAPHIC_WORDS)
        return;
    uint32_t graphic = 0, block = 0;
    // The roulette takes precedence over a held item. Its frame is clamped to the four listed
    // blocks, and the block number also picks the palette word.
    if (state->roulette) {
        constexpr uint8_t k_roulette_blocks[4] = {0, 6, 5, 4};
        block = k_roulette_blocks[std::min<uint32_t>(state->roulette_frame, 3)];
        graphic = block;
    } else if (state->item_visible && state->item != 0) {
        orvane_gp_item_selection selection{};
        // An item without a selection draws nothing, not even the empty box.
        if (!orvane_gp_item_hud_selection(state->item, &selection)) return;
        graphic = selection.graphic;
        block = selection.art_block;
    } else {
        return;
    }
    const uint16_t palette_bits = hud->item_graphics[graphic] & 0xF000;
    for (uint32_t i = 0; i < 16; ++i) {
        uint16_t entry = hud->item_frame[i];
        // Cells 5, 6, 9 and 10 are the middle of the 4 by 4 box. They keep their tile and flip
        // bits but take the item's palette; the border keeps its own.
        if (i == 5 || i == 6 || i == 9 || i == 10) entry = static_cast<uint16_t>((entry & 0x0FFF) | palette_bits);
        draw_source_item_tile(frame, hud, entry, 104 + 8 * (i % 4), 8 * (i / 4), block);
    }
}

void draw_source_hud(orvane_software_frame* frame, const orvane_hud_asset* hud, const orvane_hud_state* state) {
    if (!state->hide_laps) {
        if (hud->lap_label != nullptr)
            for (uint64_t i = 0; i < std::min<uint64_t>(hud->lap_label_count, 6); ++i)
                draw_source_tile(frame, hud, hud->lap_label[i], 32 + 8 * (i % 3), 8 * (i / 3));
        // The stored lap counts from 0, so 1 is added for display; only one digit fits.
        draw_digit(frame, hud, (state->lap + 1u) % 10, 64);
        if (has_list(hud->lap_separator, hud->lap_separator_count, 2)) {
            draw_source_tile(frame, hud, hud->lap_separator[0], 72, 0);
            draw_source_tile(frame, hud, hud->lap_separator[1], 72, 8);
        }
        draw_digit(frame, hud, state->lap_count % 10u, 80);
    }
    // Modes 2 and 3 put the lap label over the clock and the others the clock label. Labels are
    // two rows of three tiles, so entry 4 lands at column 1 of the lower row.
    const bool lap_label = state->clock_mode == 2 || state->clock_mode == 3;
    const uint16_t* label = lap_label ? hud->lap_label : hud->clock_label;
    const uint64_t label_count = lap_label ? hud->lap_label_count : hud->clock_label_count;
    if (label != nullptr)
        for (uint64_t i = 0; i < std::min<uint64_t>(label_count, 6); ++i)
            draw_source_tile(frame, hud, label[i], 144 + 8 * (i % 3), 8 * (i / 3));
    // Mode 2 shows the given number, modes 1 and 3 show the label alone, and any other mode shows
    // the running time, taken from centiseconds if the state supplies them and from ticks if not.
    if (state->clock_mode == 2) {
        draw_source_clock_units(frame, hud, state->clock_number);
    } else if (state->clock_mode != 1 && state->clock_mode != 3) {
        draw_source_clock_units(frame, hud,
                                state->use_clock_centiseconds ? state->clock_centiseconds
                                                              : race_hundredths(hud, state->race_ticks));
    }
    draw_item_box(frame, hud, state);
}

// Fallback HUD: 3 x 3 masks, bit 3r + c at (x + c, y + r).
constexpr uint16_t k_digit_bits[10] = {0x1B6, 0x124, 0x16D, 0x16F, 0x13D, 0x16B, 0x1FB, 0x127, 0x1FF, 0x16F};

void plot(orvane_software_frame* frame, int64_t x, int64_t y, uint32_t colour) {
    // Negative positions would wrap to huge values in the unsigned casts.
    if (x < 0 || y < 0) return;
    orvane_software_frame_rect(frame, static_cast<uint64_t>(x), static_cast<uint64_t>(y), 1, 1, colour);
}

void draw_mask(orvane_software_frame* frame, int64_t x, int64_t y, uint16_t mask, uint32_t colour) {
    // Mask 0x124 has bits 2, 5 and 8 set, so it lights the right column on all three rows.
    for (uint32_t bit = 0; bit < 9; ++bit)
        if (mask & (1u << bit)) plot(frame, x + bit % 3, y + bit / 3, colour);
}

void draw_glyph(orvane_software_frame* frame, int64_t x, int64_t y, char character, uint32_t colour) {
    uint16_t mask = 0;
    switch (character) {
        case '\'': mask = 0x008; break;
        case '/': mask = 0x092; break;
        case 'A': mask = 0x1CF; break;
        case 'E': mask = 0x1EB; break;
        case 'I': mask = 0x1C9; break;
        case 'L': mask = 0x124; break;
        case 'M': mask = 0x1FF; break;
        case 'P': mask = 0x16D; break;
        case 'T': mask = 0x049; break;
        default: return;
    }
    draw_mask(frame, x, y, mask, colour);
}

// The row is fixed at 3. Two digits keep a leading zero, and a count other than 1 or 2 draws
// nothing.
void draw_number(orvane_software_frame* frame, int64_t x, uint32_t value, uint32_t digits) {
    if (digits == 2) {
        draw_mask(frame, x, 3, k_digit_bits[(value / 10) % 10], k_fallback_text);
        draw_mask(frame, x + 4, 3, k_digit_bits[value % 10], k_fallback_text);
    } else if (digits == 1) {
        draw_mask(frame, x, 3, k_digit_bits[value % 10], k_fallback_text);
    }
}

void draw_fallback_hud(orvane_software_frame* frame, const orvane_hud_state* state) {
    if (!state->hide_laps) {
        const char lap[3] = {'L', 'A', 'P'};
        for (int i = 0; i < 3; ++i) {
            // The shadow lies one pixel right and down. It is drawn first so that the text covers
            // it where they meet.
            draw_glyph(frame, 32 + 4 * i, 4, lap[i], k_fallback_shadow);
            draw_glyph(frame, 31 + 4 * i, 3, lap[i], k_fallback_text);
        }
        draw_number(frame, 48, state->lap + 1u, 1);
        for (int y = 3; y <= 5; ++y) plot(frame, 53, y, k_fallback_text);
        draw_number(frame, 56, state->lap_count, 1);
    }
    orvane_software_frame right{};
    // The time keeps to the right edge through its own view. If that can't be made, the lap part
    // already drawn remains.
    if (orvane_software_frame_native_view(&right, frame, 2) == nullptr) return;
    const char time[4] = {'T', 'I', 'M', 'E'};
    for (int i = 0; i < 4; ++i) {
        draw_glyph(&right, 144 + 4 * i, 4, time[i], k_fallback_shadow);
        draw_glyph(&right, 143 + 4 * i, 3, time[i], k_fallback_text);
    }
    // Whole seconds, with no minutes, wrapping after 99: 7200 ticks are 120 seconds and show as
    // 20.
    draw_number(&right, 164, (state->race_ticks / 60) % 100, 2);
    plot(&right, 172, 4, k_fallback_text);
}

}  // namespace

// A tile from given pixel data, each visible pixel filling its scale-by-scale block directly;
// nothing at all while the frame's depth test is active. Option bit 0x04 flashes palette 11's
// colours 9 and 10 white and light grey.
void draw_gp_bg0_tile(orvane_software_frame* frame, const orvane_hud_asset* hud, uint16_t entry, int64_t x,
                      int64_t y, uint32_t options, const uint8_t* pixels) {
    // Null pixels are how resolve_tile reports a number without art, so such a tile is simply left
    // out.
    if (pixels == nullptr || depth_active(frame)) return;
    const int64_t s = static_cast<int64_t>(orvane_software_frame_scale(frame));
    // A tile on no row this draw may touch is passed over whole.
    if (!orvane_software_frame_rows_open(frame, y * s, (y + 8) * s)) return;
    orvane_software_frame view{};
    if (orvane_software_frame_native_view(&view, frame, view_align(x)) == nullptr) return;
    const size_t stride = orvane_software_frame_stride(&view);
    const bool flash = (options & 0x04) != 0 && (entry >> 12) == 11;
    uint32_t colours[16];
    bool coloured = false;  // the tile's colours, worked out once it shows a pixel
    for (uint32_t row = 0; row < 8; ++row) {
        // A row without a visible pixel (most of a sparse layer) is passed over whole.
        const uint8_t* bytes = pixels + ((entry & 0x800) ? 7 - row : row) * 4;
        if ((bytes[0] | bytes[1] | bytes[2] | bytes[3]) == 0) continue;
        // Colours depend only on the entry's palette, so one lookup serves the whole tile. Slot 0
        // stays unset and is never read, because value 0 is transparent.
        if (!coloured) {
            for (uint8_t v = 1; v < 16; ++v) colours[v] = hud_colour(hud, entry, v);
            if (flash) {
                colours[9] = 0xFFFFFF;
                colours[10] = 0xCECECE;
            }
            coloured = true;
        }
        for (uint32_t column = 0; column < 8; ++column) {
            const uint8_t v = tile_pixel(pixels, entry, column, row);
            const int64_t lx = x + column, ly = y + row;
            // The pixels are written directly below, with no rectangle fill to clip them, so each
            // must be inside the logical view first.
            if (v == 0 || lx < 0 || ly < 0 || lx >= static_cast<int64_t>(view.width) ||
                ly >= static_cast<int64_t>(view.height))
                continue;
            const uint32_t colour = colours[v];
            // One logical row covers s device rows: row 10 at scale 3 is rows 30 to 32. The span
            // is then narrowed to the rows this draw may touch.
            int64_t first = ly * s, last = (ly + 1) * s;
            orvane_software_frame_clip_rows(&view, &first, &last);
            for (int64_t py = first; py < last; ++py)
                std::fill(view.pixels + static_cast<size_t>(py) * stride + static_cast<size_t>(lx * s),
                          view.pixels + static_cast<size_t>(py) * stride + static_cast<size_t>((lx + 1) * s), colour);
        }
    }
}

// The pixels a tile number refers to: the HUD asset's tiles up to 127, then the portrait tiles
// (0x080 to 0x09F) and the course map tiles (0x100 to 0x13F) of the GP HUD art; null for none.
const uint8_t* resolve_tile(const orvane_hud_asset* hud, const orvane_gp_hud_art* art, uint32_t n) {
    if (n <= 127 && hud->tiles != nullptr && (n + 1) * uint64_t{k_tile_bytes} <= hud->tile_bytes)
        return hud->tiles + n * k_tile_bytes;
    if (art == nullptr) return nullptr;
    // Only the tile number is checked here, not a length, so the portrait art must hold 32 tiles
    // (1024 bytes) and the map image 64 (2048 bytes). Tile 0x085 starts at byte 5 * 32 = 160.
    if (n >= 0x080 && n <= 0x09F && art->hud_tiles != nullptr) return art->hud_tiles + (n - 0x080) * k_tile_bytes;
    if (n >= 0x100 && n <= 0x13F && art->minimap_image != nullptr)
        return art->minimap_image + (n - 0x100) * k_tile_bytes;
    return nullptr;
}

namespace {

// Lays 64 tiles row by row with palette 11, the one that the flash option recolours. Row 2, column
// 3 is entry 0xB113, drawn at (200, 112) from byte 19 * 32 = 608. Callers must have checked the
// map image.
void draw_course_map(orvane_software_frame* frame, const orvane_hud_asset* hud, const orvane_gp_hud_art* art,
                     uint32_t options) {
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c < 8; ++c)
            draw_gp_bg0_tile(frame, hud, static_cast<uint16_t>(0xB100 + 8 * r + c), 176 + 8 * c, 96 + 8 * r, options,
                             art->minimap_image + (8 * r + c) * k_tile_bytes);
}

bool minimap_usable(const orvane_minimap_asset* minimap) {
    return minimap != nullptr && minimap->map != nullptr && minimap->entry_count >= 30 && minimap->width == 6 &&
           minimap->height == 5;
}

}  // namespace

int orvane_hud_render_with_asset(const orvane_minimap_asset* minimap, const orvane_hud_asset* hud,
                                 const orvane_hud_state* state, orvane_software_frame* frame) {
    // Refusal comes before any drawing, so the frame is untouched when 1 is returned.
    if (state == nullptr || !frame_usable(frame) || !minimap_usable(minimap)) return 1;
    if (hud == nullptr) {
        draw_fallback_hud(frame, state);
        return 0;
    }
    // draw_item_box would quietly leave out an item it has no graphics for; this test reports it
    // to the caller instead.
    const bool item_shown = state->roulette != 0 || (state->item_visible != 0 && state->item != 0);
    if (item_shown && (hud->item_graphics == nullptr || hud->item_graphic_count == 0)) return 1;
    draw_source_hud(frame, hud, state);
    return 0;
}

int orvane_hud_render_without_minimap_with_asset(const orvane_minimap_asset* minimap, const orvane_hud_asset* hud,
                                                 const orvane_hud_state* state, orvane_software_frame* frame) {
    // The call above draws no map either, so the result is the same; orvane_hud_render_course_map
    // draws the map separately.
    return orvane_hud_render_with_asset(minimap, hud, state, frame);
}

int orvane_hud_render(const orvane_minimap_asset* minimap, const orvane_hud_state* state,
                      orvane_software_frame* frame) {
    if (state == nullptr || !frame_usable(frame) || !minimap_usable(minimap)) return 1;
    draw_fallback_hud(frame, state);
    return 0;
}

int orvane_hud_render_course_map(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                 orvane_software_frame* frame) {
    if (art == nullptr || hud == nullptr || !frame_usable(frame) || art->minimap_image == nullptr || !has_palette(hud))
        return 0;
    draw_course_map(frame, hud, art, 0);
    return 1;
}

// Turns a speed into an angle of 1024 steps per full turn. Rest is 8192 >> 6 = 128, and each
// 0x20000 of speed adds one step, up to 896, a sweep of 768 steps or three quarters of a turn.
uint32_t orvane_hud_speedometer_index(int32_t speed) {
    // The sign is dropped by negating in unsigned arithmetic, which also holds for the lowest
    // int32 value.
    const uint32_t m = speed < 0 ? 0u - static_cast<uint32_t>(speed) : static_cast<uint32_t>(speed);
    // Magnitude 0x6000000 gives exactly 896 by the formula, so the cap joins on without a jump.
    // Only bits 11 to 26 are compared, so the magnitude must stay below 0x8000000 for the cap to
    // work.
    if ((m & 0x7FFF800u) >= 0x6000800u) return 896;
    return (((m >> 11) + 8192) >> 6) & 1023;
}

namespace {


// A fully opaque image pixel through the frame's depth test.
void put_opaque(orvane_software_frame* frame, size_t px, size_t py, uint32_t colour) {
    // Partly transparent pixels are dropped, not blended.
    if ((colour >> 24) != 0xFF || !orvane_software_frame_row_open(frame, static_cast<int64_t>(py))) return;
    orvane_software_depth_target* d = frame->depth;
    if (d != nullptr && d->current != 0) {
        const size_t i = py * d->stride + px;
        // A smaller or equal depth passes. Equality matters for the speedometer: the needle is
        // drawn at the same depth as the dial and must still cover it.
        if (d->current > d->depth[i]) return;
        d->depth[i] = d->current;
        if (d->depth_copy != nullptr) d->depth_copy[i] = d->current;
    }
    frame->pixels[py * orvane_software_frame_stride(frame) + px] = colour;
}

uint32_t image_pixel(const orvane_native_image* image, int64_t x, int64_t y) {
    // Outside the image the result is 0, whose zero alpha makes put_opaque skip the pixel. The
    // callers can therefore scan a whole rectangle without fitting it to the image.
    if (x < 0 || y < 0 || x >= image->width || y >= image->height) return 0;
    return orvane_native_image_pixel(image, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

}  // namespace

int orvane_hud_render_speedometer(const orvane_native_image* dial, const orvane_native_image* needle, int32_t speed,
                                  const int32_t* sine, size_t sine_entries, orvane_software_frame* frame) {
    if (dial == nullptr || needle == nullptr || sine == nullptr || sine_entries < 1024 || !frame_usable(frame)) return 0;
    // The left-aligned view starts at the frame's first column, so the frame itself serves.
    const int64_t s = static_cast<int64_t>(orvane_software_frame_scale(frame));
    // The loops below run over device pixels, so their limits are scaled as well.
    const int64_t width = static_cast<int64_t>(std::min(frame->width, ORVANE_NATIVE_WIDTH)) * s;
    const int64_t height = static_cast<int64_t>(frame->height) * s;
    // The dial fills a 48 by 40 area at row 112. Dividing by s repeats each image pixel over an s
    // by s block.
    for (int64_t py = 112 * s; py < std::min(152 * s, height); ++py)
        for (int64_t px = 0; px < std::min(48 * s, width); ++px)
            put_opaque(frame, static_cast<size_t>(px), static_cast<size_t>(py),
                       image_pixel(dial, px / s - dial->anchor_x, py / s - 112 - dial->anchor_y));
    const uint32_t index = orvane_hud_speedometer_index(speed);
    // Entry index + 256 is a quarter turn ahead and so gives the cosine; the mask wraps it round
    // the table. Dividing by 128 leaves 256 standing for one, so a table value of 32768 is a full
    // unit.
    const int64_t sn = sine[index] / 128, cs = sine[(index + 256) & 1023] / 128;
    // The needle is drawn after the dial so that it lies on top.
    for (int64_t py = 104 * s; py < std::min(168 * s, height); ++py)
        for (int64_t px = 0; px < std::min(56 * s, width); ++px) {
            // Each screen pixel is turned back about the pivot at (24, 136) to find its needle
            // pixel, which leaves no holes. It works in device pixels, so the needle's edge is
            // finer than the dial's on scaled frames.
            const int64_t x = px - 24 * s, y = py - 136 * s;
            // Rounding down keeps both sides of the pivot even. At scale 2 and no rotation, x = -1
            // gives -256 / 512, which must be -1; cutting towards zero would give 0 and widen the
            // middle column.
            const int64_t u = tova_floor_div(cs * x + sn * y, 256 * s) - needle->anchor_x;
            const int64_t v = tova_floor_div(cs * y - sn * x, 256 * s) - needle->anchor_y;
            put_opaque(frame, static_cast<size_t>(px), static_cast<size_t>(py), image_pixel(needle, u, v));
        }
    return 1;
}

int orvane_hud_render_entry_bands(const orvane_software_frame* layer, uint32_t step, uint32_t key_colour,
                                  orvane_software_frame* frame) {
    if (!frame_usable(layer) || !frame_usable(frame) || step > 10) return 0;
    const size_t s = orvane_software_frame_scale(frame);
    // The layer is read and the frame written in the same coordinates, so size and scale must
    // agree.
    if (layer->width != frame->width || layer->height != frame->height || orvane_software_frame_scale(layer) != s)
        return 0;
    // Smaller frames would put the fixed bands below outside the layer.
    if (frame->width < 240 || frame->height < 160) return 0;
    const int64_t w = static_cast<int64_t>(frame->width * s), h = static_cast<int64_t>(frame->height * s);
    // Distance still to travel: step 3 at scale 2 gives 7 * 8 * 2 = 112 device pixels, and step 10
    // gives 0, the resting place.
    const int64_t shift = static_cast<int64_t>((10 - step) * 8 * s);
    const size_t source_stride = orvane_software_frame_stride(layer);
    const bool tested = depth_active(frame);
    const auto copy = [&](int64_t row0, int64_t row1, int64_t col0, int64_t col1, int64_t dx, int64_t dy) {
        for (int64_t r = row0; r < row1; ++r)
            for (int64_t c = col0; c < col1; ++c) {
                const int64_t tx = c + dx, ty = r + dy;
                // Only the target is clipped, as the bands themselves lie within the layer.
                if (tx < 0 || ty < 0 || tx >= w || ty >= h || !orvane_software_frame_row_open(frame, ty)) continue;
                const uint32_t colour = layer->pixels[static_cast<size_t>(r) * source_stride + static_cast<size_t>(c)];
                // The key colour marks layer pixels where nothing was drawn; copying them would
                // wipe out the picture behind.
                if (colour == key_colour) continue;
                if (tested) {
                    if ((colour >> 24) == 0) continue;
                    orvane_software_depth_target* d = frame->depth;
                    const size_t i = static_cast<size_t>(ty) * d->stride + static_cast<size_t>(tx);
                    // Same rule as in put_opaque: equal depth passes, and a pixel that passes
                    // records its depth.
                    if (d->current > d->depth[i]) continue;
                    d->depth[i] = d->current;
                    if (d->depth_copy != nullptr) d->depth_copy[i] = d->current;
                }
                frame->pixels[static_cast<size_t>(ty) * orvane_software_frame_stride(frame) + static_cast<size_t>(tx)] =
                    colour;
            }
    };
    const int64_t unit = static_cast<int64_t>(s);
    // The top band comes down from above, the left band in from the left and the last 64 columns
    // from the right. At step 0 the shift is 80 logical pixels, more than the 32, 48 and 64 the
    // bands measure, so all three are out of sight.
    copy(0, 32 * unit, 32 * unit, w, 0, -shift);
    copy(16 * unit, 152 * unit, 0, 48 * unit, -shift, 0);
    copy(96 * unit, 160 * unit, w - 64 * unit, w, shift, 0);
    return 1;
}

namespace {

// The strip is 13 rows of 4 cells; at two bytes a cell that makes the 104 bytes below.
constexpr uint32_t k_rank_entries = 52;
constexpr uint32_t k_strip_bytes = 104;

// Low byte first: the bytes 0x18, 0xE3 give 0xE318.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The rank colour set of a rank: 7th place shows 6th place's colours.
const uint8_t* rank_colour_set(const orvane_gp_hud_art* art, uint32_t rank) {
    // Ranks count from 0 and a set is four 16-bit colours, or 8 bytes. Rank 6 reads from byte 40
    // like rank 5, and rank 7 from byte 56.
    return art->block_64 + (rank == 6 ? 5 : rank) * 8;
}

// A copy of the asset whose palette is the caller's patched 96-colour copy.
orvane_hud_asset patched_asset(const orvane_hud_asset* hud, uint16_t palette[96]) {
    // The returned asset points at the caller's array. Later writes to that array therefore change
    // what is drawn, and it must outlive the asset. The source needs 96 colours, so has_palette
    // comes first.
    std::copy(hud->palette, hud->palette + 96, palette);
    orvane_hud_asset copy = *hud;
    copy.palette = palette;
    copy.colour_count = 96;
    return copy;
}

// These tiles take the rectangle-fill path, so an active depth test doesn't stop them as it does
// the GP layer.
void draw_coin_tiles(orvane_software_frame* frame, const orvane_hud_asset* hud, const uint16_t tiles[3]) {
    for (uint32_t i = 0; i < 3; ++i) draw_source_tile(frame, hud, tiles[i], 8 * i, 8);
}

void coin_tiles(uint32_t coins, uint16_t out[3]) {
    out[0] = 0xC020;
    // 37 coins give 0xB013 and 0xB017. Both figures are single digits only up to 99, which the
    // public callers enforce.
    out[1] = static_cast<uint16_t>(0xB010 | (coins / 10));
    out[2] = static_cast<uint16_t>(0xB010 + coins % 10);
}

int render_gp_race_bg0(const orvane_gp_hud_art* art, const orvane_hud_asset* hud, uint32_t rank,
                       const uint8_t* characters, uint32_t options, orvane_software_frame* frame,
                       const uint16_t* live_map, const uint8_t* dynamic_tile) {
    if (!frame_usable(frame) || hud == nullptr || art == nullptr || characters == nullptr) return 0;
    if (art->portrait_pages == nullptr || art->hud_tiles == nullptr || art->minimap_image == nullptr ||
        art->rank_strips == nullptr || !has_palette(hud))
        return 0;
    // Character 0xFF is an empty place and 0 to 7 are valid. All four are checked before the first
    // tile, so a bad one leaves the frame untouched. A live map brings its own portrait cells, and
    // the characters go unread.
    if (live_map == nullptr)
        for (uint32_t k = 0; k < 4; ++k)
            if (characters[k] != 0xFF && characters[k] > 7) return 0;
    // Ranks from 4 up share the fifth strip, so any rank stays within the 5 * 104 bytes.
    const uint8_t* steady = art->rank_strips + std::min<uint32_t>(rank, 4) * k_strip_bytes;
    for (uint32_t i = 0; i < k_rank_entries; ++i) {
        const uint16_t entry = live_map != nullptr ? live_map[i] : le16(steady + 2 * i);
        // The strip starts two tile rows down: cell 17 is column 1 of its row 4, at (8, 48).
        const int64_t x = 8 * (i % 4), y = 16 + 8 * (i / 4);
        // Tile 255 is drawn from the separate pixels when given. resolve_tile has nothing for that
        // number, so otherwise it is left out.
        if (dynamic_tile != nullptr && (entry & 0x3FF) == 255) {
            draw_gp_bg0_tile(frame, hud, entry, x, y, options, dynamic_tile);
        } else if (entry != 0) {
            draw_gp_bg0_tile(frame, hud, entry, x, y, options, resolve_tile(hud, art, entry & 0x3FF));
        }
    }
    if (live_map == nullptr)
        for (uint32_t k = 0; k < 4; ++k) {
            if (characters[k] == 0xFF) continue;
            const uint32_t slot = art->portrait_pages[characters[k]];
            for (uint32_t t = 0; t < 4; ++t) {
                // A portrait is four tiles in a row of the art: slot 3, part 2 is 0xD08E. Slots
                // must stay within 0 to 7 to keep the number inside the portrait range. Drawing
                // after the strip puts the portraits on top of it.
                const uint16_t entry = static_cast<uint16_t>(0xD080 + 4 * slot + t);
                draw_gp_bg0_tile(frame, hud, entry, 8 + 8 * (t % 2), 24 + 24 * k + 8 * (t / 2), options,
                                 resolve_tile(hud, art, entry & 0x3FF));
            }
        }
    draw_course_map(frame, hud, art, options);
    return 1;
}

}  // namespace

int orvane_hud_render_gp_coins(const orvane_hud_asset* hud, uint32_t coins, orvane_software_frame* frame) {
    if (hud == nullptr || !has_palette(hud) || !frame_usable(frame) || coins > 99) return 0;
    uint16_t tiles[3];
    coin_tiles(coins, tiles);
    draw_coin_tiles(frame, hud, tiles);
    return 1;
}

int orvane_hud_render_gp_race_bg0(const orvane_gp_hud_art* art, const orvane_hud_asset* hud, uint32_t rank,
                                  const uint8_t characters[4], uint32_t options, orvane_software_frame* frame) {
    return render_gp_race_bg0(art, hud, rank, characters, options, frame, nullptr, nullptr);
}

int orvane_hud_render_gp_race(const orvane_gp_hud_art* art, const orvane_hud_asset* hud, uint32_t rank,
                              const uint8_t characters[4], uint32_t coins, uint32_t options,
                              orvane_software_frame* frame) {
    // The rank must be 0 to 7 here because it also picks a colour set, which isn't clamped like
    // the strip.
    if (art == nullptr || art->block_64 == nullptr || hud == nullptr || !has_palette(hud) || coins > 99 || rank > 7)
        return 0;
    uint16_t palette[96];
    const orvane_hud_asset patched = patched_asset(hud, palette);
    const uint8_t* set = rank_colour_set(art, rank);
    // Colours 41 to 44 are values 9 to 12 of palette 12, since (12 - 10) * 16 + 9 = 41. They must
    // be in place before the layer is drawn, as colours are looked up tile by tile.
    for (uint32_t i = 0; i < 4; ++i) palette[41 + i] = le16(set + 2 * i);
    if (!render_gp_race_bg0(art, &patched, rank, characters, options, frame, nullptr, nullptr)) return 0;
    uint16_t tiles[3];
    coin_tiles(coins, tiles);
    draw_coin_tiles(frame, &patched, tiles);
    return 1;
}

int orvane_hud_render_gp_race_owned(const orvane_gp_hud_art* art, const orvane_hud_asset* hud, uint32_t rank,
                                    const uint8_t characters[4], const uint16_t* rank_map,
                                    const uint16_t* rank_colours, const uint16_t* coin_tiles_in,
                                    const uint16_t* coin_colours, const uint16_t* separator_colours,
                                    orvane_software_frame* frame) {
    if (art == nullptr || hud == nullptr || characters == nullptr || rank_map == nullptr || rank_colours == nullptr ||
        coin_tiles_in == nullptr || coin_colours == nullptr || separator_colours == nullptr || !frame_usable(frame))
        return 0;
    if (!has_palette(hud)) return 0;
    uint16_t palette[96];
    const orvane_hud_asset patched = patched_asset(hud, palette);
    // Colours 17 to 19 are values 1 to 3 of palette 11, and 25 and 26 its values 9 and 10. The
    // last two are what the flash would overwrite, so the layer below is drawn with options 0.
    for (uint32_t i = 0; i < 3; ++i) palette[17 + i] = coin_colours[i];
    for (uint32_t i = 0; i < 2; ++i) palette[25 + i] = separator_colours[i];
    for (uint32_t i = 0; i < 4; ++i) palette[41 + i] = rank_colours[i];
    // The supplied map replaces the strip and the portraits, and its tile 255 takes its pixels
    // from block_32.
    if (!render_gp_race_bg0(art, &patched, rank, characters, 0, frame, rank_map, art->block_32)) return 0;
    draw_coin_tiles(frame, &patched, coin_tiles_in);
    return 1;
}

int orvane_hud_render_gp_turn_cue(const orvane_hud_asset* hud, const uint16_t* entries, const uint8_t* cue_pixels,
                                  const uint16_t* colours, orvane_software_frame* frame) {
    if (hud == nullptr || entries == nullptr || cue_pixels == nullptr || colours == nullptr || !frame_usable(frame) ||
        !has_palette(hud))
        return 0;
    uint16_t palette[96];
    const orvane_hud_asset patched = patched_asset(hud, palette);
    for (uint32_t i = 0; i < 4; ++i) palette[41 + i] = colours[i];
    for (uint32_t i = 0; i < 12; ++i) {
        const uint16_t entry = entries[i];
        if (entry == 0) continue;
        const uint32_t n = entry & 0x3FF;
        // Only palette 12 and tiles 100 to 111 belong to the cue. The check runs cell by cell, so
        // cells before a bad entry are already drawn when 0 is returned.
        if ((entry >> 12) != 12 || n < 100 || n > 111) return 0;
        // The cue is 4 by 3 cells: entry 6 goes to (120, 48).
        draw_gp_bg0_tile(frame, &patched, entry, 104 + 8 * (i % 4), 40 + 8 * (i / 4), 0,
                         cue_pixels + (n - 100) * k_tile_bytes);
    }
    return 1;
}

namespace {

// Tile resolution of the entrance: the GP layers' art plus the given item picture.
const uint8_t* resolve_entrance_tile(const orvane_hud_asset* hud, const orvane_gp_hud_art* art,
                                     const uint8_t* item_tiles, uint32_t n) {
    // Without an item picture, tiles 0x070 to 0x073 come from the HUD's own tiles.
    if (n >= 0x070 && n <= 0x073 && item_tiles != nullptr) return item_tiles + (n - 0x070) * k_tile_bytes;
    return resolve_tile(hud, art, n);
}

void draw_entrance_tile(orvane_software_frame* frame, const orvane_hud_asset* hud, const orvane_gp_hud_art* art,
                        const uint8_t* item_tiles, uint16_t entry, int64_t x, int64_t y) {
    if (entry == 0) return;
    draw_gp_bg0_tile(frame, hud, entry, x, y, 0, resolve_entrance_tile(hud, art, item_tiles, entry & 0x3FF));
}

// Both ends are inside the window. A passing tick is also at least first, which keeps the entrance
// subtractions below from wrapping.
bool in_window(uint32_t tick, uint32_t first, uint32_t limit) { return tick >= first && tick <= limit; }

bool entrance_art(const orvane_gp_hud_art* art, const orvane_hud_asset* hud, const orvane_software_frame* frame) {
    return art != nullptr && hud != nullptr && frame_usable(frame) && art->minimap_image != nullptr &&
           has_palette(hud);
}

void draw_course_map_entrance(orvane_software_frame* frame, const orvane_hud_asset* hud,
                              const orvane_gp_hud_art* art, uint32_t tick) {
    // The map slides in from the right, its left columns first. Tick 1339 shows one column at x
    // 232, tick 1342 four from 208, and from 1346 all eight stand at 176.
    const uint32_t n = std::min<uint32_t>(tick - 1339, 7);
    const int64_t left = 240 - 8 * (static_cast<int64_t>(n) + 1);
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c <= n; ++c)
            draw_gp_bg0_tile(frame, hud, static_cast<uint16_t>(0xB100 + 8 * r + c), left + 8 * c, 96 + 8 * r, 0,
                             art->minimap_image + (8 * r + c) * k_tile_bytes);
}

// The entrance indexes these lists without further checks, so each must be long enough here.
bool top_entrance_art(const orvane_hud_asset* hud) {
    return hud->item_frame != nullptr && hud->item_frame_count >= 16 && hud->lap_label != nullptr &&
           hud->lap_label_count >= 6 && hud->clock_label != nullptr && hud->clock_label_count >= 6 &&
           hud->lap_separator != nullptr && hud->lap_separator_count >= 2 && hud->digits != nullptr &&
           hud->digit_count >= 20;
}

void draw_top_entrance(orvane_software_frame* frame, const orvane_hud_asset* hud, const orvane_gp_hud_art* art,
                       const uint8_t* item_tiles, uint32_t tick) {
    draw_course_map_entrance(frame, hud, art, tick);
    // The item box descends one row a tick: its last d rows from the top.
    const uint32_t d = std::min<uint32_t>(tick - 1342, 4);
    for (uint32_t row = 4 - d; row < 4; ++row)
        for (uint32_t c = 0; c < 4; ++c)
            draw_entrance_tile(frame, hud, art, item_tiles, hud->item_frame[row * 4 + c], 104 + 8 * c,
                               8 * (row - (4 - d)));
    if (tick < 1345) return;
    // The labels and lap figures drop in: lower rows first at y 0, then at y 8 under their
    // upper rows.
    const int64_t lower_y = tick >= 1346 ? 8 : 0;
    const auto column_pair = [&](const uint16_t* upper, const uint16_t* lower, uint32_t count, int64_t x) {
        for (uint32_t i = 0; i < count; ++i) {
            draw_entrance_tile(frame, hud, art, item_tiles, lower[i], x + 8 * i, lower_y);
            if (tick >= 1346) draw_entrance_tile(frame, hud, art, item_tiles, upper[i], x + 8 * i, 0);
        }
    };
    column_pair(hud->lap_label, hud->lap_label + 3, 3, 32);
    // The lap figures are fixed at 1 and 3 with the separator between them; the lower halves sit
    // ten entries further on in the digit list.
    const uint16_t digit_upper[3] = {static_cast<uint16_t>(hud->digits[1] | 0xC000), hud->lap_separator[0],
                                     static_cast<uint16_t>(hud->digits[3] | 0xC000)};
    const uint16_t digit_lower[3] = {static_cast<uint16_t>(hud->digits[11] | 0xC000), hud->lap_separator[1],
                                     static_cast<uint16_t>(hud->digits[13] | 0xC000)};
    column_pair(digit_upper, digit_lower, 3, 64);
    column_pair(hud->clock_label, hud->clock_label + 3, 3, 144);
}

// How much captured data a live entrance must bring: the plain kind needs none, the latched kind a
// rank map and colours, and the last two also coin tiles and colours.
enum live_kind { LIVE_PLAIN,
                 LIVE_LATCHED,
                 LIVE_COIN_LATCHED,
                 LIVE_HIT };

int draw_live_entrance(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                       const orvane_gp_live_entrance* live, uint32_t tick, uint32_t limit,
                       orvane_software_frame* frame, live_kind kind) {
    // From tick 1349 the slide and drop of the top parts are over, so they are drawn here in their
    // final places.
    if (live == nullptr || !in_window(tick, 1349, limit) || !entrance_art(art, hud, frame) || !top_entrance_art(hud))
        return 0;
    if (kind != LIVE_PLAIN && (live->rank_map == nullptr || live->rank_colours == nullptr)) return 0;
    if ((kind == LIVE_COIN_LATCHED || kind == LIVE_HIT) && (live->coin_tiles == nullptr || live->coin_colours == nullptr))
        return 0;
    // Without captured rank colours they come from the art, and both blocks are needed because the
    // blink switches between them.
    if (live->rank_colours == nullptr && (art->block_64 == nullptr || art->block_16 == nullptr)) return 0;
    uint16_t palette[96];
    const orvane_hud_asset patched = patched_asset(hud, palette);
    if (live->rank_colours != nullptr) {
        for (uint32_t i = 0; i < 4; ++i) palette[41 + i] = live->rank_colours[i];
    } else {
        // Alternating every four ticks between the second rank colour set and the second blink set.
        const uint8_t* set = (tick & 4) ? art->block_16 + 8 : art->block_64 + 8;
        for (uint32_t i = 0; i < 4; ++i) palette[41 + i] = le16(set + 2 * i);
        // From tick 1380 the first two rank colours hold fixed values, and only the other two go
        // on alternating.
        if (tick >= 1380) {
            palette[41] = 0xFFFF;
            palette[42] = 0xE318;
        }
    }
    if (live->coin_colours != nullptr)
        for (uint32_t i = 0; i < 3; ++i) palette[17 + i] = live->coin_colours[i];
    draw_top_entrance(frame, &patched, art, live->item_tiles, tick);
    // The shifted tick serves as options, whose bit 0x04 is the flash: on for ticks 1349 to 1352,
    // off for 1353 to 1356, and so on. This redraws the map that draw_top_entrance drew without
    // flashing, so it has to come second.
    if (!render_gp_race_bg0(art, &patched, live->rank, live->characters, tick - 65, frame, live->rank_map,
                            live->rank_map != nullptr ? art->block_32 : nullptr))
        return 0;
    // The same tiles that coin_tiles gives for 2 coins.
    const uint16_t default_coins[3] = {0xC020, 0xB010, 0xB012};
    draw_coin_tiles(frame, &patched, live->coin_tiles != nullptr ? live->coin_tiles : default_coins);
    draw_source_clock_units(frame, &patched, live->clock_value);
    if (live->extra_tiles != nullptr) {
        // The extra art is 11 tiles in a run: six as two rows of three at (8, 128), then five side
        // by side at y 144.
        for (uint32_t i = 0; i < 6; ++i)
            draw_gp_bg0_tile(frame, &patched, static_cast<uint16_t>(0xC0E0 + i), 8 + 8 * (i % 3), 128 + 8 * (i / 3), 0,
                             live->extra_tiles + i * k_tile_bytes);
        for (uint32_t k = 0; k < 5; ++k)
            draw_gp_bg0_tile(frame, &patched, static_cast<uint16_t>(0xC0E6 + k), 8 + 8 * k, 144, 0,
                             live->extra_tiles + (6 + k) * k_tile_bytes);
    }
    return 1;
}

}  // namespace

int orvane_hud_render_gp_course_map_entrance(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                             uint32_t tick, uint32_t limit, orvane_software_frame* frame) {
    if (!in_window(tick, 1339, limit) || !entrance_art(art, hud, frame)) return 0;
    draw_course_map_entrance(frame, hud, art, tick);
    return 1;
}

int orvane_hud_render_gp_top_entrance(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                      const uint8_t* item_tiles, uint32_t tick, uint32_t limit,
                                      orvane_software_frame* frame) {
    // At least one row of the item box is showing at the first tick allowed, 1343.
    if (!in_window(tick, 1343, limit) || !entrance_art(art, hud, frame) ||
        !top_entrance_art(hud))
        return 0;
    draw_top_entrance(frame, hud, art, item_tiles, tick);
    return 1;
}

int orvane_hud_render_gp_live_entrance(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                       const orvane_gp_live_entrance* live, uint32_t tick, uint32_t limit,
                                       orvane_software_frame* frame) {
    // The four live variants share one routine and differ only in the captured data they insist
    // on; any other data present is still used.
    return draw_live_entrance(art, hud, live, tick, limit, frame, LIVE_PLAIN);
}

int orvane_hud_render_gp_live_latched(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                      const orvane_gp_live_entrance* live, uint32_t tick, uint32_t limit,
                                      orvane_software_frame* frame) {
    return draw_live_entrance(art, hud, live, tick, limit, frame, LIVE_LATCHED);
}

int orvane_hud_render_gp_live_coin_latched(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                           const orvane_gp_live_entrance* live, uint32_t tick, uint32_t limit,
                                           orvane_software_frame* frame) {
    return draw_live_entrance(art, hud, live, tick, limit, frame, LIVE_COIN_LATCHED);
}

int orvane_hud_render_gp_live_coin_hit_continuation(const orvane_gp_hud_art* art, const orvane_hud_asset* hud,
                                                    const orvane_gp_live_entrance* live, uint32_t tick,
                                                    uint32_t limit, orvane_software_frame* frame) {
    return draw_live_entrance(art, hud, live, tick, limit, frame, LIVE_HIT);
}
