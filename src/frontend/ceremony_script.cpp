/*
 * Advances the staged ceremony by one tick at a time: a stage table starts each act and later
 * ticks carry it out. The init call builds world, motion and script, and each step call then runs
 * the stage table, the actors, the motion elements, the summary counters, the title letters and
 * the actor art, in that order. The parts talk through counters and small state numbers in the
 * shared script: the tick functions raise them and the stage table waits on them. The timeline
 * state is the link to the host, which may set it to waiting early to skip to the final picture.
 */
#include "frontend/ceremony_script.h"

#include <cstdlib>

namespace {

constexpr int32_t kPixel = 65536;

// Wraps the index into 0..1023, negative ones too, so -768 reads entry 256. The letter hop relies
// on this, as its index runs below zero.
int32_t sine_at(const int32_t* sine, int64_t index) { return sine[((index % 1024) + 1024) % 1024]; }

// Place counts from zero, so 0, 1 and 2 are the podium places.
bool podium(const orvane_gp_ceremony_session& s) { return s.place <= 2; }

uint32_t letter_count(const orvane_gp_ceremony_session& s) { return podium(s) ? 16 : 7; }

// The table holds the 16 podium letters first and the 7 others behind them, so letter 2 off the
// podium reads entry 18.
const orvane_ceremony_letter_position& rest(const orvane_gp_ceremony_session& s, const orvane_gp_ceremony_asset& a,
                                            uint32_t k) {
    return a.letter_positions[podium(s) ? k : 16 + k];
}

// Moves each title letter through its own state machine. Podium letters start at 6 and go through
// 7 to 10, the others start at 11 and go through 12, and both then circle through 13 to 16 for
// good. The timer is raised before the switch, so a state entered with timer 0 first sees t = 1.
void letters_tick(orvane_ceremony_script& sc, const orvane_gp_ceremony_session& s, const int32_t* sine) {
    const bool on = podium(s);
    for (uint32_t k = 0; k < letter_count(s); ++k) {
        orvane_ceremony_letter& l = sc.letters[k];
        uint8_t& state = sc.letter_states[k];
        const int32_t t = ++l.timer;
        const int32_t ki = static_cast<int32_t>(k);
        switch (state) {
            case 6:
                // Letter k leaves on tick 3k + 1, so the letters set off one after another.
                if (t > 3 * ki) l.timer = 0, state = 7;
                break;
            case 7:
                if (t < 13) {
                    const int32_t c = -192 + 8 * ki;
                    // Slides in from x 256. At t = 12 the index is 256, a quarter turn, which
                    // brings letter k to about 64 + 8k, the place from which state 10 moves on.
                    l.x = (256 + ((c * sine_at(sine, 64 * t / 3)) >> 15)) * kPixel;
                } else {
                    l.timer = 0, state = 8;
                }
                break;
            case 8:
                if (t > 8) l.timer = 0, state = 9;
                break;
            case 9:
                // The 3k taken off here cancels the 3k waited in state 6. On the podium the two
                // waits add up to 47 ticks for each letter, so all letters enter state 10
                // together.
                if (t > (on ? 45 : 18) - 3 * ki) l.timer = 0, state = 10;
                break;
            case 10:
                if (t < 17) {
                    // A damped swing from 64 + 8k to the resting x. At t = 8 the angle is 34952 of
                    // 65536, just past half a turn, so the cosine is negative and the letter
                    // stands beyond its rest by about a quarter of the distance. At t = 16 the
                    // weight is zero and it lands exactly.
                    const int64_t swing =
                        (int64_t(l.base_x - 64 - 8 * ki) * ceremony_cos16(sine, uint16_t(t * t * 131072 / 240))) >> 15;
                    l.x = static_cast<int32_t>(l.base_x - int64_t(16 - t) * (16 - t) * swing / 256) * kPixel;
                } else {
                    l.timer = 0, l.scale_x = 0x100, state = 13;
                }
                break;
            case 11:
                if (t > 3 * ki) l.timer = 0, state = 12;
                break;
            case 12:
                if (t <= 64) {
                    int64_t y = l.base_y;
                    if (t < 64) {
                        // Falls from y -40 to the resting y with a weight that shrinks to zero at
                        // t = 64. The absolute value turns what would be an overshoot into a
                        // rebound above the resting line.
                        const int64_t fall =
                            std::llabs(int64_t(64 - t) * (64 - t) * ceremony_cos16(sine, uint16_t(t * t * 131072 / 2560)) / 4096);
                        y -= (int64_t(l.base_y + 40) * fall) >> 15;
                    }
                    l.y = static_cast<int32_t>(y) * kPixel;
                } else {
                    l.timer = 0, state = 13;
                }
                break;
            case 13:
                if (t > 4 * ki) l.timer = 0, state = 14;
                break;
            case 14:
                l.timer = 0;
                // The hop is measured from base_y, so it is taken from the height the letter has
                // now.
                l.base_y = static_cast<int16_t>(l.y / kPixel);
                state = 15;
                break;
            case 15:
                if (t < 9) {
                    // With a table peak of 32768 this is -4 at t = 4 (entry 768, the trough) and 0
                    // again at t = 8 (entry 256), a hop of four pixels up that ends where it
                    // began.
                    const int64_t hop = (4 * int64_t(sine_at(sine, 256 - 128 * t)) - 131072) >> 16;
                    l.y = static_cast<int32_t>(l.base_y + hop) * kPixel;
                } else {
                    l.timer = 0, state = 16;
                }
                break;
            case 16:
                // The 4k taken off cancels the 4k waited in state 13. One round lasts 372 ticks on
                // the podium and 336 off it for each letter, so the wave keeps its spacing however
                // long it runs.
                if (t > (on ? 360 : 324) - 4 * ki) l.timer = 0, state = 13;
                break;
            default: break;
        }
    }
}

// Pays out the four counters one after another: the first unfinished counter returns from the
// loop, which holds back those behind it. Each takes 13 ticks to slide and 7 to hold, so starting
// at summary tick 120 the last one is added at tick 200.
void coins_tick(orvane_ceremony_script& sc, const int32_t* sine) {
    if (sc.summary_timer <= 119 || sc.coins_phase != 1) return;
    for (uint32_t k = 0; k < 4; ++k) {
        orvane_ceremony_coin_counter& c = sc.coins[k];
        if (c.state == 3) continue;
        if (c.state == 0) {
            if (++c.timer == 13) {
                c.state = 1, c.timer = 0;
            } else {
                const int32_t k16 = 16 * static_cast<int32_t>(k);
                // Each counter rises from its own row to the same row 80. Counter 3 starts at 152
                // and moves by -72 when the timer reaches 12 and the index 256.
                c.y = static_cast<int16_t>(104 + k16 + (((-24 - k16) * sine_at(sine, c.timer * 64 / 3)) >> 15));
            }
            return;
        }
        if (c.state == 1) {
            if (++c.timer == 7) c.state = 2, c.timer = 0;
            return;
        }
        // There is no return after this, so the next counter makes its first slide tick in the
        // same call that adds this one.
        sc.coin_total_shown = static_cast<uint16_t>(sc.coin_total_shown + c.value);
        c.value = 255;
        c.state = 3;
    }
    // Reached only when no counter returned, that is with all four in state 3. Phase 2 is what
    // unlock_tick waits for.
    sc.coins_phase = 2;
}

// Starts at summary tick 324 and needs 20 calls to reach phase 4, so it is done at tick 343,
// before stage 13 lets go at 346. The flash climbs from 1 to 16 only if a cup was unlocked, and
// stays at 16.
void unlock_tick(orvane_ceremony_script& sc, const orvane_gp_ceremony_session& s) {
    if (sc.coins_phase < 2 || sc.summary_timer <= 323) return;
    switch (sc.unlock_phase) {
        case 0:
        case 1: ++sc.unlock_phase; break;
        case 2:
            if (++sc.unlock_timer == 17) {
                sc.unlock_phase = 3;
                sc.unlock_timer = 0;
            } else if (s.extra_cup_unlocked || s.ultren_cup_unlocked) {
                sc.unlock_flash = sc.unlock_timer;
            }
            break;
        case 3: sc.unlock_phase = 4; break;
        default: break;
    }
}

// The final tableau of a skip.
bool skip_to_final(orvane_gp_ceremony_stage_presentation& p, const orvane_gp_ceremony_session& s,
                   const orvane_gp_ceremony_asset& a, const orvane_ceremony_position* positions) {
    // Writes the end state of each act directly, so that stage 14 can wait for the button as after
    // a full run. A false return can leave the world partly placed.
    orvane_ceremony_script& sc = p.script;
    orvane_ceremony_world& w = p.world;
    for (uint32_t i = 0; i < 3; ++i) {
        if (!orvane_ceremony_world_place_podium(&w, positions, i)) return false;
        w.actors[i].visible = 1;
    }
    if (!podium(s)) {
        if (!orvane_ceremony_world_reveal(&w, positions, 3)) return false;
        orvane_ceremony_actor& player = w.actors[3];
        // The reveal alone would leave the player to travel, so the position is set to the target
        // at once.
        player.x = player.target_x;
        player.y = player.target_y;
        player.z = player.target_z;
    }
    // State 0 makes actors_tick pass over an actor, which ends arrivals, hops and bounces under
    // way.
    for (uint8_t& state : sc.actor_states) state = 0;
    sc.stage = 14;
    sc.stage_timer = 0;
    sc.darkening = 16;
    sc.letters_active = 1;
    sc.continue_taken = 0;
    for (uint32_t k = 0; k < letter_count(s); ++k) {
        const orvane_ceremony_letter_position& r = rest(s, a, k);
        orvane_ceremony_letter& l = sc.letters[k];
        l = orvane_ceremony_letter{r.x * kPixel, r.y * kPixel, 0x100, 0x100, 0, 0, r.x, r.y, 1};
        // State 13 is where both letter entrances end, so the letters join the hopping round from
        // their rest.
        sc.letter_states[k] = 13;
    }
    sc.camera_offset = 0;
    sc.road_line = 73;
    // 33 is past the last bounce step, so the landing bounce in the step function can't start or
    // move the camera again.
    sc.bounce_step = 33;
    orvane_ceremony_zoom_start(&p.motion, 1);
    sc.zoom_state = 3;
    p.motion.drop.visible = 0;
    if (podium(s)) {
        orvane_ceremony_trophy_start(&p.motion, s.place, 1);
        sc.trophy_state = 4;
    }
    sc.tick_counter = orvane_gp_ceremony_input_tick(&s, &a);
    sc.coin_total_shown = s.coin_total;
    // Phase 2 stops coins_tick, which would otherwise add the race coins on top of the full total
    // set above.
    sc.coins_phase = 2;
    sc.unlock_phase = 4;
    // The same value at which unlock_tick leaves the flash.
    sc.unlock_flash = s.extra_cup_unlocked || s.ultren_cup_unlocked ? 16 : 0;
    for (orvane_ceremony_coin_counter& c : sc.coins) {
        c.value = 255;
        c.state = 3;
    }
    return true;
}

void next_stage(orvane_ceremony_script& sc, uint8_t stage) {
    sc.stage = stage;
    sc.stage_timer = 0;
}

// The stage table; false when a call fails.
bool run_stage(orvane_gp_ceremony_stage_presentation& p, const orvane_gp_ceremony_session& s,
               const orvane_gp_ceremony_asset& a, const orvane_ceremony_position* positions,
               const orvane_ceremony_art_tables* art, int continue_pressed) {
    // At most one stage is handled per step. Waiting stages test values that actors_tick and
    // motion_tick left in the step before, as both run after this.
    orvane_ceremony_script& sc = p.script;
    orvane_gp_ceremony_presentation& t = p.timeline;
    const bool on = podium(s);
    switch (sc.stage) {
        case 0:
            for (uint32_t i = 0; i < 3; ++i) {
                if (!orvane_ceremony_world_reveal(&p.world, positions, i)) return false;
                sc.actor_states[i] = 1;
            }
            next_stage(sc, 1);
            break;
        case 1:
            ++sc.stage_timer;
            // Falls from 153 to 73 over 256 ticks, with the camera offset going from 80 to 0. At
            // tick 128 the line is at 113 and the offset at 40.
            sc.road_line = static_cast<int16_t>(153 - int32_t(sc.stage_timer * 80 / 256));
            sc.camera_offset = static_cast<int8_t>(sc.road_line - 73);
            if (sc.stage_timer > 256) next_stage(sc, 2);
            break;
        case 2:
            if (sc.arrivals > 2) {
                if (!on) {
                    // The count of three is cleared so that stage 3 can use the same counter for
                    // the player's arrival alone.
                    sc.arrivals = 0;
                    sc.actor_states[3] = 2;
                    sc.actor_timers[3] = 0;
                }
                next_stage(sc, 3);
            }
            break;
        case 3:
            // Off the podium this waits until the player has arrived, turned and stood for 60
            // ticks. On the podium nobody else comes, so it passes at once.
            if (sc.arrivals != 0 || on) {
                orvane_ceremony_loser_start(&p.motion);
                sc.drop_state = 1;
                sc.bounce_delay_timer = 0;
                sc.wait_timer = 0;
                next_stage(sc, 4);
            }
            break;
        case 4:
            if (sc.drop_state == 3) next_stage(sc, 5);
            break;
        case 5:
            if (on) {
                sc.bounces = 0;
                for (uint32_t i = 0; i < 3; ++i) sc.actor_states[i] = 4, sc.actor_timers[i] = 0;
                next_stage(sc, 6);
            } else {
                // Stages 6 to 10 run for podium places only, which is why stage 10 can wait for
                // the trophy without a way out.
                next_stage(sc, 11);
            }
            break;
        case 6:
            if (sc.bounces > 2) next_stage(sc, 7);
            break;
        case 7: {
            orvane_ceremony_celebration entry{};
            // Only a winner with a celebration entry celebrates. A missing entry just skips the
            // act, while a negative result fails the step.
            if (s.place == 0 && art && art->celebrations &&
                ceremony_celebration_of(art, s.podium_characters[0], &entry) &&
                orvane_ceremony_world_celebrate(&p.world, 0, &entry) < 0)
                return false;
            next_stage(sc, 8);
            break;
        }
        case 8: next_stage(sc, 9); break;
        case 9:
            orvane_ceremony_flypast_start(&p.motion);
            sc.flypast_state = 2;
            if (on) {
                sc.trophy_state = 1;
                sc.wait_timer = 0;
            }
            next_stage(sc, 10);
            break;
        case 10:
            if (sc.trophy_state == 4) next_stage(sc, 11);
            break;
        case 11:
            orvane_ceremony_zoom_start(&p.motion, 0);
            sc.zoom_state = 1;
            // The step function runs the summary ticks once the stage is above 11, so they begin
            // in this same step and must find the timer at zero.
            sc.summary_timer = 0;
            ceremony_coins_start(&sc, &s);
            sc.letters_active = 1;
            sc.darkening = 0;
            ceremony_header_start(&sc, &s, &a);
            t.state = ORVANE_CEREMONY_SETTLE;
            t.timer = 0;
            next_stage(sc, 12);
            break;
        case 12:
            ++sc.stage_timer;
            sc.darkening = static_cast<uint8_t>(sc.stage_timer > 16 ? 16 : sc.stage_timer);
            if (sc.stage_timer > 16) next_stage(sc, 13);
            break;
        case 13:
            // 345 leaves time for the coin count and the unlock notice to finish, and the zoom
            // must also have ended its hold.
            if (sc.zoom_state == 3 && sc.summary_timer > 345) {
                // State and stage have to change together: waiting with a stage below 14 is what
                // the step function takes as a request to skip.
                t.state = ORVANE_CEREMONY_WAITING;
                t.timer = 0;
                next_stage(sc, 14);
            }
            break;
        case 14:
            if (continue_pressed) {
                sc.continue_taken = 1;
                t.state = ORVANE_CEREMONY_FADE;
                t.timer = 0;
                next_stage(sc, 15);
            }
            break;
        case 15:
            // Counts up from the zero set in stage 14, so a fade_ticks of 0 or 1 ends on the first
            // tick.
            if (++t.timer >= t.fade_ticks) {
                t.state = ORVANE_CEREMONY_DONE;
                t.timer = 0;
                next_stage(sc, 16);
            }
            break;
        default: break;
    }
    return true;
}

bool actors_tick(orvane_gp_ceremony_stage_presentation& p, const orvane_ceremony_position* positions,
                 const int32_t* sine, const orvane_driver_affine_tables* affine) {
    // Runs each actor's own state, where 0 is idle. Arrival goes 1 to 0 for the podium actors and
    // 2, 1, 3, 7, 8, 0 for the player off it; the podium hop goes 4, 5, 6, 0; state 9 is the
    // bounce from the landing drop. The timer is raised first, so a state entered with 0 first
    // sees 1.
    orvane_ceremony_script& sc = p.script;
    orvane_ceremony_world& w = p.world;
    for (uint32_t i = 0; i < w.actor_count; ++i) {
        uint8_t& state = sc.actor_states[i];
        if (state == 0) continue;
        const uint16_t timer = ++sc.actor_timers[i];
        int r = 0;
        switch (state) {
            case 1:
                r = orvane_ceremony_world_arrival_tick(&w, i);
                if (r == 1) {
                    sc.actor_timers[i] = 0;
                    // Podium actors count as arrived here. The fourth actor goes on to turn and is
                    // counted only at the end of state 7.
                    if (i < 3) state = 0, ++sc.arrivals;
                    else state = 3;
                }
                break;
            case 2:
                if (timer == 30) {
                    if (!orvane_ceremony_world_reveal(&w, positions, i)) return false;
                    state = 1, sc.actor_timers[i] = 0;
                }
                break;
            case 3:
                r = orvane_ceremony_world_rotate_loser_tick(&w);
                if (timer > 33) state = 7, sc.actor_timers[i] = 0;
                break;
            case 4:
                // The three hops start at ticks 10, 20 and 30, one actor after another.
                if (timer == 10 * (i + 1)) {
                    r = orvane_ceremony_world_hop_start(&w, positions, i);
                    state = 5, sc.actor_timers[i] = 0;
                }
                break;
            case 5:
                r = orvane_ceremony_world_hop_tick(&w, i, affine);
                if (r == 1) {
                    if (!orvane_ceremony_world_bounce_start(&w, i)) return false;
                    state = 6, sc.actor_timers[i] = 0;
                }
                break;
            case 6:
                r = orvane_ceremony_world_bounce_tick(&w, i, ceremony_bounce(sine, timer));
                // Stage 6 waits until this has counted three bounces.
                if (r == 1) state = 0, sc.actor_timers[i] = 0, ++sc.bounces;
                break;
            case 7:
                if (timer == 60) ++sc.arrivals, state = 8, sc.actor_timers[i] = 0;
                break;
            case 8:
                if (timer == 30) state = 0, sc.actor_timers[i] = 0;
                break;
            case 9:
                // Unlike state 6 this does not raise the bounce count, so stage 6 sees only the
                // bounces that follow the hops.
                r = orvane_ceremony_world_bounce_tick_scaled(&w, i, ceremony_bounce(sine, timer), 0x800);
                if (r == 1) state = 0, sc.actor_timers[i] = 0;
                break;
            default: return false;
        }
        if (r < 0) return false;
    }
    return true;
}

bool motion_tick(orvane_gp_ceremony_stage_presentation& p, const orvane_gp_ceremony_session& s,
                 const orvane_gp_ceremony_asset& a, const int32_t* sine, uint32_t length) {
    orvane_ceremony_script& sc = p.script;
    orvane_ceremony_motion& m = p.motion;
    if (!orvane_ceremony_tracks_tick(&m, a.tracks, a.frames, a.frame_count)) return false;
    if (sc.drop_state == 1) {
        // The drop hangs for 100 ticks before it falls. The podium bounce has its own timer from
        // the same stage and starts on tick 121, while the fall is under way.
        if (++sc.wait_timer == 100) sc.drop_state = 2, m.drop.timer = 0;
    } else if (sc.drop_state == 2) {
        uint16_t cue = 0;
        // The drop falls from -38 to 122 over 64 ticks. The + 1 skips the curve's starting point,
        // where the drop already is.
        const int r = orvane_ceremony_loser_tick(&m, ceremony_curve9(sine, -38, 122, m.drop.timer + 1, 64), &cue);
        if (r < 0) return false;
        if (r == 1) sc.drop_state = 3;
    }
    if (m.drop.visible) orvane_ceremony_loser_shadow_tick(&m);
    if (sc.flypast_state == 2) {
        // Holds the flypast back for one step, as the stage table sets state 2 earlier in the same
        // step.
        sc.flypast_state = 1;
    } else if (sc.flypast_state == 1) {
        const int r = orvane_ceremony_flypast_tick(&m, sine, length);
        if (r < 0) return false;
        if (r == 1) sc.flypast_state = 0, m.flypast.visible = 0;
        else orvane_ceremony_flypast_animation_tick(&m);
    }
    const bool on = podium(s);
    if (on) {
        if (sc.trophy_state == 1) {
            // wait_timer served the drop before. Stage 9 clears it, and the drop has finished by
            // stage 5, so the two uses don't overlap.
            if (++sc.wait_timer > a.trophy_delays[s.place]) {
                if (!orvane_ceremony_trophy_start(&m, s.place, 0)) return false;
                sc.trophy_state = 2;
                orvane_ceremony_trophy_appear_tick(&m);
            }
        } else if (sc.trophy_state == 2) {
            if (orvane_ceremony_trophy_appear_tick(&m) == 1) sc.trophy_state = 3, sc.wait_timer = 0;
        } else if (sc.trophy_state == 3) {
            // The trophy stays for 199 ticks and moves on each tick from the 200th until the move
            // reports its end.
            if (++sc.wait_timer > 199) {
                const int r = orvane_ceremony_trophy_move_tick(&m, sine, length);
                if (r < 0) return false;
                if (r == 1) sc.trophy_state = 4;
            }
        }
        if (sc.trophy_state != 0) orvane_ceremony_trophy_animation_tick(&m);
    }
    if (sc.zoom_state == 1) {
        const int r = orvane_ceremony_zoom_tick(&m, sine, length);
        if (r < 0) return false;
        if (r == 1) sc.zoom_state = 2, sc.zoom_hold_timer = 0;
    } else if (sc.zoom_state == 2) {
        // Holds for 90 ticks after the zoom. State 3 is one of the two things stage 13 waits for.
        if (++sc.zoom_hold_timer > 89) sc.zoom_state = 3;
    }
    return true;
}

}  // namespace

