/*
 * Carries out developer runs against an asset pack. One group plays a smoke race, a Time Trial log
 * or a frontend input log directly and prints a PASS line or the reason for failure. The other
 * group fills a zeroed `game_shell_aid` and hands it to `run_game_shell`, whose result it returns.
 * Return values follow two conventions: the direct checks and set-up helpers give 1 for success,
 * while the replay command, the direct Time Trial and the shell launchers give an exit status, 1
 * on their own failures. A replay shares process-wide mod identity, mirror and driving profile
 * state, so it must be set before the race opens.
 */
#include "devruns/developer_runs.h"

#include <SDL3/SDL_filesystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "devruns/developer_aids.h"
#include "shell/game_application.h"
#include "shell/race_start.h"
#include "platform/settings.h"
#include "frontend/flow_checksum.h"
#include "frontend/frontend_config.h"
#include "frontend/gp_progress.h"
#include "frontend/input_replay.h"
#include "mod_loader/asset_sources.h"
#include "mod_loader/mods_load.h"
#include "mod_scripts/script_host.h"
#include "mods/mod_identity.h"
#include "mods/mod_identity_record.h"
#include "pack/course_open.h"
#include "race2d/driving_profile.h"
#include "race2d/recovered_smoke.h"
#include "race2d/replay_log.h"
#include "race2d/time_trial_snapshot.h"

namespace {

// `unique_ptr` skips its deleter for a null pointer, so a handle from a failed `fopen` or
// `tmpfile` is never passed to `fclose`.
struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<FILE, file_closer>;

// Lets the replay command leave early at any check after loading without freeing the mods by hand.
struct mods_deleter {
    void operator()(orvane_mods* m) const { orvane_mods_free(m); }
};

// Frees the profile that may own the pack the rest of a replay reads, so its holder has to outlive
// every use of that pack.
struct profile_deleter {
    void operator()(orvane_driving_profile* p) const { orvane_driving_profile_free(p); }
};

// Frees the host itself; detaching it from a race is the separate job of `binding_end`, which runs
// earlier, when the replay function returns.
struct scripts_deleter {
    void operator()(orvane_script_host* h) const { orvane_script_host_free(h); }
};

// Ends a script host's race binding when the race it is bound to goes.
struct binding_end {
    // Borrowed, not owned: the caller of the replay keeps the host and frees it after the run.
    orvane_script_host* scripts;
    ~binding_end() { orvane_script_host_end_race(scripts); }
};

// A course opened for one racer: the race record and its rules, mirrored when mirror mode is on.
struct opened_course {
    // Both are heap records filled in later by `orvane_course_open_race`; after `select_course`
    // alone they are allocated but hold no course yet.
    std::unique_ptr<orvane_recovered_race> race;
    std::unique_ptr<orvane_race_rules> rules;
};

// Selects course and character and allocates the records; 0 with the selection's status (or -1
// for no memory) when that fails.
int select_course(const orvane_asset_pack* pack, unsigned course, unsigned character, orvane_content_selection* selection,
                  opened_course* out) {
    // A failed selection returns before anything is allocated, so the caller can tell the cases
    // apart by sign: negative is out of memory, other non-zero values are content statuses with a
    // printable name.
    int status = orvane_content_registry_select(pack, course, character, selection);
    if (status != ORVANE_CONTENT_OK) return status;
    // The non-throwing `new` turns a failed allocation into a null pointer, which the return line
    // below reports as -1 instead of an exception leaving the function.
    out->race.reset(new (std::nothrow) orvane_recovered_race());
    out->rules.reset(new (std::nothrow) orvane_race_rules());
    return out->race && out->rules ? 0 : -1;
}

// The ghost capture of a replayed run: still capturing, its stream full, or ended otherwise.
const char* ghost_capture_state(const orvane_recovered_time_trial& race) {
    // The recording flag is tested first, so the overflow flag counts only once capture has
    // stopped: a stopped capture with overflow set prints "exhausted", one without prints
    // "invalid".
    if (race.ghost_recording) return "available";
    return race.ghost_encoder.overflow ? "exhausted" : "invalid";
}

// The driving profile a log was recorded with: its format names the rules.
uint32_t header_profile(const orvane_recovered_replay_header& header) {
    // Formats other than the two modern ones fall through to the classic profile, so a new log
    // format needs its own case here or it replays under classic rules.
    if (header.format == ORVANE_RECOVERED_REPLAY_MODERN_AIR) return ORVANE_DRIVING_PROFILE_MODERN_AIR;
    if (header.format == ORVANE_RECOVERED_REPLAY_MODERN) return ORVANE_DRIVING_PROFILE_MODERN;
    return ORVANE_DRIVING_PROFILE_CLASSIC;
}

// Everything a frontend flow borrows from its configuration, kept together.
struct frontend_session {
    // The arrays live beside the config and flow so that one allocation gives them all the same
    // lifetime. `build_frontend_config` fills the slots and sets together with the config.
    orvane_frontend_driver_slot slots[ORVANE_FRONTEND_SLOT_CAPACITY];
    orvane_frontend_course_set sets[ORVANE_FRONTEND_COURSE_SET_CAPACITY];
    orvane_frontend_config config;
    orvane_frontend_flow flow;
};

}  // namespace

