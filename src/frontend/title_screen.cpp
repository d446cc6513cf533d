/*
 * Draws the title screen from the state of the frontend flow, and separately a wider background
 * for frames larger than the logical screen. The title is layered in order: an animated picture
 * chosen by variant, the moving sprites of variant 2, then either the player-count selector or the
 * scrolling item list with its blinking marks. The wide background samples a sky and a band image
 * per logical pixel, from the main pack or from a second pack of title backgrounds. The second
 * pack is used only when its pictures match those of the main pack byte for byte, so that the
 * surroundings fit the title in the middle.
 */
#include "frontend/title_screen.h"

#include <algorithm>
#include <cstring>

#include "base/payload_bytes.h"
#include "frontend/menu_backgrounds.h"
#include "frontend/menu_text.h"
#include "pack/asset_pack_kind.h"

namespace {

constexpr int32_t W = ORVANE_FRONTEND_SCREEN_WIDTH, H = ORVANE_FRONTEND_SCREEN_HEIGHT;

// A remainder that is never negative for a positive m: wrap(-3, 16) gives 13, where % alone would
// give -3.
int64_t wrap(int64_t v, int64_t m) { return ((v % m) + m) % m; }

uint32_t variant_of(const orvane_frontend_flow* flow) { return flow->title_variant > 2 ? 0 : flow->title_variant; }

// The picture each variant shows at animation step 0; the ids must agree with those chosen in
// orvane_title_render.
uint32_t stock_picture(uint32_t variant) { return variant == 0 ? 1u : variant == 1 ? 0x20500u
                                                                                   : 0x20400u; }

// 1 present, 0 absent, -1 the lookup failed.
int find(const orvane_asset_pack* pack, uint32_t id, orvane_asset_pack_section* out) {
    // A failed lookup is kept apart from an absent image, so that callers can refuse a bad pack
    // but fall back on a missing picture.
    const int r = orvane_asset_pack_find_section(pack, ORVANE_KIND_NATIVE_IMAGE, id, out);
    if (r == ORVANE_ASSET_PACK_OK) return 1;
    return r == ORVANE_ASSET_PACK_NOT_FOUND ? 0 : -1;
}

// An image absent from both packs counts as equal but leaves `any` alone, so the caller can tell
// real matches from two packs that hold nothing.
bool same_or_both_absent(const orvane_asset_pack* a, const orvane_asset_pack* b, uint32_t id, bool& any) {
    orvane_asset_pack_section sa{}, sb{};
    const int fa = find(a, id, &sa), fb = find(b, id, &sb);
    if (fa < 0 || fb < 0 || fa != fb) return false;
    if (fa == 0) return true;
    any = true;
    return sa.size == sb.size && (sa.size == 0 || std::memcmp(sa.data, sb.data, sa.size) == 0);
}

void put_block(orvane_software_frame* frame, size_t px, size_t py, uint32_t c) {
    // Writes one pixel, and only when its alpha is 255; anything less leaves what is already
    // there.
    if ((c >> 24) == 0xFF) orvane_frontend_put(frame, px, py, c);
}

}  // namespace

// Plays a 16-cell atlas at six frames per cell, a cycle of 96 frames. The still image is used only
// when the atlas is missing; any other failure goes back to the caller.
int title_chrome_draw(const orvane_asset_pack* pack, uint32_t frame_counter, uint32_t fallback_id, uint32_t strip,
                      orvane_software_frame* frame, int32_t y, int32_t clip_x0, int32_t clip_y0, int32_t clip_x1,
                      int32_t clip_y1) {
    const int r = orvane_frontend_image_draw_atlas(pack, 0x20800 + strip, frame, 16,
                                                   static_cast<int32_t>((frame_counter / 6) % 16), 120, y, clip_x0,
                                                   clip_y0, clip_x1, clip_y1);
    if (r != ORVANE_FRONTEND_MISSING) return r;
    return orvane_frontend_image_draw(pack, fallback_id, frame, 120, y, clip_x0, clip_y0, clip_x1, clip_y1);
}

