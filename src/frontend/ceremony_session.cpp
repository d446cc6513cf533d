/*
 * Closes a finished cup into one session record, then answers from that record and a tick number
 * which song and cues start and when input opens. These lookups keep no state and mostly compare
 * the tick for equality, so the caller must ask at each tick in turn or a song or cue is lost. The
 * presentation timeline is a separate counter record, advanced one call per tick. Unlock results
 * leave through the outcome and return through take_unlocks, which has to run before the unlock
 * cue's tick.
 */
#include "frontend/ceremony_session.h"

namespace {

// Session_init indexes with the racer numbers accepted here and does not check them again, so a
// loosened test here needs a new one there.
bool finished_cup(const orvane_gp_cup_session& c) {
    if ((c.catalog != 0 && c.catalog != 1 && c.catalog != 3) || c.cup > 4 || c.engine_class > 2) return false;
    if (c.state != ORVANE_GP_CUP_STANDINGS || c.race_index != 3 || c.follow_up != ORVANE_GP_FOLLOW_UP_CEREMONY ||
        c.quality_races != 15 || (c.mode_word & 0xF00) != 0x100)
        return false;
    // One bit per racer: a second racer 2 finds bit 2 already set and fails. The eight places are
    // therefore a permutation of 0..7, which guarantees that racer 0 has a place. The range test
    // runs first to keep the shift small.
    uint32_t seen = 0;
    for (uint8_t racer : c.finish_order) {
        if (racer > 7 || (seen & (1u << racer))) return false;
        seen |= 1u << racer;
    }
    for (uint8_t coins : c.race_coins)
        if (coins > 99) return false;
    return true;
}

// The delay table is read for places 0..2 alone; the lower places get no delay.
uint32_t trophy_delay(const orvane_gp_ceremony_session& s, const orvane_gp_ceremony_asset& stage) {
    return s.place <= 2 ? stage.trophy_delays[s.place] : 0;
}

}  // namespace

// The points pick a grade from 3 to 7, then the driving score shifts it by -3 to +2. For example
// 30 points give 4, and a score of 210 takes off 2, leaving 2.
uint8_t source_performance_rating(uint8_t points, int16_t driving_score) {
    int grade = points > 35 ? 3 : points > 27 ? 4
                              : points > 21   ? 5
                              : points >= 15  ? 6
                                              : 7;
    if (driving_score >= 320) grade -= 3;
    else if (driving_score >= 200) grade -= 2;
    else if (driving_score >= 100) grade -= 1;
    else if (driving_score >= 30) grade += 0;
    else if (driving_score >= -120) grade += 1;
    else grade += 2;
    // The best case is 3 - 3 = 0, so no lower clamp is needed. At the other end 10 points with a
    // score of -200 make 7 + 2 = 9, cut to 7.
    return static_cast<uint8_t>(grade > 7 ? 7 : grade);
}

int orvane_gp_ceremony_session_init(orvane_gp_ceremony_session* out, const orvane_gp_cup_session* cup) {
    if (!out || !cup) return 1;
    const orvane_gp_cup_session& c = *cup;
    if (!finished_cup(c)) return 2;
    // The zero fill matters: the unlock flags must read 0 until take_unlocks, and a voice_override
    // of 0 selects the player's own character.
    orvane_gp_ceremony_session s{};
    s.cup = c.cup;
    s.cup_set = c.catalog;
    s.engine_class = c.engine_class;
    s.course_header = static_cast<uint8_t>(c.course_id);
    s.player_character = c.characters[0];
    // finish_order maps a place to a racer, and racer 0 is the player, so this searches the
    // inverse: an order starting 3, 0 gives place 1.
    for (uint8_t p = 0; p < 8; ++p)
        if (c.finish_order[p] == 0) s.place = p;
    for (uint8_t p = 0; p < 3; ++p) s.podium_characters[p] = c.characters[c.finish_order[p]];
    s.driving_score = c.quality.cup_average;
    s.rank_grade = source_performance_rating(c.points[0], s.driving_score);
    for (uint8_t coins : c.race_coins) s.coin_total = static_cast<uint16_t>(s.coin_total + coins);
    const bool podium = s.place <= 2;
    s.main_song = podium ? ORVANE_CEREMONY_SONG_PODIUM : ORVANE_CEREMONY_SONG_OTHER;
    s.branch = podium ? ORVANE_CEREMONY_BRANCH_PODIUM : ORVANE_CEREMONY_BRANCH_OTHER;
    // Both stay 1 until take_unlocks clears them.
    s.pending[0] = s.pending[1] = 1;
    for (int r = 0; r < 4; ++r) {
        s.course_ids[r] = c.race_course_ids[r];
        s.race_ticks[r] = c.race_ticks[r];
        s.race_centiseconds[r] = c.race_centiseconds[r];
        s.race_places[r] = c.race_positions[r];
        s.race_coins[r] = c.race_coins[r];
        s.race_points[r] = c.race_points[r];
    }
    *out = s;
    return 0;
}

uint16_t orvane_gp_ceremony_song_at(const orvane_gp_ceremony_session* session, uint32_t tick) {
    if (!session) return 0;
    const bool podium = orvane_gp_ceremony_on_podium(session);
    if (tick == 0) return podium ? ORVANE_CEREMONY_SONG_PODIUM_INTRO : ORVANE_CEREMONY_SONG_OTHER_INTRO;
    if (tick == orvane_gp_ceremony_main_song_tick(session)) return session->main_song;
    return 0;
}

uint32_t orvane_gp_ceremony_main_song_tick(const orvane_gp_ceremony_session* session) {
    // A null session is answered as if it were off the podium.
    return session && orvane_gp_ceremony_on_podium(session) ? 730 : 1338;
}