// The entry points at the schedule's own rows and copies none, so it must not outlive the art
// tables. On false the entry is left as it was.
bool ceremony_celebration_of(const orvane_ceremony_art_tables* art, uint8_t character,
                             orvane_ceremony_celebration* entry) {
    if (!art || !art->celebrations || !entry || character >= ORVANE_FINISH_SCHEDULES) return false;
    const orvane_finish_schedule& schedule = art->celebrations->schedules[character];
    entry->count = schedule.row_count;
    entry->records = reinterpret_cast<const uint8_t*>(schedule.rows);
    return true;
}

// A damped swing from a to b over d ticks, weighted by (d - c) squared over d squared, which may
// pass b on the way. With a 10, b 0, c 16 and d 32 the weight is a quarter and the result about 2.
// c isn't clamped to d, so callers keep it within 0..d, and above 181 its square times 131072 no
// longer fits 32 bits.
int32_t ceremony_curve5(const int32_t* sine, int32_t a, int32_t b, int32_t c, int32_t d) {
    if (!sine || d == 0) return b;
    const uint32_t angle = static_cast<uint32_t>(c * c) * 131072u / static_cast<uint32_t>(15 * d);
    const int64_t swing = (int64_t(b - a) * ceremony_cos16(sine, static_cast<uint16_t>(angle))) >> 15;
    return static_cast<int32_t>(b - int64_t(d - c) * (d - c) * swing / (int64_t(d) * d));
}