int orvane_title_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, uint32_t page,
                        orvane_software_frame* frame) {
    // The title needs exactly the logical screen size, unlike the wide background, which also
    // accepts larger frames.
    if (!pack || !flow || !frame || !frame->pixels || frame->width != static_cast<size_t>(W) ||
        frame->height != static_cast<size_t>(H))
        return ORVANE_FRONTEND_INVALID;
    orvane_software_frame_clear(frame, 0xFF000000u);
    const uint32_t f = flow->frame;
    // Five pictures of nine frames each repeat every 45 frames.
    const uint32_t a = (f / 9) % 5;
    const uint32_t v = variant_of(flow);
    int r = ORVANE_FRONTEND_MISSING;
    if (v != 0) {
        r = orvane_frontend_image_draw(pack, (v == 1 ? 0x20500u : 0x20400u) + a, frame, 0, 0, 0, 0, W, H);
        // The overlay has eight steps on the same nine-frame beat, and step 0 shows the bare
        // picture.
        const uint32_t overlay = (f / 9) % 8;
        if (r == ORVANE_FRONTEND_DRAWN && v == 2 && overlay != 0)
            r = orvane_frontend_image_draw(pack, 0x20600 + overlay, frame, 0, 0, 0, 0, W, H);
    }
    // Variant 0 comes here directly, and the others when a picture they need is missing; other
    // errors are not hidden by this fallback.
    if (v == 0 || r == ORVANE_FRONTEND_MISSING)
        r = orvane_frontend_image_draw(pack, a == 0 ? 1u : 0x20300u + a, frame, 0, 0, 0, 0, W, H);
    // The intro page shows the picture alone, and nothing is laid over a picture that failed.
    if (page == ORVANE_PAGE_TITLE_INTRO || r != ORVANE_FRONTEND_DRAWN) return r;

    if (v == 2) {
        orvane_frontend_motion motion{};
        // Variant 2 fails without motion data, but if only the sine table is lacking its sprites
        // are left out and the menu is still drawn.
        if (!orvane_frontend_motion_load(pack, &motion)) return ORVANE_FRONTEND_BAD_IMAGE;
        if (const uint8_t* sine = orvane_frontend_motion_sine(&motion)) {
            // The scene clock, and the flourish, of the title's idle animation.
            const int64_t c = flow->title_idle_ticks;
            const int64_t e = c > 601 ? c - 601 : 0;
            // The sprite starts at x = -32 and moves one pixel every 8 ticks; at e = 2304 that
            // gives 288 - 32 = 256, where it stays, so there is no jump at the switch.
            const int64_t x = e < 2304 ? e / 8 - 32 : 256;
            // The phase repeats every 256 ticks, and the shift scales the table value down to
            // pixels.
            const int64_t bob = int64_t{orvane_frontend_sine_at(sine, 4 * (e % 256))} >> 13;
            const int64_t y = c < 602 ? 0 : 32 + bob;
            // The result is ignored, so a missing sprite does not fail the title.
            orvane_frontend_image_draw(pack, 0x20700, frame, static_cast<int32_t>(x), static_cast<int32_t>(y), 0, 0, W, H);
            if (flow->title_blink_state == 2) {
                const int64_t m = flow->title_blink_timer < 32 ? flow->title_blink_timer : 32;
                // A squared ease that slows towards the end. At m = 0, q is 1024 and the two eased
                // values are 60 and -10; at m = 16, q is 256 and they are 22 and 35; from m = 32
                // on, q is 0 and they rest at 10 and 50.
                const int64_t q = (32 - m) * (32 - m);
                orvane_frontend_image_draw_affine(pack, 0x20701, frame, &motion, 0, 0,
                                                  static_cast<int32_t>((q * 50) / 1024 + 10),
                                                  static_cast<int32_t>(50 - (q * 60) / 1024),
                                                  static_cast<int32_t>(384 - m), static_cast<int32_t>(wrap(-m, 16) * 64),
                                                  W);
            }
        }
    }
    // Cursors 0 to 3 are valid, also while the player menu is open. The picture is already in the
    // frame when this refuses.
    if (flow->title_cursor > 3) return ORVANE_FRONTEND_INVALID;
    // The marks show for 32 frames and are hidden for the next 32.
    const bool blink_off = (f >> 5) & 1u;
    if (flow->player_menu_open) {
        r = title_chrome_draw(pack, f, 0x20203, 3, frame, 132, 0, 0, W, H);
        if (r != ORVANE_FRONTEND_DRAWN) return r;
        // A count outside 1 to 4 is shown as 1, which keeps the image id within 0x26000 to
        // 0x26003.
        const uint32_t players = flow->players >= 1 && flow->players <= 4 ? flow->players : 1;
        r = orvane_frontend_image_draw(pack, 0x25FFF + players, frame, 120, 132, 0, 0, W, H);
        if (r != ORVANE_FRONTEND_DRAWN || blink_off) return r;
        // The upper limit is at least 2, so a smaller max_players still lets the mark at 125
        // appear below two players.
        const uint32_t most = flow->max_players > 2 ? flow->max_players : 2;
        if (flow->players < most) r = title_chrome_draw(pack, f, 0x20201, 1, frame, 125, 0, 0, W, H);
        if (r == ORVANE_FRONTEND_DRAWN && flow->players >= 3)
            r = title_chrome_draw(pack, f, 0x20202, 2, frame, 147, 0, 0, W, H);
        return r;
    }
    // The list is clipped to columns 40 to 200 and rows 117 to 147, a window through which the
    // items scroll.
    r = title_chrome_draw(pack, f, 0x20200, 0, frame, 132, 40, 117, 200, 147);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    const uint32_t cursor = flow->title_cursor;
    // At rest the chosen item sits at y 132: with cursor 2 the list starts at 100, giving 100, 116
    // and 132. During a move the flow supplies the position instead.
    const int32_t y0 = !flow->title_cursor_sine_set || flow->instant_transitions ? 132 - 16 * static_cast<int32_t>(cursor)
                                                                                 : flow->title_cursor_y;
    for (uint32_t i = 0; i < 3; ++i) {
        const int32_t y = y0 + 16 * static_cast<int32_t>(i);
        if (i == cursor) {
            r = orvane_frontend_image_draw_atlas(pack, 0x20810 + i, frame, 4, static_cast<int32_t>((f / 4) % 4), 120, y,
                                                 40, 117, 200, 147);
            // The chosen item is a four-cell animation; a pack without it shows the still
            // highlighted picture.
            if (r == ORVANE_FRONTEND_MISSING)
                r = orvane_frontend_image_draw(pack, 0x20100 + i, frame, 120, y, 40, 117, 200, 147);
        } else {
            r = orvane_frontend_image_draw(pack, 0x20000 + i, frame, 120, y, 40, 117, 200, 147);
        }
        if (r != ORVANE_FRONTEND_DRAWN) return r;
    }
    // The fourth entry has no picture among the three items and is written as text.
    if (cursor == 3) orvane_menu_text_centered(pack, frame, 120, 124, "OPTIONS");
    if (blink_off) return ORVANE_FRONTEND_DRAWN;
    if (cursor != 0) r = title_chrome_draw(pack, f, 0x20201, 1, frame, 125, 40, 117, 200, 147);
    // This mark is placed at 147, the lower edge of the item window, so its clip reaches down to
    // 160 instead.
    if (r == ORVANE_FRONTEND_DRAWN && cursor < 3) r = title_chrome_draw(pack, f, 0x20202, 2, frame, 147, 40, 117, 200, 160);
    return r;
}

