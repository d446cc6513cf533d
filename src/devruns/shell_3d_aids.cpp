// The 3D aids of the game shell that are not race input: the tour's look at its current token,
// the subframe clock and the aids of the drawn 3D frame.
#include "devruns/shell_3d_aids.h"

#include <SDL3/SDL_render.h>
#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devruns/developer_aids.h"
#include "shell/game_application.h"
#include "devruns/shell_3d_race_aids.h"
#include "base/fnv.h"
#include "course3d_actors/checksum.h"
#include "course3d_actors/sky.h"
#include "host3d/course_host.h"
#include "platform/gpu_device.h"
#include "race3d/time_trial.h"
#include "race3d_state/item_world.h"
#include "ui/modern_menu_host.h"

namespace {

constexpr uint64_t tick_units = ORVANE_FRAME_TICK_UNITS;  // one tick in ns x 262144
constexpr const char* race_aid_refusal = "mesh race aid requires a live compatible 3D race";
constexpr const char* item_aid_refusal = "mesh item capture aid requires a live declared item owner";
constexpr const char* sky_aid_refusal = "sky phase aid requires a live progress TT or two-player speed-pan VS";
constexpr const char* shared_aid_refusal = "K item aid requires a live shared 3D GP race";
// The benchmark reports this one for a failed warm-up, a failed presentation or a world that
// stopped qualifying; the next one is for a failed wait after a batch or a changed checksum.
constexpr const char* benchmark_interrupted = "3D benchmark interrupted or warmup failed";
constexpr const char* benchmark_batch_failed = "3D benchmark immutable/batch completion failed";

// The looks at a token answer 1 (take the press), 0 (look again later) or -1, so a failure needs
// its own value here and cannot share the 0.
int fail(game_application* app, const char* step) {
    game_shell_fail(app, step);
    return -1;
}

// The 3D race or Time Trial the host drives now (both null when none).
struct live_3d {
    orvane_course_3d_host* host;
    // live_tick, player_run, live_ready and live_items ask the race first; there the session
    // counts only while this is null.
    orvane_mesh_race* race;
    orvane_mesh_racer* session;
};

live_3d live_of(orvane_course_3d_host* host) {
    return {host, orvane_course_3d_host_race(host), orvane_course_3d_host_session(host)};
}

// The driven tick: the race's, else the Time Trial run's.
uint32_t live_tick(const live_3d& live) {
    // Without a race or session the 0 carries no meaning, so callers check that something is live
    // before they use the tick.
    return live.race ? live.race->tick : live.session ? live.session->run.tick
                                                      : 0;
}

// Player one's run record (a race or session must be live).
const orvane_mesh_time_trial& player_run(const live_3d& live) {
    return live.race ? live.race->racers[0] : live.session->run;
}

// The 3D race or session is through: its results wait for the tour.
bool live_ready(const live_3d& live) {
    return live.race ? live.race->over != 0 : live.session->run.phase == orvane_mesh_phase_finished;
}

// The item world of the declared item owner: the race's or the Time Trial's, when enabled.
const orvane_mesh_items* live_items(const live_3d& live) {
    // A live race with items switched off answers null here and does not fall through to the Time
    // Trial's items.
    if (live.race) return live.race->items_enabled ? &live.race->worlds.items : nullptr;
    if (live.session && live.host->items_enabled) return &live.host->items;
    return nullptr;
}

// A decimal of at most 32 bits in [begin, end).
bool tick_span(const char* begin, const char* end, uint32_t* value) {
    char digits[16];
    const size_t n = size_t(end - begin);
    // An empty span is refused, which rejects "60,,120" and a trailing comma. 15 digits are more
    // than enough, since the largest 32-bit value, 4294967295, has ten.
    if (n == 0 || n >= sizeof digits) return false;
    // The span ends at a comma inside a longer text, so it is copied out to give aid_decimal a
    // terminated string.
    std::memcpy(digits, begin, n);
    digits[n] = '\0';
    unsigned v = 0;
    if (!aid_decimal(digits, 0xFFFFFFFFu, &v)) return false;
    *value = v;
    return true;
}

// An empty variable counts as unset. The result points into the environment and the aid state
// keeps it, so these variables must not be changed while the aids run.
const char* environment_path(const char* name) {
    const char* text = std::getenv(name);
    return text && text[0] ? text : nullptr;
}

// The GP retry rewind of "G", "J" and "K": 1 when the tour went back to the course's remembered
// press because a retry was used since.
bool retry_rewind(game_application* app, const live_3d& live) {
    if (!live.race || live.host->mode != ORVANE_MESH_MODE_GP) return false;
    const int course = orvane_course_3d_host_gp_course_index(live.host);
    if (course < 0 || course > 3) return false;
    const int credits = orvane_course_3d_host_gp_retry_credits(live.host);
    shell_3d_aid_state& s = app->aid_3d;
    menu_tour_state& tour = app->tour;
    // Three things must hold: the course has a remembered press, that press lies before the
    // current one, and credits have dropped since the last look. With token 12 remembered at 3
    // credits, a look at token 15 with 2 credits goes back to 12; with 3 credits it remembers 15
    // instead.
    const bool rewind =
        s.retry_remembered[course] && s.retry_token[course] < tour.position && credits < s.retry_credits[course];
    if (rewind) {
        ++s.retry_attempt[course];
        std::printf("3D GP aid retry: course=%u token=%zu replaces=%zu attempt=%u\n", unsigned(course),
                    size_t(s.retry_token[course]), size_t(tour.position), s.retry_attempt[course]);
        std::fflush(stdout);
        tour.position = s.retry_token[course];
        tour.waited = 0;
        // Positions repeat after a rewind, so an old acceptance could match again. If the tour
        // goes back to 4 after an 'I' at 5 was accepted (stored as 6), the replayed 'I' would
        // otherwise pass without a look.
        s.accepted_press = 0;
    } else {
        // A press remembered again keeps its attempts; a new one starts from none.
        if (!s.retry_remembered[course] || s.retry_token[course] != tour.position) s.retry_attempt[course] = 0;
        s.retry_token[course] = tour.position;
        s.retry_remembered[course] = 1;
    }
    // Stored on both paths, so one used retry causes one rewind and the replayed press is compared
    // with the lowered count.
    s.retry_credits[course] = credits;
    return rewind;
}

// "I": the declared item owner's player holds one item through two looks on different ticks and
// the settle delay after them.
int item_aid(game_application* app, const live_3d& live) {
    const orvane_mesh_items* items = live_items(live);
    if (!items) return fail(app, item_aid_refusal);
    shell_3d_aid_state& s = app->aid_3d;
    const uint32_t tick = live_tick(live);
    const orvane_mesh_item_inventory_slot& slot = items->inventory.slots[0];
    // A held value of 1 or less, or a slot that still spins, is not a settled item, so the count
    // of looks starts over.
    if (slot.held <= 1 || slot.spinning) {
        s.item_code = 0;
        s.item_looks = 0;
        return 0;
    }
    // A different item restarts the count. Seen first at tick 100 and again at 101, an item is
    // stable from 101 and accepted once SHELL_3D_AID_SETTLE_TICKS more ticks have passed.
    if (slot.held != s.item_code) {
        s.item_code = slot.held;
        s.item_looks = 1;
        s.item_tick = tick;
        return 0;
    }
    // Several frames can be drawn within one tick; looks at the same tick add nothing. The stable
    // tick is set once, when the second look is counted, and later looks leave it alone.
    if (tick != s.item_tick) {
        if (s.item_looks < 2 && ++s.item_looks == 2) s.item_stable_tick = tick;
        s.item_tick = tick;
    }
    if (s.item_looks < 2 || tick - s.item_stable_tick < SHELL_3D_AID_SETTLE_TICKS) return 0;
    std::printf("3D item aid: settled course=%u item=%04x tick=%u\n", live.host->course.course_id,
                unsigned(uint16_t(slot.held)), tick);
    std::fflush(stdout);
    // Cleared so that a later 'I' has to see the item settle from the start. The caller records
    // the acceptance, so this token is not looked at again.
    s.item_code = 0;
    s.item_looks = 0;
    return 1;
}

// The "Y" delay: 1 once SHELL_3D_AID_SETTLE_TICKS passed since the wait began at `tick`.
bool sky_delay_over(shell_3d_aid_state& s, uint32_t tick) {
    // The start is stored plus one, which frees 0 to mean that no wait is running, even for a wait
    // that begins at tick 0. A start at tick 500 is stored as 501 and read back as 500.
    if (s.sky_wait_tick == 0) s.sky_wait_tick = tick + 1;
    return tick - (s.sky_wait_tick - 1) >= SHELL_3D_AID_SETTLE_TICKS;
}

// "Y": the sky of a progress Time Trial once its phase moved, or of a two-player VS whose sky
// pans by itself (no progress controller), after the delay.
int sky_aid(game_application* app, const live_3d& live) {
    if (!live.race && !live.session) return fail(app, sky_aid_refusal);
    shell_3d_aid_state& s = app->aid_3d;
    const orvane_mesh_sky_config& config = live.host->actor_config.sky;
    // The Time Trial keeps its sky state in the host's actors, while the VS race keeps its own in
    // its worlds. The two branches below therefore read different owners, and a configuration that
    // fits neither is refused instead of being waited for.
    const bool progress_trial =
        live.session && config.present && config.progress.present && live.host->actors.sky.present;
    const bool speed_pan_vs = live.race && live.host->mode == ORVANE_MESH_MODE_VS && live.race->human_count == 2 &&
                              live.race->actors && live.race->actors->sky.present && !live.race->actors->sky.progress.present &&
                              live.race->worlds.actor_world.sky.present;
    if (!progress_trial && !speed_pan_vs) return fail(app, sky_aid_refusal);
    const uint32_t course = live.host->course.course_id;
    const uint32_t tick = live_tick(live);
    if (progress_trial) {
        const orvane_mesh_sky_state& sky = live.host->actors.sky;
        // A phase still at 0 also cancels a running delay, so the settle time is counted from a
        // look that found the phase moved.
        if (sky.main.sky_phase == 0) {
            s.sky_wait_tick = 0;
            return 0;
        }
        if (!sky_delay_over(s, tick)) return 0;
        std::printf("3D sky aid: accepted course=%u controller=%u phase=%u tick=%u progress=%u\n", course,
                    unsigned(config.rules.controller), unsigned(sky.main.sky_phase), tick,
                    unsigned(sky.racers[0].progress));
    } else {
        const orvane_mesh_sky_config& race_config = live.race->actors->sky;
        const orvane_mesh_sky_state& sky = live.race->worlds.actor_world.sky;
        if (!sky_delay_over(s, tick)) return 0;
        // Taken once before the loop, so the lines of both racers carry the same checksum of the
        // one shared sky state.
        const unsigned long long checksum = orvane_mesh_sky_checksum(&race_config, &sky);
        for (uint32_t racer = 0; racer < 2; ++racer) {
            orvane_mesh_sky_racer_snapshot snapshot{};
            if (!orvane_mesh_sky_snapshot_racer(&race_config, &sky, racer, 0, &snapshot))
                return fail(app, "sky VS aid snapshot");
            // Racer 0's phase lives in `main` and racer 1's in the first entry of `others`.
            const uint8_t phase = racer == 0 ? sky.main.sky_phase : sky.others[0].sky_phase;
            std::printf("3D sky VS aid: course=%u controller=%u racer=%u tick=%u phase=%u progress=%u yaw=0 "
                        "scroll0=%d scroll1=%d checksum=%016llx\n",
                        course, unsigned(race_config.rules.controller), racer, tick, unsigned(phase),
                        unsigned(sky.racers[racer].progress), int(snapshot.layer_x[0]), int(snapshot.layer_x[1]),
                        checksum);
        }
    }
    std::fflush(stdout);
    // Back to no running wait, so that a later 'Y' serves the full delay again.
    s.sky_wait_tick = 0;
    return 1;
}

}  // namespace

