/*
 * Stores personal bests, ghosts and cup results as small checked binary files, one file per key,
 * in the mesh3d folder of a data directory. The path functions build a name from the key and make
 * the folder; the load functions then tell a missing, damaged, foreign or unreadable file apart by
 * status. The personal best and cup updates load the stored record first, write only when the new
 * result beats it, and hand back the best that now holds. A ghost save compares nothing: the
 * caller decides that the run deserves it and says whether the old file was damaged. Writes go
 * through a temporary file and a rename, and a damaged file is moved aside before its name is
 * reused.
 */
#include "race3d/record_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "base/fnv.h"
#include "base/payload_bytes.h"
#include "base/sha.h"

namespace {

// Counts the terminator, so the longest path accepted has 4095 characters.
constexpr size_t path_limit = 4096;
constexpr uint32_t max_ticks = ORVANE_MESH_REPLAY_MAX_TICKS;

// The file reader's buffer and the ghost copy are released with free, not delete; a ghost handed
// to a caller must be released the same way.
struct freer {
    void operator()(uint8_t* p) const { std::free(p); }
};
using file_bytes = std::unique_ptr<uint8_t, freer>;

// The whole file, 1..bound bytes: not_found when absent, io_error when it cannot be read, invalid
// when empty or larger than the bound.
uint32_t read_bounded(const char* path, size_t bound, file_bytes* out, size_t* size) {
    if (path == nullptr || path[0] == '\0') return ORVANE_MESH_STORE_INVALID;
    uint8_t* bytes = nullptr;
    *size = 0;
    // A file over the bound counts as invalid, not as an I/O error, so the updates treat it as
    // damaged and replace it instead of giving up.
    switch (orvane_file_read_bounded(path, bound, &bytes, size)) {
        case ORVANE_FILE_READ_OK:
            break;
        case ORVANE_FILE_READ_ABSENT:
            return ORVANE_MESH_STORE_NOT_FOUND;
        case ORVANE_FILE_READ_TOO_LARGE:
        case ORVANE_FILE_READ_INVALID_ARGUMENT:
            return ORVANE_MESH_STORE_INVALID;
        default:
            return ORVANE_MESH_STORE_IO_ERROR;
    }
    // Ownership is taken before the size test, so the buffer of an empty file is released too.
    out->reset(bytes);
    return *size == 0 ? ORVANE_MESH_STORE_INVALID : ORVANE_MESH_STORE_OK;
}

// Writes the bytes under the first free exclusive temporary "<path>.tmp-<pid>-<i>" (mode 0600),
// syncs it and renames it over the path; the old file is untouched until the rename.
uint32_t publish(const char* path, const uint8_t* bytes, size_t size) {
    if (path == nullptr || path[0] == '\0' || bytes == nullptr || size == 0 || std::strlen(path) > path_limit - 1)
        return ORVANE_MESH_STORE_INVALID;
    // The suffix needs at most 29 bytes: ".tmp-" (5), a 64-bit pid (20 digits), "-31" (3) and the
    // terminator.
    const size_t capacity = std::strlen(path) + 48;
    std::unique_ptr<char[]> temp(new (std::nothrow) char[capacity]);
    if (!temp) return ORVANE_MESH_STORE_IO_ERROR;
    for (unsigned i = 0; i < 32; ++i) {
        std::snprintf(temp.get(), capacity, "%s.tmp-%lu-%u", path, static_cast<unsigned long>(getpid()), i);
        const orvane_atomic_write_status s = orvane_atomic_write(
            path, temp.get(), bytes, size, ORVANE_ATOMIC_WRITE_EXCLUSIVE | ORVANE_ATOMIC_WRITE_PRIVATE);
        if (s == ORVANE_ATOMIC_WRITE_OK) return ORVANE_MESH_STORE_OK;
        // Only a taken temporary name is worth another number; with any other failure the next
        // name would not help. After 32 taken names the write gives up.
        if (s != ORVANE_ATOMIC_WRITE_TEMP_EXISTS) return ORVANE_MESH_STORE_IO_ERROR;
    }
    return ORVANE_MESH_STORE_IO_ERROR;
}

// A file under the record's name that does not load for its key (damaged, or written for other
// content) would block every later record: it is kept aside under the first free
// "<path>.bad[-n]" and the new record published; when that fails the file goes back. Only a file
// that cannot be read at all stays where it is.
bool damaged_status(uint32_t status) {
    // Not found is left out because there is no file to keep, and an I/O error because the updates
    // return it before they write.
    return status == ORVANE_MESH_STORE_INVALID || status == ORVANE_MESH_STORE_INCOMPATIBLE;
}

// Replaces the record at the path, first moving the old file aside when the caller found it
// damaged. On success `kept` holds the name the old file now has; it is empty when nothing was
// moved, when the write failed, or when the buffer is too small for the whole name.
uint32_t publish_over(const char* path, const uint8_t* bytes, size_t size, bool damaged, char* kept,
                      size_t kept_size) {
    if (kept != nullptr && kept_size != 0) kept[0] = '\0';
    if (!damaged) return publish(path, bytes, size);
    // Repeats the argument checks of publish, so that a call which could never write does not
    // first move the old file away.
    if (path == nullptr || path[0] == '\0' || bytes == nullptr || size == 0 || std::strlen(path) > path_limit - 1)
        return ORVANE_MESH_STORE_INVALID;
    char aside[path_limit + 8];
    if (!orvane_keep_aside(path, path, aside, sizeof aside)) {
        // Gone since it was read: nothing is left to keep.
        struct stat st {};
        // lstat looks at the name itself, so a link with no target still counts as present. A file
        // that is there but could not be moved stops the write, as publishing would destroy it.
        if (lstat(path, &st) == 0 || errno != ENOENT) return ORVANE_MESH_STORE_IO_ERROR;
        return publish(path, bytes, size);
    }
    const uint32_t written = publish(path, bytes, size);
    if (written != ORVANE_MESH_STORE_OK) {
        // Puts the old file back under its own name; `kept` stays empty, since the aside name no
        // longer holds it.
        std::rename(aside, path);
        return written;
    }
    if (kept != nullptr && kept_size > std::strlen(aside)) std::memcpy(kept, aside, std::strlen(aside) + 1);
    return ORVANE_MESH_STORE_OK;
}

// Formats the folder "<data>/mesh3d", then the file name into `out`, and makes the folder.
int build_path(const char* data_dir, char* out, size_t capacity, const char* format_tail, ...)
    __attribute__((format(printf, 4, 5)));

// The tail must begin with a slash, as it is appended straight to the folder. Returns 0 with `out`
// untouched when the path does not fit or the folder cannot be made. Only the last folder level is
// created, so the data directory must exist.
int build_path(const char* data_dir, char* out, size_t capacity, const char* format_tail, ...) {
    char folder[path_limit];
    const int n = std::snprintf(folder, sizeof folder, "%s/mesh3d", data_dir);
    if (n < 0 || static_cast<size_t>(n) >= path_limit) return 0;
    char name[path_limit];
    std::memcpy(name, folder, static_cast<size_t>(n));
    va_list args;
    va_start(args, format_tail);
    const int m = std::vsnprintf(name + n, path_limit - static_cast<size_t>(n), format_tail, args);
    va_end(args);
    // Lengths are checked before mkdir, so a path that is too long leaves no new folder behind.
    // The second test counts the terminator against the caller's buffer.
    if (m < 0 || static_cast<size_t>(n) + static_cast<size_t>(m) >= path_limit ||
        static_cast<size_t>(n) + static_cast<size_t>(m) + 1 > capacity)
        return 0;
    if (mkdir(folder, 0700) != 0) {
        struct stat st {};
        // An existing folder is the normal case after the first record; a plain file of that name
        // is refused. stat follows links, so a link to a folder will do.
        if (errno != EEXIST || stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    }
    std::memcpy(out, name, static_cast<size_t>(n + m) + 1);
    return 1;
}

// A lap cannot take longer than the run it belongs to: 900 total with a 280 best lap passes, 280
// with 900 does not. Zero is refused for both, so the zero pair the load uses for a file of the
// wrong size fails as well.
bool pair_valid(const orvane_mesh_personal_best& p) {
    return p.total_ticks >= 1 && p.total_ticks <= max_ticks && p.best_lap_ticks >= 1 &&
           p.best_lap_ticks <= p.total_ticks;
}

// Summed in 64 bits because the validity check sets no upper limit on a course's ticks: four times
// 2000000000 would overflow 32 bits.
uint64_t sum_ticks(const orvane_mesh_cup_result& r) {
    uint64_t sum = 0;
    for (uint32_t t : r.course_ticks) sum += t;
    return sum;
}

}  // namespace

const char* orvane_mesh_store_status_name(uint32_t status) {
    // Indexed by the status value, so the names must stay in the order of the status constants;
    // the same holds for the cup names below.
    static const char* const names[] = {"ok", "not_found", "invalid", "incompatible", "io_error"};
    return status < 5 ? names[status] : "unknown";
}

const char* orvane_mesh_cup_store_status_name(uint32_t status) {
    static const char* const names[] = {"ok", "not found", "invalid cup record", "incompatible cup record",
                                        "cup record I/O failure"};
    return status < 5 ? names[status] : "unknown cup record status";
}

// The four courses must be non-zero and all different; each is compared with the ones before it,
// so no pair is tested twice.
int orvane_mesh_cup_key_valid(const orvane_mesh_cup_key* key) {
    if (key == nullptr || key->cup == 0 || key->engine_class > 2 || key->driver == 0) return 0;
    for (int i = 0; i < 4; ++i) {
        if (key->courses[i] == 0) return 0;
        for (int j = 0; j < i; ++j)
            if (key->courses[i] == key->courses[j]) return 0;
    }
    return 1;
}

// Rank and places count from 0, up to 7 and 3. A course with zero ticks makes the whole result
// invalid, so a cup must have a time for all four courses.
int orvane_mesh_cup_result_valid(const orvane_mesh_cup_result* r) {
    if (r == nullptr || r->rank > 7 || r->points > 252) return 0;
    for (int i = 0; i < 4; ++i)
        if (r->course_ticks[i] == 0 || r->course_places[i] > 3) return 0;
    return 1;
}

int orvane_mesh_store_path(const char* data_dir, const orvane_mesh_compatibility* c, int ghost, char* out,
                           size_t capacity) {
    if (data_dir == nullptr || data_dir[0] == '\0' || out == nullptr || !orvane_mesh_compatibility_valid(c)) return 0;
    char digest[65];
    tova_hex(c->content_digest, 32, digest);
    char kart[24] = "";
    // Kart 0 adds nothing to the name, so such records have no kart part at all.
    if (c->kart != 0) std::snprintf(kart, sizeof kart, "-kart-%u", c->kart);
    return build_path(data_dir, out, capacity, "/course-%u-driver-%u%s-profile-%u-r%u-%s.%s", c->course, c->driver,
                      kart, c->profile, c->revision, digest, ghost ? "ghost" : "pb");
}

// The courses are not part of the name. A record for the same cup, class, driver and digest but
// other courses is therefore found under this path, and the load reports it as incompatible.
int orvane_mesh_cup_store_path(const char* data_dir, const orvane_mesh_cup_key* key, char* out, size_t capacity) {
    if (data_dir == nullptr || data_dir[0] == '\0' || out == nullptr || !orvane_mesh_cup_key_valid(key)) return 0;
    char digest[65];
    tova_hex(key->content_digest, 32, digest);
    return build_path(data_dir, out, capacity, "/cup-%u-class-%u-driver-%u-%s.cup", key->cup, key->engine_class,
                      key->driver, digest);
}

uint32_t orvane_mesh_personal_best_load(const char* path, const orvane_mesh_compatibility* compatibility,
                                        orvane_mesh_personal_best* out) {
    // The key in its stored form, compared byte for byte with bytes 16 to 71 of the file.
    uint8_t expected[56];
    if (out == nullptr || !orvane_mesh_compatibility_write(compatibility, expected)) return ORVANE_MESH_STORE_INVALID;
    file_bytes bytes;
    size_t size = 0;
    const uint32_t status = read_bounded(path, ORVANE_MESH_PERSONAL_BEST_SIZE, &bytes, &size);
    if (status != ORVANE_MESH_STORE_OK) return status;
    const uint8_t* b = bytes.get();
    orvane_mesh_compatibility stored{};
    // The fields are read only from a file of full length; a shorter one gives zeros, which
    // pair_valid refuses.
    const orvane_mesh_personal_best pair{size == 88 ? orvane_le32(b + 72) : 0, size == 88 ? orvane_le32(b + 76) : 0};
    // The size test comes first and stops the chain, so the later reads stay inside the buffer.
    // The checksum at byte 80 covers the 80 bytes before it.
    if (size != ORVANE_MESH_PERSONAL_BEST_SIZE || std::memcmp(b, "TOVA3PBS", 8) != 0 || orvane_le32(b + 8) != 1 ||
        orvane_le32(b + 12) != ORVANE_MESH_PERSONAL_BEST_SIZE || !pair_valid(pair) ||
        !orvane_mesh_compatibility_read(&stored, b + 16) || orvane_le64(b + 80) != tova_fnv1a64(b, 80))
        return ORVANE_MESH_STORE_INVALID;
    // Compared only once the file has proved intact, so incompatible means a sound record of
    // another key, not damage.
    if (std::memcmp(b + 16, expected, 56) != 0) return ORVANE_MESH_STORE_INCOMPATIBLE;
    *out = pair;
    return ORVANE_MESH_STORE_OK;
}

uint32_t orvane_mesh_personal_best_update(const char* path, const orvane_mesh_compatibility* compatibility,
                                          const orvane_mesh_personal_best* run, orvane_mesh_personal_best* best,
                                          uint32_t* improved, char* kept, size_t kept_size) {
    if (kept != nullptr && kept_size != 0) kept[0] = '\0';
    uint8_t file[ORVANE_MESH_PERSONAL_BEST_SIZE] = {};
    if (run == nullptr || best == nullptr || improved == nullptr || !pair_valid(*run) ||
        !orvane_mesh_compatibility_write(compatibility, file + 16))
        return ORVANE_MESH_STORE_INVALID;
    // With the key already written and the path checked here, an invalid status from the load can
    // only mean a bad file, which may then be moved aside.
    if (path == nullptr || path[0] == '\0') return ORVANE_MESH_STORE_INVALID;
    orvane_mesh_personal_best stored{};
    const uint32_t status = orvane_mesh_personal_best_load(path, compatibility, &stored);
    if (status != ORVANE_MESH_STORE_OK && status != ORVANE_MESH_STORE_NOT_FOUND && !damaged_status(status))
        return status;
    orvane_mesh_personal_best next = *run;
    if (status == ORVANE_MESH_STORE_OK) {
        // Total and best lap are kept as separate bests and may come from different runs. Stored
        // 900/280 and a run of 890/290 give 890/280; a run of 910/270 gives 900/270. Either way
        // the lap stays within the total, so the merged pair still loads. Equal times are no
        // improvement and write nothing.
        if (run->total_ticks < stored.total_ticks) {
            next = {run->total_ticks, run->best_lap_ticks < stored.best_lap_ticks ? run->best_lap_ticks
                                                                                  : stored.best_lap_ticks};
        } else if (run->best_lap_ticks < stored.best_lap_ticks) {
            next = {stored.total_ticks, run->best_lap_ticks};
        } else {
            *best = stored;
            *improved = 0;
            return ORVANE_MESH_STORE_OK;
        }
    }
    std::memcpy(file, "TOVA3PBS", 8);
    orvane_put_le32(file + 8, 1);
    orvane_put_le32(file + 12, ORVANE_MESH_PERSONAL_BEST_SIZE);
    orvane_put_le32(file + 72, next.total_ticks);
    orvane_put_le32(file + 76, next.best_lap_ticks);
    // Computed last, over all the fields before it; a field set after this line would make the
    // record fail its next load.
    orvane_put_le64(file + 80, tova_fnv1a64(file, 80));
    const uint32_t written = publish_over(path, file, sizeof file, damaged_status(status), kept, kept_size);
    if (written != ORVANE_MESH_STORE_OK) return written;
    *best = next;
    *improved = 1;
    return ORVANE_MESH_STORE_OK;
}

uint32_t orvane_mesh_ghost_load(const char* path, const orvane_mesh_compatibility* compatibility, uint8_t** out,
                                size_t* out_size) {
    if (out == nullptr || out_size == nullptr || !orvane_mesh_compatibility_valid(compatibility))
        return ORVANE_MESH_STORE_INVALID;
    file_bytes bytes;
    size_t size = 0;
    const uint32_t status = read_bounded(path, ORVANE_MESH_REPLAY_V3_BOUND, &bytes, &size);
    if (status != ORVANE_MESH_STORE_OK) return status;
    // Tells a ghost from other replay data by its first 8 bytes, before the replay check runs on
    // the rest.
    if (size < 8 || std::memcmp(bytes.get(), "TOVA3GHO", 8) != 0) return ORVANE_MESH_STORE_INVALID;
    const uint32_t valid = orvane_mesh_replay_validate(bytes.get(), size, compatibility, nullptr);
    if (valid != ORVANE_MESH_REPLAY_COMPLETE)
        return valid == ORVANE_MESH_REPLAY_INCOMPATIBLE ? ORVANE_MESH_STORE_INCOMPATIBLE : ORVANE_MESH_STORE_INVALID;
    *out = bytes.release();
    *out_size = size;
    return ORVANE_MESH_STORE_OK;
}

uint32_t orvane_mesh_ghost_save(const char* path, const orvane_mesh_compatibility* compatibility,
                                const uint8_t* replay, size_t size, int damaged, char* kept, size_t kept_size) {
    if (kept != nullptr && kept_size != 0) kept[0] = '\0';
    // Checked before the disk is touched, so an incomplete replay or one for another key never
    // displaces the stored ghost.
    const uint32_t valid = orvane_mesh_replay_validate(replay, size, compatibility, nullptr);
    if (valid != ORVANE_MESH_REPLAY_COMPLETE)
        return valid == ORVANE_MESH_REPLAY_INCOMPATIBLE ? ORVANE_MESH_STORE_INCOMPATIBLE : ORVANE_MESH_STORE_INVALID;
    // The tag is changed in a copy, so the caller's replay stays as it was; the bytes after the
    // first 8 are saved unchanged.
    file_bytes copy(static_cast<uint8_t*>(std::malloc(size)));
    if (!copy) return ORVANE_MESH_STORE_IO_ERROR;
    std::memcpy(copy.get(), replay, size);
    std::memcpy(copy.get(), "TOVA3GHO", 8);
    return publish_over(path, copy.get(), size, damaged != 0, kept, kept_size);
}

uint32_t orvane_mesh_cup_store_load(const char* path, const orvane_mesh_cup_key* key, orvane_mesh_cup_result* out) {
    if (path == nullptr || path[0] == '\0' || !orvane_mesh_cup_key_valid(key)) return ORVANE_MESH_STORE_INVALID;
    file_bytes bytes;
    size_t size = 0;
    const uint32_t status = read_bounded(path, ORVANE_MESH_CUP_RECORD_SIZE, &bytes, &size);
    if (status != ORVANE_MESH_STORE_OK) return status;
    const uint8_t* b = bytes.get();
    // Bytes 116 to 119 are unused and must be zero.
    if (size != ORVANE_MESH_CUP_RECORD_SIZE || std::memcmp(b, "TOVA3CUP", 8) != 0 || orvane_le32(b + 8) != 1 ||
        orvane_le32(b + 12) != ORVANE_MESH_CUP_RECORD_SIZE || orvane_le32(b + 116) != 0 ||
        orvane_le64(b + 120) != tova_fnv1a64(b, 120))
        return ORVANE_MESH_STORE_INVALID;
    bool same = orvane_le32(b + 16) == key->cup && orvane_le32(b + 20) == key->engine_class &&
                orvane_le32(b + 24) == key->driver && std::memcmp(b + 48, key->content_digest, 32) == 0;
    // Courses are compared by position, so the same four in another order are a different cup.
    for (int i = 0; i < 4; ++i) same = same && orvane_le32(b + 32 + 4 * i) == key->courses[i];
    if (!same) return ORVANE_MESH_STORE_INCOMPATIBLE;
    orvane_mesh_cup_result r{};
    r.rank = orvane_le32(b + 28);
    r.points = orvane_le32(b + 80);
    for (int i = 0; i < 4; ++i) {
        r.course_ticks[i] = orvane_le32(b + 84 + 4 * i);
        r.course_places[i] = orvane_le32(b + 100 + 4 * i);
    }
    if (!orvane_mesh_cup_result_valid(&r)) return ORVANE_MESH_STORE_INVALID;
    // `out` may be null when only the status is wanted.
    if (out != nullptr) *out = r;
    return ORVANE_MESH_STORE_OK;
}

uint32_t orvane_mesh_cup_store_update(const char* path, const orvane_mesh_cup_key* key,
                                      const orvane_mesh_cup_result* result, orvane_mesh_cup_result* best,
                                      uint32_t* improved, char* kept, size_t kept_size) {
    if (kept != nullptr && kept_size != 0) kept[0] = '\0';
    if (!orvane_mesh_cup_key_valid(key) || !orvane_mesh_cup_result_valid(result) || best == nullptr ||
        improved == nullptr)
        return ORVANE_MESH_STORE_INVALID;
    if (path == nullptr || path[0] == '\0') return ORVANE_MESH_STORE_INVALID;
    orvane_mesh_cup_result stored{};
    const uint32_t status = orvane_mesh_cup_store_load(path, key, &stored);
    if (status != ORVANE_MESH_STORE_OK && status != ORVANE_MESH_STORE_NOT_FOUND && !damaged_status(status))
        return status;
    if (status == ORVANE_MESH_STORE_OK) {
        // Lower rank wins, then more points, then the smaller sum of course ticks. Rank 1 with 30
        // points beats rank 2 with 36; at equal rank and points, 4000 ticks beat 4100. A full tie
        // keeps the stored result. Unlike a personal best, the winner replaces the record whole
        // and nothing is merged.
        const bool better = result->rank != stored.rank       ? result->rank < stored.rank
                            : result->points != stored.points ? result->points > stored.points
                                                              : sum_ticks(*result) < sum_ticks(stored);
        if (!better) {
            *best = stored;
            *improved = 0;
            return ORVANE_MESH_STORE_OK;
        }
    }
    // Starts as zeros, which leaves bytes 116 to 119 as the load demands.
    uint8_t file[ORVANE_MESH_CUP_RECORD_SIZE] = {};
    std::memcpy(file, "TOVA3CUP", 8);
    orvane_put_le32(file + 8, 1);
    orvane_put_le32(file + 12, ORVANE_MESH_CUP_RECORD_SIZE);
    orvane_put_le32(file + 16, key->cup);
    orvane_put_le32(file + 20, key->engine_class);
    orvane_put_le32(file + 24, key->driver);
    orvane_put_le32(file + 28, result->rank);
    for (int i = 0; i < 4; ++i) {
        orvane_put_le32(file + 32 + 4 * i, key->courses[i]);
        orvane_put_le32(file + 84 + 4 * i, result->course_ticks[i]);
        orvane_put_le32(file + 100 + 4 * i, result->course_places[i]);
    }
    std::memcpy(file + 48, key->content_digest, 32);
    orvane_put_le32(file + 80, result->points);
    orvane_put_le64(file + 120, tova_fnv1a64(file, 120));
    // `best` and `improved` are set only after the write succeeds, so on failure the caller's
    // values are unchanged.
    const uint32_t written = publish_over(path, file, sizeof file, damaged_status(status), kept, kept_size);
    if (written != ORVANE_MESH_STORE_OK) return written;
    *best = *result;
    *improved = 1;
    return ORVANE_MESH_STORE_OK;
}