// Like ceremony_curve5 with a slower swing, but the absolute value keeps it from passing b, so it
// rebounds on the side of a. From -38 to 122 with c 32 of d 64 it gives about 110. From c = d on
// it stays at b.
int16_t ceremony_curve9(const int32_t* sine, int32_t a, int32_t b, int32_t c, int32_t d) {
    if (!sine || c >= d) return static_cast<int16_t>(b);
    const uint32_t angle = static_cast<uint32_t>(c * c) * 131072u / static_cast<uint32_t>(40 * d);
    const int64_t w = std::llabs(int64_t(d - c) * (d - c) * ceremony_cos16(sine, static_cast<uint16_t>(angle)) /
                                 (int64_t(d) * d));
    return static_cast<int16_t>(b - ((int64_t(b - a) * w) >> 15));
}

// A height that starts at 256 for t = 0, rebounds while it shrinks and is 0 outside 0..31. At t =
// 16 it is about 52. Adding 127 before the division rounds up, so a small remainder doesn't vanish
// early.
int32_t ceremony_bounce(const int32_t* sine, int32_t t) {
    if (!sine || t >= 32 || t < 0) return 0;
    const int64_t e = int64_t(32 - t) * (32 - t) *
                      ceremony_cos16(sine, static_cast<uint16_t>(uint32_t(t * t) * 131072u / 1280u)) / 1024;
    return static_cast<int32_t>((std::llabs(e) + 127) / 128);
}