// Opens the course, lets the smoke driver race it and compares the outcome with the course's own
// lap count. Returns 1 on a pass and 0 on any failure, including a selection or payload that was
// refused.
int run_recovered_smoke(const orvane_asset_pack* pack, unsigned course, unsigned character) {
    orvane_content_selection selection{};
    opened_course opened;
    int status = select_course(pack, course, character, &selection, &opened);
    if (status != 0) {
        std::fprintf(stderr, "race selection failed course=%u character=%u: %s\n", course, character,
                     status < 0 ? "out of memory" : orvane_content_status_name(status));
        return 0;
    }
    // Statuses from here on are asset pack statuses, not content statuses, which is why this
    // failure is named by a different function from the one above.
    status = orvane_course_open_race(pack, &selection, opened.race.get(), opened.rules.get(), orvane_mod_identity_mirror());
    if (status != 0) {
        std::fprintf(stderr, "race payload rejected: %s\n", orvane_asset_pack_status_name(status));
        return 0;
    }
    // The driver is a copy of the starting state, and must be taken after the course is open
    // because opening fills in the rules.
    orvane_driver driver = opened.rules->initial_driver;
    orvane_recovered_smoke_result result{};
    uint32_t smoke = orvane_recovered_race_smoke_run(opened.rules.get(), &driver, &result);
    // A clean status is not enough: the laps driven must equal the configured count. With
    // `lap_count` 3, a run that ends with an OK status after 2 laps is still a FAIL and is printed
    // to stderr.
    bool pass = smoke == ORVANE_SMOKE_OK && result.laps == opened.rules->setup.lap_count;
    std::fprintf(pass ? stdout : stderr, "recovered pack smoke: %s status=%s laps=%u ticks=%u race_ticks=%u\n",
                 pass ? "PASS" : "FAIL", orvane_recovered_smoke_status_name(smoke), unsigned(result.laps), result.ticks,
                 result.race_ticks);
    return pass ? 1 : 0;
}

