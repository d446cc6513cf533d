/*
 * Decides whether two record keys belong together and writes record files through the atomic
 * writer, turning its result into the store's status. The plain write is the damaged-file write
 * with the flag at 0, so both share the same path checks.
 */
#include "hosts/record_store.h"

#include <cstdio>
#include <cstring>

#include "base/atomic_write.h"

namespace {
// Longest path a record file may have, its ".tmp" tail and terminator included.
constexpr size_t RECORD_PATH_CAPACITY = 4096;
}  // namespace

int orvane_time_trial_record_key_compatible(const orvane_time_trial_record_key* a,
                                            const orvane_time_trial_record_key* b) {
    // A missing key matches nothing, not even another missing key.
    if (a == nullptr || b == nullptr) return 0;
    for (int i = 0; i < 8; ++i)
        if (i != 6 && a->words[i] != b->words[i]) return 0;
    return std::memcmp(a->content_digest, b->content_digest, sizeof a->content_digest) == 0 ? 1 : 0;
}

orvane_time_trial_store_status orvane_time_trial_store_write(const char* path, const void* bytes, size_t size) {
    return orvane_time_trial_store_write_over(path, bytes, size, 0);
}

orvane_time_trial_store_status orvane_time_trial_store_write_over(const char* path, const void* bytes, size_t size,
                                                                  int damaged) {
    if (path == nullptr || *path == '\0') return ORVANE_TIME_TRIAL_STORE_INVALID;
    // The 5 covers ".tmp" and the terminator, so the longest path accepted has 4091 characters.
    if (std::strlen(path) + 5 > RECORD_PATH_CAPACITY) return ORVANE_TIME_TRIAL_STORE_INVALID;
    char kept[RECORD_PATH_CAPACITY + 8];  // room for ".bad-99"
    const orvane_atomic_write_status written =
        orvane_atomic_write_replacing_damaged(path, bytes, size, damaged, kept, sizeof kept);
    if (written == ORVANE_ATOMIC_WRITE_OK) {
        // The kept name is read only after a successful write over a damaged file.
        if (damaged) std::fprintf(stderr, "record file %s was damaged; kept as %s\n", path, kept);
        return ORVANE_TIME_TRIAL_STORE_OK;
    }
    // A refused argument is reported as invalid; other write failures become I/O errors.
    return written == ORVANE_ATOMIC_WRITE_INVALID_ARGUMENT ? ORVANE_TIME_TRIAL_STORE_INVALID
                                                           : ORVANE_TIME_TRIAL_STORE_IO_ERROR;
}