// Used at init and again in stage 11, when the summary opens. Phase 1 only arms the count, as
// coins_tick still waits for summary tick 120.
void ceremony_coins_start(orvane_ceremony_script* sc, const orvane_gp_ceremony_session* s) {
    if (!sc || !s) return;
    sc->coin_total_shown = 0;
    sc->coins_phase = 1;
    sc->unlock_phase = sc->unlock_timer = sc->unlock_flash = 0;
    for (uint32_t k = 0; k < 4; ++k)
        sc->coins[k] = {228, static_cast<int16_t>(104 + 16 * k), s->race_coins[k], 0, 0};
}

// Podium letters wait at x 256, right of a 240 wide picture, and the others at y -40 above it. The
// base position must hold the rest place first, since states 10 and 12 steer toward it.
void ceremony_header_start(orvane_ceremony_script* sc, const orvane_gp_ceremony_session* s,
                           const orvane_gp_ceremony_asset* a) {
    if (!sc || !s || !a) return;
    const bool on = podium(*s);
    for (uint32_t k = 0; k < letter_count(*s); ++k) {
        const orvane_ceremony_letter_position& r = rest(*s, *a, k);
        orvane_ceremony_letter& l = sc->letters[k];
        l = orvane_ceremony_letter{};
        l.base_x = r.x;
        l.base_y = r.y;
        l.x = (on ? 256 : r.x) * kPixel;
        l.y = (on ? r.y : -40) * kPixel;
        l.scale_x = l.scale_y = 0x100;
        l.visible = 1;
        sc->letter_states[k] = on ? 6 : 11;
    }
}

