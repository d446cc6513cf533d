// The classic menus' words, panels and chrome: the pack's 8 x 16 bitmap font, word wrap, framed
// and darkened panels, notices, and the breadcrumb tabs, banner and options panel around the
// menu pages. Draws follow the pixel and depth rules of the image primitives and return their
// result codes unless stated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/frontend_flow.h"
#include "frontend/menu_image.h"

constexpr uint32_t ORVANE_MENU_FONT_IMAGE = 0x26080;
constexpr uint32_t ORVANE_MENU_WINDOW_IMAGE = 0x26081;
constexpr uint32_t ORVANE_MENU_BACKGROUND_IMAGE = 0x21000;

// Draws the text (after the frame's UI text replacements) with its top-left at (x, y); returns
// the end x (x + 8 per character), or x when nothing could be drawn.
int32_t orvane_menu_text(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t x, int32_t y,
                         const char* text);
// At most `length` characters, stopping at a NUL; x unchanged when the font is missing or invalid.
int32_t text_span(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t x, int32_t y,
                  const char* characters, size_t length);
int32_t orvane_menu_text_centered(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t centre_x,
                                  int32_t y, const char* text);
// Word-wraps into lines of at most `columns` characters; returns the number of lines drawn.
int orvane_menu_text_wrapped(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t x, int32_t y,
                             int32_t columns, int32_t line_height, int32_t max_lines, const char* text);
// Copies an 8-wide, `rows`-high strip of an opened image to logical (x, y).
void blit(const orvane_native_image* image, orvane_software_frame* frame, uint32_t source_x, uint32_t source_y,
          uint32_t rows, int32_t x, int32_t y);
// Darkens every physical pixel to three quarters of each 5-bit channel.
void orvane_menu_dim(orvane_software_frame* frame);
int orvane_menu_frame(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t x, int32_t y,
                      int32_t width, int32_t height);
int orvane_menu_panel(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t x, int32_t y,
                      int32_t width, int32_t height);
// 1 when the notice was drawn, else 0.
int orvane_menu_notice(const orvane_asset_pack* pack, orvane_software_frame* frame, const char* text);
// Number of breadcrumb tabs (0..4) the page shows.
int orvane_menu_chrome_tabs(const orvane_frontend_flow* flow, uint32_t page);
int tab_ids(const orvane_frontend_flow* flow, uint32_t page, uint32_t ids[4]);
int orvane_menu_chrome_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, uint32_t page,
                              orvane_software_frame* frame);
// Banner x during its entrance; `sine` is a 1024-entry Q15 table or null.
int32_t orvane_menu_banner_x(uint32_t ticks, const int32_t* sine);

// The word-wrap rule shared by the wrapped text, the notice and the option pages: calls
// line(first, length) per line, at most max_lines times; returns the number of lines.
template <typename F>
int orvane_menu_wrap(const char* text, size_t columns, int max_lines, F&& line) {
    if (!text || columns == 0 || max_lines <= 0) return 0;
    int lines = 0;
    const char* rest = text;
    while (lines < max_lines) {
        while (*rest == ' ') ++rest;
        if (*rest == '\0') break;
        size_t remaining = 0;
        while (remaining <= columns && rest[remaining] != '\0') ++remaining;
        size_t length = columns;
        if (remaining <= columns) {
            length = remaining;
        } else {
            for (size_t p = columns; p >= 1; --p)
                if (rest[p] == ' ') {
                    length = p;
                    break;
                }
        }
        line(rest, length);
        ++lines;
        rest += length;
    }
    return lines;
}