// Replays a log against a freshly opened race and judges the final snapshot. The mirror setting,
// mod identity and pack must already be in place, as `time_trial_replay_command` arranges. Returns
// 1 on a pass, 0 otherwise.
int run_time_trial_replay(const orvane_asset_pack* pack, const char* path, unsigned course, unsigned character,
                          int finished, orvane_script_host* scripts) {
    orvane_content_selection selection{};
    opened_course opened;
    if (select_course(pack, course, character, &selection, &opened) != 0) return 0;
    if (orvane_course_open_race(pack, &selection, opened.race.get(), opened.rules.get(), orvane_mod_identity_mirror()) != 0)
        return 0;
    std::unique_ptr<orvane_recovered_time_trial> race(new (std::nothrow) orvane_recovered_time_trial());
    // The race is initialised from the opened rules before scripts are bound, since the binding
    // below reads the record key out of the race's session.
    if (!race || orvane_recovered_time_trial_init(race.get(), opened.rules.get()) != 0) return 0;
    // The mods' scripts take part as they did in the race: bound as the Time Trial host binds
    // them, and begun afresh at every restart line.
    const binding_end unbind{scripts};
    // `unbind` is declared after `race`, and locals are destroyed in reverse order, so on every
    // return the scripts are detached while the race still exists.
    orvane_script_host_begin_time_trial(scripts, race.get(), race->runtime.session.record_key.words[0]);

    file_handle log(std::fopen(path, "r"));
    if (!log) {
        std::fprintf(stderr, "could not read Time Trial replay: %s\n", path);
        return 0;
    }
    // The replay's own report: its problems are passed on to stderr, its PASS line is not.
    file_handle report(std::tmpfile());
    // `ticks` is filled by the replay and appears in the PASS line.
    size_t ticks = 0;
    int replayed = orvane_recovered_replay_run_file(log.get(), race.get(), report.get(), &ticks);
    if (!replayed && report) {
        // The report was just written through the same stream, so it must be rewound before it can
        // be read back from the start.
        std::rewind(report.get());
        char line[512];
        while (std::fgets(line, sizeof line, report.get())) std::fputs(line, stderr);
    }
    std::unique_ptr<orvane_time_trial_snapshot> snapshot(new (std::nothrow) orvane_time_trial_snapshot());
    bool snapped = snapshot && orvane_recovered_time_trial_snapshot(race.get(), snapshot.get()) == 0;
    // Complete means both the finished phase and a full lap count; either one alone does not
    // satisfy a caller that asked for a finished run.
    bool complete = snapped && snapshot->phase == ORVANE_RACE_PHASE_FINISHED &&
                    snapshot->laps_completed == snapshot->lap_count;
    // `finished` decides how strict the check is. A valid log that stops during lap 2 of 3 passes
    // with `finished` 0 and prints result=0, but fails with `finished` 1.
    if (!replayed || !snapped || (finished && !complete)) {
        // A rejected log has said where it went wrong; only a log that ran says it did not finish.
        if (finished && replayed) std::fprintf(stderr, "recovered Time Trial replay did not finish\n");
        return 0;
    }
    // The result is the race time the run finished with (0 while it has not).
    unsigned result = snapshot->phase == ORVANE_RACE_PHASE_FINISHED ? snapshot->total_ticks : 0;
    std::printf("recovered Time Trial replay: PASS %zu tick(s) phase=%u laps=%u/%u rescues=%u result=%u "
                "ghost_recording=%s\n",
                ticks, snapshot->phase, unsigned(snapshot->laps_completed), unsigned(snapshot->lap_count),
                snapshot->rescue_count, result, ghost_capture_state(*race));
    return 1;
}

