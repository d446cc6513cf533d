/*
 * Keeps the ghosts of a data directory under fixed file names and decides which ghost files may
 * enter or leave it. The directory listing itself is the library: nothing is cached, so a save
 * lists it again and then passes the file work to the ghost store. Receiving and exporting share
 * one path: the ghost is inspected against the race it belongs to on the current pack, and the
 * resulting key and record are written under the new name. Names must begin with "course-" to
 * count towards the capacity, so received and shared copies take no place in it.
 */
#include "hosts/ghost_library.h"

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "mods/mod_identity_record.h"
#include "pack/content_registry.h"
#include "pack/course_open.h"
#include "pack/recovered_race.h"

namespace {

// Upper bound on the summed runs of a stream; a longer one is refused even when it is otherwise
// well formed.
constexpr uint32_t STREAM_TICKS_MAX = 66559;
constexpr size_t NAME_CAPACITY = 64;  // course ghost names are 1..63 characters

// Either slash at the end is accepted. An empty directory would yield "/" and so the root, which
// is why the public functions refuse one before they join a path.
const char* separator(const char* directory) {
    const size_t n = std::strlen(directory);
    return (n > 0 && (directory[n - 1] == '/' || directory[n - 1] == '\\')) ? "" : "/";
}

// "<dir><sep><name>" into a 4096-byte buffer; false when the path would be empty or too long.
bool join(char* out, const char* directory, const char* name) {
    // snprintf returns the length it wanted to write, so 4096 or more means a cut path, which
    // would name a different file.
    const int n = std::snprintf(out, ORVANE_GHOST_PATH_CAPACITY, "%s%s%s", directory, separator(directory), name);
    return n > 0 && static_cast<size_t>(n) < ORVANE_GHOST_PATH_CAPACITY;
}

// The query builds its tail from the same suffix, so a name made here is found by a later listing
// while the suffix stays the same. The id is printed without leading zeros, the form
// course_of_name demands.
bool course_ghost_name(char* out, uint32_t course) {
    const int n = std::snprintf(out, NAME_CAPACITY, "course-%u-solo%s.ghost", course, orvane_mod_identity_record_suffix());
    return n > 0 && static_cast<size_t>(n) < NAME_CAPACITY;
}

// A course ghost of the current suffix: "course-", a course id without leading zeros, and
// exactly "-solo<suffix>.ghost". 0 when the name is anything else.
uint32_t course_of_name(const char* name, const char* tail) {
    if (std::strncmp(name, "course-", 7) != 0) return 0;
    const char* p = name + 7;
    // Keeps 0 free to mean no match, and stops two spellings from standing for one course.
    if (*p < '1' || *p > '9') return 0;
    uint64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however many digits
        // follow: 4294967295 passes, 4294967296 is refused.
        if (value > 0xFFFFFFFFu) return 0;
        ++p;
    }
    // For "course-12-solo<suffix>.ghost" p now stands at the dash after 12. Comparing the whole
    // rest also turns away names with something appended, such as a ".bad" copy set aside by the
    // store.
    return std::strcmp(p, tail) == 0 ? static_cast<uint32_t>(value) : 0;
}

// The race is raw memory from operator new with no constructor run, so it is released the same
// way, without a destructor call.
struct freed_race {
    void operator()(orvane_recovered_race* r) const { ::operator delete(r, std::nothrow); }
};

}  // namespace

