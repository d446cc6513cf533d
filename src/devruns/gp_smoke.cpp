// "--gp-smoke" and "--gp-smoke-all": one Pallo GP race driven by the automatic driver, headless,
// with the item counters that show the rivals and the player really used their items.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "devruns/developer_runs.h"
#include "mods/mod_identity.h"
#include "pack/course_open.h"
#include "pack/gp_rules.h"
#include "gp2d/gp_session_aids.h"
#include "gp2d/gp_roster.h"
#include "gp2d/gp_session.h"
#include "gp2d/gp_session_snapshot.h"
#include "scoring/driving_quality.h"

namespace {

// Counts successful ticks only, and ends a race in which the awaited racers never finish.
constexpr uint32_t gp_smoke_tick_limit = 60000;

// What the run counts tick by tick over the item pools.
struct gp_smoke_counters {
    // The fields ending in _ticks rise by at most 1 per tick, so they measure how long something
    // was present, not how many there were.
    uint32_t star_ticks = 0;
    uint32_t mushroom_ticks = 0;
    uint32_t green_ticks = 0;
    uint32_t red_ticks = 0;
    uint32_t retained_red_ticks = 0;
    uint32_t banana_ticks = 0;
    uint32_t banana_flight_ticks = 0;
    uint32_t retained_banana_ticks = 0;
    // The hit counts are raised per actor instead, so two shells reporting a hit in the same tick
    // add 2.
    uint32_t green_hits = 0;
    uint32_t red_hits = 0;
    uint32_t banana_hits = 0;
    uint32_t cpu_red_ticks = 0;
    uint32_t cpu_nettik_ticks = 0;
    uint32_t cpu_green_ticks = 0;
    uint32_t cpu_banana_ticks = 0;
    uint32_t cpu_banana_flight_ticks = 0;
    // Counts shells as they appear: a shell that stays live for many ticks adds 1 here, while
    // cpu_red_ticks goes on rising.
    uint32_t cpu_reds = 0;
    uint32_t cpu_nettiks = 0;
    bool red_live[ORVANE_GP_ITEM_POOL_SIZE] = {};  // a slot's shell was live on the last tick
};

uint32_t finished_racers(const orvane_gp_race_roster& roster) {
    uint32_t n = 0;
    for (const orvane_gp_racer& r : roster.racers)
        if (r.flags & ORVANE_GP_RACER_FINISHED) ++n;
    return n;
}

// One tick's look at the pools: a family counts once per tick for the player and once for the
// rivals, whatever the number of live actors.
void count_tick(const orvane_gp_race_session& s, gp_smoke_counters* c) {
    const orvane_gp_race_roster& roster = s.roster;
    // In the pairs, index 0 is the player and index 1 stands for the seven rivals together.
    bool green[2] = {}, red[2] = {}, nettik = false, retained_red = false;
    bool banana[2] = {}, flight[2] = {}, retained_banana = false;
    for (uint32_t i = 0; i < ORVANE_GP_ITEM_POOL_SIZE; ++i) {
        const orvane_gp_pooled_green_shell& g = roster.green_shells[i];
        if (g.shell.active) {
            // Owner 0 is the player, matching racers[0] in the roster; any other owner counts as a
            // rival.
            green[g.owner == 0 ? 0 : 1] = true;
            if (g.owner == 0 && g.shell.hit_result == 2) ++c->green_hits;
        }
        const orvane_gp_pooled_red_shell& r = roster.red_shells[i];
        if (r.shell.active) {
            const int who = r.owner == 0 ? 0 : 1;
            red[who] = true;
            if (who == 1 && r.shell.nettik) nettik = true;
            // Only the change from empty to live counts as a new shell. If a rival's shell holds
            // slot 3 from tick 10 to tick 40, it adds 1 to cpu_reds and, with no other rival shell
            // about, 31 to cpu_red_ticks.
            if (who == 1 && !c->red_live[i]) {
                ++c->cpu_reds;
                // Read only on the tick the shell appears, so each shell is sorted once.
                if (r.shell.nettik) ++c->cpu_nettiks;
            }
            if (who == 0 && (r.shell.state == 2 || r.shell.state == 12 || r.shell.state == 13)) retained_red = true;
            if (who == 0 && r.shell.hit_result == 2) ++c->red_hits;
        }
        // Must follow the test above, which needs the previous tick's value, and must run for
        // empty slots too, or a reused slot would not count as a new shell.
        c->red_live[i] = r.shell.active != 0;
        const orvane_gp_pooled_banana& b = roster.bananas[i];
        if (b.banana.active) {
            const int who = b.owner == 0 ? 0 : 1;
            banana[who] = true;
            if (b.banana.state == 5) flight[who] = true;
            if (who == 0 && b.banana.state == 1) retained_banana = true;
            if (who == 0 && b.banana.hit_result == 2) ++c->banana_hits;
        }
    }
    // A bool adds 0 or 1, which is what limits each family to one count per tick: three live rival
    // greens still add 1.
    c->green_ticks += green[0];
    c->cpu_green_ticks += green[1];
    c->red_ticks += red[0];
    c->cpu_red_ticks += red[1];
    c->cpu_nettik_ticks += nettik;
    c->retained_red_ticks += retained_red;
    c->banana_ticks += banana[0];
    c->cpu_banana_ticks += banana[1];
    c->banana_flight_ticks += flight[0];
    c->cpu_banana_flight_ticks += flight[1];
    c->retained_banana_ticks += retained_banana;
    const orvane_gp_racer& player = roster.racers[0];
    // The star and mushroom counts come from the player's own state, not from the pools.
    if (player.star_timer) ++c->star_ticks;
    if (player.status_word & 0x20) ++c->mushroom_ticks;
}

void print_racers(FILE* out, const orvane_gp_race_roster& roster) {
    for (uint32_t k = 0; k < ORVANE_GP_RACERS; ++k) {
        // Positions are printed in whole units: 6619136 / 65536 gives 101. The division drops the
        // fraction toward zero, so -98304 prints as -1. The speed stays in its raw 16.16 form.
        const orvane_gp_racer& r = roster.racers[k];
        std::fprintf(out,
                     "racer=%u pos=%d,%d speed=%d flags=%08x checkpoint=%u wrap=%u mode=%u hop=%u response=%u "
                     "recovery=%02x target=%d,%d resample=%u item=%04x roulette=%u\n",
                     k, int(r.position_x_q16 / 65536), int(r.position_y_q16 / 65536), int(r.speed_q16),
                     unsigned(r.flags), unsigned(r.route_row), unsigned(r.lap), unsigned(r.steering_driver_mode),
                     unsigned(r.hop_mode), unsigned(r.steering_response_status), unsigned(r.recovery_flags_74 & 0xFF),
                     int(r.target_x), int(r.target_y), unsigned(r.behaviour_row), unsigned(r.item_slot.item),
                     unsigned(r.item_slot.spinning));
    }
}

}  // namespace

