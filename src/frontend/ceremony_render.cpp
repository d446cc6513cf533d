/*
 * Draws one frame of the award ceremony in one of two layouts. The classic one paints flat
 * colours, podium boxes and pictures straight onto a 240x160 frame. The staged one renders the
 * race scene first, darkens it, then lays tracks, summary, trophy, portrait and letters over it
 * from the motion and script state, centring its 240-pixel layout in wider frames. Both check
 * their input before drawing and stop at the first picture that fails, so a failed call can leave
 * a partly drawn frame. The closing fade comes last because it scales the pixels already there.
 */
#include "frontend/ceremony_render.h"

#include <cstdio>

#include <algorithm>
#include <cstdlib>

#include "frontend/menu_image.h"
#include "frontend/menu_text.h"
#include "pack/asset_pack_kind.h"
#include "present2d/character_sprite.h"
#include "present2d/race_scene_render.h"

namespace {

constexpr int16_t kRacerAffine = 384;

// The image with its top-left corner at (x, y), opaque pixels only.
bool image(orvane_software_frame* frame, const orvane_gp_ceremony_asset& a, uint32_t index, int32_t x, int32_t y) {
    if (index >= a.image_count) return false;
    // Works on a copy of the image record, so zeroing the anchors leaves the asset as it was.
    orvane_native_image placed = a.images[index];
    placed.anchor_x = 0;
    placed.anchor_y = 0;
    return orvane_frontend_opened_image_draw(&placed, frame, x, y, 0, 0, int32_t(frame->width),
                                             int32_t(frame->height), 256, nullptr, 0, nullptr) == ORVANE_FRONTEND_DRAWN;
}

// As image(), through a caller palette for indices below 16 and from logical column clip_x on.
bool ceremony_indexed_image(orvane_software_frame* frame, const orvane_gp_ceremony_asset& a, uint32_t index,
                            int32_t x, int32_t y, const uint16_t* palette, int32_t clip_x = 0) {
    if (index >= a.image_count) return false;
    orvane_native_image placed = a.images[index];
    placed.anchor_x = 0;
    placed.anchor_y = 0;
    return orvane_frontend_opened_image_draw(&placed, frame, x, y, std::max(clip_x, 0), 0, int32_t(frame->width),
                                             int32_t(frame->height), 256, palette, palette ? 16 : 0,
                                             nullptr) == ORVANE_FRONTEND_DRAWN;
}

// As image() with the image's anchor added to the position.
bool anchored(orvane_software_frame* frame, const orvane_gp_ceremony_asset& a, uint32_t index, int32_t x,
              int32_t y) {
    // The index test has to come first, because the anchors are read from the table before image()
    // makes its own check.
    return index < a.image_count && image(frame, a, index, x + a.images[index].anchor_x, y + a.images[index].anchor_y);
}

bool centred(orvane_software_frame* frame, const orvane_gp_ceremony_asset& a, uint32_t index, int32_t centre_x,
             int32_t y) {
    return index < a.image_count && image(frame, a, index, centre_x - a.images[index].width / 2, y);
}

bool racer(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x, int32_t y, uint32_t slot) {
    // A racer without an asset counts as drawn, so the podium can be shown empty.
    if (!asset) return true;
    return orvane_character_render_slot_oam_double(asset, frame, x, y, slot, kRacerAffine, kRacerAffine) != 0;
}

bool fits(const orvane_gp_ceremony_session& s, const orvane_gp_ceremony_presentation& p,
          const orvane_software_frame* frame) {
    if (!frame || !frame->pixels || frame->width != 240 || frame->height != 160) return false;
    // These limits keep the picture indices built from cup, class, place and grade within their
    // groups, and a total of at most 396 fits three digits.
    if ((s.cup_set != 0 && s.cup_set != 1 && s.cup_set != 3) || s.cup > 4 || s.engine_class > 2 || s.place > 7 ||
        s.rank_grade > 7 || s.coin_total > 396)
        return false;
    // The entrance length is a divisor in classic(), so it must not be 0.
    return p.state <= ORVANE_CEREMONY_DONE && p.entrance_ticks != 0 && p.fade_ticks != 0;
}

// The unlock notice of the waiting state.
void unlock_notice(const orvane_asset_pack* pack, const orvane_gp_ceremony_session& s, orvane_software_frame* frame) {
    static const unsigned kClassCc[3] = {50, 100, 150};
    char line[48];
    // The extra cup takes precedence: when both flags are set, the other notice is not shown.
    // Without a pack the panel is left out but the text calls are still made.
    if (s.extra_cup_unlocked) {
        if (pack) orvane_menu_panel(pack, frame, 0, 40, 240, 64);
        orvane_menu_text(pack, frame, 8, 48, "EXTRA CUP UNLOCKED");
        std::snprintf(line, sizeof line, "%uCC: %s", kClassCc[s.engine_class], "THIS CUP");
        orvane_menu_text(pack, frame, 8, 64, line);
        orvane_menu_text(pack, frame, 8, 80, "SELECT/TAB SWITCHES TO EXTRA");
    } else if (s.ultren_cup_unlocked) {
        if (pack) orvane_menu_panel(pack, frame, 0, 40, 240, 48);
        orvane_menu_text(pack, frame, 8, 48, "ULTREN CUP UNLOCKED");
        std::snprintf(line, sizeof line, "%uCC: %s", kClassCc[s.engine_class], "SELECT ULTREN CUP");
        orvane_menu_text(pack, frame, 8, 64, line);
    }
}

bool classic(const orvane_asset_pack* pack, const orvane_gp_ceremony_asset& a, const orvane_gp_ceremony_session& s,
             const orvane_gp_ceremony_presentation& p, const orvane_gp_ceremony_racers* racers,
             orvane_software_frame* frame) {
    orvane_software_frame_clear(frame, a.background_colour);
    orvane_software_frame_rect(frame, 0, 118, 240, 42, a.floor_colour);
    bool ok = centred(frame, a, ORVANE_CEREMONY_IMAGE_CUP_NAME + s.cup, 120, 6) &&
              centred(frame, a, ORVANE_CEREMONY_IMAGE_CLASS + s.engine_class, 216, 9) &&
              image(frame, a, ORVANE_CEREMONY_IMAGE_CUP_ICON + s.cup, 8, 5);
    if (!ok) return false;
    if (pack && s.cup_set == 1) orvane_menu_text_centered(pack, frame, 120, 22, "EXTRA");
    if (pack && s.cup_set == 3) orvane_menu_text_centered(pack, frame, 120, 22, "CUSTOM");
    // Racers start 160 lines low and rise into place. With 60 entrance ticks, timer 15 gives 45 *
    // 160 / 60 = 120 lines still to go.
    const int32_t e =
        p.state == ORVANE_CEREMONY_ENTRANCE ? int32_t((p.entrance_ticks - p.timer) * 160 / p.entrance_ticks) : 0;
    const orvane_character_asset* const* podium = racers ? racers->podium : nullptr;
    orvane_software_frame_rect(frame, 40, 99, 48, 35, a.podium_colour);
    ok = centred(frame, a, ORVANE_CEREMONY_IMAGE_PLACE + 1, 64, 101) && racer(podium ? podium[1] : nullptr, frame, 0, 15 + e, 1);
    orvane_software_frame_rect(frame, 152, 109, 48, 25, a.podium_colour);
    ok = ok && centred(frame, a, ORVANE_CEREMONY_IMAGE_PLACE + 2, 176, 111) &&
         racer(podium ? podium[2] : nullptr, frame, 112, 25 + e, 1);
    orvane_software_frame_rect(frame, 96, 83, 48, 51, a.podium_colour);
    ok = ok && centred(frame, a, ORVANE_CEREMONY_IMAGE_PLACE, 120, 85) &&
         racer(podium ? podium[0] : nullptr, frame, 56, e - 1, p.state == ORVANE_CEREMONY_ENTRANCE ? 1 : 28);
    // Switches between the two side pictures every 15 ticks.
    const uint32_t side = ORVANE_CEREMONY_IMAGE_SIDE + (p.timer / 15) % 2;
    ok = ok && image(frame, a, side, 0, 96) && image(frame, a, side, 190, 96);
    // A player who is not on the podium gets a place of their own lower on the screen, sharing the
    // entrance offset.
    if (!orvane_gp_ceremony_on_podium(&s)) ok = ok && racer(racers ? racers->player : nullptr, frame, 56, 63 + e, 24);
    if (ok && p.state > ORVANE_CEREMONY_ENTRANCE) {
        ok = centred(frame, a, ORVANE_CEREMONY_IMAGE_PLACE + s.place, 30, 34) &&
             centred(frame, a, ORVANE_CEREMONY_IMAGE_GRADE + s.rank_grade, 212, 35) &&
             image(frame, a, ORVANE_CEREMONY_IMAGE_COIN, 100, 132);
        // The hundreds need no remainder because fits() caps the total: 275 gives 2, 7 and 5,
        // drawn at columns 112, 120 and 128.
        const uint32_t digits[3] = {s.coin_total / 100u, s.coin_total / 10u % 10u, s.coin_total % 10u};
        for (uint32_t i = 0; ok && i < 3; ++i)
            ok = image(frame, a, ORVANE_CEREMONY_IMAGE_DIGIT + digits[i], int32_t(112 + 8 * i), 132);
    }
    if (!ok) return false;
    if (p.state == ORVANE_CEREMONY_WAITING) {
        // The prompt is present for timer values 0 to 44 and absent above them.
        if (p.timer <= 44 && !centred(frame, a, ORVANE_CEREMONY_IMAGE_PROMPT, 120, 142)) return false;
        unlock_notice(pack, s, frame);
    }
    // The brightness left is fade_ticks - timer out of fade_ticks; the done state holds it at 0,
    // which is black.
    if (p.state == ORVANE_CEREMONY_FADE) ceremony_fade(frame, p.fade_ticks - p.timer, p.fade_ticks);
    if (p.state == ORVANE_CEREMONY_DONE) ceremony_fade(frame, 0, p.fade_ticks);
    return true;
}

uint32_t darken(uint32_t colour, uint32_t level) {
    // Level 0 has to return early, since the path below would round each channel to 5 bits even
    // with nothing to subtract.
    if (level == 0) return colour;
    const auto lower = [level](uint32_t c8) {
        // Subtracts in 5-bit steps and stops at 0, then widens back to 8 bits by repeating the top
        // bits. For 255 at level 16: 31 - 16 = 15, which becomes 120 | 3 = 123.
        const uint32_t c5 = c8 >> 3;
        const uint32_t d = c5 > level ? c5 - level : 0;
        return (d << 3) | (d >> 2);
    };
    return (colour & 0xFF000000u) | lower(colour >> 16 & 0xFF) << 16 | lower(colour >> 8 & 0xFF) << 8 |
           lower(colour & 0xFF);
}

bool staged_fits(const orvane_gp_ceremony_asset& a, const orvane_gp_ceremony_session& s,
                 const orvane_gp_ceremony_presentation& p, const orvane_gp_ceremony_stage_scene& bundle,
                 const orvane_software_frame* frame) {
    if (!a.has_stage || !bundle.scene || !bundle.racer_view || !bundle.stage || !bundle.stage->script.active)
        return false;
    // Each actor of the stage world needs an opponent entry in the scene, and the sine table must
    // cover a full turn for the sprite drawing.
    if (bundle.scene->opponent_count < bundle.stage->world.actor_count || !bundle.scene->sine ||
        bundle.scene->sine_count < ORVANE_CEREMONY_SINE_LENGTH)
        return false;
    // Wider frames are accepted here, unlike in fits(); the 240 minimum keeps the centring offset
    // from going below 0.
    if (!frame || !frame->pixels || frame->height != 160 || frame->width < 240) return false;
    if ((s.cup_set != 0 && s.cup_set != 1 && s.cup_set != 3) || s.cup > 4 || s.engine_class > 2 || s.place > 7 ||
        s.rank_grade > 7 || s.coin_total > 396)
        return false;
    return p.state <= ORVANE_CEREMONY_DONE && p.entrance_ticks != 0 && p.fade_ticks != 0;
}

// Bundles what the staged helpers share for one render call. It holds references and borrowed
// pointers and owns nothing, so it must not outlive the arguments of staged().
struct staged_pass {
    const orvane_asset_pack* pack;
    const orvane_gp_ceremony_asset& a;
    const orvane_gp_ceremony_session& s;
    const orvane_gp_ceremony_stage_presentation& st;
    const int32_t* sine;
    uint64_t sine_length;
    orvane_software_frame* frame;
    int32_t f;  // centres the 240-pixel layout
};

// A ceremony sprite when visible; the darkening reaches only images flagged for it.
bool draw_ceremony_sprite(const staged_pass& g, const orvane_ceremony_sprite& sprite, uint32_t darkening) {
    // Hidden sprites succeed before their image index is looked at, so an unset index does no harm
    // there.
    if (!sprite.visible) return true;
    if (sprite.image >= g.a.image_count) return false;
    const uint32_t level = g.a.darkening[sprite.image] ? darkening : 0;
    // The layout offset is added in 16.16 units. A scale of 0x8000 or more would turn negative in
    // the cast, and draw_source_cell refuses that.
    return draw_source_cell(g.frame, &g.a.images[sprite.image], sprite.x + g.f * 65536, sprite.y,
                            int16_t(sprite.scale_x), int16_t(sprite.scale_y), sprite.angle, level, g.sine,
                            g.sine_length) != 0;
}

bool draw_cell(const staged_pass& g, const orvane_ceremony_cell& cell, uint16_t image) {
    orvane_ceremony_sprite sprite{};
    orvane_ceremony_cell_sprite(&sprite, &cell, image, 0);
    return draw_ceremony_sprite(g, sprite, 0);
}

// The course's name picture on the summary: the course's slot in its cup group.
uint32_t course_name_image(const orvane_frontend_config* config, uint32_t course_id) {
    // 0 stands for "no picture", and summary_results skips the row's name on it.
    if (!config || !config->course_sets) return 0;
    for (uint64_t i = 0; i < config->course_set_count; ++i) {
        const orvane_frontend_course_set& set = config->course_sets[i];
        // Four ids per group: group 2, slot 3 gives 0x23400 + 11 = 0x2340B. The first present
        // entry with the course id wins.
        if (set.present && set.course_id == course_id) return 0x23400u + 4u * set.group + set.slot;
    }
    return 0;
}

bool summary_results(const staged_pass& g, const orvane_frontend_config* config) {
    const orvane_gp_ceremony_asset& a = g.a;
    const orvane_gp_ceremony_session& s = g.s;
    const int32_t f = g.f;
    // Class 0 is the 50cc one in unlock_notice's table; its label starts 8 pixels further right.
    const int32_t cc50 = s.engine_class == 0 ? 8 : 0;
    if (!image(g.frame, a, ORVANE_CEREMONY_IMAGE_PLACE + s.place, f + 136, 40) ||
        !image(g.frame, a, ORVANE_CEREMONY_IMAGE_GRADE + s.rank_grade, f + 208, 48) ||
        !image(g.frame, a, ORVANE_CEREMONY_IMAGE_CLASS + s.engine_class, f + 72 + cc50, 80))
        return false;
    for (uint32_t i = 0; i < 4; ++i) {
        const int32_t y = int32_t(96 + 16 * i);
        const uint32_t name = course_name_image(config, s.course_ids[i]);
        if (g.pack && name != 0) {
            // A course without its name picture shows none.
            const int r = orvane_frontend_image_draw(g.pack, name, g.frame, f + 8, y, 0, 0, int32_t(g.frame->width),
                                                     int32_t(g.frame->height));
            if (r != ORVANE_FRONTEND_DRAWN && r != ORVANE_FRONTEND_MISSING) return false;
        }
        const uint32_t cs = s.race_centiseconds[i];
        const uint32_t seconds = cs / 100 % 60;
        // Minute, separator, two second digits, separator, tenths and hundredths; 10 and 11 are
        // the separators' slots in time_glyphs. 8345 centiseconds gives 1, 10, 2, 3, 11, 4, 5. The
        // minute is a single digit and wraps at ten.
        const uint32_t glyphs[7] = {cs / 6000 % 10, 10, seconds / 10, seconds % 10, 11, cs / 10 % 10, cs % 10};
        for (uint32_t j = 0; j < 7; ++j)
            if (!image(g.frame, a, a.time_glyphs[glyphs[j]], int32_t(f + 136 + 8 * j), y)) return false;
        // A place of 8 or more, or points above 9, leaves that field blank instead of failing the
        // row.
        if (s.race_places[i] < 8 && !image(g.frame, a, a.small_places[s.race_places[i]], f + 112, y)) return false;
        if (s.race_points[i] <= 9 && !image(g.frame, a, a.time_glyphs[s.race_points[i]], f + 200, y)) return false;
        if (!image(g.frame, a, a.time_glyphs[s.race_coins[i] / 10 % 10], f + 224, y) ||
            !image(g.frame, a, a.time_glyphs[s.race_coins[i] % 10], f + 232, y))
            return false;
    }
    return true;
}

bool summary_coins(const staged_pass& g) {
    const orvane_gp_ceremony_asset& a = g.a;
    const orvane_ceremony_script& sc = g.st.script;
    const int32_t f = g.f;
    uint16_t pulse[16];
    ceremony_pulse_palette(&a, g.sine, sc.palette_phase, pulse);
    if (!image(g.frame, a, a.coin_label_image, f + 208, 72)) return false;
    const uint32_t total = sc.coin_total_shown;
    const uint32_t digits[3] = {total / 100 % 10, total / 10 % 10, total % 10};
    // From 100 coins on, the digits take the pulsing palette; below that the null palette is
    // passed.
    for (uint32_t i = 0; i < 3; ++i)
        if (!ceremony_indexed_image(g.frame, a, a.large_digits[digits[i]], int32_t(f + 216 + 8 * i), 72,
                                    total >= 100 ? pulse : nullptr))
            return false;
    for (const orvane_ceremony_coin_counter& c : sc.coins) {
        // Values of 128 and up mark a counter that is not to be drawn.
        if (c.value >= 128) continue;
        if (!anchored(g.frame, a, a.small_digits[c.value / 10 % 10], c.x + f, c.y) ||
            !anchored(g.frame, a, a.small_digits[c.value % 10], c.x + f + 8, c.y))
            return false;
    }
    // The banner slides in from the left, 8 pixels a step: its left edge is at f - 120 for 1 and
    // at f for 16. Clipping at f keeps the part still outside the layout from showing in the
    // margin of a wider frame.
    if (sc.unlock_flash != 0 &&
        !ceremony_indexed_image(g.frame, a, a.unlock_banner, f + 8 * sc.unlock_flash - 128, 72, pulse, f))
        return false;
    const bool unlocked = g.s.extra_cup_unlocked || g.s.ultren_cup_unlocked;
    if (sc.unlock_phase > 2 && unlocked &&
        !ceremony_indexed_image(g.frame, a, a.unlock_class_labels[g.s.engine_class],
                                f + 72 + (g.s.engine_class == 0 ? 8 : 0), 80, pulse))
        return false;
    return true;
}

// The summary panel slides in with the darkening; at full darkness the results are on it.
bool draw_summary(const staged_pass& g, const orvane_frontend_config* config) {
    const uint32_t d = g.st.script.darkening;
    if (d == 0) return true;
    const orvane_native_image& panel = g.a.images[orvane_gp_ceremony_on_podium(&g.s) ? g.a.summary_podium
                                                                                     : g.a.summary_other];
    // Both offsets shrink in whole steps of 8 pixels and reach 0 at darkening 16. At 8, right is
    // 160 - 80 = 80 and down is 88 - 40 = 48.
    const int32_t right = 160 - int32_t((10 * d) & ~7u);
    const int32_t down = 88 - int32_t((11 * d / 2) & ~7u);
    const uint32_t u = g.st.script.unlock_flash;
    const orvane_frontend_writer out(g.frame);
    const int64_t scale = int64_t(orvane_software_frame_scale(g.frame));
    const auto put = [&](int64_t x, int64_t y, uint32_t colour) {
        // Bounds are tested in logical pixels, before scaling, because the sliding parts start
        // partly outside the frame.
        if ((colour >> 24) != 0xFF || x < 0 || y < 0 || x >= int64_t(g.frame->width) || y >= int64_t(g.frame->height))
            return;
        for (int64_t dy = 0; dy < scale; ++dy)
            for (int64_t dx = 0; dx < scale; ++dx) out.put(size_t(x * scale + dx), size_t(y * scale + dy), colour);
    };
    // The panel picture is drawn in two pieces: the upper right block comes in from the right, the
    // lower part from below.
    for (uint32_t row = 32; row < 72 && row < panel.height; ++row)
        for (uint32_t column = 136; column < 240 && column < panel.width; ++column)
            put(g.f + column + right, row, orvane_native_image_pixel(&panel, column, row));
    // While the banner runs, rows 72 to 79 omit their first 8 * u - 8 columns, in the strip where
    // summary_coins places it; u = 16 omits 120.
    for (uint32_t row = 72; row < 160 && row < panel.height; ++row)
        for (uint32_t column = row < 80 && u != 0 ? 8 * u - 8 : 0; column < 240 && column < panel.width; ++column)
            put(g.f + column, row + down, orvane_native_image_pixel(&panel, column, row));
    // The results use fixed positions that match the panel at rest, so they wait until it has
    // stopped.
    if (d < 16) return true;
    return summary_results(g, config) && summary_coins(g);
}

// The player's portrait on the zoom cell; a missing picture draws nothing.
bool draw_portrait(const staged_pass& g) {
    const orvane_ceremony_cell& zoom = g.st.motion.zoom;
    if (!g.pack || !zoom.visible) return true;
    const uint32_t variant = g.st.script.celebration_variant;
    uint32_t id = 0x22100u + 3u * g.s.player_character + variant;
    orvane_asset_pack_section section{};
    const uint32_t r = g.s.voice_roster_id;
    // A roster picture is preferred when the session names one and the pack has it; otherwise the
    // character's own is tried. Each character has three ids, so character 4 with variant 1 gives
    // 0x22100 + 13 = 0x2210D.
    if (r != 0 && orvane_asset_pack_find_section(g.pack, ORVANE_KIND_NATIVE_IMAGE, 0x22400u + 8u * r + variant,
                                                 &section) == 0)
        id = 0x22400u + 8u * r + variant;
    else if (orvane_asset_pack_find_section(g.pack, ORVANE_KIND_NATIVE_IMAGE, id, &section) != 0)
        return true;
    orvane_native_animation animation{};
    // The section found may hold an animation instead of a picture; then the tick counter selects
    // the id of the image to open.
    if (orvane_native_animation_open(section.data, section.size, &animation))
        id = orvane_native_animation_frame(&animation, g.st.script.tick_counter);
    orvane_native_image picture{};
    if (orvane_frontend_image_open(g.pack, id, &picture) != ORVANE_FRONTEND_DRAWN) return true;
    // Minus half the size puts the middle of the picture on the cell's position, so it zooms and
    // turns about its centre.
    picture.anchor_x = int16_t(-(picture.width / 2));
    picture.anchor_y = int16_t(-(picture.height / 2));
    return draw_source_cell(g.frame, &picture, zoom.x + g.f * 65536, zoom.y, int16_t(zoom.scale_x),
                            int16_t(zoom.scale_y), zoom.angle, 0, g.sine, g.sine_length) != 0;
}

bool staged(const orvane_asset_pack* pack, const orvane_gp_ceremony_asset& a, const orvane_gp_ceremony_session& s,
            const orvane_gp_ceremony_presentation& p, const orvane_gp_ceremony_stage_scene& bundle,
            orvane_software_frame* frame) {
    const orvane_gp_ceremony_stage_presentation& st = *bundle.stage;
    const orvane_ceremony_script& sc = st.script;
    const orvane_ceremony_motion& m = st.motion;
    const staged_pass g{pack, a, s, st, bundle.scene->sine, bundle.scene->sine_count, frame,
                        int32_t(frame->width - 240) / 2};
    // The course alone, then its racers in their own pass, with the drop before or after them.
    orvane_gp_race_presentation course = *bundle.racer_view;
    // Emptying this copy keeps the racers out of the course pass; the untouched view supplies them
    // in the later one, which leaves room for the drop in between.
    course.racer_count = 0;
    course.player_hidden = 1;
    if (!orvane_race_scene_render(bundle.scene, &course, frame)) return false;
    orvane_ceremony_sprite tracks[ORVANE_CEREMONY_TRACKS];
    if (!orvane_ceremony_track_sprites(&m, a.tracks, a.frames, a.frame_count, 256, sc.road_line, tracks)) return false;
    orvane_ceremony_sprite drop{};
    orvane_ceremony_cell_sprite(&drop, &m.drop, a.falling_image, 0);
    if (!st.world.hop_in_front && !draw_ceremony_sprite(g, drop, 0)) return false;
    if (!orvane_race_scene_render_racers(bundle.scene, bundle.racer_view, frame)) return false;
    if (st.world.hop_in_front && !draw_ceremony_sprite(g, drop, 0)) return false;
    // Everything drawn so far is darkened as pixels. Tracks come after this and darken by their
    // image flag instead, and what follows them keeps full brightness, so moving a draw across
    // this line changes its look.
    ceremony_darken_world(frame, sc.darkening);
    for (const orvane_ceremony_sprite& track : tracks)
        if (!draw_ceremony_sprite(g, track, sc.darkening)) return false;
    if (m.drop.visible && m.drop.y != 122 * 65536) {
        // The size is a percentage and a divisor below, so 0 is shown as 2. Size 200 gives scale
        // 128, twice the natural size.
        const int32_t size = m.shadow_size == 0 ? 2 : m.shadow_size;
        orvane_ceremony_sprite shadow{};
        shadow.image = a.shadow_image;
        shadow.x = m.drop.x;
        shadow.y = 138 * 65536;
        shadow.scale_x = shadow.scale_y = uint16_t(25600 / size);
        shadow.visible = 1;
        if (!draw_ceremony_sprite(g, shadow, 0)) return false;
    }
    if (!draw_summary(g, bundle.config)) return false;
    const int32_t title_y = sc.darkening == 0 ? 168 : 176 - int32_t((sc.darkening * 11 / 2) & ~7u);
    if (!anchored(frame, a, a.cup_titles[s.cup], g.f + 40, title_y)) return false;
    if (sc.flypast_state != 0 && !draw_cell(g, m.flypast, a.flypast_frames[m.flypast_frame % 8])) return false;
    if (orvane_gp_ceremony_on_podium(&s) && sc.trophy_state != 0) {
        if (!draw_cell(g, m.trophy, a.trophy_frames[s.place][m.trophy_frame % 16])) return false;
        if (m.trophy.scale_x != 0 || m.trophy.scale_y != 0) {
            // The sparkle borrows the trophy's position and scale and replaces just the angle, so
            // it grows and travels with it.
            orvane_ceremony_cell sparkle = m.trophy;
            sparkle.angle = m.sparkle_angle;
            if (!draw_cell(g, sparkle, a.sparkle[m.sparkle_frame % 12])) return false;
            const uint16_t confetti = a.confetti[m.sparkle_frame % 12];
            // The active flag is not consulted: a particle that has just landed has it cleared but
            // still needs drawing at its target.
            for (const orvane_ceremony_particle& particle : m.confetti) {
                orvane_ceremony_sprite piece{};
                piece.image = confetti;
                piece.x = particle.x;
                piece.y = particle.y;
                piece.scale_x = piece.scale_y = 0x100;
                piece.visible = 1;
                if (!draw_ceremony_sprite(g, piece, 0)) return false;
            }
        }
    }
    if (!draw_portrait(g)) return false;
    if (sc.letters_active) {
        const bool on = orvane_gp_ceremony_on_podium(&s);
        for (uint32_t k = 0; k < (on ? 16u : 7u); ++k) {
            const orvane_ceremony_letter& l = sc.letters[k];
            orvane_ceremony_sprite letter{};
            // Each cup's row of letter pictures holds the 16 podium letters first and the 7 others
            // from index 16.
            letter.image = a.letter_images[s.cup][on ? k : 16 + k];
            letter.x = l.x;
            letter.y = l.y;
            letter.scale_x = l.scale_x;
            letter.scale_y = l.scale_y;
            letter.angle = l.angle;
            letter.visible = l.visible && (l.scale_x != 0 || l.scale_y != 0);
            if (!draw_ceremony_sprite(g, letter, 0)) return false;
        }
    }
    if (p.state == ORVANE_CEREMONY_FADE) ceremony_fade(frame, p.fade_ticks - p.timer, p.fade_ticks);
    if (p.state == ORVANE_CEREMONY_DONE) ceremony_fade(frame, 0, p.fade_ticks);
    return true;
}

}  // namespace

