// The desktop side of source paths. Mobile builds name the player's documents by
// "content://" URIs and have a reader and a folder chooser for them; a desktop build has
// neither, so it refuses such paths with one clear reason.
#include <cstdio>
#include <cstring>

#include <SDL3/SDL_error.h>

#include "base/file_read.h"

namespace {

constexpr char uri_unavailable[] = "Android source URI unavailable on this platform";
constexpr size_t most_parts = 16;
// The limit counts bytes, so a name in multi-byte UTF-8 reaches it with fewer than 255 characters.
constexpr size_t longest_part = 255;

bool part_valid(const char* part, size_t length) {
    if (length == 0 || length > longest_part) return false;
    // Only the exact names "." and ".." are refused here; "..." and ".hidden" pass.
    if ((length == 1 && part[0] == '.') || (length == 2 && part[0] == '.' && part[1] == '.')) return false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(part[i]);
        // On Windows a backslash separates folders and a colon can mark a drive, so either could
        // make one part act as more than a plain name. Bytes from 128 up pass, which lets UTF-8
        // names through.
        if ((c >= 1 && c <= 31) || c == ':' || c == '\\') return false;
    }
    return true;
}

// Every part between slashes is a plain name, so the joined path never leaves the root.
bool relative_name_valid(const char* name, size_t length) {
    size_t parts = 0;
    size_t start = 0;
    // The loop runs one step past the last character so that the end closes a part just as a slash
    // does: "a/b" is checked at i = 1 and i = 3. A leading, trailing or doubled slash yields an
    // empty part, which part_valid refuses.
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && name[i] != '/') continue;
        if (++parts > most_parts || !part_valid(name + start, i - start)) return false;
        start = i + 1;
    }
    return true;
}

}  // namespace

int orvane_source_path_is_uri(const char* path) {
    return path && std::strncmp(path, "content://", 10) == 0 ? 1 : 0;
}

// Returns 1 with the joined path in destination, or -1 with the SDL error set and destination
// untouched.
int orvane_source_path_resolve(const char* root, const char* relative_name, char* destination,
                               size_t destination_size) {
    size_t root_length = root ? std::strlen(root) : 0;
    size_t name_length = relative_name ? std::strlen(relative_name) : 0;
    if (root_length == 0 || root_length >= ORVANE_SOURCE_PATH_CAPACITY || name_length == 0 ||
        name_length >= ORVANE_SOURCE_PATH_CAPACITY || !destination || destination_size == 0 ||
        !relative_name_valid(relative_name, name_length)) {
        SDL_SetError("source path: invalid root or relative name");
        return -1;
    }
    if (orvane_source_path_is_uri(root)) {
        SDL_SetError("%s", uri_unavailable);
        return -1;
    }
    char joined[ORVANE_SOURCE_PATH_CAPACITY];
    int length = std::snprintf(joined, sizeof joined, "%s/%s", root, relative_name);
    // snprintf returns the full length without the terminator, even when it had to cut the text,
    // so an equal size is already too small. "/data" and "a.txt" join to 11 characters and need a
    // destination of 12.
    if (length < 0 || static_cast<size_t>(length) >= sizeof joined ||
        static_cast<size_t>(length) >= destination_size) {
        SDL_SetError("source path exceeds path capacity");
        return -1;
    }
    std::memcpy(destination, joined, static_cast<size_t>(length) + 1);
    return 1;
}

bool orvane_source_path_info(const char* path, SDL_PathInfo* info) {
    if (!path || !info) return SDL_SetError("source path: missing info output");
    // SDL_SetError returns false, so the message and the failure result leave in one statement.
    if (orvane_source_path_is_uri(path)) return SDL_SetError("%s", uri_unavailable);
    return SDL_GetPathInfo(path, info);
}

bool orvane_source_path_enumerate(const char* path, SDL_EnumerateDirectoryCallback callback, void* user_data) {
    if (!path || !callback) return SDL_SetError("source path: missing directory callback");
    if (orvane_source_path_is_uri(path)) return SDL_SetError("%s", uri_unavailable);
    return SDL_EnumerateDirectory(path, callback, user_data);
}

bool orvane_source_path_choose_folder(void) {
    return SDL_SetError("Android source folder chooser unavailable on this platform");
}
