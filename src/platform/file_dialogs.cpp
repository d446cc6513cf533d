/*
 * Opens a dialog through a heap record that serves both as the callback's user pointer and as the
 * handle the caller polls. The callback stores path and state under the record's mutex and then
 * drops its reference; a poll reads them under the same mutex. The pointer show_dialog is shared
 * by all requests and has no lock of its own.
 */
#include "platform/file_dialogs.h"

#include <cstdlib>
#include <cstring>

#include <SDL3/SDL_mutex.h>
#include <SDL3/SDL_stdinc.h>

struct orvane_file_dialog {
    SDL_Mutex* mutex;  // guards every field below after creation
    int references;    // the caller's and the callback's
    int state;         // orvane_file_dialog_state
    char path[ORVANE_FILE_DIALOG_PATH_CAPACITY];
    char* filter_name;
    char* filter_pattern;
    // Points at the two copied strings above, which SDL may read until the callback runs, so they
    // live as long as the record.
    SDL_DialogFileFilter filters[2];
};

namespace {

void show_with_sdl(SDL_DialogFileCallback callback, void* request, SDL_Window* window,
                   const SDL_DialogFileFilter* filters, int filter_count, bool folder) {
    if (folder) SDL_ShowOpenFolderDialog(callback, request, window, nullptr, false);
    else SDL_ShowOpenFileDialog(callback, request, window, filters, filter_count, nullptr, false);
}

orvane_file_dialog_show_fn show_dialog = show_with_sdl;

void destroy(orvane_file_dialog* request) {
    if (request->mutex) SDL_DestroyMutex(request->mutex);
    SDL_free(request->filter_name);
    SDL_free(request->filter_pattern);
    std::free(request);
}

// The count drops under the mutex, but the side that held the last reference destroys the
// mutex only after unlocking it: destroying a locked mutex is undefined, and once the count
// reached zero no one else can touch the record.
void release(orvane_file_dialog* request) {
    SDL_LockMutex(request->mutex);
    int before = request->references--;
    SDL_UnlockMutex(request->mutex);
    if (before == 1) destroy(request);
}

// SDL's callback, on the dialog's thread.
void SDLCALL choose_done(void* user, const char* const* file_list, int) {
    auto* request = static_cast<orvane_file_dialog*>(user);
    SDL_LockMutex(request->mutex);
    // SDL passes a null list for an error and an empty list for a cancelled dialog.
    if (!file_list) {
        request->state = ORVANE_FILE_DIALOG_FAILED;
    } else if (!file_list[0]) {
        request->state = ORVANE_FILE_DIALOG_CANCELLED;
    } else {
        size_t length = std::strlen(file_list[0]);
        // Strictly less leaves room for the terminator: 4095 characters fit, 4096 fail.
        if (length < ORVANE_FILE_DIALOG_PATH_CAPACITY) {
            std::memcpy(request->path, file_list[0], length + 1);
            request->state = ORVANE_FILE_DIALOG_CHOSEN;
        } else {
            request->state = ORVANE_FILE_DIALOG_FAILED;
        }
    }
    SDL_UnlockMutex(request->mutex);
    // Comes last, after the unlock: if the caller has already let go, this frees the record.
    release(request);
}

orvane_file_dialog* create_request() {
    auto* request = static_cast<orvane_file_dialog*>(std::calloc(1, sizeof(orvane_file_dialog)));
    if (!request) return nullptr;
    request->mutex = SDL_CreateMutex();
    if (!request->mutex) {
        std::free(request);
        return nullptr;
    }
    // Both references exist before the dialog is shown, because the callback may run and release
    // before the show call returns.
    request->references = 2;
    request->state = ORVANE_FILE_DIALOG_PENDING;
    return request;
}

}  // namespace

orvane_file_dialog* orvane_file_dialog_choose(SDL_Window* window, const char* filter_name, const char* filter_pattern) {
    if (!filter_name || !filter_pattern) return nullptr;
    orvane_file_dialog* request = create_request();
    if (!request) return nullptr;
    request->filter_name = SDL_strdup(filter_name);
    request->filter_pattern = SDL_strdup(filter_pattern);
    if (!request->filter_name || !request->filter_pattern) {
        // No callback knows the record yet, so it is destroyed outright; release would drop only
        // one of the two references and leak it.
        destroy(request);
        return nullptr;
    }
    request->filters[0] = SDL_DialogFileFilter{request->filter_name, request->filter_pattern};
    request->filters[1] = SDL_DialogFileFilter{"All files", "*"};
    show_dialog(choose_done, request, window, request->filters, 2, false);
    return request;
}

orvane_file_dialog* orvane_file_dialog_choose_folder(SDL_Window* window) {
    orvane_file_dialog* request = create_request();
    if (!request) return nullptr;
    show_dialog(choose_done, request, window, nullptr, 0, true);
    return request;
}

int orvane_file_dialog_poll(orvane_file_dialog* request, char* destination, size_t destination_size) {
    if (!request) return ORVANE_FILE_DIALOG_FAILED;
    SDL_LockMutex(request->mutex);
    int state = request->state;
    if (state == ORVANE_FILE_DIALOG_CHOSEN) {
        size_t length = std::strlen(request->path);
        // Only the local copy becomes FAILED, so a later poll with a bigger buffer still gets the
        // path. A path of 4 characters needs 5 bytes.
        if (!destination || destination_size <= length) state = ORVANE_FILE_DIALOG_FAILED;
        else std::memcpy(destination, request->path, length + 1);
    }
    SDL_UnlockMutex(request->mutex);
    return state;
}

// This does not close an open dialog; its callback still writes to the record and then frees it.
void orvane_file_dialog_free(orvane_file_dialog* request) {
    if (request) release(request);
}

void orvane_file_dialog_use_show(orvane_file_dialog_show_fn show) {
    show_dialog = show ? show : show_with_sdl;
}
