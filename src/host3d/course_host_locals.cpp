// Local races of the 3D course host: Quick Run, VS and Battle (and the race side of a Grand Prix
// race) on one race record with up to four local players. The start and restart, one tick with
// its item, Battle, hazard and input bookkeeping, the finish with its result lines and the
// results record, the pause and result menus, the per-racer rules handed to the race, and the
// pose pair and presentation publishing after every accepted tick.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/fnv.h"
#include "base/message.h"
#include "platform/menu_input.h"
#include "frontend/pause_menu.h"
#include "host3d/course_host_internal.h"

namespace host3d {

namespace {

// The race reports and the tick messages are at most this long.
constexpr size_t race_message = 192;

bool over(const orvane_course_3d_host* h) { return h->race.over != 0; }

// The countdown whose zero state marks a placement reset: the respawn freeze.
bool held(const orvane_mesh_time_trial& run) { return run.kart.hold_ticks != 0; }

// Capped at 4 because the result indexes the per-player arrays such as `input_hashes` and the
// tick's inputs. A larger `local_count` still shows in the printed lines, which use the raw field.
uint32_t local_players(const orvane_course_3d_host* h) { return h->local_count < 4 ? h->local_count : 4; }
// Clamped to the host's own array length, so loops bounded by this may index poses, results and
// reports without a further check.
uint32_t racers(const orvane_course_3d_host* h) {
    return h->race.racer_count < ORVANE_COURSE_3D_HOST_RACERS ? h->race.racer_count : ORVANE_COURSE_3D_HOST_RACERS;
}

// Buttons down now that were up on the last tick: with 0x0001 held before and 0x0003 now, the
// answer is 0x0002. It reads `previous_buttons` without updating it, so the caller has to store
// the new buttons after this call, not before.
uint16_t pressed_of(orvane_course_3d_host* h, uint16_t buttons) {
    return buttons & static_cast<uint16_t>(~h->previous_buttons);
}

// An item status with every timer and request clear.
bool status_idle(const orvane_mesh_item_racer_status& s) {
    // Static storage zeroes the whole object, padding included, which matters because the
    // comparison is over raw bytes and not field by field.
    static const orvane_mesh_item_racer_status idle{};
    return std::memcmp(&s, &idle, sizeof s) == 0;
}

// Writes commas between the numbers and no line end, so the caller can continue the same output
// line; a count of 0 prints nothing.
void print_drivers(const uint32_t* drivers, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) std::printf("%s%u", i == 0 ? "" : ",", drivers[i]);
}

// The race side of the results record: places, finish order, frozen times and balloons. The cup's
// fields belong to the Grand Prix and are left as they are.
void fill_results(orvane_course_3d_host* h) {
    // Runs at the race start, after an accepted tick and at the finish, so the record can be read
    // at any moment of the race.
    orvane_course_3d_host_results& r = h->results;
    const orvane_mesh_race& race = h->race;
    const uint32_t n = racers(h);
    const bool battle = race.mode == orvane_mesh_mode_battle;
    for (uint32_t i = 0; i < n; ++i) {
        orvane_course_3d_host_result& out = r.racers[i];
        // The live standing while the racer has no finish rank, the finish rank from then on.
        out.place = race_place(race, i);
        out.balloons = battle ? race.battle.balloons[i] : 0;
        // Time fields are cleared before the `over` test, so a running race shows no times and
        // nothing stays behind from an earlier fill.
        out.finish_ticks = 0;
        out.estimated = 0;
        out.finished = 0;
        if (!race.over) continue;
        // Battle has no finish times; a racer counts as finished once it holds a rank.
        if (battle) {
            out.finished = race.finish_rank[i] != 0;
            continue;
        }
        uint32_t ticks = 0, estimated = 0;
        // A result of 0 ticks is treated as no time at all, and the racer then stays unfinished in
        // the record.
        if (orvane_mesh_race_result_ticks(&race, i, &ticks, &estimated) == 1 && ticks != 0) {
            out.finish_ticks = ticks;
            out.estimated = static_cast<uint8_t>(estimated);
            out.finished = 1;
        }
    }
    // The loop covers the full table, not just the `n` racers. Entries past `n`, or naming a slot
    // outside the race, fall back to their own index, so a reader never gets an index out of
    // range: with 4 racers, `order[5]` is 5.
    for (uint32_t k = 0; k < ORVANE_COURSE_3D_HOST_RACERS; ++k) {
        const uint8_t slot = race.over ? race.finish_order[k] : race.standings_order[k];
        r.order[k] = k < n && slot < n ? slot : k;
    }
    r.count = n;
}

// The tick the race finished on: the cup's part, the result lines and the results record.
void finish_race(orvane_course_3d_host* h) {
    // Reached from race_step on the tick that sets `over`. host_tick_locals stops stepping a race
    // that is over, so the lines below are printed once per race.
    const orvane_mesh_race& race = h->race;
    const uint32_t course = h->course.course_id;
    // The record is filled before the cup's part runs, so places and times are already in place by
    // then.
    fill_results(h);
    // A failed cup step ends the driving and skips the result lines; in other modes the cup step
    // is not called.
    if (h->mode == ORVANE_MESH_MODE_GP && !gp_race_finished(h)) {
        h->driving = 0;
        return;
    }
    // The counter goes on from 0 with the following host ticks, and the cursor returns to the
    // first row for the result menu.
    h->result_ticks = 0;
    h->menu_cursor = 0;
    const uint32_t n = racers(h);
    uint32_t finished = 0;
    // Counts racers with a finish time of their own; those placed without crossing the line have 0
    // here and add nothing.
    for (uint32_t i = 0; i < n; ++i) finished += race.racers[i].finish_ticks != 0;
    const char* name = mode_line_name(h->mode, "Local");
    // Battle reports ranks and a checksum of its state, then returns, since the lap and time lines
    // below mean nothing for it.
    if (h->mode == ORVANE_MESH_MODE_BATTLE) {
        std::printf("3D Battle finish: course=%u players=%u tick=%u finished=1 views=%u checksum=%016llx\n", course,
                    h->local_count, race.tick, h->local_count,
                    static_cast<unsigned long long>(orvane_mesh_race_battle_checksum(&race)));
        // Local players occupy the first slots, so the index alone tells a human from a computer
        // driver. Printed player numbers start at 1.
        for (uint32_t i = 0; i < n; ++i)
            std::printf("3D Battle result: course=%u player=%u driver=%u rank=%u human=%u\n", course, i + 1,
                        h->drivers[i], race.finish_rank[i], i < h->local_count ? 1u : 0u);
        return;
    }
    if (h->mode == ORVANE_MESH_MODE_VS)
        std::printf("3D VS finish: course=%u players=%u tick=%u finished=%u views=%u\n", course, h->local_count,
                    race.tick, finished, h->local_count);
    else if (h->mode == ORVANE_MESH_MODE_QUICK)
        std::printf("3D Quick finish: course=%u players=%u tick=%u finished=%u views=%u cpus=%u\n", course,
                    h->local_count, race.tick, finished, h->local_count, h->racer_count - h->local_count);
    for (uint32_t i = 0; i < n; ++i) {
        const orvane_mesh_time_trial& run = race.racers[i];
        // Input hashes exist for local players alone; the other racers print 0.
        const uint64_t input = i < local_players(h) ? h->input_hashes[i] : 0;
        std::printf(
            "3D %s result: course=%u player=%u driver=%u rank=%u retired=%u finish_ticks=%u input=%016llx lap=%u "
            "stage=%u\n",
            name, course, i + 1, h->drivers[i], race.finish_rank[i], race.placed_at_end[i], run.finish_ticks,
            static_cast<unsigned long long>(input), run.laps, run.stage);
    }
    // VS stops after the result lines, while the other race modes go on to the frozen times.
    if (h->mode == ORVANE_MESH_MODE_VS) return;
    for (uint32_t i = 0; i < n; ++i) {
        const orvane_mesh_time_trial& run = race.racers[i];
        uint32_t ticks = 0, estimated = 0;
        // One racer without a valid time ends the listing; lines already printed for earlier
        // racers stand.
        if (orvane_mesh_race_result_ticks(&race, i, &ticks, &estimated) != 1) {
            trial_error(h, "invalid frozen result time");
            return;
        }
        std::printf(
            "3D %s time: racer=%u driver=%u rank=%u ticks=%u estimated=%d actual_finish_ticks=%u lap=%u stage=%u "
            "cpu_visits=%u\n",
            name, i, h->drivers[i], race.finish_rank[i], ticks, static_cast<int>(estimated), run.finish_ticks,
            run.laps, run.stage, race.cpu[i].segments);
    }
}

void leave_race(orvane_course_3d_host* h) {
    std::printf("3D %s return: course=%u players=%u\n", mode_line_name(h->mode, "Local"), h->course.course_id,
                h->local_count);
    // Clearing `driving` is what lets return_launched close a launched race at the end of this
    // same tick. The two validity flags drop the world and the pose pair of the race just left.
    h->paused = 0;
    h->driving = 0;
    h->world_valid = 0;
    h->snapshot_valid = 0;
}

// The pause menu (resume, restart, leave) and the result menu (restart, leave) of Quick Run, VS
// and Battle.
void local_menu(orvane_course_3d_host* h, uint16_t pressed) {
    const uint32_t rows = h->paused ? 3 : 2;
    // The two menus differ in length, so a cursor left on row 2 of the pause menu would lie
    // outside the two result rows; it restarts at 0.
    if (h->menu_cursor >= rows) h->menu_cursor = 0;
    // Adding `rows - 1` steps back without going below zero in unsigned arithmetic: from row 0 of
    // 3, (0 + 2) % 3 gives row 2.
    if (pressed & ORVANE_MENU_UP) h->menu_cursor = (h->menu_cursor + rows - 1) % rows;
    if (pressed & ORVANE_MENU_DOWN) h->menu_cursor = (h->menu_cursor + 1) % rows;
    // Leaving the menu by button is handled before confirm, so a tick carrying both presses
    // resumes the race whatever row is selected.
    if (h->paused && (pressed & (ORVANE_MENU_BACK | ORVANE_MENU_PAUSE))) {
        orvane_course_3d_host_set_paused(h, 0);
        return;
    }
    // In the result menu the back button leaves the race; there is nothing to resume.
    if (!h->paused && (pressed & ORVANE_MENU_BACK)) {
        leave_race(h);
        return;
    }
    if ((pressed & ORVANE_MENU_CONFIRM) == 0) return;
    // Row 0 resumes when paused, and the last row leaves in both menus. What remains is restart:
    // row 1 of the pause menu or row 0 of the result menu.
    if (h->paused && h->menu_cursor == 0)
        orvane_course_3d_host_set_paused(h, 0);
    else if (h->menu_cursor == rows - 1)
        leave_race(h);
    else
        begin_local_race(h);
}

// Reached while the race is paused or over. A cup race has menus of its own, the other modes share
// local_menu.
void menus(orvane_course_3d_host* h, uint16_t pressed) {
    if (pressed == 0) return;
    if (h->mode == ORVANE_MESH_MODE_GP)
        gp_menu(h, pressed);
    else
        local_menu(h, pressed);
}

// One race tick with everything the host keeps and prints about it.
void race_step(orvane_course_3d_host* h, const orvane_course_3d_local_input* inputs) {
    orvane_mesh_race& race = h->race;
    const uint32_t n = racers(h);
    const bool actors = race.actors != nullptr;
    // The tick changes the actor world in place, so a copy is kept for log_actor_turn to compare
    // against.
    if (actors) h->actors_before = race.worlds.actor_world;
    int16_t held_before[ORVANE_COURSE_3D_HOST_RACERS] = {};
    orvane_mesh_item_racer_status status_before[ORVANE_COURSE_3D_HOST_RACERS] = {};
    for (uint32_t i = 0; i < n; ++i) {
        // Held item and status are also taken before the tick, because the item use line below
        // prints the values from before the use.
        held_before[i] = race.worlds.items.inventory.slots[i].held;
        status_before[i] = race.worlds.items.status.racers[i];
    }
    uint8_t reports[ORVANE_MESH_RACE_RACERS][ORVANE_MESH_RACE_REPORT] = {};
    char text[race_message] = "";
    const int status = orvane_mesh_race_tick_items(&race, inputs, h->item_inputs, reports, text, sizeof text);
    // A refused tick ends the race here, before events, reports or input hashes are touched.
    // publish_locals then sees `driving` at 0 and drops the snapshot.
    if (status != 0) {
        trial_error(h, text[0] ? text : orvane_mesh_status_name(status));
        h->driving = 0;
        return;
    }
    // Read after the step, so the printed lines carry the number of the tick just completed.
    const uint32_t course = h->course.course_id, tick = race.tick;
    const orvane_mesh_items& items = race.worlds.items;
    if (actors)
        log_actor_turn(h, &race.worlds.actor_world, &h->actors_before, &race.worlds.actor_events,
                       race.items_enabled ? items.status.racers[0].spin_left : 0);

    const orvane_mesh_item_events& events = race.worlds.item_events;
    // Bounds the walk to the event array's capacity, should the count be larger.
    const uint32_t event_count = events.count < ORVANE_MESH_ITEM_EVENTS ? events.count : ORVANE_MESH_ITEM_EVENTS;
    for (uint32_t e = 0; e < event_count; ++e) {
        const orvane_mesh_item_event& ev = events.events[e];
        // A shift by 32 or more is undefined in C++, so events naming such a target cannot own a
        // bit in the mask.
        if (ev.other >= 32) continue;
        const uint32_t bit = 1u << ev.other;
        // Events are applied in order and the last one for a racer wins. Damage by a banana clears
        // the racer's bit, other damage or a bomb contact sets it: a bomb contact on racer 3 sets
        // bit 8.
        if (ev.kind == ORVANE_MESH_ITEM_EVENT_DAMAGED && ev.code == ORVANE_GP_ITEM_BANANA)
            h->item_effect_mask &= ~bit;
        else if (ev.kind == ORVANE_MESH_ITEM_EVENT_DAMAGED || ev.kind == ORVANE_MESH_ITEM_EVENT_BOMB_CONTACT)
            h->item_effect_mask |= bit;
    }
    // Comes after the events, so a racer whose status ends the tick idle loses its bit even if an
    // event set it a moment ago.
    for (uint32_t i = 0; i < n; ++i)
        if (status_idle(items.status.racers[i])) h->item_effect_mask &= ~(1u << i);

    if (race.items_enabled)
        for (uint32_t e = 0; e < event_count; ++e) {
            const orvane_mesh_item_event& ev = events.events[e];
            std::printf("3D item event: course=%u tick=%u kind=%u item=%04x racer=%u target=%u serial=%u\n", course,
                        tick, ev.kind, ev.code, ev.racer, ev.other, ev.serial);
            // `ev.racer` is checked against `n` before it indexes the copies taken above. The held
            // item is signed and goes through uint16_t so that a negative value prints as four hex
            // digits: -1 becomes ffff.
            if (ev.kind == ORVANE_MESH_ITEM_EVENT_USED && ev.racer < h->racer_count && ev.racer < n)
                std::printf(
                    "3D held item use: course=%u tick=%u racer=%u item=%04x held_before=%04x fantel_before=%u "
                    "fantel_after=%u star_after=%u\n",
                    course, tick, ev.racer, ev.code, static_cast<uint16_t>(held_before[ev.racer]),
                    status_before[ev.racer].fantel_left, items.status.racers[ev.racer].fantel_left,
                    items.status.racers[ev.racer].star_left);
            else if (ev.kind == ORVANE_MESH_ITEM_EVENT_BOX)
                std::printf("3D item pickup: course=%u tick=%u racer=%u placement=%u fraction=%llu\n", course, tick,
                            ev.racer, static_cast<uint32_t>(ev.box), static_cast<unsigned long long>(ev.box_fraction));
        }

    if (race.mode == orvane_mesh_mode_battle) {
        // Balloons change with a lost one, the bomb byte with an elimination.
        const uint32_t changed = race.battle_output.lost | race.battle_output.eliminated;
        // One bit per racer in both words: lost 0b0001 and eliminated 0b0100 combine to 0b0101,
        // giving lines for racers 0 and 2. A racer in both words gets a single line.
        for (uint32_t i = 0; i < n; ++i)
            if ((changed >> i) & 1u)
                std::printf("3D Battle balloons: tick=%u racer=%u remaining=%u bomb=%u\n", tick, i,
                            race.battle.balloons[i], race.battle.elimination[i].eliminated);
        if (race.items_enabled)
            for (uint32_t e = 0; e < event_count; ++e)
                if (events.events[e].kind == ORVANE_MESH_ITEM_EVENT_BOMB_CONTACT)
                    std::printf("3D Battle detonate: tick=%u racer=%u\n", tick, events.events[e].other);
    }

    // Item damage sets reaction 2 first; the loop below runs later, so a nonzero reaction in the
    // racer's own report replaces it.
    for (uint32_t e = 0; e < event_count; ++e)
        if (events.events[e].kind == ORVANE_MESH_ITEM_EVENT_DAMAGED && events.events[e].other < 8)
            h->audio_reactions[events.events[e].other] = 2;
    for (uint32_t i = 0; i < n; ++i) {
        std::memcpy(h->audio_reports[i], reports[i], ORVANE_MESH_RACE_REPORT);
        // Byte 13 of a report carries the reaction, with 0 for none. The report is copied before
        // this test, so the audio side also gets reports without a reaction.
        if (reports[i][13] == 0) continue;
        h->audio_reactions[i] = reports[i][13];
        h->hazard_reactions[i] = reports[i][13];
        std::printf("3D hazard hit: course=%u tick=%u racer=%u reaction=%u\n", course, tick, i, reports[i][13]);
    }
    h->ticks_since_start += 1;

    for (uint32_t p = 0; p < local_players(h); ++p) {
        // The upper half of the input word holds the buttons: 0x00120034 gives 0x0012.
        h->audio_buttons[p] = static_cast<uint16_t>(inputs[p] >> 16);
        // Each hash continues from its previous value, so it depends on all inputs so far and
        // their order. Paused and refused ticks do not reach this line and leave it unchanged.
        h->input_hashes[p] = tova_fnv1a64_le(h->input_hashes[p], inputs[p], 4);
    }
    if (over(h)) {
        finish_race(h);
    } else {
        fill_results(h);
    }
}

// What the publishing compares: the race tick and each racer's pose and freeze before the tick.
struct before_tick {
    // Compared with the tick afterwards: equal means no race tick ran, lower means the race was
    // begun anew.
    uint32_t tick;
    // True if the host was driving and all racers' poses converted; otherwise `poses` must not be
    // used.
    bool poses_valid;
    orvane_render_pose poses[ORVANE_COURSE_3D_HOST_RACERS];
    bool held[ORVANE_COURSE_3D_HOST_RACERS];
};

// Has to run before the tick changes the race. When not driving, the poses and freezes keep the
// zeros the caller gave them.
void remember(const orvane_course_3d_host* h, before_tick* b) {
    b->tick = h->race.tick;
    b->poses_valid = h->driving != 0;
    if (!h->driving) return;
    for (uint32_t i = 0; i < racers(h); ++i) {
        const orvane_mesh_time_trial& run = h->race.racers[i];
        b->held[i] = held(run);
        // The first pose that fails to convert makes the set invalid and skips the remaining
        // conversions, while the freeze flags are still recorded for all racers.
        b->poses_valid = b->poses_valid && orvane_render_pose_from_kart(&b->poses[i], &run.kart) == 1;
    }
}

void publish_locals(orvane_course_3d_host* h, const before_tick& b) {
    // A race that has ended or failed within this tick leaves no poses to draw.
    if (!h->driving) {
        h->snapshot_valid = 0;
        return;
    }
    const orvane_mesh_race& race = h->race;
    // Tells whether the old poses may serve as the start of the movement. While paused or over it
    // is false, so both poses of the pair become equal and the racers stand still.
    const bool continuous = b.poses_valid && h->snapshot_valid && !h->paused && !over(h);
    // Nothing moved, so the pair already published is kept.
    if (continuous && race.tick == b.tick) return;
    // A tick count that went backwards, say from 900 to 0, comes from a restart, and all eight
    // racer bits are marked as reset.
    uint32_t mask = race.tick < b.tick ? 255u : 0u;
    orvane_render_pose next[ORVANE_COURSE_3D_HOST_RACERS];
    const uint32_t n = racers(h);
    // All poses are converted before any is stored, so a failure invalidates the snapshot without
    // leaving a half-written pair.
    for (uint32_t i = 0; i < n; ++i)
        if (orvane_render_pose_from_kart(&next[i], &race.racers[i].kart) != 1) {
            h->snapshot_valid = 0;
            return;
        }
    for (uint32_t i = 0; i < n; ++i) {
        // The freeze beginning or ending counts as a jump. That racer's previous pose is set to
        // its new one, so it is not drawn sliding across the course; racer 2 adds bit 4 to the
        // mask.
        const bool reset = b.poses_valid && held(race.racers[i]) != b.held[i];
        if (reset) mask |= 1u << i;
        h->previous_poses[i] = continuous && !reset ? b.poses[i] : next[i];
        h->current_poses[i] = next[i];
    }
    h->snapshot_valid = 1;
    h->snapshot_ghost = 0;
    // A failure in chase or animation publishing is printed and the rest still runs; the pose pair
    // remains valid.
    if (!publish_chase(h, mask)) std::fprintf(stderr, "%s\n", h->error);
    if (!publish_animation(h, mask)) std::fprintf(stderr, "%s\n", h->error);
    publish_vfx(h, mask, mask == 255);
}

}  // namespace

