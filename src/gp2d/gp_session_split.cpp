// The split-screen race: two to four local players on one session, each ticked in turn through
// the local-player blocks, with the steps shared by all players run once per tick.
#include "gp2d/gp_session.h"
#include "race2d/surface_effects.h"

namespace {

// Starts and steps a race in which several local players take turns as the active one in a single
// session. The start builds the players from last to first, parks all but player 0 in the blocks,
// then readies each one while selected. A tick advances the shared clocks and kart collisions
// once, runs the session tick for each player, runs the world step once, and goes round the
// players again for coins and impact effects. A split tick refuses to start unless player 0 is
// active, so its player loops leave through fail_to_player0 on errors.
bool battle_rules(const orvane_race_rules& r) { return r.setup.route_mode == 3; }

// Integer division gives a further grid slot more coins: rank_slot 0 gives 2, 6 gives 3 and 14
// gives 5.
uint16_t start_coins(const orvane_gp_racer& r, bool battle, bool no_coins) {
    return battle || no_coins ? 0 : static_cast<uint16_t>(r.rank_slot / 4 + 2);
}

// A player's racer and driver after the blocks are filled: display character, coins, the
// driver's copies and the three-mushrooms grant. 0, or 1 for a refused grant.
int ready_player(orvane_gp_race_session& s, const orvane_race_rules& rules, bool battle, uint32_t options) {
    // This is the racer of whichever player is selected, so the caller must select the player
    // first.
    orvane_gp_racer& r = gp_session_player_racer(&s);
    r.display_character = rules.display_character;
    r.coins = start_coins(r, battle, ((options >> 16) & 0xFF) != 0);
    s.driver.item_count = r.balloons;
    s.driver.recovery_flags_74 = r.recovery_flags_74;
    // Comes after the assignments above so that it works from the new coins and driver values.
    sync_player(&s);
    if (!battle && ((options >> 24) & 0xFF) &&
        orvane_gp_race_session_grant_player_item(&s, ORVANE_GP_ITEM_TRIPLE_MUSHROOM) != 0)
        return 1;
    return 0;
}

// Passes the original status on and ignores the result of the switch back, so the first error is
// the one reported.
int fail_to_player0(orvane_gp_race_session& s, int status) {
    orvane_gp_race_session_select_local(&s, 0);
    return status;
}

}  // namespace

int orvane_gp_race_session_init_locals(orvane_gp_race_session* session, const orvane_race_rules* const* rules,
                                       const uint8_t* slots, uint8_t count, uint8_t engine_class,
                                       uint32_t options) {
    // options holds four on/off bytes, lowest first: five laps, no item boxes, no coins, triple
    // mushrooms. 0x01000001 asks for five laps and mushrooms, and a byte above 1 is refused.
    for (uint32_t b = 0; b < 4; ++b)
        if (((options >> (8 * b)) & 0xFF) > 1) return 1;
    if (!session || !rules || !slots || count < 2 || count > ORVANE_GP_LOCAL_PLAYERS) return 1;
    for (uint8_t k = 0; k < count; ++k)
        if (!rules[k] || rules[k]->setup.record_key.words[0] != rules[0]->setup.record_key.words[0] ||
            rules[k]->setup.route_mode != rules[0]->setup.route_mode)
            return 1;
    orvane_gp_race_session& s = *session;
    const bool battle = battle_rules(*rules[0]);
    // Runs downward so that player 0 is built last and stays live in the session. With three
    // players, player 2 goes to blocks[1] and player 1 to blocks[0].
    for (int k = count - 1; k >= 0; --k) {
        // The options are applied to a copy, so the caller's rules stay as they were. Battle skips
        // these changes.
        orvane_race_rules copy = *rules[k];
        if (!battle) {
            copy.setup.lap_count = (options & 0xFF) ? 5 : 3;
            if ((options >> 8) & 0xFF) {
                copy.item_boxes = nullptr;
                copy.item_box_count = 0;
            }
            if ((options >> 16) & 0xFF) {
                copy.coins = nullptr;
                copy.coin_count = 0;
            }
        }
        // Player k starts on grid slot k.
        uint8_t order[ORVANE_GP_RACERS] = {0, 1, 2, 3, 4, 5, 6, 7};
        // Swaps entries 0 and k: k = 2 gives 2, 1, 0, 3 and so on. For k = 0 both writes change
        // nothing.
        order[0] = static_cast<uint8_t>(k);
        order[k] = 0;
        // Only the first pass, which is the last player's, gives 0, so this test is tied to the
        // loop's direction.
        const uint8_t core_only = k == count - 1 ? 0 : 1;
        const int status = init_engine_grid_order(&s, &copy, slots[k], order, engine_class, core_only);
        if (status != ORVANE_GP_SESSION_OK) return status;
        if (k > 0) exchange_local(&s, &s.blocks[k - 1], 0);
    }
    if (orvane_gp_race_roster_set_locals(&s.roster, slots, count) != 0) return 4;
    s.local_count = count;
    s.roster.mode = battle ? ORVANE_GP_MODE_BATTLE : ORVANE_GP_MODE_VS;
    for (uint32_t b = 0; b < 4; ++b) s.quick_run[b] = battle ? 0 : static_cast<uint8_t>(options >> (8 * b));
    s.roster.cpu_items_enabled = 0;
    if (s.active_local != 0 && orvane_gp_race_session_select_local(&s, 0) != 0) return 1;
    if (ready_player(s, *rules[0], battle, options) != 0) return 1;
    for (uint8_t i = 1; i < count; ++i) {
        if (orvane_gp_race_session_select_local(&s, i) != 0) return fail_to_player0(s, 1);
        if (ready_player(s, *rules[i], battle, options) != 0) return fail_to_player0(s, 1);
    }
    return orvane_gp_race_session_select_local(&s, 0);
}

