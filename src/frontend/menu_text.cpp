/*
 * Draws bitmap text, framed panels and the tabs, banner and options panel around the menu pages.
 * Text entry points resolve the string through the frame's UI text first, measure or wrap the
 * result, and pass it to text_span, which sends glyph cells to blit. Panels are built in layers:
 * background, dimming, then border. Coordinates are logical pixels that the drawing loops multiply
 * by the frame's scale; only the dimming helper takes physical ones. orvane_menu_chrome_render
 * works from the flow alone and takes its tabs from tab_ids, so tab count and tab pictures cannot
 * disagree.
 */
#include "frontend/menu_text.h"

#include <algorithm>
#include <cstring>

#include "base/payload_bytes.h"
#include "pack/ui_text.h"

namespace {

constexpr int32_t glyph_width = 8;
constexpr uint32_t glyph_rows = 16;
constexpr uint32_t question_cell = 31;
constexpr int32_t notice_columns = 26;

bool frame_usable(const orvane_software_frame* frame) { return frame != nullptr && frame->pixels != nullptr; }

// The strip holds the apostrophe in cell 6 and the ampersand in cell 7: the two swap.
uint32_t glyph_cell(unsigned char c) {
    if (c == '&') return '\'' - 32;
    if (c == '\'') return '&' - 32;
    // A byte outside 32 to 127 becomes a question mark, so a multi-byte UTF-8 character shows one
    // per byte.
    if (c < 32 || c >= 128) return question_cell;
    return c - 32u;
}

// Repeats the top bits in the low ones so that the range stays full: 31 becomes 255, not 248.
uint32_t expand5(uint32_t v) { return v * 8 + v / 4; }

uint32_t dimmed(uint32_t p) {
    uint32_t out = p & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        // Works on 5-bit channels and leaves alpha alone: 255 is 31, three quarters of it is 23,
        // and that expands to 189.
        const uint32_t c = ((p >> shift) & 0xFFu) >> 3;
        out |= expand5(c * 3 / 4) << shift;
    }
    return out;
}

// Takes a half-open rectangle in physical pixels and does no clipping, so callers must keep it
// inside the frame. It reads back what was drawn before, so dimming the same area twice darkens it
// twice.
void dim_physical(orvane_software_frame* frame, size_t px0, size_t py0, size_t px1, size_t py1) {
    const size_t stride = orvane_software_frame_stride(frame);
    for (size_t py = py0; py < py1; ++py)
        for (size_t px = px0; px < px1; ++px)
            orvane_frontend_put(frame, px, py, dimmed(frame->pixels[py * stride + px]));
}

const char* resolved(const orvane_software_frame* frame, const char* text) {
    return orvane_ui_text_resolve(frame->ui_text, text);
}

}  // namespace

// Clips against the logical size, then writes each source pixel as a k by k block. The 64-bit sums
// keep a position near the int32 limits from overflowing before it is clipped.
void blit(const orvane_native_image* image, orvane_software_frame* frame, uint32_t source_x, uint32_t source_y,
          uint32_t rows, int32_t x, int32_t y) {
    if (!image || !frame_usable(frame)) return;
    const size_t k = orvane_software_frame_scale(frame);
    for (uint32_t j = 0; j < rows; ++j) {
        const int64_t ty = static_cast<int64_t>(y) + j;
        if (ty < 0 || ty >= static_cast<int64_t>(frame->height)) continue;
        for (uint32_t i = 0; i < static_cast<uint32_t>(glyph_width); ++i) {
            const int64_t tx = static_cast<int64_t>(x) + i;
            if (tx < 0 || tx >= static_cast<int64_t>(frame->width)) continue;
            const uint32_t c = orvane_native_image_pixel(image, source_x + i, source_y + j);
            // Only fully opaque pixels are copied; anything else leaves the frame as it was.
            if ((c >> 24) != 0xFF) continue;
            for (size_t by = 0; by < k; ++by)
                for (size_t bx = 0; bx < k; ++bx)
                    orvane_frontend_put(frame, static_cast<size_t>(tx) * k + bx,
                                        static_cast<size_t>(ty) * k + by, c);
        }
    }
}