// Compares each picture the title could show for the variant: the first, the four that follow and,
// for variant 2, the seven overlays. One difference, or no picture at all in either pack, gives 0.
int title_stock_identity(const orvane_asset_pack* pack, const orvane_asset_pack* title_backgrounds, uint32_t variant) {
    if (!pack || !title_backgrounds || variant > 2) return 0;
    bool any = false;
    const uint32_t following = variant == 0 ? 0x20301u : variant == 1 ? 0x20501u
                                                                      : 0x20401u;
    if (!same_or_both_absent(pack, title_backgrounds, stock_picture(variant), any)) return 0;
    for (uint32_t i = 0; i < 4; ++i)
        if (!same_or_both_absent(pack, title_backgrounds, following + i, any)) return 0;
    if (variant == 2)
        for (uint32_t i = 1; i <= 7; ++i)
            if (!same_or_both_absent(pack, title_backgrounds, 0x20600 + i, any)) return 0;
    return any ? 1 : 0;
}

namespace {

// The background, leaving the logical columns of `gap` untouched.
int title_background(const orvane_asset_pack* pack, const orvane_asset_pack* title_backgrounds,
                     const orvane_frontend_flow* flow, orvane_software_frame* frame, const column_gap& gap) {
    uint32_t v = variant_of(flow);
    orvane_asset_pack_section sky_section{}, band_section{};
    const int sky_found = find(pack, 0x20900 + 2 * v, &sky_section);
    const int band_found = find(pack, 0x20901 + 2 * v, &band_section);
    const orvane_asset_pack* source = pack;
    bool from_game = true;
    // Sky and band only work as a pair, so a pack that holds just one of them is refused.
    if (sky_found < 0 || band_found < 0 || sky_found != band_found) return ORVANE_FRONTEND_BAD_IMAGE;
    if (sky_found == 0) {
        // With no second pack there is nothing to draw, which is not an error: the frame is left
        // as it is.
        if (!title_backgrounds) return ORVANE_FRONTEND_DRAWN;
        orvane_asset_pack_section stamp{};
        // The size is compared first, so the tag and the version are read only from a section long
        // enough to hold them.
        if (find(title_backgrounds, ORVANE_TITLE_STAMP_IMAGE_ID, &stamp) != 1 || stamp.size != ORVANE_TITLE_STAMP_SIZE ||
            std::memcmp(stamp.data, "TOVAWUI1", 8) != 0 || orvane_le32(stamp.data + 8) != ORVANE_TITLE_STAMP_VERSION)
            return ORVANE_FRONTEND_BAD_IMAGE;
        if (v != 0) {
            uint32_t held = 0;
            orvane_asset_pack_section s{};
            // Counts how many of the variant's five pictures the main pack holds. With none, the
            // title falls back to the variant 0 pictures, so the background must follow; with one
            // to four, no single background would fit and nothing is drawn.
            for (uint32_t i = 0; i < 5; ++i) held += find(pack, (v == 1 ? 0x20500u : 0x20400u) + i, &s) == 1;
            if (held == 0)
                v = 0;
            else if (held != 5)
                return ORVANE_FRONTEND_DRAWN;
        }
        if (!title_stock_identity(pack, title_backgrounds, v)) return ORVANE_FRONTEND_DRAWN;
        source = title_backgrounds;
        from_game = false;
    }
    orvane_native_image sky{}, band{}, stock{};
    if (orvane_frontend_image_open(source, 0x20900 + 2 * v, &sky) != ORVANE_FRONTEND_DRAWN ||
        orvane_frontend_image_open(source, 0x20901 + 2 * v, &band) != ORVANE_FRONTEND_DRAWN)
        return ORVANE_FRONTEND_BAD_IMAGE;
    const uint16_t sky_height = v == 2 ? 2048 : 256;
    if (sky.width != 256 || sky.height != sky_height || band.width != 256 || band.height != 512)
        return ORVANE_FRONTEND_BAD_IMAGE;
    if (!from_game && (orvane_frontend_image_open(source, stock_picture(v), &stock) != ORVANE_FRONTEND_DRAWN ||
                       stock.width != W || stock.height != H))
        return ORVANE_FRONTEND_BAD_IMAGE;
    const uint32_t f = flow->frame;
    // The tall sky holds eight pictures of 256 rows, stepped every nine frames like the title's
    // overlay so that both change together.
    const int64_t base = sky_height == 2048 ? int64_t{(f / 9) % 8} * 256 : 0;
    const int64_t period = from_game ? 256 : 480;
    const size_t k = orvane_software_frame_scale(frame);
    // Shifts columns so that 0 to 239 lie in the centred view: in a frame 400 wide the offset is
    // 80, and column 80 becomes 0.
    const int64_t centre = static_cast<int64_t>(frame->width) / 2 - 120;
    const size_t stride = orvane_software_frame_stride(frame);
    // Pixels may be written straight to the buffer only when there is no depth to apply; otherwise
    // each goes through orvane_frontend_put.
    const bool direct = frame->depth == nullptr || frame->depth->current == 0;
    // Samples are taken once per logical pixel and written to its k x k block (sky, then band).
    for (size_t ly = 0; ly < frame->height; ++ly) gap.around(frame->width, 1, [&](size_t x0, size_t x1) {
        const auto y = static_cast<int64_t>(ly);
        for (size_t lx = x0; lx < x1; ++lx) {
            const int64_t xl = static_cast<int64_t>(lx) - centre;
            const int64_t c = wrap(xl, period);
            uint32_t first = 0, second = 0;
            if (from_game) {
                first = orvane_native_image_pixel(&sky, static_cast<uint32_t>(c), static_cast<uint32_t>(base + wrap(y + 80, 256)));
                // The band moves one pixel every 8 frames. The sum is signed and wrapped, so
                // columns left of the view stay valid.
                second = orvane_native_image_pixel(&band, static_cast<uint32_t>(wrap(f / 8 + xl, 256)),
                                                   static_cast<uint32_t>(wrap(y + 96, 512)));
            } else if (y < 144) {
                // Column 240 reads 239 and column -1, wrapped to 479, reads 0, so the picture
                // meets its mirror image without a seam.
                const int64_t column = c > 239 ? 479 - c : c;  // mirrored every 240 pixels
                first = orvane_native_image_pixel(&sky, static_cast<uint32_t>(column),
                                                  static_cast<uint32_t>(base + wrap(y + 80, 256)));
            } else {
                // From row 144 down the first four columns of the title picture repeat sideways.
                first = orvane_native_image_pixel(&stock, static_cast<uint32_t>(wrap(xl, 4)), static_cast<uint32_t>(y));
            }
            if (direct) {
                // The band covers the sky where it is opaque: the block takes the last opaque sample.
                const uint32_t c = (second >> 24) == 0xFF ? second : first;
                // Where neither layer is opaque the block keeps its earlier content.
                if ((c >> 24) != 0xFF) continue;
                for (size_t py = ly * k; py < (ly + 1) * k; ++py) std::fill_n(frame->pixels + py * stride + lx * k, k, c);
                continue;
            }
            for (size_t py = ly * k; py < (ly + 1) * k; ++py)
                for (size_t px = lx * k; px < (lx + 1) * k; ++px) {
                    // The order matters: the band must come second to cover the sky.
                    put_block(frame, px, py, first);
                    put_block(frame, px, py, second);
                }
        }
    });
    return ORVANE_FRONTEND_DRAWN;
}

bool title_background_arguments(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                                const orvane_software_frame* frame) {
    return pack && flow && frame && frame->pixels && frame->width >= static_cast<size_t>(W) &&
           frame->height >= static_cast<size_t>(H);
}

}  // namespace

int orvane_title_background_render(const orvane_asset_pack* pack, const orvane_asset_pack* title_backgrounds,
                                   const orvane_frontend_flow* flow, orvane_software_frame* frame) {
    if (!title_background_arguments(pack, flow, frame)) return ORVANE_FRONTEND_INVALID;
    return title_background(pack, title_backgrounds, flow, frame, {});
}

int title_background_render_around_view(const orvane_asset_pack* pack, const orvane_asset_pack* title_backgrounds,
                                        const orvane_frontend_flow* flow, orvane_software_frame* frame) {
    if (!title_background_arguments(pack, flow, frame)) return ORVANE_FRONTEND_INVALID;
    const column_gap gap = column_gap::centred_view(frame);
    // Clearing has to come first, because the background skips pixels that are not opaque and can
    // return without drawing at all.
    clear_around(frame, gap);
    return title_background(pack, title_backgrounds, flow, frame, gap);
}
