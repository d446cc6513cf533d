// Asynchronous file dialogs. SDL shows the system's dialog and reports the choice on a thread
// of its own; the request record carries the chosen path from that thread to the main loop,
// which polls it once per frame. Either side may let go first (the menu may stop waiting while
// the dialog is still open), so the record holds two references, one for the caller and one
// for the dialog's callback, and whichever side drops the last one frees it.
#pragma once

#include <cstddef>

#include <SDL3/SDL_dialog.h>
#include <SDL3/SDL_video.h>

enum orvane_file_dialog_state : int {
    ORVANE_FILE_DIALOG_PENDING = 0,
    ORVANE_FILE_DIALOG_CHOSEN = 1,
    ORVANE_FILE_DIALOG_CANCELLED = 2,
    // The dialog reported an error or the path does not fit; also what a poll answers when
    // the caller's buffer is missing or too small.
    ORVANE_FILE_DIALOG_FAILED = 3,
};

// Longest chosen path, terminator included.
constexpr size_t ORVANE_FILE_DIALOG_PATH_CAPACITY = 4096;

struct orvane_file_dialog;

// Shows SDL's open-file dialog on the window for one file, with the filters (name, pattern)
// and ("All files", "*"). Null when a filter string is missing or memory or the mutex cannot
// be had; then nothing is shown and nothing stays allocated.
orvane_file_dialog* orvane_file_dialog_choose(SDL_Window* window, const char* filter_name, const char* filter_pattern);

// Shows SDL's open-folder dialog for one folder; null as above.
orvane_file_dialog* orvane_file_dialog_choose_folder(SDL_Window* window);

// The request's state (orvane_file_dialog_state). When a path was chosen it is copied with its
// terminator into the destination (1), or 3 is answered when the destination is missing or too
// small. A missing request answers 3. Polling never changes the state.
int orvane_file_dialog_poll(orvane_file_dialog* request, char* destination, size_t destination_size);

// Drops the caller's reference; the record is freed by whichever side lets go last.
void orvane_file_dialog_free(orvane_file_dialog* request);

// ---- Test seam: how a dialog is shown. The program always uses SDL's dialogs; tests put a
// stand-in here that keeps the callback and reports from a thread of their own. ----
using orvane_file_dialog_show_fn = void (*)(SDL_DialogFileCallback callback, void* request, SDL_Window* window,
                                            const SDL_DialogFileFilter* filters, int filter_count, bool folder);
// Null restores SDL's dialogs.
void orvane_file_dialog_use_show(orvane_file_dialog_show_fn show);
