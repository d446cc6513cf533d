#include "base/file_read.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t first_capacity = 65536;

void clear_outputs(uint8_t** out_bytes, size_t* out_size) {
    *out_bytes = nullptr;
    *out_size = 0;
}

// Reads an open descriptor to its end under the limit and always closes it. The buffer grows
// geometrically and never beyond limit + 1 bytes, so an oversized file is caught after reading
// one byte past the limit instead of being read whole.
orvane_file_read_status read_descriptor(int fd, size_t limit, uint8_t** out_bytes, size_t* out_size) {
    if (fd < 0) return ORVANE_FILE_READ_CANNOT_OPEN;
    const size_t most = limit + 1;  // limit < SIZE_MAX was checked by the callers
    size_t capacity = most < first_capacity ? most : first_capacity;
    auto* block = static_cast<uint8_t*>(std::malloc(capacity));
    orvane_file_read_status status = block ? ORVANE_FILE_READ_OK : ORVANE_FILE_READ_OUT_OF_MEMORY;
    size_t total = 0;
    while (status == ORVANE_FILE_READ_OK) {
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
        ssize_t got = ::read(fd, block + total, capacity - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            status = ORVANE_FILE_READ_READ_ERROR;
            break;
        }
        if (got == 0) break;  // end of file
        total += static_cast<size_t>(got);
        if (total > limit) status = ORVANE_FILE_READ_TOO_LARGE;
    }
    if (::close(fd) != 0 && status == ORVANE_FILE_READ_OK) status = ORVANE_FILE_READ_READ_ERROR;
    if (status != ORVANE_FILE_READ_OK) {
        std::free(block);
        return status;
    }
    // Give back the slack; an empty file still returns a valid one-byte block.
    if (auto* fitted = static_cast<uint8_t*>(std::realloc(block, total ? total : 1))) block = fitted;
    *out_bytes = block;
    *out_size = total;
    return ORVANE_FILE_READ_OK;
}

}  // namespace

int orvane_source_path_is_uri(const char* path) {
    return path && std::strncmp(path, "content://", 10) == 0 ? 1 : 0;
}

orvane_file_read_status orvane_file_read_uri(const char* uri, size_t limit, uint8_t** out_bytes,
                                             size_t* out_size) {
    if (!uri || !out_bytes || !out_size || limit == SIZE_MAX) {
        if (out_bytes && out_size) clear_outputs(out_bytes, out_size);
        return ORVANE_FILE_READ_INVALID_ARGUMENT;
    }
    clear_outputs(out_bytes, out_size);
    // Document URIs exist only on mobile platforms; a desktop build has no reader for them.
    return ORVANE_FILE_READ_CANNOT_OPEN;
}

orvane_file_read_status orvane_file_read_bounded(const char* path, size_t limit, uint8_t** out_bytes,
                                                 size_t* out_size) {
    if (out_bytes && out_size) clear_outputs(out_bytes, out_size);
    if (!path || !out_bytes || !out_size || limit == SIZE_MAX) return ORVANE_FILE_READ_INVALID_ARGUMENT;

    int fd;
    do {
        errno = 0;
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int open_error = errno;
        if (orvane_source_path_is_uri(path)) return orvane_file_read_uri(path, limit, out_bytes, out_size);
        // Tell "there is no such file" apart from "it is there but we may not open it".
        struct stat info;
        if (open_error != ENOENT && ::stat(path, &info) == 0) return ORVANE_FILE_READ_CANNOT_OPEN;
        return ORVANE_FILE_READ_ABSENT;
    }
    return read_descriptor(fd, limit, out_bytes, out_size);
}
