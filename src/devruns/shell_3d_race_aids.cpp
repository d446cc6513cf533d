// The 3D race aids of a menu tour (see shell_3d_race_aids.h).
#include "devruns/shell_3d_race_aids.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/game_application.h"
#include "devruns/game_shell_aids.h"
#include "course3d_actors/sky.h"
#include "platform/menu_input.h"
#include "host3d/course_host.h"
#include "race3d/race_session.h"
#include "race3d/route_aid_items.h"

namespace {

// The item word holds three one-byte fields: use in byte 0, aim down in byte 1 and aim up in byte
// 2. The Battle branch of the shared aid builds the same layout with shifts, so these constants
// and those shifts must change together. A use with the aim up is 0x10001.
constexpr uint32_t item_use = 0x1;
constexpr uint32_t item_back = 0x100;
constexpr uint32_t item_forward = 0x10000;
// The part of an input word that a pilot owns: the signed steering in the low 16 bits and the
// accelerate, brake and hop buttons above it. Bits outside this mask belong to whoever filled the
// word first.
constexpr uint32_t driving_bits = 0xFFFFu | orvane_course_3d_input_accelerate | orvane_course_3d_input_brake |
                                  orvane_course_3d_input_hop;

// strchr also matches the terminating zero of its string, so without the first test the token 0,
// meaning no token, would count as a member of every list.
bool one_of(char token, const char* tokens) { return token != 0 && std::strchr(tokens, token) != nullptr; }

// The items press during the first 30 of every 120 ticks.
bool press_window(uint32_t tick) { return tick % 120 < 30; }

// Replaces the steering and the three driving buttons and keeps the other bits of `input`, so
// buttons set before the pilot ran survive it. Stray bits in `output` are masked off for the same
// reason.
orvane_course_3d_local_input with_driving(orvane_course_3d_local_input input, uint32_t output) {
    return (input & ~driving_bits) | (output & driving_bits);
}

orvane_mesh_drive_input drive_of(orvane_course_3d_local_input input) {
    return {orvane_course_3d_input_steering(input), uint16_t(input >> 16)};
}

// The steering goes through uint16_t so that a negative value does not sign-extend into the
// buttons: -1 becomes 0x0000FFFF, not 0xFFFFFFFF. Of the buttons in `d`, those outside the driving
// mask are dropped and the ones in `input` stay.
orvane_course_3d_local_input input_of(orvane_course_3d_local_input input, const orvane_mesh_drive_input& d) {
    return with_driving(input, uint32_t(uint16_t(d.steering)) | (uint32_t(d.buttons) << 16));
}

// The race in progress has a new session when its course changed or its tick went back (a retry):
// the pilots, the seek and the reported lines start again. The sky's pending retry stays.
void follow_session(shell_3d_race_aid_state& s, uint32_t course_id, uint32_t tick) {
    // An equal tick is the same session held by a pause, so it resets nothing; from last tick 500,
    // tick 500 keeps the state and tick 3 clears it. This has to run before fresh_tick, which
    // overwrites the last tick compared here.
    if (s.course_id == course_id && (!s.seen || tick >= s.last_tick)) return;
    // The remembered sky is compared with the sky that runs after the retry, so it must outlive
    // the reset the retry causes. The previous button word is kept as well, or a button held
    // across the reset would look newly pressed.
    const shell_3d_race_aid_state kept = s;
    s = shell_3d_race_aid_state{};
    s.course_id = course_id;
    s.sky_pending = kept.sky_pending;
    s.sky_tick = kept.sky_tick;
    s.sky_phase = kept.sky_phase;
    s.sky_other_phase = kept.sky_other_phase;
    s.previous_word = kept.previous_word;
}

// 1 once per tick value: the lines of a tick print once even when the host holds it (paused).
bool fresh_tick(shell_3d_race_aid_state& s, uint32_t tick) {
    // A reset by follow_session clears `seen`, so the first tick of a new session is fresh even
    // when its number equals the last one of the session before.
    const bool fresh = !s.seen || tick != s.last_tick;
    s.seen = 1;
    s.last_tick = tick;
    return fresh;
}

// Builds the view the pilots' helpers share, here for the single-kart session. The racer is a
// copy, while the item and actor pointers lead into the host and stay null when the session runs
// without them; the hazard seek tests for that. A GP course of -1 means no GP.
shell_3d_pilot_view session_view(orvane_course_3d_host* h, const orvane_mesh_racer& session) {
    shell_3d_pilot_view v{};
    v.racer = session;
    v.player = 0;
    v.course_id = h->course.course_id;
    v.mode = h->mode;
    v.tick = session.run.tick;
    v.gp_course = -1;
    if (h->items_enabled) {
        v.items = &h->items;
        v.item_rules = &h->item_rules;
    }
    if (h->trial_declares_actors) {
        v.actor_config = &h->actor_config;
        v.actors = &h->actors;
        v.actor_events = &h->hazard_events;
    }
    return v;
}

// The same view for one player of a shared race. Rules, actor configuration and worlds come from
// the race itself, not from the host's session fields, so that both kinds of run can go through
// the same seek, segment and trace code.
shell_3d_pilot_view race_view(orvane_course_3d_host* h, const orvane_mesh_race& race, uint32_t player) {
    shell_3d_pilot_view v{};
    v.racer = orvane_mesh_race_view(race, player);
    v.player = player;
    v.course_id = h->course.course_id;
    v.mode = race.mode;
    v.tick = race.tick;
    v.gp_course = orvane_course_3d_host_gp_course_index(h);
    if (race.items_enabled) {
        v.items = &race.worlds.items;
        v.item_rules = race.item_rules;
    }
    if (race.actors) {
        v.actor_config = race.actors;
        v.actors = &race.worlds.actor_world;
        v.actor_events = &race.worlds.actor_events;
    }
    return v;
}

// The route line of a racer's kart.
struct kart_line {
    uint32_t lap, gate;
    int32_t pos[3];
    int32_t speed;
};
// The checkpoint is cast to unsigned, so a negative one, as in a Battle arena, would come out as a
// huge gate number. The shared aid therefore leaves its route lines out in Battle.
kart_line line_of(const orvane_mesh_time_trial& run) {
    return {run.laps, uint32_t(run.checkpoint), {run.kart.position.x, run.kart.position.y, run.kart.position.z}, run.kart.speed};
}

// A changed route of a player's pilot.
void report_route(shell_3d_race_aid_state& s, const shell_3d_pilot_view& v) {
    const orvane_mesh_time_trial_pilot_state& pilot = s.pilots[v.player];
    if (!pilot.valid || pilot.controller.route < 0) return;
    const uint32_t route = uint32_t(pilot.controller.route);
    // The route is stored plus one, so the zero of a cleared state means that nothing was reported
    // yet. Route 0 is stored as 1, and its first appearance still prints.
    if (s.routes[v.player] == route + 1) return;
    s.routes[v.player] = route + 1;
    std::printf("3D route aid: course=%u mode=%u player=%u route=%u tick=%u\n", v.course_id, v.mode, v.player, route,
                v.tick);
}

// The sky of the running session or race, with its configuration; null without one.
const orvane_mesh_sky_state* running_sky(orvane_course_3d_host* h, const orvane_mesh_sky_config** config) {
    *config = &h->actor_config.sky;
    // A shared race takes precedence: when it has no actors the answer is null, without a fall
    // back to the session. `*config` is set before any return, so the caller can hand it to the
    // checksum whenever a sky comes back.
    if (orvane_mesh_race* race = orvane_course_3d_host_race(h)) return race->actors ? &race->worlds.actor_world.sky : nullptr;
    if (orvane_course_3d_host_session(h) && h->trial_declares_actors) return &h->actors.sky;
    return nullptr;
}

void remember_sky(game_application* app, uint16_t word) {
    shell_3d_race_aid_state& s = app->race_aid;
    // Keeps the buttons that are down now and were up at the last call, so holding A over several
    // frames counts as one press.
    const uint16_t pressed = uint16_t(word & ~s.previous_word);
    s.previous_word = word;
    const orvane_mesh_sky_config* config = nullptr;
    const orvane_mesh_sky_state* sky = running_sky(app->course_host, &config);
    // The pending sky is checked before a new press is recorded. The other way round, the press
    // would replace the remembered tick with the current one, and a sky that had just gone back
    // would no longer be seen as earlier.
    if (s.sky_pending) mesh_sky_retry_after(app, s.sky_tick, s.sky_phase, s.sky_other_phase);
    if (!(pressed & ORVANE_BUTTON_A) || !sky || !sky->present) return;
    s.sky_pending = 1;
    s.sky_tick = sky->tick;
    s.sky_phase = sky->main.sky_phase;
    s.sky_other_phase = sky->others[0].sky_phase;
}

int fail(game_application* app, const char* step) { return game_shell_fail(app, step); }

// "V": full throttle and full right steering off the course until the first respawn.
int natural_fall(game_application* app, orvane_mesh_racer* session, orvane_course_3d_local_input* input) {
    shell_3d_race_aid_state& s = app->race_aid;
    if (!session) return fail(app, "3D Time Trial natural fall aid did not respawn");
    const orvane_mesh_time_trial& run = session->run;
    follow_session(s, app->course_host->course.course_id, run.tick);
    const bool fresh = fresh_tick(s, run.tick);
    // A racing kart with hold ticks left is taken as respawning. The flag then stays set until
    // follow_session sees a new session, so the aid does not drive off the course again after the
    // hold ends.
    if (!s.respawned && run.phase == orvane_mesh_phase_racing && run.kart.hold_ticks > 0) {
        s.respawned = 1;
        if (fresh) std::printf("3D route aid: natural respawn course=%u tick=%u\n", session->course->course_id, run.tick);
    }
    // This comes before the tick limit, so a run that has respawned is never failed for lasting
    // longer. Clearing the driving bits leaves the kart without throttle or steering while other
    // buttons pass through.
    if (s.respawned) {
        *input &= ~driving_bits;
        return 1;
    }
    if (run.tick > SHELL_3D_AID_FALL_TICKS) return fail(app, "3D Time Trial natural fall aid did not respawn");
    *input &= ~driving_bits;
    // 32767 is the largest positive 16-bit steering value and fills just the low half of the word.
    // Outside the racing phase the driving bits stay cleared.
    if (run.phase == orvane_mesh_phase_racing) *input |= orvane_course_3d_input_accelerate | 32767u;
    return 1;
}

// The item press of a shared race's player by the token, with the aim alternating every 240 ticks.
uint32_t shared_item(game_application* app, const shell_3d_pilot_view& v, char token, uint32_t input) {
    if (token == 'J') return 0;
    const uint32_t tick = v.tick;
    uint32_t press = 0;
    if (token == 'G') press = press_window(tick) ? 1 : 0;
    if (token == 'K') press = tick % 120 == 0 ? 1 : 0;
    if (token == 'T') press = tick % 120 == 0 && v.mode == orvane_mesh_mode_gp ? 1 : 0;
    if (token == 'G' && v.items && v.item_rules && v.mode != orvane_mesh_mode_battle) {
        const uint32_t r = v.player;
        const orvane_mesh_time_trial_pilot_state& pilot = app->race_aid.pilots[r];
        // The timed press goes in as a proposal and the result replaces it. The defensive hold
        // below then receives that result, so swapping the two calls would change which of them
        // decides last.
        press = orvane_mesh_time_trial_pilot_item_press_rules(&v.racer, &pilot, &v.items->inventory.slots[r],
                                                              &v.items->status.racers[r], v.item_rules, input,
                                                              uint8_t(press));
        press = orvane_mesh_time_trial_pilot_defensive_hold(v.items, &v.racer.run, v.item_rules, r, input,
                                                            uint8_t(press));
    }
    if (v.player == 0 && game_shell_hazard_seek_live(app))
        press = orvane_mesh_time_trial_pilot_seek_item(&app->race_aid.seek, uint8_t(press));
    // The aim is sent even without a press. Ticks 0 to 239 aim forward, 240 to 479 back, and so
    // on. For "K" with no live seek, tick 360 is a multiple of 120 and 360 / 240 is 1, which gives
    // 0x101: use, aimed back.
    return (press ? item_use : 0) | ((tick / 240) % 2 ? item_back : item_forward);
}

// Collects the item actors of `racer` into the three slot masks of the Battle report.
void actor_masks(const orvane_mesh_items& items, uint32_t racer, game_shell_battle_aid_racer& out) {
    for (uint32_t i = 0; i < ORVANE_MESH_ITEM_ACTORS; ++i) {
        const orvane_mesh_item_actor& a = items.actors[i];
        // A slot with serial zero or of the free kind holds no actor, and its owner and target
        // fields must not be counted.
        if (a.serial == 0 || a.kind == ORVANE_MESH_ITEM_ACTOR_FREE) continue;
        // Slot i takes bit i of a 64-bit mask, so the number of item actor slots must not exceed
        // 64.
        const uint64_t bit = uint64_t{1} << i;
        if (a.owner == racer && a.kind == ORVANE_MESH_ITEM_ACTOR_HELD) out.actors_held |= bit;
        if (a.owner == racer && a.kind == ORVANE_MESH_ITEM_ACTOR_DEPLOYING) out.actors_orbit |= bit;
        // Pending actors are picked by whom they target, not by who owns them. The range test
        // leans on the order of the kinds: one added between moving and locking would be counted
        // here too.
        if (a.target == racer && a.kind >= ORVANE_MESH_ITEM_ACTOR_MOVING && a.kind <= ORVANE_MESH_ITEM_ACTOR_LOCKING)
            out.actors_pending |= bit;
    }
}

}  // namespace

