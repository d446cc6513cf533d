/*
 * Advances the pre-race sequence one tick at a time and, separately, paints the opening picture
 * with its blinds. A tick moves the camera and the kart first, then runs one phase step that can
 * depend on their progress, then derives the HUD band position from the step that phase set. Init
 * must come before the first tick. The painting half works only from the state its caller passes
 * in and does not touch the entry.
 */
#include "present2d/gp_entry.h"

#include <algorithm>
#include <cstring>

#include "base/payload_bytes.h"
#include "race2d/vector_effects.h"

namespace {

constexpr uint16_t k_sweep_end = 269;
constexpr uint16_t k_zoom_ticks = 33;
constexpr uint16_t k_timed_hold = 181;
constexpr int32_t k_half_pixel = 0x8000;
constexpr uint32_t k_black = 0xFF000000u;

// Sweep radius (pixels) and angle index of the camera point for the current sweep count.
void sweep_circle(const orvane_gp_entry* entry, const int32_t* sine, int32_t* radius, int32_t* angle) {
    const int32_t r = 16 * entry->row + 96;
    if (entry->sweep <= 11) {
        *radius = r;
        *angle = 732;
        return;
    }
    const int32_t k = std::min<int32_t>(entry->sweep - 11, 256);
    // k runs from 0 to 256, so the index goes from 256, the sine's peak, down to -256, which the
    // mask turns into 768, its trough. s - 32768 falls from 0 to -65536, easing the radius from r
    // (96 for row 0) to 0.
    const int32_t s = sine[(256 - 2 * k) & 1022];
    *radius = r + static_cast<int32_t>(static_cast<int64_t>(r) * (s - 32768) / 65536);
    // 46848 wraps to -18688 in 16 signed bits, so the angle starts at -292, which the caller's &
    // 1023 turns back into 732. At the end 46848 - 119 * 256 = 16384 gives angle 256.
    const int16_t e = static_cast<int16_t>(46848 + 119 * (s - 32768) / 256);
    *angle = e / 64;
}

uint16_t angle_to_slot(int32_t dx, int32_t dy) {
    // The sweep ends with radius 0, which puts the camera on the slot itself, where there is no
    // direction to compute.
    if (dx == 0 && dy == 0) return 0;
    // Both parts are halved together to keep their ratio, apart from rounding: (8192, 3000)
    // becomes (512, 187) after four rounds.
    while (dx < -1024 || dx > 1023 || dy < -1024 || dy > 1023) {
        dx /= 2;
        dy /= 2;
    }
    uint16_t angle = 0;
    orvane_driver_vector_effect_source_angle(dx, dy, &angle);
    return angle;
}

// The zoom ramp of phases 2 and 4: a quarter sine wave over 33 ticks, then the next phase.
void zoom_phase(orvane_gp_entry* entry, const int32_t* sine, uint16_t base) {
    ++entry->phase_ticks;
    // Ticks 1 to 32 read table entries 8 to 256, a quarter turn: tick 16 adds about 181, tick 32
    // about 256. Tick 33 then sets the exact end value.
    if (entry->phase_ticks < k_zoom_ticks) {
        entry->zoom = static_cast<uint16_t>(base + sine[8 * entry->phase_ticks] / 128);
        return;
    }
    entry->zoom = static_cast<uint16_t>(base + 256);
    entry->phase_ticks = 0;
    ++entry->phase;
}

void next_phase(orvane_gp_entry* entry) {
    entry->phase_ticks = 0;
    ++entry->phase;
}

}  // namespace

int orvane_gp_entry_init(orvane_gp_entry* entry, const orvane_gp_entry_point grid[8], uint32_t slot, uint32_t row,
                         uint32_t mode) {
    if (entry == nullptr || grid == nullptr || slot > 7 || row > 7 || mode > 3) return 0;
    std::memset(entry, 0, sizeof(*entry));
    std::copy(grid, grid + 8, entry->grid);
    std::copy(grid, grid + 8, entry->drive);
    entry->slot = static_cast<uint8_t>(slot);
    entry->row = static_cast<uint8_t>(row);
    entry->wait_for_drive = mode == 0;
    entry->band_left = 24;
    entry->band_top = -112;
    entry->holding = 1;
    entry->ready = 1;
    // Row 7 starts 86 pixels away, which takes 172 ticks at half a pixel each, so the 269-tick
    // sweep outlasts even the longest drive-in.
    if (mode == 0)
        entry->drive[slot].y += static_cast<int32_t>((8 * row + 30) << 16);
    else
        entry->drive_done = 1;
    return 1;
}