// Draws the characters as given, without text replacement, so callers resolve first. The position
// advances for characters that are clipped away too, which keeps the returned end x independent of
// what was visible.
int32_t text_span(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t x, int32_t y,
                  const char* characters, size_t length) {
    if (!frame_usable(frame) || !characters) return x;
    orvane_native_image font{};
    if (orvane_frontend_image_open(pack, ORVANE_MENU_FONT_IMAGE, &font) != ORVANE_FRONTEND_DRAWN) return x;
    int32_t at = x;
    for (size_t i = 0; i < length && characters[i] != '\0'; ++i, at += glyph_width) {
        // The cast matters where char is signed: bytes from 128 up would turn negative and miss
        // the question mark range.
        const uint32_t cell = glyph_cell(static_cast<unsigned char>(characters[i]));
        // Cell 0 is the space, which only advances.
        if (cell != 0) blit(&font, frame, cell * glyph_width, 0, glyph_rows, at, y);
    }
    return at;
}

int32_t orvane_menu_text(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t x, int32_t y,
                         const char* text) {
    if (!frame || !text) return x;
    const char* shown = resolved(frame, text);
    return text_span(pack, frame, x, y, shown, std::strlen(shown));
}

int32_t orvane_menu_text_centered(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t centre_x,
                                  int32_t y, const char* text) {
    if (!frame || !text) return centre_x;
    const char* shown = resolved(frame, text);
    const size_t length = std::strlen(shown);
    // Half of an 8-pixel cell is 4, so five characters centred on 120 start at 100 and end at 140.
    // The length must be that of the resolved text, which can differ from the one passed in.
    return text_span(pack, frame, centre_x - 4 * static_cast<int32_t>(length), y, shown, length);
}

int orvane_menu_text_wrapped(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t x, int32_t y,
                             int32_t columns, int32_t line_height, int32_t max_lines, const char* text) {
    if (!frame || !text || columns <= 0 || max_lines <= 0) return 0;
    const char* shown = resolved(frame, text);
    int n = 0;
    // Wrapping sees the resolved text, and n places line after line. The result counts wrapped
    // lines, even those for which text_span could not open the font.
    return orvane_menu_wrap(shown, static_cast<size_t>(columns), max_lines, [&](const char* first, size_t length) {
        text_span(pack, frame, x, y + n * line_height, first, length);
        ++n;
    });
}

void orvane_menu_dim(orvane_software_frame* frame) {
    if (!frame_usable(frame)) return;
    const size_t k = orvane_software_frame_scale(frame);
    dim_physical(frame, 0, 0, frame->width * k, frame->height * k);
}

// Builds the border from a 3 x 3 grid of 8-pixel tiles: corners once, edge tiles repeated. The
// minimum of 16 leaves room for both opposite corners, and sizes round down to whole tiles, so a
// width of 20 draws 16.
int orvane_menu_frame(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t x, int32_t y,
                      int32_t width, int32_t height) {
    if (!frame_usable(frame) || width < 16 || height < 16) return ORVANE_FRONTEND_INVALID;
    orvane_native_image window{};
    if (orvane_frontend_image_open(pack, ORVANE_MENU_WINDOW_IMAGE, &window) != ORVANE_FRONTEND_DRAWN)
        return ORVANE_FRONTEND_MISSING;
    const int32_t columns = width / 8, rows = height / 8;
    const size_t k = orvane_software_frame_scale(frame);
    for (int32_t ty = 0; ty < rows; ++ty) {
        const uint32_t source_row = ty == 0 ? 0 : ty == rows - 1 ? 2
                                                                 : 1;
        for (int32_t tx = 0; tx < columns; ++tx) {
            const uint32_t source_column = tx == 0 ? 0 : tx == columns - 1 ? 2
                                                                           : 1;
            if (source_row == 1 && source_column == 1) continue;  // the inside keeps what is below
            for (uint32_t j = 0; j < 8; ++j) {
                const int64_t ly = static_cast<int64_t>(y) + ty * 8 + j;
                if (ly < 0 || ly >= static_cast<int64_t>(frame->height)) continue;
                for (uint32_t i = 0; i < 8; ++i) {
                    const int64_t lx = static_cast<int64_t>(x) + tx * 8 + i;
                    if (lx < 0 || lx >= static_cast<int64_t>(frame->width)) continue;
                    const uint32_t c = orvane_native_image_pixel(&window, source_column * 8 + i, source_row * 8 + j);
                    if ((c >> 24) != 0xFF) continue;
                    for (size_t by = 0; by < k; ++by)
                        for (size_t bx = 0; bx < k; ++bx)
                            orvane_frontend_put(frame, static_cast<size_t>(lx) * k + bx,
                                                static_cast<size_t>(ly) * k + by, c);
                }
            }
        }
    }
    return ORVANE_FRONTEND_DRAWN;
}

