// The menu tour: a script of one-character tokens that the game shell presses on settled menus,
// one token per step, with the tour's frame captures and the frontend motion captures. The shell
// calls `menu_tour_button` once per menu frame and presses the word it returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/frontend_flow.h"
#include "frame/software_frame.h"
#include "shell/aid_hooks.h"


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


// Called with each drawn classic frame: null, or the failed step's text when a write failed.
const char* menu_single_capture(menu_single_captures* captures, const orvane_frontend_flow* flow,
                                const orvane_software_frame* frame);