// Walks three-byte entries, a 16-bit word and a run length, and adds up the runs until the end
// entry (run 255, word 0). Runs of 10 and 20 before it give 30 ticks, which covers a finish time
// of 30 but not of 31. A stream without an end entry in range is invalid.
int orvane_time_trial_ghost_stream_valid(const orvane_time_trial_ghost_record* record) {
    if (record == nullptr) return 0;
    const uint8_t* stream = record->stream;
    uint64_t ticks = 0;
    // Entries start at record byte 40; the end entry must start at or before byte 4090.
    for (size_t at = 0; at + ORVANE_TIME_TRIAL_GHOST_HEADER_SIZE <= 4090; at += 3) {
        const uint16_t word = static_cast<uint16_t>(stream[at] | stream[at + 1] << 8);
        const uint8_t run = stream[at + 2];
        if (run == 255) {
            return word == 0 && ticks <= STREAM_TICKS_MAX && ticks >= orvane_time_trial_ghost_record_time(record) ? 1
                                                                                                                  : 0;
        }
        // A run of 0 is accepted just once, as the very first entry and with a zero word.
        if (run == 0 && !(at == 0 && word == 0)) return 0;
        ticks += run;
    }
    return 0;
}

int orvane_time_trial_ghost_library_query(const char* data_directory, uint32_t course_id,
                                          orvane_time_trial_ghost_library* out_library) {
    if (out_library == nullptr || data_directory == nullptr || *data_directory == '\0' || course_id == 0) return 3;
    *out_library = orvane_time_trial_ghost_library{};
    // From here on a failure leaves the caller's library zeroed: results gather in a local copy
    // that is handed over after the listing has ended without error.
    DIR* dir = ::opendir(data_directory);
    if (dir == nullptr) return 3;
    char tail[128];
    std::snprintf(tail, sizeof tail, "-solo%s.ghost", orvane_mod_identity_record_suffix());
    orvane_time_trial_ghost_library library{};
    bool has_course = false;
    // readdir returns null both at the end and on an error; errno tells them apart only if it was
    // zero before.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const uint32_t course = course_of_name(entry->d_name, tail);
        if (course == 0) continue;
        ++library.count;
        // Sorted insertion: the first slot that is free or holds a larger id is taken, and the
        // rest move up one. With 3 and 7 stored, course 5 takes slot 1 and 7 moves to slot 2. In a
        // full list the largest id drops off, and an id above all ten finds no slot.
        for (uint32_t i = 0; i < ORVANE_GHOST_LIBRARY_CAPACITY; ++i) {
            if (library.courses[i] == 0 || library.courses[i] > course) {
                for (uint32_t j = ORVANE_GHOST_LIBRARY_CAPACITY - 1; j > i; --j) library.courses[j] = library.courses[j - 1];
                library.courses[i] = course;
                break;
            }
        }
        // Noted apart from the list, because a course beyond the ten smallest is absent there but
        // still has a ghost.
        if (course == course_id) has_course = true;
    }
    // Read before closedir, which may change errno. The next test calls closedir first, so the
    // directory is closed even after a failed listing.
    const bool listing_failed = errno != 0;
    if (::closedir(dir) != 0 || listing_failed) return 3;
    *out_library = library;
    // Comes before the capacity test: overwriting an existing ghost adds no file, so a full
    // library does not prevent it.
    if (has_course) return 1;
    return library.count < ORVANE_GHOST_LIBRARY_CAPACITY ? 0 : 2;
}

orvane_time_trial_store_status orvane_time_trial_ghost_library_save(const char* data_directory,
                                                                    const orvane_time_trial_record_key_block* key,
                                                                    const orvane_time_trial_ghost_record* candidate,
                                                                    orvane_time_trial_ghost_record* out_stored) {
    if (key == nullptr) return ORVANE_TIME_TRIAL_STORE_INVALID;
    orvane_time_trial_ghost_library library{};
    // Results 2 and 3 both end as an I/O error, so a caller that must tell a full library from an
    // unlistable one has to query it itself. The query also refuses a null or empty directory and
    // course 0.
    if (orvane_time_trial_ghost_library_query(data_directory, key->key.words[0], &library) > 1)
        return ORVANE_TIME_TRIAL_STORE_IO_ERROR;
    char name[NAME_CAPACITY];
    char path[ORVANE_GHOST_PATH_CAPACITY];
    if (!course_ghost_name(name, key->key.words[0]) || !join(path, data_directory, name))
        return ORVANE_TIME_TRIAL_STORE_INVALID;
    return orvane_time_trial_ghost_store_save(path, &key->key, candidate, out_stored);
}

