#include "import/data_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_stdinc.h>

namespace {

// "<what><how> (<SDL's error>)"; SDL's text is copied first, as the new error replaces it.
void set_error_with_cause(const char* what, const char* how) {
    char cause[256];
    SDL_strlcpy(cause, SDL_GetError(), sizeof cause);
    SDL_SetError("%s%s (%s)", what, how, cause);
}

}  // namespace

char* orvane_data_directory(void) {
    // The C library's view of the environment: SDL's own copy is taken once and would miss a
    // value set later in the process.
    const char* configured = std::getenv("TOVA_DATA_DIR");
    if (configured == nullptr || configured[0] == '\0') {
        char* preferred = SDL_GetPrefPath("TOVA Tivel", "Orvane");
        if (preferred == nullptr) set_error_with_cause("no preference folder", "");
        return preferred;
    }
    size_t length = std::strlen(configured);
    if (length > ORVANE_DATA_DIRECTORY_MAX_LENGTH) {
        SDL_SetError("TOVA_DATA_DIR is too long (%zu bytes, at most %zu)", length,
                     static_cast<size_t>(ORVANE_DATA_DIRECTORY_MAX_LENGTH));
        return nullptr;
    }
    SDL_PathInfo info{};
    if (SDL_GetPathInfo(configured, &info) && info.type != SDL_PATHTYPE_DIRECTORY) {
        SDL_SetError("%s is not a folder", configured);
        return nullptr;
    }
    if (!SDL_CreateDirectory(configured)) {
        set_error_with_cause(configured, " cannot be created");
        return nullptr;
    }
    bool ends_in_separator = configured[length - 1] == '/' || configured[length - 1] == '\\';
    char* path = static_cast<char*>(SDL_malloc(length + 2));
    if (path == nullptr) return nullptr;
    std::memcpy(path, configured, length);
    if (!ends_in_separator) path[length++] = '/';
    path[length] = '\0';
    return path;
}

int orvane_data_directory_lock(const char* directory) {
    // The descriptor stays open on purpose: the lock lives as long as the process.
    static int held = -1;
    if (held >= 0) return 1;
    if (directory == nullptr) return -1;
    char path[ORVANE_DATA_DIRECTORY_MAX_LENGTH + 16];
    const int written = std::snprintf(path, sizeof path, "%stova.lock", directory);
    if (written < 0 || static_cast<size_t>(written) >= sizeof path) return -1;
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        return taken ? 0 : -1;
    }
    held = fd;
    return 1;
}
