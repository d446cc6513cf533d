// The 3D Grand Prix of the course host: the cup's start, its part of each race finish, the result
// and pause menus of a cup race, the podium hand-off and the saved cup record. A course change
// never rebuilds the live course in place: the next course is prepared in a second host record
// and moved in only when every step of it succeeded, so a failure leaves the running cup as it was.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "course3d_format/course_3d.h"
#include "platform/menu_input.h"
#include "host3d/course_host_internal.h"
#include "pack/asset_pack_kind.h"
#include "pack/gp_rules.h"
#include "race3d/record_files.h"

namespace host3d {

namespace {

// cup_scoring copies this record as raw bytes into the cup's scoring array, so a size difference
// would cut the record short or read past its end.
static_assert(sizeof(orvane_gp_scoring) == ORVANE_MESH_CUP_SCORING_SIZE, "the cup keeps the scoring record whole");

// The standard starting value of 64-bit FNV. publish_gp_course puts every input hash back to it,
// so a new race does not continue the hash of the last one.
constexpr uint64_t fnv_offset_basis = 0xCBF29CE484222325ull;
// Compared with result_ticks, which complete_gp sets to zero: a button pressed at tick 63 is
// ignored on the podium, one at tick 64 is taken.
constexpr uint32_t podium_wait_ticks = 64;

const orvane_mesh* index_mesh(const orvane_course_3d_host* h) {
    return h->collision ? orvane_mesh_collision_index_course(h->collision) : nullptr;
}

// A pointer into `from` (a host record) moved to the same place in `to`; any other value is kept.
template <class T>
void rebase(T*& p, const orvane_course_3d_host* from, orvane_course_3d_host* to) {
    // The range test runs on integers because C++ gives no dependable order to pointers into
    // unrelated objects. A pointer 0x40 bytes into `from` ends up 0x40 bytes into `to`; null, or a
    // pointer to a separate allocation, is left alone.
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto base = reinterpret_cast<uintptr_t>(from);
    if (p != nullptr && at >= base && at < base + sizeof(orvane_course_3d_host))
        p = reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(to) + (at - base));
}

// Closes the collision index and clears every copy of its course mesh.
void close_collision(orvane_course_3d_host* h) {
    orvane_mesh_collision_index_close(h->collision);
    h->collision = nullptr;
    // These copies point to the mesh that index_mesh took from the closed index, so they must not
    // outlive it.
    h->race.collision_mesh = nullptr;
    h->item_owner.collision_mesh = nullptr;
    for (orvane_mesh_racer* r : {&h->trial_racer, &h->ghost_racer, &h->replay_racer}) r->collision_mesh = nullptr;
}

// For a record that still owns its resources: a failed preparation or a discarded one. It must not
// be used after publish_gp_course has handed the same pointers to the live host.
void release_prepared(orvane_course_3d_host* p) {
    close_models(p);
    close_collision(p);
    orvane_render_resources_close(&p->course_resources);
    std::free(p);
}

// Exactly one of the two arrays is used: bytes when it is not null, otherwise words. Ids 4, 7 and
// 9 print as the head followed by 4,7,9, and a count of zero prints the head alone.
void join_ids(const char* head, const uint8_t* bytes, const uint32_t* words, uint32_t count) {
    std::printf("%s", head);
    for (uint32_t i = 0; i < count; ++i) std::printf("%s%u", i ? "," : "", bytes ? bytes[i] : words[i]);
}

// The cup record's key from the cup session and the configuration.
orvane_mesh_cup_key cup_key_of(const orvane_course_3d_host* h, const orvane_mesh_cup& cup) {
    // The key starts zeroed so that no field left unset holds a stray value when the store gets
    // it. Courses are copied in slot order.
    orvane_mesh_cup_key key{};
    key.cup = cup.cup_id;
    key.engine_class = h->engine_class;
    key.driver = h->driver;
    std::memcpy(key.courses, cup.courses, sizeof key.courses);
    std::memcpy(key.content_digest, h->content_digest, sizeof key.content_digest);
    return key;
}

// The cup's four courses by slot from the catalogue. 1 found, 0 when fewer than four rows belong
// to the cup, -1 refused (reported).
int cup_courses(orvane_course_3d_host* h, uint32_t cup, uint32_t out[4]) {
    const uint32_t rows = orvane_course_3d_catalog_count(h->pack);
    uint32_t seen = 0;
    for (uint32_t n = 0; n < rows; ++n) {
        orvane_course_3d_catalog_row row{};
        char reason[256] = "";
        // trial_error gives 0, and subtracting one turns that into the -1 that begin_gp reads as
        // already reported.
        if (!orvane_course_3d_catalog_at(h->pack, n, &row, reason, sizeof reason))
            return trial_error(h, reason[0] ? reason : "unreadable course catalogue row") - 1;
        if (row.cup_id != cup) continue;
        // The slot range is tested before the shift and before the write to out, so both stay
        // within four entries. A second row for a slot finds its bit already set and is refused.
        if ((row.modes & ORVANE_MESH_MODE_GP) == 0 || row.slot > 3 || (seen & (1u << row.slot)) != 0)
            return trial_error(h, "GP cup requires exactly four GP courses ordered 0..3") - 1;
        seen |= 1u << row.slot;
        out[row.slot] = row.course_id;
    }
    // Each slot sets one bit. Slots 0, 1 and 3 alone give 0xB, so the result is 0 and out[2] was
    // never written; the caller may use out only after a 1.
    return seen == 0xF ? 1 : 0;
}

// The cup's scoring: its own table, else the pack's Grand Prix table (which must be present).
bool cup_scoring(const orvane_course_3d_host* h, uint32_t cup, uint8_t out[ORVANE_MESH_CUP_SCORING_SIZE]) {
    orvane_gp_scoring scoring{};
    // The pack's table is looked up only when the cup has none of its own. On false nothing has
    // been written to out, and begin_gp reports the failure.
    if (!orvane_recovered_cup_scoring(h->pack, cup, &scoring)) {
        orvane_asset_pack_section section{};
        if (orvane_asset_pack_find_section(h->pack, ORVANE_KIND_GP_POINTS, 1, &section) != ORVANE_ASSET_PACK_OK ||
            !orvane_recovered_gp_scoring(h->pack, &scoring))
            return false;
    }
    std::memcpy(out, &scoring, ORVANE_MESH_CUP_SCORING_SIZE);
    return true;
}

// Advance after the standings or retry; the next course then replaces the finished one.
void continue_cup(orvane_course_3d_host* h, bool retry) {
    // All steps work on a copy of the session. A refused advance or retry, or a course that will
    // not prepare, therefore leaves h->cup as it was, and the player can choose again from the
    // same page.
    orvane_mesh_cup next = h->cup;
    char message[192] = "";
    const int refused = retry ? orvane_mesh_cup_retry(&next, message, sizeof message)
                              : orvane_mesh_cup_advance(&next, message, sizeof message);
    if (refused != 0) {
        trial_error(h, message);
        return;
    }
    // No course follows a completed cup. The session is stored first because complete_gp reads the
    // final standings from h->cup.
    if (next.state == orvane_mesh_cup_complete) {
        h->cup = next;
        complete_gp(h);
        return;
    }
    orvane_course_3d_host* prepared = prepare_gp_course(h, &next);
    // prepare_gp_course has already reported the reason and released its record, so there is
    // nothing to clean up here.
    if (!prepared) return;
    if (!publish_gp_course(h, prepared, &next)) {
        // The message is copied out of h->error so that trial_error is not handed a buffer
        // belonging to the host it reports on. The prepared record is still ours after a failed
        // publish and must be released.
        char text[ORVANE_COURSE_3D_HOST_ERROR];
        std::snprintf(text, sizeof text, "%s", h->error);
        discard_gp_course(prepared);
        trial_error(h, text);
        return;
    }
    // race_index counts from zero and is printed from one here: the third race, index 2, shows
    // index=3.
    std::printf("3D GP %s: cup=%u course=%u index=%u credits=%u\n", retry ? "retry" : "next", h->cup.cup_id,
                h->course.course_id, h->cup.race_index + 1, h->cup.retry_credits);
}

// Only flags change: the session in h->cup and the open course stay in the host. Both drawing
// snapshots are marked invalid so that the old race is not used as a current view.
void leave_cup(orvane_course_3d_host* h) {
    h->driving = 0;
    h->paused = 0;
    h->gp_quit_asked = 0;
    h->world_valid = 0;
    h->snapshot_valid = 0;
}

// A cup that can still go on is left only after "Quit Grand Prix?" is answered yes.
void ask_quit(orvane_course_3d_host* h) {
    h->gp_quit_asked = 1;
    // The question opens on No, so a second confirm press made by reflex keeps the cup.
    h->gp_quit_yes = 0;
    std::printf("3D GP quit asked: cup=%u course=%u\n", h->cup.cup_id, h->course.course_id);
}

// The question's answers: a direction moves between No and Yes; confirm answers; back, like No,
// keeps the cup.
void quit_question(orvane_course_3d_host* h, uint16_t pressed) {
    // Several directions in one call still flip the answer once. The flip comes before the answer
    // is read, so a direction and confirm arriving together on No count as Yes.
    if (pressed & (ORVANE_MENU_UP | ORVANE_MENU_DOWN | ORVANE_MENU_LEFT | ORVANE_MENU_RIGHT)) h->gp_quit_yes ^= 1;
    const bool answered = (pressed & (ORVANE_MENU_CONFIRM | ORVANE_MENU_PAUSE)) != 0;
    // Back is tested first and wins even when confirm arrives in the same call with Yes chosen.
    if ((pressed & ORVANE_MENU_BACK) || (answered && !h->gp_quit_yes)) {
        h->gp_quit_asked = 0;
        std::printf("3D GP quit declined: cup=%u course=%u\n", h->cup.cup_id, h->course.course_id);
    } else if (answered) {
        leave_cup(h);
    }
}

}  // namespace