// Finish rank takes precedence once it is nonzero; until then the current standing is given. A
// racer index outside the race yields 0, which is no place.
uint32_t race_place(const orvane_mesh_race_core& race, uint32_t racer) {
    if (racer >= ORVANE_MESH_RACE_RACERS) return 0;
    return race.finish_rank[racer] != 0 ? race.finish_rank[racer] : race.standings_rank[racer];
}

// Mode and engine class determine which objects are present, so the index is kept across restarts
// as long as that mask stays the same.
int keep_collision_index(orvane_course_3d_host* h) {
    const orvane_course_3d_presence_mask presence = orvane_course_3d_presence(h->mode, h->engine_class);
    if (h->collision && h->presence == presence) return 1;
    orvane_mesh_collision_index_close(h->collision);
    h->collision = nullptr;
    // These records point into the index just closed. They are cleared before the new one is
    // built, because a failed build returns early and would leave them dangling.
    for (orvane_mesh_racer* r : {&h->trial_racer, &h->ghost_racer, &h->replay_racer}) {
        r->course = nullptr;
        r->collision_mesh = nullptr;
    }
    h->race.collision_mesh = nullptr;
    char text[256] = "";
    h->collision = orvane_mesh_collision_index_create_present(&h->course, presence, text, sizeof text);
    // On failure `collision` stays null, so the next call tries to build again instead of taking
    // the early return.
    if (!h->collision) return trial_error(h, text[0] ? text : "cannot build the collision index");
    // Stored after the build succeeded, so that the mask describes the index actually held.
    h->presence = presence;
    return 1;
}

