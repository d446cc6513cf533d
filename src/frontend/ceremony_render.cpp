#include "frontend/ceremony_render.h"

#include <cstdio>

#include "frontend/menu_image.h"
#include "frontend/menu_text.h"
#include "present2d/character_sprite.h"

namespace {

constexpr int16_t kRacerAffine = 384;

// The image with its top-left corner at (x, y), opaque pixels only.
bool image(orvane_software_frame* frame, const orvane_gp_ceremony_asset& a, uint32_t index, int32_t x, int32_t y) {
    if (index >= a.image_count) return false;
    orvane_native_image placed = a.images[index];
    placed.anchor_x = 0;
    placed.anchor_y = 0;
    return orvane_frontend_opened_image_draw(&placed, frame, x, y, 0, 0, int32_t(frame->width),
                                             int32_t(frame->height), 256, nullptr, 0, nullptr) == ORVANE_FRONTEND_DRAWN;
}

bool centred(orvane_software_frame* frame, const orvane_gp_ceremony_asset& a, uint32_t index, int32_t centre_x,
             int32_t y) {
    return index < a.image_count && image(frame, a, index, centre_x - a.images[index].width / 2, y);
}

bool racer(const orvane_character_asset* asset, orvane_software_frame* frame, int32_t x, int32_t y, uint32_t slot) {
    if (!asset) return true;
    return orvane_character_render_slot_oam_double(asset, frame, x, y, slot, kRacerAffine, kRacerAffine) != 0;
}

bool fits(const orvane_gp_ceremony_session& s, const orvane_gp_ceremony_presentation& p,
          const orvane_software_frame* frame) {
    if (!frame || !frame->pixels || frame->width != 240 || frame->height != 160) return false;
    if ((s.cup_set != 0 && s.cup_set != 1 && s.cup_set != 3) || s.cup > 4 || s.engine_class > 2 || s.place > 7 ||
        s.rank_grade > 7 || s.coin_total > 396)
        return false;
    return p.state <= ORVANE_CEREMONY_DONE && p.entrance_ticks != 0 && p.fade_ticks != 0;
}

// The unlock notice of the waiting state.
void unlock_notice(const orvane_asset_pack* pack, const orvane_gp_ceremony_session& s, orvane_software_frame* frame) {
    static const unsigned kClassCc[3] = {50, 100, 150};
    char line[48];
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
    const uint32_t side = ORVANE_CEREMONY_IMAGE_SIDE + (p.timer / 15) % 2;
    ok = ok && image(frame, a, side, 0, 96) && image(frame, a, side, 190, 96);
    if (!orvane_gp_ceremony_on_podium(&s)) ok = ok && racer(racers ? racers->player : nullptr, frame, 56, 63 + e, 24);
    if (ok && p.state > ORVANE_CEREMONY_ENTRANCE) {
        ok = centred(frame, a, ORVANE_CEREMONY_IMAGE_PLACE + s.place, 30, 34) &&
             centred(frame, a, ORVANE_CEREMONY_IMAGE_GRADE + s.rank_grade, 212, 35) &&
             image(frame, a, ORVANE_CEREMONY_IMAGE_COIN, 100, 132);
        const uint32_t digits[3] = {s.coin_total / 100u, s.coin_total / 10u % 10u, s.coin_total % 10u};
        for (uint32_t i = 0; ok && i < 3; ++i)
            ok = image(frame, a, ORVANE_CEREMONY_IMAGE_DIGIT + digits[i], int32_t(112 + 8 * i), 132);
    }
    if (!ok) return false;
    if (p.state == ORVANE_CEREMONY_WAITING) {
        if (p.timer <= 44 && !centred(frame, a, ORVANE_CEREMONY_IMAGE_PROMPT, 120, 142)) return false;
        unlock_notice(pack, s, frame);
    }
    if (p.state == ORVANE_CEREMONY_FADE) ceremony_fade(frame, p.fade_ticks - p.timer, p.fade_ticks);
    if (p.state == ORVANE_CEREMONY_DONE) ceremony_fade(frame, 0, p.fade_ticks);
    return true;
}

}  // namespace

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
                              const orvane_gp_ceremony_racers* racers, orvane_software_frame* frame) {
    if (!asset || !session || !presentation || !fits(*session, *presentation, frame)) return 0;
    return classic(pack, *asset, *session, *presentation, racers, frame) ? 1 : 0;
}