// ---- Set-up ----

int shell_3d_shot_ticks_parse(const char* text, uint32_t ticks[SHELL_3D_SHOT_TICKS], uint32_t* count) {
    // Splits the text at commas: "60,120" gives ticks 60 and 120 and a count of 2. The count is
    // written only when the whole list is good, but `ticks` may be partly filled after a failure,
    // so callers must drop it then.
    if (!text || !ticks || !count) return 0;
    uint32_t n = 0;
    const char* cursor = text;
    for (;;) {
        const char* end = std::strchr(cursor, ',');
        if (!end) end = cursor + std::strlen(cursor);
        // The limit is tested before the entry is parsed, so one tick too many fails without
        // writing past the array.
        if (n == SHELL_3D_SHOT_TICKS || !tick_span(cursor, end, &ticks[n])) return 0;
        ++n;
        if (*end == '\0') break;
        cursor = end + 1;
    }
    *count = n;
    return 1;
}

int shell_3d_aids_setup(game_application* app) {
    shell_3d_aid_state& s = app->aid_3d;
    // Clears the whole aid state, including counters, remembered retries and shot marks, so set-up
    // must come before any other function here that uses it.
    s = shell_3d_aid_state{};
    s.race_shots_dir = environment_path("TOVA_AID_MESH_RACE_SHOTS");
    s.race_shots_every = SHELL_3D_RACE_SHOT_EVERY;
    s.subframe_dir = environment_path("TOVA_AID_MESH_SUBFRAME_DIR");
    const char* from = std::getenv("TOVA_AID_MESH_RACE_SHOTS_FROM");
    const char* every = std::getenv("TOVA_AID_MESH_RACE_SHOTS_EVERY");
    unsigned value = 0;
    // Both texts are checked into a scratch value first, so a bad one leaves the defaults in
    // place. A spacing of 0 is refused because the spacing is used as a divisor.
    if ((from && !aid_decimal(from, 0xFFFFFFFFu, &value)) ||
        (every && (!aid_decimal(every, 0xFFFFFFFFu, &value) || value == 0))) {
        std::fprintf(stderr, "TOVA_AID_MESH_RACE_SHOTS_FROM and _EVERY must be decimal ticks (EVERY at least 1)\n");
        return 0;
    }
    // The same texts passed the check above, so the results of these calls need no second test.
    if (from) aid_decimal(from, 0xFFFFFFFFu, &s.race_shots_from);
    if (every) aid_decimal(every, 0xFFFFFFFFu, &s.race_shots_every);
    const char* shots = std::getenv("TOVA_AID_MESH_SHOTS");
    // The tick shots are written into the subframe folder, so a list without that folder is
    // refused at once and not at the first shot.
    if (shots && (!s.subframe_dir || !shell_3d_shot_ticks_parse(shots, s.shot_ticks, &s.shot_count))) {
        std::fprintf(stderr, "TOVA_AID_MESH_SHOTS requires TOVA_AID_MESH_SUBFRAME_DIR and 1..32 comma-separated ticks\n");
        return 0;
    }
    return 1;
}