int orvane_gp_entry_tick(orvane_gp_entry* entry, const int32_t* sine, size_t sine_entries) {
    if (entry == nullptr || sine == nullptr || sine_entries < 1024 || !entry->ready || entry->phase > 10) return -1;
    if (entry->done) return 1;
    ++entry->ticks;

    if (!entry->sweep_done && ++entry->sweep >= k_sweep_end) entry->sweep_done = 1;
    int32_t radius = 0, angle = 0;
    sweep_circle(entry, sine, &radius, &angle);
    const orvane_gp_entry_point slot = entry->grid[entry->slot];
    // Index 256 - angle turns the sine into a cosine, and the mask brings negative indices back
    // into the table. Q15 times 2 is 16.16, so radius counts whole pixels.
    entry->camera_x = static_cast<int32_t>(slot.x + int64_t{sine[(256 - angle) & 1023]} * radius * 2);
    entry->camera_y = static_cast<int32_t>(slot.y + int64_t{radius} * 2 * sine[angle & 1023]);
    entry->camera_angle = angle_to_slot(slot.x - entry->camera_x, slot.y - entry->camera_y);

    bool moved = false;
    if (!entry->drive_done) {
        orvane_gp_entry_point& kart = entry->drive[entry->slot];
        if (kart.y == slot.y) {
            entry->drive_done = 1;
        } else {
            // The last step is cut to the distance left, so the kart lands exactly on slot.y,
            // which the equality test above needs to end the drive.
            const int32_t step = std::min(k_half_pixel, kart.y > slot.y ? kart.y - slot.y : slot.y - kart.y);
            kart.y += kart.y > slot.y ? -step : step;
            moved = true;
        }
    }

    // Unsigned on purpose: the first tick wraps past the 33 frames and shows the last one.
    const uint32_t since = entry->ticks - 2;
    entry->intro_frame = static_cast<uint8_t>(since < 33 ? since / 3 : 11);

    // At most one phase passes per tick. The timed modes leave phase 3 on tick 246 and are done on
    // tick 295; mode 0 leaves it on tick 269, when the sweep ends, and is done on tick 318.
    switch (entry->phase) {
        case 0:
            next_phase(entry);
            break;
        case 1:
            if (++entry->phase_ticks >= 31) next_phase(entry);
            break;
        case 2:
            zoom_phase(entry, sine, 0);
            break;
        case 3:
            if (entry->wait_for_drive) {
                if (!moved && entry->sweep_done) next_phase(entry);
            } else if (++entry->phase_ticks >= k_timed_hold) {
                next_phase(entry);
            }
            break;
        case 4:
            zoom_phase(entry, sine, 256);
            break;
        case 5:
        case 6:
            next_phase(entry);
            break;
        case 7:
            entry->holding = 0;
            next_phase(entry);
            break;
        case 8:
            entry->bands_enabled = 1;
            next_phase(entry);
            break;
        case 9:
            ++entry->phase_ticks;
            if (entry->phase_ticks < 11) {
                entry->band_step = static_cast<uint8_t>(entry->phase_ticks);
            } else {
                entry->band_step = 10;
                next_phase(entry);
            }
            break;
        default:
            entry->done = 1;
            break;
    }

    // This follows the switch so that a step set in this tick counts at once. The clamp stops the
    // slide at left 0, top -96 while the step runs on to 10.
    if (entry->bands_enabled) {
        const int32_t s = std::min<int32_t>(entry->band_step, 8);
        entry->band_left = static_cast<uint8_t>(24 - 3 * s);
        entry->band_top = static_cast<int8_t>(2 * s - 112);
    }
    return entry->done ? 1 : 0;
}