// Expects player 0 to be selected. Failures become 4, except that the status of the last call is
// returned as it is. Note that tick_rivals reports success as 0 while the tests around it expect
// true.
int tick_world(orvane_gp_race_session* session) {
    orvane_gp_race_session& s = *session;
    if (!tick_race_items(&s, 0, 2) || !tick_item_contacts_and_responses(&s)) return 4;
    // Item boxes and rivals wait until the countdown is over; items, finish and voices run in
    // every phase.
    if (s.runtime.session.phase != ORVANE_RACE_PHASE_COUNTDOWN) {
        const orvane_gp_racer& first = s.roster.racers[0];
        if (!tick_item_boxes(&s, 1, first.position_x_q16, first.position_y_q16)) return 4;
        s.roster.cpu_item_clock = s.scene_clock;
        if (tick_rivals(&s) != 0) return 4;
    }
    if (!advance_gp_finish(&s, 2) || !tick_race_voices(&s, 2)) return 4;
    return complete_item_art_tick(&s, 2);
}

int orvane_gp_race_session_tick_locals(orvane_gp_race_session* session, const uint16_t* buttons,
                                       uint32_t* out_phase) {
    if (!session || !buttons || !out_phase) return 1;
    orvane_gp_race_session& s = *session;
    // A session without a split goes to the ordinary tick with the first button word.
    if (s.local_count <= 1) return orvane_gp_race_session_tick(&s, buttons[0], out_phase);
    if (s.active_local != 0) return 2;
    s.roster.script_hooks = s.script_hooks;
    // The event and sound lists are emptied once, before the player loop. Clearing them for each
    // player would drop what earlier players had added.
    s.event_count = 0;
    s.contact_voices.serial += 1;
    s.contact_voices.count = 0;
    s.actor_sounds.tick_counter += 1;
    s.actor_sounds.count = 0;
    const uint32_t racers = orvane_gp_roster_count(&s.roster);
    for (uint32_t k = 0; k < racers; ++k) s.roster.racers[k].blast_audible = 0;
    s.scene_clock += 1;
    // Shared by all players, so it counts down here; inside the loop it would run twice as fast
    // with two players.
    if (s.roster.lightning_block.duration != 0)
        s.roster.lightning_block.duration = static_cast<int16_t>(s.roster.lightning_block.duration - 1);
    orvane_gp_item_random(&s.item_random_state);
    if (!collide_racer_karts(&s, static_cast<int32_t>(s.scene_clock))) return 4;
    uint32_t first_phase = 0;
    for (uint8_t p = 0; p < s.local_count; ++p) {
        if (p != 0 && orvane_gp_race_session_select_local(&s, p) != 0) return fail_to_player0(s, 3);
        uint32_t phase = 0;
        // A player marked as finished is still ticked, but with no buttons held.
        const int status = tick_session(&s, s.finish_marks[p] ? 0 : buttons[p], &phase);
        if (status != 0) return fail_to_player0(s, status);
        // The mark is read again after the tick, so one set during that tick stops the kart at
        // once.
        if (s.finish_marks[p]) s.driver.kart.speed_q16 = 0;
        if (p == 0) first_phase = phase;
    }
    // tick_world needs player 0 back. The phase reported is player 0's, and it is written before
    // the world step, so it is set even if that step fails.
    if (orvane_gp_race_session_select_local(&s, 0) != 0) return 3;
    *out_phase = first_phase;
    const int world = tick_world(&s);
    if (world != 0) return world;
    const orvane_driver_tables& t = s.driver_tables;
    for (uint8_t p = 0; p < s.local_count; ++p) {
        if (orvane_gp_race_session_select_local(&s, p) != 0) return fail_to_player0(s, 3);
        if (!orvane_gp_race_session_tick_dropped_coins(&s)) return fail_to_player0(s, 3);
        // Without a table of at least six parameters the impact effect is skipped, which is not an
        // error.
        if (t.impact_parameters && t.impact_parameter_count >= 6 &&
            !orvane_impact_effect_tick(&s.driver, t.impact_parameters))
            return fail_to_player0(s, 3);
    }
    if (orvane_gp_race_session_select_local(&s, 0) != 0) return 3;
    // The script hook runs last, with player 0 selected, and only when every step before it
    // succeeded.
    const orvane_script_race_hooks* hooks = s.script_hooks;
    if (hooks && hooks->after_tick) hooks->after_tick(hooks->context);
    return 0;
}

// Compares only the low four bits of finish_state, so the finish mark in bit 6 does not matter. A
// null session or a single local player gives 0.
int orvane_gp_race_session_locals_finished(const orvane_gp_race_session* session) {
    return session && session->local_count > 1 && (session->roster.finish_state & 0x0F) == 5 ? 1 : 0;
}