// Prepares the environment a log needs, then calls `run_time_trial_replay`. Each layer builds on
// the previous `view`: the given pack, then the driving profile's pack, then the mods' pack.
// Returns 0 on a pass, 1 on failure and 2 when mods were asked for without a directory.
int time_trial_replay_command(const orvane_asset_pack* pack, const char* input, unsigned course,
                              unsigned character, int finished, const orvane_settings_overrides* overrides) {
    orvane_settings settings;
    // The settings are defaults with the command's overrides laid on top; no saved settings are
    // loaded here, so a replay is described by its command line.
    orvane_settings_defaults(&settings);
    orvane_settings_apply(&settings, overrides);

    orvane_recovered_replay_header header{};
    {
        // The inner block closes this handle once the header is read. The log is opened again for
        // the run itself, which therefore starts from its first line.
        file_handle log(std::fopen(input, "r"));
        if (!log || !orvane_recovered_replay_inspect_header_file(log.get(), &header)) {
            std::fprintf(stderr, "invalid Time Trial replay header\n");
            return 1;
        }
    }

    // An explicit profile wins over the log's. A modern air log replays with modern air rules by
    // default, but with the classic profile given it replays with classic rules.
    uint32_t profile_number = overrides->given[ORVANE_SETTING_DRIVING_PROFILE]
                                  ? settings.driving_profile
                                  : header_profile(header);
    // Declared before `mods` and `scripts` so that it is destroyed last, because `view` may point
    // into it and the mods are loaded on top of that view.
    std::unique_ptr<orvane_driving_profile, profile_deleter> profile;
    const orvane_asset_pack* view = pack;
    if (profile_number != ORVANE_DRIVING_PROFILE_CLASSIC) {
        profile.reset(orvane_driving_profile_create(pack, profile_number));
        if (!profile) {
            std::fprintf(stderr, "could not prepare Modern replay rules\n");
            return 1;
        }
        // The classic profile skips this block and keeps the caller's pack as the base.
        view = orvane_driving_profile_pack(profile.get());
    }

    // Must come before the race is opened, which reads the mirror setting back through
    // `orvane_mod_identity_mirror`.
    orvane_mod_identity_set_mirror(settings.mirror_mode);
    std::unique_ptr<orvane_mods, mods_deleter> mods;
    // Mods take part only when the command names them; `no_mods` overrides a given list. Otherwise
    // the replay runs with a null identity.
    if (overrides->mods_given && !overrides->no_mods) {
        if (!overrides->mod_directory) {
            std::fprintf(stderr, "replay mods require --mods-dir\n");
            return 2;
        }
        mods.reset(orvane_mods_load(view, overrides->mod_directory, settings.mods, settings.mod_count));
        if (!mods) {
            std::fprintf(stderr, "could not compose replay mods\n");
            return 1;
        }
        orvane_asset_source_ids sources{};
        std::memcpy(sources.ids, settings.asset_sources, sizeof sources.ids);
        char message[256] = "";
        // Asset selection can refuse the sources; its reason arrives in `message`, which starts as
        // an empty string.
        if (!orvane_mods_select_assets(mods.get(), view, view, &sources, message, sizeof message)) {
            std::fprintf(stderr, "%s\n", message);
            return 1;
        }
        // The identity is set before `view` moves to the mods' pack, so it already describes the
        // mods when the course is opened from that pack.
        orvane_mod_identity_set_current(orvane_mods_identity(mods.get()));
        view = orvane_mods_pack(mods.get());
    } else {
        orvane_mod_identity_set_current(nullptr);
    }
    std::unique_ptr<orvane_script_host, scripts_deleter> scripts;
    orvane_script_entry entries[ORVANE_SCRIPT_HOST_SLOTS];
    // Called without mods too, with a null pointer. A host is created only for a non-zero count,
    // so a run without scripts passes a null host on.
    const size_t script_count = orvane_script_entries_of_mods(mods.get(), 0, entries);
    if (script_count > 0) {
        scripts.reset(orvane_script_host_create(entries, script_count));
        if (!scripts) {
            orvane_mod_identity_set_current(nullptr);
            std::fprintf(stderr, "could not allocate replay mod scripts\n");
            return 1;
        }
    }

    // Publishes the final view, after mods have been composed, so it is the pack the race will
    // really use. The matching clear is the null driving profile set after the run.
    if (!orvane_driving_profile_publish(view)) {
        orvane_mod_identity_set_current(nullptr);
        return 1;
    }
    int pass = run_time_trial_replay(view, input, course, character, finished, scripts.get());
    // Tear-down order matters: the script host goes first, then the current identity is cleared,
    // and only then are the mods they came from freed.
    scripts.reset();
    orvane_mod_identity_set_current(nullptr);
    mods.reset();
    orvane_mod_identity_set_driving_profile(nullptr);
    // Turns the check's 1 for a pass into the exit status 0.
    return pass ? 0 : 1;
}