// ---- The clock ----

uint64_t shell_3d_aid_clock_step(uint32_t subframes, int world_live, uint64_t* accumulator) {
    // Outside a live world, or with a subframe count other than 2 or 3, the clock moves by the
    // fixed aid step and the accumulator keeps its remainder.
    if (!world_live || (subframes != 2 && subframes != 3)) return GAME_SHELL_AID_STEP_NS;
    const uint64_t divisor = uint64_t(subframes) * 262144u;
    // Divides one tick into 2 or 3 steps without losing the fraction of a nanosecond. At 3
    // subframes the divisor is 786432; the remainder, at most 786431, is carried into the next
    // step, so the steps do not drift away from the tick length over a long race.
    const uint64_t owed = *accumulator + tick_units;
    *accumulator = owed % divisor;
    return owed / divisor;
}

int shell_3d_world_live(game_application* app) {
    const live_3d live = live_of(app->course_host);
    // A race is judged by player one: it stops counting as live once racers[0] leaves the racing
    // phase, even if the race itself is not over. The host's world must be active as well.
    const bool racing = live.race      ? !live.race->over && live.race->racers[0].phase == orvane_mesh_phase_racing
                        : live.session ? live.session->run.phase == orvane_mesh_phase_racing
                                       : false;
    return racing && orvane_course_3d_host_world_active(app->course_host) ? 1 : 0;
}