// Starts the cup that the course in h->meta belongs to. Everything that can refuse, from catalogue
// to record path, is settled before publish_gp_course replaces the live course, so an early return
// of 0 leaves that course standing.
int begin_gp(orvane_course_3d_host* h) {
    const uint32_t cup_id = h->meta.cup_id;
    uint32_t courses[4] = {};
    const int found = cup_courses(h, cup_id, courses);
    // A negative result has been reported by cup_courses; an incomplete cup (0) has not, and gets
    // its message below.
    if (found < 0) return 0;
    uint8_t scoring[ORVANE_MESH_CUP_SCORING_SIZE] = {};
    uint32_t drivers[8] = {};
    if (found == 0 || !cup_scoring(h, cup_id, scoring) || !rival_drivers(h, cup_id, drivers))
        return trial_error(h, "GP needs a complete four-course cup, imported scoring and donor roster");

    orvane_mesh_cup session{};
    const orvane_mesh_cup_definition definition{cup_id, {courses[0], courses[1], courses[2], courses[3]}};
    if (orvane_mesh_cup_init(&session, &definition, drivers, h->engine_class, scoring, h->error, sizeof h->error) != 0) {
        std::fprintf(stderr, "%s\n", h->error);
        return 0;
    }
    // Every course of the cup must prepare before the first race runs.
    for (uint32_t index = 0; index < ORVANE_MESH_CUP_RACES; ++index) {
        // Only race_index differs from the real session, which is what makes prepare_gp_course
        // pick courses[index]. Each trial record is discarded before the next is built, so the
        // four courses are never held in memory together.
        orvane_mesh_cup trial = session;
        trial.race_index = index;
        orvane_course_3d_host* prepared = prepare_gp_course(h, &trial);
        if (!prepared) return 0;
        discard_gp_course(prepared);
    }
    // The first race is built anew from the untouched session, since all trial records are gone by
    // now.
    orvane_course_3d_host* prepared = prepare_gp_course(h, &session);
    if (!prepared) return 0;

    const orvane_mesh_cup_key key = cup_key_of(h, session);
    char path[ORVANE_COURSE_3D_HOST_PATH] = "";
    orvane_mesh_cup_result best{};
    uint32_t status = ORVANE_MESH_STORE_NOT_FOUND;
    // Without a data directory the path stays empty and the status stays "not found": the cup runs
    // normally, and complete_gp skips saving when it sees the empty path.
    if (h->data_dir[0] != 0) {
        if (!orvane_mesh_cup_store_path(h->data_dir, &key, path, sizeof path)) {
            discard_gp_course(prepared);
            return trial_error(h, "GP progress directory unavailable");
        }
        status = orvane_mesh_cup_store_load(path, &key, &best);
    }
    // A record that is there but cannot be read does not stop the cup; it is kept as it is.
    const bool unusable = status > ORVANE_MESH_STORE_NOT_FOUND;
    // Held in a local until publishing succeeds, so that a failed start does not overwrite what
    // the host keeps about its previous cup record.
    char reason[sizeof h->cup_unusable_reason] = "";
    if (unusable) std::snprintf(reason, sizeof reason, "%s", orvane_mesh_cup_store_status_name(status));

    if (!publish_gp_course(h, prepared, &session)) {
        char text[ORVANE_COURSE_3D_HOST_ERROR];
        std::snprintf(text, sizeof text, "%s", h->error);
        discard_gp_course(prepared);
        return trial_error(h, text);
    }
    // Set once for the whole cup: publish_gp_course leaves the key, path and unusable state alone,
    // so they survive each course change until complete_gp uses them.
    h->cup_key = key;
    std::snprintf(h->cup_path, sizeof h->cup_path, "%s", path);
    // A damaged record is kept aside by the cup's new one; only an unreadable one is never replaced.
    h->cup_unusable = status == ORVANE_MESH_STORE_IO_ERROR ? 1 : 0;
    std::snprintf(h->cup_unusable_reason, sizeof h->cup_unusable_reason, "%s", reason);
    if (unusable) {
        // Said once the new race stands, so that the line names it; the cup itself goes on.
        char text[160];
        std::snprintf(text, sizeof text, "cup record unusable (%s); cup starts without it", reason);
        trial_error(h, text);
        // The warning has been given and the cup is running, so the message must not stay behind
        // as the host's current error.
        h->error[0] = 0;
    }

    std::printf("3D GP cup: cup=%u class=%u courses=%u,%u,%u,%u", cup_id, h->engine_class, courses[0], courses[1],
                courses[2], courses[3]);
    join_ids(" drivers=", nullptr, h->cup.roster, ORVANE_MESH_CUP_RACERS);
    std::printf(" credits=%u\n", h->cup.retry_credits);
    std::printf("3D GP load: cup=%u status=%s", cup_id, orvane_mesh_cup_store_status_name(status));
    // best is meaningful only after a successful load. Its rank counts from zero, so a stored 0
    // prints as rank=1.
    if (status == ORVANE_MESH_STORE_OK) std::printf(" rank=%u points=%u", best.rank + 1, best.points);
    std::printf("\n");
    return 1;
}