// World and motion are built in locals and copied only when both succeed, so a failure leaves p
// unchanged. fade_ticks isn't set here and has to come from the caller.
int orvane_gp_ceremony_source_init(orvane_gp_ceremony_stage_presentation* p, const orvane_gp_ceremony_session* session,
                                   const orvane_gp_ceremony_asset* stage, const orvane_ceremony_position* positions) {
    if (!p || !session || !stage || !positions || session->place > 7) return 0;
    const uint8_t characters[4] = {session->podium_characters[0], session->podium_characters[1],
                                   session->podium_characters[2], session->player_character};
    orvane_ceremony_world world{};
    orvane_ceremony_motion motion{};
    if (!orvane_ceremony_world_init(&world, positions, session->place, characters) ||
        !orvane_ceremony_tracks_start(&motion, stage->tracks, stage->frames, stage->frame_count, 1))
        return 0;
    p->world = world;
    p->motion = motion;
    p->script = orvane_ceremony_script{};
    orvane_ceremony_script& sc = p->script;
    sc.active = 1;
    ceremony_coins_start(&sc, session);
    sc.celebration_variant = podium(*session) ? 1 : 2;
    sc.road_line = 153;
    sc.camera_offset = 80;
    p->timeline.state = ORVANE_CEREMONY_ENTRANCE;
    p->timeline.timer = 0;
    return 1;
}