int draw_source_cell(orvane_software_frame* frame, const orvane_native_image* image, int32_t x, int32_t y,
                     int32_t scale_x, int32_t scale_y, uint16_t angle, uint32_t darkening, const int32_t* sine,
                     uint64_t sine_length) {
    // Unusable arguments return 0, while a zero scale or an empty image returns 1 as nothing to
    // draw; the staged helpers rely on this to carry on with hidden cells.
    if (!frame || !frame->pixels || scale_x < 0 || scale_y < 0 || !sine || sine_length < ORVANE_CEREMONY_SINE_LENGTH)
        return 0;
    if (scale_x == 0 || scale_y == 0 || !image || !image->pixels || image->width == 0 || image->height == 0) return 1;
    // Dividing by 64 maps the 16-bit angle to 0 to 1023, and the cosine is read a quarter turn,
    // 256 entries, further on.
    const int64_t j = angle / 64;
    const int64_t sn = sine[j], cs = sine[(j + 256) % 1024];
    // Every texel lies within this many screen pixels of the position, at any angle.
    const int64_t extent = std::max({std::abs(int64_t(image->anchor_x)), std::abs(int64_t(image->anchor_x) + image->width),
                                     std::abs(int64_t(image->anchor_y)), std::abs(int64_t(image->anchor_y) + image->height)});
    // The factor 3/2 exceeds the square root of 2 and so covers a corner at any rotation; the
    // smaller scale gives the larger drawing. A 64x64 image anchored at -32, at natural scale,
    // gives 49 + 2 = 51, against a corner distance of about 45.
    const int64_t radius = (extent + 1) * 256 * 3 / 2 / std::min(scale_x, scale_y) + 2;
    const int64_t cx = x >> 16, cy = y >> 16;
    const int64_t x0 = std::max<int64_t>(0, cx - radius), x1 = std::min<int64_t>(int64_t(frame->width), cx + radius + 1);
    const int64_t y0 = std::max<int64_t>(0, cy - radius), y1 = std::min<int64_t>(int64_t(frame->height), cy + radius + 1);
    const orvane_frontend_writer out(frame);
    const int64_t scale = int64_t(orvane_software_frame_scale(frame));
    for (int64_t sy = y0; sy < y1; ++sy) {
        const int64_t dy = sy - cy;
        for (int64_t sx = x0; sx < x1; ++sx) {
            const int64_t dx = sx - cx;
            // Works backwards from screen pixel to texel, so enlarged images have no holes. The
            // shift by 23 removes the 15 fraction bits of the sine and the 8 of the scale. At the
            // position itself u is -anchor_x, which is why centring needs a negative anchor.
            const int64_t u = ((dx * cs + dy * sn) * scale_x >> 23) - image->anchor_x;
            const int64_t v = ((dy * cs - dx * sn) * scale_y >> 23) - image->anchor_y;
            if (u < 0 || v < 0 || u >= image->width || v >= image->height) continue;
            const uint32_t colour = orvane_native_image_pixel(image, uint32_t(u), uint32_t(v));
            if ((colour >> 24) != 0xFF) continue;
            const uint32_t shown = darken(colour, darkening);
            // One logical pixel fills a scale by scale block of real pixels.
            for (int64_t py = 0; py < scale; ++py)
                for (int64_t px = 0; px < scale; ++px) out.put(size_t(sx * scale + px), size_t(sy * scale + py), shown);
        }
    }
    return 1;
}