int orvane_menu_panel(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t x, int32_t y,
                      int32_t width, int32_t height) {
    if (!frame_usable(frame) || width < 16 || height < 16) return ORVANE_FRONTEND_INVALID;
    // Rounds down to whole tiles like the frame does, so that the background does not stick out
    // past the border.
    const int32_t x1 = x + (width & ~7), y1 = y + (height & ~7);
    const int drawn = orvane_frontend_image_draw(pack, ORVANE_MENU_BACKGROUND_IMAGE, frame, 0, 0, x, y, x1, y1);
    if (drawn != ORVANE_FRONTEND_DRAWN) return drawn;
    const int64_t k = static_cast<int64_t>(orvane_software_frame_scale(frame));
    const int64_t fw = static_cast<int64_t>(frame->width), fh = static_cast<int64_t>(frame->height);
    // The dimming loop does not clip, so the rectangle is cut to the frame first: x = -8 with
    // width 24 dims columns 0 to 15.
    const int64_t cx0 = std::clamp<int64_t>(x, 0, fw), cx1 = std::clamp<int64_t>(x1, 0, fw);
    const int64_t cy0 = std::clamp<int64_t>(y, 0, fh), cy1 = std::clamp<int64_t>(y1, 0, fh);
    if (cx0 < cx1 && cy0 < cy1)
        dim_physical(frame, static_cast<size_t>(cx0 * k), static_cast<size_t>(cy0 * k), static_cast<size_t>(cx1 * k),
                     static_cast<size_t>(cy1 * k));
    // The border comes last so that it is neither covered by the background nor dimmed with it.
    return orvane_menu_frame(pack, frame, x, y, width, height);
}

int orvane_menu_notice(const orvane_asset_pack* pack, orvane_software_frame* frame, const char* text) {
    if (!frame || !text) return 0;
    const char* shown = resolved(frame, text);
    // The first pass only counts lines, because the panel's height must be known before text goes
    // on top. The second pass must use the same limits to break in the same places.
    const int lines = orvane_menu_wrap(shown, notice_columns, 3, [](const char*, size_t) {});
    // 26 columns of 8 pixels plus an 8-pixel border on either side make 224; three lines make a
    // height of 64.
    const int panel = orvane_menu_panel(pack, frame, 8, 24, 224, 16 * lines + 16);
    // A missing panel image is tolerated and the words are still drawn.
    if (panel != ORVANE_FRONTEND_DRAWN && panel != ORVANE_FRONTEND_MISSING) return 0;
    int n = 0;
    orvane_menu_wrap(shown, notice_columns, 3, [&](const char* first, size_t length) {
        if (lines == 1)
            text_span(pack, frame, 120 - 4 * static_cast<int32_t>(length), 32, first, length);
        else
            text_span(pack, frame, 16, 32 + 16 * n, first, length);
        ++n;
    });
    return 1;
}

