/*
 * Loads what the records page shows for one course from a data directory and the asset pack,
 * erases the course's files, and reports which ghosts can be raced. The load builds a heap-held
 * record step by step and copies it out as its last act, so an early return cannot leave the
 * caller with half a record. Load and erase build their file names through the same helper, so
 * both address the same files. The choice query reads only a record that has already been loaded.
 */
#include "hosts/time_trial_records.h"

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

constexpr uint32_t RECORDS_RULES_KIND = 94;

// "<dir><sep>course-<id>-solo<record suffix>.<extension>", 1..4095 characters.
bool course_path(char* out, const char* directory, uint32_t course, const char* extension) {
    const size_t n = std::strlen(directory);
    // An empty directory would yield a path at the file system root, which is why the callers
    // refuse one first. Both "data" and "data/" give "data/course-3-solo...".
    const char* sep = (n > 0 && (directory[n - 1] == '/' || directory[n - 1] == '\\')) ? "" : "/";
    const int written = std::snprintf(out, ORVANE_GHOST_PATH_CAPACITY, "%s%scourse-%u-solo%s.%s", directory, sep, course,
                                      orvane_mod_identity_record_suffix(), extension);
    // snprintf returns the length it needed, so a value at or above the capacity means the name
    // was cut. Rejecting it keeps a shortened name from being opened or removed.
    return written > 0 && static_cast<size_t>(written) < ORVANE_GHOST_PATH_CAPACITY;
}

// A file that was never there counts as gone, so erasing twice succeeds. errno is read only after
// remove has failed.
bool remove_gone(const char* path) { return std::remove(path) == 0 || errno == ENOENT; }

// Pairs with the raw operator new in the load; it frees storage without running a destructor.
struct freed_race {
    void operator()(orvane_recovered_race* r) const { ::operator delete(r, std::nothrow); }
};

}  // namespace

int orvane_time_trial_records_load(const orvane_asset_pack* pack, uint32_t course_id, uint32_t character_id,
                                   const char* data_directory, orvane_time_trial_records* out) {
    if (data_directory == nullptr || out == nullptr || course_id == 0 || *data_directory == '\0') return 0;
    char pb_path[ORVANE_GHOST_PATH_CAPACITY];
    char ghost_path[ORVANE_GHOST_PATH_CAPACITY];
    if (!course_path(pb_path, data_directory, course_id, "pb") || !course_path(ghost_path, data_directory, course_id, "ghost"))
        return 0;

    std::unique_ptr<orvane_recovered_race, freed_race> race(
        static_cast<orvane_recovered_race*>(::operator new(sizeof(orvane_recovered_race), std::nothrow)));
    auto rules = std::unique_ptr<orvane_race_rules>(new (std::nothrow) orvane_race_rules());
    auto records = std::unique_ptr<orvane_time_trial_records>(new (std::nothrow) orvane_time_trial_records());
    if (!race || !rules || !records || pack == nullptr) return 0;
    // The storage came without a constructor call, so it is zeroed before the course is opened
    // into it.
    std::memset(static_cast<void*>(race.get()), 0, sizeof(orvane_recovered_race));
    orvane_content_selection selection{};
    if (orvane_content_registry_select(pack, course_id, character_id, &selection) != 0 ||
        orvane_course_open_race(pack, &selection, race.get(), rules.get(), orvane_mod_identity_mirror()) != 0)
        return 0;

    // notice and erase_failed are not set in this function, so they keep the zero from
    // value-initialization, and a successful load clears them in the caller's record.
    auto& r = *records;
    r.course = course_id;
    (void)orvane_time_trial_ghost_library_query(data_directory, course_id, &r.library);
    orvane_asset_pack_section section{};
    // A pack without this section still loads, with the icons turned off by ghost_rules_valid. A
    // section that is found but rejected fails the whole load.
    if (orvane_asset_pack_find_section(pack, RECORDS_RULES_KIND, 1, &section) == 0) {
        if (orvane_records_ghost_rules_open(&section, &r.ghost_rules) != 1) return 0;
        r.ghost_rules_valid = 1;
    }
    const orvane_time_trial_record_key& key = rules->setup.record_key;
    // The status is stored for the page to report; a bad table does not stop the load.
    r.personal_best_status = orvane_personal_best_load_table(pb_path, &key, &r.personal_bests);
    if (rules->default_records != nullptr) {
        orvane_time_trial_result_row personal[6];
        // Zero ticks mark an empty row, which enters the merge as driver 16 with time 0.
        for (int i = 0; i < 6; ++i) {
            const auto& row = r.personal_bests.rows[i];
            personal[i] = {row.ticks != 0 ? row.driver : 16u, row.ticks != 0 ? orvane_time_trial_centiseconds(row.ticks) : uint16_t{0},
                           0, row.roster_driver};
        }
        orvane_time_trial_results_merge(rules->default_records, personal, r.board);
        r.board_valid = 1;
    }

    // One buffer serves the own ghost and both received slots, so the own ghost's values must be
    // copied out before the slot loop reuses it.
    auto record = std::unique_ptr<orvane_time_trial_ghost_record>(new (std::nothrow) orvane_time_trial_ghost_record());
    if (!record) return 0;
    r.ghost_status = orvane_time_trial_ghost_store_load(ghost_path, &key, record.get());
    if (r.ghost_status == ORVANE_TIME_TRIAL_STORE_INCOMPATIBLE) {
        char text[2];
        // Only the return value is kept; the text is dropped.
        r.ghost_needs_other_mods = static_cast<uint8_t>(orvane_time_trial_ghost_store_describe_refusal(ghost_path, text, sizeof text));
    } else if (r.ghost_status == ORVANE_TIME_TRIAL_STORE_OK) {
        r.ghost_time = orvane_time_trial_ghost_record_time(record.get());
        r.ghost_driver = orvane_time_trial_ghost_record_driver(record.get());
        r.ghost_roster_driver = orvane_time_trial_ghost_record_roster_driver(record.get());
    }
    for (uint32_t slot = 1; slot <= 2; ++slot) {
        char path[ORVANE_GHOST_PATH_CAPACITY];
        if (orvane_time_trial_ghost_received_path(path, data_directory, slot) != 1) return 0;
        r.received[slot - 1] = orvane_time_trial_ghost_exchange_inspect(pack, path, record.get());
        // A slot whose file is present but unusable still counts, as only a missing one is left
        // out.
        if (r.received[slot - 1].status != ORVANE_TIME_TRIAL_STORE_MISSING) ++r.received_count;
    }
    *out = r;
    return 1;
}