namespace {

// Per veil step, group 0 first: # hides the group's 8 rows, . none, a b c the partial blinds.
constexpr const char* k_veil_groups[11] = {
    "##########a#########",
    "#########aba########",
    "########abcba#######",
    "#######abc.cba######",
    "######abc...cba#####",
    "#####abc.....cba####",
    "####abc.......cba###",
    "###abc.........cba##",
    "###bc...........cb##",
    "###c.............c##",
    "###...............##",
};

void black_row(orvane_software_frame* frame, uint32_t row) {
    orvane_software_frame_rect(frame, 0, row, frame->width, 1, k_black);
}

uint32_t opening_colour(const orvane_gp_opening_asset* opening, uint8_t v) {
    return color_to_rgb(orvane_le16(opening->palette + 2 * v)) | k_black;
}

// The picture in the centred 240-column view, written through the whole frame so that the
// frame's depth test applies to it.
void draw_picture(const orvane_gp_opening_asset* opening, const orvane_gp_opening_state* state, uint32_t variant,
                  orvane_software_frame* frame) {
    const size_t offset = frame->width > ORVANE_NATIVE_WIDTH ? (frame->width - ORVANE_NATIVE_WIDTH) / 2 : 0;
    const uint32_t height = static_cast<uint32_t>(std::min<size_t>(frame->height, 160));
    const uint8_t* variant_tiles = opening->variants + variant * 192;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < ORVANE_NATIVE_WIDTH && x < frame->width; ++x) {
            // The top 40 rows slide against the rest: at scroll 200 the picture starts at x 56
            // above and ends at x 199 below. At 256 both parts line up, and at 0 or 512 nothing
            // shows.
            const uint32_t u = (y < 40 ? x + state->scroll : x + 512 - state->scroll) % 512;
            if (u < 256) continue;
            const uint16_t entry =
                orvane_le16(opening->map + 2 * ((y / 8) * ORVANE_GP_OPENING_MAP_COLUMNS + (u / 8 - 32)));
            const uint32_t n = entry & 0x3FF;
            if (n == 0 || n > ORVANE_GP_OPENING_MAX_TILE) continue;
            // Tiles 1 to 6 come from the variant, packed from its offset 0, while the shared set
            // is indexed by the tile number itself.
            const uint8_t* tile = n <= 6 ? variant_tiles + (n - 1) * 32 : opening->tiles + n * 32;
            const uint32_t c = (entry & 0x400) ? 7 - u % 8 : u % 8;
            const uint32_t r = (entry & 0x800) ? 7 - y % 8 : y % 8;
            const uint8_t byte = tile[r * 4 + c / 2];
            // Two pixels share a byte, the even column in the low half: c = 3 reads the high half
            // of byte 1.
            const uint8_t v = (c & 1) ? static_cast<uint8_t>(byte >> 4) : static_cast<uint8_t>(byte & 0x0F);
            if (v == 0) continue;
            orvane_software_frame_rect(frame, offset + x, y, 1, 1, opening_colour(opening, v));
        }
}

}  // namespace

int orvane_gp_opening_veil_row_hidden(uint32_t step, uint32_t row) {
    if (step > 10 || row >= 160) return 0;
    switch (k_veil_groups[step][row / 8]) {
        case '#':
            return 1;
        // Within a group of 8 rows, a hides rows 1 to 6, b rows 2 to 5 and c rows 3 and 4. The
        // unsigned wrap at row 0 is harmless: 0 - 1 masked by 7 is 7, so the row stays visible.
        case 'a':
            return ((row - 1) & 7) < 6;
        case 'b':
            return ((row - 2) & 4) == 0;
        case 'c':
            return ((row - 3) & 7) < 2;
        default:
            return 0;
    }
}

int orvane_gp_opening_veil_apply(uint32_t frame_step, uint32_t* pixels) {
    if (frame_step > 30 || pixels == nullptr) return 0;
    for (uint32_t row = 0; row < 160; ++row)
        if (orvane_gp_opening_veil_row_hidden(frame_step / 3, row))
            std::fill(pixels + row * 240, pixels + (row + 1) * 240, k_black);
    return 1;
}

int orvane_gp_opening_render(const orvane_gp_opening_asset* opening, const orvane_gp_opening_state* state,
                             uint32_t variant, orvane_software_frame* frame) {
    if (opening == nullptr || state == nullptr || frame == nullptr || frame->pixels == nullptr) return 0;
    if (opening->tiles == nullptr || opening->map == nullptr || opening->palette == nullptr ||
        opening->variants == nullptr)
        return 0;
    if (variant >= opening->variant_count || state->scroll > 512 || state->veil_step > 11 ||
        state->top_row > state->bottom_row || state->bottom_row > 160)
        return 0;
    for (uint32_t row = 0; row < frame->height; ++row)
        if (row < state->top_row || row >= state->bottom_row) black_row(frame, row);
    if (state->show_picture) draw_picture(opening, state, variant, frame);
    // The veil comes after the picture so that its closed rows cover it; at step 10 rows 24 to 143
    // stay open.
    for (uint32_t row = 0; row < frame->height && row < 160; ++row)
        if (orvane_gp_opening_veil_row_hidden(state->veil_step, row)) black_row(frame, row);
    return 1;
}
