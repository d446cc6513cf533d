// What the 3D host's menu screens show, worked out from the host alone so the render layer only
// draws: the selector's page, tabs and hints, and the pause and results overlays of the race
// modes and the Time Trial. Nothing here draws or allocates.
#pragma once

#include <cstdint>

#include "canvas/ui_canvas.h"
#include "host3d/course_host.h"
#include "ui/modern_menu.h"

namespace host3d {

constexpr uint32_t SELECTOR_PAGE_SIZE = 5;

// The selector's page of the filtered courses around `selected`.
struct selector_layout {
    uint64_t first;         // filtered index of the page's first tab
    uint32_t tab_count;     // 0 when no course fits the mode
    uint32_t selected_tab;  // row of the selected entry, or tab_count when absent
    uint8_t preview_shown;  // a true-colour preview picture exists
    ui_image preview;
    float tab_width;       // 1000 beside the preview panel, else 1520
    const char* subtitle;  // the header's line for the mode
    const char* confirm;   // the confirm hint
};

// 1 for the modes that can race: Grand Prix, Time Trial, Quick Run, VS and Battle.
bool mode_can_race(uint32_t mode);
void selector_layout_of(const orvane_course_3d_host* host, selector_layout* out);

// The pause overlay's items (labels, kinds, count) of the current race or Time Trial; `text`
// holds the filled "Retry (%u left)".
void pause_items(const orvane_course_3d_host* host, modern_menu_pause_view* view, char* text, uint32_t text_size);

// The results view of a finished local race or of the podium: title, subtitle, rows and actions.
// 0 when a row cannot be formed.
int race_results_of(const orvane_course_3d_host* host, modern_menu_results_view* view);
void podium_results_of(const orvane_course_3d_host* host, modern_menu_results_view* view);
// "Quit Grand Prix?" over a cup page or the pause menu: No and Yes, the cursor on the answer.
void quit_question_of(const orvane_course_3d_host* host, modern_menu_results_view* view);
// The results view of a finished Time Trial run.
void trial_results_of(const orvane_course_3d_host* host, modern_menu_results_view* view);

}  // namespace host3d