// Books the finished race into the cup and copies the standings into the results. When the cup
// refuses the finish, driving stops and 0 is returned before any result is touched.
int gp_race_finished(orvane_course_3d_host* h) {
    char message[192] = "";
    if (orvane_mesh_cup_finish(&h->cup, &h->race, message, sizeof message) != 0) {
        trial_error(h, message[0] ? message : "cup finish refused");
        h->driving = 0;
        return 0;
    }
    const orvane_mesh_cup& c = h->cup;
    const uint32_t course = h->course.course_id;
    // Points already include this race's award, so the earlier total is worked back: 24 points
    // with 9 awarded prints before=15 after=24.
    for (uint32_t i = 0; i < ORVANE_MESH_CUP_RACERS; ++i)
        std::printf("3D GP award: course=%u racer=%u before=%u awarded=%u after=%u\n", course, i + 1,
                    static_cast<uint32_t>(c.points[i] - c.awarded[i]), c.awarded[i], c.points[i]);
    std::printf("3D GP finish: cup=%u index=%u course=%u rank=%u stage=%u ticks=%u credits=%u\n", c.cup_id, c.race_index,
                course, h->race.finish_rank[0], c.state, h->race.racers[0].finish_ticks, c.retry_credits);
    // cup_rank and cup_order are two views of the same standings. If racer 5 stands second,
    // racers[5].cup_rank is 1 and cup_order[1] is 5.
    for (uint32_t i = 0; i < ORVANE_MESH_CUP_RACERS; ++i) {
        orvane_course_3d_host_result& r = h->results.racers[i];
        r.cup_points = c.points[i];
        r.cup_rank = c.standings_place[i];
        r.race_points = c.awarded[i];
        h->results.cup_order[i] = c.standings_order[i];
    }
    return 1;
}