void shell_3d_aid_clock(game_application* app) {
    shell_3d_aid_state& s = app->aid_3d;
    const uint32_t subframes = app->aid_environment.subframes;
    // Decided once per clock step and then read by shell_3d_aid_alpha, shell_3d_tour_tick_due and
    // fractional_check, so the clock has to be stepped before those are asked about the same
    // frame.
    s.world_live = subframes && shell_3d_world_live(app) ? 1 : 0;
    app->aid_clock_ns += shell_3d_aid_clock_step(subframes, s.world_live, &s.subframe_accumulator);
}

uint32_t shell_3d_aid_alpha(const game_application* app) {
    // The scheduler's fraction between ticks is used only in a live world; elsewhere the value is
    // the constant 0x10000.
    return app->aid_3d.world_live ? orvane_frame_scheduler_alpha(&app->scheduler) : 0x10000u;
}

// ---- The tour's presses ----

int shell_3d_tour_tick_due(const game_application* app, uint64_t now_ns) {
    // Without subframes or a live world there are no in-between frames to skip, so the tour may
    // always go on.
    if (!app->aid_environment.subframes || !app->aid_3d.world_live) return 1;
    // Asks a copy of the scheduler what an update at this time would yield. The real scheduler
    // must stay as it is, or the tick counted here would be missing from the update that follows.
    orvane_frame_scheduler copy = app->scheduler;
    uint16_t values[ORVANE_FRAME_MAX_TICKS];
    uint32_t count = 0, dropped = 0;
    if (orvane_frame_scheduler_update(&copy, now_ns, int(app->running), 0, values, ORVANE_FRAME_MAX_TICKS, &count,
                                      &dropped) != 0)
        return 1;  // the real update reports the clock's fault
    return count > 0 ? 1 : 0;
}

