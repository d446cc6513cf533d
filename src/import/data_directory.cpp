#include "import/data_directory.h"

#include <cstdlib>
#include <cstring>

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_stdinc.h>

char* orvane_data_directory(void) {
    // The C library's view of the environment: SDL's own copy is taken once and would miss a
    // value set later in the process.
    const char* configured = std::getenv("TOVA_DATA_DIR");
    if (configured == nullptr || configured[0] == '\0') return SDL_GetPrefPath("TOVA Tivel", "Orvane");
    if (!SDL_CreateDirectory(configured)) return nullptr;
    size_t length = std::strlen(configured);
    bool ends_in_separator = configured[length - 1] == '/' || configured[length - 1] == '\\';
    char* path = static_cast<char*>(SDL_malloc(length + 2));
    if (path == nullptr) return nullptr;
    std::memcpy(path, configured, length);
    if (!ends_in_separator) path[length++] = '/';
    path[length] = '\0';
    return path;
}
