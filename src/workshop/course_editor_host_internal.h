// What the workshop's input, drawing and test-drive files share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "workshop/course_editor_host.h"

namespace workshop {

inline constexpr uint32_t kPieceMenuEntries = 9;
inline constexpr int32_t kHighest = 64;
inline constexpr int32_t kLowest = -32;

void set_status(course_editor_host* host, const char* text);
// Test seam: asked before each step of a slot's first save (0 the temporary folder, 1 the
// course, 2 the manifest, 3 the move into place); nonzero fails that step. Null in the program.
extern int (*save_fault)(uint32_t step);
// Runs one action-menu entry (the menu closes first).
void run_action(course_editor_host* host, uint32_t action);
// Selects the piece under the cursor, or clears the selection; 1 on a hit.
int select_at_cursor(course_editor_host* host);
void place_brush(course_editor_host* host);
void open_menu(course_editor_host* host, uint32_t mode);
// Opens the slot and leaves the chooser when that succeeds; 1 then.
int open_slot_and_edit(course_editor_host* host, uint32_t slot);
// The brush's kind from a piece-menu entry: the selection is cleared and the menu closed.
void choose_piece(course_editor_host* host, uint32_t kind);
int32_t clamp_reach(int32_t metres);

// The 3D course host of a test drive over the composed view, already showing its selector and
// driving; null with the status written (or left empty) when it cannot start. One place, so
// that the 3D course host is reached from nowhere else.
orvane_course_3d_host* test_drive_start(course_editor_host* host, const orvane_asset_pack* composed,
                                        void* shell_data);
void test_drive_close(orvane_course_3d_host* drive);
// "<data directory>editor-test", created when missing: the folder a test drive keeps its
// records in. 1 with the path; 0 when it cannot be named or made.
int test_drive_folder(char* out, size_t out_size);

}  // namespace workshop