uint32_t orvane_gp_ceremony_input_tick(const orvane_gp_ceremony_session* session,
                                       const orvane_gp_ceremony_asset* stage) {
    if (!session || !stage) return 0;
    // Both bases lie 346 ticks after the value a in cues_at (1517 - 1171 and 1300 - 954), so the
    // two functions must change together.
    return orvane_gp_ceremony_on_podium(session) ? 1517 + trophy_delay(*session, *stage) : 1300;
}

uint32_t orvane_gp_ceremony_cues_at(const orvane_gp_ceremony_session* session, const orvane_gp_ceremony_asset* stage,
                                    const uint16_t* voice_table, uint32_t tick, uint16_t* out) {
    if (!session || !stage || !out) return 0;
    const orvane_gp_ceremony_session& s = *session;
    const bool podium = orvane_gp_ceremony_on_podium(session);
    // The trophy delay moves a but not b: a delay of 40 puts a at 1211 and leaves b at 564.
    const uint32_t a = podium ? 1171 + trophy_delay(s, *stage) : 954;
    const uint32_t b = podium ? 564 : 807;
    uint32_t n = 0;
    const auto add = [&](uint16_t cue) {
        // Cues beyond the room in out are dropped rather than written past its end.
        if (n < ORVANE_CEREMONY_MAX_CUES) out[n++] = cue;
    };
    if (tick == b) add(174);
    if (tick == b + 103 || tick == b + 119 || tick == b + 127) add(175);
    if (podium) {
        // Cue 120 sounds seven times, every 28 ticks from 829 to 997. Testing tick >= 829 first
        // keeps the unsigned difference from wrapping.
        if (tick == 720 || tick == 730 || tick == 740) add(156);
        else if (tick >= 829 && (tick - 829) % 28 == 0 && (tick - 829) / 28 <= 6) add(120);
        if (tick == a) add(109);
        if (voice_table && tick == a + 124) {
            // The override is stored plus one, so 3 selects voice 2. A voice above 7 or a zero
            // table entry stays silent.
            const uint32_t v = s.voice_override != 0 ? s.voice_override - 1 : s.player_character;
            if (v <= 7 && voice_table[57 + v] != 0) add(voice_table[57 + v]);
        }
    }
    // Four times, at a + 140, 161, 182 and 203.
    if (tick >= a + 140 && tick <= a + 203 && (tick - a - 140) % 21 == 0) add(101);
    // This falls 21 ticks before input opens, so the unlock flags must be in the session by then.
    if (tick == a + 325 && (s.extra_cup_unlocked || s.ultren_cup_unlocked)) add(110);
    return n;
}

int orvane_gp_ceremony_presentation_init(orvane_gp_ceremony_presentation* p, uint32_t entrance, uint32_t settle,
                                         uint32_t fade) {
    // Zero lengths are refused and a rejected call leaves the record as it was.
    if (!p || entrance < 1 || entrance > 3600 || settle < 1 || settle > 3600 || fade < 1 || fade > 600) return 0;
    *p = orvane_gp_ceremony_presentation{};
    p->entrance_ticks = entrance;
    p->settle_ticks = settle;
    p->fade_ticks = fade;
    return 1;
}

void orvane_gp_ceremony_presentation_tick(orvane_gp_ceremony_presentation* p, int continue_pressed) {
    if (!p) return;
    switch (p->state) {
        case ORVANE_CEREMONY_ENTRANCE:
        case ORVANE_CEREMONY_SETTLE: {
            const uint32_t length = p->state == ORVANE_CEREMONY_ENTRANCE ? p->entrance_ticks : p->settle_ticks;
            // Counting before comparing makes a length of 3 end on the third call. The increment
            // of state relies on entrance, settle and waiting being consecutive.
            if (++p->timer >= length) {
                p->timer = 0;
                ++p->state;
            }
            break;
        }
        case ORVANE_CEREMONY_WAITING:
            p->timer = (p->timer + 1) % 60;
            // A press during entrance or settle is not remembered; it has to be present on a
            // waiting tick.
            if (continue_pressed) {
                p->state = ORVANE_CEREMONY_FADE;
                p->timer = 0;
            }
            break;
        case ORVANE_CEREMONY_FADE:
            if (++p->timer >= p->fade_ticks) {
                p->timer = 0;
                p->state = ORVANE_CEREMONY_DONE;
            }
            break;
        default: break;
    }
}

int orvane_gp_ceremony_presentation_skip(orvane_gp_ceremony_presentation* p) {
    // Entrance and settle are the two lowest states, so one comparison covers both and a fade
    // can't be rewound to waiting.
    if (!p || p->state > ORVANE_CEREMONY_SETTLE) return 0;
    p->state = ORVANE_CEREMONY_WAITING;
    p->timer = 0;
    return 1;
}

orvane_gp_ceremony_outcome orvane_gp_ceremony_outcome_of(const orvane_gp_ceremony_session* session) {
    orvane_gp_ceremony_outcome o{};
    if (!session) return o;
    o.cup = session->cup;
    o.catalog = session->cup_set;
    o.engine_class = session->engine_class;
    o.trophy_place = session->place;
    o.rank_grade = session->rank_grade;
    o.coin_total = session->coin_total;
    return o;
}

// With either pointer null, pending stays set.
void orvane_gp_ceremony_take_unlocks(orvane_gp_ceremony_session* session, const orvane_gp_ceremony_outcome* outcome) {
    if (!session || !outcome) return;
    session->extra_cup_unlocked = outcome->extra_cup_unlocked;
    session->ultren_cup_unlocked = outcome->fifth_cup_unlocked;
    session->pending[0] = session->pending[1] = 0;
}