int orvane_time_trial_records_erase_ghost(const char* data_directory, uint32_t course_id) {
    if (data_directory == nullptr || *data_directory == '\0' || course_id == 0) return 0;
    char path[ORVANE_GHOST_PATH_CAPACITY];
    if (!course_path(path, data_directory, course_id, "ghost")) return 0;
    return remove_gone(path) ? 1 : 0;
}

int orvane_time_trial_records_erase(const char* data_directory, uint32_t course_id) {
    if (data_directory == nullptr || *data_directory == '\0' || course_id == 0) return 0;
    char path[ORVANE_GHOST_PATH_CAPACITY];
    if (!course_path(path, data_directory, course_id, "pb")) return 0;
    const bool pb_gone = remove_gone(path);
    // The ghost is erased even when the first removal failed, so a 0 result can still mean that
    // one file is gone.
    const bool ghost_gone = orvane_time_trial_records_erase_ghost(data_directory, course_id) == 1;
    return pb_gone && ghost_gone ? 1 : 0;
}

uint8_t orvane_time_trial_records_ghost_choices(const orvane_time_trial_records* records) {
    if (records == nullptr || records->course == 0) return 0;
    uint8_t choices = 0;
    if (records->ghost_status == ORVANE_TIME_TRIAL_STORE_OK) choices |= ORVANE_GHOST_CHOICE_OWN;
    // Received files are not tied to a course, so the key's first word must match the loaded one.
    // An own ghost plus a matching slot 2 gives 1 | 4 = 5.
    if (records->received[0].status == ORVANE_TIME_TRIAL_STORE_OK && records->received[0].info.key.words[0] == records->course)
        choices |= ORVANE_GHOST_CHOICE_RECEIVED_1;
    if (records->received[1].status == ORVANE_TIME_TRIAL_STORE_OK && records->received[1].info.key.words[0] == records->course)
        choices |= ORVANE_GHOST_CHOICE_RECEIVED_2;
    return choices;
}
