// Times the record slide and the lap board over a race HUD capture at 400 x 160, scale 4, from
// the test kit's drawable results art. Prints milliseconds per frame.
#include <chrono>
#include <cstdio>
#include <vector>

#include "frontend/results_screens.h"
#include "support/bench_short.h"
#include "support/effect_payloads.h"
#include "support/hud_payloads.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Calls draw once per frame with the frame index and adds up its int results, so the drawn count
// equals the frame count only if each call returns 1. The time is a plain mean over the whole
// loop, first frame included.
template <typename F>
void time_frames(const char* name, int frames, F&& draw) {
    int drawn = 0;
    const auto start = clock_type::now();
    for (int i = 0; i < frames; ++i) drawn += draw(i);
    const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    std::printf("%-28s %8.3f ms per frame (%d of %d drawn)\n", name, ms / frames, drawn, frames);
}

}  // namespace

int main() {
    hud_drawable_screens art;
    hud_open_drawable_screens(art);
    const effect_bytes face_bytes = effect_direct_image_filled(16, 16, 0xFFE0C040u);
    const effect_bytes name_bytes = effect_direct_image_filled(40, 16, 0xFF40C0E0u);
    orvane_native_image face{}, name{};
    orvane_native_image_open(face_bytes.data(), face_bytes.size(), &face);
    orvane_native_image_open(name_bytes.data(), name_bytes.size(), &name);

    orvane_gp_results_flow slide{};
    slide.record_visible = slide.board_visible = slide.slide_visible = 1;
    slide.record_count = 6;
    slide.slide_step = 20;
    const uint8_t kinds[6] = {0, 1, 2, 3, 4, 6}, rows[9] = {4, 6, 8, 10, 12, 17, 0, 2, 15};
    for (uint8_t i = 0; i < 6; ++i) {
        // The last field pairs a record with its images entry below, so both must use the same
        // number: i = 5 gives time 8995 and 105 in both.
        slide.records[i] = {kinds[i], i, static_cast<uint16_t>(4000 + 999 * i), 0, 100u + i};
        art.results.record_images[i] = {100u + i, &face, &name};
    }
    for (uint8_t b = 0; b < 9; ++b) slide.slide_bands[b] = {rows[b], 2, static_cast<uint8_t>(b * 2)};
    slide.slide_band_count = 9;

    orvane_gp_results_flow laps{};
    laps.reveal_rows = 4;
    laps.score_column = 13;
    laps.score_row = 4;
    laps.time_entry_count = 2;
    laps.time_entries[0] = {0, 13, 1};
    laps.time_entries[1] = {1, 13, 3};
    // The fourth value is the sum of the three laps: 3012 + 2987 + 3105 = 9104.
    const uint16_t times[4] = {3012, 2987, 3105, 9104};
    std::vector<uint32_t> hud(240 * 160, ORVANE_LAP_HUD_EMPTY);
    // As 240 divides by 3, the filled pixels line up as every third column in all 160 rows; the
    // rest stay empty.
    for (size_t i = 0; i < hud.size(); i += 3) hud[i] = 0xFFF0F0F0u;

    // The buffer holds scaled pixels, 1600 x 640, while the init below takes the logical 400 x
    // 160. Raising the scale needs a larger buffer here, by its square.
    std::vector<uint32_t> pixels(400 * 4 * 160 * 4, 0xFF000000u);
    orvane_software_frame frame{};
    orvane_software_frame_init(&frame, pixels.data(), 400, 160);
    frame.scale = 4;
    time_frames("record slide 400x160 x4", bench_count(200, 2),
                [&](int) { return orvane_gp_results_render_record_slide(&art.results, &slide, &frame); });
    time_frames("lap board 400x160 x4", bench_count(200, 2), [&](int) {
        return orvane_gp_results_render_laps_with_hud(&art.results, &laps, times, 3, hud.data(), &frame);
    });
    return 0;
}