// Gives the script character at the tour's position, or 0 without an aid, without a script or past
// its end. The aids treat 0 as no match and leave the input alone.
char game_shell_tour_token(const game_application* app) {
    if (!app->aid || !app->aid->script) return 0;
    const char* script = app->aid->script;
    return app->tour.position < std::strlen(script) ? script[app->tour.position] : 0;
}

// Drives the single-kart session for the current token and returns 1 when the tour may go on. The
// route pilot writes the driving bits first, a live hazard seek may then bend them, and a scripted
// segment replaces them last; the trace follows so that it shows the input the kart really gets. A
// token outside the list, or a host that is not driving, leaves everything as it was.
int game_shell_mesh_race_aid(game_application* app, uint16_t word, orvane_course_3d_local_input* input,
                             uint32_t* item) {
    const char token = game_shell_tour_token(app);
    if (!one_of(token, "GIJTYV") || !orvane_course_3d_host_driving(app->course_host)) return 1;
    orvane_course_3d_host* h = app->course_host;
    orvane_mesh_racer* session = orvane_course_3d_host_session(h);
    // "V" is handled before the null test because a missing session is a failure for the fall,
    // while the other tokens simply let the tour go on.
    if (token == 'V') return natural_fall(app, session, input);
    if (!session) return 1;
    shell_3d_race_aid_state& s = app->race_aid;
    remember_sky(app, word);
    const orvane_mesh_time_trial& run = session->run;
    follow_session(s, h->course.course_id, run.tick);
    const bool fresh = fresh_tick(s, run.tick);
    if (fresh && run.tick % SHELL_3D_AID_LINE_TICKS == 0 && run.tick > 0) {
        const kart_line l = line_of(run);
        std::printf("3D route aid: tick=%u lap=%u gate=%u pos=%d,%d,%d speed=%d\n", run.tick, l.lap, l.gate, l.pos[0],
                    l.pos[1], l.pos[2], l.speed);
    }
    // The run fails once it is past both the floor and the course's own budget, so the larger of
    // the two is the real limit. A course with a small budget still gets the floor.
    if (run.tick > SHELL_3D_AID_BUDGET_FLOOR && run.tick > orvane_mesh_time_trial_pilot_tick_budget(session->course))
        return fail(app, "3D Time Trial route aid exceeded its tick budget");
    char message[256] = "";
    uint32_t output = 0;
    // The pilot's state is both source and destination, so the step advances it in place. A
    // nonzero status is a failure, with its reason in `message`.
    if (orvane_mesh_time_trial_pilot_step(&s.pilots[0], &s.pilots[0], session, &output, message, sizeof message) != 0) {
        std::fprintf(stderr, "%s\n", message);
        return fail(app, "3D Time Trial route aid");
    }
    *input = with_driving(*input, output);
    const shell_3d_pilot_view view = session_view(h, *session);
    if (!game_shell_mesh_hazard_seek(app, &view, input)) return fail(app, "3D Time Trial hazard seek aid");
    if (!game_shell_mesh_segment_input(app, &view, 0, input)) return fail(app, "3D Time Trial ordinary input segment");
    if (fresh && !game_shell_mesh_trace(&view, &s.pilots[0], 0, token, *input))
        return fail(app, "invalid bounded 3D aid trace range");
    const bool live = run.phase == orvane_mesh_phase_racing;
    // While racing, "Y" and "G" take over the use bit completely: it is set in the first 30 of
    // every 120 ticks and cleared in the rest, whatever the caller had there. The aim bits of the
    // word are kept.
    if (live && (token == 'Y' || token == 'G')) *item = press_window(run.tick) ? (*item | item_use) : (*item & ~item_use);
    // "J" suppresses item use in every phase, not just while racing.
    if (token == 'J') *item &= ~item_use;
    return 1;
}