// Returns 0 when the graphics page did not take the presses, which tells host_tick_locals to pass
// them to the menus.
int pause_page(orvane_course_3d_host* h, uint16_t pressed) {
    uint16_t sound = 0;
    if (!orvane_pause_graphics_tick(&h->pause_graphics, pressed, h->graphics.step != nullptr, &sound)) return 0;
    // A non-null answer carries new settings; they are copied into the host and the world is
    // marked invalid so that it is not drawn from the old ones.
    if (const orvane_settings* settings = orvane_graphics_pause_update(&h->pause_graphics, &h->graphics)) {
        h->settings = *settings;
        h->world_valid = 0;
    }
    return 1;
}

// Called after the tick of the public entry point. A launched host closes itself once it no longer
// drives, unless a preview or another launch is still pending; for hosts not launched it does
// nothing.
void return_launched(orvane_course_3d_host* h) {
    if (!h->launched || !h->active || h->driving || h->preview || h->launch_pending) return;
    h->launched = 0;
    h->active = 0;
    h->snapshot_valid = 0;
    h->world_valid = 0;
    std::printf("3D cup return: course=%u\n", h->course.course_id);
}

// Needs an initialised race record, since the rules are handed to `race` racer by racer. A failure
// returns 0 with the earlier racers already set, so the caller must not start the race.
int apply_driver_rules(orvane_course_3d_host* h, const uint32_t* drivers, uint32_t count) {
    if (count > ORVANE_COURSE_3D_HOST_RACERS) count = ORVANE_COURSE_3D_HOST_RACERS;
    if (!resolve_karts(h, drivers, count)) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        orvane_mesh_kart_rules& rules = h->racer_rules[i];
        // Scaling that fails is no error at this point: the race is handed null for this racer and
        // its answer decides.
        const bool ok = scaled_rules(h, drivers[i], h->racer_karts[i], &rules) != 0;
        // Slots from `local_count` on are computer drivers. A class index of 3 or more uses entry
        // 2 of the factor table.
        if (ok && i >= h->local_count) {
            // Computer drivers race at the profile's speed factor of the class.
            const int32_t factor = h->kart_profile.class_spare[h->physics_class < 3 ? h->physics_class : 2];
            // The factor is 16.16 fixed point, 65536 meaning unchanged. The product is formed in
            // 64 bits because it can exceed 32: 131072 x 32768 is 4294967296, which divided by
            // 65536 gives 65536, half the speed.
            rules.top_speed = static_cast<int32_t>(int64_t{rules.top_speed} * factor / 65536);
            rules.base_scale = factor;
        }
        char text[race_message] = "";
        if (orvane_mesh_race_set_racer_rules(&h->race, i, ok ? &rules : nullptr, text, sizeof text) != 0) {
            // The message is put together with course and driver here, and begin_local_race passes
            // it on.
            tova_message(h->error, sizeof h->error, "3D course=%u driver=%u: %s", h->course.course_id, drivers[i],
                         text);
            return 0;
        }
    }
    return 1;
}