int orvane_time_trial_ghost_received_path(char* out_path, const char* data_directory, uint32_t slot) {
    if (out_path == nullptr || data_directory == nullptr || *data_directory == '\0' || (slot != 1 && slot != 2))
        return 0;
    char name[32];
    std::snprintf(name, sizeof name, "received-%u.ghost", slot);
    return join(out_path, data_directory, name) ? 1 : 0;
}

// Reads the file twice. The first pass asks for no particular key and yields the course and
// drivers the ghost names; these open a race on the current pack, and the second pass loads the
// file against the key of that race. The record may be used only when the status is OK.
orvane_time_trial_ghost_exchange orvane_time_trial_ghost_exchange_inspect(const orvane_asset_pack* pack,
                                                                          const char* path,
                                                                          orvane_time_trial_ghost_record* record) {
    orvane_time_trial_ghost_exchange verdict{};
    verdict.status = orvane_time_trial_ghost_store_inspect(path, &verdict.info, record);
    if (verdict.status != ORVANE_TIME_TRIAL_STORE_OK) return verdict;
    if (orvane_time_trial_ghost_stream_valid(record) != 1) {
        verdict.status = ORVANE_TIME_TRIAL_STORE_INVALID;
        return verdict;
    }

    // The ghost's own race on the current pack gives the key it must match.
    const orvane_time_trial_ghost_info info = verdict.info;
    std::unique_ptr<orvane_recovered_race, freed_race> race(
        static_cast<orvane_recovered_race*>(::operator new(sizeof(orvane_recovered_race), std::nothrow)));
    auto rules = std::unique_ptr<orvane_race_rules>(new (std::nothrow) orvane_race_rules());
    if (!race || !rules) {
        verdict.status = ORVANE_TIME_TRIAL_STORE_IO_ERROR;
        return verdict;
    }
    std::memset(static_cast<void*>(race.get()), 0, sizeof(orvane_recovered_race));
    orvane_content_character character{};
    orvane_content_selection selection{};
    uint32_t status = ORVANE_TIME_TRIAL_STORE_OK;
    // The order matters: the character found first goes into the selection, and the selection
    // opens the race that fills the rules, whose key the load below needs. The first failure skips
    // the rest and counts as incompatible.
    if (pack == nullptr ||
        orvane_content_registry_saved_driver(pack, info.key.words[6], info.roster_driver, &character) != 0 ||
        orvane_content_registry_select(pack, info.key.words[0], character.character_id, &selection) != 0 ||
        orvane_course_open_race(pack, &selection, race.get(), rules.get(), orvane_mod_identity_mirror()) != 0) {
        status = ORVANE_TIME_TRIAL_STORE_INCOMPATIBLE;
    } else {
        status = orvane_time_trial_ghost_store_load(path, &rules->setup.record_key, record);
    }
    verdict = orvane_time_trial_ghost_exchange{};
    verdict.status = status;
    if (status == ORVANE_TIME_TRIAL_STORE_INCOMPATIBLE) {
        // Just the return value is of use here: 1 means the file is well formed but its mods
        // differ. The text is cut to two bytes and dropped.
        char text[2];
        verdict.needs_other_mods = static_cast<uint8_t>(orvane_time_trial_ghost_store_describe_refusal(path, text, sizeof text));
        return verdict;
    }
    if (status != ORVANE_TIME_TRIAL_STORE_OK) return verdict;
    // The load read the file anew, so the first stream check does not cover this record.
    if (orvane_time_trial_ghost_stream_valid(record) != 1) {
        verdict.status = ORVANE_TIME_TRIAL_STORE_INVALID;
        return verdict;
    }
    verdict.info = info;
    // Taken from the record just loaded, so that key and record agree, as the store demands when
    // it writes the pair.
    verdict.info.key.words[6] = orvane_time_trial_ghost_record_driver(record);
    verdict.info.roster_driver = orvane_time_trial_ghost_record_roster_driver(record);
    verdict.time = orvane_time_trial_ghost_record_time(record);
    return verdict;
}