// Drives the local players of a shared race, in the same order as the single-kart aid: pilot,
// hazard seek, segment, trace, and then the item word, which depends on the finished driving
// input. A race that is over returns 1 with the inputs untouched, but a missing race fails the
// run.
int game_shell_mesh_shared_race_aid(game_application* app, uint16_t word, orvane_course_3d_local_input inputs[4]) {
    (void)word;
    const char token = game_shell_tour_token(app);
    if (!one_of(token, "GHIJKT") || !orvane_course_3d_host_driving(app->course_host)) return 1;
    orvane_course_3d_host* h = app->course_host;
    const orvane_mesh_race* race = orvane_course_3d_host_race(h);
    const char* dead = "3D shared race aid requires a live race within its tick budget";
    if (!race) return fail(app, dead);
    if (race->over) return 1;
    shell_3d_race_aid_state& s = app->race_aid;
    follow_session(s, h->course.course_id, race->tick);
    const bool fresh = fresh_tick(s, race->tick);
    const bool battle = race->mode == orvane_mesh_mode_battle;
    // `inputs` has four entries, so the player count is capped there whatever the host reports.
    const uint32_t players = h->local_count < 4 ? h->local_count : 4;
    if (fresh && !battle && race->tick % SHELL_3D_AID_LINE_TICKS == 0 && race->tick > 0)
        for (uint32_t p = 0; p < players; ++p) {
            const kart_line l = line_of(race->racers[p]);
            std::printf("3D shared route aid: course=%u tick=%u player=%u lap=%u gate=%u pos=%d,%d,%d speed=%d "
                        "respawn_ticks=%u\n",
                        h->course.course_id, race->tick, p, l.lap, l.gate, l.pos[0], l.pos[1], l.pos[2], l.speed,
                        race->racers[p].kart.hold_ticks);
        }
    if (race->tick > SHELL_3D_AID_BUDGET_FLOOR && race->tick > orvane_mesh_time_trial_pilot_tick_budget(race->course)) {
        // The Battle report has to be printed before the failure is returned, while the race can
        // still be read.
        if (battle) game_shell_battle_aid_failure(race, token);
        return fail(app, dead);
    }
    const bool hints = app->aid_environment.mesh_routes_set != 0;
    const int gp_course = orvane_course_3d_host_gp_course_index(h);
    // The GP course index selects the hint from `mesh_routes` below, so a negative index has to be
    // refused here. Battle has no use for hints and is let through.
    if (hints && !battle && gp_course < 0) return fail(app, "GP route hints require an active GP course");
    // The phase of racer 0 decides for all players whether items may be used.
    const bool live = race->racers[0].phase == orvane_mesh_phase_racing;
    for (uint32_t p = 0; p < players; ++p) {
        const shell_3d_pilot_view view = race_view(h, *race, p);
        char message[256] = "";
        uint32_t output = 0;
        orvane_course_3d_item_input pilot_item{};
        int status = 0;
        int32_t requested = -1;
        // Battle's pilot works from the race alone and also returns an item choice, so the stored
        // route states are not stepped. The other two branches advance the player's own state in
        // place; they differ in whether a route is requested, and a negative request is reported
        // as "auto".
        if (battle) {
            status = orvane_mesh_battle_pilot(race, p, &output, &pilot_item, message, sizeof message);
        } else if (hints) {
            requested = app->aid_environment.mesh_routes[gp_course];
            status = orvane_mesh_time_trial_pilot_step_route(&s.pilots[p], &s.pilots[p], &view.racer, requested,
                                                             &output, message, sizeof message);
        } else {
            status = orvane_mesh_time_trial_pilot_step(&s.pilots[p], &s.pilots[p], &view.racer, &output, message,
                                                       sizeof message);
        }
        if (status != 0) {
            std::printf("3D course=%u mode=%u player=%u aid: %s\n", view.course_id, view.mode, p, message);
            return fail(app, "3D shared race ordinary route inputs");
        }
        inputs[p] = with_driving(inputs[p], output);
        // The index is stored plus one so that a cleared state matches no course, and the line
        // prints once per session for player 0. It comes after the pilot's step because the route
        // it shows is the one the controller then holds.
        if (hints && !battle && p == 0 && s.hint_index != gp_course + 1) {
            s.hint_index = gp_course + 1;
            char text[16];
            if (requested < 0) std::snprintf(text, sizeof text, "auto");
            else std::snprintf(text, sizeof text, "%d", requested);
            std::printf("3D GP route hint: course=%u index=%u requested=%s route=%u\n", view.course_id,
                        unsigned(gp_course), text, uint32_t(s.pilots[0].controller.route));
        }
        if (!battle && fresh) report_route(s, view);
        if (p == 0 && !battle && !game_shell_mesh_hazard_seek(app, &view, &inputs[p]))
            return fail(app, "3D shared race hazard seek aid");
        // The segment comes after the seek, so that scripted ticks win over both the pilot and the
        // hazard seek. It has an effect for player 0 alone.
        if (!game_shell_mesh_segment_input(app, &view, p, &inputs[p]))
            return fail(app, "3D shared race ordinary input segment");
        if (fresh && !game_shell_mesh_trace(&view, &s.pilots[p], p, token, inputs[p]))
            return fail(app, "invalid bounded 3D aid trace range");
        // The word stays zero before racing starts, and in Battle for tokens other than "G". It is
        // handed to the host even then. In Battle, a use with the aim down gives 1 | (1 << 8) =
        // 0x101, the same layout shared_item returns.
        uint32_t item = 0;
        if (live && battle && token == 'G')
            item = uint32_t(pilot_item.use_item) | (uint32_t(pilot_item.aim_down) << 8) |
                   (uint32_t(pilot_item.aim_up) << 16);
        else if (live && !battle)
            item = shared_item(app, view, token, inputs[p]);
        orvane_course_3d_host_item_input(h, p, item);
    }
    return 1;
}

