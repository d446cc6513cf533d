// One frame of the modern menus drawn from a private copy of the frontend flow (the flow alone
// handles input): the page dispatch with its early page entry during transitions, page keys and
// the fade into a race, and the pages that belong to the menu core: the title intro, the title
// menu, the mode page with its class gauge and information card, the quick options card, the
// kart showcase and the title logo.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/modern_menu_core.h"

struct orvane_mod_manager;
struct modern_menu_mods_view;
struct modern_menu_games_view;

constexpr int32_t MM_TITLE_LOGO_WIDTH = 1024;
constexpr int32_t MM_TITLE_LOGO_HEIGHT = 317;

// 1 when a page was drawn; 0 for a null menu or frame, a frame without pack or flow, a canvas
// without area, a page without a modern face, or a page that failed.
int modern_menu_render(modern_menu* menu, const modern_menu_frame* frame, ui_canvas* canvas);

// The embedded title logo, inflated once per run; null when it does not inflate to exactly
// 1024 x 317 pixels (reported once on stderr; the failure is final).
const ui_image* modern_menu_logo_image();
// The logo centred on a canvas point, k times its design width of 1040 units, bobbing gently.
void mm_title_logo(mm_context* context, float centre_x, float centre_y, float relative_size, float opacity);
// A kart animation frame on a pedestal; canvas pixels. No image draws only the pedestal.
void mm_kart_showcase(mm_context* context, uint32_t animation_id, uint32_t tick, float centre_x, float top_y,
                      float width, float opacity, float lift);
// The title intro (press non-zero) or the title menu; returns 1.
int mm_page_title(mm_context* context, int press);
// The mode page in its two stages (mode, then engine class); returns 1.
int mm_page_mode(mm_context* context);
// The Time Trial sub-menu: its two choices and the card of the highlighted one; returns 1.
int mm_page_time_trial(mm_context* context);
// The character page: driver grid, preview, ratings, kart panel and "Ready!"; returns 1.
int mm_page_character(mm_context* context);
// One labelled rating bar, level 0 to 5, smoothed in the given slot; canvas pixels, y the bar's
// centre line.
void stat_bar(mm_context* context, const char* label, int32_t level, int slot, float x, float y, float width,
              float opacity);
// The information card beside the mode tabs; the note may be null.
void info_card(mm_context* context, uint32_t icon, const char* name, const char* body, const char* note);
// The race rules or ghost display card over the mode page.
void mm_quick_options(mm_context* context);
// The course page: the cup tabs (or a content group's 3D cups), the course rows, the preview
// panel, "Start this cup?" and the ghost prompt; returns 1.
int mm_page_course(mm_context* context);
// The records page: the course list, best times or ghost slots, and its confirmations; returns 1.
int mm_page_records(mm_context* context);
// The course-set tab row at the top of the course and records pages, when two or more sets can
// be chosen.
void set_tabs(mm_context* context);
// The name of row `row` of imported cup `cup` (canvas pixels, text vertically centred on y):
// its display name, else its name plate picture, else "---" or "Course %u".
void course_label(mm_context* context, uint32_t cup, uint32_t row, const ui_text_style_info* style, int align,
                  float x, float y, float max_width, float opacity);
// The modal yes/no card over the whole canvas; the subtitle may be null.
void confirm_dialog(mm_context* context, const char* title, const char* subtitle);
// The options overlay of a view whose tab is not 0; a null view or tab 0 draws nothing.
void mm_options_overlay(mm_context* context, const modern_menu_options_view* view);
// The Mods tab: the installed-mods list with its load-order and review variants, the
// unsaved-changes prompt and the store; a null view shows that the mod manager is unavailable.
void mm_mods_overlay(mm_context* context, const modern_menu_mods_view* view);
// The Games tab: the game library's cards, the asset-source rows and the apply button; a null
// view draws nothing.
void mm_games_overlay(mm_context* context, const modern_menu_games_view* view);
// A text left-aligned at design (x, y), its capitals centred on y, in the face, colour and design
// size given, shrunk to fit `width` design units.
void mm_text_within(mm_context* context, uint32_t face, uint32_t colour, float size, const char* text, float x,
                    float y, float width);
// The page count (at least 1) of a mods-page row's detail text, for the shell's page wrap.
uint32_t modern_menu_mod_detail_pages(const orvane_mod_manager* manager, uint32_t row, int load_order, int advanced,
                                      const char* notice);
// The end of the detail page that begins at `start`: at most 128 bytes, broken after a space,
// tab or newline, and at most six lines 650 units wide in face 1 at size 28.
size_t mods_detail_end(const char* text, size_t length, size_t start);