// Handles one call's presses for whichever page is up. The podium comes first, then the open quit
// question, then the pause, failure or result page; the first two return, so their presses never
// reach the menu below.
void gp_menu(orvane_course_3d_host* h, uint16_t pressed) {
    if (h->gp_podium) {
        if ((pressed & (ORVANE_MENU_CONFIRM | ORVANE_MENU_BACK | ORVANE_MENU_PAUSE)) == 0 ||
            h->result_ticks < podium_wait_ticks)
            return;
        h->gp_podium = 0;
        h->driving = 0;
        h->snapshot_valid = 0;
        h->world_valid = 0;
        std::printf("3D GP return: cup=%u\n", h->cup.cup_id);
        return;
    }
    if (h->gp_quit_asked) {
        quit_question(h, pressed);
        return;
    }
    const bool paused = h->paused != 0;
    // Pause takes precedence, so the failure rows never appear over a paused race.
    const bool failed = !paused && (h->cup.state == orvane_mesh_cup_failed || h->cup.state == orvane_mesh_cup_lost);
    const bool credits = h->cup.retry_credits != 0;
    // Out of the cup (failed without a credit) nothing is left to lose: leaving asks nothing.
    const bool cup_goes_on = !failed || credits;
    // Paused gives resume, retry, quit with a credit, or resume, quit without one. A failed race
    // with a credit gives retry, quit. Every other page has one row.
    const uint32_t rows = paused ? (credits ? 3 : 2) : failed && credits ? 2
                                                                         : 1;
    // The cursor is shared by pages of different length. A cursor left on row 2 of the pause menu
    // would lie outside a two-row page, so it goes back to the top.
    if (h->menu_cursor >= rows) h->menu_cursor = 0;
    // Adding rows before subtracting keeps the unsigned value from wrapping below zero: from row 0
    // of 3, up gives (0 + 3 - 1) % 3 = 2.
    if (pressed & ORVANE_MENU_UP) h->menu_cursor = (h->menu_cursor + rows - 1) % rows;
    if (pressed & ORVANE_MENU_DOWN) h->menu_cursor = (h->menu_cursor + 1) % rows;
    // Back resumes a paused race and asks on a cup page: no single press drops the cup.
    if (pressed & ORVANE_MENU_BACK) {
        if (paused)
            orvane_course_3d_host_set_paused(h, 0);
        else if (cup_goes_on)
            ask_quit(h);
        else
            leave_cup(h);
        return;
    }
    if (paused && (pressed & ORVANE_MENU_PAUSE)) {
        orvane_course_3d_host_set_paused(h, 0);
        return;
    }
    if ((pressed & ORVANE_MENU_CONFIRM) == 0) return;
    if (paused) {
        // Quit is the last row in both layouts, row 1 of two or row 2 of three. What remains is
        // row 1 of three, the retry, which exists only while there is a credit.
        if (h->menu_cursor == 0)
            orvane_course_3d_host_set_paused(h, 0);
        else if (h->menu_cursor == rows - 1)
            ask_quit(h);
        else
            continue_cup(h, true);
        return;
    }
    if (failed) {
        if (!credits)
            leave_cup(h);
        else if (h->menu_cursor == 1)
            ask_quit(h);
        else
            continue_cup(h, true);
        return;
    }
    // The first confirm only turns the page and restarts the tick count; the next one finds
    // gp_results set and advances the cup.
    if (!h->gp_results) {
        h->gp_results = 1;
        h->result_ticks = 0;
        return;
    }
    continue_cup(h, false);
}

