// Bounded whole-file reads: every reader of outside files loads through here. Also the source
// paths: files named under a root folder the player gave (mod folders, store files, ROMs).
#pragma once

#include <cstddef>
#include <cstdint>

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_iostream.h>

enum orvane_file_read_status : int {
    ORVANE_FILE_READ_OK = 0,
    ORVANE_FILE_READ_INVALID_ARGUMENT = 1,  // missing path or outputs, or a limit of SIZE_MAX
    ORVANE_FILE_READ_CANNOT_OPEN = 2,       // exists (or is a content:// URI) but cannot be opened; no stream
                                            // (SDL's error says why)
    ORVANE_FILE_READ_OUT_OF_MEMORY = 3,
    ORVANE_FILE_READ_READ_ERROR = 4,  // read error, a stream status other than ready/EOF, or close failed
    ORVANE_FILE_READ_TOO_LARGE = 5,   // more than `limit` bytes
    ORVANE_FILE_READ_ABSENT = 6,      // no such file
};

// Reads the whole file at `path` (at most `limit` bytes) into a block from malloc that the
// caller releases with free. Only regular files are opened: anything else (a folder, FIFO,
// device or socket) is CANNOT_OPEN with "<path> is not a regular file" as SDL's error, refused
// before opening, since opening a FIFO waits for a writer forever. On success *out_bytes holds at least one byte even for an empty
// file and *out_size the file's size; on failure both are cleared and nothing stays allocated.
orvane_file_read_status orvane_file_read_bounded(const char* path, size_t limit,
                                                 uint8_t** out_bytes, size_t* out_size);

// 1 when `path` names something that is not a regular file (a folder, FIFO, device or socket),
// with "<path> is not a regular file" as SDL's error; 0 for a regular file, nothing at the path,
// or a document URI. Nothing is opened.
int orvane_file_not_regular(const char* path);

// Reads an SDL stream to its end under the same contract, and always closes it (also when the
// arguments are refused). A missing stream gives ORVANE_FILE_READ_CANNOT_OPEN.
orvane_file_read_status orvane_file_read_stream(SDL_IOStream* stream, size_t limit,
                                                uint8_t** out_bytes, size_t* out_size);

// ---- Source paths. Desktop builds cannot open mobile document URIs ("content://..."): the
// functions below refuse them with SDL's error text set. ----

// Longest source path, terminator included.
constexpr size_t ORVANE_SOURCE_PATH_CAPACITY = 4096;

// 1 when the path is a mobile document URI ("content://..."), else 0.
int orvane_source_path_is_uri(const char* path);

// Writes "root/name" into destination. The root is 1 to 4095 bytes; the name is 1 to 16 parts
// separated by "/", each 1 to 255 bytes, not "." or "..", without control bytes, ":" or "\".
// Returns 1, or -1 with SDL's error text set.
int orvane_source_path_resolve(const char* root, const char* relative_name, char* destination,
                               size_t destination_size);

// SDL's path information for a source path; false with SDL's error text set.
bool orvane_source_path_info(const char* path, SDL_PathInfo* info);

// Enumerates a source folder through SDL and returns SDL's result.
bool orvane_source_path_enumerate(const char* path, SDL_EnumerateDirectoryCallback callback, void* user_data);

// Choosing a source folder exists only on mobile builds: always false here, with the reason set.
bool orvane_source_path_choose_folder(void);