orvane_time_trial_store_status orvane_time_trial_ghost_receive(const orvane_asset_pack* pack, const char* source_path,
                                                               const char* data_directory, uint32_t slot) {
    if (data_directory == nullptr || *data_directory == '\0' || (slot != 1 && slot != 2))
        return ORVANE_TIME_TRIAL_STORE_INVALID;
    char target[ORVANE_GHOST_PATH_CAPACITY];
    if (orvane_time_trial_ghost_received_path(target, data_directory, slot) != 1) return ORVANE_TIME_TRIAL_STORE_INVALID;
    auto record = std::make_unique<orvane_time_trial_ghost_record>();
    const orvane_time_trial_ghost_exchange verdict = orvane_time_trial_ghost_exchange_inspect(pack, source_path, record.get());
    // The inspection kept only the flag, so the reason is asked for again. The flag is set only
    // together with the incompatible status, so the next test returns after this message.
    if (verdict.needs_other_mods) {
        char reason[2048];
        orvane_time_trial_ghost_store_describe_refusal(source_path, reason, sizeof reason);
        std::fprintf(stderr, "ghost %s refused: %s\n", source_path, reason);
    }
    if (verdict.status != ORVANE_TIME_TRIAL_STORE_OK) return static_cast<orvane_time_trial_store_status>(verdict.status);
    auto stored = std::make_unique<orvane_time_trial_ghost_record>();
    // The file is rebuilt from key and record under the current mods, not copied byte for byte.
    // The inspection has already required those mods to match.
    return orvane_time_trial_ghost_store_replace(target, &verdict.info.key, record.get(), stored.get());
}

orvane_time_trial_store_status orvane_time_trial_ghost_export(const orvane_asset_pack* pack,
                                                              const char* data_directory, uint32_t course_id) {
    if (data_directory == nullptr || *data_directory == '\0' || course_id == 0) return ORVANE_TIME_TRIAL_STORE_INVALID;
    char name[NAME_CAPACITY];
    char source[ORVANE_GHOST_PATH_CAPACITY];
    if (!course_ghost_name(name, course_id) || !join(source, data_directory, name)) return ORVANE_TIME_TRIAL_STORE_INVALID;
    auto record = std::make_unique<orvane_time_trial_ghost_record>();
    const orvane_time_trial_ghost_exchange verdict = orvane_time_trial_ghost_exchange_inspect(pack, source, record.get());
    if (verdict.status != ORVANE_TIME_TRIAL_STORE_OK) return static_cast<orvane_time_trial_store_status>(verdict.status);
    char shared[160];
    char target[ORVANE_GHOST_PATH_CAPACITY];
    // Course 5 with 3600 ticks gives "shared-course-5<suffix>-3600.ghost". Exporting the same time
    // again overwrites that file, while another time gets its own.
    const int n = std::snprintf(shared, sizeof shared, "shared-course-%u%s-%u.ghost", course_id,
                                orvane_mod_identity_progress_suffix(), static_cast<unsigned>(verdict.time));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof shared || !join(target, data_directory, shared))
        return ORVANE_TIME_TRIAL_STORE_INVALID;
    auto stored = std::make_unique<orvane_time_trial_ghost_record>();
    return orvane_time_trial_ghost_store_replace(target, &verdict.info.key, record.get(), stored.get());
}

int orvane_time_trial_ghost_received_erase(const char* data_directory, uint32_t slot) {
    char path[ORVANE_GHOST_PATH_CAPACITY];
    if (orvane_time_trial_ghost_received_path(path, data_directory, slot) != 1) return 0;
    if (std::remove(path) == 0) return 1;
    // An absent file counts as erased, so emptying a slot twice succeeds both times.
    return errno == ENOENT ? 1 : 0;
}