// Reached from continue_cup once the advanced session is in h->cup. It opens the podium and offers
// the result to the record store; a failed save is reported but does not hold back the podium.
void complete_gp(orvane_course_3d_host* h) {
    h->gp_podium = 1;
    h->world_flags[1] = 0;
    h->result_ticks = 0;
    h->snapshot_valid = 0;
    h->world_valid = 0;
    const orvane_mesh_cup& c = h->cup;
    orvane_mesh_cup_result result{};
    // Racer 0 is the local player. The place is stored from zero and gets one added only when
    // printed.
    result.rank = c.standings_place[0];
    result.points = c.points[0];
    for (uint32_t i = 0; i < ORVANE_MESH_CUP_RACES; ++i) {
        result.course_ticks[i] = c.player_ticks_per_race[i];
        result.course_places[i] = c.player_place_per_race[i];
    }
    if (h->cup_path[0] != 0) {
        if (h->cup_unusable) {
            char text[160];
            std::snprintf(text, sizeof text, "cup record unusable (%s); not replaced", h->cup_unusable_reason);
            trial_file_error(h, text, h->cup_path);
        } else {
            orvane_mesh_cup_result best{};
            uint32_t improved = 0;
            // Slightly larger than the cup path, since the name of a record set aside may be
            // longer than the path itself.
            char kept[sizeof h->cup_path + 8];
            const uint32_t status =
                orvane_mesh_cup_store_update(h->cup_path, &h->cup_key, &result, &best, &improved, kept, sizeof kept);
            if (status != ORVANE_MESH_STORE_OK) {
                char text[160];
                std::snprintf(text, sizeof text, "GP cup record not saved: %s",
                              orvane_mesh_cup_store_status_name(status));
                trial_file_error(h, text, h->cup_path);
            } else {
                if (kept[0] != 0) record_kept_aside(h->cup_path, kept);
                std::printf("3D GP save: status=ok updated=%d cup=%u rank=%u points=%u path=%s\n", improved ? 1 : 0,
                            c.cup_id, result.rank + 1, result.points, h->cup_path);
            }
        }
    }
    // The mask keeps a standings value within eight roster entries: 11 would read entry 3.
    std::printf("3D GP complete: cup=%u rank=%u points=%u podium=%u,%u,%u\n", c.cup_id, result.rank + 1, result.points,
                c.roster[c.standings_order[0] & 7], c.roster[c.standings_order[1] & 7],
                c.roster[c.standings_order[2] & 7]);
    load_gp_preview_progress(h);
}