void ceremony_darken_world(orvane_software_frame* frame, uint32_t level) {
    if (!frame || !frame->pixels || level == 0) return;
    const size_t scale = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    // Walks real pixels, not logical ones, and steps by the stride because rows may be longer than
    // the picture.
    for (size_t y = 0; y < frame->height * scale; ++y) {
        uint32_t* row = frame->pixels + y * stride;
        for (size_t x = 0; x < frame->width * scale; ++x) row[x] = darken(row[x], level);
    }
}

void ceremony_pulse_palette(const orvane_gp_ceremony_asset* asset, const int32_t* sine, uint8_t phase,
                            uint16_t out[16]) {
    if (!asset || !sine || !out) return;
    // A cosine weight from 0 to 32768 and back in 64 phases: phase 0 gives palette_a, phase 32
    // gives palette_b. The 8-bit phase wraps after four whole cycles, so there is no jump.
    const int64_t w = (32768 - int64_t(sine[((256 - 16 * int64_t(phase)) % 1024 + 1024) % 1024])) / 2;
    for (uint32_t i = 0; i < 16; ++i) {
        uint16_t colour = 0;
        for (uint32_t shift = 0; shift < 15; shift += 5) {
            const int64_t a = asset->palette_a[i] >> shift & 31, b = asset->palette_b[i] >> shift & 31;
            // Mixes each 5-bit channel separately so that none carries into its neighbour. At
            // phase 16, w is 16384, and 10 blended with 20 gives 15.
            colour = uint16_t(colour | (a + ((w * (b - a)) >> 15)) << shift);
        }
        out[i] = colour;
    }
}