// Fills one picture id per choice already made, in the order players, mode, class, driver, and
// stops at the page's depth. Only the entries below the returned count are written, so callers
// must not read further.
int tab_ids(const orvane_frontend_flow* flow, uint32_t page, uint32_t ids[4]) {
    if (!flow || page < ORVANE_PAGE_MODE || page > ORVANE_PAGE_COURSE) return 0;
    const uint32_t players = flow->players >= 1 && flow->players <= 4 ? flow->players : 1;
    ids[0] = 0x25FFFu + players;
    if (page == ORVANE_PAGE_MODE && !flow->class_menu) return 1;
    static constexpr uint32_t mode_tab[4] = {0, 1, 5, 3};
    // Mode 2 has its own picture for two or more players, 0x26012; with fewer it is 0x26015.
    ids[1] = flow->players >= 2 && flow->mode == 2 ? 0x26012u : 0x26010u + mode_tab[flow->mode & 3u];
    if (page == ORVANE_PAGE_MODE || page == ORVANE_PAGE_TIME_TRIAL) return 2;
    ids[2] = flow->mode == 1 ? 0x26030u : 0x26020u + flow->engine_class % 3u;
    if (page != ORVANE_PAGE_COURSE) return 3;
    const uint32_t driver = flow->players >= 2 ? flow->player_choices[0] : flow->character_id;
    const orvane_frontend_config& config = flow->config;
    if (driver == 0 || !config.slots) return 3;
    for (uint64_t i = 0; i < config.slot_count; ++i) {
        if (config.slots[i].character_id != driver) continue;
        // The first nine slots are their own cell; later ones borrow the cell they are based on.
        const uint32_t slot = i < 9 ? static_cast<uint32_t>(i) : config.slots[i].base_cell;
        if (slot == ORVANE_FRONTEND_CENTRE_CELL || slot >= 9) return 3;
        // The pictures skip cell 4, so cells above it move down by one: 3 gives 0x26043 and 5
        // gives 0x26044.
        ids[3] = 0x26040u + (slot < 4 ? slot : slot - 1);
        return 4;
    }
    return 3;
}

int orvane_menu_chrome_tabs(const orvane_frontend_flow* flow, uint32_t page) {
    uint32_t ids[4];
    return tab_ids(flow, page, ids);
}

// Slides from 272 to 32 as a bounce that dies out over 32 ticks. The angle grows with the square
// of the time and the swing shrinks with (32 - t) squared: at t = 16 the index is 22 and a quarter
// of the swing remains.
int32_t orvane_menu_banner_x(uint32_t ticks, const int32_t* sine) {
    if (ticks == 0) return 272;
    if (ticks >= 32 || !sine) return 32;
    const int64_t t = ticks;
    // The index goes below zero late in the slide, so it is wrapped into the table: t = 20 gives
    // -109, which becomes 915.
    const int64_t index = ((256 - (32 * t * t / 35)) % 1024 + 1024) % 1024;
    const int64_t b = (32 - t) * (32 - t) * static_cast<int64_t>(sine[index]);
    // The absolute value keeps the banner from passing left of 32; the division below rounds up,
    // so a remaining swing still moves it by at least one pixel.
    const int64_t c = (b < 0 ? -b : b) / 1024;
    if (c == 0) return 32;
    return static_cast<int32_t>(32 + (c * 240 + 32767) / 32768);
}