// Opens the content, starts the session, ticks it to an end and prints the report. Bad content or
// a missing HUD returns early with its own line; a later error is kept in status and still reaches
// the full report as a FAIL.
int run_gp_smoke(const orvane_asset_pack* pack, unsigned course, unsigned character, int all, unsigned engine_class,
                 uint8_t scoring_rule) {
    // The allocations give null instead of throwing, and the single test below covers all six
    // before anything uses them.
    std::unique_ptr<orvane_recovered_race> race(new (std::nothrow) orvane_recovered_race());
    std::unique_ptr<orvane_race_rules> rules(new (std::nothrow) orvane_race_rules());
    std::unique_ptr<orvane_gp_race_session> session(new (std::nothrow) orvane_gp_race_session());
    std::unique_ptr<orvane_presentation_store> store(new (std::nothrow) orvane_presentation_store());
    std::unique_ptr<orvane_presentation> presentation(new (std::nothrow) orvane_presentation());
    std::unique_ptr<orvane_gp_race_snapshot> snapshot(new (std::nothrow) orvane_gp_race_snapshot());
    orvane_content_selection selection{};
    // Read once, so the race and its presentation are opened with the same mirror setting.
    const int mirror = orvane_mod_identity_mirror();
    // The order matters because the test stops at the first failure: the race needs the selection,
    // and the presentation needs both the selection and the opened race and rules.
    if (!race || !rules || !session || !store || !presentation || !snapshot ||
        orvane_content_registry_select(pack, course, character, &selection) != ORVANE_CONTENT_OK ||
        orvane_course_open_race(pack, &selection, race.get(), rules.get(), mirror) != 0 ||
        orvane_course_open_presentation(pack, &selection, race.get(), rules.get(), store.get(), presentation.get(),
                                        mirror) != 0) {
        std::fprintf(stderr, "GP smoke selection failed course=%u character=%u\n", course, character);
        return 0;
    }

    const uint8_t slot = static_cast<uint8_t>(rules->setup.record_key.words[6]);
    // A status other than 0 skips the remaining set-up and the loop, then goes straight to the
    // report.
    uint32_t status = uint32_t(orvane_gp_race_session_init_engine_grid_order(session.get(), rules.get(), slot, nullptr,
                                                                             uint8_t(engine_class)));
    if (status == 0 && orvane_gp_race_session_configure_hud(session.get(), &presentation->gp_race_hud,
                                                            &presentation->hud) != 0) {
        std::fprintf(stderr, "GP smoke course=%u: missing HUD clock owner; reimport your ROM.\n", course);
        return 0;
    }
    if (status == 0) {
        session->rating_level = scoring_rule;
        // Eight zero totals stand for a cup in which nobody has scored yet. A refused set-up shows
        // as status 4 in the report.
        const uint8_t no_points[8] = {};
        if (orvane_gp_race_roster_apply_cup_ai_setup(&session->roster, no_points, 0, uint8_t(engine_class)) != 0)
            status = 4;
    }

    gp_smoke_counters counters;
    uint32_t ticks = 0;
    uint32_t phase = 0;
    int finished = 0;
    while (status == 0 && ticks < gp_smoke_tick_limit) {
        // The driver looks at the session before the tick and gets the number of ticks already
        // done, so the first call sees 0.
        const uint16_t control = orvane_gp_race_smoke_control(session.get(), ticks);
        status = uint32_t(orvane_gp_race_session_tick(session.get(), control, &phase));
        // A failed tick is neither counted nor looked at, so ticks stays at the number that
        // succeeded.
        if (status != 0) break;
        ++ticks;
        count_tick(*session, &counters);
        // Without `all` the finished phase is enough. With it the race runs on past the player's
        // finish until all eight racers carry the flag, or until the tick limit ends the loop.
        if (phase == ORVANE_RACE_PHASE_FINISHED && (!all || finished_racers(session->roster) == ORVANE_GP_RACERS)) {
            finished = 1;
            break;
        }
    }
    // Taken after failed runs as well, because the report reads the laps, the driver and the rank
    // from it.
    const bool snapped = orvane_gp_race_session_snapshot(session.get(), snapshot.get()) == 0;
    const orvane_gp_race_snapshot& n = *snapshot;
    const uint32_t racers_finished = finished_racers(session->roster);
    // Reaching the finished phase does not pass by itself: the snapshot must have worked and its
    // completed laps must equal the lap count.
    const bool pass = status == 0 && finished && snapped && n.laps_completed == n.lap_count &&
                      (!all || racers_finished == ORVANE_GP_RACERS);

    const orvane_gp_race_roster& roster = session->roster;
    const uint32_t* items = roster.item_counters;
    // Chosen once for the whole report, so the racer lines go to the same stream as the verdict.
    FILE* out = pass ? stdout : stderr;
    // Joins two sources: the tick counts gathered by count_tick and the totals the roster keeps
    // itself. Arguments must stay in the order of the labels, since printf pairs them by position.
    std::fprintf(out,
                 "GP smoke: %s course=%u character=%u status=%u ticks=%u phase=%u laps=%u/%u driver=%d finished=%u/8 "
                 "star_ticks=%u mushroom_ticks=%u player_mushrooms=%u triple_greens=%u triple_reds=%u green_ticks=%u "
                 "red_ticks=%u retained_red_ticks=%u green_hits=%u red_hits=%u banana_ticks=%u "
                 "banana_flight_ticks=%u retained_banana_ticks=%u banana_hits=%u coins=%u fantels=%u thefts=%u "
                 "cpu_mushrooms=%u cpu_stars=%u cpu_reds=%u cpu_red_ticks=%u cpu_nettiks=%u cpu_nettik_ticks=%u "
                 "cpu_greens=%u cpu_green_ticks=%u cpu_bananas=%u cpu_banana_ticks=%u cpu_banana_flight_ticks=%u "
                 "lightning_uses=%u player_lightning_hits=%u\n",
                 pass ? "PASS" : "FAIL", course, character, status, ticks, unsigned(phase), unsigned(n.laps_completed),
                 unsigned(n.lap_count), int(n.driver.steering_driver_mode), racers_finished, counters.star_ticks,
                 counters.mushroom_ticks, items[ORVANE_GP_COUNTER_PLAYER_MUSHROOMS],
                 items[ORVANE_GP_COUNTER_TRIPLE_GREENS], items[ORVANE_GP_COUNTER_TRIPLE_REDS], counters.green_ticks,
                 counters.red_ticks, counters.retained_red_ticks, counters.green_hits, counters.red_hits,
                 counters.banana_ticks, counters.banana_flight_ticks, counters.retained_banana_ticks,
                 counters.banana_hits, unsigned(roster.racers[0].coins), roster.fantel_uses, roster.fantel_thefts,
                 items[ORVANE_GP_COUNTER_CPU_MUSHROOMS], items[ORVANE_GP_COUNTER_CPU_STARS], counters.cpu_reds,
                 counters.cpu_red_ticks, counters.cpu_nettiks, counters.cpu_nettik_ticks, roster.cpu_greens,
                 counters.cpu_green_ticks, items[ORVANE_GP_COUNTER_CPU_BANANAS], counters.cpu_banana_ticks,
                 counters.cpu_banana_flight_ticks, roster.lightning_block.lightning_uses,
                 roster.lightning_block.player_lightning_hits);
    std::fprintf(out, "GP driving outcome: rank=%u rescues=%u race_ticks=%u\n", unsigned(n.rank),
                 unsigned(n.rescue_count), unsigned(n.elapsed_ticks));
    // Only a failed run adds this line, which shows where the session and the player stood when
    // the loop ended.
    if (!pass) {
        const orvane_gp_racer& player = roster.racers[0];
        std::fprintf(out,
                     "GP state: roster_stage=%u phase=%u script=%u callback=%u requests=%04x height=%d hop=%u "
                     "rescues=%u target=%d,%d\n",
                     unsigned(session->tick_stage), unsigned(phase), session->script_hooks ? 1u : 0u, 0u,
                     unsigned(player.item_requests), int(n.driver.height_q16), unsigned(player.hop_mode),
                     unsigned(n.rescue_count), int(player.target_x), int(player.target_y));
    }
    print_racers(out, roster);
    return pass ? 1 : 0;
}
