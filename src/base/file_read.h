// Bounded whole-file reads: every reader of outside files loads through here.
#pragma once

#include <cstddef>
#include <cstdint>

enum orvane_file_read_status : int {
    ORVANE_FILE_READ_OK = 0,
    ORVANE_FILE_READ_INVALID_ARGUMENT = 1,  // missing path or outputs, or a limit of SIZE_MAX
    ORVANE_FILE_READ_CANNOT_OPEN = 2,       // exists (or is a content:// URI) but cannot be opened
    ORVANE_FILE_READ_OUT_OF_MEMORY = 3,
    ORVANE_FILE_READ_READ_ERROR = 4,        // read or close failed
    ORVANE_FILE_READ_TOO_LARGE = 5,         // more than `limit` bytes
    ORVANE_FILE_READ_ABSENT = 6,            // no such file
};

// Reads the whole file at `path` (at most `limit` bytes) into a block from malloc that the
// caller releases with free. On success *out_bytes holds at least one byte even for an empty
// file and *out_size the file's size; on failure both are cleared and nothing stays allocated.
// A "content://" path that cannot be opened as a file goes to the platform's document reader.
orvane_file_read_status orvane_file_read_bounded(const char* path, size_t limit,
                                                 uint8_t** out_bytes, size_t* out_size);

// 1 when the path is a mobile document URI ("content://..."), else 0.
int orvane_source_path_is_uri(const char* path);

// The platform's reader of document URIs, with the same contract as orvane_file_read_bounded.
// Desktop builds have none: every URI is reported as ORVANE_FILE_READ_CANNOT_OPEN.
orvane_file_read_status orvane_file_read_uri(const char* uri, size_t limit,
                                             uint8_t** out_bytes, size_t* out_size);