// Builds a complete race in a record of its own, touching h only to report an error. The caller
// owns the result and must either publish it or discard it. The record starts zeroed because
// release_prepared may have to run after any step, with later resources still null.
orvane_course_3d_host* prepare_gp_course(orvane_course_3d_host* h, const orvane_mesh_cup* cup) {
    auto* p = static_cast<orvane_course_3d_host*>(std::calloc(1, sizeof(orvane_course_3d_host)));
    if (!p) {
        trial_error(h, "GP preparation allocation failed");
        return nullptr;
    }
    // These settings come from h and are not copied back on publishing, so h must already be
    // configured for the Grand Prix.
    p->pack = h->pack;
    p->mode = ORVANE_MESH_MODE_GP;
    p->local_count = 1;
    p->racer_count = ORVANE_COURSE_3D_HOST_RACERS;
    p->driving = 1;
    p->configured = 1;
    p->engine_class = h->engine_class;
    p->driver = h->driver;
    p->views = h->views;
    p->settings = h->settings;
    p->karts = h->karts;
    std::memcpy(p->content_digest, h->content_digest, sizeof p->content_digest);
    std::memcpy(p->drivers, cup->roster, sizeof p->drivers);
    // A race index beyond the last gives id 0 instead of reading past the course list.
    const uint32_t id = cup->race_index < ORVANE_MESH_CUP_RACES ? cup->courses[cup->race_index] : 0;
    int32_t grid[ORVANE_MESH_CUP_RACERS];
    for (uint32_t i = 0; i < ORVANE_MESH_CUP_RACERS; ++i) grid[i] = cup->grid[i];

    const uint32_t presence = orvane_course_3d_presence(ORVANE_MESH_MODE_GP, h->engine_class);
    uint32_t profile = 0;
    // The steps run left to right and stop at the first failure. Order matters: the physics fill
    // the base rules the race start takes, and the collision index must exist before index_mesh
    // can give the race its mesh. The bracketed step only sets fields and ends in true to keep the
    // chain going.
    const bool ready =
        orvane_course_3d_open(p->pack, id, &p->course, p->error, sizeof p->error) &&
        orvane_course_3d_meta(&p->course, &p->meta) && (p->meta.modes & ORVANE_MESH_MODE_GP) != 0 &&
        orvane_course_3d_physics_profile(&p->course, h->engine_class, &profile, p->error, sizeof p->error) &&
        load_physics(p, profile, h->engine_class) &&
        (p->collision = orvane_mesh_collision_index_create_present(&p->course, presence, p->error, sizeof p->error)) &&
        orvane_mesh_race_init_mode(&p->race, &p->course, &p->base_rules, ORVANE_MESH_MODE_GP, 1,
                                   ORVANE_COURSE_3D_HOST_RACERS, grid, p->error, sizeof p->error) == 0 &&
        (p->race.collision_mesh = index_mesh(p), p->presence = presence, p->course_open = 1, true) &&
        prepare_items(p) && prepare_actors(p) && apply_driver_rules(p, p->drivers, ORVANE_COURSE_3D_HOST_RACERS) &&
        orvane_render_resources_open_course_present(&p->course_resources, &p->course, presence, p->error,
                                                    sizeof p->error) &&
        prepare_models(p);
    if (ready) return p;
    // The text is built before the release because p->error lies in the record being freed.
    // Cutting the reason at 180 characters makes it fit: 34 at most for the words and id, plus
    // 180, is 214 of 224.
    char text[224];
    std::snprintf(text, sizeof text, "GP course %u preparation: %.180s", id,
                  p->error[0] ? p->error : "invalid course mode/profile");
    release_prepared(p);
    trial_error(h, text);
    return nullptr;
}