int game_shell_hazard_seek_live(const game_application* app) {
    const game_shell_aid_environment& e = app->aid_environment;
    if (!e.hazard_seek) return 0;
    // A negative target means the seek is not tied to one course. With a target of, say, 2, it is
    // live just while an unfinished shared race runs on GP course index 2, so without a race it is
    // off.
    if (e.hazard_target < 0) return 1;
    orvane_course_3d_host* h = app->course_host;
    const orvane_mesh_race* race = orvane_course_3d_host_race(h);
    return race && !race->over && orvane_course_3d_host_gp_course_index(h) == e.hazard_target ? 1 : 0;
}

int game_shell_mesh_hazard_seek(game_application* app, const shell_3d_pilot_view* view,
                                orvane_course_3d_local_input* input) {
    if (!game_shell_hazard_seek_live(app)) return 1;
    // The seek needs both the course actors and the items, and a view leaves these pointers null
    // when the run has none. That ends the run with a message instead of quietly driving the plain
    // route.
    if (!view->actor_config || !view->actors || !view->actor_events || !view->items) {
        std::printf("3D course=%u mode=%u tick=%u hazard seek requires live course actors\n", view->course_id,
                    view->mode, view->tick);
        return 0;
    }
    shell_3d_race_aid_state& s = app->race_aid;
    orvane_mesh_drive_input d = drive_of(*input);
    if (!orvane_mesh_time_trial_pilot_seek_hazard(&s.seek, &view->racer, view->player, view->items,
                                                  view->actor_config, view->actors, view->actor_events,
                                                  app->aid_environment.hazard_families, &d))
        return 0;
    *input = input_of(*input, d);
    // Targets are stored plus one, with zero for none, so a stored 5 prints as 4. The line appears
    // when the target changes, not on every tick.
    if (s.seek.target != 0 && s.seek.target != s.seek_target)
        std::printf("3D hazard seek: course=%u tick=%u lap=%u target=%d goal=%d,%d,%d\n", view->course_id, view->tick,
                    view->racer.run.laps, int32_t(s.seek.target) - 1, s.seek.aim[0], s.seek.aim[1], s.seek.aim[2]);
    // Zero is stored as well, so a target that is lost and then found again is reported a second
    // time.
    s.seek_target = s.seek.target;
    return 1;
}

