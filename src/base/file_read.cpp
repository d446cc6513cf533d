#include "base/file_read.h"

#include <cerrno>
#include <cstdlib>

#include <SDL3/SDL_error.h>

namespace {

constexpr size_t first_capacity = 65536;

void clear_outputs(uint8_t** out_bytes, size_t* out_size) {
    if (out_bytes) *out_bytes = nullptr;
    if (out_size) *out_size = 0;
}

// Reads to the end under the limit. The buffer grows geometrically and never beyond limit + 1
// bytes, so an oversized stream is caught after reading one byte past the limit instead of
// being read whole. The caller closes the stream.
orvane_file_read_status read_open_stream(SDL_IOStream* stream, size_t limit, uint8_t** block_out,
                                         size_t* total_out) {
    const size_t most = limit + 1;  // limit < SIZE_MAX was checked by the callers
    // A stream that knows its size is read in one piece (one byte more to see its end); the
    // size is only a first guess, the loop still reads to the end.
    const Sint64 known = SDL_GetIOSize(stream);
    size_t capacity = known > 0 && static_cast<uint64_t>(known) < most ? static_cast<size_t>(known) + 1
                                                                       : first_capacity;
    if (capacity > most) capacity = most;
    auto* block = static_cast<uint8_t*>(std::malloc(capacity));
    if (!block) return ORVANE_FILE_READ_OUT_OF_MEMORY;
    size_t total = 0;
    orvane_file_read_status status = ORVANE_FILE_READ_OK;
    for (;;) {
        if (total == capacity) {
            size_t grown = capacity > most / 2 ? most : capacity * 2;
            auto* bigger = static_cast<uint8_t*>(std::realloc(block, grown));
            if (!bigger) {
                status = ORVANE_FILE_READ_OUT_OF_MEMORY;
                break;
            }
            block = bigger;
            capacity = grown;
        }
        size_t got = SDL_ReadIO(stream, block + total, capacity - total);
        SDL_IOStatus io = SDL_GetIOStatus(stream);
        if (io != SDL_IO_STATUS_READY && io != SDL_IO_STATUS_EOF) {
            status = ORVANE_FILE_READ_READ_ERROR;
            break;
        }
        total += got;
        if (total > limit) {
            status = ORVANE_FILE_READ_TOO_LARGE;
            break;
        }
        if (got == 0) {
            if (io != SDL_IO_STATUS_EOF) status = ORVANE_FILE_READ_READ_ERROR;
            break;
        }
    }
    if (status != ORVANE_FILE_READ_OK) {
        std::free(block);
        return status;
    }
    *block_out = block;
    *total_out = total;
    return ORVANE_FILE_READ_OK;
}

}  // namespace

orvane_file_read_status orvane_file_read_stream(SDL_IOStream* stream, size_t limit, uint8_t** out_bytes,
                                                size_t* out_size) {
    clear_outputs(out_bytes, out_size);
    if (!out_bytes || !out_size || limit == SIZE_MAX) {
        if (stream) SDL_CloseIO(stream);
        return ORVANE_FILE_READ_INVALID_ARGUMENT;
    }
    if (!stream) return ORVANE_FILE_READ_CANNOT_OPEN;
    uint8_t* block = nullptr;
    size_t total = 0;
    orvane_file_read_status status = read_open_stream(stream, limit, &block, &total);
    if (!SDL_CloseIO(stream) && status == ORVANE_FILE_READ_OK) {
        std::free(block);
        status = ORVANE_FILE_READ_READ_ERROR;
    }
    if (status != ORVANE_FILE_READ_OK) return status;
    // Give back the slack; an empty file still returns a valid one-byte block.
    if (auto* fitted = static_cast<uint8_t*>(std::realloc(block, total ? total : 1))) block = fitted;
    *out_bytes = block;
    *out_size = total;
    return ORVANE_FILE_READ_OK;
}

int orvane_file_not_regular(const char* path) {
    SDL_PathInfo info{};
    if (!path || orvane_source_path_is_uri(path) || !SDL_GetPathInfo(path, &info) || info.type == SDL_PATHTYPE_FILE)
        return 0;
    SDL_SetError("%s is not a regular file", path);
    return 1;
}

orvane_file_read_status orvane_file_read_bounded(const char* path, size_t limit, uint8_t** out_bytes,
                                                 size_t* out_size) {
    clear_outputs(out_bytes, out_size);
    if (!path || !out_bytes || !out_size || limit == SIZE_MAX) return ORVANE_FILE_READ_INVALID_ARGUMENT;

    if (orvane_file_not_regular(path)) return ORVANE_FILE_READ_CANNOT_OPEN;
    errno = 0;
    SDL_IOStream* stream = SDL_IOFromFile(path, "rb");
    if (!stream) {
        // Tell "there is no such file" apart from "it is there but we may not open it". A
        // document URI names something the player chose, so it counts as present.
        int open_error = errno;
        bool present = orvane_source_path_is_uri(path) ||
                       (open_error != ENOENT && SDL_GetPathInfo(path, nullptr));
        if (!present) return ORVANE_FILE_READ_ABSENT;
    }
    return orvane_file_read_stream(stream, limit, out_bytes, out_size);
}
