// The HUD binding: the race HUD art and the race clock's centisecond table lent to the session,
// and the rank and coin HUD states of every local player initialised before the first tick; and
// the tick's rank and coin HUD steps.
#include <cstring>

#include "gp2d/gp_session.h"

namespace {

// Connects borrowed HUD art to per-player rank and coin states, then steps those states from the
// racer's rank slot, coins and the race clock. Configuration visits each local player by switching
// the active one, and puts the earlier selection back. The tick works on whichever player is
// active and relies on the ready marks left by configuration; without them it does nothing and
// reports success.
constexpr uint64_t kClockTableLength = 60;

// The views a version-3 race HUD asset adds: change layouts, blink and coin colours.
bool has_rank_views(const orvane_gp_race_hud_asset& a) {
    // All six views are needed together. block_8 is not among them, since it is optional and
    // tested where it is used.
    return a.rank_strips && a.portrait_pages && a.block_64 && a.rank_transition_strips && a.block_16 && a.blocks_6;
}

// Low byte first: the bytes 0x34, 0x12 give 0x1234.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Fills out with the characters of the first four in the standings. An index above 7 would read
// past the racers, so it returns false, with out possibly part filled.
bool leading_characters(const orvane_gp_race_session& s, uint8_t out[4]) {
    for (int rank = 0; rank < 4; ++rank) {
        const uint8_t k = s.roster.standings[rank];
        if (k > 7) return false;
        out[rank] = s.roster.racers[k].character;
    }
    return true;
}

int bind_player(orvane_gp_race_session& s, const orvane_gp_race_hud_asset* asset) {
    // Both states are cleared first, so a player without usable art is left not ready. That case
    // returns 0, which is success here.
    s.rank_hud = orvane_gp_rank_hud{};
    s.coin_hud = orvane_gp_coin_hud{};
    if (!asset || !has_rank_views(*asset)) return 0;
    uint8_t characters[4];
    if (!leading_characters(s, characters)) return 1;
    const orvane_gp_racer& r = gp_session_player_racer(&s);
    if (!orvane_gp_rank_hud_init(&s.rank_hud, asset->rank_strips, asset->portrait_pages, asset->block_64,
                                 r.rank_slot >> 1, characters) ||
        !orvane_gp_coin_hud_init(&s.coin_hud, s.scene_clock, r.coins, asset->blocks_6))
        return 1;
    // Bytes 4 and 5 hold x, bytes 6 and 7 hold y. Current and previous positions start equal, so
    // the first step sees no move.
    if (asset->block_8) {
        const uint16_t x = le16(asset->block_8 + 4);
        const uint16_t y = le16(asset->block_8 + 6);
        s.rank_hud.separator[0] = s.rank_hud.previous_separator[0] = x;
        s.rank_hud.separator[1] = s.rank_hud.previous_separator[1] = y;
    }
    return 0;
}

}  // namespace

// Returns 0 on success. The centisecond table is required and must have 60 entries, while race_hud
// may be null. Both are kept by pointer and must outlive the session's use of them.
int orvane_gp_race_session_configure_hud(orvane_gp_race_session* session, const orvane_gp_race_hud_asset* race_hud,
                                         const orvane_hud_asset* hud) {
    if (!session || !hud || !hud->hundredths || hud->hundredth_count != kClockTableLength) return 1;
    orvane_gp_race_session& s = *session;
    s.clock_table = hud->hundredths;
    s.clock_table_length = kClockTableLength;
    s.race_hud = race_hud;
    const uint8_t remembered = s.active_local;
    orvane_gp_race_session_select_local(&s, 0);
    const uint32_t players = s.local_count >= 2 ? s.local_count : 1;
    int result = 0;
    for (uint32_t p = 0; p < players && result == 0; ++p) {
        orvane_gp_race_session_select_local(&s, static_cast<uint8_t>(p));
        result = bind_player(s, race_hud);
    }
    // Runs even after a player failed to bind, so an error does not leave another player selected.
    if (orvane_gp_race_session_select_local(&s, remembered) != 0) return 1;
    return result;
}

// Returns 1 on success or when no HUD is bound, and 0 when the standings are unusable or a step
// fails.
int tick_race_hud(orvane_gp_race_session* session) {
    orvane_gp_race_session& s = *session;
    const orvane_gp_race_hud_asset* asset = s.race_hud;
    if (!asset || !s.rank_hud.ready || !s.coin_hud.ready) return 1;
    uint8_t characters[4];
    if (!leading_characters(s, characters)) return 0;
    const orvane_gp_racer& r = gp_session_player_racer(&s);
    orvane_gp_rank_hud_separator_step(&s.rank_hud, s.scene_clock, asset->block_8);
    if (!orvane_gp_rank_hud_step(&s.rank_hud, asset->rank_strips, asset->rank_transition_strips,
                                 asset->portrait_pages, asset->block_64, asset->block_16, r.rank_slot >> 1,
                                 characters, s.race_clock.clock, s.race_clock.enabled ? 4 : 0))
        return 0;
    return orvane_gp_coin_hud_step(&s.coin_hud, s.scene_clock, r.coins, s.driver.steering.steering_state_flags,
                                   s.roster.finish_state, asset->blocks_6) != 0;
}
