// The workshop module: the course workshop screen (`course_editor_host`): eight local course slots
// under the mods folder, each saved as a 3D-only mod ("workshop-%u" with `course.pack` and
// `mod.json`, written atomically; a first save is made whole under a hidden name beside it and
// moved into place) and reopened through the document's unpacking; the top-down grid
// editor on the menu button word with its two radial menus, the unsaved-changes prompt, keys, wheel
// and pointer (`course_editor_host_input`); its drawing on the vector canvas
// (`course_editor_host_render`); test drives: the document packed, composed over the base pack
// without its 3D catalog rows, and handed to a 3D course host of its own through one function
// (`course_editor_test_drive.cpp`: a single-player Time Trial of the workshop course, records keyed
// by the packed course, in the folder "editor-test" of the data directory).
//
// The course workshop screen: eight local course slots, a top-down grid editor driven by the
// menu button word, keys and pointer, two radial menus, the unsaved-changes prompt, saving a slot
// as a 3D-only mod, reopening it, and test drives through the 3D course host. The shell owns one
// host while the workshop is open; everything runs on the menu thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_video.h>

#include "canvas/ui_canvas.h"
#include "course3d_format/course_editor.h"
#include "platform/menu_input.h"
#include "pack/asset_pack.h"

struct orvane_course_3d_host;  // the 3D course host a test drive runs in

constexpr size_t COURSE_EDITOR_HOST_ROOT_SIZE = 4096;
constexpr size_t COURSE_EDITOR_HOST_STATUS_SIZE = 256;
constexpr uint32_t COURSE_EDITOR_HOST_SLOTS = 8;
constexpr uint32_t COURSE_EDITOR_HOST_COURSE_BASE = 0x7E000000u;  // a slot's course id is this plus the slot
constexpr int32_t COURSE_EDITOR_HOST_REACH = 400;                 // the cursor's x and y limit, metres

enum course_editor_host_menu : uint32_t {
    COURSE_EDITOR_MENU_NONE = 0,
    COURSE_EDITOR_MENU_PIECES = 1,
    COURSE_EDITOR_MENU_ACTIONS = 2,
};

// The action menu's entries, in order.
enum course_editor_host_action : uint32_t {
    COURSE_EDITOR_ACTION_SAVE = 0,
    COURSE_EDITOR_ACTION_TEST_DRIVE = 1,
    COURSE_EDITOR_ACTION_MOVE = 2,
    COURSE_EDITOR_ACTION_ROTATE = 3,
    COURSE_EDITOR_ACTION_DELETE = 4,
    COURSE_EDITOR_ACTION_UNDO = 5,
    COURSE_EDITOR_ACTION_REDO = 6,
    COURSE_EDITOR_ACTION_RAISE = 7,
    COURSE_EDITOR_ACTION_LOWER = 8,
    COURSE_EDITOR_ACTION_PROJECTS = 9,
    COURSE_EDITOR_ACTION_COUNT = 10,
};

struct course_editor_host {
    course_editor document;
    course_editor_snapshot saved;                 // last saved or opened; the document counts as changed while it differs
    char root[COURSE_EDITOR_HOST_ROOT_SIZE];      // the mods folder the slots live in
    char status[COURSE_EDITOR_HOST_STATUS_SIZE];  // shown on every screen
    uint32_t slot;                                // 1..8
    uint32_t brush_kind;
    uint32_t brush_rotation;  // quarter turns
    uint32_t menu_mode;       // course_editor_host_menu
    uint32_t menu_cursor;
    uint32_t prompt_choice;  // 0 save, 1 discard, 2 continue
    uint32_t active;
    uint32_t chooser;  // the slot chooser is shown
    uint32_t prompt;   // the unsaved-changes prompt is shown
    uint32_t test_requested;
    int32_t cursor_x, cursor_y, cursor_height;  // metres
    int32_t camera_x, camera_y;                 // the view centre, metres
    uint16_t previous_buttons;
    float zoom;                         // canvas pixels per metre, 3..24
    float canvas_width, canvas_height;  // of the last drawing; pointer positions map through them
    // The running test drive and what it borrows from.
    uint8_t* test_pack;
    size_t test_pack_size;
    orvane_asset_pack test_view;
    orvane_asset_pack composed;
    orvane_asset_pack_section* filtered;     // the base pack's sections without 3D catalog rows
    orvane_asset_pack_section* composition;  // the composed view's table
    orvane_course_3d_host* drive;
};

// Before the mods are listed: a slot folder without its course (a save an older build left
// unfinished) is kept aside as ".workshop-<slot>.bad" so the slot shows empty, and a saved course
// whose `mod.json` is missing gets it. One line on stderr for each.
void course_editor_slots_settle(const char* mod_root);
// A host showing the slot chooser; null for a missing root, one longer than 4095 characters, or
// no memory.
course_editor_host* course_editor_host_create(const char* mod_root);
// One menu tick with the 10-bit button word.
void course_editor_host_tick(course_editor_host* host, orvane_button_word buttons);
// 1 when the event was consumed; 0 lets the shell handle it. Pointer positions are scaled from
// the window's size to the last canvas size (unscaled without a window).
int course_editor_host_event(course_editor_host* host, const SDL_Event* event, SDL_Window* window);
// Draws the current screen; 1 when drawn (0 for a missing canvas or host).
int course_editor_host_render(ui_canvas* canvas, course_editor_host* host);
// 1 while the workshop stays open.
int course_editor_host_active(const course_editor_host* host);
// 1 while the document differs from the slot as last saved or opened.
int course_editor_host_changed(const course_editor_host* host);
// Asked every tick: null unless a requested test drive has just started, then its 3D course
// host over the base pack with the workshop course as the only 3D course. `shell_data` is
// handed to the 3D host as it is.
orvane_course_3d_host* course_editor_host_test(course_editor_host* host, const orvane_asset_pack* pack,
                                               void* shell_data);
// Closes the test drive's 3D host and frees its buffers; buttons held meanwhile do not act.
void course_editor_host_test_return(course_editor_host* host);
// The test return plus freeing the host; accepts null.
void course_editor_host_close(course_editor_host* host);