// Only for a record that was not published; a successful publish has already freed it.
void discard_gp_course(orvane_course_3d_host* p) {
    if (p) release_prepared(p);
}

// Moves a prepared race into the live host. On 1 the prepared record is gone and the caller must
// not touch it; on 0 the live course still stands and the record still belongs to the caller.
int publish_gp_course(orvane_course_3d_host* h, orvane_course_3d_host* p, const orvane_mesh_cup* cup) {
    // The only step that can fail runs before anything changes.
    if (p->palette_scene &&
        !orvane_mesh_palette_scene_relocate(p->palette_scene, &p->actor_config.sky.palette,
                                            &p->course_resources.mesh, &p->course_resources.mesh, h->error,
                                            sizeof h->error))
        return 0;

    // The live course goes; its race record is replaced below.
    close_models(h);
    close_course(h);
    h->race.collision_mesh = nullptr;
    h->item_owner.collision_mesh = nullptr;
    orvane_render_resources_close(&h->course_resources);

    // Owned resources move by pointer: from here on only the live host releases them.
    h->collision = p->collision;
    h->presence = p->presence;
    h->palette_scene = p->palette_scene;
    h->item_art = p->item_art;
    h->item_scene = p->item_scene;
    h->kart_fx_art = p->kart_fx_art;
    h->fx_set = p->fx_set;
    h->battle_art = p->battle_art;
    h->model_catalog = p->model_catalog;
    h->models = p->models;
    h->model_count = p->model_count;
    h->model_capacity = p->model_capacity;
    h->model_mesh_ids = p->model_mesh_ids;
    h->model_skins = p->model_skins;
    h->model_z_sums = p->model_z_sums;
    h->model_x_sums = p->model_x_sums;
    h->model_extents = p->model_extents;
    h->objects = p->objects;
    h->object_count = p->object_count;
    h->instances = p->instances;
    h->instance_capacity = p->instance_capacity;
    std::memcpy(h->driver_art, p->driver_art, sizeof h->driver_art);
    // Copied by value, so the mesh inside it now has a new address. That is why the palette scene,
    // which refers to it, is moved again further down.
    h->course_resources = p->course_resources;

    // Values.
    h->course = p->course;
    h->meta = p->meta;
    std::memcpy(h->emitter_zones, p->emitter_zones, sizeof h->emitter_zones);
    std::memcpy(h->emitter_words, p->emitter_words, sizeof h->emitter_words);
    h->emitter_zone_count = p->emitter_zone_count;
    h->kart_profile = p->kart_profile;
    h->base_rules = p->base_rules;
    h->chase = p->chase;
    h->kart_scale = p->kart_scale;
    h->chase_rig = p->chase_rig;
    h->physics_class = p->physics_class;
    // Assigning through the base type copies only the core of the race. worlds is then copied
    // separately, and scratch starts empty instead of taking over the prepared one.
    static_cast<orvane_mesh_race_core&>(h->race) = p->race;
    h->race.worlds = p->race.worlds;
    h->race.scratch = {};
    h->actor_config = p->actor_config;
    h->actors = p->actors;
    std::memcpy(h->racer_rules, p->racer_rules, sizeof h->racer_rules);
    h->item_rules = p->item_rules;
    h->items_enabled = p->items_enabled;
    h->item_seed = p->item_seed;
    h->item_owner = p->item_owner;
    std::memcpy(h->item_icons, p->item_icons, sizeof h->item_icons);
    h->character_view = p->character_view;
    h->character_view_rules = p->character_view_rules;
    h->billboard_count = p->billboard_count;
    h->models_ready = p->models_ready;
    h->player_model = p->player_model;
    h->player_model_index = p->player_model_index;
    std::memcpy(h->racer_karts, p->racer_karts, sizeof h->racer_karts);
    std::memcpy(h->kart_attachments, p->kart_attachments, sizeof h->kart_attachments);
    std::memcpy(h->driver_models, p->driver_models, sizeof h->driver_models);
    std::memcpy(h->driver_model_index, p->driver_model_index, sizeof h->driver_model_index);
    h->course_open = 1;

    // Every reference into the prepared record now points into the live one.
    h->race.course = &h->course;
    h->race.kart_rules = &h->base_rules;
    // Only entries that are set are redirected, so a racer without rules of its own keeps a null
    // pointer.
    for (uint32_t i = 0; i < ORVANE_MESH_RACE_RACERS; ++i)
        if (h->race.racer_rules[i]) h->race.racer_rules[i] = &h->racer_rules[i];
    if (h->race.actors) h->race.actors = &h->actor_config;
    h->race.item_rules = h->race.items_enabled ? &h->item_rules : nullptr;
    h->item_owner.course = &h->course;
    h->item_owner.kart_rules = &h->base_rules;
    h->item_owner.item_rules = &h->item_rules;
    for (uint32_t i = 0; i < ORVANE_COURSE_3D_HOST_RACERS; ++i) {
        // A driver model can lie in a kart attachment, elsewhere in the prepared record, or in an
        // allocation of its own. The first is pointed at the live attachment, the second is
        // shifted by rebase, and the third stays valid unchanged.
        if (h->kart_attachments[i].attached) h->driver_models[i] = &h->kart_attachments[i].driver;
        rebase(h->driver_models[i], p, h);
    }
    rebase(h->player_model, p, h);
    // The scene goes from the prepared mesh to the live one. This needs the prepared record's
    // address, so it must come before the record is freed.
    if (h->palette_scene)
        orvane_mesh_palette_scene_relocate(h->palette_scene, &h->actor_config.sky.palette, &p->course_resources.mesh,
                                           &h->course_resources.mesh, nullptr, 0);

    h->sound_zone_count = 0;
    const uint32_t zones = course3d::count_at(&h->course, "ZONE");
    // The count moves on only when a zone is accepted, so a refused one is overwritten by the
    // next: five zones with the third refused fill four entries. At most 128 are kept.
    for (uint32_t i = 0; i < zones && h->sound_zone_count < 128; ++i)
        if (orvane_course_3d_sound_zone(&h->course, i, &h->sound_zones[h->sound_zone_count])) ++h->sound_zone_count;

    // The new race starts as a local race start does.
    h->cup = *cup;
    std::memcpy(h->drivers, cup->roster, sizeof h->drivers);
    h->driving = 1;
    h->paused = 0;
    h->preview = 0;
    h->replay_active = 0;
    h->ghost_active = 0;
    h->recording = 0;
    h->gp_results = 0;
    h->gp_podium = 0;
    h->gp_quit_asked = 0;
    h->result_ticks = 0;
    h->menu_cursor = 0;
    h->world_valid = 0;
    h->snapshot_valid = 0;
    h->ghost_path[0] = h->best_path[0] = h->error[0] = 0;
    for (uint64_t& hash : h->input_hashes) hash = fnv_offset_basis;
    // Buttons latched in the finished race must not act in the new one.
    for (uint16_t& latched : h->latched_buttons) latched = 0;
    h->item_effect_mask = 0;
    orvane_course_3d_intro_shot_info shot{};
    // The intro runs only if the course has a first shot; otherwise the race starts without it.
    h->intro_running = orvane_course_3d_intro_shot(&h->course, 0, &shot) ? 1 : 0;
    h->intro_shot = h->intro_tick = 0;
    reset_audio_events(h);

    // Testing before decrementing lets an unsigned counter reach 0 and handles an empty list. With
    // duplicates the last entry wins, and with no match the selection stays.
    for (uint64_t i = h->listing_count; i-- > 0;)
        if (h->listing[i].course_id == h->course.course_id) {
            h->selected = i;
            break;
        }
    // A plain free, not release_prepared: the live host now holds the same resource pointers, and
    // closing them here would destroy the race just published.
    std::free(p);

    const orvane_mesh_cup& c = h->cup;
    std::printf("3D GP race: cup=%u index=%u course=%u class=%u profile=%u credits=%u", c.cup_id, c.race_index,
                h->course.course_id, h->engine_class, h->base_rules.profile_id, c.retry_credits);
    join_ids(" grid=", c.grid, nullptr, ORVANE_MESH_CUP_RACERS);
    join_ids(" drivers=", nullptr, c.roster, ORVANE_MESH_CUP_RACERS);
    std::printf("\n");
    join_ids("3D GP grid: course=", nullptr, &h->course.course_id, 1);
    join_ids(" slots=", c.grid, nullptr, ORVANE_MESH_CUP_RACERS);
    std::printf("\n");
    return 1;
}

}  // namespace host3d