int begin_local_race(orvane_course_3d_host* h) {
    // Cleared before any check, so that a start which fails midway leaves no race driving and no
    // old poses or world on show.
    h->snapshot_valid = 0;
    h->world_valid = 0;
    h->driving = 0;
    h->paused = 0;
    h->replay_active = 0;
    h->ghost_active = 0;
    if (!h->configured || !h->course_open) return trial_error(h, "missing driver/save configuration");
    const char* name = mode_line_name(h->mode, "Local");
    const uint32_t course = h->course.course_id;

    char text[256] = "";
    uint32_t profile = 0;
    if (!orvane_course_3d_physics_profile(&h->course, h->engine_class, &profile, text, sizeof text))
        return trial_error(h, text[0] ? text : "missing or invalid selected class physics profile");
    if (!load_physics(h, profile, h->engine_class))
        return trial_error(h, "missing or invalid selected class physics profile");

    const uint32_t locals = h->local_count < 4 ? h->local_count : 4;
    // Removes the rivals of the previous race from the slots behind the local players.
    for (uint32_t i = locals; i < ORVANE_COURSE_3D_HOST_RACERS; ++i) h->drivers[i] = 0;
    if (h->mode == ORVANE_MESH_MODE_QUICK) {
        uint32_t list[8];
        if (!rival_drivers(h, course, list))
            return trial_error(h, "missing or invalid imported donor-class rival roster");
        // Quick Run takes the roster as a whole: all eight slots are overwritten, those of the
        // local players included.
        std::memcpy(h->drivers, list, sizeof list);
    } else if (h->mode == ORVANE_MESH_MODE_BATTLE && locals < 4) {
        uint32_t list[8];
        if (!rival_drivers(h, course, list)) return trial_error(h, "Battle rival roster missing/invalid");
        uint32_t count = locals;
        // Fills up to four drivers from the roster, skipping 0 and drivers already entered. With
        // locals 5 and 9 and a roster of 5, 0, 3, 9, 7 the result is 5, 9, 3, 7.
        for (uint32_t k = 0; k < 8 && count < 4; ++k) {
            bool present = list[k] == 0;
            for (uint32_t j = 0; j < count && !present; ++j) present = h->drivers[j] == list[k];
            if (!present) h->drivers[count++] = list[k];
        }
        if (count < 4) return trial_error(h, "Battle requires four resolved drivers");
    }

    close_models(h);
    // Comes before the race init because a rebuild clears the race's mesh pointer; the line after
    // the init sets it again.
    if (!keep_collision_index(h)) return 0;
    // Empties the buffer so that a message from an earlier call is not reported for this one.
    text[0] = 0;
    if (orvane_mesh_race_init_mode(&h->race, &h->course, &h->base_rules, h->mode, h->local_count, h->racer_count,
                                   nullptr, text, race_message) != 0)
        return trial_error(h, text[0] ? text : "invalid race start");
    h->race.collision_mesh = orvane_mesh_collision_index_course(h->collision);
    // Clears the cup's fields too, which fill_results would leave untouched.
    h->results = {};
    h->item_effect_mask = 0;
    if (!prepare_items(h) || !prepare_actors(h)) return 0;
    if (!apply_driver_rules(h, h->drivers, h->racer_count)) {
        // Copied out first so that trial_error is not given the host's own error buffer as its
        // source.
        std::snprintf(text, sizeof text, "%s", h->error);
        return trial_error(h, text);
    }

    h->recording = 0;
    h->best_path[0] = h->ghost_path[0] = 0;
    h->result_ticks = 0;
    h->menu_cursor = 0;
    h->error[0] = 0;
    // Set after the last step that can fail; from here on host ticks step the race.
    h->driving = 1;
    h->preview = 0;
    // Local players start from the FNV offset basis, which race_step continues; unused slots stay
    // at 0.
    for (uint32_t p = 0; p < 4; ++p) h->input_hashes[p] = p < locals ? TOVA_FNV1A64_OFFSET : 0;
    for (uint16_t& latched : h->latched_buttons) latched = 0;
    reset_audio_events(h);
    // Gives places and order before the first tick has run.
    fill_results(h);

    const orvane_mesh_kart_rules& rules = h->base_rules;
    // Tells in the log whether the class uses the course's default profile or one of its own.
    const char* policy = profile == h->meta.default_profile ? "authored-profile" : "class-profile";
    std::printf("3D %s start: course=%u players=%u drivers=", name, course, h->local_count);
    print_drivers(h->drivers, h->racer_count);
    std::printf(" profile=%u revision=%u\n", rules.profile_id, rules.profile_tag);
    if (h->mode == ORVANE_MESH_MODE_QUICK)
        std::printf("3D Quick class: selected=%u profile=%u policy=%s racers=%u\n", h->engine_class, profile, policy,
                    h->racer_count);
    std::printf("3D %s physics: class=%u base_profile=%u selected_profile=%u revision=%u cap_q16=%d policy=%s\n", name,
                h->physics_class, h->meta.default_profile, profile, rules.profile_tag, rules.top_speed, policy);
    return 1;
}