// Scales each channel to k / total and makes the pixel opaque; k = total keeps the colours and k =
// 0 is black. k must not exceed total, or a channel could spill into the next one.
void ceremony_fade(orvane_software_frame* frame, uint32_t k, uint32_t total) {
    if (!frame || !frame->pixels || total == 0) return;
    const size_t scale = orvane_software_frame_scale(frame), stride = orvane_software_frame_stride(frame);
    for (size_t y = 0; y < frame->height * scale; ++y) {
        uint32_t* row = frame->pixels + y * stride;
        for (size_t x = 0; x < frame->width * scale; ++x) {
            const uint32_t c = row[x];
            const uint32_t r = (c >> 16 & 0xFF) * k / total, g = (c >> 8 & 0xFF) * k / total, b = (c & 0xFF) * k / total;
            row[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
}

int orvane_gp_ceremony_render(const orvane_asset_pack* pack, const orvane_gp_ceremony_asset* asset,
                              const orvane_gp_ceremony_session* session,
                              const orvane_gp_ceremony_presentation* presentation,
                              const orvane_gp_ceremony_racers* racers, const orvane_gp_ceremony_stage_scene* stage,
                              orvane_software_frame* frame) {
    if (!asset || !session || !presentation) return 0;
    // A stage that fails its checks returns 0 and does not fall back to the classic layout.
    if (asset->has_stage && stage) {
        if (!staged_fits(*asset, *session, *presentation, *stage, frame)) return 0;
        const int ok = staged(pack, *asset, *session, *presentation, *stage, frame) ? 1 : 0;
        // The depth pointer is dropped whether or not staged() succeeded, so a caller cannot count
        // on it after this call.
        frame->depth = nullptr;
        return ok;
    }
    if (!fits(*session, *presentation, frame)) return 0;
    return classic(pack, *asset, *session, *presentation, racers, frame) ? 1 : 0;
}