int shell_3d_tour_examine(game_application* app) {
    menu_tour_state& tour = app->tour;
    // A held press finishes; past the script's end the tour reports its end.
    if (tour.hold_remaining) return 1;
    const char token = game_shell_tour_token(app);
    // The zero test has to come first: strchr also finds the terminating zero of its string, so a
    // token of 0 would otherwise pass as one of the 3D tokens.
    if (token == 0 || !std::strchr("GIJKTVY", token)) return 1;
    const live_3d live = live_of(app->course_host);
    shell_3d_aid_state& s = app->aid_3d;
    // The rewind is tried before the acceptance test and the readiness looks, because it changes
    // the position they depend on. After a rewind the 0 ends this look, and the next one reads the
    // token at the new position.
    if ((token == 'G' || token == 'J' || token == 'K') && std::getenv("TOVA_AID_GP_RETRY_TOKENS") &&
        retry_rewind(app, live))
        return 0;
    // An accepted look stays good while the tour is still counting down to the press. The position
    // is stored plus one, so 0 matches no press and the acceptance lapses as soon as the tour
    // moves on.
    if (s.accepted_press == tour.position + 1) return 1;
    // A race launched from the course page starts on the host's next tick, after this look: the
    // race tokens wait for it rather than find no race.
    const bool starting = app->flow.mesh_request != 0 || (live.host && live.host->launch_pending);
    // 'I' and 'Y' are not among the waiting tokens: they are looked at even during a launch, and
    // fail if no suitable race or session is live yet.
    if (starting && std::strchr("GJKTV", token)) return 0;
    const bool any = live.race || live.session;
    switch (token) {
        case 'I':
        case 'Y': {
            const int looked = token == 'I' ? item_aid(app, live) : sky_aid(app, live);
            if (looked > 0) s.accepted_press = tour.position + 1;
            return looked;
        }
        case 'K':
            if (!live.race || live.host->mode != ORVANE_MESH_MODE_GP) return fail(app, shared_aid_refusal);
            return live_ready(live) ? 1 : 0;
        case 'G':
        case 'J':
            if (!any) return fail(app, race_aid_refusal);
            // A running race or Time Trial is waited for here, whereas 'T' below needs something
            // live but not its end.
            return live_ready(live) ? 1 : 0;
        case 'T':
            return any ? 1 : fail(app, race_aid_refusal);
        default: {  // 'V'
            if (!live.session) return fail(app, race_aid_refusal);
            const uint32_t tick = live.session->run.tick;
            // True at the first look for this position or when the tick has moved. While `hold` is
            // set, position 7 looked at twice in tick 240 answers 1 and then 0, and 1 again at
            // tick 241; without `hold` each of these looks answers 1.
            const bool advanced = s.hold_press != tour.position + 1 || tick != s.hold_tick;
            s.hold_tick = tick;
            s.hold_press = tour.position + 1;
            return tour.hold && !advanced ? 0 : 1;
        }
    }
}

// ---- The drawn frame ----

int shell_3d_item_near(const orvane_mesh_items* items, const int32_t position[3]) {
    if (!items || !position) return 0;
    for (const orvane_mesh_item_actor& actor : items->actors) {
        // A serial of 0 marks an entry to pass over.
        if (actor.serial == 0) continue;
        // An actor off the ground counts as near whatever its distance.
        if (!actor.body.grounded) return 1;
        // Positions carry 16 fraction bits. The difference is taken in 64 bits so that far-apart
        // values cannot overflow, and the shift then leaves whole units.
        const int64_t dx = (int64_t(actor.body.position.x) - position[0]) >> 16;
        const int64_t dy = (int64_t(actor.body.position.y) - position[1]) >> 16;
        const int64_t dz = (int64_t(actor.body.position.z) - position[2]) >> 16;
        // Compares squares to avoid a root: 400 is 20 units squared. Offsets of 12 and 15 give 369
        // and are near; 12 and 16 give exactly 400 and are not.
        if (dx * dx + dy * dy + dz * dz < 400) return 1;
    }
    return 0;
}

int shell_3d_race_shot_due(const shell_3d_aid_state* s, uint32_t tick, int item_near) {
    if (!s->race_shots_dir || tick < s->race_shots_from || s->race_shots >= SHELL_3D_RACE_SHOTS) return 0;
    // One tick can be drawn several times but gets one shot. The separate flag is needed because a
    // stored tick of 0 could also mean a shot taken at tick 0.
    if (s->race_shot_taken && s->race_shot_tick == tick) return 0;
    const uint32_t every = item_near ? SHELL_3D_RACE_SHOT_NEAR_EVERY : s->race_shots_every;
    // Shots fall on multiples of the spacing, not at a distance from the last shot: with 60, tick
    // 180 is due and 181 is not. The test for 0 guards the division.
    return every && tick % every == 0 ? 1 : 0;
}

int shell_3d_race_shot_path(char* out, size_t size, const char* folder, uint32_t course, uint32_t tick) {
    const int n = std::snprintf(out, size, "%s/race-%u-%05u.ppm", folder, course, tick);
    // snprintf returns the length it wanted to write, so a result equal to or above the size means
    // a cut path, which is refused. Folder "shots", course 3 and tick 240 give
    // "shots/race-3-00240.ppm".
    return n > 0 && size_t(n) < size ? 1 : 0;
}

