#include "platform/pack_cache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/startup_timing.h"
#include "base/file_read.h"
#include "base/message.h"
#include "pack/content_registry.h"

namespace {

constexpr size_t path_capacity = 4096;
// The file read's own limit: the largest pack the program accepts.
constexpr size_t pack_read_limit = 2147483647;

struct startup_pack_cache {
    orvane_startup_pack entry;
    char path[path_capacity];
};

startup_pack_cache cache{};

// Until the program plugs its loading window in, the read has no screen to run behind.
int no_window(int) {
    std::fprintf(stderr, "loading window is not available in this build\n");
    return 0;
}

int no_run(const char*, const char* const*, uint32_t, orvane_load_job_fn, void*) {
    return 0;
}

const orvane_startup_pack_screen program_screen{no_window, no_run};
const orvane_startup_pack_screen* screen = &program_screen;

void clear_cache() {
    std::free(cache.entry.bytes);
    cache = startup_pack_cache{};
}

// On the "content-load" thread: the record is the job's own until the join.
int read_pack(void* user_data, orvane_load_job* job) {
    auto* record = static_cast<orvane_startup_pack*>(user_data);
    uint64_t start = orvane_startup_clock();
    if (orvane_file_read_bounded(record->path, pack_read_limit, &record->bytes, &record->size) != ORVANE_FILE_READ_OK) {
        tova_message(record->message, sizeof record->message, "Could not read game pack");
        return 0;
    }
    if (orvane_load_cancelled(job)) return 0;  // the caller frees the bytes
    orvane_load_phase(job, 1);
    int status = orvane_asset_pack_open(record->bytes, record->size, &record->pack);
    orvane_startup_phase("pack read/validate", start);
    if (status != 0) {
        tova_message(record->message, sizeof record->message, "Pack rejected: %s", orvane_asset_pack_status_name(status));
        return 0;
    }
    return 1;
}

// Why the last read behind the screen failed, for the caller's error card.
char failure[4 * path_capacity + 160];

int ensure_pack(const char* path, int hidden) {
    if (!path) return 0;
    if (cache.entry.bytes && std::strcmp(cache.path, path) == 0) return 1;
    clear_cache();
    failure[0] = '\0';
    // Checked before any window or worker: a FIFO would hold the read worker forever.
    // The path is the player's: its controls are escaped wherever it is shown.
    static char shown[4 * path_capacity];
    tova_escape_controls(path, shown, sizeof shown);
    if (orvane_file_not_regular(path)) {
        std::fprintf(stderr, "%s: Could not read game pack (not a regular file)\n", shown);
        return 0;
    }
    if (!screen->begin(hidden)) return 0;

    static const char* const phases[] = {"Reading game data", "Checking game data"};
    orvane_startup_pack record{};
    record.path = const_cast<char*>(path);
    int result = screen->run("Starting your game", phases, 2, read_pack, &record);
    if (result != 1) {
        if (record.message[0]) {
            std::snprintf(failure, sizeof failure, "%s: %s", shown, record.message);
            std::fprintf(stderr, "%s\n", failure);
        }
        std::free(record.bytes);
        return result;
    }
    size_t length = std::strlen(path);
    if (length >= path_capacity) {
        std::free(record.bytes);
        return 0;
    }
    std::memcpy(cache.path, path, length + 1);
    cache.entry = record;
    cache.entry.path = cache.path;
    return 1;
}

}  // namespace

int orvane_startup_pack_probe(const char* path, int hidden, uint32_t* version_out) {
    int result = ensure_pack(path, hidden);
    if (result != 1) return result;
    if (version_out) *version_out = orvane_content_import_version(&cache.entry.pack);
    return 1;
}

int orvane_startup_pack_take(const char* path, int hidden, uint8_t** bytes_out, size_t* size_out,
                             orvane_asset_pack* pack_out) {
    int result = ensure_pack(path, hidden);
    if (result != 1) return result;
    if (bytes_out) *bytes_out = cache.entry.bytes;
    else std::free(cache.entry.bytes);  // nobody to own them
    if (size_out) *size_out = cache.entry.size;
    if (pack_out) *pack_out = cache.entry.pack;
    cache = startup_pack_cache{};  // emptied without freeing: the bytes moved
    return 1;
}

const char* orvane_startup_pack_failure(void) {
    return failure;
}

void orvane_startup_pack_discard(void) {
    clear_cache();
}

void orvane_startup_pack_use_screen(const orvane_startup_pack_screen* replacement) {
    screen = replacement ? replacement : &program_screen;
}