namespace {

int32_t cursor_bob_x(uint32_t frame_counter) {
    // 128 divides 2^32, so the bob does not jump when the multiplication overflows. 5 and 128
    // share no factor, so the exact pattern repeats every 128 frames.
    const uint32_t p = (frame_counter * 5u) % 128u;
    if (p == 32) return 60;
    if (p < 11 || (p >= 54 && p <= 64)) return 58;
    if (p < 54) return 59;
    if ((p >= 65 && p <= 74) || p >= 118) return 57;
    return 56;
}

int draw_options(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, orvane_software_frame* frame) {
    uint32_t panel = 0x26075, rows = 3;
    int32_t base = 56;
    uint8_t on[4] = {};
    if (flow->mode == 1) {
        panel = 0x26071;
        rows = 2;
        base = 80;
        on[0] = flow->time_trial_options & 1u;
        on[1] = (flow->time_trial_options >> 1) & 1u;
    } else if (flow->players >= 2) {
        panel = 0x26072;
        rows = 4;
        base = 48;
        on[0] = flow->versus_options[0];
        on[1] = flow->versus_options[1];
        // The rows do not follow the order of storage: the third shows option 3 inverted and the
        // fourth shows option 2.
        on[2] = !flow->versus_options[3];
        on[3] = flow->versus_options[2];
    } else {
        for (uint32_t r = 0; r < 3; ++r) on[r] = flow->race_options[r];
    }
    // The page is dimmed before the panel goes on, so only what lies behind it darkens.
    orvane_menu_dim(frame);
    int r = orvane_frontend_image_draw(pack, panel, frame, 0, 0, 0, 0, 240, 160);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    r = orvane_frontend_image_draw(pack, 0x26061, frame, cursor_bob_x(flow->frame),
                                   base + 16 * static_cast<int32_t>(flow->option_cursor % rows) + 10, 0, 0, 240, 160);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    for (uint32_t row = 0; row < rows; ++row) {
        r = orvane_frontend_image_draw(pack, 0x26062, frame, on[row] ? 164 : 128, base + 8 + 16 * static_cast<int32_t>(row),
                                       0, 0, 240, 160);
        if (r != ORVANE_FRONTEND_DRAWN) return r;
    }
    return ORVANE_FRONTEND_DRAWN;
}

}  // namespace

int orvane_menu_chrome_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, uint32_t page,
                              orvane_software_frame* frame) {
    if (!pack || !flow || !frame_usable(frame)) return ORVANE_FRONTEND_INVALID;
    orvane_frontend_motion motion{};
    if (!orvane_frontend_motion_load(pack, &motion)) return ORVANE_FRONTEND_BAD_IMAGE;
    const uint8_t* sine = orvane_frontend_motion_sine(&motion);
    uint32_t ids[4];
    const int tabs = tab_ids(flow, page, ids);
    if (tabs == 0) return ORVANE_FRONTEND_DRAWN;
    const bool entering = !flow->instant_transitions && flow->presentation_phase == 1;
    for (int i = 0; i < tabs; ++i) {
        // Only the newest tab moves, over 16 ticks; the others are drawn at their final step.
        const uint32_t d = i == tabs - 1 && entering ? std::min<uint32_t>(flow->phase_ticks, 16) : 16;
        int32_t x = 12, y = 48 + 24 * i;
        if (motion.payload) {
            const uint8_t* position = motion.payload + 16 + 4 * (32 + i);
            // Starts 32 pixels left of the tab's place, and the sine term closes that gap as it
            // grows from 0 to about 32.
            x = orvane_le16s(position) - 32 + orvane_frontend_sine_at(sine, 16 * d) / 1024;
            y = orvane_le16s(position + 2);
        }
        const int r = orvane_frontend_image_draw(pack, ids[i], frame, x, y, 0, 0, 240, 160);
        if (r != ORVANE_FRONTEND_DRAWN) return r;
    }
    int32_t banner_x = 32;
    if (flow->motion_installed && entering && flow->from_title) {
        // Coming from the title, the banner waits off screen at 272 until tick 33 and is in place
        // by tick 65.
        const uint32_t t = flow->phase_ticks < 33 ? 0 : flow->phase_ticks - 33u;
        banner_x = orvane_menu_banner_x(t, flow->sine);
    }
    const uint32_t banner = page == ORVANE_PAGE_CHARACTER && flow->players >= 2 ? 0x26050u + flow->choosing_player % 4u
                                                                                : 0x26050u;
    int r = orvane_frontend_image_draw(pack, banner, frame, banner_x, 144, 0, 0, 240, 160);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    const bool options_page = page == ORVANE_PAGE_MODE && !flow->class_menu &&
                              ((flow->players < 2 && flow->mode == 1) || flow->mode == 2);
    if (!options_page) return ORVANE_FRONTEND_DRAWN;
    // The open panel takes the place of the hint picture, which itself waits until no transition
    // is running.
    if (flow->options_open) return draw_options(pack, flow, frame);
    if (flow->transition_timer == 0) r = orvane_frontend_image_draw(pack, 0x26060, frame, 28, 124, 0, 0, 240, 160);
    return r;
}