// Feeds a recorded input log to a headless frontend flow and prints its end state with a checksum,
// so two runs can be compared by one line. Returns 1 on a pass and 0 on failure.
int run_frontend_input_replay(const orvane_asset_pack* pack, const char* path) {
    std::unique_ptr<frontend_session> session(new (std::nothrow) frontend_session());
    orvane_frontend_flow* flow = session ? &session->flow : nullptr;
    // The chain runs in order and stops at the first failure: the config must exist before the
    // flow is initialised, and the title is settled before motion is configured. A null `flow` is
    // never used, as the missing session ends the chain first.
    if (!session || !build_frontend_config(pack, session->slots, session->sets, &session->config) ||
        !orvane_frontend_flow_init(flow, &session->config) || !orvane_frontend_flow_settle_title(flow) ||
        !orvane_frontend_configure_motion(pack, flow)) {
        std::fprintf(stderr, "faithful frontend replay configuration is unavailable\n");
        return 0;
    }

    const char* progress_path = std::getenv("TOVA_GP_PROGRESS");
    // Unset and empty mean the same: no progress is loaded and the flow keeps the access it was
    // initialised with.
    if (progress_path && progress_path[0]) {
        orvane_gp_progress progress;
        orvane_gp_progress_status status = orvane_gp_progress_load(progress_path, &progress);
        // A missing file counts as a new save, so the replay goes on with a freshly initialised
        // progress.
        if (status == ORVANE_GP_PROGRESS_NOT_FOUND) {
            orvane_gp_progress_init(&progress);
        } else if (status != ORVANE_GP_PROGRESS_OK) {
            // A replay checks one recorded progress: it does not go on with a fresh one.
            std::fprintf(stderr, "GP progress load failed: %s (%s)\n", progress_path,
                         orvane_gp_progress_status_name(status));
            return 0;
        }
        uint8_t access[3];
        uint8_t extra[3];
        // Gathers access for cups 0 to 2 first, so that each setter below receives a whole array.
        // This has to happen before the replay reads its input, since access shapes what the flow
        // can select.
        for (uint32_t c = 0; c < 3; ++c) {
            access[c] = uint8_t(orvane_gp_progress_cup_access(&progress, c));
            extra[c] = uint8_t(orvane_gp_progress_extra_cup_access(&progress, c));
        }
        flow->title_variant = uint8_t(orvane_gp_progress_title_variant(&progress));
        if (!orvane_frontend_flow_set_cup_access(flow, access) || !orvane_frontend_flow_set_extra_cup_access(flow, extra))
            return 0;
    }

    file_handle replay(std::fopen(path, "rb"));
    if (!replay) {
        std::fprintf(stderr, "could not read frontend replay: %s\n", path);
        return 0;
    }
    uint32_t ticks = 0;
    uint8_t cancelled = 0;
    int status = orvane_frontend_input_replay_read_file(replay.get(), flow, &ticks, &cancelled);
    if (status != ORVANE_INPUT_REPLAY_OK) {
        std::fprintf(stderr, "faithful frontend replay rejected: %s\n", orvane_frontend_input_replay_status_name(status));
        return 0;
    }
    size_t character_moves = 0;
    // Bounded by both the event count and the array's capacity, so a count beyond the capacity
    // does not index past the stored events.
    for (uint64_t i = 0; i < flow->event_count && i < ORVANE_FRONTEND_EVENT_CAPACITY; ++i)
        if (flow->events[i].code == 2 && flow->events[i].page == 5) ++character_moves;
    std::printf("faithful frontend replay: PASS ticks=%u page=%u checksum=%08x cancelled=%s character=%u "
                "character-moves=%zu mode=%u cup=%u class=%u course=%u\n",
                ticks, flow->page, orvane_frontend_flow_checksum(flow), cancelled ? "yes" : "no", flow->character_id,
                character_moves, unsigned(flow->mode), unsigned(flow->cup), unsigned(flow->engine_class),
                unsigned(flow->course));
    return 1;
}

// Writes the folder with a trailing slash to `out` and creates it; a folder that already exists is
// accepted. An empty name would give "/" with length 1 and is refused. With a 4096-byte buffer, a
// 4094-character name just fits, and one more is refused. `out` may have been written even when 0
// is returned.
int aid_directory(const char* folder, char* out, size_t size) {
    if (!folder || !out) return 0;
    int length = std::snprintf(out, size, "%s/", folder);
    if (length < 2 || length > 4095 || size_t(length) >= size) return 0;
    return SDL_CreateDirectory(out) ? 1 : 0;
}