// Replaces player 0's driving with the scripted input of the segment that covers this tick. It
// returns 1 when there is nothing to apply, leaving the pilot's input in place, and 0 when the
// script cannot be honoured, which the callers turn into a failed run.
int game_shell_mesh_segment_input(game_application* app, const shell_3d_pilot_view* view, uint32_t player,
                                  orvane_course_3d_local_input* input) {
    const game_shell_aid_environment& e = app->aid_environment;
    if (player != 0 || !e.mesh_inputs_set) return 1;
    const bool scoped = e.mesh_input_race >= 0;
    if (scoped && (view->mode != orvane_mesh_mode_gp || view->gp_course < 0)) {
        std::printf("3D course=%u mode=%u tick=%u input race scope requires an active GP course\n", view->course_id,
                    view->mode, view->tick);
        return 0;
    }
    uint32_t sampled = 0;
    // The answer has three cases: negative is refused, zero means no segment covers the tick, and
    // positive means `sampled` is to be used. Without a race scope the GP index is passed as -1,
    // so the tick alone places the segment.
    const int covered = orvane_mesh_input_segments_sample_race(&e.mesh_inputs, e.mesh_input_race,
                                                               scoped ? view->gp_course : -1, view->tick, &sampled);
    if (covered < 0) return 0;
    if (covered == 0) return 1;
    // A covered tick outside the racing phase fails the run instead of being skipped, since the
    // script's ticks would otherwise pass without taking effect.
    if (view->racer.run.phase != orvane_mesh_phase_racing || !orvane_course_3d_input_valid(sampled)) {
        std::printf("3D course=%u mode=%u tick=%u input segment requires a valid live racing turn\n", view->course_id,
                    view->mode, view->tick);
        return 0;
    }
    *input = with_driving(*input, sampled);
    for (uint64_t i = 0; i < e.mesh_inputs.count; ++i) {
        const orvane_mesh_input_segment& seg = e.mesh_inputs.segments[i];
        // A segment is reported on its starting tick, not on every tick it covers.
        if (seg.start != view->tick) continue;
        if (scoped)
            std::printf("3D input race scope: course=%u race=%u tick=%u\n", view->course_id, unsigned(view->gp_course),
                        view->tick);
        std::printf("3D input segment: course=%u mode=%u player=%u tick=%u count=%u steering=%d buttons=%u\n",
                    view->course_id, view->mode, player, view->tick, seg.count, int(seg.steering),
                    unsigned(seg.buttons));
    }
    return 1;
}