uint64_t shell_3d_simulation_checksum(orvane_course_3d_host* host) {
    const live_3d live = live_of(host);
    // Folds the parts in a fixed order, with items and actors only where they exist. The benchmark
    // and fractional_check compare these values to prove that drawing changed nothing, so state
    // that is not folded in here escapes both checks.
    uint64_t hash = TOVA_FNV1A64_OFFSET;
    if (live.race) {
        const orvane_mesh_race& race = *live.race;
        hash = tova_fnv1a64_le(hash, race.tick, 4);
        for (uint32_t i = 0; i < race.racer_count && i < ORVANE_MESH_RACE_RACERS; ++i)
            hash = tova_fnv1a64_le(hash, orvane_mesh_time_trial_checksum(&race.racers[i]), 8);
        if (race.items_enabled) hash = tova_fnv1a64_le(hash, orvane_mesh_items_checksum(&race.worlds.items), 8);
        if (race.actors) hash = tova_fnv1a64_le(hash, orvane_mesh_course_actors_checksum(&race.worlds.actor_world), 8);
        return tova_fnv1a64_le(hash, orvane_mesh_race_battle_checksum(&race), 8);
    }
    // With nothing live the result is a plain 0 and not the hash's starting value.
    if (!live.session) return 0;
    hash = tova_fnv1a64_le(hash, orvane_mesh_time_trial_checksum(&live.session->run), 8);
    if (host->items_enabled) hash = tova_fnv1a64_le(hash, orvane_mesh_items_checksum(&host->items), 8);
    return tova_fnv1a64_le(hash, orvane_mesh_course_actors_checksum(&host->actors), 8);
}

const char* shell_3d_benchmark_run(const shell_3d_benchmark_ops& ops, shell_3d_benchmark_result* out) {
    *out = shell_3d_benchmark_result{};
    char message[256] = "";
    for (uint32_t i = 0; i < SHELL_3D_BENCHMARK_WARMUP; ++i)
        if (!ops.present(ops.context)) {
            std::fprintf(stderr, "3D benchmark warmup: presentation %u failed\n", i);
            return benchmark_interrupted;
        }
    // Waits for the warm-up's work to complete, so that none of it is counted in the first timed
    // batch.
    if (!ops.wait_idle(ops.context, message, sizeof message)) {
        std::fprintf(stderr, "3D benchmark warmup: %s\n", message);
        return benchmark_interrupted;
    }
    if (!ops.info(ops.context, &out->width, &out->height, &out->views)) {
        std::fprintf(stderr, "3D benchmark warmup: %s\n", "the 3D world is not an off-screen racing Time Trial");
        return benchmark_interrupted;
    }
    // The reference for the whole run. It is taken after the warm-up, so the comparison covers the
    // measured batches alone.
    const uint64_t checksum = ops.checksum(ops.context);
    while (out->samples < SHELL_3D_BENCHMARK_SAMPLES) {
        const uint32_t batch = out->batches;
        uint32_t width = 0, height = 0, views = 0;
        // Asked again before each batch to see that the world still qualifies. These sizes are
        // dropped; the ones reported come from the query after the warm-up.
        if (!ops.info(ops.context, &width, &height, &views)) {
            std::fprintf(stderr, "3D benchmark interrupted batch=%u sample=%u\n", batch, out->samples);
            return benchmark_interrupted;
        }
        uint32_t frames = SHELL_3D_BENCHMARK_SAMPLES - out->samples;
        // The last batch takes what is left: with 10 samples to go and a batch size of 16 it would
        // present 10.
        if (frames > SHELL_3D_BENCHMARK_BATCH) frames = SHELL_3D_BENCHMARK_BATCH;
        const uint64_t start = ops.now_ns(ops.context);
        for (uint32_t k = 0; k < frames; ++k) {
            if (!ops.present(ops.context)) {
                std::fprintf(stderr, "3D benchmark interrupted batch=%u sample=%u\n", batch, out->samples);
                return benchmark_interrupted;
            }
            // Counted per successful presentation, so the caller can add the right number to its
            // total even when the run breaks off midway.
            ++out->samples;
        }
        // Splits the time of a batch: up to here it is submission on the CPU, and the wait below
        // brings it to completed work. The checksum is computed after the last clock reading and
        // stays out of both times.
        const uint64_t submitted = ops.now_ns(ops.context);
        if (!ops.wait_idle(ops.context, message, sizeof message)) {
            std::fprintf(stderr, "3D benchmark batch=%u sample=%u: %s\n", batch, out->samples, message);
            return benchmark_batch_failed;
        }
        const uint64_t completed = ops.now_ns(ops.context);
        if (ops.checksum(ops.context) != checksum) {
            std::fprintf(stderr, "3D benchmark batch=%u sample=%u: %s\n", batch, out->samples,
                         "presentation changed the simulation");
            return benchmark_batch_failed;
        }
        out->cpu_submit_ns += submitted - start;
        out->completed_ns += completed - start;
        if (completed - start > out->worst_batch_ns) {
            out->worst_batch_ns = completed - start;
            // The mean frame time within the slowest batch, divided by that batch's own length; it
            // is not the time of the slowest single frame.
            out->worst_batch_frame_ns = out->worst_batch_ns / frames;
        }
        ++out->batches;
    }
    std::printf("3D offscreen completed throughput: width=%zu height=%zu views=%u samples=300 batches=%u "
                "cpu_submit_ns=%llu completed_ns=%llu worst_batch_ns=%llu worst_batch_frame_ns=%llu immutable=1\n",
                size_t(out->width), size_t(out->height), out->views, out->batches,
                static_cast<unsigned long long>(out->cpu_submit_ns), static_cast<unsigned long long>(out->completed_ns),
                static_cast<unsigned long long>(out->worst_batch_ns),
                static_cast<unsigned long long>(out->worst_batch_frame_ns));
    std::fflush(stdout);
    return nullptr;
}

