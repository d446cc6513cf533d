// The Time Trial sub-menu page: its two choices and a card explaining the highlighted one.
#include "canvas/ui_text.h"
#include "frontend/frontend_flow.h"
#include "ui/modern_menu_chrome.h"
#include "ui/modern_menu_pages.h"

// Draws both tabs and the card from the flow's cursor, and returns 1.
int mm_page_time_trial(mm_context* c) {
    mm_background(c, 0);
    mm_header(c, "Time Trial", nullptr);
    // Without a flow the first choice is highlighted.
    const uint8_t cursor = c->flow ? c->flow->time_trial_cursor : 0;
    const float a0 = mm_ease_out(mm_stagger(c, 0, 14));
    // The tab slides in from 560 units to the left, from x = -410 at a0 = 0 to 150 at 1. The
    // second tab does the same with a stagger start of 3 instead of 0, so it follows just behind.
    mm_tab(c, "Start Race", nullptr, cursor == 0, 9, 0, 150.0f - 560.0f * (1.0f - a0), 380, 820, 124, a0, 0);
    const float a1 = mm_ease_out(mm_stagger(c, 3, 14));
    mm_tab(c, "Records & Ghosts", nullptr, cursor == 1, 10, 0, 150.0f - 560.0f * (1.0f - a1), 540, 820, 124, a1, 0);
    const bool records = (cursor & 1u) != 0;
    info_card(c, cursor == 0 ? 2u : 10u, records ? "Records & Ghosts" : "Start Race",
              cursor == 0 ? "Pick a driver and a course, then race three laps against the clock."
                          : "Browse your best times on every course, export ghosts or erase records.",
              nullptr);
    const mm_hint hints[2] = {{1, "Back"}, {0, "OK"}};
    mm_footer(c, nullptr, hints, 2);
    return 1;
}