// Prints one player's kart, pilot and upcoming gates for the ticks named in the environment
// variable. Without the variable it does nothing and returns 1; a malformed range returns 0 and
// fails the run, even on ticks that would not have been traced.
int game_shell_mesh_trace(const shell_3d_pilot_view* view, const orvane_mesh_time_trial_pilot_state* route,
                          uint32_t player, char token, orvane_course_3d_local_input input) {
    const char* text = std::getenv("TOVA_AID_MESH_TRACE");
    if (!text) return 1;
    uint32_t start = 0, end = 0;
    if (!aid_mesh_trace_parse(text, &start, &end)) {
        std::printf("3D course=%u mode=%u tick=%u aid: invalid TOVA_AID_MESH_TRACE; expected START:END inclusive, at "
                    "most4096 ticks\n",
                    view->course_id, view->mode, view->tick);
        return 0;
    }
    const uint32_t tick = view->tick;
    // Both ends belong to the range: with 100:200, ticks 100 and 200 are traced and 201 is not.
    if (tick < start || tick > end) return 1;
    const orvane_mesh_time_trial& run = view->racer.run;
    const orvane_mesh_kart_state& k = run.kart;
    const orvane_mesh_cpu& cpu = route->controller;
    // The controller's fields are printed even when `route_active` is 0, so they have to be read
    // together with it. A route below zero shows as a large unsigned number.
    std::printf("3D aid trace: course=%u mode=%u tick=%u player=%u token=%c pos=%d,%d,%d velocity=%d,%d,%d "
                "forward=%d,%d,%d grounded=%u surface=%u triangle=%u panel=%u boosts=%u,%u,%u respawn=%u grace=%u "
                "last_respawn=%u lap=%u gate=%u armed=%u phase=%u route_active=%u route=%u from=%u to=%u edge=%u "
                "buttons=%u steer=%d speed=%d outside=%d drift=%d charge=%u tier=%u\n",
                view->course_id, view->mode, tick, player, token, k.position.x, k.position.y, k.position.z,
                k.velocity.x, k.velocity.y, k.velocity.z, k.forward.x, k.forward.y, k.forward.z, unsigned(k.grounded),
                uint32_t(k.floor_surface), uint32_t(k.floor_triangle), k.dash_ticks, k.mini_turbo_ticks[0],
                k.mini_turbo_ticks[1], k.mini_turbo_ticks[2], k.hold_ticks, run.hazard_grace,
                uint32_t(run.recovery_point), run.laps, uint32_t(run.checkpoint), unsigned(run.lap_armed), run.phase,
                unsigned(route->valid), uint32_t(cpu.route), cpu.from_node, cpu.to_node, cpu.edge, input >> 16,
                int(orvane_course_3d_input_steering(input)), k.speed, int32_t(cpu.off_route_ticks),
                int(k.drift_direction), k.drift_charge, unsigned(k.drift_tier));
    if (run.checkpoint < 0) return 1;  // Battle arenas have no gates
    const orvane_course_3d* c = view->racer.course;
    const uint32_t from = uint32_t(run.checkpoint);
    orvane_course_3d_checkpoint_info current{};
    if (!orvane_course_3d_checkpoint(c, from, &current)) {
        std::printf("3D aid gates: course=%u tick=%u player=%u invalid_current=%u\n", view->course_id, tick, player,
                    from);
        return 1;
    }
    // A gate may lead to several next gates where the course branches. At most
    // SHELL_3D_AID_TRACE_GATES of them are listed, and the line after the loop tells how many were
    // left out.
    for (uint32_t e = 0; e < current.edge_count && e < SHELL_3D_AID_TRACE_GATES; ++e) {
        uint32_t to = 0;
        orvane_course_3d_checkpoint_info g{};
        // A bad edge is printed and passed over, so the remaining edges still appear and the run
        // goes on.
        if (!orvane_course_3d_checkpoint_edge(c, current.edge_first + e, &to) || !orvane_course_3d_checkpoint(c, to, &g)) {
            std::printf("3D aid gates: course=%u tick=%u player=%u invalid_edge=%u\n", view->course_id, tick, player,
                        current.edge_first + e);
            continue;
        }
        std::printf("3D aid gate: course=%u tick=%u player=%u from=%u to=%u center=%d,%d,%d normal=%d,%d,%d "
                    "right=%d,%d,%d half=%d,%d flags=%u stage=%u key=%u\n",
                    view->course_id, tick, player, from, to, g.centre[0], g.centre[1], g.centre[2], g.normal[0],
                    g.normal[1], g.normal[2], g.axis[0], g.axis[1], g.axis[2], g.half_axis, g.half_cross, g.flags,
                    g.lap_stage, g.key_group);
    }
    if (current.edge_count > SHELL_3D_AID_TRACE_GATES)
        std::printf("3D aid gates: course=%u tick=%u player=%u omitted=%u\n", view->course_id, tick, player,
                    current.edge_count - SHELL_3D_AID_TRACE_GATES);
    return 1;
}

