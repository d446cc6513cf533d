// The menu tour: a script of one-character tokens that the game shell presses on settled menus,
// one token per step, with the tour's frame captures and the frontend motion captures. The shell
// calls `menu_tour_button` once per menu frame and presses the word it returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/frontend_flow.h"
#include "frame/software_frame.h"

// The tour state, zeroed at start.
struct menu_tour_state {
    uint64_t position;        // index of the next token
    uint32_t waited;          // frames since the last token
    uint32_t wait;            // frames to wait before the next; 0 means 30
    uint32_t captures;        // frames captured into the frame folder
    uint64_t last_step_ms;
    uint32_t delay_ms;        // TOVA_MENU_TOUR_DELAY_MS, 0..1000
    uint8_t delay_read;
    uint16_t held;            // the pressed word, held for one more frame
    uint8_t hold_remaining;
    uint8_t token_taken;
    uint8_t hold;             // the 3D aids' hold flag; token "V" clears it
    uint64_t token_index;     // the last token taken
    uint32_t token_frame;     // the flow's frame at that token
    uint32_t last_frame;      // the flow's frame at the last motion capture call
    uint32_t last_age;        // the last captured age
    const char* motion_dir;   // TOVA_FRONTEND_MOTION_DIR, or null
};

// The developer aid record (game_application.h) holds the tour's script and frame folder.
struct game_shell_aid;
struct modern_menu_host;

// The console button word to press this frame (0 for none), from the aid record's script and
// with its frame folder (or none), captured from the modern menu host when one is given, else
// from the software frame; the tour's position is the press counter. Sets `end` when the
// script is through; on a failure returns 0 with the failed step's text in `failed`.
uint16_t menu_tour_button(const orvane_frontend_flow* flow, const game_shell_aid* aid, menu_tour_state* tour,
                          const orvane_software_frame* frame, modern_menu_host* host, int* end,
                          const char** failed);

// The frontend motion capture while the classic menus are drawn: at the ages of a taken token
// that the list holds, the frame is written as "%s/%03zu-%03u.ppm". 0 when a write failed.
int menu_tour_motion_capture(menu_tour_state* tour, const orvane_frontend_flow* flow, const orvane_software_frame* frame);

// The single-shot menu captures of a run: TOVA_MENU_FRAME receives the first classic frame of
// page 3 shown with no transition, TOVA_CHARACTER_FRAME the first frame of page 5 after a
// character has been chosen, with no transition; each once per run.
struct menu_single_captures {
    const char* menu_frame;       // path, or null
    const char* character_frame;  // path, or null
    uint8_t menu_written;
    uint8_t character_written;
};

// Called with each drawn classic frame: null, or the failed step's text when a write failed.
const char* menu_single_capture(menu_single_captures* captures, const orvane_frontend_flow* flow,
                                const orvane_software_frame* frame);