int run_direct_time_trial_sdl(const orvane_asset_pack* pack, unsigned course, unsigned character) {
    selected_session* session =
        prepare_selected_session(pack, course, character, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!session) {
        std::fprintf(stderr, "could not prepare Time Trial course=%u character=%u\n", course, character);
        return 1;
    }
    orvane_time_trial_host_result result{};
    // The host borrows the launch record inside the session, so the status is kept in a local and
    // the session is released only after the run ends.
    int status = orvane_recovered_time_trial_host_run(&session->launch, &result);
    release_selected_session(session);
    return status;
}

// Runs the shell with a tour script. The save directory is required, while a null frame directory
// means no capture and skips that check.
int run_menu_tour_smoke(const orvane_asset_pack* pack, const char* save_directory, const char* script,
                        const char* frame_directory, const orvane_settings_overrides* overrides) {
    char save[4096];
    char frames[4096];
    if (!aid_directory(save_directory, save, sizeof save) ||
        (frame_directory && !aid_directory(frame_directory, frames, sizeof frames))) {
        std::fprintf(stderr, "menu tour directory unavailable\n");
        return 1;
    }
    game_shell_aid aid{};
    // Points at the local buffer, which stays valid because `run_game_shell` returns before this
    // function does.
    aid.save_directory = save;
    aid.script = script;
    aid.frame_directory = frame_directory;
    return run_game_shell(pack, &aid, overrides);
}

// Fills a request for `run_game_shell_smoke` from the environment. Returns 0 at the first problem,
// when the request may be partly filled and must not be used.
int shell_smoke_setup(const char* save_directory, shell_smoke_request* out) {
    const char* progress = std::getenv("TOVA_GP_PROGRESS");
    if (!progress || !progress[0]) {
        std::fprintf(stderr, "shell aid requires TOVA_GP_PROGRESS pointing to a scratch save\n");
        return 0;
    }
    if (!aid_directory(save_directory, out->save_directory, sizeof out->save_directory)) {
        std::fprintf(stderr, "shell aid save directory unavailable\n");
        return 0;
    }
    struct variable {
        const char* name;
        unsigned maximum;
        int* target;
    } variables[] = {{"TOVA_SHELL_CUP", 255, &out->cup}, {"TOVA_SHELL_TRACK", 3, &out->track}};
    // -1 marks a variable that is unset. A set one must be decimal and in range: "3" is accepted
    // for the track, "4" is refused, and an empty text is refused too, not treated as unset.
    for (const variable& v : variables) {
        *v.target = -1;
        const char* text = std::getenv(v.name);
        if (!text) continue;
        unsigned value = 0;
        if (!aid_decimal(text, v.maximum, &value)) {
            std::fprintf(stderr, "%s requires a decimal value in0..%u\n", v.name, v.maximum);
            return 0;
        }
        *v.target = int(value);
    }
    return 1;
}

// Cup, class and options are narrowed to a byte, so callers must pass values up to 255; 256 would
// arrive as 0.
int run_quick_run_menu_smoke(const orvane_asset_pack* pack, unsigned cup, unsigned character, unsigned engine_class,
                             unsigned options, int replay, const orvane_settings_overrides* overrides) {
    game_shell_aid aid{};
    aid.cup = uint8_t(cup);
    aid.engine_class = uint8_t(engine_class);
    aid.character = character;
    aid.quick_run = 1;
    aid.quick_run_options = uint8_t(options);
    aid.replay = replay ? 1 : 0;
    return run_game_shell(pack, &aid, overrides);
}

int run_battle_menu_smoke(const orvane_asset_pack* pack, unsigned arena, unsigned character, unsigned engine_class,
                          const orvane_settings_overrides* overrides) {
    game_shell_aid aid{};
    // A battle is addressed through the battle group in place of a cup, with the arena carried in
    // its own field.
    aid.cup = ORVANE_FRONTEND_BATTLE_GROUP;
    aid.engine_class = uint8_t(engine_class);
    aid.character = character;
    aid.battle = 1;
    aid.arena = uint8_t(arena);
    return run_game_shell(pack, &aid, overrides);
}