namespace {

// The benchmark over the application's host and the SDL clock. Its presentations draw into the
// off-screen target: each ends with the submission that ends every off-screen frame, and the wait
// for completed work runs outside the target, where the renderer's submitted work is all there is.
int bench_present(void* context) {
    auto* app = static_cast<game_application*>(context);
    // The submission runs only when the layer was drawn, and both must succeed for the
    // presentation to count as a sample.
    return modern_menu_host_present_layer(&app->menu_host, app->renderer, orvane_course_3d_host_render_layer,
                                          app->course_host) &&
           platform_renderer_submit(app->renderer);
}
int bench_wait_idle(void* context, char* message, size_t size) {
    auto* app = static_cast<game_application*>(context);
    // The target is remembered and set again after the wait, even when the wait itself failed, so
    // the next presentation draws to the same place. A failure to restore it overrides the wait's
    // own result.
    SDL_Texture* target = SDL_GetRenderTarget(app->renderer);
    if (target && !SDL_SetRenderTarget(app->renderer, nullptr)) {
        std::snprintf(message, size, "leave the off-screen target: %s", SDL_GetError());
        return 0;
    }
    const int waited = orvane_course_3d_host_wait_idle(app->course_host, message, size);
    if (target && !SDL_SetRenderTarget(app->renderer, target)) {
        std::snprintf(message, size, "enter the off-screen target: %s", SDL_GetError());
        return 0;
    }
    return waited;
}
int bench_info(void* context, uint32_t* width, uint32_t* height, uint32_t* views) {
    return orvane_course_3d_host_benchmark_info(static_cast<game_application*>(context)->course_host, width, height,
                                                views);
}
uint64_t bench_checksum(void* context) {
    return shell_3d_simulation_checksum(static_cast<game_application*>(context)->course_host);
}
uint64_t bench_now(void*) { return SDL_GetTicksNS(); }

// Once, as soon as the host draws a racing off-screen Time Trial.
int benchmark(game_application* app) {
    shell_3d_aid_state& s = app->aid_3d;
    uint32_t width = 0, height = 0, views = 0;
    // A world that does not qualify yet is no failure: the answer is 1 and the next presented
    // frame asks again. The sizes are needed here only for the call.
    if (!app->aid_environment.benchmark || s.benchmark_done ||
        !orvane_course_3d_host_benchmark_info(app->course_host, &width, &height, &views))
        return 1;
    // Set before the run, so a failed benchmark is not started again on a later frame.
    s.benchmark_done = 1;
    const shell_3d_benchmark_ops ops{app, bench_present, bench_wait_idle, bench_info, bench_checksum, bench_now};
    shell_3d_benchmark_result result{};
    const char* failed = shell_3d_benchmark_run(ops, &result);
    app->aid_presentations += result.samples;
    return failed ? game_shell_fail(app, failed) : 1;
}

// Accepts two SDL renderers by name. A missing renderer or name counts as unsuitable, which fails
// fractional_check.
bool fractional_renderer(SDL_Renderer* renderer) {
    const char* name = renderer ? SDL_GetRendererName(renderer) : nullptr;
    return name && (std::strcmp(name, "gpu") == 0 || std::strcmp(name, "opengles2") == 0);
}

// Presentations within one tick leave the simulation alone; moving ticks may be captured.
int fractional_check(game_application* app, const live_3d& live) {
    shell_3d_aid_state& s = app->aid_3d;
    if (!app->aid_environment.subframes || !s.world_live) return 1;
    if (!fractional_renderer(app->renderer)) return game_shell_fail(app, "fractional GPU presentation changed simulation");
    const uint64_t checksum = shell_3d_simulation_checksum(live.host);
    const orvane_mesh_time_trial& run = player_run(live);
    const uint32_t tick = live_tick(live);
    // Compares with the frame presented before, if it showed the same tick. At a new tick the
    // checksum may differ, so it is just stored as the reference for the next frames.
    if (s.presented_valid && s.presented_tick == tick) {
        ++app->aid_between_ticks;
        if (checksum != s.presented_checksum)
            return game_shell_fail(app, "fractional GPU presentation changed simulation");
    }
    s.presented_valid = 1;
    s.presented_tick = tick;
    s.presented_checksum = checksum;
    const orvane_fixed_3d_vec& p = run.kart.position;
    // A kart that stands still looks the same at any fraction between ticks, so such frames are
    // neither counted as moving nor captured.
    const bool moving = p.x != run.previous_position[0] || p.y != run.previous_position[1] ||
                        p.z != run.previous_position[2];
    if (!moving) return 1;
    ++app->aid_moving;
    if (!s.subframe_dir || s.subframe_captures >= SHELL_3D_SUBFRAME_CAPTURES) return 1;
    const uint32_t alpha = live.host->presentation_alpha;
    char path[GAME_SHELL_PATH_SIZE + 64];
    // Tick and alpha together name the file, so frames drawn at different fractions of one tick do
    // not overwrite each other: tick 240 at alpha 32768 gives mesh-subframe-240-32768.ppm.
    std::snprintf(path, sizeof path, "%s/mesh-subframe-%u-%u.ppm", s.subframe_dir, tick, alpha);
    if (!modern_menu_host_write_ppm(&app->menu_host, path)) return game_shell_fail(app, "fractional mesh frame capture");
    ++s.subframe_captures;
    std::printf("3D subframe capture: tick=%u alpha=%u checksum=%016llx\n", tick, alpha,
                static_cast<unsigned long long>(checksum));
    return 1;
}

int race_shot(game_application* app, const live_3d& live) {
    shell_3d_aid_state& s = app->aid_3d;
    const uint32_t tick = live_tick(live);
    const orvane_mesh_time_trial& run = player_run(live);
    const int32_t kart[3] = {run.kart.position.x, run.kart.position.y, run.kart.position.z};
    // Nearness is measured from player one's kart, and a live item near it switches the shots to
    // their other spacing.
    if (!shell_3d_race_shot_due(&s, tick, shell_3d_item_near(live_items(live), kart))) return 1;
    char path[GAME_SHELL_PATH_SIZE + 64];
    if (!shell_3d_race_shot_path(path, sizeof path, s.race_shots_dir, live.host->course.course_id, tick) ||
        !modern_menu_host_write_ppm(&app->menu_host, path))
        return game_shell_fail(app, "3D race shot capture");
    // The count and the tick are stored after a successful write; shell_3d_race_shot_due reads
    // them to hold the limit and to skip repeats within a tick.
    ++s.race_shots;
    s.race_shot_tick = tick;
    s.race_shot_taken = 1;
    return 1;
}

int tick_shots(game_application* app, const live_3d& live) {
    shell_3d_aid_state& s = app->aid_3d;
    const uint32_t tick = live_tick(live);
    for (uint32_t i = 0; i < s.shot_count; ++i) {
        // A shot is due from its tick onward, so a tick that was never drawn is made up for at the
        // next frame. With 60 and 120 listed and a first frame at tick 121, both files are written
        // from that frame.
        if (((s.shots_taken >> i) & 1u) || tick < s.shot_ticks[i]) continue;
        // One bit per list entry, set before the write. The shift limits the list to 32 entries.
        s.shots_taken |= 1u << i;
        char path[GAME_SHELL_PATH_SIZE + 64];
        std::snprintf(path, sizeof path, "%s/mesh-shot-%lu.ppm", s.subframe_dir, static_cast<unsigned long>(s.shot_ticks[i]));
        if (!modern_menu_host_write_ppm(&app->menu_host, path)) return game_shell_fail(app, "3D shot capture");
        // The file name holds the tick asked for, while the log line gives the tick that was
        // drawn.
        std::printf("3D shot: tick=%u file=%s\n", tick, path);
    }
    return 1;
}

}  // namespace

int shell_3d_aids_presented(game_application* app) {
    if (!app->aid) return 1;
    // Runs before the live world is looked up and checked, since it presents many frames of its
    // own; the checks and captures below then work on the frame it leaves behind.
    if (!benchmark(app)) return 0;
    const live_3d live = live_of(app->course_host);
    if (!live.race && !live.session) return 1;
    // The order matters: the simulation check comes first, and a failure in one step keeps the
    // later ones from writing their files.
    return fractional_check(app, live) && race_shot(app, live) && tick_shots(app, live) ? 1 : 0;
}
