/*
 * Draws the stored rank picture and the animated trophy for the cup selected in the list, after
 * turning the list's cup number into a catalog and an index. It reads the flow and the record and
 * changes neither.
 */
#include "frontend/gp_progress_render.h"

namespace {

constexpr uint32_t rank_pictures = 0x23900;
constexpr uint32_t trophy_frames = 0x23A00;  // sixteen frames of seven ticks per trophy
constexpr uint8_t none = 0xFF;

// A picture missing from the pack counts as success, so it does not fail the page.
bool drew(int result) { return result == ORVANE_FRONTEND_DRAWN || result == ORVANE_FRONTEND_MISSING; }

int draw(const orvane_asset_pack* pack, uint32_t id, orvane_software_frame* frame, int32_t x, int32_t y) {
    return orvane_frontend_image_draw(pack, id, frame, x, y, 0, 0, ORVANE_FRONTEND_SCREEN_WIDTH,
                                      ORVANE_FRONTEND_SCREEN_HEIGHT);
}

}  // namespace

int orvane_gp_progress_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                              const orvane_gp_progress* progress, orvane_software_frame* frame) {
    if (!pack || !flow || !progress || !frame || !frame->pixels || frame->width != ORVANE_NATIVE_WIDTH ||
        frame->height != 160)
        return 0;
    if (flow->page != ORVANE_PAGE_COURSE || flow->mode != 0 || flow->course_view != 0 || flow->engine_class > 2)
        return 0;
    const uint32_t cup = flow->cup;
    // Custom cups have no stored result, which is success with nothing drawn; 10 and numbers above
    // 15 are refused.
    if (cup >= 11 && cup <= 15) return 1;
    if (cup == 10 || cup > 15) return 0;
    // Cup 7 becomes catalog 1, index 2.
    const uint32_t catalog = cup <= 4 ? 0 : 1, index = cup <= 4 ? cup : cup - 5;
    const uint8_t trophy = progress->trophies[catalog][index][flow->engine_class];
    const uint8_t rank = progress->ranks[catalog][index][flow->engine_class];
    if ((trophy > 2 && trophy != none) || (rank > 7 && rank != none)) return 0;
    if (rank != none && !drew(draw(pack, rank_pictures + rank, frame, 100, 64))) return 0;
    // At flow frame 30 with silver (1), the picture is 0x23A00 + 16 + 4; the cycle repeats after
    // 112 frames.
    if (trophy != none && !drew(draw(pack, trophy_frames + 16u * trophy + (flow->frame / 7) % 16, frame, 112, 88)))
        return 0;
    return 1;
}