// Finds where a course or arena sits in the frontend's sets and starts the shell there for 2 to 4
// players. `course` is a course id for a race but a slot within the battle group for a battle.
int run_local_multiplayer_smoke(const orvane_asset_pack* pack, int battle, unsigned players, unsigned course,
                                const orvane_settings_overrides* overrides) {
    if (players < 2 || players > 4) return 1;
    std::unique_ptr<frontend_session> session(new (std::nothrow) frontend_session());
    if (!session || !build_frontend_config(pack, session->slots, session->sets, &session->config)) return 1;
    game_shell_aid aid{};
    // The character comes from the first driver slot of the config, since the command gives none.
    aid.character = session->config.slots[0].character_id;
    aid.quick_run = battle ? 0 : 1;
    aid.battle = battle ? 1 : 0;
    aid.players = uint8_t(players);
    const orvane_frontend_config& config = session->config;
    bool found = false;
    // Stops at the first match. For a race, course id 7 stored in group 1, slot 2 gives cup 1 and
    // track 2; sets in the battle group are passed over even if their id matches.
    for (uint64_t i = 0; i < config.course_set_count && !found; ++i) {
        const orvane_frontend_course_set& set = config.course_sets[i];
        if (!set.present) continue;
        if (!battle && set.group != ORVANE_FRONTEND_BATTLE_GROUP && set.course_id == course) {
            aid.cup = set.group;
            aid.track = set.slot;
            found = true;
        } else if (battle && set.group == ORVANE_FRONTEND_BATTLE_GROUP && set.slot == course) {
            aid.cup = ORVANE_FRONTEND_BATTLE_GROUP;
            aid.arena = set.slot;
            aid.track = set.slot;
            found = true;
        }
    }
    if (!found) {
        std::fprintf(stderr, "local multiplayer smoke: %s %u unavailable\n", battle ? "arena" : "course", course);
        return 1;
    }
    return run_game_shell(pack, &aid, overrides);
}

// Starts a cup through the shell, with progress kept in the file named by the environment. It
// refuses to run without that variable, so a cup is not started without a named save.
int run_gp_cup_menu_smoke(const orvane_asset_pack* pack, unsigned cup, unsigned character, unsigned engine_class,
                          int rate_given, unsigned render_fps, const orvane_settings_overrides* overrides) {
    const char* progress = std::getenv("TOVA_GP_PROGRESS");
    if (!progress || !progress[0]) {
        std::fprintf(stderr, "SDL cup aid requires TOVA_GP_PROGRESS pointing to a scratch save\n");
        return 1;
    }
    const char* seed = std::getenv("TOVA_GP_CUP_FINAL_SEED");
    // An empty value is treated as unset; any other is refused instead of being silently ignored.
    if (seed && seed[0]) {
        std::fprintf(stderr, "Final standings seeds require ORVANE_BUILD_TESTS\n");
        return 1;
    }
    game_shell_aid aid{};
    aid.cup = uint8_t(cup);
    aid.engine_class = uint8_t(engine_class);
    aid.character = character;
    if (!rate_given) return run_game_shell(pack, &aid, overrides);
    // Works on a copy so the caller's overrides stay unchanged. Both the values and their `given`
    // flags are set, because the flags mark which settings count as overridden.
    orvane_settings_overrides rated = *overrides;
    rated.settings.interpolate = 1;
    rated.settings.render_fps = uint16_t(render_fps);
    rated.given[ORVANE_SETTING_INTERPOLATE] = rated.given[ORVANE_SETTING_RENDER_FPS] = 1;
    return run_game_shell(pack, &aid, &rated);
}

// Launches the shell from a request that `shell_smoke_setup` accepted. The request must stay alive
// for the whole call, since the aid borrows its directory buffer.
int run_game_shell_smoke(const orvane_asset_pack* pack, const shell_smoke_request* request, unsigned character,
                         const orvane_settings_overrides* overrides) {
    game_shell_aid aid{};
    aid.character = character;
    aid.shell_route = 1;
    aid.save_directory = request->save_directory;
    // A negative cup or track was not given and leaves the zero from the aid's initialisation, so
    // the shell sees the same value as for an explicit 0.
    if (request->cup >= 0) aid.cup = uint8_t(request->cup);
    if (request->track >= 0) aid.track = uint8_t(request->track);
    return run_game_shell(pack, &aid, overrides);
}