void host_tick_locals(orvane_course_3d_host* h, const orvane_course_3d_local_input* inputs, uint16_t buttons) {
    // The intro camera and every single-player mode belong to the driving tick.
    if ((h->intro_running && h->driving && !h->paused) || !race_mode(h)) {
        host_tick_driving(h, inputs[0], buttons);
        return;
    }
    // Cleared on each tick handled here, so a paused tick does not repeat the reports and
    // reactions of the last race tick.
    std::memset(h->audio_reports, 0, sizeof h->audio_reports);
    std::memset(h->audio_reactions, 0, sizeof h->audio_reactions);
    if (h->driving) h->audio_tick += 1;
    before_tick b{};
    // Taken before any branch below can step, restart or leave the race.
    remember(h, &b);

    // A race may begin inside this call. The remembered poses are invalid then, so publish_locals
    // starts with both poses equal.
    if (!h->driving) {
        tick_driving(h, inputs[0], buttons);
        publish_locals(h, b);
        return;
    }
    // The new presses must be worked out before `previous_buttons` is overwritten on the next
    // line; in the other order no press would ever be seen.
    const uint16_t pressed = pressed_of(h, buttons);
    h->previous_buttons = buttons;
    h->selector_ticks += 1;
    h->result_ticks += 1;
    if (!h->paused && !over(h)) {
        // A pause press takes the whole tick: the race does not advance on it.
        if (pressed & ORVANE_MENU_PAUSE)
            orvane_course_3d_host_set_paused(h, 1);
        else
            race_step(h, inputs);
    } else if (h->paused) {
        // Presses are ignored until all buttons are up, so a button still held does not act on the
        // menu at once. The tick that sees the release does not reach the menu either.
        if (h->wait_release) {
            if (buttons == 0) h->wait_release = 0;
        } else {
            // "Quit Grand Prix?" over the pause menu takes the presses before its graphics page.
            if (h->gp_quit_asked || !pause_page(h, pressed)) menus(h, pressed);
        }
    } else {
        menus(h, pressed);
    }
    publish_locals(h, b);
}

}  // namespace host3d

using namespace host3d;

void orvane_course_3d_host_tick_locals(orvane_course_3d_host* h, const orvane_course_3d_local_input* inputs,
                                       uint16_t buttons) {
    // Inactive hosts are left untouched.
    if (!h || !inputs || !h->active) return;
    host_tick_locals(h, inputs, buttons);
    // Comes after publishing, so a race left in this tick closes in the same tick.
    return_launched(h);
}