// Gathers the state of every racer, up to the size of the tables, and hands it to the overload
// that takes the collected rows. The Battle pilot is run again for each racer, not to drive but to
// capture its status, its choices and its message for the report.
void game_shell_battle_aid_failure(const orvane_mesh_race* race, char token) {
    if (!race) return;
    game_shell_battle_aid_racer racers[ORVANE_MESH_RACE_RACERS] = {};
    char details[ORVANE_MESH_RACE_RACERS][128] = {};
    const uint32_t count = race->racer_count < ORVANE_MESH_RACE_RACERS ? race->racer_count : ORVANE_MESH_RACE_RACERS;
    for (uint32_t r = 0; r < count; ++r) {
        game_shell_battle_aid_racer& out = racers[r];
        const orvane_mesh_time_trial& run = race->racers[r];
        const orvane_mesh_kart_state& k = run.kart;
        out.balloons = race->battle.balloons[r];
        out.position[0] = k.position.x;
        out.position[1] = k.position.y;
        out.position[2] = k.position.z;
        out.forward[0] = k.forward.x;
        out.forward[1] = k.forward.y;
        out.forward[2] = k.forward.z;
        out.speed = k.speed;
        out.steer_filtered = k.steering;
        out.held = race->battle.hit[r];
        out.active = race->battle.elimination[r].eliminated ? 0 : 1;
        out.timeline = race->battle.elimination[r].countdown;
        out.phase = run.phase;
        out.respawn = k.hold_ticks;
        out.grace = run.hazard_grace;
        if (race->items_enabled) actor_masks(race->worlds.items, r, out);
        uint32_t driving = 0;
        orvane_course_3d_item_input item{};
        // `detail` points into the local `details` table, so the rows are valid just until this
        // function returns and the overload below must not keep them.
        out.pilot = orvane_mesh_battle_pilot(race, r, &driving, &item, details[r], sizeof details[r]);
        out.buttons = driving >> 16;
        out.steer = orvane_course_3d_input_steering(driving);
        out.item = item.use_item;
        out.aim[0] = item.aim_down;
        out.aim[1] = item.aim_up;
        out.detail = details[r];
    }
    game_shell_battle_aid_failure(token, race->tick, racers, count);
}

void mesh_sky_retry_after(game_application* app, uint32_t before_tick, uint32_t before_phase,
                          uint32_t before_other_phase) {
    const orvane_mesh_sky_config* config = nullptr;
    const orvane_mesh_sky_state* sky = running_sky(app->course_host, &config);
    // The retry shows as the sky's tick falling below the remembered one. With 900 remembered, a
    // sky at 901 is still the old run and stays pending, while a sky at tick 2 is the new one: the
    // flag is cleared and the line prints once.
    if (!sky || !sky->present || sky->tick >= before_tick) return;
    app->race_aid.sky_pending = 0;
    std::printf("3D sky aid reset: course=%u controller=%u before_tick=%u before_phase=%u tick=%u phase=%u "
                "progress=%u checksum=%016llx before_other_phase=%u other_phase=%u other_progress=%u\n",
                app->course_host->course.course_id, sky->profile_id, before_tick, before_phase, sky->tick,
                unsigned(sky->main.sky_phase), unsigned(sky->racers[0].progress),
                static_cast<unsigned long long>(orvane_mesh_sky_checksum(config, sky)), before_other_phase,
                unsigned(sky->others[0].sky_phase), unsigned(sky->racers[1].progress));
}