// Returns 1 for a tick done, and also without any change once the timeline is done. It returns 0
// for bad input or a failed call, and in the latter case p may be partly advanced. The button
// counts only while stage 14 is running.
int orvane_gp_ceremony_source_step(orvane_gp_ceremony_stage_presentation* p, const orvane_gp_ceremony_session* session,
                                   const orvane_gp_ceremony_asset* stage, const orvane_ceremony_position* positions,
                                   const int32_t* sine, uint32_t length, const orvane_ceremony_art_tables* art,
                                   int continue_pressed) {
    const orvane_driver_affine_tables* affine = art ? art->affine : nullptr;
    if (!p || !session || !stage || !positions || !sine || length < ORVANE_CEREMONY_SINE_LENGTH) return 0;
    orvane_ceremony_script& sc = p->script;
    if (!sc.active || sc.stage > 16) return 0;
    for (uint8_t state : sc.actor_states)
        if (state > 9) return 0;
    if (p->timeline.state == ORVANE_CEREMONY_DONE) return 1;
    const orvane_gp_ceremony_session& s = *session;
    // The skip comes before the stage table, so a button press in the same step is already taken
    // by stage 14.
    if (p->timeline.state == ORVANE_CEREMONY_WAITING && sc.stage < 14 && !skip_to_final(*p, s, *stage, positions))
        return 0;
    if (!run_stage(*p, s, *stage, positions, art, continue_pressed)) return 0;
    // The podium's bounce when the drop lands, and the camera settling with it.
    if (sc.drop_state != 0) {
        ++sc.bounce_delay_timer;
        if (sc.bounce_delay_timer > 120 && sc.bounce_step < 33) {
            if (++sc.bounce_step == 1) {
                for (uint32_t i = 0; i < 3; ++i) {
                    if (!orvane_ceremony_world_bounce_start(&p->world, i)) return 0;
                    sc.actor_states[i] = 9;
                    sc.actor_timers[i] = 0;
                }
            }
            // Step 32 has weight zero and brings the camera back to 0 and the road line to 73.
            // Step 33 only closes the block.
            if (sc.bounce_step < 33) {
                sc.camera_offset = static_cast<int8_t>(ceremony_curve5(sine, 10, 0, sc.bounce_step, 32));
                sc.road_line = static_cast<int16_t>(sc.camera_offset + 73);
            }
        }
    }
    if (!actors_tick(*p, positions, sine, affine) || !motion_tick(*p, s, *stage, sine, length)) return 0;
    if (sc.stage > 11) {
        coins_tick(sc, sine);
        unlock_tick(sc, s);
        // Raised after the two ticks, so their first call sees 0.
        ++sc.summary_timer;
    }
    sc.palette_phase = static_cast<uint8_t>(sc.tick_counter % 64);
    if (sc.letters_active) letters_tick(sc, s, sine);
    // Comes after all movement, so the art follows the positions and states this step has just
    // set.
    for (uint32_t i = 0; i < p->world.actor_count; ++i) {
        orvane_ceremony_celebration entry{};
        const bool has_entry = ceremony_celebration_of(art, p->world.actors[i].character, &entry);
        // The actors are drawn at natural scale, where a celebration plays.
        if (!orvane_ceremony_world_art_tick(&p->world, i, art ? art->views : nullptr, has_entry ? &entry : nullptr,
                                            affine, 0x100))
            return 0;
    }
    ++sc.tick_counter;
    return 1;
}
